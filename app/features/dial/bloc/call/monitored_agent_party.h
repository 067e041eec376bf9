// What a supervisor's screen shows for a monitored call: the agent, with the queue or campaign
// the call came through, built from a monitor/whisper/barge record of the live-call feed.
// Stateless; UI thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/features/dial/bloc/call/call_info.h"

namespace vennari::callbloc {

// A direct-dial number rather than an extension: non-empty once trimmed and longer than 6
// characters once cleaned for dialling.
bool mwbIsDdiNumber(std::string_view number);

// A record is kept for a supervisor call still to come unless it ends the supervision.
bool shouldBufferPendingMwbLiveCall(sip::MonitorWhisperBargeAction action);

struct MonitoredAgent {
    std::optional<std::string> kind;  // "queue" or "campaign"
    std::optional<std::string> contextName;
    std::optional<std::string> contextNumber;
    std::string name;  // "First Last"
    std::string defaultOutboundCallerId;
    std::string number;
    std::string role;
    std::string userId;
};

// The agent as an anonymous party (its Participant JSON): the name split at the first run of
// blanks, the agent's number, else a short default caller id, else the extension of the stored
// colleague of that user id (`extensionOfUser`, may be null); the context in its data map under
// "mwbAgentRole", "mwbContextName", "mwbContextNumber" and "mwbContextKind". None when there is
// neither a name nor a number.
std::optional<Json> mwbMonitoredAgentParticipantFromLiveFeed(
    const MonitoredAgent& agent,
    const std::function<std::string(const std::string& userId)>& extensionOfUser);

}  // namespace vennari::callbloc
