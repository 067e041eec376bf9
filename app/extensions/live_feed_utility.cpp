/*
 * Flattens nested live-call events into feed entries. One conversion reads events that carry
 * callData and returns none without it; the other reads attended transfers, whose fields lie at
 * the top level, and gives an entry for each event. Both go through the same helpers for nested
 * maps, times, access rights and the common event fields. Absent maps are read as empty ones,
 * whereas a team list of the wrong shape raises JsonConversionError to the caller.
 */
#include "app/extensions/live_feed_utility.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "app/extensions/string_extension.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

using namespace json_fields;

const Json kEmpty = Json::object();

// Returns a reference into m or to kEmpty, so lookups can be chained without null checks. The
// reference is good only as long as m itself lives, so m must not be a temporary that ends before
// the result is used.
const Json& mapOr(const Json& m, const char* key) {
    const Json* v = optMap(m, key);
    return v ? *v : kEmpty;
}

std::string formatted(const OptText& number) {
    return PhoneNumberFormatter::formatStaticPhoneNumber(number.value_or(""));
}

// An optional text of the service that may arrive as a number (campaign ids): its text form.
OptText textForm(const Json& m, const char* key) {
    // A numeric id such as 42 gives "42". Text is taken as it is, since dump() would put quotes
    // around it.
    const Json* v = find(m, key);
    if (!v)
        return std::nullopt;
    return v->is_string() ? v->get<std::string>() : v->dump();
}

// Keeps an absent list (none) apart from an empty one (an empty vector). A value that is not a
// list, or an entry that is not an object, throws and so abandons the whole conversion.
std::optional<std::vector<std::string>> idsOf(const Json& meta, const char* listKey,
                                              const char* idKey) {
    const Json* list = find(meta, listKey);
    if (!list)
        return std::nullopt;
    if (!list->is_array())
        throw JsonConversionError(std::string("\"") + listKey + "\": expected a list");
    std::vector<std::string> ids;
    for (const auto& team : *list) {
        if (!team.is_object())
            throw JsonConversionError(std::string("\"") + listKey + "\": a team is missing");
        // A team without the id still adds an empty text, so the result has as many entries as the
        // list.
        ids.push_back(textOr(team, idKey, ""));
    }
    return ids;
}

// Without the access map both fields are read from the empty map, so no separate check is needed
// here.
void fillMemberAccess(LiveFeed& f, const Json& meta) {
    const Json& access = mapOr(meta, "call_and_sms_logs_access");
    f.accessType = optText(access, "accessType");
    f.selectedUsers = optTextList(access, "userIds");
}

// The fields both kinds of event carry at their top level; both conversions call this last or
// nearly so.
void fillEventFields(LiveFeed& f, const Json& result) {
    f.action = optText(result, "action");
    f.destCallId = optText(result, "destCallId");
    f.managerId = optText(result, "managerId");
    f.mode = optText(result, "mode");
    f.response = optInt(result, "response");
}

// The service's time text, with a trailing "000" standing for "Z"; now (UTC) when absent.
std::optional<DateTime> eventTime(const OptText& text, DateTime now) {
    // Absent and unreadable differ: absent gives now, unreadable gives none, and the caller then
    // reports it and chooses the substitute.
    if (!text)
        return now;
    return parseDateTime(replaceLastThreeZerosToZ(*text));
}

}  // namespace

std::optional<LiveCallContactItem> LiveFeedUtility::firstContact(const Json& result) {
    // Each missing level turns into the empty map, so a broken path ends in the null check below.
    const Json& data = mapOr(mapOr(result, "contact"), "data");
    const Json* contacts = find(data, "contacts");
    if (!contacts || !contacts->is_array())
        return std::nullopt;
    // Entries that are not objects are passed over, so a leading null does not hide the contact
    // after it.
    for (const auto& c : *contacts)
        if (c.is_object())
            return LiveCallContactItem{optText(c, "contactId"), optText(c, "contactName")};
    return std::nullopt;
}

std::optional<LiveFeed> LiveFeedUtility::toLiveFeed(const Json& result) {
    const Json* dataPtr = optMap(result, "callData");
    if (!dataPtr)
        return std::nullopt;
    const Json& data = *dataPtr;
    const Json& meta = mapOr(result, "vennariMetadata");
    // mapOr makes a missing map look like an empty one, so presence is recorded separately.
    // Several fields below are left unset or defaulted when there is no metadata.
    const bool hasMeta = optMap(result, "vennariMetadata") != nullptr;
    const Json& device = mapOr(result, "device");
    const DateTime now = nowDateTime();
    const auto contact = firstContact(result);

    LiveFeed f;
    // The id inside callData wins over the one at the top level; the direction on the next line is
    // looked up the other way round.
    f.callId = optText(data, "callId").value_or(optText(result, "lumoraCallId").value_or(""));
    f.direction = optText(result, "direction").value_or(optText(data, "direction").value_or(""));
    // Joins call and direction into one key, so the two directions of a call id stay distinct:
    // "c1" and "inbound" give "c1inbound".
    f.callIdDirection = ascii::trim(f.callId + f.direction);
    f.status = optText(result, "eventType").value_or("call_ended");
    auto created = eventTime(optText(data, "createdOn"), now);
    auto answered = eventTime(optText(data, "answeredOn"), now);
    // One unreadable time replaces both, so the entry does not mix a real time with the current
    // one.
    if (!created || !answered) {
        std::fprintf(stderr, "LiveCallUtility: toLiveFeedCall: unparsable time\n");
        created = answered = now;
    }
    f.createdAt = *created;
    f.answeredAt = *answered;
    f.duration = optInt(data, "duration").value_or(0);

    const auto callType = optText(result, "callType");
    const auto scope = optText(data, "callScope");
    // The service writes the direction in either case: "INBOUND" read as outbound swapped the
    // caller's and the callee's numbers.
    const bool inbound =
        f.direction.size() == 7 &&
        std::equal(f.direction.begin(), f.direction.end(), "inbound",
                   [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
    const auto interactionId = optText(data, "interactionId");
    // An empty interaction id counts as none. This flag decides below whether the routing number
    // stands in for the caller's number.
    const bool queued = interactionId && !interactionId->empty();
    const auto routing = optText(data, "interactionRoutingPhoneNumber");

    // While a queue call is being set up the queue's name is shown; otherwise the name comes from
    // the metadata, if there is any.
    if (f.status == "call_initiated" && callType == "Queue")
        f.callerName = optText(data, "queueName");
    else if (hasMeta)
        f.callerName = optText(meta, "first_last_name");
    // The caller fields describe the user's side of the call, not who dialled. For an inbound call
    // from A to B the caller number is numberTo, B, and the callee number further down is
    // numberFrom, A. A queue call shows the routing number in place of the user's.
    if (queued)
        f.callerPhoneNumber = formatted(routing);
    else
        f.callerPhoneNumber = formatted(optText(data, inbound ? "numberTo" : "numberFrom"));
    // External calls and internal queue calls prefer the name of the matched contact. Other
    // internal calls take the name of the far side according to the direction, and a call with any
    // other scope or none takes nameTo.
    if (scope == "external" || (scope == "internal" && callType == "Queue")) {
        f.calleeName =
            contact && contact->contactName ? contact->contactName : optText(data, "nameFrom");
    } else if (scope == "internal") {
        f.calleeName = optText(data, inbound ? "nameFrom" : "nameTo");
    } else {
        f.calleeName = optText(data, "nameTo");
    }
    f.calleePhoneNumber = formatted(optText(data, inbound ? "numberFrom" : "numberTo"));
    f.userId = optText(result, "userId");
    // The role falls back to "AGENT" both when the metadata is missing and when it names no role.
    f.userRole = hasMeta ? optText(meta, "role").value_or("AGENT") : "AGENT";
    f.queueName = optText(data, "queueName");
    // The queue's own map is consulted only when callData does not name the queue; the phone type,
    // campaign name and call data id below follow the same pattern.
    if (!f.queueName)
        f.queueName = optText(mapOr(result, "queue"), "name");
    f.queueNumber = formatted(routing);
    f.interactionId = interactionId;
    f.deviceType = optText(device, "type");
    f.phoneType = optText(device, "phoneType");
    if (!f.phoneType)
        f.phoneType = optText(data, "phoneType");
    if (contact)
        f.contactId = contact->contactId;
    f.campaignName = optText(data, "campaignName");
    if (!f.campaignName)
        f.campaignName = optText(mapOr(result, "campaign"), "name");
    f.campaignId = textForm(data, "campaignId");
    f.campaignCallOutcome = optText(data, "campaignCallOutcome");
    f.callType = callType;
    f.callScope = scope;
    // Set for queue calls alone, whereas queueNumber above is filled for any call, from an empty
    // text if there is no routing number.
    if (queued)
        f.queueCallExtension = formatted(routing);
    fillMemberAccess(f, meta);
    if (hasMeta)
        f.teamSupervisors = idsOf(meta, "teams", "supervisorId");
    f.cdrCallId = optText(result, "userCallDataId");
    if (!f.cdrCallId)
        f.cdrCallId = optText(data, "userCallDataId");
    // An absent transfer flag stays unset, but an absent missed flag becomes 0.
    f.transfered = optInt(data, "fromTransfer");
    f.isMissed = optInt(data, "isMissed").value_or(0);
    fillEventFields(f, result);
    f.userDDI = formatted(hasMeta ? optText(meta, "default_outbound_caller_id") : std::nullopt);
    return f;
}

// Reads the call's own fields from the top level of the event, so no callData is needed and there
// is no empty result.
LiveFeed LiveFeedUtility::attendedTransferToLiveFeedCall(const Json& result) {
    const Json& meta = mapOr(result, "vennariMetadata");
    const bool hasMeta = optMap(result, "vennariMetadata") != nullptr;
    const Json& device = mapOr(result, "device");
    const DateTime now = nowDateTime();
    // A transfer event has a single time, which serves as both the creation and the answer time.
    auto at = eventTime(optText(result, "eventDateTime"), now);
    if (!at) {
        std::fprintf(stderr,
                     "LiveCallUtility: attendedTransferToLiveFeedCall: unparsable eventDateTime\n");
        at = now;
    }
    LiveFeed f;
    f.createdAt = f.answeredAt = *at;
    f.callId = textOr(result, "callId", "");
    f.direction = textOr(result, "direction", "");
    f.callIdDirection = ascii::trim(f.callId + f.direction);
    f.status = optText(result, "eventType").value_or("transfer_complete_outcome");
    if (hasMeta)
        f.callerName = optText(meta, "first_last_name");
    f.callerPhoneNumber =
        formatted(hasMeta ? optText(meta, "default_outbound_caller_id") : std::nullopt);
    f.calleeName = optText(result, "contactName");
    f.calleePhoneNumber = formatted(optText(result, "fromNumber"));
    f.userId = optText(result, "userId");
    f.userRole = hasMeta ? optText(meta, "role").value_or("AGENT") : "AGENT";
    f.deviceType = optText(device, "type");
    f.phoneType = optText(device, "phoneType");
    f.contactId = optText(result, "contactId");
    f.callType = optText(result, "callType");
    // The scope is fixed here rather than read from the event.
    f.callScope = "internal";
    fillMemberAccess(f, meta);
    // Transfer events are read with another list and id key than toLiveFeed uses, so the two calls
    // of idsOf are not interchangeable.
    if (hasMeta)
        f.teamSupervisors = idsOf(meta, "supervised_teams", "id");
    f.cdrCallId = optText(result, "userCallDataId");
    fillEventFields(f, result);
    return f;
}

}  // namespace vennari
