// The whole signed-in session, built over the process's managers, a call manager of the test's
// and a window's engine, then torn down: every family's binding is built in its order, and once
// the session has gone nothing of it still listens to the managers' feeds, the connectivity
// watcher or the call layer, whether the call layer ended first (as at exit) or not.
#include "app/main/app_session.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_storage/app_storage.h"
#include "app/bloc/app_bloc.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/features/dial/bloc/call/kestra_call_facts.h"
#include "app/main/app_scope.h"
#include "app/managers/connection_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "platform/channels/binary_messenger.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/live_objects/live_objects.h"
#include "platform/preferences/preference_store.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"
#include "tests/support/quick_harness.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The far side of the kit's channels: answers every message at once with the empty reply.
class AnsweringMessenger final : public channels::BinaryMessenger {
public:
    void send(const std::string&, channels::ByteView, channels::BinaryReply reply) const override {
        if (reply)
            reply({});
    }
    void setMessageHandler(const std::string&, channels::BinaryMessageHandler) override {}
};

// Which of the process's feeds someone listens to, by name.
std::vector<std::string> listenedFeeds(sip::CallManager* calls) {
    auto& feeds = SubscriptionManager::instance();
    const std::vector<std::pair<std::string, bool>> all = {
        {"live calls", feeds.liveCallStream.hasListeners()},
        {"presence", feeds.presenceStream.hasListeners()},
        {"ddi updates", feeds.ddiUpdateStream.hasListeners()},
        {"call participants", feeds.callParticipantStream.hasListeners()},
        {"call plans", feeds.callPlanEvents.hasListeners()},
        {"insights executed", feeds.callAiInsightExecutedStream.hasListeners()},
        {"messages", feeds.messageStream.hasListeners()},
        {"connectivity", ConnectionManager::instance().connectionStream().hasListeners()},
        {"call events", calls && calls->callEventStream().hasListeners()},
        {"registration events", calls && bool(calls->appEvents().online)},
    };
    std::vector<std::string> names;
    for (const auto& [name, listened] : all)
        if (listened)
            names.push_back(name);
    return names;
}

class SignedInSession : public ::testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", _home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        StorageOutput out;
        out.print = out.log = out.mute = [](const std::string&) {};
        AppStorage::instance().setOutput(out);
        AppStorage::instance().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
        test::runTask(AppStorage::instance().createDatabases(), 10s);
        _timersBefore = live::count(live::Kind::timer);
        sip::CallManager::Dependencies calls;
        calls.clock = &QtClock::instance();
        sip::CallManager::setInstanceForTesting(sip::CallManager::create(std::move(calls)));
    }
    void TearDown() override {
        sip::CallManager::setInstanceForTesting(nullptr);
        // The call layer made the process's connection supervisor, whose first wait would run
        // into the next case.
        ConnectionManager::setInstanceForTesting(nullptr);
        // The audio settings holder's device waits run on the real clock the session gives it
        // (over a second) and end by themselves once due, seeing their holder closed: they end
        // here rather than in the next case.
        EXPECT_TRUE(
            test::waitUntil([&] { return live::count(live::Kind::timer) <= _timersBefore; }, 5s));
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }

    // A session over the process's call manager, started in `harness`'s engine under a scope
    // attached there.
    static std::unique_ptr<AppSession> startSession(test::QuickHarness& harness, AppScope*& scope) {
        auto session =
            std::make_unique<AppSession>(sip::CallManager::instance(), AppSession::CallSettings{});
        scope = &AppScope::attach(
            harness.engine(), std::make_unique<AppScope>(std::make_unique<AnsweringMessenger>(),
                                                         QtClock::instance(), session->ports()));
        session->start(scope->appBloc(), harness.engine());
        return session;
    }

private:
    QTemporaryDir _home;
    int64_t _timersBefore = 0;
};

class SignedInSessionTest : public SignedInSession, public ::testing::WithParamInterface<bool> {};

TEST_P(SignedInSessionTest, BuildsEveryFamilyInOrderAndLeavesNothingListening) {
    const bool callLayerEndsFirst = GetParam();
    auto& calls = sip::CallManager::instance();
    ASSERT_EQ(listenedFeeds(&calls), std::vector<std::string>{});
    test::QuickHarness harness;
    AppScope* scope = nullptr;
    auto session = startSession(harness, scope);

    EXPECT_EQ(session->familyNames(),
              (std::vector<std::string_view>{"contacts", "history", "audio settings", "dial",
                                             "notes", "assistant", "call details", "messages",
                                             "settings", "account settings", "voicemail"}));
    ASSERT_NE(session->userBloc(), nullptr);
    ASSERT_NE(session->callBloc(), nullptr);
    ASSERT_NE(session->kestraFacts(), nullptr);
    // What the session listens to while it runs: the feeds its holders follow.
    const auto running = listenedFeeds(&calls);
    for (const char* feed : {"call participants", "live calls", "presence", "connectivity"})
        EXPECT_NE(std::find(running.begin(), running.end(), feed), running.end()) << feed;

    sip::CallManager* left = &calls;
    if (callLayerEndsFirst) {
        session->endCallLayer();
        left = nullptr;  // the process's call manager has ended with the call layer
        EXPECT_FALSE(session->hasActiveCalls());
        EXPECT_TRUE(session->kestraFacts()->liveCalls().empty());
    }
    session.reset();
    EXPECT_EQ(listenedFeeds(left), std::vector<std::string>{});
    harness.view().setSource({});
}

// The user's tap on a tab retires the dial pad's first-run audio banner for good; a switch the
// application makes on its own (an incoming call's keypad) does not.
TEST_F(SignedInSession, AUsersTabTapRetiresTheFirstRunAudioBanner) {
    test::QuickHarness harness;
    AppScope* scope = nullptr;
    auto session = startSession(harness, scope);
    auto* prefs = platform::sharedAppPreferences();
    ASSERT_NE(prefs, nullptr);
    prefs->remove(AudioSettingsPrefs::kBannerKey);
    const auto seen = [&] {
        const auto value = prefs->get(AudioSettingsPrefs::kBannerKey);
        return value && value->getIf<bool>() && *value->getIf<bool>();
    };

    scope->navigation().changeTab(1, "/calls");
    scope->navigation().navigateToKeypad();
    EXPECT_FALSE(seen());
    scope->navigation().tapTab(1);
    EXPECT_TRUE(seen());
    EXPECT_EQ(scope->navigation().currentTab(), 1);

    session.reset();
    harness.view().setSource({});
}

INSTANTIATE_TEST_SUITE_P(CallLayer, SignedInSessionTest, ::testing::Values(false, true),
                         [](const auto& info) {
                             return info.param ? "EndedFirst" : "StillUpAtTeardown";
                         });

}  // namespace
}  // namespace vennari
