// The connection state reported from packet flow, where the agent itself keeps saying
// "completed" after the peer is gone.
#include <gtest/gtest.h>

#include "platform/webrtc/ice_liveness.h"

namespace vennari::webrtc {
namespace {

using namespace std::chrono_literals;
using S = IceConnectionState;

TEST(IceLiveness, AgentStatesBeforeConnectingPassThrough) {
    IceLivenessMonitor m;
    EXPECT_EQ(m.update(S::New, 0, true, 0s), S::New);
    EXPECT_EQ(m.update(S::Checking, 0, true, 1s), S::Checking);
    // Completed is the one agent state here that is not handed on as it is: a live path is
    // reported as Connected.
    EXPECT_EQ(m.update(S::Completed, 0, true, 2s), S::Connected);
    EXPECT_EQ(m.update(S::Failed, 0, true, 3s), S::Failed);
}

TEST(IceLiveness, SilenceIsDisconnectedThenFailedWhileTheAgentSaysCompleted) {
    IceLivenessMonitor m;
    EXPECT_EQ(m.update(S::Completed, 10, true, 0s), S::Connected);
    EXPECT_EQ(m.update(S::Completed, 50, true, 1s), S::Connected);
    // Silence runs from the last change of the count, at 1 s, and not from the last update: 2.999
    // s is still connected, 3 s is not.
    EXPECT_EQ(m.update(S::Completed, 50, true, 3999ms), S::Connected);
    EXPECT_EQ(m.update(S::Completed, 50, true, 4s), S::Disconnected);
    // Packets again: connected again.
    EXPECT_EQ(m.update(S::Completed, 51, true, 5s), S::Connected);
    // The new packet at 5 s restarted the measure, so this is 29.999 s of silence and the next
    // line is the full 30 s.
    EXPECT_EQ(m.update(S::Completed, 51, true, 34999ms), S::Disconnected);
    EXPECT_EQ(m.update(S::Completed, 51, true, 35s), S::Failed);
    // Failed stays failed until the transport is restarted.
    EXPECT_EQ(m.update(S::Completed, 99, true, 36s), S::Failed);
    m.reset();
    EXPECT_EQ(m.update(S::Completed, 0, true, 37s), S::Connected);
}

TEST(IceLiveness, HoldWaitsLongerBecauseOnlyRtcpArrives) {
    IceLivenessMonitor m;
    EXPECT_EQ(m.update(S::Completed, 1, false, 0s), S::Connected);
    EXPECT_EQ(m.update(S::Completed, 1, false, 5s), S::Connected);
    EXPECT_EQ(m.update(S::Completed, 1, false, 8s), S::Disconnected);
    // Leaving hold brings no packet, so it does not revive the connection.
    EXPECT_EQ(m.update(S::Completed, 1, true, 8s), S::Disconnected);
}

TEST(IceLiveness, AnAgentThatGoesBackToCheckingForgetsTheFlow) {
    IceLivenessMonitor m;
    m.update(S::Completed, 5, true, 0s);
    EXPECT_EQ(m.update(S::Checking, 5, true, 10s), S::Checking);
    // The count is still 5, last seen to change 11 s ago; only because Checking cleared that
    // history does this start as connected.
    EXPECT_EQ(m.update(S::Completed, 5, true, 11s), S::Connected);
    // The agent's own Disconnected wins even though the count has just risen from 5 to 6.
    EXPECT_EQ(m.update(S::Disconnected, 6, true, 12s), S::Disconnected);
}

}  // namespace
}  // namespace vennari::webrtc
