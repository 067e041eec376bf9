// The test peers of the SIP end-to-end tests, each started and stopped by its script under
// scripts/world/ (loopback only, bounded waits, stopped by PID), baresip's control channel and
// sox's measure of the WAV files it records, and a socket wrapper that records what our user
// agent wrote and read so the tests can count retransmissions.
#pragma once

#include <gtest/gtest.h>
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
#include <vector>

#include "app/sip/transports/socket_interface.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/await_events.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {

inline QString sourceDir() {
    return QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR"));
}

// The SIP peers' ports of this test process (0 to 15), apart from other test processes running
// at the same time: see tests/support/e2e_world.h.
inline int basePort(int offset) {
    EXPECT_LT(offset, 16) << "the SIP peers' tests have 16 ports (tests/support/e2e_world.h)";
    return vennari::test::e2ePort(vennari::test::e2e_port::kSipPeers + offset);
}

// This process's media ports for rtpengine and for baresip's RTP (tests/support/e2e_world.h).
inline QString rtpenginePort(int offset) {
    return QString::number(
        vennari::test::e2ePort(vennari::test::e2e_port::kRtpengineMediaFirst + offset));
}
// A regular expression of any port of rtpengine's range: the range is 100 ports from a
// multiple of 100.
inline QString rtpenginePortPattern() {
    return rtpenginePort(0).chopped(2) + "[0-9][0-9]";
}
inline QString baresipRtpPorts() {
    using namespace vennari::test;
    return QString::fromStdString(
        e2ePortRange(e2e_port::kBaresipRtpFirst, e2e_port::kBaresipRtpLast));
}

// One scripts/world/<name> peer in its own work folder. Two peers of one name in one process
// (two baresip far ends) get two folders: the folder holds the PID file that the stop and the
// orphan reaping go by, so a peer whose folder another one removed could never be stopped.
struct Peer {
    Peer(QString name, QStringList env = {}) : name(std::move(name)), env(std::move(env)) {
        auto& taken = takenFolders();
        std::string label = this->name.toStdString();
        for (int instance = 2; taken.count(label); ++instance)
            label = this->name.toStdString() + "-" + std::to_string(instance);
        taken.insert(label);
        folderLabel = label;
        dir = QString::fromStdString(vennari::test::e2eFolder(label));
    }
    ~Peer() {
        // Stopped before the folder goes, also after a start that failed or timed out half way.
        if (started || startTried)
            run({"stop"});
        // VENNARI_KEEP_PEERS=1 keeps the folders (logs, recordings) to read after a run.
        if (!keep && qEnvironmentVariableIntValue("VENNARI_KEEP_PEERS") != 1)
            QDir(dir).removeRecursively();
        takenFolders().erase(folderLabel);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool run(const QStringList& args, int timeoutMs = 60000) {
        QProcess p;
        auto environment = QProcessEnvironment::systemEnvironment();
        for (const auto& kv : env)
            environment.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(environment);
        p.setProcessChannelMode(QProcess::MergedChannels);
        QStringList all = args;
        all.insert(1, dir);
        p.start(sourceDir() + "/scripts/world/" + name, all);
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
        if (args.value(0) == "stop" && ok)
            started = startTried = false;
        return ok;
    }
    bool start(const QStringList& extra = {}) { return run(QStringList{"start"} + extra); }
    bool stop() { return run({"stop"}); }
    std::string file(const QString& relative) const {
        QFile f(dir + "/" + relative);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll().toStdString();
    }
    // The last `bytes` of a file of its folder, under a heading: what a failed test prints of a
    // long log.
    std::string tail(const QString& relative, size_t bytes = 12000) const {
        const std::string text = file(relative);
        return "--- " + name.toStdString() + ", last lines of " + relative.toStdString() +
               " ---\n" + text.substr(text.size() > bytes ? text.size() - bytes : 0) + "\n";
    }

    // For the kamailio peer: how many messages it received whose trace line (scripts/world/
    // kamailio: "<time> in <method, or status and method> <CSeq> <Call-ID> from <proto>:...")
    // matches `pattern` after " in ", from a transport starting with `from` ("ws": our user
    // agent) when given. Its answer to a request of the far end shows that we handled it.
    int traced(const std::string& pattern, const std::string& from = {}) const {
        const std::regex line(" in " + pattern + " \\S+ \\S+ from " + from);
        const std::string log = file("kamailio.log");
        return int(std::distance(std::sregex_iterator(log.begin(), log.end(), line),
                                 std::sregex_iterator()));
    }

    QString name;
    QStringList env;
    QString dir;
    std::string output;
    bool started = false;
    bool startTried = false;
    bool keep = false;

private:
    // The folder names of this process's peers now alive.
    static std::set<std::string>& takenFolders() {
        static std::set<std::string> taken;
        return taken;
    }
    std::string folderLabel;
};

// A sipp run of one scenario under tests/app/sip/sipp/.
struct Sipp : Peer {
    explicit Sipp(int port, const QString& remote = {})
        : Peer("sipp", {"SIPP_PORT=" + QString::number(port), "SIPP_REMOTE=" + remote}),
          port(port) {}
    bool start(const QString& scenario, const QStringList& extra = {}) {
        return Peer::start(QStringList{sourceDir() + "/tests/app/sip/sipp/" + scenario} + extra);
    }
    // A scenario whose @NAME@ placeholders take values of this test process (its ports),
    // written to the run folder first.
    bool start(const QString& scenario, const std::vector<std::pair<QString, QString>>& values,
               const QStringList& extra) {
        QFile in(sourceDir() + "/tests/app/sip/sipp/" + scenario);
        if (!in.open(QIODevice::ReadOnly)) {
            output = "no scenario " + in.fileName().toStdString();
            return false;
        }
        QString text = QString::fromUtf8(in.readAll());
        for (const auto& [name, value] : values)
            text.replace("@" + name + "@", value);
        QDir().mkpath(dir);
        QFile out(dir + "/" + scenario);
        if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
            output = "cannot write " + out.fileName().toStdString();
            return false;
        }
        out.close();
        return Peer::start(QStringList{out.fileName()} + extra);
    }
    // sipp's exit code once the call ended (0: as scripted), or -1 when it did not end in time.
    int result(int seconds = 10) {
        if (!run({"wait", QString::number(seconds)}, (seconds + 5) * 1000))
            return -1;
        return std::atoi(output.c_str());
    }
    bool ended() const { return QFile::exists(dir + "/sipp.rc"); }
    std::string diagnostics() const {
        return file("errors.log") + "\n--- messages ---\n" + file("messages.log");
    }
    int port;
};

// One command to the ctrl_tcp module of a scripts/world/baresip peer: a menu command's long
// name without its slash ("hold", "resume", "listcalls"), with its parameters. Succeeds when
// baresip answered ok; baresip's answer text comes with the result either way.
inline ::testing::AssertionResult control(int port, const QString& command,
                                          const QString& params = {}) {
    QTcpSocket tcp;
    tcp.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!tcp.waitForConnected(3000))
        return ::testing::AssertionFailure() << "ctrl_tcp on port " << port << " did not connect";
    const QByteArray json =
        QJsonDocument(QJsonObject{{"command", command}, {"params", params}, {"token", "t"}})
            .toJson(QJsonDocument::Compact);
    tcp.write(QByteArray::number(json.size()) + ":" + json + ",");
    // Netstring frames; baresip sends its call events on the same connection, so the answer is
    // the frame marked as a response.
    QByteArray buffer;
    QDeadlineTimer deadline(5000);
    while (true) {
        for (qsizetype colon = buffer.indexOf(':'); colon > 0; colon = buffer.indexOf(':')) {
            bool number = false;
            const qsizetype length = buffer.left(colon).toLongLong(&number);
            if (!number || buffer.size() < colon + length + 2)
                break;
            const QJsonObject frame =
                QJsonDocument::fromJson(buffer.mid(colon + 1, length)).object();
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

// sox's "stat" figures of a WAV file after sox `effects` (e.g. {"trim", "1.5"}): rough frequency
// and RMS amplitude (0 when unreadable).
struct Tone {
    double frequency = 0;
    double rms = 0;
};
inline Tone measure(const QString& wav, const QStringList& effects = {}) {
    QProcess sox;
    sox.setProcessChannelMode(QProcess::MergedChannels);
    sox.start("sox", QStringList{wav, "-n"} + effects + QStringList{"stat"});
    if (!sox.waitForFinished(10000))
        sox.kill();
    const QString out = QString::fromUtf8(sox.readAll());
    auto number = [&](const QString& label) {
        const auto m = QRegularExpression(label + R"(:\s+([-0-9.]+))").match(out);
        return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
    };
    return {number(R"(Rough\s+frequency)"), number(R"(RMS\s+amplitude)")};
}

// Seconds of audio in a WAV file, also while it is being written: its size past the header over
// the header's byte rate (the data chunk's own length is filled in only when the file is closed).
// A far end's file of what it decoded grows only while packets come: its length is how much of
// the call it heard.
inline double wavSecondsSoFar(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray header = file.read(44);
    if (header.size() < 44 || !header.startsWith("RIFF"))
        return 0;
    const auto byteRate = qFromLittleEndian<quint32>(header.constData() + 28);
    return byteRate ? double(file.size() - 44) / byteRate : 0;
}

// What a far end heard over a whole call: the seconds its file of decoded audio lasts, and each
// whole second (its first channel) in which `hz` was heard at `level` RMS or more, as sox sees
// it ("t" for a toned second, "." for one without, so a failure shows where the gaps are).
struct HeardSeconds {
    double seconds = 0;
    int toned = 0;
    std::string map;
};
inline HeardSeconds secondsOfTone(const QString& wav, double hz, double level = 0.02) {
    HeardSeconds heard;
    heard.seconds = wavSecondsSoFar(wav);
    for (int second = 0; second + 1 <= heard.seconds; ++second) {
        const Tone tone = measure(wav, {"remix", "1", "trim", QString::number(second), "1"});
        const bool toned = std::abs(tone.frequency - hz) <= 20 && tone.rms >= level;
        heard.toned += toned;
        heard.map += toned ? 't' : '.';
    }
    return heard;
}

// Forwards everything to the real socket and keeps a copy of each text written and read.
class RecordingSocket final : public SIPUASocketInterface {
public:
    explicit RecordingSocket(std::shared_ptr<SIPUASocketInterface> inner)
        : _inner(std::move(inner)) {}
    void connect() override {
        _inner->onconnect = [this] {
            if (onconnect)
                onconnect();
        };
        _inner->ondisconnect = [this](SIPUASocketInterface*, bool error, std::optional<int> code,
                                      std::optional<std::string> reason) {
            if (ondisconnect)
                ondisconnect(this, error, code, reason);
        };
        _inner->ondata = [this](const SocketData& data) {
            if (const auto* text = std::get_if<std::string>(&data))
                received.push_back(*text);
            if (ondata)
                ondata(data);
        };
        _inner->connect();
    }
    void disconnect() override { _inner->disconnect(); }
    bool send(std::string_view text) override {
        sent.emplace_back(text);
        return _inner->send(text);
    }
    std::string via_transport() const override { return _inner->via_transport(); }
    std::string description() const override { return _inner->description(); }
    std::string sipUri() const override { return _inner->sipUri(); }
    std::string host() const override { return _inner->host(); }

    // How many texts start with `prefix` and, when given, contain `needle`.
    static int count(const std::vector<std::string>& texts, const std::string& prefix,
                     const std::string& needle = {}) {
        return static_cast<int>(
            std::count_if(texts.begin(), texts.end(), [&](const std::string& t) {
                return t.rfind(prefix, 0) == 0 &&
                       (needle.empty() || t.find(needle) != std::string::npos);
            }));
    }
    int sentCount(const std::string& prefix, const std::string& needle = {}) const {
        return count(sent, prefix, needle);
    }
    int receivedCount(const std::string& prefix, const std::string& needle = {}) const {
        return count(received, prefix, needle);
    }

    std::vector<std::string> sent;
    std::vector<std::string> received;

private:
    std::shared_ptr<SIPUASocketInterface> _inner;
};

// Lets real network traffic flow while the user agent's clock is virtual: each round moves the
// fake clock by 1 ms (the TCP socket paces its writes by 1 ms, and 0 ms timers fire on it) and
// handles the Qt events. True once `condition` holds, false when `realTimeout` ran out.
inline bool pumpUntil(FakeClock& clock, const std::function<bool()>& condition,
                      std::chrono::milliseconds realTimeout = std::chrono::seconds(5)) {
    QDeadlineTimer deadline(realTimeout);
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

// Moves the fake clock by `span` in 1 ms steps, running what each step makes due and what the
// loop then holds, with no real time spent: what the user agent does within that span in answer
// to what it has handled (a text the recording socket shows as received was handled then), so
// the barrier before a check that nothing more is sent or kept.
inline void runDue(FakeClock& clock, std::chrono::milliseconds span) {
    for (auto moved = std::chrono::milliseconds(0); moved < span;
         moved += std::chrono::milliseconds(1)) {
        clock.advance(std::chrono::milliseconds(1));
        vennari::test::drainLoop();
    }
}

}  // namespace vennari::sip::test
