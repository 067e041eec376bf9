// The test world of the WebRTC layer's end-to-end tests: a private PulseAudio server with null
// devices named like real ones (scripts/world/pulseaudio), a 440 Hz tone on one of them as the
// caller's microphone, recordings of a sink's monitor, and the offer/answer dance between two
// peer connections of one process.
#pragma once

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/webrtc/webrtc_platform.h"

namespace vennari::webrtc::test {

// Sinks and sources of the sound server.
inline const char* kSpeaker = "alsa_output.pci-0000_00_1f.3.analog-stereo";
inline const char* kSpeakerLabel = "Built-in Audio Analog Stereo";
inline const char* kHeadset = "alsa_output.usb-GN_Netcom_A_S_Jabra_EVOLVE2_65-00.analog-stereo";
inline const char* kHeadsetLabel = "Jabra Evolve2 65 Analog Stereo";
// A sink with a 440 Hz sine playing into it; its monitor is the caller's microphone.
inline const char* kToneSink = "alsa_output.usb-Logitech_USB_Headset_H390-00.analog-stereo";
inline const char* kToneSinkLabel = "Logitech USB Headset H390 Analog Stereo";
// Where the tone sink's monitor is read at low latency (see SoundWorld::start); nobody listens.
inline const char* kDrainSink = "vennari_tone_drain";
inline const char* kMic = "alsa_input.pci-0000_00_1f.3.analog-stereo";
inline const char* kMicLabel = "Built-in Audio Analog Stereo";
inline const char* kHeadsetMic = "alsa_input.usb-GN_Netcom_A_S_Jabra_EVOLVE2_65-00.mono-fallback";
inline const char* kHeadsetMicLabel = "Jabra Evolve2 65 Mono";

class SoundWorld {
public:
    // Starts the server once per process; PULSE_SERVER then points at it.
    static bool start(QString& error);
    static void stop();
    // Records `sink`'s monitor for `ms` milliseconds (48 kHz mono), spinning the loop meanwhile.
    static std::vector<double> record(const QString& sink, int ms);
    static QString dir();
};

// Goertzel power of `frequency`, normalised by the length, and the mean square of the samples.
double tonePower(const std::vector<double>& samples, double frequency, double rate = 48000.0);
double meanSquare(const std::vector<double>& samples);
// The 440 Hz tone dominates at least 80% of a recording's 50 ms blocks; silence fills as many.
bool hasTone(const std::vector<double>& samples);
bool isSilent(const std::vector<double>& samples);
// Records `sink` 800 ms at a time until a recording satisfies `heard`, for up to `limit` and
// at least kLeastRecordings recordings: after a change a stream takes a while to play in full,
// or to play out what was buffered, and longer on a loaded machine, so one fixed recording is
// not the event to wait for. The count keeps the amount of sound judged the same on a machine
// where each recording's start and end take seconds (on 2 loaded cores a 5 s window held two).
inline constexpr int kLeastRecordings = 6;
bool recordsUntil(const QString& sink, const std::function<bool(const std::vector<double>&)>& heard,
                  std::chrono::milliseconds limit = std::chrono::seconds(5));
// recordsUntil a recording has the tone, or is silent.
bool hearsTone(const QString& sink, std::chrono::milliseconds limit = std::chrono::seconds(5));
bool goesSilent(const QString& sink, std::chrono::milliseconds limit = std::chrono::seconds(5));

// One side of a call.
struct Side {
    std::unique_ptr<WebRtcPlatform> platform;
    std::unique_ptr<PeerConnection> pc;
    std::shared_ptr<MediaStream> stream;
    std::shared_ptr<RtpSender> sender;
    std::vector<TrackEvent> tracks;
    std::vector<IceConnectionState> iceStates;
};

Configuration loopbackConfiguration();
// A platform and a peer connection with a captured microphone (from `inputDevice` when given).
Side makeSide(const Configuration& configuration, const QString& inputDevice = {},
              const QString& outputDevice = {}, const MediaConstraints& capture = {});
// Sets a local description and waits (bounded) for gathering; the wire description.
SessionDescription setLocalAndGather(PeerConnection& pc, const SessionDescription& description);
// A full offer/answer from `offerer` to `answerer`; the offer and the answer as sent.
std::pair<SessionDescription, SessionDescription> negotiate(Side& offerer, Side& answerer,
                                                            OfferOptions options = {});
bool waitConnected(Side& side, int ms = 8000);
uint64_t statValue(const std::vector<StatsReport>& reports, const QString& type, const char* key);
std::vector<StatsReport> stats(PeerConnection& pc);
// Waits (bounded) until `side`'s received bytes grow past what it had received so far.
bool bytesReceivedGrow(Side& side);
// Waits (bounded) until `side` receives nothing for 600 ms: packets already on their way may
// still arrive after a change.
bool bytesReceivedStop(Side& side);
// Runs a task to its end; the W3C name of the WebRtcError it failed with, or "no error".
QString errorName(QCoro::Task<> task);

}  // namespace vennari::webrtc::test
