// The SIP end-to-end tests' peers and helpers, compiled once rather than in each test file that
// includes them.
#include "tests/app/sip/peers/world.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/sip/transports/socket_interface.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/await_events.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {

// Runs test peers as external scripts, measures what they recorded, and counts what the user agent
// exchanged with them. Peer::run() is the path to a script: it blocks until the script ends, keeps
// its text in output, and updates the two start flags that tell the destructor whether a stop is
// due. Sipp prepares a scenario and reads its result through that same path, while control() and
// measure() talk to a running peer or to sox directly. A peer's folder name comes from a set
// shared across the process and is held until its destructor ends.
Peer::Peer(QString name, QStringList env) : name(std::move(name)), env(std::move(env)) {
    auto& taken = takenFolders();
    std::string label = this->name.toStdString();
    // With "baresip" and "baresip-2" both alive, the third peer becomes "baresip-3"; a name given
    // back by a destroyed peer is used again.
    for (int instance = 2; taken.count(label); ++instance)
        label = this->name.toStdString() + "-" + std::to_string(instance);
    taken.insert(label);
    // Kept apart from dir, which a derived peer may reassign (KamailioCalls does), so the
    // destructor still releases the name that was taken here.
    folderLabel = label;
    dir = QString::fromStdString(vennari::test::e2eFolder(label));
}

QString sourceDir() {
    return QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR"));
}

int basePort(int offset) {
    // A failed expectation marks the test as failed but does not stop it: a port is still
    // returned.
    EXPECT_LT(offset, 16) << "the SIP peers' tests have 16 ports (tests/support/e2e_world.h)";
    return vennari::test::e2ePort(vennari::test::e2e_port::kSipPeers + offset);
}

QString rtpenginePort(int offset) {
    return QString::number(
        vennari::test::e2ePort(vennari::test::e2e_port::kRtpengineMediaFirst + offset));
}

QString rtpenginePortPattern() {
    // Drops the last two digits: a first port of 23400 would give "234[0-9][0-9]", which matches
    // 23400 to 23499.
    return rtpenginePort(0).chopped(2) + "[0-9][0-9]";
}

QString baresipRtpPorts() {
    using namespace vennari::test;
    return QString::fromStdString(
        e2ePortRange(e2e_port::kBaresipRtpFirst, e2e_port::kBaresipRtpLast));
}

Peer::~Peer() {
    // Stopped before the folder goes, also after a start that failed or timed out half way.
    if (started || startTried)
        run({"stop"});
    // VENNARI_KEEP_PEERS=1 keeps the folders (logs, recordings) to read after a run.
    if (!keep && qEnvironmentVariableIntValue("VENNARI_KEEP_PEERS") != 1)
        QDir(dir).removeRecursively();
    // Released last, so another peer can take the name only after the stop and the folder's
    // removal are done.
    takenFolders().erase(folderLabel);
}

// True only when the script ended by itself, in time, with exit code 0. The first element of args
// is the script's command, and there must be one.
bool Peer::run(const QStringList& args, int timeoutMs) {
    QProcess p;
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& kv : env)
        environment.insert(kv.section('=', 0, 0), kv.section('=', 1));
    p.setProcessEnvironment(environment);
    p.setProcessChannelMode(QProcess::MergedChannels);
    QStringList all = args;
    // The scripts take the folder right after the command: {"start", "x"} is run as start, dir, x.
    all.insert(1, dir);
    p.start(sourceDir() + "/scripts/world/" + name, all);
    // Also false when the script could not be started at all, which is why the messages below test
    // for FailedToStart before they blame the timeout.
    const bool finished = p.waitForFinished(timeoutMs);
    if (!finished)
        p.kill();
    output = QString::fromUtf8(p.readAll()).trimmed().toStdString();
    // Say why the script itself did not run to its end, beside whatever it printed.
    if (p.error() == QProcess::FailedToStart)
        output += "\nscripts/world/" + name.toStdString() +
                  " could not be run: " + p.errorString().toStdString();
    else if (!finished)
        output += "\nscripts/world/" + name.toStdString() + " " + args.value(0).toStdString() +
                  " did not end within " + std::to_string(timeoutMs) + " ms and was killed";
    const bool ok = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (args.value(0) == "start")
        startTried = true;
    if (ok && args.value(0) == "start")
        started = true;
    // Only a stop that succeeded clears the flags; after a failed one the destructor tries again.
    if (args.value(0) == "stop" && ok)
        started = startTried = false;
    return ok;
}

// A missing or unreadable file reads as empty, so traced() then counts 0 and tail() prints only
// its heading.
std::string Peer::file(const QString& relative) const {
    QFile f(dir + "/" + relative);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll().toStdString();
}

std::string Peer::tail(const QString& relative, size_t bytes) const {
    const std::string text = file(relative);
    return "--- " + name.toStdString() + ", last lines of " + relative.toStdString() + " ---\n" +
           text.substr(text.size() > bytes ? text.size() - bytes : 0) + "\n";
}

// Both arguments go into the regular expression unescaped, so they may hold alternatives, and "ws"
// also matches "wss". The two \S+ stand for the CSeq and the Call-ID. The whole log is counted on
// each call, so a test interested in new messages compares with an earlier count.
int Peer::traced(const std::string& pattern, const std::string& from) const {
    const std::regex line(" in " + pattern + " \\S+ \\S+ from " + from);
    const std::string log = file("kamailio.log");
    return int(
        std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator()));
}

std::set<std::string>& Peer::takenFolders() {
    static std::set<std::string> taken;
    return taken;
}

bool Sipp::start(const QString& scenario, const QStringList& extra) {
    return Peer::start(QStringList{sourceDir() + "/tests/app/sip/sipp/" + scenario} + extra);
}

bool Sipp::start(const QString& scenario, const std::vector<std::pair<QString, QString>>& values,
                 const QStringList& extra) {
    QFile in(sourceDir() + "/tests/app/sip/sipp/" + scenario);
    if (!in.open(QIODevice::ReadOnly)) {
        // Failures before the script runs are reported through output too, so a caller prints one
        // field whatever went wrong.
        output = "no scenario " + in.fileName().toStdString();
        return false;
    }
    QString text = QString::fromUtf8(in.readAll());
    // Replacements run in the order given, each over the result of the one before: the pair
    // {"PORT", "5070"} turns each @PORT@ into 5070.
    for (const auto& [name, value] : values)
        text.replace("@" + name + "@", value);
    // The scenario is written before the start script runs, so the folder may not exist yet.
    QDir().mkpath(dir);
    QFile out(dir + "/" + scenario);
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
        output = "cannot write " + out.fileName().toStdString();
        return false;
    }
    // Flushes the text to disk before another process opens the file.
    out.close();
    return Peer::start(QStringList{out.fileName()} + extra);
}

int Sipp::result(int seconds) {
    // The script gets 5 s more than the wait it was asked for, so that it can report its own
    // timeout before run() kills it: result(10) allows 15000 ms.
    if (!run({"wait", QString::number(seconds)}, (seconds + 5) * 1000))
        return -1;
    return std::atoi(output.c_str());
}

std::string Sipp::diagnostics() const {
    return file("errors.log") + "\n--- messages ---\n" + file("messages.log");
}

::testing::AssertionResult control(int port, const QString& command, const QString& params) {
    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!tcp.waitForConnected(3000))
        return ::testing::AssertionFailure() << "ctrl_tcp on port " << port << " did not connect";
    const QByteArray json =
        QJsonDocument(QJsonObject{{"command", command}, {"params", params}, {"token", "t"}})
            .toJson(QJsonDocument::Compact);
    // The length counts the bytes of the JSON, not its characters; "hello" would be framed as
    // "5:hello,".
    tcp.write(QByteArray::number(json.size()) + ":" + json + ",");
    // Netstring frames; baresip sends its call events on the same connection, so the answer is
    // the frame marked as a response.
    QByteArray buffer;
    // One deadline for the whole exchange, so a steady stream of events cannot prolong the wait.
    QDeadlineTimer deadline(5000);
    while (true) {
        for (qsizetype colon = buffer.indexOf(':'); colon > 0; colon = buffer.indexOf(':')) {
            bool number = false;
            const qsizetype length = buffer.left(colon).toLongLong(&number);
            // A full frame is the digits, the colon, the payload and the comma: for "5:hello,"
            // colon is 1 and length 5, so 8 bytes are needed. With fewer, the loop leaves the
            // buffer as it is and reads more.
            if (!number || buffer.size() < colon + length + 2)
                break;
            const QJsonObject frame =
                QJsonDocument::fromJson(buffer.mid(colon + 1, length)).object();
            // Removed before the frame is judged, so that a skipped event makes way for the frame
            // behind it.
            buffer.remove(0, colon + length + 2);
            if (!frame.value("response").toBool())
                continue;
            const std::string data = frame.value("data").toString().toStdString();
            if (frame.value("ok").toBool())
                return ::testing::AssertionSuccess() << data;
            return ::testing::AssertionFailure()
                   << "baresip answered " << command.toStdString() << ": " << data;
        }
        if (deadline.hasExpired() ||
            !tcp.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return ::testing::AssertionFailure() << "no answer to " << command.toStdString();
        buffer += tcp.readAll();
    }
}

Tone measure(const QString& wav, const QStringList& effects) {
    QProcess sox;
    // sox prints its stat figures on standard error, so the channels must be merged for readAll()
    // to see them.
    sox.setProcessChannelMode(QProcess::MergedChannels);
    sox.start("sox", QStringList{wav, "-n"} + effects + QStringList{"stat"});
    if (!sox.waitForFinished(10000))
        sox.kill();
    const QString out = QString::fromUtf8(sox.readAll());
    // The label is itself a pattern, since sox pads its labels with a varying number of spaces. No
    // match gives 0, which is how a missing file or a failed sox shows.
    auto number = [&](const QString& label) {
        const auto m = QRegularExpression(label + R"(:\s+([-0-9.]+))").match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    };
    return {number(R"(Rough\s+frequency)"), number(R"(RMS\s+amplitude)")};
}

double wavSecondsSoFar(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF"))
        return 0;
    // For 16-bit mono at 8000 Hz the byte rate is 16000, so a file of 48044 bytes lasts (48044 -
    // 44) / 16000 = 3 s.
    const auto byteRate = qFromLittleEndian<quint32>(header.constData() + 28);
    return byteRate ? double(file.size() - 44) / byteRate : 0;
}

HeardSeconds secondsOfTone(const QString& wav, double hz, double level) {
    HeardSeconds heard;
    heard.seconds = wavSecondsSoFar(wav);
    // A last partial second is left out: 3.7 s of audio gives three marks in the map. The length
    // is read once, so audio added meanwhile is not examined.
    for (int second = 0; second + 1 <= heard.seconds; ++second) {
        const Tone tone = measure(wav, {"remix", "1", "trim", QString::number(second), "1"});
        // For 440 Hz, 420 to 460 counts as the tone, both ends included, provided it is loud
        // enough.
        const bool toned = std::abs(tone.frequency - hz) <= 20 && tone.rms >= level;
        heard.toned += toned;
        heard.map += toned ? 't' : '.';
    }
    return heard;
}

void RecordingSocket::connect() {
    // The handlers are installed before the inner socket connects, so that its first event is not
    // missed. They look up the outer callbacks at each event, so those may be set or changed
    // later.
    _inner->onconnect = [this] {
        if (onconnect)
            onconnect();
    };
    // Passes this wrapper instead of the inner socket, so the listener is given the socket it
    // holds.
    _inner->ondisconnect = [this](SIPUASocketInterface*, bool error, std::optional<int> code,
                                  std::optional<std::string> reason) {
        if (ondisconnect)
            ondisconnect(this, error, code, reason);
    };
    // Recorded before it is forwarded, so a text is already counted while its handler runs. Data
    // that is not text is forwarded but not recorded.
    _inner->ondata = [this](const SocketData& data) {
        if (const auto* text = std::get_if<std::string>(&data))
            received.push_back(*text);
        if (ondata)
            ondata(data);
    };
    _inner->connect();
}

bool RecordingSocket::send(std::string_view text) {
    // Recorded whatever the inner send returns, so the counts are of attempts to write.
    sent.emplace_back(text);
    return _inner->send(text);
}

int RecordingSocket::count(const std::vector<std::string>& texts, const std::string& prefix,
                           const std::string& needle) {
    return static_cast<int>(std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
        // Searching backwards from position 0 can match only at the start, so the prefix test does
        // not scan the whole text.
        return t.rfind(prefix, 0) == 0 && (needle.empty() || t.find(needle) != std::string::npos);
    }));
}

int RecordingSocket::sentCount(const std::string& prefix, const std::string& needle) const {
    return count(sent, prefix, needle);
}

int RecordingSocket::receivedCount(const std::string& prefix, const std::string& needle) const {
    return count(received, prefix, needle);
}

bool pumpUntil(FakeClock& clock, const std::function<bool()>& condition,
               std::chrono::milliseconds realTimeout) {
    QDeadlineTimer deadline(realTimeout);
    // The condition is tested before the deadline, so one that already holds returns true without
    // moving the clock, and one met in the last round still counts.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        clock.advance(std::chrono::milliseconds(1));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The next millisecond of the fake clock no sooner than the next event or a real one.
        if (!condition())
            vennari::test::awaitEvents(std::chrono::milliseconds(1));
    }
    return true;
}

void runDue(FakeClock& clock, std::chrono::milliseconds span) {
    // Single steps let a timer that is set during one step fire in a later one, with the loop
    // drained in between; a single jump would run the loop only once, at the end. A zero span does
    // nothing.
    for (auto moved = std::chrono::milliseconds(0); moved < span;
         moved += std::chrono::milliseconds(1)) {
        clock.advance(std::chrono::milliseconds(1));
        vennari::test::drainLoop();
    }
}
}  // namespace vennari::sip::test
