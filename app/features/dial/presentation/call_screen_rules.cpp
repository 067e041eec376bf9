#include "app/features/dial/presentation/call_screen_rules.h"

#include <cstdio>
#include <exception>

#include "app/features/contacts/teammates/domain/entities/teammate.h"
#include "app/models/participant.h"

namespace vennari::dial {

using Kind = callbloc::CallState::Kind;

const char* bodyName(CallBody body) {
    switch (body) {
        case CallBody::DialPad:
            return "dialPad";
        case CallBody::DeskPhoneConnecting:
            return "deskPhoneConnecting";
        case CallBody::Connecting:
            return "connecting";
        case CallBody::InCall:
            return "inCall";
        case CallBody::Voicemail:
            return "voicemail";
        case CallBody::InboundWhileInCall:
            return "inboundWhileInCall";
    }
    return "dialPad";
}

CallBody bodyFor(const callbloc::CallState& state) {
    if (state.kind == Kind::C2CDeskPhoneCallInitiated)
        return CallBody::DeskPhoneConnecting;
    const bool live = state.kind == Kind::Conference || state.kind == Kind::Confirmed ||
                      state.kind == Kind::Accepted || state.kind == Kind::Connected;
    if ((!live && state.kind != Kind::Connecting) || !state.call)
        return CallBody::DialPad;
    // A second call is waiting: the newest call of the list rings in while the shown one has
    // not been confirmed by its session.
    if (state.calls.size() > 1 && state.calls.front().isIncoming() && !state.call->isConfirmed)
        return CallBody::InboundWhileInCall;
    if (state.call->remoteIdentity.starts_with("*"))
        return CallBody::Voicemail;
    return live ? CallBody::InCall : CallBody::Connecting;
}

std::string applyKey(std::string_view field, std::string_view key) {
    if (key == "+" && !field.empty() && field.size() <= 3 &&
        field.find_first_not_of('0') == std::string_view::npos)
        return "+";
    if (key.size() == 1 &&
        (key == "+" || key == "#" || key == "*" || (key[0] >= '0' && key[0] <= '9')))
        return std::string(field) + std::string(key);
    return std::string(field);
}

std::string numericNumber(std::string_view text) {
    std::string out;
    for (char c : text)
        if (c == '+' || (c >= '0' && c <= '9'))
            out += c;
    return out;
}

callbloc::Json dialPadParticipant(const std::string& number, const std::string& contactName,
                                  const std::optional<std::string>& role, WallTime now) {
    if (number.size() >= 7)
        return Participant::makeCallParticipant(callbloc::Json{{"number", number}}, number);
    teammates::Teammate mate;
    mate.firstName = contactName;
    mate.lastName = "";
    mate.email = "";
    mate.role = role && !role->empty() ? *role : std::string("AGENT");
    mate.extension = number;
    mate.createdAt = now;
    mate.updatedAt = now;
    mate.presenceStatus = teammates::TeammatePresenceStatus::NONE;
    try {
        return Participant::makeCallParticipant(mate);
    } catch (const std::exception&) {
        // An empty field has no extension to dial: the holder answers the empty number with
        // its own message.
        return callbloc::Json{{"number", number}};
    }
}

namespace {
std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}
}  // namespace

std::string callTimeText(int seconds) {
    if (seconds < 0)
        seconds = 0;
    const int hours = seconds / 3600;
    const std::string rest = twoDigits(seconds % 3600 / 60) + ":" + twoDigits(seconds % 60);
    return hours >= 1 ? std::to_string(hours) + ":" + rest : rest;
}

std::string callTimerBadgeText(int seconds) {
    if (seconds < 0)
        seconds = 0;
    return twoDigits(seconds / 60) + ":" + twoDigits(seconds % 60);
}

}  // namespace vennari::dial
