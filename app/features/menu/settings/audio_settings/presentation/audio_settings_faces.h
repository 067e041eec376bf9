// The QML faces of the audio settings: the page's and the panel's view (AudioSettings), the
// device-lost banner (AudioDeviceLost) and the microphone test's countdown (CountdownTimer). Each finds the engine's AudioSettingsScope when
// QML completes it; without one it shows nothing and does nothing. UI thread.
#pragma once

#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "app/core/state/state_holder_face.h"
#include "app/core/state/subscription.h"
#include "app/features/menu/settings/audio_settings/bloc/audio_setting_state.h"

namespace vennari {

class AudioSettingsScope;

class AudioSettingsFace : public StateHolderFace, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AudioSettings)
    // Set by the host before completion: the slide-up panel, or the page.
    Q_PROPERTY(bool bottomSheet READ bottomSheet WRITE setBottomSheet NOTIFY stateChanged)
    Q_PROPERTY(bool callActive READ callActive NOTIFY stateChanged)
    Q_PROPERTY(bool confirmationMode READ confirmationMode NOTIFY stateChanged)
    // "AudioSettingInitial", "AudioSettingLoading", "AudioSettingLoaded", "AudioSettingError".
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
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
    // The microphone test button's text when no countdown runs.
    Q_PROPERTY(QString micTestLabel READ micTestLabel NOTIFY stateChanged)
    Q_PROPERTY(QString ringTestLabel READ ringTestLabel NOTIFY stateChanged)

public:
    explicit AudioSettingsFace(QObject* parent = nullptr);
    ~AudioSettingsFace() override;
    void classBegin() override {}
    void componentComplete() override;
    // For tests that build a face outside QML.
    void attachTo(AudioSettingsScope* scope);

    bool bottomSheet() const { return _bottomSheet; }
    void setBottomSheet(bool bottomSheet);
    bool callActive() const { return _callActive; }
    bool confirmationMode() const { return _bottomSheet && !_callActive; }
    QString stateName() const;
    QStringList inputOptions() const;
    int inputIndex() const;
    QStringList outputOptions() const;
    int outputIndex() const;
    QStringList ringOptions() const;
    int ringIndex() const;
    double inputVolume() const { return loaded().inputVolume; }
    double outputVolume() const { return loaded().outputVolume; }
    double ringVolume() const { return loaded().ringVolume; }
    bool micTestRecording() const { return loaded().isMicTestRecording; }
    bool micTestPlaying() const { return loaded().isMicTestPlaying; }
    bool ringTestPlaying() const { return loaded().isRingTestPlaying; }
    int micTestCountdown() const { return loaded().micTestCountdown; }
    QString micTestLabel() const;
    QString ringTestLabel() const;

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

signals:
    // A state's one-off failure text, to show once.
    void notice(const QString& text);

private:
    const AudioSettingLoaded& loaded() const;
    bool isLoaded() const;
    void stateArrived(const AudioSettingState& state);

    AudioSettingsScope* _scope = nullptr;
    Subscription _subscription;
    bool _bottomSheet = false;
    bool _callActive = false;
    bool _mounted = false;
};

// The banner of an output a call lost.
class AudioDeviceLostFace : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_NAMED_ELEMENT(AudioDeviceLost)
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit AudioDeviceLostFace(QObject* parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;
    void attachTo(AudioSettingsScope* scope);

    bool shown() const;
    QString message() const;
    Q_INVOKABLE void dismiss();

signals:
    void changed();

private:
    AudioSettingsScope* _scope = nullptr;
};

// Counts down whole seconds from `start` once a second and shows "m:ss"; at the tick after 0 it
// stops and emits completed. A later change of `start` does not touch a running countdown.
class CountdownTimer : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(int start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(int value READ value NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(bool running READ running NOTIFY changed)

public:
    explicit CountdownTimer(QObject* parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    int start() const { return _start; }
    void setStart(int start);
    int value() const { return _value; }
    QString text() const;
    bool running() const { return _timer.isActive(); }
    // One second passed (the timer's tick; tests call it directly).
    void tick();
    static QString format(int seconds);

signals:
    void changed();
    void completed();

private:
    QTimer _timer;
    int _start = 0;
    int _value = 0;
    bool _begun = false;
};

}  // namespace vennari
