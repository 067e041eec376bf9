/*
 * Turns call state and typed text into what the call screens show or dial, keeping nothing between
 * calls. The erase and typing rules share one path: they count the number's characters before the
 * caret, have maskedNumber lay the text out anew, then find the caret's place again by that count.
 * The two participant rules split at seven characters between a full number and an extension. The
 * others work out the page's body, the action grid's lengths, the timer texts and whether the
 * audio banner is due.
 */
#include "app/features/dial/presentation/call_screen_rules.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "app/features/contacts/domain/entities/teammate.h"
#include "app/models/participant.h"
#include "app/utils/phone_number_formatter.h"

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
    // The kind alone decides here, before the call is looked at, so this body shows even when the
    // state holds no call.
    if (state.kind == Kind::C2CDeskPhoneCallInitiated)
        return CallBody::DeskPhoneConnecting;
    const bool live = state.kind == Kind::Conference || state.kind == Kind::Confirmed ||
                      state.kind == Kind::Accepted || state.kind == Kind::Connected;
    // Past this check state.call is set, which the dereferences below rely on. Connecting passes
    // although it does not count as live.
    if ((!live && state.kind != Kind::Connecting) || !state.call)
        return CallBody::DialPad;
    // A second call is waiting: the newest call of the list rings in while the shown one has
    // not been confirmed by its session.
    if (state.calls.size() > 1 && state.calls.front().isIncoming() && !state.call->isConfirmed)
        return CallBody::InboundWhileInCall;
    // Tested before the live check, so an identity such as "*1" gives the voicemail body while the
    // call is still connecting too.
    if (state.call->remoteIdentity.starts_with("*"))
        return CallBody::Voicemail;
    return live ? CallBody::InCall : CallBody::Connecting;
}

std::string applyKey(std::string_view field, std::string_view key) {
    // With "00" in the field, "+" gives "+"; "0000" is too long for this and becomes "0000+", and
    // an empty field takes the plain append below.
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

namespace {

bool isMaskLiteral(char c) {
    return c == ' ' || c == '(' || c == ')' || c == '-';
}

std::string withoutMaskLiterals(std::string_view text) {
    std::string out;
    for (char c : text)
        if (!isMaskLiteral(c))
            out += c;
    return out;
}

// Where the caret goes in `masked` to follow the first `kept` characters of the number.
int caretAfter(std::string_view masked, std::size_t kept) {
    std::size_t seen = 0;
    int place = 0;
    // Stops right after the last kept character, so the caret stands before any mask characters
    // that follow: in "(555) 12" three kept digits give place 4, just before the ")".
    while (seen < kept && place < static_cast<int>(masked.size()))
        if (!isMaskLiteral(masked[place++]))
            ++seen;
    return place;
}

}  // namespace

std::string maskedNumber(std::string_view text) {
    const auto bare = withoutMaskLiterals(text);
    std::string digits;
    // A leading plus is let through but is not among the digits, so the masked text has one only
    // where the mask itself brings it.
    for (std::size_t i = 0; i < bare.size(); ++i) {
        const char c = bare[i];
        if (c >= '0' && c <= '9')
            digits += c;
        else if (!(c == '+' && i == 0))
            return std::string(text);
    }
    const auto mask = PhoneNumberFormatter::getInputMaskOnInput(bare);
    if (!mask || digits.empty())
        return bare;
    // The loop below ends with the mask, so a number with more digits than places would lose its
    // last ones.
    if (static_cast<std::size_t>(std::count(mask->begin(), mask->end(), '#')) < digits.size())
        return bare;
    std::string out;
    std::size_t next = 0;
    // Stopping when the digits run out leaves no mask characters hanging at the end: under "(###)
    // ###-####", "555" gives "(555" and "5551" gives "(555) 1".
    for (char m : *mask) {
        if (next == digits.size())
            break;
        out += m == '#' ? digits[next++] : m;
    }
    return out;
}

std::string eraseBeforeCaret(std::string_view text, int& caret) {
    const int size = static_cast<int>(text.size());
    if (caret < 0 || caret > size)
        caret = size;
    // In "(555) 1" with the caret at 6, the space and the ")" are passed over and the third 5
    // goes. Two digits are kept, "551" is masked to "(551", and the caret lands at 3, between the
    // second 5 and the 1.
    int at = caret - 1;
    while (at >= 0 && isMaskLiteral(text[at]))
        --at;
    if (at < 0)
        return std::string(text);
    std::string rest(text);
    rest.erase(static_cast<std::size_t>(at), 1);
    // Counted in the old text, because masking moves its literals and a plain offset could land
    // beside another digit.
    const auto kept = withoutMaskLiterals(text.substr(0, static_cast<std::size_t>(at))).size();
    auto masked = maskedNumber(rest);
    caret = caretAfter(masked, kept);
    return masked;
}

std::string typedBeforeCaret(std::string_view text, int& caret) {
    const int size = static_cast<int>(text.size());
    if (caret < 0 || caret > size)
        caret = size;
    const auto kept = withoutMaskLiterals(text.substr(0, static_cast<std::size_t>(caret))).size();
    auto masked = maskedNumber(text);
    caret = caretAfter(masked, kept);
    return masked;
}

callbloc::Json dialPadParticipant(const std::string& number, const std::string& contactName,
                                  const std::optional<std::string>& role, WallTime now) {
    if (number.size() >= 7)
        return Participant::makeCallParticipant(callbloc::Json{{"number", number}}, number);
    // The colleague is made up from the arguments and not looked up; its extension is the text as
    // typed.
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

callbloc::Json manualDialParticipant(
    const std::string& number,
    const std::function<std::optional<teammates::Teammate>(const std::string&)>&
        colleagueByExtension) {
    // The asterisks go only from the copy used for the length test and the look-up: "*12*" is
    // looked up as "12", but when no colleague has it, "*12*" is passed on whole.
    std::string extension = number;
    std::erase(extension, '*');
    if (!extension.empty() && extension.size() < 7 && colleagueByExtension)
        if (auto colleague = colleagueByExtension(extension))
            return Participant::fromTeammateByNumber(*colleague).toJson();
    return Participant::makeCallParticipant(callbloc::Json{{"number", number}});
}

ActionGridLengths actionGridLengths(double maxHeight) {
    constexpr double kFull = 265;
    ActionGridLengths out;
    // NaN needs its own test, since comparing it with the full height is false.
    if (std::isnan(maxHeight) || maxHeight >= kFull - 0.01)
        return out;
    double deficit = kFull - maxHeight;
    // The tiles' padding occurs six times: the first 35 come out of it alone.
    const double first = std::min(deficit, 35.0);
    out.tilePadding = 16 - first / 6;
    deficit -= first;
    struct Gap {
        double* value;
        double min;
        double weight;
    };
    // Each entry holds a length, its floor and how often it occurs, so one unit off a length saves
    // its weight in height. At a height of 200, 30 is left to share by 11: 2.73 each, but the row
    // gap can give only 2. The next pass shares the remaining 1.45 by 9, ending near 7.28, 5.11
    // and 0.
    Gap gaps[] = {{&out.tilePadding, 4, 6}, {&out.iconLabelGap, 2, 3}, {&out.rowGap, 0, 2}};
    // Even slices by weight, pass after pass, until the deficit is gone or nothing gives.
    while (deficit > 0.01) {
        double weights = 0;
        for (const auto& g : gaps)
            if (std::max(0.0, *g.value - g.min) * g.weight > 0.001)
                weights += g.weight;
        // All three lengths stand at their floors, so whatever deficit remains is left unmet.
        if (weights == 0)
            break;
        const double share = deficit / weights;
        double given = 0;
        for (auto& g : gaps) {
            const double room = std::max(0.0, *g.value - g.min);
            if (room * g.weight <= 0.001)
                continue;
            const double take = std::min(share, room);
            *g.value -= take;
            given += take * g.weight;
        }
        if (given < 0.01)
            break;
        deficit -= given;
    }
    return out;
}

namespace {
// Two is the least width, not the most: 7 gives "07" and 120 stays "120", which the badge needs
// for long calls.
std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}
}  // namespace

// 3661 gives "1:01:01"; the hours are not padded and appear only from the first full hour. A
// negative time shows as zero.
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

bool audioSetupBannerDue(const std::optional<std::string>& record, bool seen) {
    if (!record || seen)
        return false;
    // With exceptions turned off, malformed text yields a discarded value, which is no object,
    // instead of throwing.
    const auto decoded = nlohmann::json::parse(*record, nullptr, false);
    if (!decoded.is_object())
        return false;
    for (const char* key :
         {"userPreferredInputDevice", "userPreferredOutputDevice", "userPreferredRingDevice"}) {
        const auto found = decoded.find(key);
        if (found != decoded.end() && !found->is_null())
            return false;
    }
    return true;
}

}  // namespace vennari::dial
