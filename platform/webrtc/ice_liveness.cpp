#include "platform/webrtc/ice_liveness.h"

namespace vennari::webrtc {

IceConnectionState IceLivenessMonitor::update(IceConnectionState agentState,
                                              uint64_t inboundPackets, bool mediaExpected,
                                              Duration now) {
    bool agentUp = agentState == IceConnectionState::Connected ||
                   agentState == IceConnectionState::Completed ||
                   agentState == IceConnectionState::Disconnected;
    if (!agentUp) {
        if (agentState != IceConnectionState::Failed)
            reset();
        return agentState;
    }
    if (!_lastActivity || inboundPackets != _lastPackets) {
        _lastActivity = now;
        _lastPackets = inboundPackets;
    }
    // Like a browser, failed stays failed until the transport is restarted.
    if (_failed)
        return IceConnectionState::Failed;
    Duration quiet = now - *_lastActivity;
    if (quiet >= _thresholds.failedAfter) {
        _failed = true;
        return IceConnectionState::Failed;
    }
    Duration limit =
        mediaExpected ? _thresholds.disconnectedAfter : _thresholds.disconnectedAfterWithoutMedia;
    if (quiet >= limit || agentState == IceConnectionState::Disconnected)
        return IceConnectionState::Disconnected;
    return IceConnectionState::Connected;
}

void IceLivenessMonitor::reset() {
    _lastActivity.reset();
    _lastPackets = 0;
    _failed = false;
}

}  // namespace vennari::webrtc
