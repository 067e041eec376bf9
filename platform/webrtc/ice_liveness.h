// Turns what the ICE agent reports into the connection state a browser would report. The
// agent used here says "completed" once and keeps saying so after the peer is gone, so the
// live state comes from inbound packet flow (RTP and RTCP): no packet for a few seconds is
// "disconnected", for half a minute "failed". Pure logic; the caller feeds it readings.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/webrtc/webrtc_states.h"

namespace vennari::webrtc {

class IceLivenessMonitor {
public:
    using Duration = std::chrono::microseconds;
    struct Thresholds {
        Duration disconnectedAfter = std::chrono::seconds(3);
        // While no media is expected in (hold), only RTCP arrives, every few seconds.
        Duration disconnectedAfterWithoutMedia = std::chrono::seconds(8);
        Duration failedAfter = std::chrono::seconds(30);
    };

    IceLivenessMonitor() = default;
    explicit IceLivenessMonitor(Thresholds thresholds) : _thresholds(thresholds) {}

    // agentState: the agent's own report; inboundPackets: total packets received so far on the
    // transport; mediaExpected: the negotiated direction lets the peer send media to us.
    // Returns the state to report.
    IceConnectionState update(IceConnectionState agentState, uint64_t inboundPackets,
                              bool mediaExpected, Duration now);
    // A new transport (ICE restart): forget the old flow.
    void reset();

private:
    Thresholds _thresholds;
    std::optional<Duration> _lastActivity;
    uint64_t _lastPackets = 0;
    bool _failed = false;
};

}  // namespace vennari::webrtc
