// The application's clients of the tone plug-in's ring, error and DTMF tones on the channel
// "vennari_kit": RingPlayerUtil (ring-back and its output device), CallFailPlayerUtil (the error
// tone) and the DTMF helpers over VennariKit. Each call waits for the plug-in's reply and gives
// what the plug-in said; none of them throws.
//
// The clients hold only the channel; UI thread. The channel object is shared with every call
// in flight, so a client may go while a reply is awaited.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "platform/channels/encodable_value.h"

namespace vennari::channels {
class BinaryMessenger;
class AsyncMethodChannel;
}  // namespace vennari::channels

namespace vennari {

// What one channel call came back with: success, or the plug-in's error code and message (or
// why no reply could be read).
struct ToneReply {
    bool ok = false;
    bool notImplemented = false;
    std::string errorCode;
    std::string errorMessage;
    channels::EncodableValue value;
    // "<code>: <message>" for the logs.
    std::string errorText() const;
};

// One channel "vennari_kit" shared by the clients below; none when there is no messenger, and
// then every call fails with the code "NO_CHANNEL".
class ToneChannel {
public:
    explicit ToneChannel(channels::BinaryMessenger* messenger = nullptr);
    void setMessenger(channels::BinaryMessenger* messenger);
    QCoro::Task<ToneReply> invoke(std::string method, channels::EncodableValue arguments = {});

private:
    std::shared_ptr<channels::AsyncMethodChannel> _channel;
};

class RingPlayerUtil {
public:
    explicit RingPlayerUtil(ToneChannel& channel) : _channel(channel) {}
    // `locale` is "RingLocale.US" or "RingLocale.UK".
    QCoro::Task<ToneReply> startRing(std::string locale);
    QCoro::Task<ToneReply> stopRing();
    QCoro::Task<ToneReply> setRingAudioOutput(std::string outputDevice);

private:
    ToneChannel& _channel;
};

class CallFailPlayerUtil {
public:
    explicit CallFailPlayerUtil(ToneChannel& channel) : _channel(channel) {}
    QCoro::Task<ToneReply> playErrorTone();

private:
    ToneChannel& _channel;
};

// The keypads' tones. The plug-in plays each digit as a tone of fixed length, so the release's
// stop mostly finds it finished already.
class DtmfTones {
public:
    struct OutputDevice {
        bool success = true;
        std::string deviceName;
        bool isBluetooth = false;
    };

    explicit DtmfTones(ToneChannel& channel) : _channel(channel) {}
    // A platform error is written to the console; the reply is given either way.
    QCoro::Task<ToneReply> startDTMFTone(std::string digit);
    // Errors are written to the console and not passed on.
    QCoro::Task<> stopDTMFTone();
    QCoro::Task<> cleanupDTMF();
    // The plug-in's answer; a reply that is not a map counts as success on `deviceName`. None on
    // an error, which is written to the console.
    QCoro::Task<std::optional<OutputDevice>> setDTMFOutputDevice(std::string deviceName);
    // The plug-in plays no files: this fails with its "not implemented" answer, which is given
    // to the caller; a platform error is written to the console and gives none.
    QCoro::Task<ToneReply> playMp3(std::string filePath);

    // The keypads' close: stop, then clean up.
    QCoro::Task<> cleanup();

private:
    ToneChannel& _channel;
};

}  // namespace vennari
