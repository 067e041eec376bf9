/*
 * Runs two checks: playing the ringtone on a given output for three seconds, and recording the
 * chosen microphone and playing the take back. Each step is an event handler, and the microphone
 * steps chain by adding the next event, from recording through playback to its end. Timers end the
 * ring test and the recording; the player's completion report ends the playback. Levels,
 * microphone and playback output come from settings(), and each handler gives up when that yields
 * nothing. The take's path stays in _testRecordingPath until its file is gone.
 */
#include "app/features/audio_settings/bloc/audio_sound_check_bloc.h"

#include <QFile>
#include <QString>
#include <exception>

#include "app/core/state/run_detached.h"
#include "app/features/audio_settings/bloc/audio_setting_bloc_support.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"

namespace vennari {

using namespace std::chrono_literals;
using namespace audio_setting_detail;

AudioSoundCheckBloc::AudioSoundCheckBloc(Dependencies dependencies)
    : Bloc("AudioSoundCheckBloc", AudioSoundCheckState{}), _deps(std::move(dependencies)) {
    on(&AudioSoundCheckBloc::onTestRingtone);
    on(&AudioSoundCheckBloc::onStopRingtone);
    on(&AudioSoundCheckBloc::onStartMicTest);
    on(&AudioSoundCheckBloc::onStopMicRecording);
    on(&AudioSoundCheckBloc::onStartMicPlayback);
    on(&AudioSoundCheckBloc::onStopMicPlayback);
}

AudioSoundCheckBloc::~AudioSoundCheckBloc() {
    close();
}

// May be called more than once: the destructor calls it again, and the isClosed() test makes the
// second call return at once.
void AudioSoundCheckBloc::close() {
    if (isClosed())
        return;
    if (_deps.recorder && _deps.recorder->isRecording()) {
        // close() cannot await, so the recorder's stop runs detached.
        runDetached(_deps.recorder->stop());
    }
    // The ring and recording timers capture `this` and lead to new events, so both are cancelled
    // before the base class closes.
    cancelTimer(_ringTestTimer);
    releaseRingTestPlayer();
    releasePlaybackPlayer();
    cancelTimer(_recordingTimer);
    Bloc::close();
}

// An id of 0 means no timer. Zeroing it through the reference makes a repeated cancel do nothing.
void AudioSoundCheckBloc::cancelTimer(Clock::TimerId& id) {
    if (id)
        _deps.clock->cancelTimer(id);
    id = 0;
}

void AudioSoundCheckBloc::releaseRingTestPlayer() {
    // The member is emptied before stop() runs, so a nested call finds no player. Exceptions from
    // stop() are swallowed because the destructor also comes through here.
    auto player = std::move(_ringTestPlayer);
    if (!player)
        return;
    try {
        player->stop();
    } catch (...) {
    }
}

QCoro::Task<> AudioSoundCheckBloc::onTestRingtone(TestRingtoneEvent event, Emit emit) {
    if (!settings())
        co_return;
    // Pressing the button during a test stops it instead of starting a second one.
    if (_ringTestActive) {
        add(StopRingtoneTestEvent{});
        co_return;
    }
    AudioSoundCheckState next = state().copy();
    // The page shows the test as playing before the player is opened; the catch below takes this
    // back when anything throws.
    next.isRingTestPlaying = true;
    emit(next);
    _ringTestActive = true;
    try {
        releaseRingTestPlayer();
        if (!_deps.createPlayer)
            throw std::runtime_error("no media player");
        _ringTestPlayer = _deps.createPlayer();
        if (!_ringTestPlayer)
            throw std::runtime_error("the media player is not available");
        _ringTestPlayer->setDevice(event.device);
        // Settings hold 0..1 and the player takes 0..100, so 0.35 becomes 35.
        _ringTestPlayer->setVolume(settings()->ringVolume * 100.0);
        if (auto error = _ringTestPlayer->play(_deps.ringtoneFile))
            throw std::runtime_error(*error);
        Log::printWrapped("AudioSettingBloc: Ring test playback started successfully on: " +
                          event.device.description);
        reportAppEvent("ring test playing on " + event.device.description);
        cancelTimer(_ringTestTimer);
        _ringTestTimer = _deps.clock->startTimer(std::chrono::seconds(3), [this] {
            // The timer has fired, so its id is forgotten first. The player is released here
            // without waiting for the queued event; its handler then finds nothing left to release
            // and just publishes the stopped state.
            _ringTestTimer = 0;
            releaseRingTestPlayer();
            add(StopRingtoneTestEvent{});
        });
    } catch (const std::exception& e) {
        Log::printWrapped(
            std::string("AudioSettingBloc: Ring test failed, falling back to desktop manager: ") +
            e.what());
        releaseRingTestPlayer();
        // Without this reset the next press would be taken for a stop.
        _ringTestActive = false;
        AudioSoundCheckState failed = state().copy(std::string("Ring test failed: ") + e.what());
        failed.isRingTestPlaying = false;
        emit(failed);
    }
}

void AudioSoundCheckBloc::onStopRingtone(StopRingtoneTestEvent, Emit emit) {
    if (!settings())
        return;
    cancelTimer(_ringTestTimer);
    releaseRingTestPlayer();
    AudioSoundCheckState next = state().copy();
    next.isRingTestPlaying = false;
    emit(next);
    _ringTestActive = false;
}

QCoro::Task<> AudioSoundCheckBloc::stopTestRecording() {
    // Cancelled before the await, so finishTestRecording cannot start while this stop is in
    // progress.
    cancelTimer(_recordingTimer);
    if (_deps.recorder && _deps.recorder->isRecording())
        co_await _deps.recorder->stop();
}

QCoro::Task<> AudioSoundCheckBloc::onStartMicTest(StartMicrophoneRecordingTestEvent, Emit emit) {
    if (!settings())
        co_return;
    try {
        // Ends a recording left from an earlier test before a new one starts.
        co_await stopTestRecording();
        // The handler may have ended or the settings gone during the await, so both are checked
        // again after each one.
        if (emit.isDone() || !settings())
            co_return;
        const auto failure = co_await startTestRecording(*settings());
        if (emit.isDone() || !settings())
            co_return;
        AudioSoundCheckState next = state().copy();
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
        emit(next);
    } catch (...) {
        if (!emit.isDone()) {
            AudioSoundCheckState next = state().copy("Microphone test failed: " +
                                                     describeException(std::current_exception()));
            next.isMicTestRecording = false;
            next.isMicTestPlaying = false;
            emit(next);
        }
    }
}

// Returns the reason for a failure, or none once the recorder runs. The settings are taken by
// value, so the choice stays fixed while the device list is awaited.
QCoro::Task<std::optional<std::string>> AudioSoundCheckBloc::startTestRecording(
    AudioSettingLoaded state) {
    if (!_deps.recorder)
        co_return std::string("no audio recorder");
    if (!_deps.recorder->hasPermission())
        co_return std::string("no permission to use the microphone");
    // Taken before the await: if the holder is gone when the list arrives, no member may be
    // touched.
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
    std::vector<InputDeviceInfo> matches;
    for (const auto& d : list)
        if (d.label == state.inputDevice.label)
            matches.push_back(d);
    // The label must match exactly one microphone. With two called "USB Mic" the test refuses
    // rather than record from the wrong one.
    if (matches.size() != 1)
        co_return matches.empty()
            ? "the microphone \"" + state.inputDevice.label + "\" is not connected"
            : "more than one microphone is named \"" + state.inputDevice.label + "\"";
    const InputDeviceInfo device = matches.front();
    Log::d("Performing voice recording test on Input=\"" + device.label + ", " + device.id + "\"");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(_deps.clock->now().time_since_epoch())
            .count();
    // The clock reading keeps file names apart: 1500 ms gives audio_test_1500.m4a.
    const std::string path = _deps.documentsFolder + "/audio_test_" + std::to_string(ms) + ".m4a";
    _testRecordingPath = path;
    if (auto error = _deps.recorder->start(device, path)) {
        _testRecordingPath.reset();
        co_return error;
    }
    cancelTimer(_recordingTimer);
    // Six seconds, one more than the countdown of 5 that onStartMicTest shows.
    _recordingTimer = _deps.clock->startTimer(std::chrono::seconds(6), [this] {
        _recordingTimer = 0;
        runDetached(finishTestRecording());
    });
    co_return std::nullopt;
}

QCoro::Task<> AudioSoundCheckBloc::finishTestRecording() {
    auto token = lifeToken();
    std::string path;
    try {
        // If this throws, the path stays empty, fileUri turns it into an empty URI, and
        // onStartMicPlayback reports the failure.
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

void AudioSoundCheckBloc::onStopMicRecording(StopMicrophoneRecordingTestEvent event, Emit) {
    if (!settings())
        return;
    // After the recording timer has run its course this finds no timer and usually no running
    // recorder; it matters when the event comes earlier.
    runDetached(stopTestRecording());
    add(StartMicrophonePlaybackTestEvent{event.recordingUri, settings()->outputDevice});
}

void AudioSoundCheckBloc::releasePlaybackPlayer() {
    auto player = std::move(_playbackPlayer);
    if (player)
        player->stop();
}

void AudioSoundCheckBloc::onStartMicPlayback(StartMicrophonePlaybackTestEvent event, Emit emit) {
    if (!settings())
        return;
    releasePlaybackPlayer();
    std::optional<std::string> failure;
    // The checks run in order and the first reason found is kept. The player is created inside the
    // last condition, so none is made for an empty recording.
    if (event.recordingUri.empty())
        failure = "nothing was recorded";
    else if (!_deps.createPlayer || !(_playbackPlayer = _deps.createPlayer()))
        failure = "the media player is not available";
    if (!failure) {
        _playbackPlayer->setDevice(event.outputDevice);
        _playbackPlayer->setVolume(settings()->outputVolume * 100.0);
        const std::string uri = event.recordingUri;
        // Registered before play(), so the end of even a very short take is reported. The URI is
        // captured by copy because the event is gone by then.
        _playbackPlayer->onCompleted([this, uri] {
            cleanupTestRecording();
            add(StopMicrophonePlaybackTestEvent{uri});
            // Not from inside the player's own report: released on the next turn.
            _deps.clock->startTimer(Microseconds(0), [this] { releasePlaybackPlayer(); });
        });
        failure = _playbackPlayer->play(pathOfUri(uri));
    }
    AudioSoundCheckState next = state().copy();
    if (failure) {
        releasePlaybackPlayer();
        // A playback that never started sends no completion report, so the take is deleted here.
        cleanupTestRecording();
        next.errorMessage = "Microphone test failed: " + *failure;
        next.isMicTestPlaying = false;
    } else {
        next.isMicTestPlaying = true;
    }
    next.isMicTestRecording = false;
    emit(next);
}

void AudioSoundCheckBloc::onStopMicPlayback(StopMicrophonePlaybackTestEvent, Emit emit) {
    if (!settings())
        return;
    try {
        // After a normal end the completion callback has usually deleted the file already, and
        // this call returns at once.
        cleanupTestRecording();
        AudioSoundCheckState next = state().copy();
        next.isMicTestPlaying = false;
        next.isMicTestRecording = false;
        emit(next);
    } catch (const std::exception& e) {
        Log::printWrapped(std::string("Error stopping test audio: ") + e.what());
    }
}

void AudioSoundCheckBloc::cleanupTestRecording() {
    if (!_testRecordingPath)
        return;
    const QString path = QString::fromStdString(*_testRecordingPath);
    if (QFile::exists(path) && !QFile::remove(path)) {
        Log::printWrapped("Error cleaning up test recording: cannot delete " + *_testRecordingPath);
        // The path is kept when deletion fails, so a later call can try again. A file that is
        // already missing counts as cleaned up.
        return;
    }
    _testRecordingPath.reset();
}

}  // namespace vennari
