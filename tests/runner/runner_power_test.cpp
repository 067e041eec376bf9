// Power and session events from mocked logind and screen saver services reach the application's
// side of the power-events channel through the runner, as "onPowerStateChanged" with the text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/channels/method_channel.h"
#include "runner/runner.h"
#include "tests/support/dbusmock_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::runner {
namespace {

TEST(RunnerPowerEvents, TheSystemsEventsArriveOnTheChannelInOrder) {
    // Before the runner first touches D-Bus: Qt keeps its bus connections for the process.
    test::DbusMockWorld world;
    char arg0[] = "vennari";
    char* argv[] = {arg0, nullptr};
    Runner runner(1, argv);
    ASSERT_TRUE(runner.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/data/libapp.so"));
    ASSERT_TRUE(test::waitUntil([&] { return runner.powerEventsWatching(); }));

    // The application's end of the channel.
    channels::EmbedderMessenger app(runner.engine().messenger());
    std::vector<std::string> received;
    std::vector<std::string> methods;
    channels::MethodChannel(&app, "vennari/desktop_power_events")
        .setMethodCallHandler(
            [&](const channels::MethodCall& call, std::unique_ptr<channels::MethodResult> result) {
                methods.push_back(call.method);
                if (const auto* text = call.arguments.getIf<std::string>())
                    received.push_back(*text);
                result->success();
            });

    world.prepareForSleep(true);
    world.prepareForSleep(false);
    world.lockSession(true);
    world.lockSession(false);
    world.screenSaverActive(true);
    ASSERT_TRUE(test::waitUntil([&] { return received.size() >= 5; }));
    EXPECT_EQ(received, (std::vector<std::string>{"sleep", "woke_up", "session_lock",
                                                  "session_unlock", "session_lock"}));
    EXPECT_EQ(methods, std::vector<std::string>(5, "onPowerStateChanged"));
}

}  // namespace
}  // namespace vennari::runner
