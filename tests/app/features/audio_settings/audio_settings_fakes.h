// The audio settings' state holder over fakes: a sound server whose devices and volume a test
// sets, a call layer that logs what it is asked, a recorder and players that do what a test
// says, the record in a real preference file, and fake time. UI thread.
#pragma once

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <deque>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/features/audio_settings/bloc/audio_setting_bloc.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "platform/clock/fake_clock.h"
#include "platform/preferences/preference_store.h"

namespace vennari::test {

// Writing a field changes just the next answer. `mixer` and `plug` also call the stored watcher,
// which is how a test makes a change arrive from outside.
struct FakeEndpoints final : AudioEndpointsPort {
    std::vector<OutputDeviceInfo> outputs;
    std::vector<InputDeviceInfo> inputs;
    // Listings the microphone list answers with first, one each; then `inputs`.
    std::deque<std::vector<InputDeviceInfo>> listings;
    std::string systemOutput;
    std::string systemInput;
    std::optional<double> volume;
    // Holds the levels sent through `setSystemVolume`; `mixer` adds nothing here, so a test can
    // tell a level the holder sent from one that came from the system.
    std::vector<double> volumeSet;
    int inputListings = 0;
    std::function<void(std::vector<OutputDeviceInfo>)> onOutputs;
    std::function<void(double)> onVolume;

    std::vector<OutputDeviceInfo> outputDevices() override { return outputs; }
    QCoro::Task<std::vector<InputDeviceInfo>> inputDevices() override {
        ++inputListings;
        if (!listings.empty()) {
            // The listing is copied out first, because the pop destroys the element that `front`
            // refers to.
            auto next = listings.front();
            listings.pop_front();
            co_return next;
        }
        // A copy: a member given to co_return is moved from.
        auto copy = inputs;
        co_return copy;
    }
    std::string systemOutputName() override { return systemOutput; }
    std::string systemInputId() override { return systemInput; }
    void watchOutputs(std::function<void(std::vector<OutputDeviceInfo>)> onList) override {
        // One watcher is kept, and a later call replaces it. A list that already has devices is
        // announced during the call itself, while an empty one stays silent here. `plug` announces
        // an empty list too.
        onOutputs = std::move(onList);
        if (onOutputs && !outputs.empty())
            onOutputs(outputs);
    }
    std::optional<double> systemVolume() override { return volume; }
    void setSystemVolume(double level) override {
        // The watcher is not called, so the holder hears no echo of a level it set itself.
        volumeSet.push_back(level);
        volume = level;
    }
    void watchSystemVolume(std::function<void(double)> onLevel) override {
        onVolume = std::move(onLevel);
        // A known level is reported during the registration, so the watcher has to be ready for a
        // call before this method returns.
        if (onVolume && volume)
            onVolume(*volume);
    }
    // The system mixer moved: what the state holder hears from outside.
    void mixer(double level) {
        volume = level;
        if (onVolume)
            onVolume(level);
    }
    void plug(std::vector<OutputDeviceInfo> list) {
        // The list is replaced before the watcher runs, so a handler that asks `outputDevices`
        // again sees the same devices as the list it was handed.
        outputs = std::move(list);
        if (onOutputs)
            onOutputs(outputs);
    }
};

struct FakeCalls final : AudioCallPort {
    bool active = false;
    bool connected = false;
    // One line for each request, in the order they came. Tests compare whole lines, so changing a
    // text here also means changing the tests that look for it.
    std::vector<std::string> log;
    std::vector<WebRtcDeviceEntry> webrtc;
    // While set, choosing a WebRTC output, or listing the WebRTC devices, waits this long on
    // the clock.
    Clock* clock = nullptr;
    Microseconds outputDelay{0};
    Microseconds devicesDelay{0};

    bool hasActiveCalls() override { return active; }
    QCoro::Task<std::vector<WebRtcDeviceEntry>> webRtcDevices() override;
    QCoro::Task<> selectWebRtcOutput(std::string id) override;
    QCoro::Task<> selectWebRtcInput(std::string id) override {
        log.push_back("webrtc input " + id);
        co_return;
    }
    // While set, pointing the DTMF tones at a device fails.
    bool dtmfFails = false;
    QCoro::Task<> setDtmfOutputDevice(std::string d) override {
        // Logged before the failure, so a refused request still leaves its line. As this is a
        // coroutine, the exception is kept in the task and comes out where the caller awaits it,
        // not at the call.
        log.push_back("dtmf " + d);
        if (dtmfFails)
            throw std::runtime_error("the tones cannot play on " + d);
        co_return;
    }
    QCoro::Task<> setRingAudioOutput(std::string d) override {
        log.push_back("ringback " + d);
        co_return;
    }
    QCoro::Task<> setCallOutputVolume(double v) override {
        // The half rounds to the nearest percent instead of cutting off: 0.29 * 100 is slightly
        // below 29 in a double and would be logged as 28, while adding 0.5 gives 29.
        log.push_back("call output " + std::to_string(int(v * 100 + 0.5)));
        co_return;
    }
    QCoro::Task<> setCallInputVolume(double v) override {
        log.push_back("call input " + std::to_string(int(v * 100 + 0.5)));
        co_return;
    }
    QCoro::Task<> setAppInputVolume(double v) override {
        log.push_back("app input " + std::to_string(int(v * 100 + 0.5)));
        co_return;
    }
    void notifyTopologyChanged() override { log.push_back("topology"); }
    bool hasConnectedCall() override { return connected; }
    QCoro::Task<> reapplyAudioDeviceIds() override {
        log.push_back("reapply");
        co_return;
    }
    void refreshAudioTracks() override { log.push_back("refresh tracks"); }
    bool saw(const std::string& line) const {
        return std::find(log.begin(), log.end(), line) != log.end();
    }
    long count(const std::string& line) const { return std::count(log.begin(), log.end(), line); }
};

// Kept apart from the players because each call of `createPlayer` makes a new one: the lines of
// players already destroyed stay readable, in one sequence.
struct PlayerLog {
    std::vector<std::string> lines;
    std::function<void()> complete;  // the last player's completion
};

struct FakePlayer final : AudioTestPlayer {
    explicit FakePlayer(PlayerLog& log) : _log(log) {}
    // The completion goes with the player, so a test that finds `complete` set knows that the
    // player which registered it still exists.
    ~FakePlayer() override { _log.complete = nullptr; }
    void setDevice(const OutputDeviceInfo& d) override { _log.lines.push_back("device " + d.name); }
    void setVolume(double p) override {
        // The level is a percentage already, unlike the fractions `FakeCalls` takes: 60 is logged
        // as "volume 60".
        _log.lines.push_back("volume " + std::to_string(int(p + 0.5)));
    }
    std::optional<std::string> play(const std::string& file) override {
        // The file has to exist on disk, so a playback succeeds only while the ringtone or the
        // recording is really there. A refused start returns its reason and logs nothing.
        if (!QFile::exists(QString::fromStdString(file)))
            return "cannot open " + file;
        _log.lines.push_back("play " + file);
        return std::nullopt;
    }
    void stop() override { _log.lines.push_back("stop"); }
    void onCompleted(std::function<void()> done) override { _log.complete = std::move(done); }

private:
    PlayerLog& _log;
};

struct FakeRecorder final : AudioTestRecorder {
    bool permission = true;
    std::optional<std::string> failure;
    // How the stop goes wrong: "throw" (the recorder fails) or "empty" (it reports no file).
    std::string stopFault;
    // The path of the recording under way. Empty means that none is, which is all `isRecording`
    // looks at.
    std::string recording;
    std::vector<std::string> started;
    bool hasPermission() override { return permission; }
    std::optional<std::string> start(const InputDeviceInfo& d, const std::string& path) override {
        // Returns before anything is noted or created, so a refused start leaves no file and no
        // recording behind.
        if (failure)
            return failure;
        started.push_back(d.id);
        recording = path;
        // A real file is written, so that `FakePlayer::play` finds it and a test can check that it
        // is deleted afterwards. This class never deletes it.
        QFile file(QString::fromStdString(path));
        file.open(QIODevice::WriteOnly);
        file.write("m4a");
        return std::nullopt;
    }
    QCoro::Task<std::string> stop() override {
        // The path is taken and cleared before the fault is looked at, so the recorder counts as
        // stopped even when the stop throws.
        std::string path = std::exchange(recording, {});
        if (stopFault == "throw")
            throw std::runtime_error("the encoder stopped");
        co_return stopFault == "empty" ? std::string() : path;
    }
    bool isRecording() const override { return !recording.empty(); }
};

// Two headsets beside the built-in devices, named as the sound server and the player do.
inline OutputDeviceInfo speakers() {
    // The name comes first, then the description. The description is the same text as the label of
    // `builtInMic`, which lets the two be paired.
    return {"pulse/alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo"};
}
inline OutputDeviceInfo jabra() {
    // The part in parentheses is shared with the label of `jabraMic`; the words before it differ,
    // as they do between a real headset's two devices.
    return {"pulse/jabra_sink", "Speakers (Jabra Evolve 65)"};
}
inline OutputDeviceInfo logi() {
    return {"pulse/logi_sink", "Speakers (Logi USB Headset)"};
}
inline InputDeviceInfo builtInMic() {
    return {"alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo"};
}
inline InputDeviceInfo jabraMic() {
    return {"jabra_source", "Headset Microphone (Jabra Evolve 65)"};
}
inline InputDeviceInfo logiMic() {
    return {"logi_source", "Headset Microphone (Logi USB Headset)"};
}

struct AudioWorld {
    using Json = nlohmann::ordered_json;
    // Members are destroyed in reverse order, so the folder, the clock and the fakes outlive the
    // holder, which has bare pointers to several of them. Keep `bloc` last and `prefs` after
    // `store`.
    QTemporaryDir folder;
    FakeClock clock;
    std::unique_ptr<platform::PreferenceStore> store;
    std::unique_ptr<AudioSettingsPrefs> prefs;
    FakeEndpoints endpoints;
    FakeCalls calls;
    FakeRecorder recorder;
    PlayerLog players;
    std::vector<std::string> toasts;
    struct Alert final : AudioDeviceLostAlert {
        std::vector<std::string> log;
        void show(const OutputDeviceInfo& cue, const std::string& name, bool bluetooth,
                  double) override {
            // The line names the lost device first and then the output the cue is meant for, so a
            // test can check both with one comparison.
            log.push_back("show " + name + (bluetooth ? " (bluetooth)" : "") + " cue " + cue.name);
        }
        void dismissIfDeviceReturned(const std::string& name) override {
            log.push_back("returned " + name);
        }
    } alert;
    std::unique_ptr<AudioSettingBloc> bloc;

    // Prepares a machine with the built-in devices and one headset but creates no holder, so a
    // test can still change the fakes or the stored record before `make` or `start`.
    AudioWorld() {
        store = platform::openPlainPreferences(folder.filePath("preferences.bin").toStdString());
        prefs = std::make_unique<AudioSettingsPrefs>(store.get());
        calls.clock = &clock;
        endpoints.outputs = {speakers(), jabra()};
        endpoints.inputs = {builtInMic(), jabraMic()};
        // The system output is known by its name and the system microphone by its id, the first
        // field of each device.
        endpoints.systemOutput = speakers().name;
        endpoints.systemInput = builtInMic().id;
        endpoints.volume = 0.8;
        // The labels repeat the descriptions of the devices above, since these entries are looked
        // up by label. `out-1` is the built-in output and `out-2` the headset.
        calls.webrtc = {{"in-1", "audioinput", "Built-in Audio Analog Stereo"},
                        {"in-2", "audioinput", "Headset Microphone (Jabra Evolve 65)"},
                        {"out-1", "audiooutput", "Built-in Audio Analog Stereo"},
                        {"out-2", "audiooutput", "Speakers (Jabra Evolve 65)"}};
        QFile ring(folder.filePath("ringtone.mp3"));
        ring.open(QIODevice::WriteOnly);
        ring.write("mp3");
    }
    // The holder ends its own waits when it goes: none is left to run out.
    ~AudioWorld() {
        // The holder has to go before the timers are counted, or waits it still rightly has would
        // fail the check. This runs at the end of each test that uses `AudioWorld`.
        bloc.reset();
        EXPECT_EQ(clock.pendingTimers(), 0u) << "a wait outlived the audio settings holder";
    }
    void make() {
        AudioSettingBloc::Dependencies d;
        d.clock = &clock;
        d.prefs = prefs.get();
        d.endpoints = &endpoints;
        d.calls = &calls;
        d.recorder = &recorder;
        d.createPlayer = [this] { return std::make_unique<FakePlayer>(players); };
        d.deviceLost = &alert;
        d.toast = [this](const std::string& text) { toasts.push_back(text); };
        d.documentsFolder = folder.path().toStdString();
        d.ringtoneFile = folder.filePath("ringtone.mp3").toStdString();
        bloc = std::make_unique<AudioSettingBloc>(std::move(d));
    }
    // The start of the application: defaults, then the first load, run to their end.
    void start() {
        make();
        bloc->add(SetDefaultAudioSettingsEvent{});
        bloc->add(InitializeAudioSettingsEvent{false, false});
        // Waits end only when the fake clock is advanced. Ten seconds cover the waits of both
        // events, so a test sees the finished load.
        clock.advance(std::chrono::seconds(10));
    }
    // Writes the JSON text directly instead of going through `AudioSettingsRecord`, so a test can
    // store unknown keys and values of the wrong kind.
    void store_(Json record) { prefs->setUserDevicePreference(record.dump()); }
    Json record() const {
        const auto r = prefs->record();
        // A null value stands for a record that is absent or cannot be read.
        return r ? r->toJson() : Json();
    }
    // The data of the loaded state; tests check `isLoaded` first where the load itself is in
    // question.
    const AudioSettingLoaded& s() const { return bloc->state().loaded; }
    const AudioSoundCheckState& checks() const { return bloc->soundChecks().state(); }
    void run(Microseconds step = std::chrono::seconds(10)) { clock.advance(step); }
};

// Resumes its awaiter once `delay` has passed on the clock.
struct ClockWait {
    Clock& clock;
    Microseconds delay;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
        // The coroutine goes on inside the clock's `advance`. Until then the timer stays pending,
        // so a test that sets a delay has to run past it before `AudioWorld` counts the timers.
        clock.startTimer(delay, [h] { h.resume(); });
    }
    void await_resume() const noexcept {}
};

inline QCoro::Task<std::vector<WebRtcDeviceEntry>> FakeCalls::webRtcDevices() {
    // Copied before the wait, so the caller gets the list as it was when asked, even if a test
    // changes `webrtc` meanwhile.
    auto copy = webrtc;
    if (clock && devicesDelay.count() > 0) {
        ClockWait delayed{*clock, devicesDelay};
        co_await delayed;
    }
    co_return copy;
}

inline QCoro::Task<> FakeCalls::selectWebRtcOutput(std::string id) {
    // Logged before the wait: the line tells that the choice was requested, not that it has been
    // applied.
    log.push_back("webrtc output " + id);
    if (clock && outputDelay.count() > 0) {
        ClockWait delayed{*clock, outputDelay};
        co_await delayed;
    }
}

}  // namespace vennari::test
