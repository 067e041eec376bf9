// The keypad page drawn offscreen over the real call state holder and a call layer in memory:
// the dial pad, the connecting views out and in, the in-call screen (muted and held, with the
// keypad, its controls fading out on another tab), the voicemail call, a second call ringing in
// (its recording, consent and campaign
// badges), and the recording states (RECORD
// available, a failed start, recording with the REC badge, paused, the consent banner, consent
// denied, the status bar's consent answers), one screenshot per state
// (tests/screenshots/dial_*.png); and the page's controls, clicked through their objectNames,
// reaching the call layer.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFile>
#include <QPointer>
#include <QTest>

#include "app/components/app_toast_controller.h"
#include "app/features/voicemail/presentation/voicemail_faces.h"
#include "app/features/voicemail/presentation/voicemail_scope.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using sip::CallDirectionEnum;
using sip::CallStateEnum;

const QUrl kPage("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml");

class DialPage {
public:
    // `before` attaches what else the page is built from, before it loads.
    explicit DialPage(std::function<void(QQmlEngine&)> before = {}, QSize size = {390, 720}) {
        world.attachTo(harness.engine());
        if (before)
            before(harness.engine());
        EXPECT_TRUE(harness.load(kPage, size));
    }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    QString text(const char* name) {
        auto* found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    // Canvases paint a frame after they show; the picture waits for it.
    void screenshot(const char* name) {
        // A consent pill grows in; the picture shows it grown.
        waitUntil([&] {
            auto* pill = item("consentPill");
            return !pill || pill->scale() == 1.0;
        });
        // The in-call controls come in after a moment; the picture shows them in.
        waitUntil([&] {
            auto* fade = item("inCallControlsFade");
            return !fade || fade->opacity() == 1.0;
        });
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("dial_") + name)));
    }
    bool asked(const std::string& action) {
        auto& a = world.layer().actions;
        return waitUntil([&] { return std::find(a.begin(), a.end(), action) != a.end(); }, 2s);
    }

    DialWorld world;
    QuickHarness harness;
};

TEST(DialScreens, TheDialPadTypesAndPlacesACall) {
    DialPage page;
    ASSERT_TRUE(page.shows("dialPadView"));
    page.screenshot("pad_empty");
    // The keyboard reaches the number at once, without a click on the field.
    page.harness.type("31");
    EXPECT_EQ(page.text("numberField"), "31");
    QTest::keyClick(&page.harness.view(), Qt::Key_Backspace);
    QTest::keyClick(&page.harness.view(), Qt::Key_Backspace);
    EXPECT_EQ(page.text("numberField"), "");
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(page.click(key)) << key;
    EXPECT_EQ(page.text("numberField"), "2000");
    ASSERT_TRUE(page.click("eraseKey"));
    ASSERT_TRUE(page.click("keypadKey_0"));
    page.screenshot("pad_typed");
    ASSERT_TRUE(page.click("callButton"));
    ASSERT_TRUE(waitUntil([&] { return !page.world.layer().placed.empty(); }));
    EXPECT_EQ(page.world.layer().placed.front().value("number", ""), "2000");
}

// A page pushed over the shell hides the dial pad under it: what is typed there never reaches
// the hidden number, and the pad takes typing again at once when it shows again.
TEST(DialScreens, TheHiddenDialPadTakesNoTyping) {
    DialPage page;
    ASSERT_TRUE(page.shows("dialPadView"));
    page.harness.type("4");
    ASSERT_EQ(page.text("numberField"), "4");
    page.harness.root()->setVisible(false);
    page.harness.type("55");
    QTest::keyClick(&page.harness.view(), Qt::Key_Backspace);
    EXPECT_EQ(page.text("numberField"), "4");
    page.harness.root()->setVisible(true);
    page.harness.type("6");
    EXPECT_EQ(page.text("numberField"), "46");
}

TEST(DialScreens, TheDialPadShowsTheMatchedContactName) {
    DialPage page;
    ASSERT_TRUE(page.shows("dialPadView"));
    for (const char* key : {"keypadKey_9", "keypadKey_1", "keypadKey_1"})
        ASSERT_TRUE(page.click(key)) << key;
    page.world.calls.clock.advance(400ms);
    EXPECT_TRUE(waitUntil([&] { return page.text("contactName") == "Emergency Call"; }));
    page.screenshot("pad_contact_name");
}

TEST(DialScreens, AnOutgoingCallConnectsThenShowsTheInCallScreenAndHangsUp) {
    DialPage page;
    // The avatar glides and the screen fades in: this test watches the motion itself.
    page.harness.setAnimated(true);
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    ASSERT_TRUE(page.shows("callConnectingScreen"));
    EXPECT_TRUE(page.item("connectingPill")->isVisible());
    EXPECT_FALSE(page.item("answerCallButton")->isVisible()) << "nothing to answer";
    page.screenshot("connecting_out");
    // 550 ms later the avatar glides into the caller section and the in-call screen fades in.
    ASSERT_TRUE(waitUntil([&] { return !page.item("connectingPill")->isVisible(); }, 3s));
    auto* slot = page.item("callerAvatarSlot");
    auto* avatar = page.item("connectingAvatarGroup");
    ASSERT_TRUE(slot && avatar);
    EXPECT_TRUE(waitUntil(
        [&] {
            return avatar->mapToScene({36, 36}).toPoint() == slot->mapToScene({36, 36}).toPoint();
        },
        2s))
        << "the avatar lands in the slot";
    EXPECT_EQ(page.text("callerName"), "Ada Lovelace");
    EXPECT_EQ(page.text("callStatusLabel"), "CONNECTING...");
    page.screenshot("connecting_out_morphed");
    ASSERT_TRUE(page.click("hangupButton"));
    EXPECT_TRUE(page.asked("hangup c1")) << "an outgoing call ends from the row while it rings";
    page.world.layer().actions.clear();

    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    EXPECT_EQ(page.text("callStatusLabel"), "CALL IN PROGRESS");
    EXPECT_EQ(page.text("callerName"), "Ada Lovelace");
    page.world.calls.clock.advance(7s);
    page.screenshot("in_call");
    // Dead media recovered while the signalling is up: the screen says so until it is back.
    l.setReconnecting("c1", true);
    EXPECT_TRUE(waitUntil([&] { return page.text("callStatusLabel") == "RECONNECTING..."; }));
    page.screenshot("in_call_reconnecting");
    l.setReconnecting("c1", false);
    EXPECT_TRUE(waitUntil([&] { return page.text("callStatusLabel") == "CALL IN PROGRESS"; }));

    ASSERT_TRUE(page.click("actionMute"));
    EXPECT_TRUE(page.asked("mute c1"));
    l.step("c1", CallStateEnum::MUTED);
    ASSERT_TRUE(page.click("actionHold"));
    EXPECT_TRUE(page.asked("hold c1"));
    l.step("c1", CallStateEnum::HOLD);
    EXPECT_TRUE(waitUntil([&] { return page.item("actionMute")->property("active").toBool(); }));
    EXPECT_TRUE(page.item("actionHold")->property("active").toBool());
    EXPECT_EQ(page.text("callStatusLabel"), "CALL ON HOLD");
    EXPECT_TRUE(page.shows("callTimerHeldSign"));
    page.screenshot("in_call_muted_held");

    ASSERT_TRUE(page.click("actionKeypad"));
    ASSERT_TRUE(page.shows("keypad"));
    ASSERT_TRUE(page.click("keypadKey_5"));
    EXPECT_TRUE(page.asked("dtmf c1 5"));
    // Typed on the keyboard, without a click on the pad first: each key goes out as a tone, and
    // the pad shows what was sent; a letter is no tone.
    page.harness.type("1#a*");
    for (const char* tone : {"dtmf c1 1", "dtmf c1 #", "dtmf c1 *"})
        EXPECT_TRUE(page.asked(tone)) << tone;
    EXPECT_EQ(page.text("tonesSent"), "51#*");
    page.screenshot("in_call_keypad");
    // Under a page pushed over the shell the pad sends nothing that is typed there, and takes
    // typing again once it shows.
    page.harness.root()->setVisible(false);
    page.harness.type("9");
    page.harness.root()->setVisible(true);
    page.harness.type("0");
    EXPECT_TRUE(page.asked("dtmf c1 0"));
    EXPECT_EQ(page.text("tonesSent"), "51#*0");
    auto& actions = page.world.layer().actions;
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "dtmf c1 9"), 0);
    ASSERT_TRUE(page.click("hideKeypad"));
    ASSERT_TRUE(page.shows("actionGrid"));

    ASSERT_TRUE(page.click("hangupButton"));
    EXPECT_TRUE(page.asked("hangup c1"));
    l.end("c1");
    EXPECT_TRUE(page.shows("dialPadView"));
}

// ADD TO CALL: the call in progress goes on hold behind the added party's call, and the screen
// names it; a tap on its bar swaps to it.
// The in-call grid compacts to the height the window leaves it: at window heights of 560, 700
// and 900 (the page is the window less the title bar and the tab bar) every tile stays between
// the caller section and the hang-up row, whole.
TEST(DialScreens, TheInCallGridFitsBetweenTheCallerAndTheHangUpAtEachWindowHeight) {
    const int barsHeight = 36 + 64;  // the window's title bar and the bottom tab bar
    // All nine tiles: every panel has its view.
    dial::CallScope::setPanelLookup([](const QString&) { return true; });
    struct Reset {
        ~Reset() { dial::CallScope::setPanelLookup(nullptr); }
    } reset;
    for (const int window : {560, 700, 900}) {
        SCOPED_TRACE(window);
        DialPage page({}, {390, window - barsHeight});
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
        l.step("c1", CallStateEnum::CONFIRMED);
        ASSERT_TRUE(page.shows("inCallScreen"));
        auto* grid = page.item("actionGrid");
        auto* top = page.item("inCallTop");
        auto* hangup = page.item("hangupRow");
        ASSERT_TRUE(grid && top && hangup);
        const auto* root = page.harness.root();
        ASSERT_TRUE(waitUntil([&] { return grid->height() > 0; }));
        const QRectF gridBox =
            grid->mapRectToItem(root, QRectF(0, 0, grid->width(), grid->height()));
        const qreal topBottom = top->mapToItem(root, QPointF(0, top->height())).y();
        const qreal hangupTop = hangup->mapToItem(root, QPointF(0, 0)).y();
        EXPECT_GE(gridBox.top(), topBottom) << "the grid runs into the caller section";
        EXPECT_LE(gridBox.bottom(), hangupTop) << "the grid runs under the hang-up row";
        // The page tells the shell where the caller section ends, so a card over the window
        // starts below the caller's name.
        EXPECT_GE(root->property("controlsBottom").toDouble(), topBottom);
        // Every tile is drawn whole: its content fits inside it.
        for (const char* name : {"actionMute", "actionRecord", "actionNotes"}) {
            auto* tile = page.item(name);
            ASSERT_TRUE(tile && tile->isVisible()) << name;
            EXPECT_GE(tile->height(), 36 + 11 + 2 * 4 + 2) << name;
        }
        page.screenshot(("in_call_window_" + std::to_string(window)).c_str());
    }
}

// The controls come in once per screen (made again after its keypad closes, they show at once);
// the AI ASSIST tile carries the assistant's dot, which pulses only while it can be seen and
// rests lit once its swells are done; an active tile glows, an inactive one draws no glow.
TEST(DialScreens, TheControlsFadeInOnceTheSparkDotRestsAndTheActiveTileGlows) {
    // The AI ASSIST tile shows; KEYPAD opens the screen's own keypad.
    dial::CallScope::setPanelLookup([](const QString& view) { return view != "KeypadPanel"; });
    struct Reset {
        ~Reset() { dial::CallScope::setPanelLookup(nullptr); }
    } reset;
    DialPage page;
    // This test watches the animation itself.
    page.harness.setAnimated(true);
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    auto* fade = page.item("inCallControlsFade");
    ASSERT_TRUE(fade);
    EXPECT_FALSE(fade->property("shownBefore").toBool());
    EXPECT_TRUE(waitUntil([&] { return fade->opacity() == 1.0; }, 3s));

    ASSERT_TRUE(page.click("actionKeypad"));
    ASSERT_TRUE(page.shows("keypad"));
    ASSERT_TRUE(page.click("hideKeypad"));
    ASSERT_TRUE(page.shows("actionGrid"));
    fade = page.item("inCallControlsFade");
    ASSERT_TRUE(fade);
    EXPECT_TRUE(fade->property("shownBefore").toBool());
    EXPECT_EQ(fade->opacity(), 1.0) << "the same screen's controls came in again";

    auto* dot = page.item("aiSparkDot");
    ASSERT_TRUE(dot && dot->isVisible());
    auto* pulse = dot->findChild<QObject*>("sparkPulse");
    ASSERT_TRUE(pulse);
    EXPECT_TRUE(pulse->property("running").toBool());
    auto* tile = page.item("actionAiAssist");
    tile->setVisible(false);
    EXPECT_FALSE(pulse->property("running").toBool()) << "pulses while hidden";
    EXPECT_EQ(dot->property("t").toReal(), 1.0);
    // Seen again with no swell to repeat: one swell up, then it rests lit.
    dot->setProperty("pulses", 0);
    tile->setVisible(true);
    EXPECT_TRUE(pulse->property("running").toBool());
    EXPECT_TRUE(waitUntil([&] { return !pulse->property("running").toBool(); }, 5s));
    EXPECT_EQ(dot->opacity(), 1.0);

    auto* glow = page.item("actionMuteGlow");
    ASSERT_TRUE(glow);
    EXPECT_FALSE(glow->isVisible());
    l.step("c1", CallStateEnum::MUTED);
    EXPECT_TRUE(waitUntil([&] { return glow->isVisible() && glow->opacity() == 1.0; }));
    page.screenshot("in_call_controls_muted_glow_and_spark");
}

TEST(DialScreens, TheCallWaitingOnHoldIsNamedAndATapSwapsToIt) {
    DialPage page;
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.get("c1").participants = {
        nlohmann::ordered_json{{"firstName", "Olive"}, {"lastName", "Banks"}, {"number", "2000"}}};
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    EXPECT_FALSE(page.item("heldCallBar")->isVisible());
    l.get("c1").isOnHold = true;
    l.publish("c1", CallStateEnum::HOLD);
    l.newCall("c2", CallDirectionEnum::OUTBOUND, "2001");
    l.step("c2", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("heldCallBar"));
    EXPECT_EQ(page.text("heldCallName"), "Olive Banks");
    EXPECT_EQ(page.text("callStatusLabel"), "CALL IN PROGRESS");
    page.screenshot("in_call_with_a_call_on_hold");
    ASSERT_TRUE(page.click("heldCallBar"));
    EXPECT_TRUE(page.asked("swapCall c1"));
}

// DROP VOICEMAIL under the hang-up row of a call confirmed with the drop offered: its picker
// opens over the call screen and plays the chosen drop into that call by its platform call id.
TEST(DialScreens, DropVoicemailOpensThePickerOverTheCallAndPlaysIntoIt) {
    std::vector<std::string> played;
    bool enabled = true;
    DialPage page([&](QQmlEngine& engine) {
        VoicemailHooks hooks;
        hooks.isVoicemailDropEnabled = [&] { return enabled; };
        hooks.isLoggedIn = [] { return true; };
        hooks.storedUser = [] {
            User me;
            me.id = "user-1";
            me.role = "ADMIN";
            return std::optional<User>(me);
        };
        voicemail::VoicemailDropService::Operations ops;
        ops.list = [](std::string, std::vector<std::string>,
                      std::optional<std::vector<std::string>>)
            -> QCoro::Task<std::vector<voicemail::VoicemailDrop>> {
            voicemail::VoicemailDrop mine, shared;
            mine.vdRefKey = "p1";
            mine.fileName = "Follow up";
            shared.vdRefKey = "s1";
            shared.fileName = "Team intro";
            shared.teamId = std::vector<std::string>{"team-1"};
            co_return std::vector<voicemail::VoicemailDrop>{mine, shared};
        };
        ops.play = [&](std::string call, std::string key) -> QCoro::Task<bool> {
            played.push_back(call + " " + key);
            co_return true;
        };
        VoicemailScope::attach(engine,
                               std::make_unique<VoicemailScope>(hooks, QString(), std::move(ops)));
    });
    auto& l = page.world.layer();
    page.world.calls.user.voicemailDrop = true;
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    ASSERT_TRUE(page.shows("dropVoicemailButton"));
    // A later state of the call (a mute) keeps the control.
    l.step("c1", CallStateEnum::MUTED);
    ASSERT_TRUE(page.shows("dropVoicemailButton"));
    page.screenshot("in_call_drop_voicemail");
    ASSERT_TRUE(page.click("dropVoicemailButton"));
    ASSERT_TRUE(page.shows("voicemailDropSheetRow"));
    page.screenshot("in_call_drop_picker");
    // The first row's Drop (the row's tap shows it).
    auto* picker = page.harness.root()->findChild<VoicemailDropPickerFace*>();
    ASSERT_NE(picker, nullptr);
    picker->dropPrivate(0);
    ASSERT_TRUE(waitUntil([&] { return !played.empty(); }));
    EXPECT_EQ(played, (std::vector<std::string>{"lumora-c1 p1"}));
    EXPECT_TRUE(waitUntil([&] { return !page.item("voicemailDropSheet")->isVisible(); }));

    // An incoming call is never offered the drop.
    l.end("c1");
    ASSERT_TRUE(page.shows("dialPadView"));
    l.newCall("c2", CallDirectionEnum::INBOUND, "2000");
    ASSERT_TRUE(page.click("answerCallButton"));
    l.step("c2", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    EXPECT_FALSE(page.item("dropVoicemailButton")->isVisible());
}

// On a plan without voicemail drop the in-call DROP VOICEMAIL is greyed: a tap gives the plan
// notice, opens no picker, and nothing is listed or played.
TEST(DialScreens, APlanWithoutVoicemailDropGreysTheInCallDrop) {
    std::vector<std::string> asked;
    DialPage page([&](QQmlEngine& engine) {
        VoicemailHooks hooks;
        hooks.isVoicemailDropEnabled = [] { return true; };
        hooks.isLoggedIn = [] { return true; };
        hooks.storedUser = [] {
            User me;
            me.id = "user-1";
            me.role = "ADMIN";
            me.product = user::Product{.id = "starter", .restrictionSet = {"voicemailDrop"}};
            return std::optional<User>(me);
        };
        voicemail::VoicemailDropService::Operations ops;
        ops.list = [&](std::string, std::vector<std::string>,
                       std::optional<std::vector<std::string>>)
            -> QCoro::Task<std::vector<voicemail::VoicemailDrop>> {
            asked.push_back("list");
            co_return std::vector<voicemail::VoicemailDrop>{};
        };
        ops.play = [&](std::string call, std::string key) -> QCoro::Task<bool> {
            asked.push_back("play " + call + " " + key);
            co_return true;
        };
        VoicemailScope::attach(engine,
                               std::make_unique<VoicemailScope>(hooks, QString(), std::move(ops)));
    });
    auto& l = page.world.layer();
    page.world.calls.user.voicemailDrop = true;
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    ASSERT_TRUE(page.shows("dropVoicemailButton"));
    EXPECT_DOUBLE_EQ(page.item("dropVoicemailButton")->parentItem()->opacity(), 0.5);
    ASSERT_TRUE(page.shows("dropVoicemailPlanRestricted"));
    page.screenshot("in_call_drop_voicemail_plan_restricted");
    AppToastController::instance().dismiss();
    ASSERT_TRUE(page.click("dropVoicemailPlanRestricted"));
    EXPECT_EQ(AppToastController::instance().state().message,
              "The Voicemail Drop feature is not a part of your subscription plan. Please contact "
              "your administrator to upgrade your subscription.");
    test::drainLoop();
    EXPECT_FALSE(page.item("voicemailDropSheet")->isVisible());
    // Nor does the picker open when asked past the wrapper.
    auto* picker = page.harness.root()->findChild<VoicemailDropPickerFace*>();
    ASSERT_NE(picker, nullptr);
    picker->show("lumora-c1");
    test::drainLoop();
    EXPECT_FALSE(picker->open());
    EXPECT_TRUE(asked.empty());
}

TEST(DialScreens, AnIncomingCallIsAnsweredOrSentToVoicemail) {
    {
        DialPage page;
        page.world.layer().newCall("c1", CallDirectionEnum::INBOUND, "2001");
        ASSERT_TRUE(page.shows("connectingCallView"));
        ASSERT_TRUE(page.shows("answerCallButton"));
        ASSERT_TRUE(page.shows("endCallSendToVoicemailButton"));
        EXPECT_EQ(page.text("ringingStatus"), "INBOUND DIRECT CALL") << "it rings, not connects";
        page.screenshot("connecting_in");
        ASSERT_TRUE(page.click("answerCallButton"));
        EXPECT_TRUE(page.asked("answer c1"));
    }
    {
        DialPage page;
        page.world.layer().newCall("c1", CallDirectionEnum::INBOUND, "2001");
        ASSERT_TRUE(page.shows("endCallSendToVoicemailButton"));
        ASSERT_TRUE(page.click("endCallSendToVoicemailButton"));
        EXPECT_TRUE(page.asked("hangup c1 603"));
    }
}

// Without a microphone the user learns it on the dial pad and on a call ringing in, before
// placing or answering; the warning leads to the audio settings and goes once one is there.
TEST(DialScreens, WithoutAMicrophoneThePadAndARingingCallSaySo) {
    DialPage page;
    ASSERT_TRUE(page.shows("dialPadView"));
    const char* shown = "noMicrophoneBanner";
    auto banner = [&] {
        auto* found = page.item(shown);
        return found && found->isVisible();
    };
    EXPECT_FALSE(banner()) << "nothing is said while the devices are still being listed";
    page.world.setMicrophone(false);
    ASSERT_TRUE(page.shows("noMicrophoneBanner"));
    EXPECT_TRUE(page.text("noMicrophoneMessage").contains("No microphone found"));
    page.screenshot("no_microphone");
    ASSERT_TRUE(page.click("noMicrophoneOpenSettings"));
    EXPECT_EQ(page.world.audioSetupOpened, 1);

    page.world.layer().newCall("c1", CallDirectionEnum::INBOUND, "2001");
    ASSERT_TRUE(page.shows("connectingCallView"));
    shown = "noMicrophoneBannerIncoming";
    EXPECT_TRUE(waitUntil(banner));
    page.screenshot("no_microphone_incoming");
    page.world.setMicrophone(true);
    EXPECT_TRUE(waitUntil([&] { return !banner(); }));
}

TEST(DialScreens, AVoicemailCallAndASecondCallRingingIn) {
    {
        DialPage page;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "*204");
        l.step("c1", CallStateEnum::CONFIRMED);
        ASSERT_TRUE(page.shows("leavingVoicemail"));
        EXPECT_EQ(page.item("actionGrid"), nullptr);
        EXPECT_EQ(page.text("callStatusLabel"), "VOICEMAIL");
        page.screenshot("voicemail");
    }
    {
        DialPage page;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
        l.step("c1", CallStateEnum::CONFIRMED);
        page.world.calls.clock.advance(75s);
        l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
        ASSERT_TRUE(page.shows("inboundWhileInCallView"));
        ASSERT_TRUE(page.shows("voicemailButton"));
        page.screenshot("second_call_ringing");
        ASSERT_TRUE(page.click("voicemailButton"));
        EXPECT_TRUE(page.asked("hangup c2 603"));
    }
    for (const char* button : {"endAndAcceptButton", "holdAndAcceptButton"}) {
        DialPage page;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
        l.step("c1", CallStateEnum::CONFIRMED);
        l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
        ASSERT_TRUE(page.shows(button));
        ASSERT_TRUE(page.click(button));
        EXPECT_TRUE(page.asked(std::string(button) == "endAndAcceptButton" ? "endAndAccept c2"
                                                                           : "holdAndAccept c2"))
            << button;
    }
}

// The waiting view's top card names the call in progress and its recording; its own card the
// waiting party, with the default avatar when that party has no name.
TEST(DialScreens, TheWaitingViewShowsRecordingConsentCampaignAndTheWaitingParty) {
    using dial::CallRecordingEnum;
    struct Case {
        const char* name;
        std::optional<std::string> campaign;
        std::optional<bool> consent;
        bool named;
        QString header;
    };
    const Case cases[] = {
        {"second_call_campaign_consent", "Spring renewals", true, true, "SPRING RENEWALS"},
        {"second_call_declined_unnamed", std::nullopt, false, false, "CALL IN PROGRESS"},
        {nullptr, std::string(), std::nullopt, true, "CALL IN PROGRESS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header.toStdString());
        DialPage page;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
        l.step("c1", CallStateEnum::CONFIRMED);
        page.world.recording.add(dial::ChangeRecordingStateEvent{CallRecordingEnum::RECORDING});
        l.newCall("c2", CallDirectionEnum::INBOUND, "4915112345678");
        l.get("c2").campaignName = c.campaign;
        l.get("c2").recordingConsent = c.consent;
        if (!c.named)
            l.get("c2").participants = {
                Json{{"number", "4915112345678"}, {"formattedPhoneNumber", "+49 1511 2345678"}}};
        l.step("c2", CallStateEnum::PROGRESS);
        ASSERT_TRUE(page.shows("inboundWhileInCallView"));
        EXPECT_TRUE(waitUntil([&] { return page.text("callInProgressHeader") == c.header; }))
            << page.text("callInProgressHeader").toStdString();
        EXPECT_TRUE(page.shows("recBadge"));
        auto* pill = page.item("consentPill");
        if (c.consent) {
            ASSERT_TRUE(pill);
            EXPECT_EQ(pill->property("answerText").toString(),
                      *c.consent ? "Consent received" : "Consent declined");
        } else {
            EXPECT_EQ(pill, nullptr) << "no answer yet, no pill";
        }
        EXPECT_EQ(page.item("defaultAvatar")->isVisible(), !c.named);
        if (c.name)
            page.screenshot(c.name);
    }
}

// A consent question asked while a second call rings in shows over the waiting view, which has
// no banner of its own, and the answer is saved.
TEST(DialScreens, TheConsentQuestionShowsOverTheWaitingView) {
    using dial::CallRecordingEnum;
    DialPage page;
    page.world.recordingUser.consent = true;
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "4915112345678");
    l.step("c1", CallStateEnum::CONFIRMED);
    l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
    ASSERT_TRUE(page.shows("inboundWhileInCallView"));
    ASSERT_TRUE(page.item("pageConsentBannerLoader")->property("active").toBool());
    const std::string callId = page.world.calls.bloc->state().call->id;
    auto& rec = page.world.recording;
    rec.showConsentBanner(rec.consentMessage(), [&rec, callId](dial::ConsentRequest::Answer a) {
        if (a == dial::ConsentRequest::Answer::NO)
            rec.add(dial::SaveCallConsentEvent{callId, false});
    });
    ASSERT_TRUE(page.shows("consentDenied"));
    auto* banner = page.item("consentBanner");
    auto* button = page.item("consentDenied");
    ASSERT_TRUE(waitUntil([&] {
        return banner->opacity() == 1.0 &&
               button->mapToItem(banner, {0, button->height()}).y() <= banner->height();
    }));
    page.screenshot("second_call_consent_question");
    ASSERT_TRUE(page.click("consentDenied"));
    page.world.calls.clock.advance(1s);
    EXPECT_TRUE(waitUntil([&] { return page.world.consent.saved == std::vector<bool>{false}; }));
}

// A desk-phone agent is on the dial pad: a consent question asked there (the live feed's, for
// the desk-phone call) is drawn over it, and its answer is taken.
TEST(DialScreens, TheConsentQuestionShowsOverTheDialPad) {
    DialPage page;
    ASSERT_TRUE(page.shows("dialPadView"));
    ASSERT_TRUE(page.item("pageConsentBannerLoader")->property("active").toBool());
    auto& rec = page.world.recording;
    std::optional<dial::ConsentRequest::Answer> answered;
    rec.showConsentBanner("We record.", [&](dial::ConsentRequest::Answer a) { answered = a; });
    ASSERT_TRUE(page.shows("consentConfirmed"));
    auto* banner = page.item("consentBanner");
    auto* button = page.item("consentConfirmed");
    ASSERT_TRUE(waitUntil([&] {
        return banner->opacity() == 1.0 &&
               button->mapToItem(banner, {0, button->height()}).y() <= banner->height();
    }));
    page.screenshot("dial_pad_consent_question");
    ASSERT_TRUE(page.click("consentConfirmed"));
    EXPECT_EQ(answered, dial::ConsentRequest::Answer::YES);
    // The answered banner shrinks away with its announcement, never with an empty one.
    page.harness.setAnimated(true);
    rec.showConsentBanner("We record.", [](dial::ConsentRequest::Answer) {});
    ASSERT_TRUE(waitUntil([&] { return banner->opacity() == 1.0; }, 2s));
    ASSERT_TRUE(page.click("consentDenied"));
    ASSERT_GT(banner->height(), 0);
    EXPECT_TRUE(page.text("consentMessage").contains("We record."));
    EXPECT_TRUE(waitUntil([&] { return banner->height() == 0; }, 2s));
    EXPECT_FALSE(page.text("consentMessage").contains("We record.")) << "gone with the banner";
}

// The caller section's copy button copies the party's raw number; a merged call lists its two
// parties, or the first and how many others.
TEST(DialScreens, TheCallerSectionCopiesTheNumberAndListsAMergedCallsParties) {
    {
        DialPage page;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15550101");
        l.step("c1", CallStateEnum::CONFIRMED);
        ASSERT_TRUE(page.shows("callerNumberCopy"));
        EXPECT_FALSE(page.item("callerNameCopy")->isVisible()) << "one copy button, by the number";
        ASSERT_TRUE(page.click("callerNumberCopy"));
        EXPECT_EQ(page.world.copied, std::vector<std::string>{"+15550101"});
        EXPECT_EQ(page.world.toasts, std::vector<std::string>{"Phone number copied to clipboard"});
        // The copy notice is a brief one.
        EXPECT_EQ(page.world.toastDurations, std::vector<Microseconds>{std::chrono::seconds(2)});
        EXPECT_EQ(page.world.tracked.back(), "Click OnCopyPhoneNumber keypad");
    }
    struct Case {
        int parties;
        QStringList lines;
        const char* shot;
    };
    const Case cases[] = {
        {2, {"Ada Lovelace", "+15550101", "Ada Lovelace", "+15550102"}, "conference_two"},
        {3, {"Ada Lovelace +15550101", "& 2 others"}, "conference_others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parties);
        DialPage page;
        auto& l = page.world.layer();
        for (int i = 1; i <= c.parties; ++i) {
            const std::string id = "c" + std::to_string(i);
            l.newCall(id, CallDirectionEnum::OUTBOUND, "+1555010" + std::to_string(i));
            l.get(id).isInConference = true;
            l.step(id, CallStateEnum::CONFIRMED);
        }
        l.step("c1", CallStateEnum::CALL_CONFERENCED);
        ASSERT_TRUE(page.shows("callerConferenceLine_0"));
        QStringList shown;
        for (int i = 0; i < c.lines.size(); ++i)
            shown << page.text(("callerConferenceLine_" + std::to_string(i)).c_str());
        EXPECT_EQ(shown, c.lines);
        EXPECT_EQ(page.item("callerConferenceAvatars")->isVisible(), c.parties == 2);
        EXPECT_FALSE(page.item("callerName")->isVisible());
        page.screenshot(c.shot);
    }
}

// The REC badge turns white while the application is offline, and red again once it is back.
TEST(DialScreens, TheRecBadgeShowsWhenTheApplicationIsOffline) {
    DialPage page;
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "4915112345678");
    l.step("c1", CallStateEnum::CONFIRMED);
    page.world.recording.add(dial::ChangeRecordingStateEvent{dial::CallRecordingEnum::RECORDING});
    ASSERT_TRUE(page.shows("recBadge"));
    auto* badge = page.item("recBadge");
    EXPECT_TRUE(badge->property("online").toBool());
    page.world.setOnline(false);
    EXPECT_TRUE(waitUntil([&] { return !badge->property("online").toBool(); }));
    page.screenshot("recording_offline");
    page.world.setOnline(true);
    EXPECT_TRUE(waitUntil([&] { return badge->property("online").toBool(); }));
}

// For an agent the campaign names the waiting call; any other role sees the plain header.
TEST(DialScreens, TheWaitingCampaignHeaderIsAnAgentsOnly) {
    DialPage page;
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", CallStateEnum::CONFIRMED);
    l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
    l.get("c2").campaignName = "Spring renewals";
    page.world.role = "SUPERVISOR";
    l.step("c2", CallStateEnum::PROGRESS);
    ASSERT_TRUE(page.shows("inboundWhileInCallView"));
    EXPECT_EQ(page.text("callInProgressHeader"), "CALL IN PROGRESS");
}

// The status bar's consent badge follows the recording where the company asks consent.
TEST(DialScreens, TheStatusBarShowsTheConsentAnswerBesideTheRecBadge) {
    using dial::CallRecordingEnum;
    struct Case {
        CallRecordingEnum status;
        bool consentAsked;
        const char* pill;  // nullptr: none
        const char* shot;
    };
    const Case cases[] = {
        {CallRecordingEnum::RECORDING, true, "Consent received", "status_consent_received"},
        {CallRecordingEnum::DENIED, true, "Consent declined", "status_consent_declined"},
        {CallRecordingEnum::PAUSE, true, nullptr, nullptr},
        {CallRecordingEnum::RECORDING, false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(dial::recordingStatusName(c.status));
        DialPage page;
        page.world.recordingUser.consent = c.consentAsked;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::INBOUND, "4915112345678");
        l.step("c1", CallStateEnum::CONFIRMED);
        ASSERT_TRUE(page.shows("inCallScreen"));
        page.world.recording.add(dial::ChangeRecordingStateEvent{c.status});
        if (c.pill) {
            ASSERT_TRUE(waitUntil([&] { return page.item("consentPill") != nullptr; }));
            EXPECT_EQ(page.item("consentPill")->property("answerText").toString(), c.pill);
        } else {
            page.world.calls.clock.advance(1s);
            EXPECT_FALSE(waitUntil([&] { return page.item("consentPill") != nullptr; }, 300ms));
        }
        if (c.shot)
            page.screenshot(c.shot);
    }
}

TEST(DialScreens, TheRecordTileRecordsPausesAsksForConsentAndShowsFailures) {
    using dial::CallRecordingEnum;
    using Kind = dial::CallRecordingRequests::Kind;
    DialPage page;
    auto& l = page.world.layer();
    auto& rec = page.world.recording;
    auto& requests = page.world.recordingRequests;
    auto settle = [&] { page.world.calls.clock.advance(1s); };
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "4915112345678");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    auto* tile = page.item("actionRecord");
    ASSERT_TRUE(tile);
    EXPECT_TRUE(tile->property("disabled").toBool()) << "nothing to record in NONE";
    ASSERT_TRUE(page.click("actionRecord"));
    settle();
    EXPECT_TRUE(requests.sent.empty()) << "a disabled tile sends nothing";

    rec.add(dial::ChangeRecordingStateEvent{CallRecordingEnum::RECORDING_NOT_STARTED});
    ASSERT_TRUE(waitUntil([&] { return !tile->property("disabled").toBool(); }));
    page.screenshot("record_available");

    // The service refuses: shown as a failure, and the tile offers the start again.
    requests.answers[Kind::Start] = dial::CallRecordingDetails{false, "refused"};
    ASSERT_TRUE(page.click("actionRecord"));
    settle();
    EXPECT_TRUE(page.shows("recordingFailure"));
    EXPECT_EQ(page.text("recordingFailure"), "Recording could not be started");
    EXPECT_FALSE(page.item("recBadge")->isVisible());
    EXPECT_FALSE(tile->property("disabled").toBool());
    page.screenshot("record_start_failed");

    requests.answers[Kind::Start] = dial::CallRecordingDetails{true, ""};
    ASSERT_TRUE(page.click("actionRecord"));
    settle();
    ASSERT_TRUE(page.shows("recBadge"));
    EXPECT_TRUE(tile->property("active").toBool());
    EXPECT_FALSE(page.item("recordingFailure")->isVisible());
    ASSERT_EQ(requests.sent.size(), 2u);
    EXPECT_EQ(requests.sent[1].kind, Kind::Start);
    EXPECT_EQ(requests.sent[1].sipCallId, "c1");
    page.screenshot("recording");

    ASSERT_TRUE(page.click("actionRecord"));
    EXPECT_EQ(rec.state().status, CallRecordingEnum::PAUSE);
    settle();
    EXPECT_TRUE(waitUntil([&] { return !page.item("recBadge")->isVisible(); }));
    EXPECT_EQ(requests.sent.back().kind, Kind::Pause);
    page.screenshot("recording_paused");
    ASSERT_TRUE(page.click("actionRecord"));
    settle();
    EXPECT_EQ(requests.sent.back().kind, Kind::Resume);
    EXPECT_TRUE(page.shows("recBadge"));
}

// The controls follow the bottom bar's tab: made while another tab is chosen they stay out;
// the keypad tab brings them in from the start, after their wait, each time it is chosen;
// another tab fades them out from where they are, the page saying it lingers until they are
// out (a tab left while they still wait leaves nothing to fade).
TEST(DialScreens, TheControlsFadeOutOnAnotherTabAndInAgainOnTheKeypadTab) {
    DialPage page;
    // This test watches the animation itself.
    page.harness.setAnimated(true);
    page.world.selectKeypadTab(false);
    auto& l = page.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "2000");
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(page.shows("inCallScreen"));
    QPointer<QQuickItem> fade = page.item("inCallControlsFade");
    ASSERT_TRUE(fade);
    auto* comeIn = fade->findChild<QObject*>("controlsComeIn");
    ASSERT_TRUE(comeIn);
    auto* root = page.item("vuruZevRoot");
    ASSERT_TRUE(page.harness.framesDrawn(2));
    EXPECT_EQ(fade->opacity(), 0.0) << "made on another tab";
    EXPECT_FALSE(comeIn->property("running").toBool());

    // Each step of the fade, with whether the page said it lingers at that step.
    struct Step {
        qreal opacity;
        bool lingering;
    };
    std::vector<Step> steps;
    QObject::connect(fade, &QQuickItem::opacityChanged, fade, [&] {
        steps.push_back({fade->opacity(), root->property("lingering").toBool()});
    });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        page.world.selectKeypadTab(true);
        EXPECT_EQ(fade->opacity(), 0.0) << "in from the start";
        EXPECT_TRUE(comeIn->property("running").toBool());
        ASSERT_TRUE(waitUntil([&] { return fade->opacity() == 1.0; }, 3s));
        EXPECT_FALSE(root->property("lingering").toBool());

        steps.clear();
        page.world.selectKeypadTab(false);
        EXPECT_TRUE(root->property("lingering").toBool());
        ASSERT_TRUE(waitUntil([&] { return !root->property("lingering").toBool(); }, 3s));
        EXPECT_EQ(fade->opacity(), 0.0);
        ASSERT_FALSE(steps.empty());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            if (i > 0) {
                EXPECT_LE(steps[i].opacity, steps[i - 1].opacity) << "step " << i;
            }
            if (steps[i].opacity > 0) {
                EXPECT_TRUE(steps[i].lingering) << "step " << i;
            }
        }
        EXPECT_TRUE(std::any_of(steps.begin(), steps.end(), [](const Step& s) {
            return s.opacity > 0 && s.opacity < 1;
        })) << "they fade rather than go at once";
    }
    ASSERT_TRUE(page.harness.framesDrawn(2));
    page.harness.screenshot("dial_in_call_controls_out_on_another_tab");

    // Left while they still wait: they never show, and nothing lingers.
    steps.clear();
    page.world.selectKeypadTab(true);
    page.world.selectKeypadTab(false);
    EXPECT_FALSE(comeIn->property("running").toBool());
    EXPECT_TRUE(waitUntil([&] { return !root->property("lingering").toBool(); }));
    EXPECT_EQ(fade->opacity(), 0.0);
    EXPECT_TRUE(steps.empty()) << "no step of a fade";
    EXPECT_TRUE(fade) << "one grid throughout";
}

TEST(DialScreens, TheConsentBannerAsksAndRecordsTheAnswer) {
    using dial::CallRecordingEnum;
    struct Case {
        const char* button;
        std::vector<bool> saved;
        CallRecordingEnum end;
        int starts;
        std::optional<bool> onTheCall;  // the answer as the call itself holds it
    };
    const Case cases[] = {{"consentConfirmed", {true}, CallRecordingEnum::RECORDING, 1, true},
                          {"consentDenied", {false}, CallRecordingEnum::DENIED, 0, false},
                          {"consentClose", {}, CallRecordingEnum::CONSENT_REQUIRED, 0, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        DialPage page;
        page.world.recordingUser.consent = true;
        auto& l = page.world.layer();
        l.newCall("c1", CallDirectionEnum::INBOUND, "4915112345678");
        l.step("c1", CallStateEnum::CONFIRMED);
        ASSERT_TRUE(page.shows("inCallScreen"));
        auto* banner = page.item("consentBanner");
        ASSERT_TRUE(banner);
        EXPECT_FALSE(banner->isVisible()) << "no question, no banner";
        page.world.recording.add(
            dial::ChangeRecordingStateEvent{CallRecordingEnum::CONSENT_REQUIRED});
        ASSERT_TRUE(page.click("actionRecord"));
        ASSERT_TRUE(page.shows("consentConfirmed"));
        // The banner grows in; the buttons take taps once they are inside it.
        auto* button = page.item(c.button);
        ASSERT_TRUE(waitUntil([&] {
            return button->mapToItem(banner, {0, button->height()}).y() <= banner->height();
        }));
        EXPECT_TRUE(page.text("consentMessage").contains("We record."));
        // The speaking head stands before the announcement, on its first line.
        auto* head = page.item("consentSpeakingHead");
        ASSERT_TRUE(head && head->isVisible());
        EXPECT_TRUE(waitUntil([&] { return head->property("status").toInt() == 1; }))
            << "its picture loads";
        EXPECT_EQ(head->property("source").toUrl().fileName(), "ic_speaking_head_consent.svg");
        auto* message = page.item("consentMessage");
        const QRectF headBox = head->mapRectToItem(banner, head->boundingRect());
        const QRectF lineBox = message->mapRectToItem(banner, message->boundingRect());
        EXPECT_LE(headBox.right(), lineBox.left());
        const qreal firstLine =
            lineBox.height() / std::max(1, message->property("lineCount").toInt());
        EXPECT_GE(headBox.center().y(), lineBox.top());
        EXPECT_LE(headBox.center().y(), lineBox.top() + firstLine);
        if (std::string(c.button) == "consentConfirmed")
            page.screenshot("consent_banner");
        ASSERT_TRUE(page.click(c.button));
        page.world.calls.clock.advance(1s);
        EXPECT_TRUE(waitUntil([&] { return banner->height() == 0; }, 2s)) << "the banner leaves";
        EXPECT_EQ(page.world.consent.saved, c.saved);
        EXPECT_EQ(page.world.recording.state().status, c.end);
        EXPECT_EQ(page.world.recordingRequests.count(dial::CallRecordingRequests::Kind::Start),
                  c.starts);
        if (c.end == CallRecordingEnum::DENIED) {
            EXPECT_TRUE(page.item("actionRecord")->property("disabled").toBool());
            page.screenshot("consent_denied");
        }
        // The answer follows the call: a merge, a transfer and the call's history record read
        // it from there (the merge's use of it is the call state holder's own test).
        EXPECT_EQ(l.get("c1").recordingConsent, c.onTheCall);
    }
}

}  // namespace
}  // namespace vennari::test
