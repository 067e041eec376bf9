// The audio settings page and panel over the state holder and its fakes: what each state shows
// and what each control sends, the panel's reduced set and its confirmation step, the device-lost
// banner, and the microphone test's countdown. One screenshot per state
// (tests/screenshots/audio_settings_*.png).
#include <gtest/gtest.h>

#include <QFile>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include "app/features/audio_settings/presentation/audio_settings_faces.h"
#include "app/features/audio_settings/presentation/audio_settings_scope.h"
#include "tests/app/features/audio_settings/audio_settings_fakes.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

// Each page or panel test builds an AudioPage, which joins an AudioWorld, the state holder over
// its fakes, to a QuickHarness that loads the QML. Presses go in by object name, device choices
// through the face found under the loaded root. The tests then let world.run pass and read the
// outcome from the face, the holder's state or the stored record, while anything that QML has yet
// to create or show is polled for. The countdown test needs none of this and ticks a
// CountdownTimer by hand.
void qml_register_types_Vennari_Kit();
void qml_register_types_Vennari_AudioSettings();

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::AudioWorld;
using test::QuickHarness;
using test::waitUntil;

const QUrl kPage("qrc:/qt/qml/Vennari/AudioSettings/AudioSettingsPage.qml");
const QUrl kPanel("qrc:/qt/qml/Vennari/AudioSettings/AudioSettingsPanel.qml");

class AudioPage {
public:
    // With loadDevices false the world is made but not started, so a test can change the fakes
    // first and send the initialize event itself.
    explicit AudioPage(bool loadDevices = true) {
        qml_register_types_Vennari_Kit();
        qml_register_types_Vennari_AudioSettings();
        if (loadDevices)
            world.start();
        else
            world.make();
        AudioSettingsHooks hooks;
        hooks.back = [this] { ++backs; };
        hooks.dismissPanel = [this] { ++dismissed; };
        // The hooks capture this and read the members when called, so inCall may still be set
        // after construction, but an AudioPage must stay where it was built.
        hooks.isCallActive = [this] { return inCall; };
        // The scope is attached before any load. Its ownership goes into attach, and the member
        // keeps only a plain pointer for the tests to call.
        scope = &AudioSettingsScope::attach(
            harness.engine(), std::make_unique<AudioSettingsScope>(*world.bloc, hooks));
    }
    bool load(const QUrl& url) { return harness.load(url, {390, 760}); }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    // Looks the item up again on every poll, because it may not exist yet when the wait begins.
    // Existing is not enough; it must also be visible.
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    bool hidden(const char* name) { return harness.hidden(QString::fromLatin1(name)); }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    // Checks only that the picture was written, not what is in it.
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("audio_settings_") + name)));
    }
    // Searches the whole tree below the root, so it also works where the page is nested. The
    // pointer lasts no longer than the loaded QML: fetch it again after another load.
    AudioSettingsFace* face() { return harness.root()->findChild<AudioSettingsFace*>(); }

    // Declared before the harness so that it is destroyed after it: the engine and its QML go
    // while the holder given to the scope is still there.
    AudioWorld world;
    QuickHarness harness;
    AudioSettingsScope* scope = nullptr;
    bool inCall = false;
    int backs = 0;
    int dismissed = 0;
};

TEST(AudioSettingsPage, ShowsTheDevicesAndRunsTheTests) {
    AudioPage page;
    ASSERT_TRUE(page.load(kPage));
    ASSERT_TRUE(page.shows("inputDeviceSelector"));
    auto* face = page.face();
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->outputOptions(),
              QStringList({"Built-in Audio Analog Stereo", "Speakers (Jabra Evolve 65)"}));
    EXPECT_EQ(face->outputIndex(), 0);
    // Microphones show by their labels.
    EXPECT_EQ(face->inputOptions(), QStringList({"Built-in Audio Analog Stereo",
                                                 "Headset Microphone (Jabra Evolve 65)"}));
    EXPECT_EQ(face->inputIndex(), 0);
    EXPECT_EQ(page.scope->openSurfaces(), 1);
    page.screenshot("page");
    page.item("outputDeviceSelector")->setProperty("open", true);
    page.screenshot("devices_listed");
    page.item("outputDeviceSelector")->setProperty("open", false);

    // A row outside the list chooses nothing.
    face->chooseOutput(2);
    // With two outputs the valid rows are 0 and 1, so 2 is the first past the end and -1 the last
    // before the start. The second that runs next gives a wrongly accepted choice time to show.
    face->chooseOutput(-1);
    page.world.run(1s);
    EXPECT_EQ(face->outputIndex(), 0);
    face->chooseOutput(1);
    page.world.run(1s);
    EXPECT_EQ(page.world.record()["userPreferredOutputDevice"], "Speakers (Jabra Evolve 65)");
    EXPECT_EQ(face->outputIndex(), 1);

    ASSERT_TRUE(page.click("ringTestButton"));
    page.world.run(100ms);
    EXPECT_TRUE(waitUntil([&] { return face->ringTestPlaying(); }));
    EXPECT_EQ(face->ringTestLabel(), "Playing...");
    page.screenshot("ring_test");
    page.world.run(3s);
    EXPECT_FALSE(face->ringTestPlaying());

    ASSERT_TRUE(page.click("microphoneTestButton"));
    page.world.run(100ms);
    ASSERT_TRUE(waitUntil([&] { return face->micTestRecording(); }));
    // Only 100 ms have run, so the countdown still shows its full five seconds.
    EXPECT_EQ(face->micTestText(), "0:05");
    page.screenshot("mic_recording");
    // A press while recording does nothing.
    ASSERT_TRUE(page.click("microphoneTestButton"));
    page.world.run(100ms);
    EXPECT_EQ(page.world.recorder.started.size(), 1u);
    // Five ticks only bring 0:05 down to 0:00 and a sixth ends the count, so running 5 s here
    // would be too short.
    page.world.run(6s);
    ASSERT_TRUE(waitUntil([&] { return face->micTestPlaying(); }));
    EXPECT_EQ(face->micTestLabel(), "Playing...");
    page.screenshot("mic_playing");

    ASSERT_TRUE(page.click("cAppBarBack"));
    EXPECT_EQ(page.backs, 1);
}

TEST(AudioSettingsPage, WithoutDevicesItSaysSoAndNothingCanBePressed) {
    AudioPage page(false);
    page.world.endpoints.inputs.clear();
    page.world.endpoints.outputs.clear();
    // The event is added but the world is not run until the page is up. Running it earlier would
    // pass the loading state before the page could show it.
    page.world.bloc->add(InitializeAudioSettingsEvent{false, false});
    ASSERT_TRUE(page.load(kPage));
    EXPECT_TRUE(page.shows("audioSettingsLoading"));
    page.world.run();
    ASSERT_TRUE(page.shows("audioSettingsNoDevices"));
    EXPECT_TRUE(page.hidden("inputDeviceSelector"));
    page.screenshot("no_devices");
}

TEST(AudioSettingsPage, ALostDeviceShowsItsBannerUntilItReturns) {
    AudioPage page;
    QTemporaryDir folder;
    QFile qml(folder.filePath("Lost.qml"));
    ASSERT_TRUE(qml.open(QIODevice::WriteOnly));
    // The banner is a component apart from the page, so this small scene holds both. It comes
    // second because later siblings are drawn on top.
    qml.write(
        "import QtQuick\nimport Vennari.AudioSettings\nItem {\n"
        "  AudioSettingsPage { anchors.fill: parent }\n"
        "  AudioDeviceLostBanner { width: parent.width }\n}\n");
    qml.close();
    ASSERT_TRUE(page.load(QUrl::fromLocalFile(qml.fileName())));
    ASSERT_TRUE(page.shows("inputDeviceSelector"));
    EXPECT_TRUE(page.hidden("audioDeviceLostBanner"));
    page.scope->show(test::speakers(), "Speakers (Jabra Evolve 65)", true, 0.8);
    ASSERT_TRUE(page.shows("audioDeviceLostBanner"));
    EXPECT_TRUE(page.item("audioDeviceLostMessage")
                    ->property("text")
                    .toString()
                    .contains("Speakers (Jabra Evolve 65)"));
    page.screenshot("device_lost");
    // The name comes back in lower case and with a trailing space, and must still match the lost
    // device.
    page.scope->dismissIfDeviceReturned("speakers (jabra evolve 65) ");
    EXPECT_TRUE(waitUntil([&] { return page.hidden("audioDeviceLostBanner"); }));
}

TEST(AudioSettingsPanel, InACallEachChoiceAppliesAtOnceWithoutTheRingSection) {
    const struct {
        bool inCall;
        const char* shot;
    } cases[] = {{true, "panel_in_call"}, {false, "panel_confirm"}};
    // A new AudioPage for each case keeps the choice stored by the first out of the second's
    // record.
    for (const auto& c : cases) {
        AudioPage page;
        page.inCall = c.inCall;
        // The call state is set in two places, the hook that the scope asks and the fake calls of
        // the world, and the two must agree.
        page.world.calls.active = c.inCall;
        ASSERT_TRUE(page.load(kPanel));
        page.world.run();  // the panel's own reload of the stored choices
        ASSERT_TRUE(page.shows("outputDeviceSelector"));
        for (const char* pageOnly :
             {"ringDeviceSelector", "ringTestButton", "microphoneTestButton"})
            EXPECT_TRUE(page.hidden(pageOnly)) << pageOnly;
        EXPECT_EQ(!page.hidden("audioSettingsConfirm"), !c.inCall);
        page.screenshot(c.shot);

        page.face()->chooseOutput(1);
        page.world.run(2s);
        const bool stored = page.world.record()["outputDevice"] == "Speakers (Jabra Evolve 65)";
        EXPECT_EQ(stored, c.inCall) << "outside a call a choice waits for Confirm";
        if (!c.inCall) {
            ASSERT_TRUE(page.click("audioSettingsConfirm"));
            page.world.run(2s);
            EXPECT_EQ(page.world.record()["outputDevice"], "Speakers (Jabra Evolve 65)");
            EXPECT_EQ(page.dismissed, 1);
        }
    }
}

// The panel closed without "Confirm": its picks were only shown, and the page that reads the same
// holder afterwards shows the devices in use again. A pick that a device switch replaced while
// the panel was open stays replaced.
TEST(AudioSettingsPanel, ClosedWithoutConfirmItsPicksAreWithdrawn) {
    for (bool switchedMeanwhile : {false, true}) {
        AudioPage page;
        ASSERT_TRUE(page.load(kPanel));
        page.world.run();  // the panel's own reload of the stored choices
        ASSERT_TRUE(page.shows("outputDeviceSelector"));
        // A copy taken before the picks, so it keeps the devices in use while the holder's state
        // moves on.
        const auto inUse = page.world.s();
        ASSERT_EQ(inUse.outputDevice, test::speakers());
        page.face()->chooseOutput(1);
        page.face()->chooseInput(1);
        page.world.run(1s);
        // The picks are already in the shared state here, though nothing is stored; this is what
        // closing has to undo.
        ASSERT_EQ(page.world.s().outputDevice, test::jabra());
        ASSERT_EQ(page.world.s().inputDevice, test::jabraMic());
        // What a hot-plug switch shows while the panel is open.
        const OutputDeviceInfo usb{"pulse/usb-headset", "USB Headset"};
        if (switchedMeanwhile) {
            page.world.bloc->add(UpdateOutputDeviceUIEvent{usb});
            page.world.run(1s);
        }
        // An empty source destroys the loaded panel, and that alone must withdraw the picks. The
        // face is gone from here on, so the checks read the holder.
        page.harness.view().setSource(QUrl());  // the panel goes down
        page.world.run(1s);
        // Output and input are withdrawn separately. With the switch, the output has gone from
        // speakers to Jabra to USB and stays at USB, while the input pick, which nothing replaced,
        // still goes back.
        EXPECT_EQ(page.world.s().outputDevice, switchedMeanwhile ? usb : test::speakers());
        EXPECT_EQ(page.world.s().inputDevice, inUse.inputDevice) << switchedMeanwhile;
        EXPECT_EQ(page.world.record()["outputDevice"], "Built-in Audio Analog Stereo");
    }
}

TEST(AudioSettingsCountdown, CountsWholeSecondsAndEndsAtTheTickAfterZero) {
    CountdownTimer timer;
    int completed = 0;
    QObject::connect(&timer, &CountdownTimer::completed, [&] { ++completed; });
    timer.begin(3);
    // The first entry is read before any tick, so three ticks give four texts.
    QStringList shown{timer.text()};
    for (int i = 0; i < 3; ++i) {
        timer.tick();
        shown << timer.text();
    }
    EXPECT_EQ(shown, QStringList({"0:03", "0:02", "0:01", "0:00"}));
    EXPECT_EQ(completed, 0);
    // At 0:00 the timer still runs, so zero is shown for a whole tick before completed is sent.
    EXPECT_TRUE(timer.running());
    timer.tick();
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(timer.running());
    EXPECT_EQ(CountdownTimer::format(75), "1:15");
}

TEST(AudioSettingsPage, AMicrophoneTestThatCannotRecordShowsWhy) {
    AudioPage page;
    page.world.recorder.failure = "no AAC encoder";
    ASSERT_TRUE(page.load(kPage));
    ASSERT_TRUE(page.shows("microphoneTestButton"));
    ASSERT_TRUE(page.click("microphoneTestButton"));
    page.world.run(1s);
    ASSERT_TRUE(page.shows("audioSettingsNotice"));
    EXPECT_EQ(page.face()->notice(), "Failed to start microphone test: no AAC encoder");
    // The text is back to its idle wording, not left on a countdown.
    EXPECT_EQ(page.face()->micTestText(), "Test Microphone");
    page.screenshot("mic_failed");
}

}  // namespace
}  // namespace vennari
