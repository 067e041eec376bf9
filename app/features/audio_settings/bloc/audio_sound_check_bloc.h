// AudioSoundCheckBloc: the ring and microphone tests the audio settings offer. The ring test
// plays the ringtone on a device for three seconds (a second press stops it); the microphone
// test records the chosen microphone for five seconds, plays the recording back on the chosen
// output and deletes it. The devices and levels are the audio settings' own, read when a test
// starts. UI thread; the audio settings' state holder owns it, its dependencies outlive it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/audio_settings/bloc/audio_setting_ports.h"
#include "app/features/audio_settings/bloc/audio_setting_state.h"
#include "app/features/audio_settings/bloc/audio_sound_check_state.h"
#include "platform/clock/clock.h"

namespace vennari {

class AudioSoundCheckBloc final : public Bloc<AudioSoundCheckState> {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        AudioEndpointsPort* endpoints = nullptr;
        AudioTestRecorder* recorder = nullptr;
        std::function<std::unique_ptr<AudioTestPlayer>()> createPlayer;
        std::string documentsFolder;  // the microphone test's recordings
        std::string ringtoneFile;     // the ring test's sound
        // The audio settings as loaded; none while they are not.
        std::function<const AudioSettingLoaded*()> settings;
    };

    explicit AudioSoundCheckBloc(Dependencies dependencies);
    ~AudioSoundCheckBloc() override;
    void close() override;

private:
    using Emit = Emitter<AudioSoundCheckState>;
    const AudioSettingLoaded* settings() const { return _deps.settings(); }

    QCoro::Task<> onTestRingtone(TestRingtoneEvent event, Emit emit);
    void onStopRingtone(StopRingtoneTestEvent, Emit emit);
    void releaseRingTestPlayer();
    QCoro::Task<> onStartMicTest(StartMicrophoneRecordingTestEvent, Emit emit);
    QCoro::Task<std::optional<std::string>> startTestRecording(AudioSettingLoaded state);
    QCoro::Task<> finishTestRecording();
    QCoro::Task<> stopTestRecording();
    void onStopMicRecording(StopMicrophoneRecordingTestEvent event, Emit emit);
    void onStartMicPlayback(StartMicrophonePlaybackTestEvent event, Emit emit);
    void onStopMicPlayback(StopMicrophonePlaybackTestEvent event, Emit emit);
    void cleanupTestRecording();
    void releasePlaybackPlayer();
    void cancelTimer(Clock::TimerId& id);

    Dependencies _deps;
    std::unique_ptr<AudioTestPlayer> _ringTestPlayer;
    std::unique_ptr<AudioTestPlayer> _playbackPlayer;
    std::optional<std::string> _testRecordingPath;
    bool _ringTestActive = false;
    Clock::TimerId _ringTestTimer = 0;
    Clock::TimerId _recordingTimer = 0;
};

}  // namespace vennari
