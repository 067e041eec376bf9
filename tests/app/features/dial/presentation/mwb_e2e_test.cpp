// The supervisor session's requests against the sandbox GraphQL endpoint
// (scripts/world/graphql): MWBBloc over the product's data source, repository and use case sends
// modifyMWB and stopMWB through the service client, the endpoint validates them against the
// schema and records their variables, and its answers become the holder's states.
#include <gtest/gtest.h>

#include "app/features/dial/bloc/mwb/mwb_bloc.h"
#include "app/features/dial/data/mwb_repository.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/graphql_settle.h"
#include "tests/support/qt_wait.h"

namespace vennari::dial {
namespace {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;
namespace sandbox = test::graphql_sandbox;

constexpr const char* kKey = "mwb-e2e-key";
constexpr const char* kWorld = "mwb";

std::vector<std::pair<std::string, Json>> sessionRequests() {
    return sandbox::requestsFor({"modifyMWB", "stopMWB"});
}

sip::MwbParticipant session(sip::MonitorWhisperBargeMode mode) {
    sip::MwbParticipant p;
    p.managerId = "mgr-1";
    p.destCallId = "dest-1";
    p.mode = mode;
    return p;
}

class SupervisorSession : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = sandbox::start(kWorld, kKey);
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { sandbox::stop(kWorld); }
    void SetUp() override {
        ASSERT_TRUE(sandbox::control("/__reset").is_object());
        sandbox::connectClient(kKey, tokenSource);
        listening = bloc.listen([this](const MWBState& s) { seen.push_back(s); });
    }
    void TearDown() override {
        listening.cancel();
        bloc.close();
        sandbox::disconnectClient(tokenSource);
    }

    sandbox::StaticToken tokenSource;
    MWBRemoteDataSourceImpl remote;
    MWBRepositoryImpl repository{remote};
    MWBUseCase useCase{repository};
    MWBBloc bloc{useCase};
    std::vector<MWBState> seen;
    Subscription listening;
};

TEST_F(SupervisorSession, ModeSwitchesAndTheEndReachTheServiceWithTheSessionsIds) {
    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::WHISPER)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 10s));
    EXPECT_EQ(seen[0].status, MWBEnum::SUCCESS);
    EXPECT_EQ(seen[0].mwbParticipant.mode, sip::MonitorWhisperBargeMode::WHISPER);
    EXPECT_EQ(seen[1].status, MWBEnum::INITIAL);

    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::BARGE)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 4; }, 10s));
    bloc.add(MWBHangUpEvent{session(sip::MonitorWhisperBargeMode::BARGE)});
    ASSERT_TRUE(test::waitUntil([] { return sessionRequests().size() == 3; }, 10s));

    const auto sent = sessionRequests();
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"modifyMWB", "WHISPER"}, {"modifyMWB", "BARGE"}, {"stopMWB", "BARGE"}};
    ASSERT_EQ(sent.size(), expected.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(sent[i].first, expected[i].first);
        const Json input = {
            {"input",
             {{"managerId", "mgr-1"}, {"destCallId", "dest-1"}, {"mode", expected[i].second}}}};
        EXPECT_EQ(sent[i].second, input) << sent[i].second.dump();
    }
    // Every request answered and handled: an emission of the end would have come by then.
    test::settleGraphQL([] { return sandbox::requests(); });
    EXPECT_EQ(seen.size(), 4u) << "a successful end emits nothing";
}

TEST_F(SupervisorSession, TheServicesRefusalIsItsFirstErrorMessage) {
    const Json refused = {
        {"success", false},
        {"errors",
         Json::array({{{"code", "BAD_REQUEST"}, {"message", "No active call for this session"}}})}};
    sandbox::control("/__data", {{"results", {{"modifyMWB", refused}, {"stopMWB", refused}}}});
    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::BARGE)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 2; }, 10s));
    EXPECT_EQ(seen[0].status, MWBEnum::FAILED);
    EXPECT_EQ(seen[0].errorMessage, "No active call for this session");
    EXPECT_EQ(seen[0].failedOperation, MWBOperation::switchMode);
    bloc.add(MWBHangUpEvent{session(sip::MonitorWhisperBargeMode::MONITOR)});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 4; }, 10s));
    EXPECT_EQ(seen[2].failedOperation, MWBOperation::hangup);
    EXPECT_EQ(seen[3].status, MWBEnum::INITIAL);
}

// A service that cannot be reached: each request answers nothing, and the holder's state stays
// as it was.
TEST_F(SupervisorSession, AnUnreachableServiceAnswersNothingAndLeavesTheStateAsItWas) {
    sandbox::disconnectClient(tokenSource);
    ServiceClient::settings() = {"http://127.0.0.1:9/graphql", "ws://127.0.0.1:9/graphql/realtime",
                                 kKey};
    ServiceClient::installAsOperationClient();
    ServiceClient::setAccessTokenSource(&tokenSource);
    ServiceClient::isLoggedIn = true;
    EXPECT_FALSE(
        test::runTask(remote.modifyMWB(session(sip::MonitorWhisperBargeMode::BARGE)), 20s));
    EXPECT_FALSE(
        test::runTask(remote.hangUpMWB(session(sip::MonitorWhisperBargeMode::MONITOR)), 20s));
    bloc.add(MWBSwitchModeEvent{session(sip::MonitorWhisperBargeMode::WHISPER)});
    bloc.add(MWBHangUpEvent{session(sip::MonitorWhisperBargeMode::MONITOR)});
    // The holder's two requests are on their way once the loop has run them; one more through
    // the same client fails after them, and the loop then runs what their failures resumed.
    test::drainLoop();
    EXPECT_FALSE(
        test::runTask(remote.hangUpMWB(session(sip::MonitorWhisperBargeMode::MONITOR)), 20s));
    test::drainLoop();
    EXPECT_TRUE(seen.empty());
}

}  // namespace
}  // namespace vennari::dial
