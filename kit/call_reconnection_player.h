// CallReconnectionPlayer: the application's client of the tone plug-in's reconnection ping
// ("startReconnectionPing" / "stopReconnectionPing" on the channel "vennari_kit"). Holds no
// state of its own: the plug-in plays the ping on its thread until told to stop.
//
// One process-wide instance, created on first use; the application scope sets the messenger it
// talks through (tests set their own) and releases it before the messenger goes. UI thread.
#pragma once

#include <memory>

#include <qcoro/qcorotask.h>

namespace vennari::channels {
class BinaryMessenger;
class AsyncMethodChannel;
}  // namespace vennari::channels

namespace vennari {

class CallReconnectionPlayer {
public:
    static CallReconnectionPlayer& instance();
    explicit CallReconnectionPlayer(channels::BinaryMessenger* messenger = nullptr);
    ~CallReconnectionPlayer();

    void setMessenger(channels::BinaryMessenger* messenger);
    void releaseMessenger(channels::BinaryMessenger* messenger);

    // The plug-in's error reply is written to the console and swallowed; without a messenger
    // nothing is sent.
    QCoro::Task<> startPing();
    QCoro::Task<> stopPing();

private:
    QCoro::Task<> invoke(const char* method, const char* failure);

    channels::BinaryMessenger* _messenger = nullptr;
    std::shared_ptr<channels::AsyncMethodChannel> _channel;
};

}  // namespace vennari
