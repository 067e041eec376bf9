// The audio settings: the name rules that pair microphones with outputs and pick devices worth
// switching to, the stored record's writes, and the state holder over a fake sound server and
// call layer: first-launch defaults and restoring after a fallback, the output-volume guard,
// the volumes' destinations, device choices (also two at once), the ring and microphone tests
// (a recording that cannot start ends with an error), and the supervision of outputs unplugged
// and plugged back during and outside calls.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <functional>

#include "app/features/audio_settings/bloc/audio_devices.h"
#include "app/features/audio_settings/presentation/audio_platform_ports.h"
#include "platform/media_player/media_player.h"
#include "tests/app/features/audio_settings/audio_settings_fakes.h"
#include "tests/platform/preferences/fake_preference_store.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::AudioWorld;
using Json = nlohmann::ordered_json;

// With parentheses in the text, what they hold becomes the name, and several groups are joined:
// "(Front) (Rear)" gives "front rear". Without parentheses the whole text is used, with
// underscores dropped and not turned into spaces, so "USB_Audio_Device" ends as one word. Lower
// case and collapsed spaces let differently written labels compare equal.
TEST(AudioDeviceNames, ExactNamesPairAHeadsetsMicrophoneWithItsSpeakers) {
    const struct {
        const char* text;
        const char* exact;
    } names[] = {
        {"Speakers (Jabra Evolve 65)", "jabra evolve 65"},
        {"  Headset   Microphone (Jabra  Evolve 65) ", "jabra evolve 65"},
        {"Realtek® Audio (Front) (Rear)", "front rear"},
        {"USB_Audio_Device", "usbaudiodevice"},
        {"", ""},
    };
    for (const auto& n : names)
        EXPECT_EQ(extractExactDeviceName(n.text), n.exact) << n.text;

    // Worked numbers for the overlap rule: "jabra evolve 65" has three words, so two must be
    // shared. "Jabra Link 380" shares one and fails, "Jabra Evolve" shares two and passes. An
    // empty microphone label counts as a match with whatever output it is compared to, so an
    // unlabelled microphone is not ruled out.
    const struct {
        const char* label;
        const char* description;
        bool match;
    } pairs[] = {
        {"Headset Microphone (Logi USB Headset)", "Speakers (Logi USB Headset)", true},
        {"Microphone Array (Intel)", "Speakers (Realtek Audio)", false},
        {"", "Speakers (Realtek Audio)", true},
        // Half of the output's words, rounded up, must be shared.
        {"Microphone (Jabra Link 380)", "Speakers (Jabra Evolve 65)", false},
        {"Microphone (Jabra Evolve)", "Speakers (Jabra Evolve 65)", true},
    };
    for (const auto& p : pairs)
        EXPECT_EQ(isMatchingDevice(p.label, p.description), p.match)
            << p.label << " / " << p.description;
}

// Pairing picks the first device of the other kind that names the same physical device, and
// reports every pair it compared up to that one.
TEST(AudioDeviceNames, PairingTakesTheFirstMatchOfTheOtherKind) {
    const InputDeviceInfo builtIn{"in-1", "Microphone Array (Intel)"};
    const InputDeviceInfo jabraMic{"in-2", "Headset Microphone (Jabra Evolve 65)"};
    // A later microphone that also names the Jabra. It is there to show that the search ends at
    // the first match and does not look for a better one further down.
    const InputDeviceInfo otherJabra{"in-3", "Microphone (Jabra Evolve 65) #2"};
    const OutputDeviceInfo realtek{"out-1", "Speakers (Realtek Audio)"};
    // The spaces around the description must not prevent the match, and the device has to come
    // back with them, since the result is compared with this same object.
    const OutputDeviceInfo jabra{"out-2", " Speakers (Jabra Evolve 65) "};
    std::vector<std::string> compared;
    // Writes one line per compared pair, microphone first, with " match" added when the pair fits.
    // The order of the lines is therefore the order of the search.
    const PairingTrace trace = [&](const InputDeviceInfo& i, const OutputDeviceInfo& o, bool m) {
        compared.push_back(i.id + "/" + o.name + (m ? " match" : ""));
    };

    // "in-3" does not appear in the trace: once in-2 fits, the rest of the list is not looked at.
    EXPECT_EQ(inputMatching({builtIn, jabraMic, otherJabra}, jabra, trace), jabraMic);
    EXPECT_EQ(compared, (std::vector<std::string>{"in-1/out-2", "in-2/out-2 match"}));
    compared.clear();
    // The search now runs over the outputs, yet the trace still gets the microphone first, so both
    // directions can share one trace function.
    EXPECT_EQ(outputMatching({realtek, jabra}, jabraMic, trace), jabra);
    EXPECT_EQ(compared, (std::vector<std::string>{"in-2/out-1", "in-2/out-2 match"}));

    // Without a match the result is empty and not the first device of the list; the caller has to
    // handle "no partner". An empty list ends the same way.
    EXPECT_FALSE(inputMatching({builtIn}, jabra));
    EXPECT_FALSE(inputMatching({}, jabra));
    EXPECT_FALSE(outputMatching({realtek}, jabraMic));
}

// Outputs are known by name and description, microphones by id and label: the system device
// is found by the first, and the device lists log both.
TEST(AudioDeviceNames, TheSystemDeviceGoesFirstAndTheListsLogLabelAndId) {
    std::vector<OutputDeviceInfo> outputs = {{"a", "Out A"}, {"b", "Out B"}, {"c", "Out C"}};
    // Moving "c" to the front keeps the order of the others: a, b, c becomes c, a, b. A swap of
    // the first and last entries would give c, b, a and fail the log below.
    putSystemFirst(outputs, "c");
    putSystemFirst(outputs, "Out B");  // a description is not a name
    // The log numbers the entries from 0 and puts a comma after each entry but the last. For
    // outputs the description is logged as the label and the name as the id.
    EXPECT_EQ(buildOutputDeviceListLog("Outputs", outputs),
              "Outputs, count 3\n[0]: label=Out C, id=c,\n[1]: label=Out A, id=a,\n"
              "[2]: label=Out B, id=b");

    std::vector<InputDeviceInfo> inputs = {{"1", "Mic One"}, {"2", "Mic Two"}};
    putSystemFirst(inputs, "2");
    // An id that is not in the list leaves the order alone, so a system device the listing does
    // not contain does no harm here.
    putSystemFirst(inputs, "missing");
    EXPECT_EQ(buildInputDeviceListLog("Inputs", inputs),
              "Inputs, count 2\n[0]: label=Mic Two, id=2,\n[1]: label=Mic One, id=1");
    EXPECT_EQ(buildInputDeviceListLog("Inputs", {}), "Inputs, count 0");
}

TEST(AudioDeviceNames, JunkAndSwitchWorthyOutputs) {
    // The two answers are separate: a device can be neither junk nor worth switching to, such as
    // the default-device alias, the virtual sink or an output without a description. The
    // "virtual-sink" row carries a real headset's description, so its name alone has to rule it
    // out.
    const struct {
        OutputDeviceInfo device;
        bool junk;
        bool worthSwitching;
    } cases[] = {
        {{"auto", "Autoselect device"}, true, false},
        {{"wasapi/{1}", "Default Device (Speakers)"}, false, false},
        {{"wasapi/{2}", "Communications default"}, true, false},
        {{"wasapi/{3}", "Microsoft Teams Audio"}, true, false},
        {{"virtual-sink", "Speakers (Jabra Evolve 65)"}, false, false},
        {{"pulse/zoom", "ZoomAudioDevice"}, false, false},
        {test::jabra(), false, true},
        {{"pulse/x", ""}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isJunkDevice(c.device), c.junk) << c.device.description;
        EXPECT_EQ(isValidOutputDevice(c.device), c.worthSwitching) << c.device.description;
    }
    // The guess rests on the text of the name, with no query to the system: "Hands-Free" or the
    // headset's model wording is all there is to go by.
    EXPECT_TRUE(looksLikeBluetoothDevice("WH-1000XM4 Hands-Free"));
    EXPECT_FALSE(looksLikeBluetoothDevice("Built-in Audio Analog Stereo"));
}

TEST(AudioDeviceNames, WebRtcIdsAndTheSelectorsEntries) {
    const std::vector<WebRtcDeviceEntry> entries = {
        {"in-1", "audioinput", "Headset Microphone (Jabra Evolve 65)"},
        {"out-1", "audiooutput", "Speakers (Jabra Evolve 65)"},
        {"out-2", "audiooutput", "Jabra Evolve 65"}};
    // out-1 comes first and its label contains the wanted name, but out-2 carries exactly that
    // name and wins: an exact label goes before one that merely contains the text.
    EXPECT_EQ(findWebRtcDeviceId(entries, "Jabra Evolve 65", "audiooutput"), "out-2");
    // No microphone is labelled exactly "Jabra Evolve 65", so the label containing it is taken.
    // The kind is checked too, otherwise out-2 would be returned here.
    EXPECT_EQ(findWebRtcDeviceId(entries, "Jabra Evolve 65", "audioinput"), "in-1");
    // An unknown device gives an empty id, not the id of some other device.
    EXPECT_EQ(findWebRtcDeviceId(entries, "Logi", "audiooutput"), "");

    using test::jabra;
    using test::logi;
    using test::speakers;
    // A repeat shows once; the current device, missing from the list, comes last.
    EXPECT_EQ(selectorItems<OutputDeviceInfo>({speakers(), jabra(), speakers()}, logi()),
              (std::vector<OutputDeviceInfo>{speakers(), jabra(), logi()}));
    // When the current device is already listed it keeps its place and is not added a second time.
    EXPECT_EQ(selectorItems<OutputDeviceInfo>({speakers(), jabra()}, jabra()),
              (std::vector<OutputDeviceInfo>{speakers(), jabra()}));
}

// Creation and change are separate steps: createIfMissing reports whether it stored, and a second
// creator gets false and leaves the record as it is, so two start-up paths cannot overwrite one
// another.
TEST(AudioRecord, AChangeKeepsEveryOtherKeyAndOnlyTheFirstCreatorStores) {
    AudioWorld w;
    EXPECT_EQ(w.prefs->getUserDevicePreference(), std::nullopt);
    EXPECT_FALSE(w.prefs->hasSeenFirstRunBanner());
    AudioSettingsRecord first;
    first.outputDevice = "A";
    first.outputVolume = 0.8;
    EXPECT_TRUE(w.prefs->createIfMissing(first));
    AudioSettingsRecord second;
    second.outputDevice = "B";
    EXPECT_FALSE(w.prefs->createIfMissing(second));
    // Two updates, each touching one field. The values from the creation, "A" and 0.8, have to
    // survive both, which would fail if an update wrote a fresh record holding just its own field.
    w.prefs->update([](AudioSettingsRecord& r) { r.ringVolume = 1; });
    w.prefs->update([](AudioSettingsRecord& r) { r.userPreferredOutputDevice = "A"; });
    const Json r = w.record();
    EXPECT_EQ(r["outputDevice"], "A");
    EXPECT_EQ(r["outputVolume"], 0.8);
    EXPECT_EQ(r["ringVolume"], 1);
    EXPECT_EQ(r["userPreferredOutputDevice"], "A");
    EXPECT_TRUE(r["lastUpdated"].is_string());
    w.prefs->markFirstRunBannerSeen();
    EXPECT_TRUE(w.prefs->hasSeenFirstRunBanner());
}

// The record is read into its fields; what another version wrote, or a value of another kind,
// stays in the stored object untouched, and a level that is no number reads as the default.
TEST(AudioRecord, KeysItDoesNotReadStayAsTheyWere) {
    AudioWorld w;
    // Written as raw JSON, because the typed record could not hold a text as a volume or a key it
    // does not know.
    w.store_(Json{{"outputVolume", "loud"},
                  {"inputVolume", 1},
                  {"isBluetooth", "yes"},
                  {"futureKey", {{"nested", true}}},
                  {"outputDevice", "A"}});
    const auto read = w.prefs->record();
    ASSERT_TRUE(read);
    // The unusable text reads as "not set", and outputLevel() then supplies the default. The
    // integer 1 is a number and is read as 1.0.
    EXPECT_EQ(read->outputVolume, std::nullopt);
    EXPECT_EQ(read->outputLevel(), AudioSettingsRecord::kDefaultLevel);
    EXPECT_EQ(read->inputLevel(), 1.0);
    EXPECT_EQ(read->isBluetooth, std::nullopt);
    EXPECT_EQ(read->outputDevice, "A");
    // isBluetooth was stored as a text of the wrong kind, but assigning the field replaces it.
    // outputVolume is just as unreadable and is not assigned, so "loud" has to stay.
    w.prefs->update([](AudioSettingsRecord& r) {
        r.outputDevice = "B";
        r.isBluetooth = false;
    });
    const Json r = w.record();
    EXPECT_EQ(r["outputVolume"], "loud");
    // The type is checked because the JSON library compares 1 and 1.0 as equal: a plain comparison
    // would not notice that the value had been written back as a floating-point number.
    EXPECT_TRUE(r["inputVolume"].is_number_integer()) << "an unchanged value is not rewritten";
    EXPECT_EQ(r["futureKey"], (Json{{"nested", true}}));
    EXPECT_EQ(r["outputDevice"], "B");
    EXPECT_EQ(r["isBluetooth"], false);
    // Not an object: nothing is read.
    w.prefs->setUserDevicePreference("[1, 2]");
    EXPECT_FALSE(w.prefs->record());
}

TEST(AudioSettingLoad, TheFirstLaunchStoresTheSystemDevicesAtDefaultLevels) {
    AudioWorld w;
    // The sound server's default output is listed second: it still comes first.
    w.endpoints.outputs = {test::jabra(), test::speakers()};
    w.make();
    // The defaults are stored by their own event, ahead of the load. The load further down then
    // finds a record and adds the output's id to it.
    w.bloc->add(SetDefaultAudioSettingsEvent{});
    w.run();
    Json r = w.record();
    EXPECT_EQ(r["outputDevice"], "Built-in Audio Analog Stereo");
    EXPECT_EQ(r["ringDevice"], "Built-in Audio Analog Stereo");
    EXPECT_EQ(r["inputDevice"], "Built-in Audio Analog Stereo");
    for (const char* level : {"inputVolume", "outputVolume", "ringVolume"})
        EXPECT_EQ(r[level], 0.8) << level;
    EXPECT_EQ(r["useSeparateRingDevice"], false);
    EXPECT_FALSE(r.contains("outputDeviceId")) << "until a load writes it";
    // The call layer is given its own device id, "out-1", found through the device's label; the
    // tones take the description. Neither is the sound server's name, which is what outputDeviceId
    // holds after the load.
    EXPECT_TRUE(w.calls.saw("webrtc output out-1"));
    EXPECT_TRUE(w.calls.saw("dtmf Built-in Audio Analog Stereo"));

    w.bloc->add(InitializeAudioSettingsEvent{false, false});
    // Checked before the clock runs: the state is already "loading" when add returns, so a page
    // opened at this moment does not show old settings.
    EXPECT_EQ(w.bloc->state().kind, AudioSettingState::Kind::loading);
    w.run();
    ASSERT_TRUE(w.bloc->state().isLoaded());
    EXPECT_EQ(w.s().outputDevice, test::speakers());
    EXPECT_EQ(w.s().availableOutputDevices.size(), 2u);
    EXPECT_EQ(w.record()["outputDeviceId"], test::speakers().name);
    EXPECT_EQ(w.bloc->microphoneAvailable(), true);
}

TEST(AudioSettingLoad, NoMicrophoneEndsInTheNoDevicesStateThatTheDialPadWarnsOf) {
    AudioWorld w;
    w.endpoints.inputs.clear();
    w.make();
    // Three answers are possible: empty while nothing has been loaded, then true or false. A
    // warning must be tied to false, not to "not true", or it would appear before the first load
    // ends.
    EXPECT_EQ(w.bloc->microphoneAvailable(), std::nullopt);
    w.bloc->add(InitializeAudioSettingsEvent{false, false});
    w.run();
    ASSERT_EQ(w.bloc->state().kind, AudioSettingState::Kind::error);
    EXPECT_EQ(w.bloc->state().message, "Failed to load audio devices: no input device");
    EXPECT_EQ(w.bloc->microphoneAvailable(), false);
}

TEST(AudioSettingLoad, AStartAfterAFallbackRestoresTheDevicesUsedBefore) {
    // Both cases start from the same fallen-back record and differ in the user's own preferred
    // output. That field decides whether the previous devices come back.
    const struct {
        const char* preferredOutput;
        OutputDeviceInfo expected;
    } cases[] = {
        {"Speakers (Jabra Evolve 65)", test::jabra()},
        // The user chose the built-in speakers themselves: they stay.
        {"Built-in Audio Analog Stereo", test::speakers()},
    };
    for (const auto& c : cases) {
        AudioWorld w;
        // The state a session leaves when it ended on the fallback: the current devices are the
        // built-in ones, and the previous* keys name what was in use before. The output volume of
        // 0.5 differs from the default of 0.8, so a restore that reset the level would show.
        w.store_(Json{{"outputDevice", "Built-in Audio Analog Stereo"},
                      {"inputDevice", "Built-in Audio Analog Stereo"},
                      {"ringDevice", "Built-in Audio Analog Stereo"},
                      {"outputVolume", 0.5},
                      {"userPreferredOutputDevice", c.preferredOutput},
                      {"userPreferredInputDevice", "Headset Microphone (Jabra Evolve 65)"},
                      {"previousInput", "Headset Microphone (Jabra Evolve 65)"},
                      {"previousOutput", "Speakers (Jabra Evolve 65)"},
                      {"previousRing", "Speakers (Jabra Evolve 65)"}});
        w.start();
        ASSERT_TRUE(w.bloc->state().isLoaded()) << c.preferredOutput;
        EXPECT_EQ(w.s().outputDevice, c.expected) << c.preferredOutput;
        EXPECT_EQ(w.s().outputVolume, 0.5);
        EXPECT_EQ(w.record()["outputDevice"], c.expected.description);
        // The restore changes the current device but not the user's preference, which a later
        // start needs to make the same decision.
        EXPECT_EQ(w.record()["userPreferredOutputDevice"], c.preferredOutput) << "kept";
    }
}

TEST(AudioSettingDevices, TheMicrophoneListIsTakenOnceItHoldsStill) {
    using test::builtInMic;
    using test::jabraMic;
    const std::vector<InputDeviceInfo> one = {builtInMic()};
    const std::vector<InputDeviceInfo> two = {builtInMic(), jabraMic()};
    // The list is accepted after three equal non-empty listings. In the second case the empty
    // listing neither counts nor resets: two, empty, two, two is accepted at the fourth. In the
    // third case the count begins anew at the second listing and is also full at the fourth.
    const struct {
        const char* name;
        std::deque<std::vector<InputDeviceInfo>> listings;
        std::vector<InputDeviceInfo> tail;
        int listingsMade;
        std::vector<InputDeviceInfo> result;
    } cases[] = {
        {"steady", {two, two, two}, two, 3, two},
        {"an empty listing counts for nothing", {two, {}, two, two}, two, 4, two},
        {"a new id starts the count again", {one, two, two, two}, two, 4, two},
        {"never steady", {one, two, one, two, one, two, one, two}, {}, 40, two},
    };
    for (const auto& c : cases) {
        AudioWorld w;
        w.make();
        w.endpoints.listings = c.listings;
        w.endpoints.inputs = c.tail;
        // Eight listings from the table and 32 from this loop make 40, the most the wait asks for.
        // They alternate, so three equal ones never follow each other; the last has i = 31, which
        // is odd, so the result is the longer list. The empty tail would show if one more listing
        // were made.
        if (std::string(c.name) == "never steady")
            for (int i = 0; i < 32; ++i)
                w.endpoints.listings.push_back(i % 2 ? two : one);
        std::optional<std::vector<InputDeviceInfo>> result;
        // The holder and the result are passed as parameters and not captured: a coroutine keeps
        // its parameters in its frame, while a lambda's captures live in the lambda object, which
        // here is a temporary gone after the first suspension.
        auto waiting = [](AudioSettingBloc& b,
                          std::optional<std::vector<InputDeviceInfo>>& out) -> QCoro::Task<> {
            out = co_await b.waitForInputDevices();
        }(*w.bloc, result);
        // Long enough for the 40 listings of the slowest case; the steady cases finish well before
        // it.
        w.run(20s);
        ASSERT_TRUE(result) << c.name;
        EXPECT_EQ(*result, c.result) << c.name;
        EXPECT_EQ(w.endpoints.inputListings, c.listingsMade) << c.name;
    }
}

// A holder destroyed while its loads wait (before the first listing, between listings, before
// the outputs are read) leaves no wait on the clock and asks the sound server nothing more.
TEST(AudioSettingDevices, AHolderDestroyedWhileItsLoadsWaitLeavesNothingPending) {
    for (const auto step : {0ms, 1300ms, 1500ms, 1800ms}) {
        SCOPED_TRACE(step.count());
        AudioWorld w;
        w.make();
        w.bloc->add(SetDefaultAudioSettingsEvent{});
        w.bloc->add(InitializeAudioSettingsEvent{false, false});
        w.run(step);
        // Makes sure the holder really is destroyed in the middle of a wait. Without these two
        // checks a faster load would let the test pass while proving nothing.
        ASSERT_GT(w.clock.pendingTimers(), 0u);
        ASSERT_FALSE(w.bloc->state().isLoaded());
        const int listings = w.endpoints.inputListings;
        // Destroying the holder has to cancel its waits there and then. The checks below follow
        // without moving the clock, so a timer left to run out by itself would still be counted.
        w.bloc.reset();
        EXPECT_EQ(w.clock.pendingTimers(), 0u);
        EXPECT_EQ(w.endpoints.inputListings, listings);
        EXPECT_TRUE(w.calls.log.empty());
    }
}

TEST(AudioSettingVolumes, TheSystemLevelIsIgnoredRightAfterADeviceChangeAndTakenLater) {
    AudioWorld w;
    w.start();
    ASSERT_TRUE(w.bloc->state().isLoaded());
    // The start sends levels of its own; they are dropped so that the next checks see just what
    // the events cause.
    w.endpoints.volumeSet.clear();
    // A step below the tolerance sends nothing.
    w.bloc->add(UpdateOutputVolumeEvent{0.805, false});
    w.run(1s);
    EXPECT_TRUE(w.endpoints.volumeSet.empty());
    // 0.805 would reach the call as 81 percent. The step from 0.8 is 0.005, too small to be passed
    // on.
    EXPECT_FALSE(w.calls.saw("call output 81"));

    // Starts the guard period. A system level reported soon after a switch belongs to the new
    // endpoint and is not a wish of the user, so it must not replace the stored 0.8.
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, true});
    w.run(1s);
    w.endpoints.mixer(0.3);  // the new endpoint's own level, 1 s after the switch
    w.run(1s);
    EXPECT_EQ(w.s().outputVolume, 0.8);
    EXPECT_EQ(w.record()["outputVolume"], 0.8);
    ASSERT_FALSE(w.endpoints.volumeSet.empty());
    EXPECT_EQ(w.endpoints.volumeSet.back(), 0.8) << "the stored level is put back";

    // One second, one more and these five put the next report 7 s after the switch, when the guard
    // no longer holds.
    w.run(5s);
    w.endpoints.volumeSet.clear();
    w.endpoints.mixer(0.3);  // 7 s after the switch: the user's own change
    w.run(1s);
    EXPECT_EQ(w.s().outputVolume, 0.3);
    EXPECT_EQ(w.record()["outputVolume"], 0.3);
    EXPECT_TRUE(w.calls.saw("call output 30"));
    // The level came from the system mixer. Sending it back could set off another report and have
    // the two sides answer each other.
    EXPECT_TRUE(w.endpoints.volumeSet.empty()) << "not sent back to the system";

    w.bloc->add(UpdateOutputVolumeEvent{0.6, false});
    w.run(1s);
    EXPECT_EQ(w.endpoints.volumeSet, std::vector<double>{0.6}) << "a slider's level goes to it";
}

TEST(AudioSettingVolumes, TheMicrophoneLevelGoesToTheCallOrTheApplication) {
    for (bool inCall : {true, false}) {
        AudioWorld w;
        w.start();
        // Set after the start, so the load is the same in both rounds and the level's destination
        // is chosen when the event is handled.
        w.calls.active = inCall;
        w.bloc->add(UpdateInputVolumeEvent{0.4});
        w.run(1s);
        // Comparing with inCall checks both directions: in a call the level must reach the call
        // and not the application, outside a call the reverse. It is stored either way.
        EXPECT_EQ(w.calls.saw("call input 40"), inCall);
        EXPECT_EQ(w.calls.saw("app input 40"), !inCall);
        EXPECT_EQ(w.record()["inputVolume"], 0.4);
    }
}

TEST(AudioSettingVolumes, ReleasingTheRingSliderPlaysOneRingTest) {
    AudioWorld w;
    w.start();
    w.bloc->add(UpdateRingVolumeEvent{0.5, false});
    // These stand for a slider being dragged: the level changes, but no sound may start until the
    // release, or each step would set off a ring.
    w.bloc->add(UpdateRingVolumeEvent{0.6, false});
    w.run(1s);
    EXPECT_TRUE(w.players.lines.empty());
    EXPECT_FALSE(w.checks().isRingTestPlaying);
    // The release repeats the level 0.6, which is already set. The ring has to play all the same,
    // so an unchanged level must not end the handling early.
    w.bloc->add(UpdateRingVolumeEvent{0.6, true});
    w.run(1s);
    EXPECT_TRUE(w.checks().isRingTestPlaying);
    // The device is set before the volume, and the volume arrives in percent, 0.6 as 60.
    EXPECT_EQ(w.players.lines.at(0), "device " + test::speakers().name);
    EXPECT_EQ(w.players.lines.at(1), "volume 60");
    EXPECT_EQ(w.record()["ringVolume"], 0.6);
}

TEST(AudioSettingChoices, AnOutputChosenInACallBringsItsOwnMicrophone) {
    const struct {
        OutputDeviceInfo output;
        // The second case picks the speakers that are already in use. It still has to be stored as
        // the user's preference, so "same device" is no reason to skip the work.
        InputDeviceInfo microphone;
    } cases[] = {{test::jabra(), test::jabraMic()}, {test::speakers(), test::builtInMic()}};
    for (const auto& c : cases) {
        AudioWorld w;
        w.start();
        w.calls.active = true;
        // The start already sends lines for the built-in speakers. Without clearing them, the
        // "dtmf" check of the second case could be met by the start alone.
        w.calls.log.clear();
        w.bloc->add(UpdateOutputDeviceEvent{c.output, true, true});
        w.run(2s);
        EXPECT_EQ(w.s().inputDevice, c.microphone) << c.output.description;
        EXPECT_EQ(w.s().outputDevice, c.output);
        const Json r = w.record();
        EXPECT_EQ(r["userPreferredOutputDevice"], c.output.description);
        EXPECT_EQ(r["userPreferredInputDevice"], c.microphone.label);
        EXPECT_EQ(r["outputDeviceId"], c.output.name);
        EXPECT_TRUE(w.calls.saw("dtmf " + c.output.description));
        EXPECT_TRUE(w.prefs->hasSeenFirstRunBanner());
        EXPECT_EQ(w.toasts.back(), "Your preferred device has been saved successfully.");
    }
}

TEST(AudioSettingChoices, AMicrophoneChosenInACallBringsItsOwnSpeakers) {
    const struct {
        InputDeviceInfo microphone;
        OutputDeviceInfo output;
    } cases[] = {{test::jabraMic(), test::jabra()}, {test::builtInMic(), test::speakers()}};
    for (const auto& c : cases) {
        AudioWorld w;
        w.start();
        w.calls.active = true;
        // The mirror of the test above: here the microphone is the choice and the output follows.
        // The output's id and the tones have to follow as well, or the record would name one
        // device and carry the id of another.
        w.bloc->add(UpdateInputDeviceEvent{c.microphone, false, true, true});
        w.run(2s);
        EXPECT_EQ(w.s().inputDevice, c.microphone) << c.microphone.label;
        EXPECT_EQ(w.s().outputDevice, c.output) << c.microphone.label;
        const Json r = w.record();
        EXPECT_EQ(r["userPreferredInputDevice"], c.microphone.label);
        EXPECT_EQ(r["userPreferredOutputDevice"], c.output.description);
        EXPECT_EQ(r["outputDeviceId"], c.output.name);
        EXPECT_TRUE(w.calls.saw("dtmf " + c.output.description));
    }
}

// Handlers interleave at their awaits: choices made while another is still being applied all
// reach the record.
TEST(AudioSettingChoices, ChoicesMadeWhileAnotherIsAppliedAllReachTheRecord) {
    AudioWorld w;
    w.start();
    // Keeps the first choice waiting for half a second, during which the other three are handled.
    // A handler that wrote back a copy of the record taken before its wait would erase what the
    // others stored meanwhile.
    w.calls.outputDelay = 500ms;
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, false});
    w.bloc->add(UpdateRingDeviceEvent{test::jabra()});
    w.bloc->add(UpdateRingVolumeEvent{0.3, false});
    w.bloc->add(UpdateInputDeviceEvent{test::jabraMic(), false, false, false});
    w.run(2s);
    const Json r = w.record();
    EXPECT_EQ(r["outputDevice"], "Speakers (Jabra Evolve 65)");
    EXPECT_EQ(r["ringDevice"], "Speakers (Jabra Evolve 65)");
    EXPECT_EQ(r["ringVolume"], 0.3);
    EXPECT_EQ(r["inputDevice"], "Headset Microphone (Jabra Evolve 65)");
    EXPECT_EQ(r["userPreferredInputDevice"], "Headset Microphone (Jabra Evolve 65)");
}

// A holder that goes while the call layer lists its devices points no call device anywhere
// once the list comes.
TEST(AudioSettingChoices, AHolderGoneWhileTheDevicesAreListedSelectsNoCallDevice) {
    AudioWorld w;
    w.start();
    w.calls.log.clear();
    w.calls.devicesDelay = 500ms;
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, false});
    // The list is due at 500 ms, so the holder is gone with the request still open. The second
    // that follows lets the answer arrive with no holder left to use it.
    w.run(100ms);
    w.bloc.reset();
    w.run(1s);
    EXPECT_EQ(std::count_if(w.calls.log.begin(), w.calls.log.end(),
                            [](const std::string& line) { return line.starts_with("webrtc "); }),
              0);
}

// A choice the call layer cannot apply is shown as failed and not stored.
TEST(AudioSettingChoices, AChoiceTheCallLayerCannotApplyIsShownAndNotStored) {
    AudioWorld w;
    w.start();
    // The tones are one of several things an output choice sets. Their failure alone has to fail
    // the whole choice, before the record is written.
    w.calls.dtmfFails = true;
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, true});
    w.run(2s);
    EXPECT_EQ(w.s().errorMessage,
              "Failed to set output device: the tones cannot play on Speakers (Jabra Evolve 65)");
    EXPECT_EQ(w.record()["outputDevice"], "Built-in Audio Analog Stereo");
    // The preference must stay out too: if it were stored, the next start could try to restore a
    // device that was never applied.
    EXPECT_FALSE(w.record().contains("userPreferredOutputDevice"));
    EXPECT_EQ(std::count(w.toasts.begin(), w.toasts.end(),
                         "Your preferred device has been saved successfully."),
              0);
}

TEST(AudioSettingChoices, ThePanelOutsideACallShowsChoicesUntilConfirmed) {
    AudioWorld w;
    w.start();
    // The panel's events change the state alone, so closing it without confirming leaves the
    // record on the old devices.
    w.bloc->add(UpdateOutputDeviceUIEvent{test::jabra()});
    w.bloc->add(UpdateInputDeviceUIEvent{test::jabraMic()});
    w.run(1s);
    EXPECT_EQ(w.s().outputDevice, test::jabra());
    EXPECT_EQ(w.record()["outputDevice"], "Built-in Audio Analog Stereo") << "not stored yet";
    // Confirming stores what the state shows. The ring device was not chosen in the panel; it
    // takes the chosen output along with its preference key.
    w.bloc->add(ConfirmAudioDevicesEvent{});
    w.run(1s);
    const Json r = w.record();
    for (const char* key :
         {"outputDevice", "ringDevice", "userPreferredOutputDevice", "userPreferredRingDevice"})
        EXPECT_EQ(r[key], "Speakers (Jabra Evolve 65)") << key;
    EXPECT_EQ(r["userPreferredInputDevice"], "Headset Microphone (Jabra Evolve 65)");
    EXPECT_EQ(w.s().ringDevice, test::jabra());
    EXPECT_TRUE(w.calls.saw("webrtc output out-2"));
}

TEST(AudioSettingTests, TheRingTestStopsAfterThreeSecondsOrASecondPress) {
    AudioWorld w;
    w.start();
    w.bloc->soundChecks().add(TestRingtoneEvent{test::jabra()});
    w.run(1s);
    EXPECT_TRUE(w.checks().isRingTestPlaying);
    // One second and these two make the full three, so the test has ended by its own timer.
    w.run(2s);
    EXPECT_FALSE(w.checks().isRingTestPlaying);

    w.bloc->soundChecks().add(TestRingtoneEvent{test::jabra()});
    w.run(1s);
    ASSERT_TRUE(w.checks().isRingTestPlaying);
    // The second press comes after 1 s and the check 100 ms later. At 1.1 s the three-second timer
    // cannot be what stopped the ring, so the press did.
    w.bloc->soundChecks().add(TestRingtoneEvent{test::jabra()});
    w.run(100ms);
    EXPECT_FALSE(w.checks().isRingTestPlaying);
}

TEST(AudioSettingTests, TheMicrophoneTestRecordsPlaysBackAndLeavesNoFile) {
    AudioWorld w;
    w.start();
    w.bloc->soundChecks().add(StartMicrophoneRecordingTestEvent{});
    w.run(1s);
    EXPECT_TRUE(w.checks().isMicTestRecording);
    // The recording lasts six seconds; after the first of them five are left.
    EXPECT_EQ(w.checks().micTestCountdown, 5);
    ASSERT_EQ(w.recorder.started, std::vector<std::string>{test::builtInMic().id});
    const std::string file = w.recorder.recording;
    EXPECT_NE(file.find("/audio_test_"), std::string::npos);
    // Brings the test to 7 s, past the end of the recording and into the playback.
    w.run(6s);
    EXPECT_FALSE(w.checks().isMicTestRecording);
    EXPECT_TRUE(w.checks().isMicTestPlaying);
    EXPECT_NE(std::find(w.players.lines.begin(), w.players.lines.end(), "play " + file),
              w.players.lines.end());
    EXPECT_NE(std::find(w.players.lines.begin(), w.players.lines.end(), "volume 80"),
              w.players.lines.end());
    ASSERT_TRUE(w.players.complete);
    w.players.complete();
    w.run(100ms);
    EXPECT_FALSE(w.checks().isMicTestPlaying);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

// A recording that cannot start ends the test with the reason instead of counting down to
// nothing.
TEST(AudioSettingTests, AMicrophoneTestThatCannotRecordSaysWhy) {
    const struct {
        const char* name;
        // Applied after the start, so the settings load normally and the fault meets the
        // microphone test alone.
        std::function<void(AudioWorld&)> arrange;
        const char* error;
    } cases[] = {
        {"no permission", [](AudioWorld& w) { w.recorder.permission = false; },
         "Failed to start microphone test: no permission to use the microphone"},
        {"two of the same name",
         [](AudioWorld& w) {
             // Another id but the same label: a microphone that can be told apart just by its name
             // would be ambiguous, and recording from the wrong one would mislead, so the test
             // refuses to start.
             w.endpoints.inputs.push_back({"second", "Built-in Audio Analog Stereo"});
         },
         "Failed to start microphone test: more than one microphone is named \"Built-in Audio "
         "Analog Stereo\""},
        {"recorder fails", [](AudioWorld& w) { w.recorder.failure = "no AAC encoder"; },
         "Failed to start microphone test: no AAC encoder"},
        // Started, but the six seconds end without a file.
        {"stop fails", [](AudioWorld& w) { w.recorder.stopFault = "throw"; },
         "Microphone test failed: nothing was recorded"},
        {"no file at the stop", [](AudioWorld& w) { w.recorder.stopFault = "empty"; },
         "Microphone test failed: nothing was recorded"},
    };
    for (const auto& c : cases) {
        AudioWorld w;
        w.start();
        c.arrange(w);
        // Collects the error of each state sent out. Comparing the whole list requires exactly one
        // error, so both a missing one and a repeated one fail.
        std::vector<std::string> errors;
        auto s = w.bloc->soundChecks().listen([&](const AudioSoundCheckState& st) {
            if (st.errorMessage)
                errors.push_back(*st.errorMessage);
        });
        w.bloc->soundChecks().add(StartMicrophoneRecordingTestEvent{});
        // Covers the six seconds of recording, after which the two stop faults show; the other
        // faults end the test at its start.
        w.run(8s);
        EXPECT_FALSE(w.checks().isMicTestRecording) << c.name;
        EXPECT_FALSE(w.checks().isMicTestPlaying) << c.name;
        EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.name;
    }
}

// The ring and microphone tests' player over the media engine: a sound that ended or that the
// engine could not play ends the test (the page stops showing it as playing); a start does not.
TEST(AudioSettingTests, TheTestPlayerEndsWhenItsSoundEndsOrCannotBePlayed) {
    // An engine that plays nothing: the test puts events into it and calls the wakeup, as a real
    // engine would after queuing an event.
    class EventPlayer final : public platform::AudioPlayer {
    public:
        void play(const std::string&, bool) override {}
        void stop() override {}
        void setVolume(double) override {}
        // Hands the events over and leaves the list empty, so an event is delivered once even if
        // it is asked for again.
        std::vector<Event> takeEvents() override { return std::exchange(events, {}); }
        void setWakeup(std::function<void()> w) override { wakeup = std::move(w); }
        std::vector<Event> events;
        std::function<void()> wakeup;
    };
    using E = platform::AudioPlayer::Event;
    for (const auto& [event, ends] : std::vector<std::pair<E, bool>>{
             {E::started, false}, {E::ended, true}, {E::failed, true}}) {
        auto engine = std::make_unique<EventPlayer>();
        // Ownership moves to the player in the next line. This pointer stays usable because the
        // player, and the engine with it, lives until the end of the round.
        EventPlayer* raw = engine.get();
        auto player = createMediaTestPlayer(std::move(engine));
        int completed = 0;
        player->onCompleted([&] { ++completed; });
        raw->events = {event};
        raw->wakeup();
        // The wakeup may only post work to the Qt event loop, so the loop is run once before
        // counting.
        QCoreApplication::processEvents();
        EXPECT_EQ(completed, ends ? 1 : 0) << "event " << int(event);
    }
}

TEST(AudioSettingSupervision, AHeadsetLostInACallFallsBackAtOnceAndReturnsWithin30s) {
    AudioWorld w;
    w.start();
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, false});
    // Lets the switch settle and its volume guard run out, so the loss below is judged by itself.
    w.run(8s);
    ASSERT_EQ(w.s().outputDevice, test::jabra());
    w.calls.active = true;
    w.calls.connected = true;
    w.calls.log.clear();

    // The list given here replaces the whole set of outputs: leaving the headset out is what
    // unplugs it.
    w.endpoints.plug({test::speakers()});
    w.run(5s);
    EXPECT_EQ(w.s().outputDevice, test::speakers());
    // The banner names the lost device, and its sound cue goes to the speakers, since the headset
    // can no longer be heard.
    EXPECT_EQ(w.alert.log.at(0),
              "show Speakers (Jabra Evolve 65) (bluetooth) cue " + test::speakers().name);
    Json r = w.record();
    // The lost output is remembered here; the record's current device already names the fallback.
    EXPECT_EQ(r["previousOutput"], "Speakers (Jabra Evolve 65)");
    EXPECT_EQ(r["outputDevice"], "Built-in Audio Analog Stereo");
    EXPECT_TRUE(w.calls.saw("topology"));
    // Switching devices and the changed topology could each ask for a repair. Repeating it would
    // disturb the call's audio, so exactly one is expected.
    EXPECT_EQ(w.calls.count("reapply"), 1) << "one repair of the call's audio";

    w.endpoints.plug({test::speakers(), test::jabra()});
    w.run(5s);
    EXPECT_EQ(w.s().outputDevice, test::jabra());
    EXPECT_EQ(w.alert.log.back(), "returned Speakers (Jabra Evolve 65)");
}

TEST(AudioSettingSupervision, OutsideACallAReplugWithinTwoSecondsChangesNothing) {
    AudioWorld w;
    w.start();
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, false});
    w.run(8s);
    w.endpoints.plug({test::speakers()});
    // One second is inside the two-second grace period: the loss is known but not yet acted upon.
    w.run(1s);
    w.endpoints.plug({test::speakers(), test::jabra()});
    // Runs well past the moment the grace period would have ended, so a timer that the replug
    // failed to cancel would show as a switch to the speakers.
    w.run(5s);
    EXPECT_EQ(w.s().outputDevice, test::jabra());
    for (const auto& line : w.alert.log)
        EXPECT_EQ(line.rfind("show", 0), std::string::npos) << "no banner outside a call";

    // Gone for good: after the grace period the system devices take over.
    w.endpoints.plug({test::speakers()});
    w.run(10s);
    EXPECT_EQ(w.s().outputDevice, test::speakers());
    EXPECT_EQ(w.record()["previousOutput"], "Speakers (Jabra Evolve 65)");
}

TEST(AudioSettingSupervision, AHeadsetPluggedIntoTheBuiltInSpeakersIsUsed) {
    AudioWorld w;
    w.endpoints.outputs = {test::speakers()};
    // The Logi microphone is there from the start but is not in use; when the speakers of the same
    // headset appear, both have to be taken together.
    w.endpoints.inputs = {test::builtInMic(), test::logiMic()};
    w.start();
    ASSERT_EQ(w.s().outputDevice, test::speakers());
    w.endpoints.plug({test::speakers(), test::logi()});
    w.run(10s);
    EXPECT_EQ(w.s().outputDevice, test::logi());
    EXPECT_EQ(w.s().inputDevice, test::logiMic());
    // The run lasted 10 s and the switch came about 4 s into it, so the guard must have ended by
    // now and the user's own volume changes count again.
    EXPECT_FALSE(w.bloc->isOutputVolumeGuardActive()) << "6 s after the switch";
}

// The world's record on a store the test can fill up; what the store tells the user lands in
// `notices`.
test::FakePreferenceStore* onFakeDisk(AudioWorld& w, std::vector<std::string>& notices) {
    auto disk = std::make_unique<test::FakePreferenceStore>();
    auto* fake = disk.get();
    w.store = std::move(disk);
    w.prefs = std::make_unique<AudioSettingsPrefs>(w.store.get());
    w.prefs->onSaveFailed = [&notices](const std::string& text) { notices.push_back(text); };
    return fake;
}

// A full disk refuses every write: the settings still load and follow the devices (the grace
// timer's switch included), nothing throws out of a timer, and the user is told once.
TEST(AudioSettingSupervision, OnAFullDiskTheDevicesAreStillFollowedAndTheUserIsToldOnce) {
    AudioWorld w;
    std::vector<std::string> notices;
    auto* full = onFakeDisk(w, notices);
    // Set before the start, so even the first creation of the record is refused and the load has
    // to work without one.
    full->failWrites = true;
    w.start();
    ASSERT_TRUE(w.bloc->state().isLoaded());
    w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, false});
    w.run(8s);
    EXPECT_EQ(w.s().outputDevice, test::jabra());
    w.endpoints.plug({test::speakers()});
    w.run(10s);
    EXPECT_EQ(w.s().outputDevice, test::speakers());
    // Refused attempts are counted too. More than two of them against a single notice shows that
    // the user is not told again at each failure, while the empty store shows that nothing got
    // through.
    EXPECT_GT(full->writes, 2);
    EXPECT_TRUE(full->entries.empty());
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0],
              "The disk is full: your audio settings could not be saved. Free some disk space to "
              "keep them.");
}

// A choice the store refuses is not called saved: the store's notice stays the last word. Once
// the store takes writes again, each choice says it is saved.
TEST(AudioSettingChoice, IsCalledSavedOnlyWhenTheStoreTookIt) {
    AudioWorld w;
    std::vector<std::string> notices;
    auto* full = onFakeDisk(w, notices);
    w.start();
    ASSERT_TRUE(w.bloc->state().isLoaded());
    const std::function<void()> choices[] = {
        [&] {
            w.bloc->add(UpdateOutputDeviceEvent{test::jabra(), false, true});
        },
        [&] {
            w.bloc->add(UpdateInputDeviceEvent{test::jabraMic(), true, false, true});
        },
        [&] { w.bloc->add(UpdateRingDeviceEvent{test::jabra()}); },
        [&] { w.bloc->add(ConfirmAudioDevicesEvent{}); },
    };
    // The refusing round comes first: the second round then also proves that an earlier refusal
    // does not keep later choices from being called saved.
    for (bool refused : {true, false}) {
        full->failWrites = refused;
        for (const auto& choose : choices) {
            w.toasts.clear();
            choose();
            w.run(5s);
            // Streaming the first toast into the message is fine on an empty list, because the
            // test library evaluates the message only when the check has failed.
            if (refused)
                EXPECT_TRUE(w.toasts.empty()) << w.toasts.front();
            else
                EXPECT_EQ(w.toasts.size(), 1u);
        }
    }
    // Four choices were refused in the first round, and they gave one notice together.
    EXPECT_EQ(notices.size(), 1u);
    EXPECT_EQ(w.record()["userPreferredOutputDevice"], "Speakers (Jabra Evolve 65)");
}

}  // namespace
}  // namespace vennari
