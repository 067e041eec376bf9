// The world of the call-history tests: the sandbox GraphQL endpoint (scripts/world/graphql) on
// loopback with this area's fixture data, a signed-in service client whose access token names the
// user "u-1", the local store in a temporary folder, and a fake clock for every wait of the
// holders. The endpoint is started once per test program and stopped by its PID.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/features/history/data/call_activity/history_context.h"
#include "app/graphql/json.h"
#include "platform/clock/fake_clock.h"

namespace vennari::platform {
class SecureStorage;
}

namespace vennari::test {

using graphql::Json;

class HistoryWorld : public ::testing::Test {
public:
    static constexpr const char* kUserId = "u-1";
    static void SetUpTestSuite();
    static void TearDownTestSuite();

protected:
    void SetUp() override;
    void TearDown() override;

    // Replaces the endpoint's fixture data and forgets its requests.
    void load(const Json& fixture);
    // The variables of every request the endpoint received for one root field, in order.
    std::vector<Json> variablesOf(const std::string& field);
    // A new process over the same store folder: the store's handles are dropped and reopened.
    void restartStore();
    // The barrier before a check that something did not happen (tests/support/graphql_settle.h).
    void settle();
    // Moves the fake clock in small steps, letting the loop run between them.
    void advance(std::chrono::milliseconds total,
                 std::chrono::milliseconds step = std::chrono::milliseconds(100));

    FakeClock clock;
    HistoryContext context;
    BroadcastStream<bool> connection;
    BroadcastStream<graphql::LiveCallResult> liveCalls;
    BroadcastStream<graphql::PublishVoicemailResult> voicemailEvents;
    BroadcastStream<std::string> feedsReopened;
    std::optional<StoredUserFacts> storedUser = StoredUserFacts{kUserId, "ADMIN"};
    bool online = true;

private:
    void openStore();
    std::unique_ptr<QTemporaryDir> _home;
    std::shared_ptr<platform::SecureStorage> _keyring;
};

// One live-call event as the real-time feed delivers it.
graphql::LiveCallResult liveCall(const Json& json);

}  // namespace vennari::test
