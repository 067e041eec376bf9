// Rewrites of a locally created SDP before a call session sends it: media directions that
// match the hold state, and a BUNDLE group that names only the primary audio and video
// sections. The call session's `_mangleOffer`, `_fixBundleGroups` and
// `_ensureSendRecvForReconnection` are these functions with its hold flags and its logger.
// Plain functions on the event loop's thread; they keep no state.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/sip/sdp_transform/sdp_value.h"

namespace vennari::sip {

struct HoldState {
    bool localHold = false;
    bool remoteHold = false;
};

// Receives the debug lines (the SIP stack logger at debug level in the product), the SDP
// parser's console lines among them.
using DebugLog = std::function<void(std::string_view line)>;

// Sets every audio and video section's direction from the hold state ("sendrecv" when nobody
// holds) after repairing the BUNDLE group. No text in, no text out.
std::optional<std::string> mangleOffer(const std::optional<std::string>& sdp, HoldState hold,
                                       const DebugLog& debug, bool hasRestartIce = false);

// Collapses the BUNDLE groups of a parsed session into one group, placed after the other
// groups, naming the first audio and the first video section that carry a mid.
void fixBundleGroups(sdp_transform::Value& session, const DebugLog& debug);

// For the media re-INVITE after a reconnection: the primary (first) audio section sends and
// receives. On hold this is `mangleOffer` with an ICE restart noted.
std::optional<std::string> ensureSendRecvForReconnection(const std::optional<std::string>& sdp,
                                                         HoldState hold, const DebugLog& debug);

}  // namespace vennari::sip
