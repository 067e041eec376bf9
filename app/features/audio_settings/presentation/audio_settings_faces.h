// The QML faces of the audio settings: the page's and the panel's view (AudioSettings), the
// device-lost banner (AudioDeviceLost), with the microphone test's countdown. Each
// finds the engine's AudioSettingsScope when QML completes it; without one it shows nothing and
// does nothing. UI thread.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <optional>
#include <vector>

#include "app/core/state/scoped_face.h"
#include "app/core/state/subscription.h"
#include "app/features/audio_settings/bloc/audio_setting_state.h"
#include "app/features/audio_settings/bloc/audio_sound_check_state.h"

namespace vennari {

class AudioSettingsScope;

// Counts down whole seconds once a second and shows "m:ss"; at the tick after 0 it stops and
// emits completed.
class CountdownTimer : public QObject {
    Q_OBJECT
public:
    explicit CountdownTimer(QObject* parent = nullptr);
    void begin(int start);
    void stop() { _timer.stop(); }
    int value() const { return _value; }
    QString text() const { return format(_value); }
    bool running() const { return _timer.isActive(); }
    // One second passed (the timer's tick; tests call it directly).
    void tick();
    static QString format(int seconds);

signals:
    void changed();
    void completed();

private:
    QTimer _timer;
    int _value = 0;
};

class AudioSettingsFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(AudioSettings)
    // Set by the host before completion: the slide-up panel, or the page.
    Q_PROPERTY(bool bottomSheet READ bottomSheet WRITE setBottomSheet NOTIFY stateChanged)
    Q_PROPERTY(bool callActive READ callActive NOTIFY stateChanged)
    Q_PROPERTY(bool confirmationMode READ confirmationMode NOTIFY stateChanged)
    // Where the holder is: Initial, Loading, Loaded or Error.
    Q_PROPERTY(Stage stage READ stage NOTIFY stateChanged)
    Q_PROPERTY(QStringList inputOptions READ inputOptions NOTIFY stateChanged)
    Q_PROPERTY(int inputIndex READ inputIndex NOTIFY stateChanged)
    Q_PROPERTY(QStringList outputOptions READ outputOptions NOTIFY stateChanged)
    Q_PROPERTY(int outputIndex READ outputIndex NOTIFY stateChanged)
    Q_PROPERTY(QStringList ringOptions READ ringOptions NOTIFY stateChanged)
    Q_PROPERTY(int ringIndex READ ringIndex NOTIFY stateChanged)
    Q_PROPERTY(double inputVolume READ inputVolume NOTIFY stateChanged)
    Q_PROPERTY(double outputVolume READ outputVolume NOTIFY stateChanged)
    Q_PROPERTY(double ringVolume READ ringVolume NOTIFY stateChanged)
    Q_PROPERTY(bool micTestRecording READ micTestRecording NOTIFY stateChanged)
    Q_PROPERTY(bool micTestPlaying READ micTestPlaying NOTIFY stateChanged)
    Q_PROPERTY(bool ringTestPlaying READ ringTestPlaying NOTIFY stateChanged)
    Q_PROPERTY(int micTestCountdown READ micTestCountdown NOTIFY stateChanged)
    // The microphone test button's text: the countdown while recording, else the test's step.
    Q_PROPERTY(QString micTestText READ micTestText NOTIFY stateChanged)
    Q_PROPERTY(QString micTestLabel READ micTestLabel NOTIFY stateChanged)
    Q_PROPERTY(QString ringTestLabel READ ringTestLabel NOTIFY stateChanged)
    // A state's one-off failure text, shown for 3 s.
    Q_PROPERTY(QString notice READ notice NOTIFY stateChanged)
    Q_PROPERTY(bool noticeShown READ noticeShown NOTIFY stateChanged)

public:
    enum Stage {
        Initial = int(AudioSettingState::Kind::initial),
        Loading = int(AudioSettingState::Kind::loading),
        Loaded = int(AudioSettingState::Kind::loaded),
        Error = int(AudioSettingState::Kind::error),
    };
    Q_ENUM(Stage)
    explicit AudioSettingsFace(QObject* parent = nullptr);
    bool available() const override { return _scope != nullptr; }
    ~AudioSettingsFace() override;
    void complete() override;
    // For tests that build a face outside QML.
    void attachTo(AudioSettingsScope* scope);

    bool bottomSheet() const { return _bottomSheet; }
    void setBottomSheet(bool bottomSheet);
    bool callActive() const { return _callActive; }
    bool confirmationMode() const { return _bottomSheet && !_callActive; }
    Stage stage() const;
    QStringList inputOptions() const;
    int inputIndex() const;
    QStringList outputOptions() const;
    int outputIndex() const;
    QStringList ringOptions() const;
    int ringIndex() const;
    double inputVolume() const { return loaded().inputVolume; }
    double outputVolume() const { return loaded().outputVolume; }
    double ringVolume() const { return loaded().ringVolume; }
    bool micTestRecording() const { return isLoaded() && checks().isMicTestRecording; }
    bool micTestPlaying() const { return isLoaded() && checks().isMicTestPlaying; }
    bool ringTestPlaying() const { return isLoaded() && checks().isRingTestPlaying; }
    int micTestCountdown() const { return isLoaded() ? checks().micTestCountdown : 0; }
    QString micTestLabel() const;
    QString micTestText() const;
    QString ringTestLabel() const;
    QString notice() const { return _notice; }
    bool noticeShown() const { return _noticeTimer.isActive(); }
    CountdownTimer& countdown() { return _countdown; }

    Q_INVOKABLE void chooseInput(int index);
    Q_INVOKABLE void chooseOutput(int index);
    Q_INVOKABLE void chooseRing(int index);
    Q_INVOKABLE void moveInputVolume(double volume);
    Q_INVOKABLE void moveOutputVolume(double volume);
    Q_INVOKABLE void moveRingVolume(double volume);
    Q_INVOKABLE void releaseRingVolume(double volume);
    Q_INVOKABLE void testMicrophone();
    Q_INVOKABLE void testRing();
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void close();
    Q_INVOKABLE void back();

private:
    const AudioSettingLoaded& loaded() const;
    bool isLoaded() const;
    // The rows of the microphone, speaker and ringer selectors; none before the settings load.
    std::vector<InputDeviceInfo> inputRows() const;
    std::vector<OutputDeviceInfo> outputRows() const;
    std::vector<OutputDeviceInfo> ringRows() const;
    const AudioSoundCheckState& checks() const;
    void stateArrived(const AudioSettingState& state);
    void checksArrived(const AudioSoundCheckState& state);
    void showNotice(const std::optional<std::string>& text);
    // The panel going without "Confirm": its picks were only shown, so the devices in use are
    // shown again (unless something else changed them since).
    void withdrawPicks();

    AudioSettingsScope* _scope = nullptr;
    Subscription _subscription;
    Subscription _checksSubscription;
    bool _bottomSheet = false;
    bool _callActive = false;
    bool _mounted = false;
    CountdownTimer _countdown;
    bool _countingDown = false;
    QString _notice;
    QTimer _noticeTimer;
    // In the panel's confirmation mode: what each selector showed before its first pick (the
    // device in use) and its latest pick.
    std::optional<InputDeviceInfo> _inputInUse, _inputPicked;
    std::optional<OutputDeviceInfo> _outputInUse, _outputPicked;
};

// The banner of an output a call lost.
class AudioDeviceLostFace : public vennari::ScopedFace {
    Q_OBJECT
    QML_NAMED_ELEMENT(AudioDeviceLost)
    Q_PROPERTY(bool shown READ shown NOTIFY stateChanged)
    Q_PROPERTY(QString message READ message NOTIFY stateChanged)

public:
    explicit AudioDeviceLostFace(QObject* parent = nullptr);
    bool available() const override { return _scope != nullptr; }
    void complete() override;
    void attachTo(AudioSettingsScope* scope);

    bool shown() const;
    QString message() const;
    Q_INVOKABLE void dismiss();

private:
    AudioSettingsScope* _scope = nullptr;
};

}  // namespace vennari
