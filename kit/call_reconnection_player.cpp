#include "kit/call_reconnection_player.h"

#include <iostream>

#include "kit/vennari_kit.h"
#include "platform/channels_qt/async_method_channel.h"

namespace vennari {

CallReconnectionPlayer& CallReconnectionPlayer::instance() {
    static CallReconnectionPlayer player;
    return player;
}

CallReconnectionPlayer::CallReconnectionPlayer(channels::BinaryMessenger* messenger) {
    setMessenger(messenger);
}

CallReconnectionPlayer::~CallReconnectionPlayer() = default;

void CallReconnectionPlayer::setMessenger(channels::BinaryMessenger* messenger) {
    _messenger = messenger;
    _channel = messenger ? std::make_shared<channels::AsyncMethodChannel>(messenger,
                                                                          VennariKit::kToneChannel)
                         : nullptr;
}

void CallReconnectionPlayer::releaseMessenger(channels::BinaryMessenger* messenger) {
    if (_messenger == messenger)
        setMessenger(nullptr);
}

QCoro::Task<> CallReconnectionPlayer::startPing() {
    return invoke("startReconnectionPing", "Failed to start reconnection ping: ");
}

QCoro::Task<> CallReconnectionPlayer::stopPing() {
    return invoke("stopReconnectionPing", "Failed to stop reconnection ping: ");
}

QCoro::Task<> CallReconnectionPlayer::invoke(const char* method, const char* failure) {
    // The channel object outlives a messenger change while the reply is awaited.
    auto channel = _channel;
    if (!channel)
        co_return;
    auto outcome = co_await channel->invoke(method);
    if (outcome && outcome.value->kind == channels::MethodReply::Kind::Error)
        std::cout << failure << outcome.value->errorMessage.value_or(outcome.value->errorCode)
                  << std::endl;
}

}  // namespace vennari
