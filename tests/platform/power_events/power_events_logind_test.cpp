// The Linux source against mocked logind and screen saver services on private buses.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/power_events/power_events_linux.h"
#include "tests/support/dbusmock_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

// One world for the suite: Qt keeps its default bus connections for the life of the process,
// so the buses' addresses must not change between tests.
struct LogindPowerEventsTest : ::testing::Test {
    static inline test::DbusMockWorld* mocks = nullptr;
    static void SetUpTestSuite() { mocks = new test::DbusMockWorld(); }
    static void TearDownTestSuite() {
        delete mocks;
        mocks = nullptr;
    }
    test::DbusMockWorld& world = *mocks;
    std::vector<std::string> events;
    bool watching = false;
    std::unique_ptr<PowerEventSource> source = createLogindPowerEvents([this] { watching = true; });

    void SetUp() override {
        source->setListener([this](std::string_view event) { events.emplace_back(event); });
        ASSERT_TRUE(test::waitUntil([this] { return watching; }));
    }
    bool received(size_t count) {
        return test::waitUntil([&] { return events.size() >= count; });
    }
};

TEST_F(LogindPowerEventsTest, SleepWakeLockAndUnlockArriveInTheOrderTheySignalled) {
    world.prepareForSleep(true);
    world.prepareForSleep(false);
    world.lockSession(true);
    world.lockSession(false);
    world.screenSaverActive(true);
    world.screenSaverActive(false);
    ASSERT_TRUE(received(6));
    EXPECT_EQ(events,
              (std::vector<std::string>{"sleep", "woke_up", "session_lock", "session_unlock",
                                        "session_lock", "session_unlock"}));
}

TEST_F(LogindPowerEventsTest, NoEventsAfterTheSourceIsGone) {
    source.reset();
    world.prepareForSleep(true);
    world.lockSession(true);
    // A later event of a live watcher shows that the earlier ones had their chance to arrive.
    std::vector<std::string> later;
    bool ready = false;
    auto other = createLogindPowerEvents([&] { ready = true; });
    other->setListener([&](std::string_view event) { later.emplace_back(event); });
    ASSERT_TRUE(test::waitUntil([&] { return ready; }));
    world.prepareForSleep(false);
    ASSERT_TRUE(test::waitUntil([&] { return !later.empty(); }));
    EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace vennari::platform
