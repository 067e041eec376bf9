#include "app/features/dial/bloc/call/monitored_agent_party.h"

#include <cctype>

#include "app/models/participant.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::callbloc {

bool mwbIsDdiNumber(std::string_view number) {
    const auto trimmed = ascii::trim(number);
    return !trimmed.empty() && PhoneNumberFormatter::cleanNumberToDial(trimmed).size() > 6;
}

bool shouldBufferPendingMwbLiveCall(sip::MonitorWhisperBargeAction action) {
    return action != sip::MonitorWhisperBargeAction::HANGUP;
}

std::optional<Json> mwbMonitoredAgentParticipantFromLiveFeed(
    const MonitoredAgent& agent,
    const std::function<std::string(const std::string& userId)>& extensionOfUser) {
    const auto name = ascii::trim(agent.name);
    std::string first = name, last;
    if (auto blank = name.find_first_of(" \t"); blank != std::string::npos) {
        first = name.substr(0, blank);
        // The last-name words joined by single blanks, whatever ran between them.
        bool gap = false;
        for (char c : ascii::trim(name.substr(blank))) {
            const bool space = c == ' ' || c == '\t';
            if (!space && gap)
                last += ' ';
            if (!space)
                last += c;
            gap = space;
        }
    }
    std::string number = ascii::trim(agent.number);
    if (number.empty()) {
        const auto callerId =
            PhoneNumberFormatter::cleanNumberToDial(agent.defaultOutboundCallerId);
        if (!callerId.empty() && callerId.size() <= 6)
            number = callerId;
        else if (extensionOfUser && !agent.userId.empty())
            number = ascii::trim(extensionOfUser(agent.userId));
    }
    if (name.empty() && number.empty())
        return std::nullopt;

    const auto formatted =
        number.empty() ? std::string() : PhoneNumberFormatter::formatPhoneNumber(number);
    const auto type = participantTypeName(ParticipantTypeEnum::Anonymous);
    Json data = {{"firstName", first},
                 {"lastName", last},
                 {"formattedPhoneNumber", formatted},
                 {"number", number},
                 {"participantType", type}};
    const auto put = [&data](const char* key, const std::optional<std::string>& value) {
        if (value && !ascii::trim(*value).empty())
            data[key] = ascii::trim(*value);
    };
    put("mwbAgentRole", agent.role);
    put("mwbContextName", agent.contextName);
    put("mwbContextNumber", agent.contextNumber);
    put("mwbContextKind", agent.kind);

    Participant party;
    party.firstName = first;
    party.lastName = last;
    party.number = number;
    party.formattedPhoneNumber = formatted;
    party.participantType = ParticipantTypeEnum::Anonymous;
    party.data = std::move(data);
    return party.toJson();
}

}  // namespace vennari::callbloc
