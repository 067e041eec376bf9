#include "app/features/audio_settings/presentation/audio_settings_session.h"

#include <QDir>
#include <QStandardPaths>
#include <chrono>

#include "app/components/app_toast_controller.h"
#include "app/features/audio_settings/bloc/audio_setting_bloc.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/features/audio_settings/presentation/audio_platform_ports.h"
#include "app/loggers/app_logger.h"
#include "app/resources/sound.h"
#include "app/sip/rtc_session/device_preference.h"
#include "kit/tone_clients.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/preferences/preference_store.h"

namespace vennari {

AudioSettingsSession::AudioSettingsSession(QQmlEngine& engine, Parts parts) {
    std::string error;
    auto* store = platform::sharedAppPreferences(&error);
    if (!store)
        Log::e("AudioSettingBloc: the preferences could not be read, audio choices are not kept: " +
               error);
    _prefs = std::make_unique<AudioSettingsPrefs>(store);
    _prefs->onSaveFailed = [](const std::string& text) {
        AppToastController::instance().show(text, "OK", [] {});
    };
    _ring = std::make_unique<RingPlayerUtil>(*parts.tones);
    _endpoints = std::make_unique<SoundServerEndpoints>(platform::createSystemAudio());
    _calls = std::make_unique<CallLayerAudio>(*parts.dtmf, *_ring, parts.messenger);
    _recorder = std::make_unique<GstTestRecorder>();

    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(documents);
    AudioSettingBloc::Dependencies deps;
    deps.clock = &QtClock::instance();
    deps.prefs = _prefs.get();
    deps.endpoints = _endpoints.get();
    deps.calls = _calls.get();
    deps.recorder = _recorder.get();
    deps.createPlayer = [] { return createMediaTestPlayer(); };
    deps.toast = [](const std::string& text) {
        AppToastController::instance().show(text, {}, {}, {}, std::chrono::seconds(2));
    };
    deps.documentsFolder = documents.toStdString();
    deps.ringtoneFile = Sound::ringtoneMedia().filePath();

    AudioSettingsHooks hooks = std::move(parts.hooks);
    hooks.playAlertCue = [this](const OutputDeviceInfo& device, double volume) {
        _cuePlayer = createMediaTestPlayer();
        if (!_cuePlayer)
            return;
        _cuePlayer->setDevice(device);
        _cuePlayer->setVolume(volume * 100.0);
        if (auto failure = _cuePlayer->play(Sound::dingMedia().filePath()))
            Log::d("AudioDeviceLostBannerController: the alert cue did not play: " + *failure);
    };
    _bloc = std::make_unique<AudioSettingBloc>(std::move(deps));
    // The scope is also the device-lost alert the state holder shows.
    auto& attached =
        AudioSettingsScope::attach(engine, std::make_unique<AudioSettingsScope>(*_bloc, hooks));
    _scope = &attached;
    _bloc->setDeviceLostAlert(&attached);

    // Calls read the chosen devices from the record when they re-apply them.
    AudioSettingsPrefs* prefs = _prefs.get();
    sip::devicePreferenceReader() = [prefs]() -> QCoro::Task<std::optional<std::string>> {
        co_return prefs->getUserDevicePreference();
    };
    // A load that found no microphone is tried again once one appears.
    _endpoints->watchInputs([this](std::vector<InputDeviceInfo> inputs) {
        if (!inputs.empty() && _bloc->state().kind == AudioSettingState::Kind::error)
            _bloc->add(InitializeAudioSettingsEvent{false, false});
    });
    _bloc->add(SetDefaultAudioSettingsEvent{});
    _bloc->add(InitializeAudioSettingsEvent{false, false});
}

AudioSettingsSession::~AudioSettingsSession() {
    sip::devicePreferenceReader() = nullptr;
    _endpoints->watchInputs(nullptr);
    _bloc->setDeviceLostAlert(nullptr);
    _bloc->close();
    // Its faces must not reach the state holder once it is gone.
    delete _scope.data();
}

std::optional<bool> AudioSettingsSession::microphoneAvailable() const {
    return _bloc->microphoneAvailable();
}

Subscription AudioSettingsSession::listen(std::function<void()> onChange) {
    return _bloc->listen(
        [onChange = std::move(onChange)](const AudioSettingState&) { onChange(); });
}

}  // namespace vennari
