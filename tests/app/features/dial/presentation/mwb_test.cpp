// A supervisor's session: MWBBloc's requests and the states each answer leads to, and the
// in-call screen of a supervisor's call drawn offscreen over the real call state holder (one
// screenshot per mode: tests/screenshots/dial_mwb_*.png): the mode buttons switch through the
// service, an accepted mode is applied to the call, and the hang-up ends the session through
// the service, never through the call state holder.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "app/components/app_toast_controller.h"
#include "tests/app/features/dial/presentation/dial_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using dial::MWBEnum;
using dial::MWBOperation;
using sip::CallDirectionEnum;
using sip::CallStateEnum;
using sip::MonitorWhisperBargeMode;

sip::MwbParticipant session(MonitorWhisperBargeMode mode = MonitorWhisperBargeMode::MONITOR) {
    sip::MwbParticipant p;
    p.managerId = "mgr-1";
    p.destCallId = "dest-1";
    p.mode = mode;
    return p;
}

struct Seen {
    MWBEnum status;
    std::string error;
    std::optional<MWBOperation> failed;
    bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& s, std::ostream* out) {
    *out << int(s.status) << " '" << s.error << "' " << (s.failed ? int(*s.failed) : -1);
}

TEST(MWBBloc, EachAnswerEndsInInitial) {
    struct Case {
        const char* what;
        bool hangUp;
        std::optional<graphql::GenericStringValueResult> answer;
        bool raise;
        std::vector<Seen> seen;
    };
    using R = FakeMwbRemote;
    const Case cases[] = {
        {"a switch the service accepts",
         false,
         R::result(true),
         false,
         {{MWBEnum::SUCCESS, "", std::nullopt}, {MWBEnum::INITIAL, "", std::nullopt}}},
        {"a switch the service refuses",
         false,
         R::result(false, "No active call found"),
         false,
         {{MWBEnum::FAILED, "No active call found", MWBOperation::switchMode},
          {MWBEnum::INITIAL, "No active call found", std::nullopt}}},
        {"a switch refused without errors", false, R::result(false), false, {}},
        {"a switch without an answer", false, std::nullopt, false, {}},
        {"a switch that raises", false, R::result(true), true, {}},
        {"an end the service accepts: no SUCCESS", true, R::result(true), false, {}},
        {"an end the service refuses",
         true,
         R::result(false, "Session not found"),
         false,
         {{MWBEnum::FAILED, "Session not found", MWBOperation::hangup},
          {MWBEnum::INITIAL, "Session not found", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMwbRemote remote;
        remote.answer = c.answer;
        remote.raise = c.raise;
        dial::MWBRepositoryImpl repository(remote);
        dial::MWBUseCase useCase(repository);
        dial::MWBBloc bloc(useCase);
        std::vector<Seen> seen;
        std::vector<sip::MwbParticipant> accepted;
        auto listening = bloc.listen([&](const dial::MWBState& s) {
            seen.push_back({s.status, s.errorMessage, s.failedOperation});
            accepted.push_back(s.mwbParticipant);
        });
        if (c.hangUp)
            bloc.add(dial::MWBHangUpEvent{session()});
        else
            bloc.add(dial::MWBSwitchModeEvent{session(MonitorWhisperBargeMode::BARGE)});
        ASSERT_TRUE(waitUntil([&] { return remote.asked.size() == 1; }));
        waitUntil([&] { return seen.size() >= c.seen.size(); });
        test::drainLoop();  // a state beyond those would be queued by now
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(remote.asked.front(),
                  c.hangUp ? "stop mgr-1 dest-1" : "modify mgr-1 dest-1 BARGE");
        if (!c.seen.empty() && c.seen.front().status == MWBEnum::SUCCESS) {
            EXPECT_EQ(accepted.back(), session(MonitorWhisperBargeMode::BARGE))
                << "the accepted participant is kept";
        }
    }
}

class SupervisorCall {
public:
    SupervisorCall() {
        AppToastController::setInstanceForTesting(
            std::make_unique<AppToastController>(world.calls.clock));
        world.attachTo(harness.engine());
        EXPECT_TRUE(harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml"), {390, 720}));
        auto& l = world.layer();
        l.newCall("c1", CallDirectionEnum::INBOUND, "2001");
        l.get("c1").mwbDestCallId = "dest-1";
        l.get("c1").mwbParticipants = {session()};
        l.step("c1", CallStateEnum::CONFIRMED);
    }
    ~SupervisorCall() { AppToastController::setInstanceForTesting(nullptr); }
    QQuickItem* item(const char* name) { return harness.find(QString::fromLatin1(name)); }
    bool shows(const char* name) {
        return waitUntil([&] {
            auto* found = item(name);
            return found && found->isVisible();
        });
    }
    bool lit(const char* mode) {
        return waitUntil([&] {
            auto* tile = item(mode);
            return tile && tile->property("active").toBool();
        });
    }
    bool click(const char* name) { return harness.click(QString::fromLatin1(name)); }
    void screenshot(const char* name) {
        // What was drawn after it showed (canvases, spinners) is painted two frames on.
        EXPECT_TRUE(harness.framesDrawn(2));
        EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("dial_") + name)));
    }
    bool actionSeen(const std::string& action) {
        auto& a = world.layer().actions;
        return waitUntil([&] { return std::find(a.begin(), a.end(), action) != a.end(); }, 2s);
    }

    DialWorld world;
    QuickHarness harness;
};

TEST(SupervisorScreen, TheModesSwitchThroughTheServiceAndTheCallFollows) {
    SupervisorCall page;
    ASSERT_TRUE(page.shows("mwbModeBar"));
    EXPECT_FALSE(page.item("actionGrid")) << "a supervisor's call has its own controls";
    EXPECT_TRUE(page.lit("mwbMode_MONITOR"));
    page.screenshot("mwb_monitor");

    auto& remote = page.world.mwbRemote;
    ASSERT_TRUE(page.click("mwbMode_MONITOR"));
    test::drainLoop();
    EXPECT_TRUE(remote.asked.empty()) << "the mode already on is not asked for";

    remote.answer = FakeMwbRemote::result(true);
    const std::pair<const char*, const char*> steps[] = {{"mwbMode_WHISPER", "WHISPER"},
                                                         {"mwbMode_BARGE", "BARGE"}};
    for (const auto& [tile, mode] : steps) {
        // clang 14 lets no lambda capture a structured binding.
        const std::string asked = std::string("modify mgr-1 dest-1 ") + mode;
        ASSERT_TRUE(page.click(tile));
        EXPECT_TRUE(
            waitUntil([&] { return !remote.asked.empty() && remote.asked.back() == asked; }));
        EXPECT_TRUE(page.lit(tile)) << mode;
        EXPECT_TRUE(page.actionSeen("unmute c1"));
        EXPECT_TRUE(page.actionSeen("unhold c1"));
        page.screenshot(mode == std::string("WHISPER") ? "mwb_whisper" : "mwb_barge");
    }

    // A refused switch says why and leaves the mode.
    remote.answer = FakeMwbRemote::result(false, "Mode change not allowed");
    ASSERT_TRUE(page.click("mwbMode_MONITOR"));
    EXPECT_TRUE(waitUntil([&] {
        return AppToastController::instance().state().message == "Mode change not allowed";
    }));
    EXPECT_TRUE(page.lit("mwbMode_BARGE"));
}

TEST(SupervisorScreen, TheHangUpEndsTheSessionThroughTheService) {
    SupervisorCall page;
    ASSERT_TRUE(page.shows("mwbModeBar"));
    auto& remote = page.world.mwbRemote;
    remote.answer = FakeMwbRemote::result(false, "Session not found");
    ASSERT_TRUE(page.click("hangupButton"));
    EXPECT_TRUE(
        waitUntil([&] { return remote.asked == std::vector<std::string>{"stop mgr-1 dest-1"}; }));
    EXPECT_TRUE(waitUntil(
        [&] { return AppToastController::instance().state().message == "Session not found"; }));
    // A failed end returns the screen to the dial pad; the call state holder hung nothing up.
    EXPECT_TRUE(page.shows("dialPadView"));
    const auto& actions = page.world.layer().actions;
    EXPECT_EQ(std::count(actions.begin(), actions.end(), "hangup c1"), 0);
}

// The session's answers are followed while no in-call screen is up: the call header ends the
// session from any tab or page, and an answer may come after the user left the keypad tab.
TEST(SupervisorSession, AnswersAreFollowedWithNoCallScreenUp) {
    DialWorld world;
    AppToastController::setInstanceForTesting(
        std::make_unique<AppToastController>(world.calls.clock));
    auto& l = world.layer();
    l.newCall("c1", CallDirectionEnum::INBOUND, "2001");
    l.get("c1").mwbDestCallId = "dest-1";
    l.get("c1").mwbParticipants = {session()};
    l.step("c1", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(waitUntil([&] { return world.calls.bloc->state().isInCall(); }));

    world.mwbRemote.answer = FakeMwbRemote::result(true);
    world.mwb.add(dial::MWBSwitchModeEvent{session(MonitorWhisperBargeMode::BARGE)});
    EXPECT_TRUE(waitUntil([&] {
        return l.get("c1").mwbParticipants.front().mode == MonitorWhisperBargeMode::BARGE;
    })) << "an accepted mode is the call's";

    world.mwbRemote.answer = FakeMwbRemote::result(false, "Session not found");
    world.mwb.add(dial::MWBHangUpEvent{session(MonitorWhisperBargeMode::BARGE)});
    EXPECT_TRUE(waitUntil(
        [&] { return AppToastController::instance().state().message == "Session not found"; }));
    EXPECT_TRUE(waitUntil([&] {
        return world.calls.bloc->state().kind == callbloc::CallState::Kind::Initial;
    })) << "a refused end returns the call screen to the dial pad";
    AppToastController::setInstanceForTesting(nullptr);
}

// A supervisor's call names the monitored agent with the call's queue and its number under
// the agent's number; the agent's long name may take four lines. Another call has no context.
TEST(SupervisorScreen, TheCallerSectionShowsTheMonitoredCallsQueueAndNumber) {
    DialWorld world;
    QuickHarness harness;
    world.attachTo(harness.engine());
    ASSERT_TRUE(harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml"), {390, 720}));
    auto& l = world.layer();
    l.newCall("c1", CallDirectionEnum::INBOUND, "2001");
    l.get("c1").mwbDestCallId = "dest-1";
    l.get("c1").mwbParticipants = {session()};
    l.get("c1").participants = {{{"firstName", "Samantha"},
                                 {"lastName", "Alexandra Montgomery-Fitzgerald Worthington"},
                                 {"number", "301"},
                                 {"formattedPhoneNumber", "Ext: 301"},
                                 {"participantType", "Anonymous"},
                                 {"data",
                                  {{"mwbContextName", "Sales"},
                                   {"mwbContextKind", "queue"},
                                   {"mwbContextNumber", "+1 (555) 010-0999"}}}}};
    l.step("c1", CallStateEnum::CONFIRMED);
    const auto text = [&](const char* name) {
        auto* item = harness.find(QString::fromLatin1(name));
        return item && item->isVisible() ? item->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return text("callerContext") == "Sales"; }));
    EXPECT_EQ(text("callerContextNumber"), "+1 (555) 010-0999");
    EXPECT_EQ(harness.find(QStringLiteral("callerName"))->property("maximumLineCount").toInt(), 4);
    EXPECT_TRUE(harness.framesDrawn(2));
    EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("dial_supervisor_context"))));

    // The same party on an ordinary call: no context lines, two lines of name.
    const auto parties = l.get("c1").participants;
    l.end("c1");
    l.newCall("c2", CallDirectionEnum::INBOUND, "2001");
    l.get("c2").participants = parties;
    l.step("c2", CallStateEnum::CONFIRMED);
    ASSERT_TRUE(waitUntil([&] {
        auto* name = harness.find(QStringLiteral("callerName"));
        return name && name->isVisible() && name->property("maximumLineCount").toInt() == 2;
    }));
    EXPECT_EQ(text("callerContext"), "");
    EXPECT_EQ(text("callerContextNumber"), "");
}

// The service's live-call record of the session names the monitored agent and the campaign of
// the agent's call: the screen shows them over the session's own party, which is the service's
// leg (its number only), from the record on, in every mode the record announces.
TEST(SupervisorScreen, TheServicesRecordNamesTheMonitoredAgentOverTheSessionsParty) {
    DialWorld world;
    QuickHarness harness;
    world.attachTo(harness.engine());
    ASSERT_TRUE(harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml"), {390, 720}));
    world.calls.start();  // the call layer's start opens the live-call feed
    auto& l = world.layer();
    l.newMwbCall("c1", "agent-call-7", "MWB-W", "2001");
    l.step("c1", CallStateEnum::CONFIRMED);
    const auto text = [&](const char* name) {
        auto* item = harness.find(QString::fromLatin1(name));
        return item && item->isVisible() ? item->property("text").toString() : QString();
    };
    ASSERT_TRUE(waitUntil([&] { return !text("callerName").isEmpty(); }));
    const QString sessionParty = text("callerName");
    ASSERT_NE(sessionParty, "Avery Agent");

    world.calls.feed({{"eventType", "monitor_whisper_barge"},
                      {"action", "INIT"},
                      {"managerId", "user-1"},
                      {"destCallId", "agent-call-7"},
                      {"mode", "MWB-W"},
                      {"campaign", {{"id", "camp-demo-1"}, {"name", "December renewals"}}},
                      {"agent",
                       {{"extension", "301"},
                        {"first_last_name", "Avery Agent"},
                        {"vennari_user_id", "agent-9"},
                        {"role", "AGENT"}}}});
    ASSERT_TRUE(waitUntil([&] { return text("callerName") == "Avery Agent"; }))
        << text("callerName").toStdString();
    EXPECT_EQ(text("callerContext"), "December renewals");
    EXPECT_TRUE(harness.framesDrawn(2));
    EXPECT_TRUE(QFile::exists(harness.screenshot(QStringLiteral("dial_supervisor_agent_named"))));
}

// A supervisor's session ringing in is ignored through the service, never declined by the
// call state holder.
TEST(SupervisorScreen, IgnoringARingingSessionEndsItThroughTheService) {
    DialWorld world;
    QuickHarness harness;
    world.attachTo(harness.engine());
    ASSERT_TRUE(harness.load(QUrl("qrc:/qt/qml/Vennari/Dial/VuruZevRoot.qml"), {390, 720}));
    auto& l = world.layer();
    l.newCall("c1", CallDirectionEnum::INBOUND, "2001");
    l.get("c1").mwbDestCallId = "dest-1";
    l.get("c1").mwbParticipants = {session()};
    l.step("c1", CallStateEnum::PROGRESS);
    ASSERT_TRUE(waitUntil([&] {
        auto* button = harness.find(QStringLiteral("ignoreButton"));
        return button && button->isVisible();
    }));
    world.mwbRemote.answer = FakeMwbRemote::result(true);
    ASSERT_TRUE(harness.click(QStringLiteral("ignoreButton")));
    EXPECT_TRUE(waitUntil(
        [&] { return world.mwbRemote.asked == std::vector<std::string>{"stop mgr-1 dest-1"}; }));
    const auto& actions = l.actions;
    EXPECT_EQ(std::count_if(actions.begin(), actions.end(),
                            [](const std::string& a) { return a.rfind("hangup c1", 0) == 0; }),
              0);
}

}  // namespace
}  // namespace vennari::test
