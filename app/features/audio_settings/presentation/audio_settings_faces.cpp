#include "app/features/audio_settings/presentation/audio_settings_faces.h"

#include <QQmlEngine>
#include <algorithm>
#include <optional>
#include <vector>

#include "app/features/audio_settings/bloc/audio_setting_bloc.h"
#include "app/features/audio_settings/presentation/audio_settings_scope.h"
#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

const AudioSettingLoaded& emptyLoaded() {
    static const AudioSettingLoaded empty;
    return empty;
}

template <class Device>
QStringList rowTexts(const std::vector<Device>& rows) {
    QStringList out;
    for (const auto& d : rows)
        out << QString::fromStdString(deviceLabel(d));
    return out;
}

template <class Device>
int indexOf(const std::vector<Device>& list, const Device& device) {
    const auto it = std::find(list.begin(), list.end(), device);
    return it == list.end() ? -1 : int(it - list.begin());
}

template <class Device>
std::optional<Device> rowAt(const std::vector<Device>& rows, int index) {
    if (index < 0 || index >= int(rows.size()))
        return std::nullopt;
    return rows[size_t(index)];
}

}  // namespace

// ---------------------------------------------------------------------------------------------

AudioSettingsFace::AudioSettingsFace(QObject* parent) : ScopedFace(parent) {
    _noticeTimer.setSingleShot(true);
    _noticeTimer.setInterval(3000);
    connect(&_noticeTimer, &QTimer::timeout, this, &AudioSettingsFace::stateChanged);
    connect(&_countdown, &CountdownTimer::changed, this, &AudioSettingsFace::stateChanged);
}

AudioSettingsFace::~AudioSettingsFace() {
    withdrawPicks();
    if (_scope && _mounted)
        _scope->surfaceUnmounted();
}

void AudioSettingsFace::withdrawPicks() {
    if (!isLoaded())
        return;
    // A pick still shown goes back to the device in use; one that a device switch has replaced
    // meanwhile stays replaced.
    if (_outputPicked && loaded().outputDevice == *_outputPicked &&
        !(*_outputInUse == *_outputPicked))
        _scope->bloc().add(UpdateOutputDeviceUIEvent{*_outputInUse});
    if (_inputPicked && loaded().inputDevice == *_inputPicked && !(*_inputInUse == *_inputPicked))
        _scope->bloc().add(UpdateInputDeviceUIEvent{*_inputInUse});
    _inputInUse.reset();
    _inputPicked.reset();
    _outputInUse.reset();
    _outputPicked.reset();
}

void AudioSettingsFace::complete() {
    attachTo(engineScope<AudioSettingsScope>());
}

void AudioSettingsFace::attachTo(AudioSettingsScope* scope) {
    if (_scope || !scope)
        return;
    _scope = scope;
    Log::d("AudioSettingsView: initState called");
    _scope->surfaceMounted();
    _mounted = true;
    _subscription = _scope->bloc().listen([this](const AudioSettingState& s) { stateArrived(s); });
    _checksSubscription = _scope->bloc().soundChecks().listen(
        [this](const AudioSoundCheckState& s) { checksArrived(s); });
    if (_bottomSheet) {
        // The panel reloads the stored choices against the devices present now.
        _callActive = _scope->isCallActive();
        _scope->bloc().add(InitializeAudioSettingsEvent{_callActive, true});
    }
    Q_EMIT stateChanged();
}

void AudioSettingsFace::setBottomSheet(bool bottomSheet) {
    if (_bottomSheet == bottomSheet)
        return;
    _bottomSheet = bottomSheet;
    Q_EMIT stateChanged();
}

void AudioSettingsFace::stateArrived(const AudioSettingState& state) {
    if (state.isLoaded())
        showNotice(state.loaded.errorMessage);
    Q_EMIT stateChanged();
}

void AudioSettingsFace::checksArrived(const AudioSoundCheckState& state) {
    const bool counting = state.isMicTestRecording && state.micTestCountdown > 0;
    // Started when recording starts; a later state does not restart a running countdown.
    if (counting && !_countingDown)
        _countdown.begin(state.micTestCountdown);
    else if (!counting)
        _countdown.stop();
    _countingDown = counting;
    showNotice(state.errorMessage);
    Q_EMIT stateChanged();
}

void AudioSettingsFace::showNotice(const std::optional<std::string>& text) {
    if (!text)
        return;
    _notice = QString::fromStdString(*text);
    _noticeTimer.start();
}

const AudioSoundCheckState& AudioSettingsFace::checks() const {
    static const AudioSoundCheckState none;
    return _scope ? _scope->bloc().soundChecks().state() : none;
}

QString AudioSettingsFace::micTestText() const {
    return _countingDown ? _countdown.text() : micTestLabel();
}

bool AudioSettingsFace::isLoaded() const {
    return _scope && _scope->bloc().state().isLoaded();
}

const AudioSettingLoaded& AudioSettingsFace::loaded() const {
    return isLoaded() ? _scope->bloc().state().loaded : emptyLoaded();
}

AudioSettingsFace::Stage AudioSettingsFace::stage() const {
    return _scope ? static_cast<Stage>(_scope->bloc().state().kind) : Initial;
}

std::vector<InputDeviceInfo> AudioSettingsFace::inputRows() const {
    if (!isLoaded())
        return {};
    return selectorItems(loaded().availableInputDevices, loaded().inputDevice);
}

std::vector<OutputDeviceInfo> AudioSettingsFace::outputRows() const {
    if (!isLoaded())
        return {};
    return selectorItems(loaded().availableOutputDevices, loaded().outputDevice);
}

std::vector<OutputDeviceInfo> AudioSettingsFace::ringRows() const {
    if (!isLoaded())
        return {};
    return selectorItems(loaded().availableRingDevices, loaded().ringDevice);
}

QStringList AudioSettingsFace::inputOptions() const {
    return rowTexts(inputRows());
}

int AudioSettingsFace::inputIndex() const {
    return indexOf(inputRows(), loaded().inputDevice);
}

QStringList AudioSettingsFace::outputOptions() const {
    return rowTexts(outputRows());
}

int AudioSettingsFace::outputIndex() const {
    return indexOf(outputRows(), loaded().outputDevice);
}

QStringList AudioSettingsFace::ringOptions() const {
    return rowTexts(ringRows());
}

int AudioSettingsFace::ringIndex() const {
    return indexOf(ringRows(), loaded().ringDevice);
}

QString AudioSettingsFace::micTestLabel() const {
    if (micTestPlaying())
        return QStringLiteral("Playing...");
    if (micTestRecording())
        return QStringLiteral("Recording...");
    return QStringLiteral("Test Microphone");
}

QString AudioSettingsFace::ringTestLabel() const {
    return ringTestPlaying() ? QStringLiteral("Playing...") : QStringLiteral("Test Ring Device");
}

void AudioSettingsFace::chooseInput(int index) {
    const auto device = rowAt(inputRows(), index);
    if (!device)
        return;
    if (confirmationMode()) {
        if (!_inputInUse)
            _inputInUse = loaded().inputDevice;
        _inputPicked = *device;
        _scope->bloc().add(UpdateInputDeviceUIEvent{*device});
    } else
        _scope->bloc().add(UpdateInputDeviceEvent{
            *device, looksLikeBluetoothMicrophone(device->label), _callActive, true});
}

void AudioSettingsFace::chooseOutput(int index) {
    const auto device = rowAt(outputRows(), index);
    if (!device)
        return;
    if (confirmationMode()) {
        if (!_outputInUse)
            _outputInUse = loaded().outputDevice;
        _outputPicked = *device;
        _scope->bloc().add(UpdateOutputDeviceUIEvent{*device});
    } else
        _scope->bloc().add(UpdateOutputDeviceEvent{*device, _callActive, true});
}

void AudioSettingsFace::chooseRing(int index) {
    if (const auto device = rowAt(ringRows(), index))
        _scope->bloc().add(UpdateRingDeviceEvent{*device});
}

void AudioSettingsFace::moveInputVolume(double volume) {
    if (isLoaded())
        _scope->bloc().add(UpdateInputVolumeEvent{volume});
}

void AudioSettingsFace::moveOutputVolume(double volume) {
    if (isLoaded())
        _scope->bloc().add(UpdateOutputVolumeEvent{volume, false});
}

void AudioSettingsFace::moveRingVolume(double volume) {
    if (isLoaded())
        _scope->bloc().add(UpdateRingVolumeEvent{volume, false});
}

void AudioSettingsFace::releaseRingVolume(double volume) {
    if (isLoaded())
        _scope->bloc().add(UpdateRingVolumeEvent{volume, true});
}

void AudioSettingsFace::testMicrophone() {
    // While a test records or plays, a press does nothing.
    if (isLoaded() && !micTestRecording() && !micTestPlaying())
        _scope->bloc().soundChecks().add(StartMicrophoneRecordingTestEvent{});
}

void AudioSettingsFace::testRing() {
    if (!isLoaded())
        return;
    if (ringTestPlaying())
        _scope->bloc().soundChecks().add(StopRingtoneTestEvent{});
    else
        _scope->bloc().soundChecks().add(TestRingtoneEvent{loaded().ringDevice});
}

void AudioSettingsFace::confirm() {
    if (!isLoaded() || !confirmationMode())
        return;
    _scope->bloc().add(ConfirmAudioDevicesEvent{});
    // Confirmed: the picks are the devices in use now.
    _inputPicked.reset();
    _outputPicked.reset();
    close();
}

void AudioSettingsFace::close() {
    if (_scope && _scope->hooks().dismissPanel)
        _scope->hooks().dismissPanel();
}

void AudioSettingsFace::back() {
    if (_scope && _scope->hooks().back)
        _scope->hooks().back();
}

// ---------------------------------------------------------------------------------------------

AudioDeviceLostFace::AudioDeviceLostFace(QObject* parent) : ScopedFace(parent) {}

void AudioDeviceLostFace::complete() {
    attachTo(engineScope<AudioSettingsScope>());
}

void AudioDeviceLostFace::attachTo(AudioSettingsScope* scope) {
    if (_scope || !scope)
        return;
    _scope = scope;
    connect(_scope, &AudioSettingsScope::alertChanged, this, &AudioDeviceLostFace::stateChanged);
    Q_EMIT stateChanged();
}

bool AudioDeviceLostFace::shown() const {
    return _scope && _scope->alert().visible;
}

QString AudioDeviceLostFace::message() const {
    if (!shown())
        return {};
    const auto& alert = _scope->alert();
    const QString name = QString::fromStdString(alert.deviceName);
    return alert.isBluetooth ? QStringLiteral(
                                   "Your Bluetooth device \"%1\" disconnected. The call continues "
                                   "on the computer's audio.")
                                   .arg(name)
                             : QStringLiteral(
                                   "\"%1\" disconnected. The call continues on the computer's "
                                   "audio.")
                                   .arg(name);
}

void AudioDeviceLostFace::dismiss() {
    if (_scope)
        _scope->dismissAlert();
}

// ---------------------------------------------------------------------------------------------

CountdownTimer::CountdownTimer(QObject* parent) : QObject(parent) {
    _timer.setInterval(1000);
    connect(&_timer, &QTimer::timeout, this, &CountdownTimer::tick);
}

void CountdownTimer::begin(int start) {
    _value = start;
    _timer.start();
    Q_EMIT changed();
}

void CountdownTimer::tick() {
    if (_value < 1) {
        _timer.stop();
        Q_EMIT changed();
        Q_EMIT completed();
        return;
    }
    --_value;
    Q_EMIT changed();
}

QString CountdownTimer::format(int seconds) {
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace vennari
