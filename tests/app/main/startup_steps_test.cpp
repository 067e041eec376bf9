// The start-up's settings steps: the ICE-restart preference as the call sessions' setting.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <optional>

#include "app/main/startup_steps.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/network_util.h"
#include "app/services/auth_service.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "platform/clock/fake_clock.h"
#include "platform/preferences/preference_store.h"
#include "tests/app/services/fake_http_peer.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

struct IcePreferenceCase {
    const char* name;
    std::optional<platform::PreferenceValue> stored;
    bool applied;
};

void PrintTo(const IcePreferenceCase& c, std::ostream* out) {
    *out << c.name;
}

class IceRestartPreference : public ::testing::TestWithParam<IcePreferenceCase> {};

TEST_P(IceRestartPreference, BecomesTheSessionsSetting) {
    const auto& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto store = platform::openPlainPreferences(dir.filePath("preferences.bin").toStdString());
    if (c.stored)
        store->set("iceRestart", *c.stored);
    // The opposite first, so that the step is seen to set it.
    sip::RTCSession::enableAutoIceRestart() = !c.applied;
    EXPECT_EQ(IceRestartPrefs::loadAndApplySettings(store.get()), c.applied);
    EXPECT_EQ(sip::RTCSession::enableAutoIceRestart(), c.applied);
    sip::RTCSession::enableAutoIceRestart() = false;
}

INSTANTIATE_TEST_SUITE_P(
    Stored, IceRestartPreference,
    ::testing::Values(IcePreferenceCase{"AbsentIsOn", std::nullopt, true},
                      IcePreferenceCase{"On", platform::PreferenceValue(true), true},
                      IcePreferenceCase{"Off", platform::PreferenceValue(false), false},
                      // Another kind under the key (an older or foreign value) keeps the default.
                      IcePreferenceCase{"ATextIsOn", platform::PreferenceValue("false"), true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IceRestartPreference, WithoutAReadableStoreItIsOn) {
    sip::RTCSession::enableAutoIceRestart() = false;
    EXPECT_TRUE(IceRestartPrefs::loadAndApplySettings(nullptr));
    EXPECT_TRUE(sip::RTCSession::enableAutoIceRestart());
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The token holder built from the product's own environment (only the clock and the keyring are
// the test's): offline, a token expired 11 minutes ago neither reaches the identity server nor
// signs the user out; the desktop's sleep pauses refreshes and defers a save until the wake.
class ProductTokenEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        _probe = NetworkUtil::probeSettings();
        // A DNS server on a closed loopback port: every probe fails at once, as offline.
        NetworkUtil::setProbeSettings({"identity.example.test", "127.0.0.1:9"});
        AuthServiceSettings::current().baseUrl = peer.base().substr(0, peer.base().size() - 1);
        auto environment = productTokenEnvironment([this] { ++signOuts; });
        environment.clock = &clock;
        environment.storage = storage;
        TokenManager::setInstanceForTesting(TokenManager::create(std::move(environment)));
    }
    void TearDown() override {
        TokenManager::setInstanceForTesting(nullptr);
        // The next test starts from a tracker that has seen no state (a wake sent here would
        // start a wait on this test's clock that nothing ends).
        DesktopAppLifecycleTracker::resetInstanceForTests();
        NetworkUtil::setProbeSettings(_probe);
    }
    TokenManager& tokens() { return TokenManager::instance(); }
    void holdToken(Microseconds left) {
        const Token token{"held-access", "held-refresh", "held-id", 3600, clock.now() + left, ""};
        storage->entries["token"] = token.toStorageRecord().dump();
        test::runTask(tokens().loadToken());
        ASSERT_TRUE(test::waitUntil([&] { return !tokens().refreshInFlight(); }, 10s));
    }

    FakeClock clock;
    std::shared_ptr<test::FakeSecureStorage> storage = std::make_shared<test::FakeSecureStorage>();
    test::FakeHttpPeer peer;
    int signOuts = 0;

private:
    ProbeSettings _probe;
};

TEST_F(ProductTokenEnvironment, OfflineTheUserStaysSignedInHoweverLongTheTokenHasExpired) {
    holdToken(-11min);
    EXPECT_FALSE(test::runTask(tokens().forceRefreshToken(), 10s));
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_EQ(signOuts, 0);
    ASSERT_TRUE(tokens().token());
    EXPECT_EQ(tokens().token()->accessToken, "held-access");
}

TEST_F(ProductTokenEnvironment, TheDesktopsSleepPausesRefreshesAndDefersTheSave) {
    holdToken(2h);
    DesktopAppLifecycleTracker::instance().processStateChange(DesktopLifecycleState::sleep);
    EXPECT_TRUE(tokens().refreshPaused());
    const int writes = storage->writes;
    test::runTask(tokens().setToken({"new-access", "new-refresh", "", 3600, clock.now() + 2h, ""}));
    EXPECT_EQ(storage->writes, writes);
    EXPECT_TRUE(tokens().pendingToken());

    DesktopAppLifecycleTracker::instance().processStateChange(DesktopLifecycleState::active);
    ASSERT_TRUE(
        test::waitUntil([&] { return storage->writes > writes && !tokens().pendingToken(); }, 5s));
    EXPECT_FALSE(tokens().refreshPaused());
    clock.advance(600ms);  // the wake's check: two hours left, nothing to refresh
    ASSERT_TRUE(test::waitUntil([&] { return !tokens().refreshInFlight(); }, 10s));
    EXPECT_TRUE(peer.requests.empty());
    EXPECT_EQ(signOuts, 0);
}

}  // namespace
}  // namespace vennari
