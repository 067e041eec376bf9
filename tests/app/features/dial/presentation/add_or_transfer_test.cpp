// The add-to-call and transfer panel over the real call state holder and a call layer in
// memory: its rows (initials, numbers, which rows can act), its paging as the lists scroll,
// the colleagues' double-press guard, the transfer choice for the call the panel was opened for,
// and the panel drawn offscreen in each state (tests/screenshots/dial_transfer_*.png) with its
// list models under QAbstractItemModelTester; and the in-call tiles that open it, MERGE and the
// complete-transfer button.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QFile>
#include <QQmlComponent>
#include <QTest>

#include "app/features/dial/presentation/add_or_transfer_call/add_or_transfer_face.h"
#include "app/utils/phone_number_formatter.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using dial::CallNav;
using sip::CallDirectionEnum;
using sip::CallStateEnum;

Contact contact(std::string id, std::optional<std::string> first, std::optional<std::string> last,
                std::vector<std::string> numbers) {
    Contact c;
    c.id = std::move(id);
    c.firstName = std::move(first);
    c.lastName = std::move(last);
    c.phoneNumbers = std::move(numbers);
    return c;
}

teammates::Teammate colleague(std::string id, std::string first, std::string last,
                              std::optional<std::string> extension, std::string role = "AGENT") {
    teammates::Teammate t;
    t.id = std::move(id);
    t.firstName = std::move(first);
    t.lastName = std::move(last);
    t.extension = std::move(extension);
    t.role = std::move(role);
    return t;
}

TEST(AddOrTransferRows, NamesInitialsNumbersAndWhichRowsCanAct) {
    struct Case {
        const char* what;
        Contact c;
        const char* initials;
        const char* name;
        bool canAct;
    };
    const Case cases[] = {
        {"both names", contact("k1", "ada", "lovelace", {"5551230009"}), "AL", "ada lovelace",
         true},
        {"only a last name", contact("k2", std::nullopt, "Byron", {"5551230009"}), "B", "Byron",
         true},
        {"no name at all", contact("k3", "  ", std::nullopt, {"5551230009"}), "", "", true},
        {"no number", contact("k4", "Ada", "Lovelace", {}), "AL", "Ada Lovelace", false},
        // A letter of two or more bytes is one initial, not its first byte.
        {"letters beyond ASCII", contact("k5", "émile", "Øster", {"5551230009"}), "ÉØ",
         "émile Øster", true},
        {"a letter outside the basic plane", contact("k6", "𝔄da", std::nullopt, {"5551230009"}),
         "𝔄", "𝔄da", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto add = dial::contactPartyRow(c.c, CallNav::ADD_TO_CALL);
        EXPECT_EQ(add.initials.toStdString(), c.initials);
        EXPECT_EQ(add.name.toStdString(), c.name);
        EXPECT_EQ(add.canAct, c.canAct);
        EXPECT_EQ(add.accessibleName.toStdString(), "Contact list item " + c.c.id);
        EXPECT_EQ(add.actionLabel, "Add To call button");
        EXPECT_EQ(dial::contactPartyRow(c.c, CallNav::TRANSFER_CALL).actionLabel,
                  "Transfer button");
    }
    EXPECT_EQ(dial::contactPartyRow(contact("k", "A", "B", {"5551230009"}), CallNav::ADD_TO_CALL)
                  .detail.toStdString(),
              PhoneNumberFormatter::formatPhoneNumber("5551230009"))
        << "the first number, formatted";
    const auto withExt = dial::colleaguePartyRow(colleague("t1", "Bo", "Li", "205", "SUPERVISOR"),
                                                 CallNav::TRANSFER_CALL);
    EXPECT_EQ(withExt.detail, "Supervisor | Ext: 205");
    EXPECT_TRUE(withExt.canAct);
    EXPECT_FALSE(
        dial::colleaguePartyRow(colleague("t2", "Bo", "Li", std::nullopt), CallNav::ADD_TO_CALL)
            .canAct)
        << "a colleague without an extension cannot be called";
    const auto sorted = dial::sortedColleagues({colleague("1", "bo", "zed", "1"),
                                                colleague("2", "Al", "Young", "2"),
                                                colleague("3", "Bo", "Adams", "3")});
    EXPECT_EQ(sorted[0].id + sorted[1].id + sorted[2].id, "231");
}

// The face alone, over the real call state holder: one call up, the panel opened for it.
class PanelFace {
public:
    explicit PanelFace(const char* action) {
        world.directory.contactList = {contact("k1", "Ada", "Lovelace", {"5551230009"}),
                                       contact("k2", "No", "Number", {})};
        world.directory.colleagueList = {colleague("t1", "Bo", "Li", "205")};
        world.attachTo(engine);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        auto& l = world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
        l.step("c1", CallStateEnum::CONFIRMED);
        QQmlComponent component(&engine);
        component.setData(QByteArray("import Vennari.Dial\nAddOrTransfer { action: \"") + action +
                              "\"; callId: \"c1\" }",
                          QUrl());
        face.reset(qobject_cast<dial::AddOrTransferFace*>(component.create()));
        EXPECT_NE(face, nullptr) << qPrintable(component.errorString());
        QObject::connect(face.get(), &dial::AddOrTransferFace::finished, [this] { ++finished; });
    }
    ~PanelFace() { face.reset(); }
    std::vector<std::string>& actions() { return world.layer().actions; }

    DialWorld world;
    QQmlEngine engine;
    std::unique_ptr<dial::AddOrTransferFace> face;
    int finished = 0;
};

TEST(AddOrTransferFace, AddingCallsTheParty) {
    PanelFace p("add");
    EXPECT_EQ(p.world.directory.asked, std::vector<std::string>({"loadColleagues"}));
    p.face->pressContact(1);
    EXPECT_TRUE(p.actions().empty()) << "a contact without a number does nothing";
    EXPECT_EQ(p.finished, 0);
    p.face->pressContact(0);
    EXPECT_EQ(p.actions(), std::vector<std::string>({"add2Call +15551230009"}));
    EXPECT_EQ(p.finished, 1) << "the panel closes and the call screen shows";
    EXPECT_TRUE(p.world.tracked.empty()) << "a contact row sends no analytics";

    p.actions().clear();
    p.face->pressColleague(0);
    p.world.calls.clock.advance(999ms);
    p.face->pressColleague(0);
    EXPECT_EQ(p.actions(), std::vector<std::string>({"add2Call 205"}))
        << "a second press within the second is a double click";
    p.world.calls.clock.advance(1ms);
    p.face->pressColleague(0);
    EXPECT_EQ(p.actions().size(), 2u);
    EXPECT_EQ(p.world.tracked.front(), "Initiate Add To Call colleaguesTab");

    p.actions().clear();
    for (const char* key : {"2", "0", "6"})
        p.face->pressKey(key);
    p.face->pressNumber();
    EXPECT_EQ(p.actions(), std::vector<std::string>({"add2Call 206"}));
}

// The question names where the call goes, never the party already on it.
TEST(AddOrTransferFace, TheTransferQuestionNamesTheTarget) {
    struct Case {
        const char* target;
        std::function<void(dial::AddOrTransferFace&)> choose;
        const char* named;
    };
    const Case cases[] = {
        {"a contact", [](auto& f) { f.pressContact(0); }, "Ada Lovelace"},
        {"a colleague", [](auto& f) { f.pressColleague(0); }, "Bo Li"},
        {"a typed extension",
         [](auto& f) {
             for (const char* key : {"2", "0", "0", "1"})
                 f.pressKey(key);
             f.pressNumber();
         },
         "Ext: 2001"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        PanelFace p("transfer");
        p.world.layer().get("c1").participants = {nlohmann::ordered_json{
            {"firstName", "Olive"}, {"lastName", "Banks"}, {"number", "+15551230001"}}};
        c.choose(*p.face);
        ASSERT_TRUE(p.face->dialogShown());
        EXPECT_EQ(p.face->dialogQuestion().toStdString(),
                  std::string("How would you like to transfer this call to ") + c.named);
    }
}

TEST(AddOrTransferFace, TransferOffersTheChoiceForThePanelsCall) {
    struct Case {
        const char* choice;
        std::function<void(dial::AddOrTransferFace&)> choose;
        std::vector<std::string> actions;
        int finished;
        // Only a blind transfer records its target with the service, under the call's ids.
        std::vector<std::string> records;
        // A transfer that goes out starts the recording control over.
        dial::CallRecordingEnum recording;
    };
    using Rec = dial::CallRecordingEnum;
    const Case cases[] = {
        {"blind",
         [](auto& f) { f.blindTransfer(); },
         {"refer c1 +15551230009"},
         1,
         {"blind lumora-c1 user=k1 cdr=cdr-1 consent=true"},
         Rec::NONE},
        {"attended",
         [](auto& f) { f.attendedTransfer(); },
         {"transferCall +15551230009"},
         1,
         {},
         Rec::NONE},
        {"cancel", [](auto& f) { f.cancelTransfer(); }, {}, 0, {}, Rec::RECORDING},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        PanelFace p("transfer");
        p.world.layer().get("c1").cdrCallId = "cdr-1";
        p.world.layer().setRecordingConsent("c1", true);
        // A call rings in meanwhile: the panel still transfers the call it was opened for.
        p.world.layer().newCall("c2", CallDirectionEnum::INBOUND, "2001", "cdr-2");
        p.face->pressContact(0);
        ASSERT_TRUE(p.face->dialogShown());
        EXPECT_EQ(p.face->dialogQuestion(),
                  "How would you like to transfer this call to Ada Lovelace");
        EXPECT_TRUE(p.actions().empty()) << "nothing before the choice";
        p.world.recording.add(dial::ChangeRecordingStateEvent{Rec::RECORDING});
        test::drainLoop();
        c.choose(*p.face);
        test::drainLoop();
        EXPECT_EQ(p.world.recording.state().status, c.recording);
        EXPECT_FALSE(p.face->dialogShown());
        EXPECT_EQ(p.actions(), c.actions);
        EXPECT_EQ(p.finished, c.finished);
        EXPECT_EQ(p.world.calls.signalLog.participantEvents, c.records);
    }
    {
        SCOPED_TRACE("the call ended while the choice was shown");
        PanelFace p("transfer");
        p.face->pressColleague(0);
        p.world.layer().end("c1");
        // The call that is up now is recorded; a choice for the call that ended leaves it so.
        p.world.layer().newCall("c2", CallDirectionEnum::INBOUND, "2001", "cdr-2");
        p.world.layer().step("c2", CallStateEnum::CONFIRMED);
        p.world.recording.add(dial::ChangeRecordingStateEvent{dial::CallRecordingEnum::RECORDING});
        test::drainLoop();
        p.face->blindTransfer();
        test::drainLoop();
        EXPECT_EQ(p.world.recording.state().status, dial::CallRecordingEnum::RECORDING);
        EXPECT_TRUE(p.world.tracked.empty()) << "no transfer reported that did not happen";
        EXPECT_TRUE(std::none_of(p.actions().begin(), p.actions().end(),
                                 [](const auto& a) { return a.rfind("refer", 0) == 0; }));
        EXPECT_TRUE(p.world.calls.signalLog.participantEvents.empty())
            << "no record for a transfer that did not happen";
        p.face->pressContact(0);
        EXPECT_FALSE(p.face->dialogShown()) << "no choice for a call that is gone";
    }
}

// A transfer to a colleague or a typed number is reported with where the party was chosen,
// once the user has chosen blind or attended; a cancelled choice, or a contact row, is not.
TEST(AddOrTransferFace, ATransferIsReportedWhenItIsChosen) {
    struct Case {
        const char* name;
        std::function<void(dial::AddOrTransferFace&)> press, choose;
        std::vector<std::string> tracked;
    };
    const auto colleague = [](auto& f) { f.pressColleague(0); };
    const auto typed = [](auto& f) {
        for (const char* key : {"2", "0", "0", "1"})
            f.pressKey(key);
        f.pressNumber();
    };
    const auto blind = [](auto& f) { f.blindTransfer(); };
    const auto attended = [](auto& f) { f.attendedTransfer(); };
    const Case cases[] = {
        {"colleague, blind", colleague, blind, {"Initiate Transfer Call colleaguesTab"}},
        {"colleague, attended", colleague, attended, {"Initiate Transfer Call colleaguesTab"}},
        {"colleague, cancelled", colleague, [](auto& f) { f.cancelTransfer(); }, {}},
        {"typed number, blind", typed, blind, {"Initiate Transfer Call externalTab"}},
        {"contact, blind", [](auto& f) { f.pressContact(0); }, blind, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PanelFace p("transfer");
        c.press(*p.face);
        ASSERT_TRUE(p.face->dialogShown());
        EXPECT_TRUE(p.world.tracked.empty()) << "nothing before the choice";
        c.choose(*p.face);
        EXPECT_EQ(p.world.tracked, c.tracked);
    }
}

TEST(AddOrTransferFace, TheListsAskForMoreAsTheyScroll) {
    PanelFace p("add");
    auto& asked = p.world.directory.asked;
    asked.clear();
    p.face->colleaguesScrolled(79, 100);
    p.face->contactsScrolled(69, 100);
    p.world.calls.clock.advance(1s);
    EXPECT_TRUE(asked.empty());
    p.face->colleaguesScrolled(80, 100);
    EXPECT_EQ(asked, std::vector<std::string>({"loadMoreColleagues"})) << "at once, at 80 %";
    asked.clear();
    for (int i = 0; i < 5; ++i) {
        p.face->contactsScrolled(70 + i, 100);
        p.world.calls.clock.advance(150ms);
    }
    EXPECT_TRUE(asked.empty()) << "each scroll within 200 ms restarts the wait";
    p.world.calls.clock.advance(50ms);
    EXPECT_EQ(asked, std::vector<std::string>({"loadMoreContacts"}));
    p.face->contactsScrolled(0, 0);
    p.world.calls.clock.advance(1s);
    EXPECT_EQ(asked.size(), 1u) << "a list shorter than its view has nothing more to show";
}

// ---- screens -------------------------------------------------------------------------------

class Screen {
public:
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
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

TEST(AddOrTransferScreens, ThePanelShowsItsTabsAndTheTransferChoice) {
    Screen s;
    auto& l = s.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    l.step("c1", CallStateEnum::CONFIRMED);
    s.world.directory.contactList = {contact("k1", "Ada", "Lovelace", {"5551230009"}),
                                     contact("k2", std::nullopt, "Byron", {})};
    s.world.directory.colleagueList = {colleague("t1", "Bo", "Li", "205"),
                                       colleague("t2", "Al", "Young", "206", "SUPERVISOR")};
    s.world.attachTo(s.harness.engine());
    s.harness.view().setInitialProperties({{"action", "transfer"}, {"callId", "c1"}});
    ASSERT_TRUE(
        s.harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/AddOrTransferPanel.qml"), {390, 640}));
    auto* panel = s.harness.root()->findChild<dial::AddOrTransferFace*>();
    ASSERT_NE(panel, nullptr);
    QAbstractItemModelTester colleaguesTester(
        panel->colleagues(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester contactsTester(panel->contacts(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);

    ASSERT_TRUE(s.shows("partyRow_t2"));
    EXPECT_EQ(s.item("partyDetail_t2")->property("text").toString(), "Supervisor | Ext: 206");
    s.screenshot("transfer_colleagues");

    ASSERT_TRUE(s.click("transferTab_1"));
    ASSERT_TRUE(s.shows("partyRow_k2"));
    EXPECT_EQ(s.item("partyName_k2")->property("text").toString(), "Byron");
    ASSERT_TRUE(s.click("partyAction_k2"));
    EXPECT_FALSE(s.item("transferCallModalDialog")->isVisible()) << "no number, no transfer";
    s.screenshot("transfer_contacts");

    // A list that changes under the panel: a new contact at the end, a renamed one.
    s.world.directory.contactList.push_back(contact("k3", "Cy", "Dee", {"5551230003"}));
    s.world.directory.contactList[0].firstName = "Augusta";
    s.world.directory.changed();
    ASSERT_TRUE(s.shows("partyRow_k3"));

    ASSERT_TRUE(s.click("partyRow_k1"));
    ASSERT_TRUE(s.shows("transferCallModalDialog"));
    EXPECT_EQ(s.item("transferDialogQuestion")->property("text").toString(),
              "How would you like to transfer this call to Augusta Lovelace")
        << "the renamed contact the call goes to";
    s.screenshot("transfer_choice");
    ASSERT_TRUE(s.click("cancelTransferButton"));
    EXPECT_TRUE(waitUntil([&] { return !s.item("transferCallModalDialog")->isVisible(); }));
    ASSERT_TRUE(s.click("partyAction_k1"));
    ASSERT_TRUE(s.shows("blindTransferButton"));
    ASSERT_TRUE(s.click("blindTransferButton"));
    EXPECT_TRUE(s.asked("refer c1 +15551230009"));

    ASSERT_TRUE(s.click("transferTab_2"));
    ASSERT_TRUE(s.shows("keypadKey_2"));
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_1"})
        ASSERT_TRUE(s.click(key)) << key;
    EXPECT_EQ(s.item("transferNumber")->property("text").toString(), "2001");
    s.screenshot("transfer_keypad");
    ASSERT_TRUE(s.click("transferNumberAction"));
    ASSERT_TRUE(s.shows("attendedTransferButton"));
    ASSERT_TRUE(s.click("attendedTransferButton"));
    EXPECT_TRUE(s.asked("transferCall 2001"));
}

// Both keypads take the keyboard as the dial pad does, and only while they show.
TEST(AddOrTransferScreens, TheKeypadTakesTypedKeysOnlyWhileItShows) {
    for (const char* action : {"add", "transfer"}) {
        SCOPED_TRACE(action);
        Screen s;
        auto& l = s.world.layer();
        l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
        l.step("c1", CallStateEnum::CONFIRMED);
        s.world.attachTo(s.harness.engine());
        s.harness.view().setInitialProperties({{"action", action}, {"callId", "c1"}});
        ASSERT_TRUE(
            s.harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/AddOrTransferPanel.qml"), {390, 640}));
        auto number = [&] { return s.item("transferNumber")->property("text").toString(); };
        // The colleagues tab shows: the hidden pad takes nothing.
        s.harness.type("12");
        test::drainLoop();
        EXPECT_EQ(number(), "");

        ASSERT_TRUE(s.click("transferTab_2"));
        ASSERT_TRUE(s.shows("keypadKey_2"));
        s.harness.type("+2a0*#9");
        EXPECT_TRUE(waitUntil([&] { return number() == "+20*#9"; })) << number().toStdString();
        QTest::keyClick(&s.harness.view(), Qt::Key_Backspace);
        EXPECT_TRUE(waitUntil([&] { return number() == "+20*#"; })) << number().toStdString();
        // A click on a key leaves the keyboard with the pad.
        ASSERT_TRUE(s.click("keypadKey_1"));
        s.harness.type("5");
        EXPECT_TRUE(waitUntil([&] { return number() == "+20*#15"; })) << number().toStdString();

        ASSERT_TRUE(s.click("transferTab_0"));
        ASSERT_TRUE(s.shows("transferTab_0"));
        s.harness.type("7");
        QTest::keyClick(&s.harness.view(), Qt::Key_Backspace);
        test::drainLoop();
        EXPECT_EQ(number(), "+20*#15");
    }
}

TEST(AddOrTransferScreens, TheTilesOpenThePanelAndTheSecondLegMergesOrCompletes) {
    Screen s;
    s.world.attachTo(s.harness.engine());
    ASSERT_TRUE(s.harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml"), {390, 720}));
    auto& l = s.world.layer();
    l.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    ASSERT_TRUE(s.shows("callConnectingScreen"));
    EXPECT_TRUE(s.item("actionTransfer")->property("disabled").toBool())
        << "nothing to transfer before the call is answered";
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(
        waitUntil([&] { return !s.item("actionTransfer")->property("disabled").toBool(); }));
    ASSERT_TRUE(s.click("actionTransfer"));
    ASSERT_TRUE(s.click("actionAddToCall"));
    auto& panels = s.world.calls.app.panels;
    EXPECT_TRUE(waitUntil([&] { return panels.size() == 2; }));
    EXPECT_EQ(panels, std::vector<std::string>({"transfer c1", "add2Call c1"}));
    EXPECT_FALSE(s.item("mergeCallButton")->isVisible());
    EXPECT_FALSE(s.item("completeTransferButton")->isVisible());

    struct Leg {
        const char* what;
        const char* id;  // a fresh session id: the end of each is handled once
        bool addToCall;
        const char* button;
        const char* action;
    };
    for (const Leg& leg : {Leg{"added party", "c2", true, "mergeCallButton", "merge c2"},
                           Leg{"consultation", "c3", false, "completeTransferButton",
                               "attendedTransfer c3 marked"}}) {
        SCOPED_TRACE(leg.what);
        l.newCall(leg.id, CallDirectionEnum::OUTBOUND, "+15551230009");
        l.get(leg.id).isAddToCall = leg.addToCall;
        l.get(leg.id).isAttemptingTransfer = !leg.addToCall;
        l.step(leg.id, CallStateEnum::CONFIRMED);
        ASSERT_TRUE(s.shows(leg.button));
        s.screenshot(leg.addToCall ? "second_leg_merge" : "second_leg_complete_transfer");
        ASSERT_TRUE(s.click(leg.button));
        EXPECT_TRUE(s.asked(leg.action));
        l.end(leg.id);
        ASSERT_TRUE(
            waitUntil([&] { return !s.item(leg.button) || !s.item(leg.button)->isVisible(); }));
    }
}

}  // namespace
}  // namespace vennari::test
