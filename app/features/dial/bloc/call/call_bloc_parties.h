// Small helpers the call state holder's source files share: reading a party's JSON map and
// picking the party a call was with. Internal to the holder.
#pragma once

#include <optional>
#include <string>

#include "app/features/dial/bloc/call/call_events.h"
#include "app/utils/ascii_text.h"

namespace vennari::callbloc::detail {

inline std::string text(const Json& map, const char* key) {
    if (!map.is_object())
        return "";
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? it->get<std::string>() : std::string();
}

inline bool isAnonymous(const Json& party) {
    return text(party, "participantType") == "Anonymous" ||
           text(party, "participantType") == "ANONYMOUS";
}

// The id of a party: its data's "id", else its own id unless it is anonymous.
inline std::string partyContactId(const Json& party) {
    if (party.is_object() && party.contains("data")) {
        auto id = text(party["data"], "id");
        if (!id.empty())
            return ascii::trim(id);
    }
    return isAnonymous(party) ? "" : ascii::trim(text(party, "id"));
}

inline bool isExternalParty(const Json& party) {
    return text(party, "participantType") == "Contact" || text(party, "number").size() > 6;
}

// The party a call was with: the external leg of a conference, the callee of an outgoing call,
// the caller of an incoming one.
inline std::optional<Json> partyOf(const CallInfo& call) {
    if (call.participants.empty())
        return std::nullopt;
    if (call.isInConference) {
        for (const auto& p : call.participants)
            if (isExternalParty(p))
                return p;
        return call.participants.front();
    }
    return call.isOutgoing() ? call.participants.back() : call.participants.front();
}

template <class Event>
Event snapshotEvent(const CallSnapshot& data) {
    Event e;
    static_cast<CallSnapshot&>(e) = data;
    return e;
}

}  // namespace vennari::callbloc::detail
