// The application's side of the tone plug-in: the two method channels "vennari_kit" and
// "vennari_app_audio". UI thread only; owned by the application context.
#pragma once

#include <qcoro/qcorotask.h>

#include "platform/channels_qt/async_method_channel.h"

namespace vennari {

class VennariKit {
public:
    static constexpr const char* kToneChannel = "vennari_kit";
    static constexpr const char* kAppAudioChannel = "vennari_app_audio";

    explicit VennariKit(channels::BinaryMessenger* messenger)
        : _tones(messenger, kToneChannel), _appAudio(messenger, kAppAudioChannel) {}

    channels::AsyncMethodChannel& tones() { return _tones; }
    channels::AsyncMethodChannel& appAudio() { return _appAudio; }

    // True when the plug-in answers on its application-audio channel.
    QCoro::Task<bool> testConnection();

private:
    channels::AsyncMethodChannel _tones;
    channels::AsyncMethodChannel _appAudio;
};

}  // namespace vennari
