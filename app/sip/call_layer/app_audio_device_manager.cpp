#include "app/sip/call_layer/app_audio_device_manager.h"

#include <cstdio>
#include <memory>

#include "app/loggers/app_logger.h"
#include "kit/vennari_kit.h"
#include "platform/channels_qt/async_method_channel.h"

namespace vennari {

QCoro::Task<bool> AppAudioDeviceManager::setAppInputVolume(channels::BinaryMessenger* messenger,
                                                           double volume) {
    char percent[32];
    std::snprintf(percent, sizeof percent, "%.1f", volume * 100.0);
    Log::d(std::string("AppAudioDeviceManager: Setting input volume to: ") + percent + "%");
    if (!messenger) {
        Log::e("AppAudioDeviceManager: Failed to set input volume: no plug-in channel");
        co_return false;
    }
    auto channel =
        std::make_shared<channels::AsyncMethodChannel>(messenger, VennariKit::kAppAudioChannel);
    channels::EncodableMap arguments{
        {channels::EncodableValue("volume"), channels::EncodableValue(volume)}};
    auto outcome =
        co_await channel->invoke("setApplicationInputVolume", channels::EncodableValue(arguments));
    // The plug-in answers false while its audio manager is not running: that is a failure, not
    // a success to report.
    if (!outcome) {
        Log::e("AppAudioDeviceManager: Failed to set input volume: " + outcome.error);
        co_return false;
    }
    const auto& reply = *outcome.value;
    if (reply.isSuccess() && reply.value == channels::EncodableValue(true)) {
        Log::d("AppAudioDeviceManager: Input volume set successfully");
        co_return true;
    }
    if (reply.kind == channels::MethodReply::Kind::Error)
        Log::e("AppAudioDeviceManager: Failed to set input volume: " +
               reply.errorMessage.value_or(reply.errorCode));
    else if (reply.kind == channels::MethodReply::Kind::NotImplemented)
        Log::e("AppAudioDeviceManager: Failed to set input volume: not implemented by the plug-in");
    else
        Log::e("AppAudioDeviceManager: Failed to set input volume: the plug-in reported false");
    co_return false;
}

}  // namespace vennari
