// The call sounds' decisions against a stand-in tone plug-in, in fake time: which channel
// calls each sequence of call states makes (ring-back, its stop, the error tone), a stop that
// overtakes a slow start, the 4 s debounces, the ring-back locale; the DTMF helpers' replies;
// and the inbound ringing with fake media players: device choice, call waiting every 5 s, a stop
// while the device list is awaited, the plug-in fall-back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <optional>

#include "app/resources/sound.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/call_sound_effect_manager.h"
#include "app/sip/call_layer/desktop_inbound_call_manager.h"
#include "app/utils/window_manager_helper/window_control.h"
#include "kit/tone_clients.h"
#include "platform/media_player_qt/process_media_engine.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/sip/call_layer/tone_plugin_double.h"
#include "tests/support/idle_window_control.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::TonePluginDouble;
using S = CallStateEnum;

// Feeds call snapshots and states into the sound managers and compares what reaches the far end:
// the channel calls recorded by TonePluginDouble, or the play and stop lines that FakeRingPlayer
// writes into a shared FakePlayerLog. A test usually fills its inputs, calls make() to build a new
// manager over them, and then passes states through tell(). The managers work in coroutines, so
// effects are looked at after spin() has turned the event loop, and waits and debounces elapse
// only when the fake clock is advanced. A new make() drops the old manager's state, while the
// plug-in's record and the player log carry over and are cleared by the test itself.
CallManagerState st(S state, std::optional<int> code = std::nullopt) {
    CallManagerState out{state, std::nullopt};
    if (code)
        out.cause = ErrorCause{*code, "", ""};
    return out;
}

// The text is taken by value so that it lives in the coroutine's own frame and does not depend on
// the caller's copy. nullopt is passed on as it is and means that no settings are stored.
QCoro::Task<std::optional<std::string>> settingsText(std::optional<std::string> text) {
    co_return text;
}

// One pass handles what is queued at that moment, but a resumed coroutine may queue its next step,
// so a chain of replies needs several passes. The count is fixed instead of waiting for idleness,
// so a reply that is being held back cannot hang the test.
void spin() {
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

// A log line holding `text` was written.
bool anyLineHas(const std::vector<std::string>& lines, const std::string& text) {
    for (const auto& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

class CallSounds : public vennari::test::LogFixture {
protected:
    // The default settings name a device, so setRingAudioOutput comes before startRing; with
    // nullopt that call is absent. settings and locale are captured by value because they are gone
    // when make() returns, while stack and platformLocale are read through the fixture, so a test
    // may change them after make(). Replacing sounds also discards the debounce times and the
    // marks of calls whose tone was played.
    void make(
        std::optional<std::string> settings = std::string(R"({"outputDevice":"Jabra Evolve2 65"})"),
        std::optional<std::string> locale = std::string("en_US")) {
        channel.setMessenger(&plugin);
        CallSoundEffectManager::Dependencies deps;
        deps.clock = &clock;
        deps.channel = &channel;
        deps.callStack = [this] { return stack; };
        deps.audioSettings = [settings] { return settingsText(settings); };
        deps.storedLocale = [locale] { return locale; };
        deps.platformLocale = [this] { return platformLocale; };
        sounds = std::make_unique<CallSoundEffectManager>(std::move(deps));
    }
    // Turning the loop here lets the effects of one state finish before the next is told. Tests
    // that need two states to overlap call onCallState directly and spin later.
    void tell(const CallSnapshot& call, CallManagerState state) {
        sounds->onCallState(call, state);
        spin();
    }
    bool logged(const std::string& text) {
        drain();
        return anyLineHas(consoleLines(), text);
    }

    // The order of these members matters: they are destroyed in reverse, so sounds goes first,
    // while the channel it points to and the plug-in behind that channel still exist.
    TonePluginDouble plugin;
    ToneChannel channel;
    std::vector<CallSnapshot> stack;
    std::string platformLocale = "en_US";
    std::unique_ptr<CallSoundEffectManager> sounds;
};

// After the id the flags are incoming, confirmed and ended. The confirmed variants keep the same
// id, so the manager sees a later stage of one call and not a second call.
const CallSnapshot kOut{"out-1", false, false, false};
const CallSnapshot kOutConfirmed{"out-1", false, true, false};
const CallSnapshot kIn{"in-1", true, false, false};
const CallSnapshot kInConfirmed{"in-1", true, true, false};

// Each row: the states one call goes through and the plug-in calls they make, in order.
TEST_F(CallSounds, StateSequencesMakeTheseChannelCalls) {
    struct Step {
        CallSnapshot call;
        CallManagerState state;
    };
    struct Row {
        const char* name;
        std::vector<Step> steps;
        std::vector<std::string> calls;
    };
    // In the first row only the 180 starts anything: it routes the output and then starts the
    // ring. ACCEPTED and CONFIRMED each send a stop without checking whether one was already sent,
    // hence two stopRing. In the second row the two stops come from CONFIRMED and ENDED, and the
    // tone follows the second because the call had been confirmed.
    const std::vector<Row> rows = {
        {"outgoing rings on 180, answered",
         {{kOut, st(S::CALL_INITIATION)},
          {kOut, st(S::PROGRESS, 100)},
          {kOut, st(S::PROGRESS, 180)},
          {kOut, st(S::ACCEPTED)},
          {kOutConfirmed, st(S::CONFIRMED)}},
         {"setRingAudioOutput", "startRing", "stopRing", "stopRing"}},
        {"outgoing ends after the answer: error tone",
         {{kOut, st(S::PROGRESS, 180)},
          {kOutConfirmed, st(S::CONFIRMED)},
          {kOutConfirmed, st(S::ENDED)}},
         {"setRingAudioOutput", "startRing", "stopRing", "stopRing", "playErrorTone"}},
        {"outgoing refused: stop before the error tone",
         {{kOut, st(S::PROGRESS, 180)}, {kOut, st(S::FAILED, 486)}},
         {"setRingAudioOutput", "startRing", "stopRing", "playErrorTone"}},
        {"early media stops the ring-back", {{kOut, st(S::PROGRESS, 183)}}, {"stopRing"}},
        {"outgoing cancelled before it was confirmed: no error tone",
         {{kOut, st(S::ENDED)}},
         {"stopRing"}},
        {"incoming never touches the ring-back",
         {{kIn, st(S::CALL_INITIATION)},
          {kIn, st(S::PROGRESS, 180)},
          {kIn, st(S::ACCEPTED)},
          {kInConfirmed, st(S::CONFIRMED)},
          {kInConfirmed, st(S::ENDED)}},
         {"playErrorTone"}},
        {"incoming missed (failed)", {{kIn, st(S::FAILED, 487)}}, {"playErrorTone"}},
    };
    // The clock stands still across all rows, so several rows ring at the same fake instant. That
    // works only because make() gives each row a manager with no last-play time; with one shared
    // manager the second row would be debounced.
    for (const auto& row : rows) {
        plugin.received.clear();
        make();
        for (const auto& step : row.steps)
            tell(step.call, step.state);
        EXPECT_EQ(plugin.methods(), row.calls) << row.name;
        EXPECT_FALSE(sounds->ringing()) << row.name;
    }
}

TEST_F(CallSounds, RingBackUsesTheSavedOutputAndTheUsersLocale) {
    make();
    tell(kOut, st(S::PROGRESS, 180));
    // This must be an ASSERT, since the next lines index both entries and would read past the end
    // if a call were absent.
    ASSERT_EQ(plugin.received.size(), 2u);
    EXPECT_EQ(plugin.received[0].arguments, R"({"outputDevice": "Jabra Evolve2 65"})");
    EXPECT_EQ(plugin.received[1].arguments, R"({"locale": "RingLocale.US"})");
    EXPECT_TRUE(sounds->ringing());
    EXPECT_TRUE(logged("SoundEffectManager: Configured output=\"Jabra Evolve2 65\""));
}

// A stop that comes while the start waits for the device routing: the start gives up before
// it asks for the ring.
TEST_F(CallSounds, StopDuringTheDeviceRoutingAbortsTheStart) {
    make();
    // A held method is recorded when it arrives but its reply waits for releaseOne(), which keeps
    // the start suspended in the routing step. No loop turn separates the two states, so the stop
    // is requested while that step is still open. The single stopRing in the result belongs to the
    // 183.
    plugin.held = {"setRingAudioOutput"};
    sounds->onCallState(kOut, st(S::PROGRESS, 180));
    sounds->onCallState(kOut, st(S::PROGRESS, 183));
    spin();
    plugin.releaseOne();
    spin();
    EXPECT_EQ(plugin.methods(), (std::vector<std::string>{"setRingAudioOutput", "stopRing"}));
    EXPECT_TRUE(logged("Stop requested during setOutputDevice(), aborting ring start"));
}

// A stop that overtakes the plug-in's start: once the start's reply is in, a second stop
// silences the ring the start began.
TEST_F(CallSounds, StopDuringTheStartSilencesTheGhostRing) {
    make();
    // Only startRing is held, so the routing is answered normally. The spin after the 180 is
    // needed to carry the start past the routing and up to its pending startRing; without it the
    // stop would arrive earlier and take the abort path of the test above.
    plugin.held = {"startRing"};
    sounds->onCallState(kOut, st(S::PROGRESS, 180));
    spin();
    sounds->onCallState(kOut, st(S::ACCEPTED));
    spin();
    plugin.releaseOne();
    spin();
    EXPECT_EQ(plugin.methods(), (std::vector<std::string>{"setRingAudioOutput", "startRing",
                                                          "stopRing", "stopRing"}));
    EXPECT_TRUE(logged("Stop requested during startRing, stopping ghost ring"));
}

TEST_F(CallSounds, RingBackAndErrorToneAreDebouncedForFourSeconds) {
    // Without settings there is no routing call, which leaves startRing as the only entry a
    // ring-back adds to the list.
    make(std::nullopt);
    tell(kOut, st(S::PROGRESS, 180));
    clock.advance(2s);
    tell(kOut, st(S::PROGRESS, 180));
    EXPECT_EQ(plugin.methods(), std::vector<std::string>{"startRing"});
    EXPECT_TRUE(logged("SoundEffectManager: Debouncing ringtone - too soon since last play"));
    // This brings the time to exactly 4 s after the first ring, and that already counts as long
    // enough. It also shows that the refused attempt at 2 s did not restart the interval, or only
    // 2 s would have passed.
    clock.advance(2s);
    tell(kOut, st(S::PROGRESS, 180));
    EXPECT_EQ(plugin.methods(), (std::vector<std::string>{"startRing", "startRing"}));

    // Two calls failing 3 s apart: one tone; the second call is not marked, so a later state
    // of it past the 4 s plays.
    plugin.received.clear();
    // Taking a's failure as 0 s, its tone plays at once, although a ring-back started at the same
    // instant, so the two debounces are separate. At 3 s b is refused. At 5 s b plays and a,
    // already marked, does not, which makes two tones. The tones are counted instead of comparing
    // whole lists because a failing outgoing call also sends stopRing.
    const CallSnapshot a{"a", false, false, false}, b{"b", false, false, false};
    tell(a, st(S::FAILED, 480));
    clock.advance(3s);
    tell(b, st(S::FAILED, 480));
    const auto first = plugin.methods();
    EXPECT_EQ(std::count(first.begin(), first.end(), "playErrorTone"), 1);
    EXPECT_TRUE(sounds->errorTonePlayed("a"));
    EXPECT_FALSE(sounds->errorTonePlayed("b"));
    clock.advance(2s);
    tell(b, st(S::FAILED, 480));
    tell(a, st(S::FAILED, 480));
    const auto methods = plugin.methods();
    EXPECT_EQ(std::count(methods.begin(), methods.end(), "playErrorTone"), 2);
}

TEST_F(CallSounds, NoErrorToneWhileAnotherLiveCallSurvives) {
    make();
    // The ending call is itself in the stack, still confirmed and not marked as ended, so the
    // manager has to leave it out when it looks for another live call. The second stack proves
    // this: only out-1 is live there, and the tone plays.
    stack = {kOutConfirmed, CallSnapshot{"held", true, true, false}};
    tell(kOutConfirmed, st(S::ENDED));
    EXPECT_EQ(plugin.methods(), std::vector<std::string>{"stopRing"});
    EXPECT_TRUE(logged("SoundEffectManager: Skipping error tone - another live call survives"));
    // An ended call left in the stack does not count.
    stack = {kOutConfirmed, CallSnapshot{"gone", true, true, true}};
    // The same manager is told the same ending again. The tone can still play because the skipped
    // one did not mark out-1 as having had its tone.
    tell(kOutConfirmed, st(S::ENDED));
    EXPECT_EQ(plugin.methods().back(), "playErrorTone");
}

TEST_F(CallSounds, RingBackLocale) {
    struct Row {
        std::optional<std::string> stored;
        std::string platform;
        const char* sent;
    };
    // A stored locale wins over the platform's even when it leads elsewhere: stored fr_FR on an
    // en_US platform gives UK. The platform counts only when nothing is stored. The US and CA
    // regions give the US ring, with an underscore or a hyphen, and the other regions listed give
    // the UK one.
    for (const Row& row : {Row{"en_CA", "fr_FR", R"({"locale": "RingLocale.US"})"},
                           Row{"en-US", "fr_FR", R"({"locale": "RingLocale.US"})"},
                           Row{"en_GB", "en_US", R"({"locale": "RingLocale.UK"})"},
                           Row{"fr_FR", "en_US", R"({"locale": "RingLocale.UK"})"},
                           Row{std::nullopt, "en_CA", R"({"locale": "RingLocale.US"})"},
                           Row{std::nullopt, "de_DE", R"({"locale": "RingLocale.UK"})"}}) {
        plugin.received.clear();
        platformLocale = row.platform;
        make(std::nullopt, row.stored);
        tell(kOut, st(S::PROGRESS, 180));
        ASSERT_EQ(plugin.received.size(), 1u);
        EXPECT_EQ(plugin.received[0].arguments, row.sent) << row.stored.value_or("none");
    }
}

// An unreadable or refused device setting is logged and the ring-back plays anyway.
TEST_F(CallSounds, DeviceSettingFailuresDoNotStopTheRingBack) {
    struct Row {
        std::optional<std::string> settings;
        bool routed;
        const char* logLine;
    };
    // None of these settings yields a device name, so no routing call is made and startRing is the
    // only entry. A log line is checked just for the text that is not JSON; nullptr means that the
    // row makes no claim about the log.
    for (const Row& row : {Row{std::string("{not json"), false, "Failed to set output device"},
                           Row{std::string(""), false, nullptr},
                           Row{std::string(R"({"outputDevice":""})"), false, nullptr},
                           Row{std::string(R"({"inputDevice":"Mic"})"), false, nullptr}}) {
        plugin.received.clear();
        make(row.settings);
        tell(kOut, st(S::PROGRESS, 180));
        EXPECT_EQ(plugin.methods(), std::vector<std::string>{"startRing"})
            << row.settings.value_or("none");
        if (row.logLine) {
            EXPECT_TRUE(logged(row.logLine));
        }
    }
    plugin.received.clear();
    // Here there is a device name, so the routing call does go out and the refusal comes back as
    // its reply. The start carries on after it, and the log line joins the reply's code and
    // message.
    plugin.answers["setRingAudioOutput"] = channels::MethodReply::error(
        "INVALID_ARGUMENTS", std::string("Output device not provided"));
    make();
    tell(kOut, st(S::PROGRESS, 180));
    EXPECT_EQ(plugin.methods(), (std::vector<std::string>{"setRingAudioOutput", "startRing"}));
    EXPECT_TRUE(
        logged("SoundEffectManager: Failed to set output device: INVALID_ARGUMENTS: "
               "Output device not provided"));
}

TEST_F(CallSounds, DtmfHelpersGiveThePluginsAnswer) {
    // These helpers print to standard output, so the capture has to begin before the first of them
    // runs. It ends at GetCapturedStdout(), and the printed lines are checked after that.
    testing::internal::CaptureStdout();
    TonePluginDouble dtmfPlugin;
    ToneChannel tones(&dtmfPlugin);
    DtmfTones dtmf(tones);
    using channels::EncodableMap;
    struct Row {
        std::optional<channels::MethodReply> reply;
        std::optional<DtmfTones::OutputDevice> want;
    };
    // A successful reply without a map, whether empty or the text "ok", is taken as agreement: the
    // requested name is echoed and Bluetooth is false. When a map comes back its fields win, so
    // asking for "Headset" can yield "Speakers" with success false. An error reply becomes nullopt
    // instead of an exception.
    const std::vector<Row> rows = {
        {channels::MethodReply::success(), DtmfTones::OutputDevice{true, "Headset", false}},
        {channels::MethodReply::success(std::string("ok")),
         DtmfTones::OutputDevice{true, "Headset", false}},
        {channels::MethodReply::success(
             EncodableMap{{"success", false}, {"deviceName", "Speakers"}, {"isBluetooth", true}}),
         DtmfTones::OutputDevice{false, "Speakers", true}},
        {channels::MethodReply::error("INVALID_ARGUMENTS"), std::nullopt},
    };
    for (const auto& row : rows) {
        dtmfPlugin.answers["setDTMFOutputDevice"] = *row.reply;
        const auto got = vennari::test::runTask(dtmf.setDTMFOutputDevice("Headset"));
        ASSERT_EQ(got.has_value(), row.want.has_value());
        if (got) {
            EXPECT_EQ(got->success, row.want->success);
            EXPECT_EQ(got->deviceName, row.want->deviceName);
            EXPECT_EQ(got->isBluetooth, row.want->isBluetooth);
        }
    }
    EXPECT_EQ(dtmfPlugin.received.back().arguments, R"({"deviceName": "Headset"})");

    // The plug-in plays no files and cleans nothing up: both say so, neither throws.
    dtmfPlugin.answers["playMp3"] = channels::MethodReply::notImplemented();
    dtmfPlugin.answers["cleanupDTMF"] = channels::MethodReply::notImplemented();
    const auto mp3 = vennari::test::runTask(dtmf.playMp3("ringtone.mp3"));
    EXPECT_TRUE(mp3.notImplemented);
    // Only the path was given, so the null device, the looping and the full volume seen here are
    // the helper's defaults.
    EXPECT_EQ(
        dtmfPlugin.received.back().arguments,
        R"({"deviceOutput": null, "filePath": "ringtone.mp3", "loop": true, "volume": 1.000000})");
    vennari::test::runTask(dtmf.cleanup());
    EXPECT_EQ(dtmfPlugin.methods().back(), "cleanupDTMF");
    // The clean-up first stops a tone that may be sounding and then asks for the clean-up proper,
    // so the stop is the last call but one.
    EXPECT_EQ(dtmfPlugin.methods()[dtmfPlugin.methods().size() - 2], "stopDTMFTone");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("❌ Error setting DTMF output device: INVALID_ARGUMENTS\n"),
              std::string::npos);
    EXPECT_NE(out.find("Error cleaning up DTMF: MissingPluginException: not implemented\n"),
              std::string::npos);
    // A missing method is not a platform error: no "Failed to play MP3" line.
    EXPECT_EQ(out.find("Failed to play MP3"), std::string::npos);
}

// ---- inbound ringing --------------------------------------------------------------------------

struct FakePlayerLog {
    std::vector<std::string> events;  // "<player> play <file> loop=<0|1> on <device> at <vol>"
    std::vector<InboundRingPlayer::Device> devices;
    std::optional<std::string> failPlay;  // the error every playing open gives
};

// Both players of a manager write into one log, which keeps the order of events between them.
// Device, volume and loop are only remembered when set and show up in the line of the next playing
// open(), so a test sees the values in force at that moment.
class FakeRingPlayer final : public InboundRingPlayer {
public:
    FakeRingPlayer(std::string name, FakePlayerLog& log) : _name(std::move(name)), _log(log) {}
    std::vector<Device> devices() override { return _log.devices; }
    void setDevice(const Device& device) override { _device = device.description; }
    void setVolume(double percent) override { _volume = percent; }
    void setLoop(bool loop) override { _loop = loop; }
    // Opening without playing leaves no trace and does not report failPlay. A failing open returns
    // its error before anything is logged, so plays() stays empty for it.
    std::optional<std::string> open(const MediaItem& media, bool play) override {
        if (!play)
            return std::nullopt;
        if (_log.failPlay)
            return _log.failPlay;
        // If the address has no slash, rfind gives npos, and adding 1 wraps to 0, so the whole
        // text is kept as the file name.
        const auto slash = media.assetUri.rfind('/');
        _log.events.push_back(_name + " play " + media.assetUri.substr(slash + 1) +
                              " loop=" + (_loop ? "1" : "0") + " on " + _device + " at " +
                              std::to_string(int(_volume)));
        return std::nullopt;
    }
    void stop() override { _log.events.push_back(_name + " stop"); }
    std::string currentDevice() const override { return _device; }

private:
    std::string _name;
    FakePlayerLog& _log;
    std::string _device = "default";
    // Starting at 50 makes the volume visible: a play line that reads 100 can only come from the
    // manager having set it.
    double _volume = 50;
    bool _loop = false;
};

class InboundRinging : public vennari::test::LogFixture {
protected:
    // playMp3 is answered as not implemented, so the plug-in fall-back fails on each path and has
    // to go on to the next. Without a mediaLoaded function the ring does not wait for an engine,
    // and without a window there is none to bring forward.
    void make(std::optional<std::string> settings,
              std::function<QCoro::Task<>()> mediaLoaded = nullptr, WindowControl* window = nullptr,
              std::function<void()> showCall = nullptr) {
        kitChannel.setMessenger(&plugin);
        plugin.answers["playMp3"] = channels::MethodReply::notImplemented();
        DesktopInboundCallManager::Dependencies deps;
        deps.clock = &clock;
        int made = 0;
        // The first player a manager asks for is named "ring" and the later ones "ringDevice".
        // made lives inside the lambda and so starts again for each manager, whereas playersMade
        // belongs to the fixture and also counts requests that are refused.
        deps.createPlayer = [this, made]() mutable -> std::unique_ptr<InboundRingPlayer> {
            ++playersMade;
            if (refusePlayers)
                return nullptr;
            return std::make_unique<FakeRingPlayer>(made++ == 0 ? "ring" : "ringDevice", log);
        };
        deps.mediaLoaded = std::move(mediaLoaded);
        deps.callStack = [this] { return stack; };
        deps.audioSettings = [settings] { return settingsText(settings); };
        deps.kit = &kit;
        deps.window = window;
        deps.showCall = std::move(showCall);
        ringing = std::make_unique<DesktopInboundCallManager>(std::move(deps));
    }
    void tell(const CallSnapshot& call, CallManagerState state) {
        ringing->onCallState(call, state);
        spin();
    }
    bool logged(const std::string& text) {
        drain();
        return anyLineHas(consoleLines(), text);
    }
    // Fake time in 100 ms steps with the loop turning between them.
    void run(std::chrono::milliseconds total) {
        // Small steps matter because a repeated wait is started by the coroutine that the previous
        // wait resumed. Spinning after each 100 ms lets every new wait begin at its proper fake
        // time.
        for (auto t = 0ms; t < total; t += 100ms) {
            clock.advance(100ms);
            spin();
        }
    }
    std::vector<std::string> plays() const {
        std::vector<std::string> out;
        for (const auto& e : log.events)
            if (e.find(" play ") != std::string::npos)
                out.push_back(e);
        return out;
    }

    // The players keep a reference to this log and the manager keeps pointers to kit and clock, so
    // ringing is declared last and destroyed first. kit must also follow kitChannel, from which it
    // is initialised.
    FakePlayerLog log;
    int playersMade = 0;
    bool refusePlayers = false;  // as the media player's factory once the engine failed to load
    TonePluginDouble plugin;
    ToneChannel kitChannel;
    DtmfTones kit{kitChannel};
    std::vector<CallSnapshot> stack;
    std::unique_ptr<DesktopInboundCallManager> ringing;
};

const std::vector<InboundRingPlayer::Device> kDevices = {
    {"pulse/builtin", "Built-in Audio Analog Stereo"},
    {"pulse/headset", "Jabra Evolve2 65"},
};

TEST_F(InboundRinging, RingsOnTheChosenDevice) {
    struct Row {
        const char* name;
        std::optional<std::string> settings;
        std::vector<InboundRingPlayer::Device> devices;
        std::vector<std::string> plays;
    };
    // Devices are matched by description, not by identifier, which is why two entries with one
    // description are ambiguous and lead to the default. A ring device that differs from the
    // output uses the second player; if both are the same, the first player is moved to it. The
    // volume is a fraction turned into percent: 0.5 gives 50 and the default of 0.8 gives 80.
    const std::vector<Row> rows = {
        {"separate ring device: only it rings, at ringVolume",
         R"({"outputDevice":"Built-in Audio Analog Stereo","ringDevice":"Jabra Evolve2 65","ringVolume":0.5})",
         kDevices,
         {"ringDevice play ringtone.mp3 loop=1 on Jabra Evolve2 65 at 50"}},
        {"one device for both: the ring player on it, 0.8 by default",
         R"({"outputDevice":"Jabra Evolve2 65","ringDevice":"Jabra Evolve2 65"})",
         kDevices,
         {"ring play ringtone.mp3 loop=1 on Jabra Evolve2 65 at 80"}},
        {"ring device missing: default device, volume as it was",
         R"({"outputDevice":"Built-in Audio Analog Stereo","ringDevice":"USB Speaker"})",
         kDevices,
         {"ring play ringtone.mp3 loop=1 on default at 100"}},
        {"two devices with the chosen description: default device",
         R"({"outputDevice":"Jabra Evolve2 65","ringDevice":"Jabra Evolve2 65"})",
         {kDevices[1], {"pulse/headset2", "Jabra Evolve2 65"}},
         {"ring play ringtone.mp3 loop=1 on default at 100"}},
        {"nothing chosen",
         std::nullopt,
         kDevices,
         {"ring play ringtone.mp3 loop=1 on default at 100"}},
        {"no devices listed (after the 3 s wait)",
         R"({"outputDevice":"Jabra Evolve2 65","ringDevice":"Jabra Evolve2 65"})",
         {},
         {"ring play ringtone.mp3 loop=1 on default at 100"}},
    };
    for (const auto& row : rows) {
        // Assigning empties the log in place. The previous row's manager still exists here and its
        // players refer to this same object, so their references stay valid until make() replaces
        // them.
        log = {};
        log.devices = row.devices;
        make(row.settings);
        tell(kIn, st(S::CALL_INITIATION));
        // This outlasts the 3 s wait of the row without devices; a shorter run would end before
        // that row rings.
        run(3200ms);
        EXPECT_EQ(plays(), row.plays) << row.name;
        EXPECT_TRUE(ringing->shouldRing()) << row.name;
        tell(kInConfirmed, st(S::CONFIRMED));
        EXPECT_FALSE(ringing->shouldRing()) << row.name;
        // The stop goes to both players, the second one last, even in rows where only the first
        // was playing.
        EXPECT_EQ(log.events.back(), "ringDevice stop") << row.name;
    }
    EXPECT_TRUE(logged(
        "DesktopInboundCallManager: ⚠️ Audio devices not fully ready after 3000ms, found "
        "0 devices"));
}

// One device in the list is accepted only after the usual wait (the 17th look, 1.6 s in).
TEST_F(InboundRinging, APartialDeviceListIsAcceptedAfterTheWait) {
    log.devices = {kDevices[1]};
    make(R"({"outputDevice":"Jabra Evolve2 65","ringDevice":"Jabra Evolve2 65"})");
    tell(kIn, st(S::PROGRESS));
    // With a look at 0 ms and then every 100 ms, 1500 ms covers sixteen looks, one too few. The
    // following 200 ms takes in the seventeenth.
    run(1500ms);
    EXPECT_TRUE(plays().empty());
    run(200ms);
    EXPECT_EQ(plays(),
              std::vector<std::string>{"ring play ringtone.mp3 loop=1 on Jabra Evolve2 65 at 80"});
    EXPECT_TRUE(
        logged("DesktopInboundCallManager: Audio devices available but limited - 1 "
               "devices found after 1700ms"));
}

TEST_F(InboundRinging, AnsweredWhileTheDevicesAreAwaitedRingsNothing) {
    // A single device keeps the manager waiting, so the answer at 500 ms falls inside the wait.
    // With both devices listed the ring would already have begun. The 3 s run afterwards outlasts
    // the wait, so a late ring would be noticed.
    log.devices = {kDevices[1]};
    make(R"({"outputDevice":"Jabra Evolve2 65","ringDevice":"Jabra Evolve2 65"})");
    tell(kIn, st(S::CALL_INITIATION));
    run(500ms);
    tell(kInConfirmed, st(S::ACCEPTED));
    run(3000ms);
    EXPECT_TRUE(plays().empty());
    EXPECT_TRUE(
        logged("DesktopInboundCallManager: startPlaying called but stop was already "
               "requested, aborting"));
}

TEST_F(InboundRinging, OneRingPerCallUntilACallEnds) {
    log.devices = kDevices;
    make(std::nullopt);
    // Both CALL_INITIATION and PROGRESS can start a ring on their own, and one call passes through
    // both. Remembering the id is what keeps the second state from ringing again.
    tell(kIn, st(S::CALL_INITIATION));
    tell(kIn, st(S::PROGRESS));
    run(300ms);
    EXPECT_EQ(plays().size(), 1u);
    EXPECT_TRUE(logged("DesktopInboundCallManager: Ignoring already processed call in-1"));
    // A failed inbound call stops the ring and forgets the calls: the same id rings again.
    tell(kIn, st(S::FAILED, 487));
    EXPECT_FALSE(ringing->shouldRing());
    tell(kIn, st(S::CALL_INITIATION));
    run(300ms);
    EXPECT_EQ(plays().size(), 2u);
    // Outgoing calls never ring here.
    log.events.clear();
    tell(kOut, st(S::CALL_INITIATION));
    run(300ms);
    EXPECT_TRUE(plays().empty());
}

// The main window as the ringing sees it: shown, hidden (closed, the application running on)
// or minimised.
class FakeWindow final : public vennari::test::IdleWindowControl {
public:
    bool isPreventClose() const override { return true; }
    WindowSize size() const override { return {}; }
    bool isMinimised() const override { return minimised; }
    // restore() and show() each change just their own flag, so a window that ends up visible and
    // not minimised has received the call that its starting state needed.
    void restore() override { minimised = false; }
    void show() override { visible = true; }
    void hide() override { visible = false; }
    bool isVisible() const override { return visible; }
    bool visible = true;
    bool minimised = false;
};

// A ringing call brings the window forward; when that brings back a closed or minimised
// window, the window shows the call, not the page it was left on.
TEST_F(InboundRinging, ARingThatBringsTheWindowBackShowsTheCall) {
    struct Row {
        const char* name;
        bool visible, minimised;
        int shown;
    };
    // The minimised window still reports itself as visible, so visibility alone does not decide:
    // either being hidden or being minimised makes the ring show the call.
    const Row rows[] = {
        {"closed", false, false, 1},
        {"minimised", true, true, 1},
        {"in view", true, false, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log.devices = kDevices;
        FakeWindow window;
        window.visible = row.visible;
        window.minimised = row.minimised;
        int shown = 0;
        make(std::nullopt, nullptr, &window, [&] { ++shown; });
        tell(kIn, st(S::CALL_INITIATION));
        run(300ms);
        EXPECT_TRUE(window.visible);
        EXPECT_FALSE(window.minimised);
        EXPECT_EQ(shown, row.shown);
        tell(kIn, st(S::ENDED));
        // The manager holds a pointer to window and a callback that refers to shown, both local to
        // this pass, so it has to go before they do.
        ringing.reset();
    }
}

// A call arriving during an established call: the cue once every 5 s, no ringtone, until the
// waiting call is answered; the ringtone's stop does not end the repetition.
TEST_F(InboundRinging, CallWaitingCueEveryFiveSecondsUntilAnswered) {
    log.devices = kDevices;
    make(std::nullopt);
    const CallSnapshot waiting{"in-2", true, false, false};
    // The newest call stands first. The confirmed outgoing call behind it is what turns the
    // ringtone into the waiting cue.
    stack = {waiting, kOutConfirmed};
    tell(waiting, st(S::CALL_INITIATION));
    ringing->stopRingtone();
    // The cue sounds at 0, 5 and 10 s, and the extra 100 ms takes in the third. The next 10 s
    // would bring two more, at 15 and 20 s, if the answer did not end the repetition.
    run(10'100ms);
    const std::string cue = "ring play call_waiting.wav loop=0 on default at 100";
    EXPECT_EQ(plays(), (std::vector<std::string>{cue, cue, cue}));
    stack = {CallSnapshot{"in-2", true, true, false}, kOutConfirmed};
    tell(stack.front(), st(S::CONFIRMED));
    run(10'000ms);
    EXPECT_EQ(plays().size(), 3u);
    // The newest call already confirmed: a plain ringtone.
    log.events.clear();
    const CallSnapshot third{"in-3", true, false, false};
    // The stack and the snapshot told disagree on purpose: the stack has in-3 as confirmed and the
    // snapshot does not. The plain ringtone shows that the choice of cue follows the stack.
    stack = {CallSnapshot{"in-3", true, true, false}, kOutConfirmed};
    tell(third, st(S::PROGRESS));
    run(300ms);
    EXPECT_EQ(plays(), std::vector<std::string>{"ring play ringtone.mp3 loop=1 on default at 100"});
}

// A call waiting behind one that then ends is the only call left ringing in: at the cue's next
// due time the ringtone takes over from the cue (the user has no call to be told about any
// more), and its answer stops it. A waiting call answered as the other ends (end and accept),
// one that ends first, or one behind a call that is still up, gets no ringtone.
TEST_F(InboundRinging, AWaitingCallRingsOnceTheCallBeforeItHasEnded) {
    log.devices = kDevices;
    make(std::nullopt);
    const std::string cue = "ring play call_waiting.wav loop=0 on default at 100";
    const std::string ringtone = "ring play ringtone.mp3 loop=1 on default at 100";
    const CallSnapshot waiting{"in-2", true, false, false};
    CallSnapshot endedOut = kOutConfirmed;
    endedOut.isEnded = true;
    stack = {waiting, kOutConfirmed};
    tell(waiting, st(S::CALL_INITIATION));
    run(300ms);
    ASSERT_EQ(plays(), std::vector<std::string>{cue});

    // The listeners hear the end while the ended call is still listed; it leaves the list a
    // turn later.
    stack = {waiting, endedOut};
    tell(endedOut, st(S::ENDED));
    stack = {waiting};
    run(5'000ms);
    EXPECT_EQ(plays(), (std::vector<std::string>{cue, ringtone}));
    EXPECT_TRUE(ringing->shouldRing());
    run(10'000ms);
    EXPECT_EQ(plays().size(), 2u) << "the cue went on after the ringtone took over";
    stack = {CallSnapshot{"in-2", true, true, false}};
    tell(stack.front(), st(S::ACCEPTED));
    EXPECT_FALSE(ringing->shouldRing());

    struct Row {
        const char* name;
        std::function<void()> then;
    };
    const CallSnapshot third{"in-3", true, false, false};
    const Row rows[] = {
        {"answered as the other ends",
         [&] {
             stack = {third};
             tell(endedOut, st(S::ENDED));
             tell(third, st(S::ACCEPTED));
         }},
        {"the waiting call ends first",
         [&] {
             stack = {kOutConfirmed};
             tell(CallSnapshot{"in-3", true, false, true}, st(S::ENDED));
         }},
        {"another call is still up",
         [&] {
             stack = {third, CallSnapshot{"held", false, true, false}};
             tell(endedOut, st(S::ENDED));
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        make(std::nullopt);
        log.events.clear();
        stack = {third, kOutConfirmed};
        tell(third, st(S::CALL_INITIATION));
        run(300ms);
        row.then();
        run(10'000ms);
        for (const auto& play : plays())
            EXPECT_EQ(play, cue);
        EXPECT_FALSE(ringing->shouldRing());
    }
}

// Settings that are there but unreadable: the plug-in is asked for the file on each of its six
// paths 100 ms apart (it plays none), and the default device rings meanwhile.
TEST_F(InboundRinging, UnreadableSettingsTryThePluginAndRingOnTheDefault) {
    log.devices = kDevices;
    make(std::string(""));
    tell(kIn, st(S::CALL_INITIATION));
    // Six attempts 100 ms apart begin between 0 and 500 ms, so one second also covers the final
    // giving up.
    run(1000ms);
    EXPECT_EQ(plays(), std::vector<std::string>{"ring play ringtone.mp3 loop=1 on default at 100"});
    std::vector<std::string> paths;
    for (const auto& r : plugin.received)
        paths.push_back(r.text("filePath"));
    EXPECT_EQ(paths, (std::vector<std::string>{"ringtone", "ringtone.mp3", "audio/ringtone.mp3",
                                               "audio/ringtone", "assets/audio/ringtone.mp3",
                                               "assets/audio/ringtone"}));
    EXPECT_TRUE(
        logged("DesktopInboundCallManager: All VennariKit fallback paths failed, giving up"));
}

// A player that cannot play: the fall-back is tried as well.
TEST_F(InboundRinging, APlayerFailureTriesThePlugin) {
    log.devices = kDevices;
    // The failure comes from the player and not from the settings, which are simply absent here.
    // No play line is written, and the six requests show that the fall-back went through all its
    // paths.
    log.failPlay = "no audio output";
    make(std::nullopt);
    tell(kIn, st(S::CALL_INITIATION));
    run(1000ms);
    EXPECT_TRUE(plays().empty());
    EXPECT_EQ(plugin.received.size(), 6u);
    EXPECT_TRUE(
        logged("DesktopInboundCallManager: Failed to start ringtone playback: no audio output"));
}

// The first ring waits for the media engine's load (here a fake one, handed over on the loop as
// in the product) before it makes its players: it rings once the load has ended, rings nothing
// when answered before, goes on without players when the load failed, and rings once when a call
// ended and the next one came while the engine loaded.
TEST_F(InboundRinging, TheFirstRingWaitsForTheMediaEngine) {
    struct Row {
        const char* name;
        bool answeredWhileLoading;
        bool nextCallWhileLoading;
        std::string loadError;
        std::vector<std::string> plays;
        const char* line;
    };
    // The last row has two calls waiting on one load and must still yield one ring, for the call
    // that is current. Only the answered row makes no players at all; after a failed load both are
    // requested and refused, which leads to the "player is null" line.
    const std::vector<Row> rows = {
        {"loaded",
         false,
         false,
         "",
         {"ring play ringtone.mp3 loop=1 on default at 100"},
         "Ringtone playback started successfully on default"},
        {"answered while loading",
         true,
         false,
         "",
         {},
         "Media engine loaded but stop was already requested, aborting playback"},
        {"the load failed",
         false,
         false,
         "cannot load libmpv.so.2",
         {},
         "Cannot start playing - player is null"},
        {"a call ended and the next came while loading",
         false,
         true,
         "",
         {"ring play ringtone.mp3 loop=1 on default at 100"},
         "Ringtone playback started successfully on default"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        log = {};
        log.devices = kDevices;
        playersMade = 0;
        refusePlayers = false;
        // Declared before the engine, whose load function writes to it by reference. It holds the
        // engine's completion callback, so the test decides when the load ends and with what
        // error.
        std::function<void(const std::string&)> finishLoad;
        // The first function stands for the load and merely keeps its callback, the second queues
        // work on the Qt loop so that it runs in a later turn, and the third yields no player
        // because the ring's players come from createPlayer.
        platform::MediaEngine engine(
            [&](std::function<void(const std::string&)> done) { finishLoad = std::move(done); },
            [](std::function<void()> work) {
                QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                          Qt::QueuedConnection);
            },
            [](std::string*) { return std::unique_ptr<platform::AudioPlayer>(); });
        make(std::nullopt,
             [&engine]() -> QCoro::Task<> { co_await platform::mediaEngineLoaded(engine); });
        tell(kIn, st(S::CALL_INITIATION));
        run(1000ms);
        EXPECT_EQ(playersMade, 0) << "players made before the engine loaded";
        EXPECT_TRUE(plays().empty());
        // Calling an empty std::function throws, so the test must stop here if the ring never
        // asked for the load.
        ASSERT_TRUE(finishLoad) << "the ring did not start the load";
        if (row.answeredWhileLoading)
            tell(kInConfirmed, st(S::ACCEPTED));
        if (row.nextCallWhileLoading) {
            tell(kIn, st(S::ENDED));
            const CallSnapshot next{"in-2", true, false, false};
            stack = {next};
            tell(next, st(S::CALL_INITIATION));
            run(300ms);
        }
        // Set before the load is finished, because the players are requested as soon as the
        // waiting ring resumes. An error text stands for a failed load, after which the factory
        // gives no players.
        refusePlayers = !row.loadError.empty();
        finishLoad(row.loadError);
        spin();
        run(300ms);
        EXPECT_EQ(plays(), row.plays);
        EXPECT_EQ(playersMade, row.answeredWhileLoading ? 0 : 2);
        EXPECT_TRUE(logged(row.line));
        // mediaLoaded refers to the engine of this pass, so the manager is removed before the
        // engine goes out of scope.
        ringing.reset();
    }
}

// The call manager's one stop of every ringing sound reaches both: the plug-in's ring-back and
// the inbound players.
TEST_F(InboundRinging, StopAllRingingStopsTheRingBackAndTheRingtone) {
    log.devices = kDevices;
    make(std::nullopt);
    tell(kIn, st(S::CALL_INITIATION));
    run(300ms);
    ASSERT_TRUE(ringing->shouldRing());
    CallSoundEffectManager::Dependencies sd;
    sd.clock = &clock;
    // The ring-back goes through the same channel as the kit and so ends in the same plug-in
    // record. sounds is declared before the call manager, which is given a pointer to it.
    sd.channel = &kitChannel;
    CallSoundEffectManager sounds(std::move(sd));
    sounds.onCallState(kOut, st(S::PROGRESS, 180));
    spin();
    ASSERT_TRUE(sounds.ringing());
    CallManager::Dependencies deps;
    deps.clock = &clock;
    deps.sounds = &sounds;
    deps.inboundRinging = ringing.get();
    auto manager = CallManager::create(std::move(deps));
    // Both records are emptied once both sounds are running, so what is compared below comes from
    // stopAllRinging() alone: one stop for the plug-in and one for each player, including the idle
    // second one.
    plugin.received.clear();
    log.events.clear();
    manager->stopAllRinging();
    spin();
    EXPECT_FALSE(sounds.ringing());
    EXPECT_FALSE(ringing->shouldRing());
    EXPECT_EQ(plugin.methods(), std::vector<std::string>{"stopRing"});
    EXPECT_EQ(log.events, (std::vector<std::string>{"ring stop", "ringDevice stop"}));
}

}  // namespace
}  // namespace vennari::sip::test
