// A call over a real echo path: in the sound server, what the near end's speaker plays comes
// back into its microphone late and quieter, as on a laptop. The far end plays a tone sequence;
// what it hears back is recorded and measured with sox, with the capture's echo cancellation
// on (the constraints' default) and off (echoCancellation false), and after the call moves onto
// the speaker from another output.
#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <cmath>
#include <iostream>

#include "tests/platform/webrtc/webrtc_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::webrtc::test {
namespace {

using vennari::test::waitUntil;
using namespace std::chrono_literals;

// The near end's room: its microphone hears this sink, where the speaker's echo and the near
// end's own voice meet. The far end's voice is played into a sink of its own.
constexpr const char* kRoom = "vennari_room";
constexpr const char* kFarVoice = "vennari_far_voice";
constexpr int kEchoDelayMs = 100;
constexpr const char* kEchoAttenuation = "-10dB";
// The far end's tones and the near end's, apart enough for sox's band filters.
constexpr double kFarTones[] = {400, 550, 700, 850, 1000};
constexpr const char* kFarBand = "300-1100";
constexpr double kNearTone = 2000;
constexpr const char* kNearBand = "1800-2200";

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        p.kill();
    p.waitForFinished(1000);
    return QString::fromUtf8(p.readAll());
}

// Writes `seconds` of 48 kHz mono: `tones` in turn, 250 ms each, with 50 ms pauses (so neither
// end is one steady sound).
QString writeTones(const QString& name, const std::vector<double>& tones, double amplitude,
                   int seconds) {
    const QString file = SoundWorld::dir() + "/" + name + ".raw";
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    std::vector<int16_t> samples(size_t(48000 * seconds));
    for (size_t i = 0; i < samples.size(); ++i) {
        const size_t slot = i / 14400;  // 300 ms
        const size_t within = i % 14400;
        if (within >= 12000)
            continue;
        const double f = tones[slot % tones.size()];
        samples[i] =
            int16_t(32767 * amplitude * std::sin(6.283185307179586 * f * double(i) / 48000));
    }
    out.write(reinterpret_cast<const char*>(samples.data()), qint64(samples.size() * 2));
    return file;
}

// Plays a raw file into a sink until destroyed.
class Player {
public:
    Player(const QString& sink, const QString& file) {
        _p.start("pacat", {"--playback", "--device=" + sink, "--format=s16le", "--rate=48000",
                           "--channels=1", "--raw", "--latency-msec=20", file});
        _p.waitForStarted(2000);
    }
    ~Player() {
        _p.terminate();
        if (!_p.waitForFinished(2000))
            _p.kill();
        _p.waitForFinished(1000);
    }

private:
    QProcess _p;
};

// sox's RMS amplitude of a recording within a band of frequencies.
double bandRms(const std::vector<double>& samples, const char* band) {
    static int counter = 0;
    const QString file = SoundWorld::dir() + "/measured-" + QString::number(++counter) + ".raw";
    QFile out(file);
    out.open(QIODevice::WriteOnly);
    for (double x : samples) {
        const auto s = int16_t(std::clamp(x, -1.0, 1.0) * 32767);
        out.write(reinterpret_cast<const char*>(&s), 2);
    }
    out.close();
    const QString stat = run("sox", {"-t", "raw", "-r", "48000", "-e", "signed", "-b", "16", "-c",
                                     "1", file, "-n", "sinc", band, "stat"});
    const auto match = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.eE+-]+))").match(stat);
    EXPECT_TRUE(match.hasMatch()) << stat.toStdString();
    return match.hasMatch() ? match.captured(1).toDouble() : 0;
}

double dB(double ratio) {
    return 20 * std::log10(std::max(ratio, 1e-9));
}

// Below this the far end's echo is gone: no further window is measured.
constexpr double kConverged = -50.0;

struct Heard {
    double echo = 0;   // the far end's tones, as the far end hears them back
    double voice = 0;  // the near end's tone, as the far end hears it
};

class WebRtcEcho : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        QString error;
        ASSERT_TRUE(SoundWorld::start(error)) << error.toStdString();
        for (const char* sink : {kRoom, kFarVoice})
            ASSERT_GT(run("pactl", {"load-module", "module-null-sink", QString("sink_name=") + sink,
                                    "rate=48000", "channels=1"})
                          .trimmed()
                          .toInt(),
                      0);
        // The echo path: the speaker's sound reaches the microphone late and quieter.
        const int loopback =
            run("pactl",
                {"load-module", "module-loopback", QString("source=") + kSpeaker + ".monitor",
                 QString("sink=") + kRoom, "latency_msec=" + QString::number(kEchoDelayMs),
                 "source_dont_move=true", "sink_dont_move=true"})
                .trimmed()
                .toInt();
        ASSERT_GT(loopback, 0);
        ASSERT_TRUE(waitUntil(
            [&] {
                const QString inputs = run("pactl", {"list", "sink-inputs"});
                for (const QString& block : inputs.split("Sink Input #")) {
                    if (!block.contains("Owner Module: " + QString::number(loopback) + "\n"))
                        continue;
                    const QString index = block.section('\n', 0, 0).trimmed();
                    run("pactl", {"set-sink-input-volume", index, kEchoAttenuation});
                    return true;
                }
                return false;
            },
            5s));
    }
    static void TearDownTestSuite() { SoundWorld::stop(); }

    // One call from the near end (its room as the microphone, the speaker as the output) to a far
    // end without processing; what the far end hears back of its own tones, then of the near
    // end's. With `firstOutput` the near end plays there first, and moves to the speaker once
    // the far end's tones play there.
    Heard call(const MediaConstraints& nearCapture, bool nearVoice = true,
               const char* firstOutput = nullptr) {
        MediaConstraints plain;
        plain.echoCancellation = plain.noiseSuppression = plain.autoGainControl = false;
        Side nearEnd = makeSide(loopbackConfiguration(), QString(kRoom) + ".monitor",
                                firstOutput ? firstOutput : kSpeaker, nearCapture);
        Side farEnd =
            makeSide(loopbackConfiguration(), QString(kFarVoice) + ".monitor", kHeadset, plain);
        negotiate(nearEnd, farEnd);
        EXPECT_TRUE(waitConnected(nearEnd));
        EXPECT_TRUE(waitConnected(farEnd));
        Heard heard;
        {
            Player farVoice(
                kFarVoice,
                writeTones("far", {std::begin(kFarTones), std::end(kFarTones)}, 0.3, 40));
            const auto farTones = [](const std::vector<double>& s) {
                return tonePower(s, kFarTones[0]) + tonePower(s, kFarTones[2]) > 1e-5;
            };
            if (firstOutput) {
                EXPECT_TRUE(recordsUntil(firstOutput, farTones, 8s));
                vennari::test::runTask(
                    nearEnd.platform->mediaDevices().selectAudioOutput(kSpeaker));
            }
            EXPECT_TRUE(recordsUntil(kSpeaker, farTones, 8s));
            // The canceller's convergence: about 2 s on idle cores, longer on shared ones, where
            // it finds the echo's delay from fewer frames in time (beside a sanitizer build and
            // six other end-to-end tests it took over 10 s once). Those 2 s pass on the sound
            // server's own clock, by the far end's recording, and are dropped: the canceller
            // tells nothing of how far it has converged, and a window taken during its first
            // seconds may be quiet for another reason than the echo gone.
            // What the far end hears back is then the quietest of 1 s windows, up to sixteen of
            // them, or the first without processing. On starved cores the capture and its echo
            // reference slip apart now and then and the canceller re-aligns: a slip spoils the
            // window it falls in, and 1 s windows leave more of them whole than 2 s ones did
            // over the same 16 s (the series is printed, for a failure to show which it was).
            SoundWorld::record(kHeadset, 2000);
            const int windows = nearCapture.echoCancellation ? 16 : 1;
            heard.echo = 1;
            std::cerr << "echo back by window (dBFS):";
            for (int i = 0; i < windows && dB(heard.echo) > kConverged; ++i) {
                const double window = bandRms(SoundWorld::record(kHeadset, 1000), kFarBand);
                std::cerr << ' ' << dB(window);
                heard.echo = std::min(heard.echo, window);
            }
            std::cerr << '\n';
        }
        // The last echo dies away: the far end no longer hears its own tones.
        EXPECT_TRUE(recordsUntil(
            kHeadset,
            [](const std::vector<double>& s) {
                return tonePower(s, kFarTones[0]) + tonePower(s, kFarTones[2]) <= 1e-5;
            },
            8s));
        if (nearVoice) {
            Player nearVoice(kRoom, writeTones("near", {kNearTone}, 0.8, 30));
            // Through the call to the far end.
            EXPECT_TRUE(recordsUntil(
                kHeadset,
                [](const std::vector<double>& s) { return tonePower(s, kNearTone) > 1e-5; }, 8s));
            heard.voice = bandRms(SoundWorld::record(kHeadset, 3000), kNearBand);
        }
        nearEnd.pc->close();
        farEnd.pc->close();
        return heard;
    }
};

// Processing off against the constraints' default (all three on).
TEST_F(WebRtcEcho, TheCancellerRemovesTheEchoAndKeepsTheNearEndsVoice) {
    MediaConstraints withoutProcessing;
    withoutProcessing.echoCancellation = false;
    withoutProcessing.noiseSuppression = false;
    withoutProcessing.autoGainControl = false;
    const Heard off = call(withoutProcessing);
    const Heard on = call(MediaConstraints::fromJson({{"audio", true}}));
    const double erle = dB(off.echo / on.echo);
    const double voice = dB(on.voice / off.voice);
    std::cerr << "echo back: off " << dB(off.echo) << " dBFS, on " << dB(on.echo) << " dBFS, ERLE "
              << erle << " dB; near voice: off " << dB(off.voice) << " dBFS, on " << dB(on.voice)
              << " dBFS (" << voice << " dB)\n";
    // Without processing the far end hears itself.
    EXPECT_GT(dB(off.echo), -40.0);
    // Over 1 s after 2 s of convergence (up to sixteen windows on shared cores). In this world the
    // enhancement runs from 25 to 35 dB from call to call, also on busy cores; without the
    // canceller it is 0.
    EXPECT_GE(erle, 20.0);
    EXPECT_GT(dB(off.voice), -40.0);
    EXPECT_LE(std::abs(voice), 3.0);
}

// The control case: the constraints turn the canceller off alone, and the echo comes back
// (at -25 dBFS here, against -50 and below with the canceller).
TEST_F(WebRtcEcho, EchoCancellationFalseReturnsTheEcho) {
    const Heard heard =
        call(MediaConstraints::fromJson({{"audio", {{"echoCancellation", false}}}}), false);
    std::cerr << "echo back without the canceller: " << dB(heard.echo) << " dBFS\n";
    EXPECT_GT(dB(heard.echo), -40.0);
}

// The reference follows the output device: a call that moves onto the speaker mid-call has its
// echo cancelled there too.
TEST_F(WebRtcEcho, TheCancellerFollowsTheOutputDevice) {
    // The first output (the tone sink, where a sine plays as well) has no echo path.
    const Heard heard = call(MediaConstraints::fromJson({{"audio", true}}), false, kToneSink);
    std::cerr << "echo back after the move to the speaker: " << dB(heard.echo) << " dBFS\n";
    // About -18 dBFS when the canceller still listens to the device the call left.
    EXPECT_LT(dB(heard.echo), -40.0);
}

}  // namespace
}  // namespace vennari::webrtc::test
