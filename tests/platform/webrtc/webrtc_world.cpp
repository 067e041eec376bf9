#include "tests/platform/webrtc/webrtc_world.h"

#include <unistd.h>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <string>

#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

QString g_dir;

QString script() {
    return QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) + "/scripts/world/pulseaudio";
}

QString runTool(const QString& program, const QStringList& args, int ms = 10000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(ms)) {
        p.kill();
        p.waitForFinished(1000);
    }
    return QString::fromUtf8(p.readAll());
}

}  // namespace

QString SoundWorld::dir() {
    return g_dir;
}

bool SoundWorld::start(QString& error) {
    if (!g_dir.isEmpty())
        return true;
    const char* bin = std::getenv("VENNARI_BINARY_DIR");
    QString dir = QString::fromLocal8Bit(bin ? bin : "/tmp") + "/tests/webrtc-pulse-" +
                  QString::number(getpid());
    QString out =
        runTool(script(), {"start", dir, "--sink", QString(kSpeaker) + "=" + kSpeakerLabel,
                           "--sink", QString(kHeadset) + "=" + kHeadsetLabel, "--sink",
                           QString(kToneSink) + "=" + kToneSinkLabel, "--source",
                           QString(kMic) + "=" + kMicLabel, "--source",
                           QString(kHeadsetMic) + "=" + kHeadsetMicLabel, "--sink",
                           QString(kDrainSink) + "=Tone drain"});
    int at = out.indexOf("PULSE_SERVER=");
    if (at < 0) {
        error = out;
        return false;
    }
    QString server = out.mid(at + 13).section('\n', 0, 0).trimmed();
    qputenv("PULSE_SERVER", server.toUtf8());
    g_dir = dir;
    QString sine = runTool(
        "pactl", {"load-module", "module-sine", QString("sink=") + kToneSink, "frequency=440"});
    if (sine.trimmed().toInt() <= 0) {
        error = "module-sine: " + sine;
        return false;
    }
    // A null sink renders in blocks as long as its clients allow, up to 2 s when only the sine
    // plays: a reader of its monitor then waits that long for its first samples, in every call
    // that uses the tone as a microphone. A low-latency reader kept on the monitor keeps the
    // blocks short.
    QString drain = runTool(
        "pactl", {"load-module", "module-loopback", QString("source=") + kToneSink + ".monitor",
                  QString("sink=") + kDrainSink, "latency_msec=20", "source_dont_move=true",
                  "sink_dont_move=true"});
    if (drain.trimmed().toInt() <= 0) {
        error = "module-loopback: " + drain;
        return false;
    }
    return true;
}

void SoundWorld::stop() {
    if (g_dir.isEmpty())
        return;
    runTool(script(), {"stop", g_dir});
    g_dir.clear();
}

std::vector<double> SoundWorld::record(const QString& sink, int ms) {
    static int counter = 0;
    QString file = g_dir + "/record-" + QString::number(++counter) + ".raw";
    QProcess p;
    p.start("parec", {"--device=" + sink + ".monitor", "--format=s16le", "--rate=48000",
                      "--channels=1", "--raw", "--latency-msec=10", file});
    p.waitForStarted(2000);
    // Wait for the recorder to deliver, then for `ms` more of the sink's sound (48 samples of
    // two bytes a millisecond): the recording's own time.
    vennari::test::waitUntil([&] { return QFileInfo(file).size() > 4800; },
                             std::chrono::seconds(3));
    const qint64 until = QFileInfo(file).size() + qint64(ms) * 96;
    vennari::test::waitUntil([&] { return QFileInfo(file).size() >= until; },
                             std::chrono::milliseconds(ms) + std::chrono::seconds(10));
    p.terminate();
    p.waitForFinished(2000);
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    QByteArray data = f.readAll();
    f.close();
    if (!getenv("WEBRTC_KEEP"))
        f.remove();
    std::vector<double> out;
    const auto* s = reinterpret_cast<const int16_t*>(data.constData());
    // Skip the first 100 ms: the recorder's own start-up.
    for (qsizetype i = 4800; i < data.size() / 2; ++i)
        out.push_back(s[i] / 32768.0);
    return out;
}

double tonePower(const std::vector<double>& samples, double frequency, double rate) {
    const double w = 6.283185307179586 * frequency / rate;
    const double coeff = 2.0 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (double x : samples) {
        const double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const double n = double(samples.size());
    return n > 0 ? (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (n * n) : 0;
}

double meanSquare(const std::vector<double>& samples) {
    double sum = 0;
    for (double x : samples)
        sum += x * x;
    return samples.empty() ? 0 : sum / double(samples.size());
}

namespace {

// Recordings are judged in 50 ms blocks: a phase jump where a stream resumed does not hide the
// tone, and the tail of what was buffered before a change may still play.
constexpr size_t kBlock = 2400;

// 't' where the 440 Hz tone dominates a block, '.' where it is silent, '~' for anything else.
std::string blockKinds(const std::vector<double>& samples) {
    std::string kinds;
    for (size_t at = 0; at + kBlock <= samples.size(); at += kBlock) {
        std::vector<double> part(samples.begin() + long(at), samples.begin() + long(at + kBlock));
        const double total = meanSquare(part);
        const double tone = tonePower(part, 440);
        if (total < 1e-6)
            kinds += '.';
        else if (total > 1e-4 && tone > 0.3 * total && tone > 10 * tonePower(part, 1000))
            kinds += 't';
        else
            kinds += '~';
    }
    return kinds;
}

bool mostlyOf(const std::string& kinds, char kind) {
    const size_t n = size_t(std::count(kinds.begin(), kinds.end(), kind));
    return kinds.size() >= 4 && n * 10 >= kinds.size() * 8;
}

}  // namespace

bool hasTone(const std::vector<double>& samples) {
    const std::string kinds = blockKinds(samples);
    if (getenv("WEBRTC_DEBUG"))
        qWarning("recording: %zu samples, mean square %g, blocks [%s]", samples.size(),
                 meanSquare(samples), kinds.c_str());
    return mostlyOf(kinds, 't');
}

bool isSilent(const std::vector<double>& samples) {
    return mostlyOf(blockKinds(samples), '.');
}

bool recordsUntil(const QString& sink, const std::function<bool(const std::vector<double>&)>& heard,
                  std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    std::vector<std::string> seen;
    do {
        const auto samples = SoundWorld::record(sink, 800);
        if (heard(samples))
            return true;
        seen.push_back(std::to_string(samples.size()) + " samples, mean square " +
                       std::to_string(meanSquare(samples)) + ", blocks [" + blockKinds(samples) +
                       "]");
    } while (!deadline.hasExpired() || seen.size() < size_t(kLeastRecordings));
    std::cerr << "recordings of " << sink.toStdString() << " (t tone, . silence, ~ other):\n";
    for (const auto& line : seen)
        std::cerr << "  " << line << "\n";
    return false;
}

bool hearsTone(const QString& sink, std::chrono::milliseconds limit) {
    return recordsUntil(sink, hasTone, limit);
}

bool goesSilent(const QString& sink, std::chrono::milliseconds limit) {
    return recordsUntil(sink, isSilent, limit);
}

namespace {

uint64_t bytesReceived(Side& side) {
    return statValue(stats(*side.pc), "inbound-rtp", "bytesReceived");
}

}  // namespace

bool bytesReceivedGrow(Side& side) {
    const uint64_t before = bytesReceived(side);
    return vennari::test::waitUntil([&] { return bytesReceived(side) > before; },
                                    std::chrono::seconds(5));
}

bool bytesReceivedStop(Side& side) {
    // A flow that stopped shows only as a count that no longer grows: it counts as stopped once
    // the count has held still over a span of many packets (one every 20 ms), looked at once a
    // packet interval.
    constexpr auto kPacket = std::chrono::milliseconds(20);
    constexpr auto kStill = std::chrono::milliseconds(600);
    using Steady = std::chrono::steady_clock;
    uint64_t last = bytesReceived(side);
    Steady::time_point grew = Steady::now(), looked = grew;
    return vennari::test::waitUntil(
        [&] {
            if (Steady::now() - looked < kPacket)
                return false;
            looked = Steady::now();
            const uint64_t now = bytesReceived(side);
            if (now != last) {
                last = now;
                grew = looked;
            }
            return Steady::now() - grew >= kStill;
        },
        std::chrono::seconds(5));
}

Configuration loopbackConfiguration() {
    Configuration c;
    c.localAddresses = {QStringLiteral("127.0.0.1")};
    c.iceTcp = false;
    return c;
}

Side makeSide(const Configuration& configuration, const QString& inputDevice,
              const QString& outputDevice, const MediaConstraints& capture) {
    Side side;
    side.platform = createGstWebRtcPlatform();
    if (!inputDevice.isEmpty())
        vennari::test::runTask(side.platform->mediaDevices().selectAudioInput(inputDevice));
    if (!outputDevice.isEmpty())
        vennari::test::runTask(side.platform->mediaDevices().selectAudioOutput(outputDevice));
    side.pc = side.platform->createPeerConnection(configuration);
    Side* s = &side;
    (void)s;
    side.stream = vennari::test::runTask(side.platform->mediaDevices().getUserMedia(capture));
    side.sender = side.pc->addTrack(side.stream->audioTracks().front(), side.stream);
    return side;
}

SessionDescription setLocalAndGather(PeerConnection& pc, const SessionDescription& description) {
    vennari::test::runTask(pc.setLocalDescription(description));
    vennari::test::waitUntil([&] { return pc.iceGatheringState() == IceGatheringState::Complete; },
                             std::chrono::seconds(5));
    return *pc.localDescription();
}

std::pair<SessionDescription, SessionDescription> negotiate(Side& offerer, Side& answerer,
                                                            OfferOptions options) {
    auto offer = vennari::test::runTask(offerer.pc->createOffer(options));
    offer = setLocalAndGather(*offerer.pc, offer);
    vennari::test::runTask(answerer.pc->setRemoteDescription(offer));
    auto answer = vennari::test::runTask(answerer.pc->createAnswer());
    answer = setLocalAndGather(*answerer.pc, answer);
    vennari::test::runTask(offerer.pc->setRemoteDescription(answer));
    return {offer, answer};
}

bool waitConnected(Side& side, int ms) {
    return vennari::test::waitUntil(
        [&] { return side.pc->iceConnectionState() == IceConnectionState::Connected; },
        std::chrono::milliseconds(ms));
}

QString errorName(QCoro::Task<> task) {
    auto name = std::make_shared<std::optional<QString>>();
    auto wrapper = [](QCoro::Task<> t,
                      std::shared_ptr<std::optional<QString>> out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
            *out = QStringLiteral("no error");
        } catch (const WebRtcError& e) {
            *out = e.name();
        }
    };
    auto running = wrapper(std::move(task), name);
    vennari::test::waitUntil([&] { return name->has_value(); }, std::chrono::seconds(5));
    return name->value_or(QStringLiteral("did not finish"));
}

std::vector<StatsReport> stats(PeerConnection& pc) {
    return vennari::test::runTask(pc.getStats());
}

uint64_t statValue(const std::vector<StatsReport>& reports, const QString& type, const char* key) {
    for (const auto& r : reports)
        if (r.type == type && r.values.contains(key) && r.values[key].is_number())
            return r.values[key].get<uint64_t>();
    return 0;
}

}  // namespace vennari::webrtc::test
