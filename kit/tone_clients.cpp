#include "kit/tone_clients.h"

#include <iostream>

#include "kit/vennari_kit.h"
#include "platform/channels_qt/async_method_channel.h"

namespace vennari {

using channels::EncodableMap;
using channels::EncodableValue;

std::string ToneReply::errorText() const {
    if (notImplemented)
        return "MissingPluginException: not implemented";
    return errorMessage.empty() ? errorCode : errorCode + ": " + errorMessage;
}

ToneChannel::ToneChannel(channels::BinaryMessenger* messenger) {
    setMessenger(messenger);
}

void ToneChannel::setMessenger(channels::BinaryMessenger* messenger) {
    _channel = messenger ? std::make_shared<channels::AsyncMethodChannel>(messenger,
                                                                          VennariKit::kToneChannel)
                         : nullptr;
}

QCoro::Task<ToneReply> ToneChannel::invoke(std::string method, EncodableValue arguments) {
    auto channel = _channel;
    ToneReply reply;
    if (!channel) {
        reply.errorCode = "NO_CHANNEL";
        co_return reply;
    }
    auto outcome = co_await channel->invoke(std::move(method), std::move(arguments));
    if (!outcome) {
        reply.errorCode = "UNREADABLE_REPLY";
        reply.errorMessage = outcome.error;
        co_return reply;
    }
    switch (outcome.value->kind) {
        case channels::MethodReply::Kind::Success:
            reply.ok = true;
            reply.value = std::move(outcome.value->value);
            break;
        case channels::MethodReply::Kind::Error:
            reply.errorCode = outcome.value->errorCode;
            reply.errorMessage = outcome.value->errorMessage.value_or("");
            break;
        case channels::MethodReply::Kind::NotImplemented:
            reply.notImplemented = true;
            reply.errorCode = "MissingPluginException";
            break;
    }
    co_return reply;
}

QCoro::Task<ToneReply> RingPlayerUtil::startRing(std::string locale) {
    return _channel.invoke("startRing", EncodableMap{{"locale", std::move(locale)}});
}

QCoro::Task<ToneReply> RingPlayerUtil::stopRing() {
    return _channel.invoke("stopRing");
}

QCoro::Task<ToneReply> RingPlayerUtil::setRingAudioOutput(std::string outputDevice) {
    return _channel.invoke("setRingAudioOutput",
                           EncodableMap{{"outputDevice", std::move(outputDevice)}});
}

QCoro::Task<ToneReply> CallFailPlayerUtil::playErrorTone() {
    return _channel.invoke("playErrorTone");
}

QCoro::Task<ToneReply> DtmfTones::startDTMFTone(std::string digit) {
    // Built before the wait: the compiler mishandles a braced map inside a co_await.
    EncodableMap arguments{{"digit", std::move(digit)}};
    auto reply = co_await _channel.invoke("startDTMFTone", std::move(arguments));
    if (!reply.ok && !reply.notImplemented)
        std::cout << "Failed to start DTMF tone: " << reply.errorText() << std::endl;
    co_return reply;
}

QCoro::Task<> DtmfTones::stopDTMFTone() {
    auto reply = co_await _channel.invoke("stopDTMFTone");
    if (!reply.ok)
        std::cout << "Error stopping DTMF tone: " << reply.errorText() << std::endl;
}

QCoro::Task<> DtmfTones::cleanupDTMF() {
    auto reply = co_await _channel.invoke("cleanupDTMF");
    if (!reply.ok)
        std::cout << "Error cleaning up DTMF: " << reply.errorText() << std::endl;
}

QCoro::Task<std::optional<DtmfTones::OutputDevice>> DtmfTones::setDTMFOutputDevice(
    std::string deviceName) {
    EncodableMap arguments{{"deviceName", deviceName}};
    auto reply = co_await _channel.invoke("setDTMFOutputDevice", std::move(arguments));
    if (!reply.ok) {
        std::cout << "❌ Error setting DTMF output device: " << reply.errorText() << std::endl;
        co_return std::nullopt;
    }
    OutputDevice device{true, deviceName, false};
    if (reply.value.is<EncodableMap>()) {
        if (const auto* v = channels::findKey(reply.value, "success"); v && v->is<bool>())
            device.success = v->get<bool>();
        if (const auto* v = channels::findKey(reply.value, "deviceName"); v && v->is<std::string>())
            device.deviceName = v->get<std::string>();
        if (const auto* v = channels::findKey(reply.value, "isBluetooth"); v && v->is<bool>())
            device.isBluetooth = v->get<bool>();
    }
    co_return device;
}

QCoro::Task<ToneReply> DtmfTones::playMp3(std::string filePath) {
    EncodableMap arguments{{"filePath", std::move(filePath)},
                           {"deviceOutput", EncodableValue()},
                           {"volume", 1.0},
                           {"loop", true}};
    auto reply = co_await _channel.invoke("playMp3", std::move(arguments));
    if (!reply.ok && !reply.notImplemented)
        std::cout << "Failed to play MP3: " << reply.errorText() << std::endl;
    co_return reply;
}

QCoro::Task<> DtmfTones::cleanup() {
    co_await stopDTMFTone();
    co_await cleanupDTMF();
}

}  // namespace vennari
