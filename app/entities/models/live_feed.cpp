/*
 * Turns a live feed entry into JSON through one field table and derives display values from it.
 * Only toJson() goes through the table; the other methods read the members directly. The initials
 * come from free functions that work on a bare name, with "Unavailable" standing in for a missing
 * one. None of the methods changes the entry: copyWith() applies its changes to a copy.
 */
#include "app/entities/models/live_feed.h"

#include "app/entities/models/json_table.h"
#include "app/utils/ascii_text.h"
#include "app/utils/optional_change.h"

namespace vennari {
namespace {

const JsonTable<LiveFeed>& liveFeedTable() {
    using L = LiveFeed;
    // Built once, on the first call, and shared afterwards; C++ makes this initialization safe
    // between threads. No field carries a rule, so an optional member without a value is written
    // as null, not left out. The key texts are the output format itself, the spelling "transfered"
    // included, so changing one changes the JSON.
    static const JsonTable<L> t = JsonTable<L>()
                                      .add("callId", &L::callId)
                                      .add("callIdDirection", &L::callIdDirection)
                                      .add("status", &L::status)
                                      .add("userId", &L::userId)
                                      .add("userRole", &L::userRole)
                                      .add("direction", &L::direction)
                                      .add("duration", &L::duration)
                                      .add("createdAt", &L::createdAt)
                                      .add("answeredAt", &L::answeredAt)
                                      .add("callerPhoneNumber", &L::callerPhoneNumber)
                                      .add("callerName", &L::callerName)
                                      .add("calleePhoneNumber", &L::calleePhoneNumber)
                                      .add("calleeName", &L::calleeName)
                                      .add("queueName", &L::queueName)
                                      .add("queueNumber", &L::queueNumber)
                                      .add("interactionId", &L::interactionId)
                                      .add("deviceType", &L::deviceType)
                                      .add("phoneType", &L::phoneType)
                                      .add("contactId", &L::contactId)
                                      .add("campaignName", &L::campaignName)
                                      .add("campaignId", &L::campaignId)
                                      .add("campaignCallOutcome", &L::campaignCallOutcome)
                                      .add("callType", &L::callType)
                                      .add("callScope", &L::callScope)
                                      .add("queueCallExtension", &L::queueCallExtension)
                                      .add("accessType", &L::accessType)
                                      .add("selectedUsers", &L::selectedUsers)
                                      .add("teamSupervisor", &L::teamSupervisor)
                                      .add("teamSupervisors", &L::teamSupervisors)
                                      .add("cdrCallId", &L::cdrCallId)
                                      .add("transfered", &L::transfered)
                                      .add("action", &L::action)
                                      .add("destCallId", &L::destCallId)
                                      .add("managerId", &L::managerId)
                                      .add("mode", &L::mode)
                                      .add("isMissed", &L::isMissed)
                                      .add("response", &L::response)
                                      .add("userDDI", &L::userDDI);
    return t;
}

}  // namespace

Json LiveFeed::toJson() const {
    return liveFeedTable().write(*this);
}

namespace {}  // namespace

// Either of the two listed phone types is enough by itself, whatever the device type. Failing
// that, only a "deskphone" on an outbound call counts: "deskphone" with direction "INBOUND" and no
// phone type gives false.
bool LiveFeed::isDeviceTypeDeskPhone() const {
    // A missing type becomes the empty text, which matches none of the names below. Both types are
    // compared in lower case, while the direction must match "OUTBOUND" exactly.
    const std::string device = ascii::lower(deviceType.value_or(""));
    const std::string phone = ascii::lower(phoneType.value_or(""));
    const bool deskFamily = phone == "polycom" || phone == "yealink";
    if (device == "softphone")
        return deskFamily;
    return (device == "deskphone" && direction == "OUTBOUND") || deskFamily;
}

// A missing name ends up as "U", the first letter of the substitute, which is also what a blank
// name gives.
std::string LiveFeed::callerInitials() const {
    return formatCallerShortName(callerName.value_or("Unavailable"));
}
std::string LiveFeed::calleeInitials() const {
    return formatCalleeShortName(calleeName.value_or("Unavailable"));
}

LiveFeed LiveFeed::copyWith(std::optional<DateTime> answeredAt_, OptText callerName_,
                            OptText callerPhoneNumber_, OptText contactId_,
                            std::optional<std::int64_t> duration_, OptText status_, OptText userId_,
                            OptText userRole_) const {
    // Starting from a full copy carries over the fields that have no parameter, such as callId.
    LiveFeed copy = *this;
    assignIfGiven(copy.answeredAt, answeredAt_);
    assignIfGiven(copy.callerName, callerName_);
    assignIfGiven(copy.callerPhoneNumber, callerPhoneNumber_);
    assignIfGiven(copy.contactId, contactId_);
    assignIfGiven(copy.duration, duration_);
    assignIfGiven(copy.status, status_);
    assignIfGiven(copy.userId, userId_);
    assignIfGiven(copy.userRole, userRole_);
    return copy;
}

// Gives at most two letters, taken from the first two words and not from the last: "ann marie lee"
// becomes "AM". Blank text gives "U".
std::string formatCallerShortName(const std::string& name) {
    const auto first = name.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "U";
    // The check above ensures a character that is not white space, so the search from the end
    // finds one too. For " Ann " the first is at 1 and the last at 3, a length of 3 - 1 + 1 = 3.
    const std::string trimmed = name.substr(first, name.find_last_not_of(" \t\r\n") - first + 1);
    // A plus sign anywhere, or "Ext:" in exactly this case, rules out initials. Digits without
    // either go on as a word, so "123" gives "1".
    if (trimmed.find('+') != std::string::npos || trimmed.find("Ext:") != std::string::npos)
        return "N/A";
    std::vector<std::string> words;
    size_t at = 0;
    // Splits at blanks only, so a tab inside the name stays part of its word. In "Ann  Lee" the
    // second blank yields an empty word, which is dropped; otherwise words[1][0] below would not
    // be a letter of "Lee". The last word finds no further blank and leaves through the break.
    while (at <= trimmed.size()) {
        const size_t blank = trimmed.find(' ', at);
        const std::string word =
            trimmed.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        if (!word.empty())
            words.push_back(word);
        if (blank == std::string::npos)
            break;
        at = blank + 1;
    }
    if (words.empty())
        return "U";
    // Changes only a to z, whatever the locale; digits and signs pass as they are, so "4 you"
    // gives "4Y".
    auto upper = [](char c) {
        return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    };
    std::string out(1, upper(words[0][0]));
    if (words.size() > 1)
        out.push_back(upper(words[1][0]));
    return out;
}

}  // namespace vennari
