#include "app/features/audio_settings/presentation/audio_settings_scope.h"

#include <QQmlEngine>
#include <QString>
#include <stdexcept>

#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

std::string trimmedLower(const std::string& text) {
    return QString::fromStdString(text).trimmed().toLower().toStdString();
}

}  // namespace

AudioSettingsScope::AudioSettingsScope(AudioSettingBloc& bloc, AudioSettingsHooks hooks)
    : _bloc(bloc), _hooks(std::move(hooks)) {}

void AudioSettingsScope::show(const OutputDeviceInfo& cueDevice, const std::string& deviceName,
                              bool isBluetooth, double volume) {
    Log::d("AudioDeviceLostBannerController: device lost: \"" + deviceName + "\"" +
           (isBluetooth ? " (Bluetooth)" : ""));
    _alert = {true, deviceName, isBluetooth};
    Q_EMIT alertChanged();
    if (_hooks.playAlertCue)
        _hooks.playAlertCue(cueDevice, volume);
}

void AudioSettingsScope::dismissIfDeviceReturned(const std::string& deviceName) {
    if (!_alert.visible)
        return;
    if (!_alert.deviceName.empty() && trimmedLower(_alert.deviceName) != trimmedLower(deviceName))
        return;
    Log::d("AudioDeviceLostBannerController: \"" + deviceName + "\" reconnected");
    dismissAlert();
}

void AudioSettingsScope::dismissAlert() {
    if (!_alert.visible)
        return;
    _alert = {};
    Q_EMIT alertChanged();
}

}  // namespace vennari
