// The audio settings holder: the ring and microphone tests the settings page offers.
#include "app/features/menu/settings/audio_settings/bloc/audio_setting_bloc.h"

#include <QFile>
#include <QString>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>
#include <sstream>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/menu/settings/audio_settings/bloc/audio_setting_bloc_support.h"
#include "app/features/menu/settings/audio_settings/data/audio_settings_prefs.h"
#include "app/loggers/app_logger.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace audio_setting_detail;

// ---------------------------------------------------------------------------------------------
// Ring and microphone tests
// ---------------------------------------------------------------------------------------------

void AudioSettingBloc::releaseRingTestPlayer() {
    // The player is moved out of the member before stop() runs, so the member no longer refers to
    // it while it stops. A failing stop() is swallowed because the callers still have to post
    // events or reset state after this.
    auto player = std::move(_ringTestPlayer);
    if (!player)
        return;
    try {
        player->stop();
    } catch (...) {
    }
}

// Works as a toggle: an event that arrives while _ringTestActive is set becomes a
// StopRingtoneTestEvent instead of a second playback. Otherwise the playing state is emitted
// first, then a player is created and started, and a timer ends the test after 3 seconds.
// onStopRingtone clears the flag on the normal path, the catch block on failure.
QCoro::Task<> AudioSettingBloc::onTestRingtone(TestRingtoneEvent event, Emit emit) {
    if (!loaded())
        co_return;
    if (_ringTestActive) {
        add(StopRingtoneTestEvent{});
        co_return;
    }
    AudioSettingLoaded next = loaded()->copy();
    next.isRingTestPlaying = true;
    emit(AudioSettingState::of(next));
    _ringTestActive = true;
    try {
        releaseRingTestPlayer();
        if (!_deps.createPlayer)
            throw std::runtime_error("no media player");
        _ringTestPlayer = _deps.createPlayer();
        if (!_ringTestPlayer)
            throw std::runtime_error("the media player is not available");
        _ringTestPlayer->setDevice(event.device);
        // The player takes its volume as a percentage, so a ringVolume of 0.5 is passed as 50.
        _ringTestPlayer->setVolume(loaded()->ringVolume * 100.0);
        // play() reports failure through its return value; throwing it sends it down the same path
        // as a missing player.
        if (auto error = _ringTestPlayer->play(_deps.ringtoneFile))
            throw std::runtime_error(*error);
        Log::printWrapped("AudioSettingBloc: Ring test playback started successfully on: " +
                          event.device.description);
        cancelTimer(_ringTestTimer);
        _ringTestTimer = _deps.clock->startTimer(std::chrono::seconds(3), [this] {
            // This timer has already fired, so its id is dropped before the stop event leads to
            // cancelTimer on the same member.
            _ringTestTimer = 0;
            releaseRingTestPlayer();
            add(StopRingtoneTestEvent{});
        });
    } catch (const std::exception& e) {
        Log::printWrapped(
            std::string("AudioSettingBloc: Ring test failed, falling back to desktop manager: ") +
            e.what());
        // No stop event follows a failed start, so the player, the flag and the page state are all
        // reset here. If _ringTestActive stayed set, the next press would only stop a test that
        // isn't running.
        releaseRingTestPlayer();
        _ringTestActive = false;
        if (loaded()) {
            AudioSettingLoaded failed =
                loaded()->copy(std::string("Ring test failed: ") + e.what());
            failed.isRingTestPlaying = false;
            emit(AudioSettingState::of(failed));
        }
    }
}

// Serves both the early stop and the one posted by the timer. After the timer the player is
// already released and that call does nothing; on an early stop, cancelling keeps the pending
// timer from posting another stop.
void AudioSettingBloc::onStopRingtone(StopRingtoneTestEvent, Emit emit) {
    if (!loaded())
        return;
    cancelTimer(_ringTestTimer);
    releaseRingTestPlayer();
    AudioSettingLoaded next = loaded()->copy();
    next.isRingTestPlaying = false;
    emit(AudioSettingState::of(next));
    _ringTestActive = false;
}

// Cancelling the timer first keeps finishTestRecording from running for a recording that is ended
// here. When nothing is recording, the recorder is left alone, so the call is harmless after a
// normal finish.
QCoro::Task<> AudioSettingBloc::stopTestRecording() {
    cancelTimer(_recordingTimer);
    if (_deps.recorder && _deps.recorder->isRecording())
        co_await _deps.recorder->stop();
}

// Ends any earlier recording, starts a new one and then emits the outcome. The emitter and the
// loaded state are checked again after each await, because either may have gone while the
// coroutine was suspended, and the state is copied only then so that changes made in between are
// kept.
QCoro::Task<> AudioSettingBloc::onStartMicTest(StartMicrophoneRecordingTestEvent, Emit emit) {
    if (!loaded())
        co_return;
    try {
        co_await stopTestRecording();
        if (emit.isDone() || !loaded())
            co_return;
        const auto failure = co_await startTestRecording(*loaded());
        if (emit.isDone() || !loaded())
            co_return;
        AudioSettingLoaded next = loaded()->copy();
        if (failure) {
            // Nothing records and no stop follows: the page must not stay on its countdown.
            next.isMicTestRecording = false;
            next.isMicTestPlaying = false;
            next.micTestCountdown = 0;
            next.errorMessage = "Failed to start microphone test: " + *failure;
        } else {
            next.isMicTestRecording = true;
            next.isMicTestPlaying = false;
            next.micTestCountdown = 5;
        }
        emit(AudioSettingState::of(next));
    } catch (...) {
        if (!emit.isDone() && loaded()) {
            AudioSettingLoaded next =
                loaded()->copy("Microphone test failed: " + describe(std::current_exception()));
            next.isMicTestRecording = false;
            next.isMicTestPlaying = false;
            emit(AudioSettingState::of(next));
        }
    }
}

// Returns nullopt once recording has started, otherwise the reason as text for the page. The state
// is taken by value so that it stays valid across the await on the device list.
QCoro::Task<std::optional<std::string>> AudioSettingBloc::startTestRecording(
    AudioSettingLoaded state) {
    if (!_deps.recorder)
        co_return std::string("no audio recorder");
    if (!_deps.recorder->hasPermission())
        co_return std::string("no permission to use the microphone");
    // Taken before the await, so that afterwards the coroutine can tell whether this object still
    // exists before it touches a member.
    auto token = lifeToken();
    std::vector<InputDeviceInfo> list;
    try {
        list = co_await _deps.endpoints->inputDevices();
    } catch (const std::exception& e) {
        co_return std::string(e.what());
    }
    if (!token.alive())
        co_return std::string("closed");
    Log::d(buildInputDeviceListLog("AudioSettingBloc: _startTestRecording -> SYSTEM INPUT DEVICES",
                                   list));
    // The selected microphone is looked up by label in the current device list, and the entry
    // found there, with its present id, goes to the recorder. Exactly one match is required: two
    // devices both labelled "USB Mic" give a size of 2 and an error rather than a guess.
    std::vector<InputDeviceInfo> matches;
    for (const auto& d : list)
        if (d.label == state.inputDevice.label)
            matches.push_back(d);
    if (matches.size() != 1)
        co_return matches.empty()
            ? "the microphone \"" + state.inputDevice.label + "\" is not connected"
            : "more than one microphone is named \"" + state.inputDevice.label + "\"";
    const InputDeviceInfo device = matches.front();
    Log::d("Performing voice recording test on Input=\"" + device.label + ", " + device.id + "\"");
    // The clock's milliseconds go into the file name to keep successive tests apart; a reading of
    // 1500 gives audio_test_1500.m4a.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(_deps.clock->now().time_since_epoch())
            .count();
    const std::string path = _deps.documentsFolder + "/audio_test_" + std::to_string(ms) + ".m4a";
    // Remembered for cleanupTestRecording, and forgotten again if the recorder refuses to start,
    // since there is then no recording to delete.
    _testRecordingPath = path;
    if (auto error = _deps.recorder->start(device, path)) {
        _testRecordingPath.reset();
        co_return error;
    }
    cancelTimer(_recordingTimer);
    // Runs one second longer than the countdown of 5 that onStartMicTest puts in the state.
    _recordingTimer = _deps.clock->startTimer(std::chrono::seconds(6), [this] {
        _recordingTimer = 0;
        runDetached(finishTestRecording());
    });
    co_return std::nullopt;
}

// Started detached by the recording timer, so an exception from stop() is logged here and the path
// stays empty. The token guards the add() after the await.
QCoro::Task<> AudioSettingBloc::finishTestRecording() {
    auto token = lifeToken();
    std::string path;
    try {
        path = co_await _deps.recorder->stop();
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("AudioSettingBloc: stopping the test recording failed: ") +
                          e.what());
    }
    if (!token.alive())
        co_return;
    // Also without a recording: the playback step ends the test and says nothing was recorded,
    // instead of leaving the page on "Recording...".
    add(StopMicrophoneRecordingTestEvent{fileUri(path)});
}

// Hands over to playback, using the output device selected at this moment rather than when the
// recording began.
void AudioSettingBloc::onStopMicRecording(StopMicrophoneRecordingTestEvent event, Emit) {
    if (!loaded())
        return;
    runDetached(stopTestRecording());
    add(StartMicrophonePlaybackTestEvent{event.recordingUri, loaded()->outputDevice});
}

void AudioSettingBloc::releasePlaybackPlayer() {
    auto player = std::move(_playbackPlayer);
    if (player)
        player->stop();
}

// Collects the first problem in failure and emits once at the end, so success and failure both
// switch the recording flag off. A player left from an earlier test is released first.
void AudioSettingBloc::onStartMicPlayback(StartMicrophonePlaybackTestEvent event, Emit emit) {
    if (!loaded())
        return;
    releasePlaybackPlayer();
    std::optional<std::string> failure;
    if (event.recordingUri.empty())
        failure = "nothing was recorded";
    else if (!_deps.createPlayer || !(_playbackPlayer = _deps.createPlayer()))
        failure = "the media player is not available";
    if (!failure) {
        _playbackPlayer->setDevice(event.outputDevice);
        _playbackPlayer->setVolume(loaded()->outputVolume * 100.0);
        const std::string uri = event.recordingUri;
        // Registered before play() so that a completion cannot arrive unheard. The uri is captured
        // by value because the callback outlives this handler.
        _playbackPlayer->onCompleted([this, uri] {
            cleanupTestRecording();
            add(StopMicrophonePlaybackTestEvent{uri});
            // Not from inside the player's own report: released on the next turn.
            _deps.clock->startTimer(Microseconds(0), [this] { releasePlaybackPlayer(); });
        });
        failure = _playbackPlayer->play(pathOfUri(uri));
    }
    AudioSettingLoaded next = loaded()->copy();
    // Playback never began, so the player and the recorded file are cleared here instead of in the
    // completion callback.
    if (failure) {
        releasePlaybackPlayer();
        cleanupTestRecording();
        next.errorMessage = "Microphone test failed: " + *failure;
        next.isMicTestPlaying = false;
    } else {
        next.isMicTestPlaying = true;
    }
    next.isMicTestRecording = false;
    emit(AudioSettingState::of(next));
}

void AudioSettingBloc::onStopMicPlayback(StopMicrophonePlaybackTestEvent, Emit emit) {
    if (!loaded())
        return;
    try {
        // After a normal completion the file is usually gone already and this returns at once; if
        // that deletion failed, the path is still set and this tries again.
        cleanupTestRecording();
        AudioSettingLoaded next = loaded()->copy();
        next.isMicTestPlaying = false;
        next.isMicTestRecording = false;
        emit(AudioSettingState::of(next));
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error stopping test audio: ") + e.what());
    }
}

void AudioSettingBloc::cleanupTestRecording() {
    if (!_testRecordingPath)
        return;
    const QString path = QString::fromStdString(*_testRecordingPath);
    // A file that does not exist counts as cleaned up. Only a failed deletion keeps the path, so
    // that a later call can retry.
    if (QFile::exists(path) && !QFile::remove(path)) {
        Log::printWrapped("Error cleaning up test recording: cannot delete " + *_testRecordingPath);
        return;
    }
    _testRecordingPath.reset();
}

}  // namespace vennari
