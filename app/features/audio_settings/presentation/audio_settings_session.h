// The audio settings of a signed-in window: the application-wide AudioSettingBloc over the
// product's sound layers, its record in the application's preferences, and the scope its views
// find on the engine. Made by the session when the window's call screens are built; it starts
// the first-launch defaults and the first load at once. UI thread; the session owns it, and
// destroys it before the tone clients it was given.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/core/state/subscription.h"
#include "app/features/audio_settings/presentation/audio_settings_scope.h"

class QQmlEngine;

namespace vennari::channels {
class BinaryMessenger;
}

namespace vennari {

class AudioSettingBloc;
class AudioSettingsPrefs;
class CallLayerAudio;
class SoundServerEndpoints;
class GstTestRecorder;
class AudioTestPlayer;
class DtmfTones;
class RingPlayerUtil;
class ToneChannel;

class AudioSettingsSession {
public:
    struct Parts {
        ToneChannel* tones = nullptr;
        DtmfTones* dtmf = nullptr;
        channels::BinaryMessenger* messenger = nullptr;  // may be none
        AudioSettingsHooks hooks;
    };
    AudioSettingsSession(QQmlEngine& engine, Parts parts);
    ~AudioSettingsSession();

    AudioSettingBloc& bloc() { return *_bloc; }
    AudioSettingsPrefs& prefs() { return *_prefs; }
    std::optional<bool> microphoneAvailable() const;
    Subscription listen(std::function<void()> onChange);

private:
    std::unique_ptr<AudioSettingsPrefs> _prefs;
    std::unique_ptr<RingPlayerUtil> _ring;
    std::unique_ptr<SoundServerEndpoints> _endpoints;
    std::unique_ptr<CallLayerAudio> _calls;
    std::unique_ptr<GstTestRecorder> _recorder;
    std::unique_ptr<AudioTestPlayer> _cuePlayer;
    std::unique_ptr<AudioSettingBloc> _bloc;
    QPointer<AudioSettingsScope> _scope;  // owned by the engine
};

}  // namespace vennari
