/*
 * Turns one queue-log row into either a queue entry or a call-history entry. Both conversions
 * first settle the row's times through the same chain of fallbacks and take the contact from the
 * same helper. They then differ in what they store: the queue entry gets formatted numbers and
 * placeholder names, while the call keeps the row's numbers as they came and leaves absent ones
 * unset.
 */
#include "app/extensions/queue_call_model_helper.h"

#include <cstdio>

#include "app/extensions/string_extension.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

using namespace json_fields;

// The start is parsed, since the entries store it as a time; the answer time stays text and is not
// checked for being readable.
struct QueueTimes {
    DateTime start;
    std::string answerText;
};

// Whether a date-time text names its zone: "Z", or an offset after the time.
bool hasZone(std::string_view text) {
    // The search for an offset begins at the separator between date and time, so the hyphens of
    // the date do not count. "2024-05-01 10:00:00" has no zone, "2024-05-01T10:00:00+02:00" has
    // one.
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z'))
        return true;
    const std::size_t time = text.find_first_of("T ");
    return time != std::string_view::npos &&
           text.find_first_of("+-", time) != std::string_view::npos;
}

// The service writes its queue times in several shapes; each level falls back to a plainer
// reading, and the last to "now".
QueueTimes normalisedTimes(const Json& log) {
    // Taken once, so all defaults within one row name the same instant.
    const DateTime now = nowDateTime();
    const auto createdOn = optText(log, "created_on");
    const auto answeredOn = optText(log, "answered_on");
    // Deferred to a lambda because the last fallback below does not use answered_on at all.
    auto answerText = [&] {
        return answeredOn ? replaceLastThreeZerosToZ(*answeredOn) : toDefaultText(now, true);
    };
    std::string startText;
    // Without a zone, "2024-05-01 10:00:00" gains ".000Z". A text ending in "123000" is first
    // shortened to "123Z" and then already has the valid form. A text with a part below the
    // millisecond skips the shortening, so that its digits are kept.
    if (!createdOn)
        startText = toDefaultText(now, true);
    else if (hasMicrosecondInformation(*createdOn))
        startText = addLastThreeZerosToZ(*createdOn);
    else
        startText = addLastThreeZerosToZ(replaceLastThreeZerosToZ(*createdOn));
    if (const auto start = parseDateTime(startText))
        return {*start, answerText()};
    // The service's times are UTC: a text without a zone (a six-digit fraction that the steps
    // above could not normalise) is read as UTC, not as the machine's local time.
    std::optional<DateTime> fallback = now;
    if (createdOn) {
        const std::string text = replaceLastThreeZerosToZ(*createdOn);
        // "Z" is added only where no zone is named, as a second one would spoil the text. If that
        // reading fails, the text is tried once more without the addition.
        fallback = parseDateTime(hasZone(text) ? text : text + "Z");
        if (!fallback)
            fallback = parseDateTime(text);
    }
    if (fallback)
        return {*fallback, answerText()};
    // Reached only with created_on present: without it the fallback still holds now and has
    // returned above. That is what makes the dereference valid.
    std::fprintf(stderr, "queue call: unparsable created_on: %s\n", createdOn->c_str());
    // The answer time is replaced along with the start, so the two stay together.
    return {now, toDefaultText(now, true)};
}

std::optional<ContactMapping> mappingOf(const Json& log) {
    const auto id = optText(log, "contact_id");
    const auto name = optText(log, "contact_name");
    // One half is enough for a mapping, and the other then becomes an empty text. Callers must
    // therefore test for empty as well as for absent.
    if (!id && !name)
        return std::nullopt;
    return ContactMapping{id.value_or(""), name.value_or("")};
}

// Gives a text in every case: 12 becomes "12", a string is passed through without quotes, and an
// absent value becomes the word "null".
std::string numberText(const Json& log, const char* key) {
    const Json* v = find(log, key);
    if (!v)
        return "null";
    return v->is_string() ? v->get<std::string>() : v->dump();
}

}  // namespace

bool hasMicrosecondInformation(std::string_view text) {
    const auto t = parseDateTime(text);
    // The count is in microseconds: a fraction of .123456 leaves 456, while .123000 leaves 0.
    // Unreadable text gives false.
    return t && t->time_since_epoch().count() % 1000 != 0;
}

// Fills the queue entry with displayable values, so most absent texts become empty or "Unknown"
// rather than unset.
QueueCall toQueueCall(const Json& log) {
    const auto times = normalisedTimes(log);
    QueueCall q;
    q.createdAt = times.start;
    q.dateTime = times.answerText;
    q.id = optText(log, "user_call_data_id");
    // A row without call data is identified by its interaction, which is also the key stored in
    // createdAtId.
    if (!q.id)
        q.id = optText(log, "interaction_id");
    q.interactionId = textOr(log, "interaction_id", "");
    q.createdAtId = q.interactionId;
    q.queueId = textOr(log, "queue_id", "");
    q.queueName = textOr(log, "queue_name", "");
    q.queueNumber = PhoneNumberFormatter::formatPhoneNumber(textOr(log, "queue_number", ""));
    q.status = optFlag(log, "is_missed_call").value_or(false) ? "MISSED" : "COMPLETED";
    // The dequeue time has priority over the wait time, and 0 stands for neither. Either one is
    // cut to a whole number before it is stored as a double.
    auto wait = optTruncated(log, "dequeue_time");
    if (!wait)
        wait = optTruncated(log, "wait_time");
    q.waitTime = static_cast<double>(wait.value_or(0));
    const auto agentName = optText(log, "user_name");
    // An empty name is treated like an absent one, so the label is not left blank.
    q.agentName = agentName && !agentName->empty() ? *agentName : "Unknown";
    q.agentNumber =
        PhoneNumberFormatter::formatPhoneNumber(optText(log, "user_number").value_or(""));
    q.contactMapping = mappingOf(log);
    const auto& mapping = q.contactMapping;
    // mappingOf puts an empty text where the id is missing, hence the test for both cases.
    q.contactId = mapping && mapping->contactId && !mapping->contactId->empty()
                      ? *mapping->contactId
                      : std::string();
    // The mapping's name first, then the row's own, then "Unknown".
    const auto contactName = optText(log, "contact_name");
    if (mapping && mapping->contactName && !mapping->contactName->empty())
        q.contactName = *mapping->contactName;
    else
        q.contactName = contactName && !contactName->empty() ? *contactName : "Unknown";
    q.contactNumber = PhoneNumberFormatter::formatPhoneNumber(textOr(log, "contact_number", ""));
    q.length = optTruncated(log, "duration").value_or(0);
    q.callId = optText(log, "call_id");
    q.userId = textOr(log, "vennari_user_id", "");
    q.isRecorded = optFlag(log, "is_recorded").value_or(false);
    q.recordingDuration = optReal(log, "recording_duration").value_or(0);
    q.categoryId = optText(log, "category_id");
    q.category = optText(log, "category_name");
    q.consentGranted = optFlag(log, "consent_granted");
    return q;
}

// Missed and answered calls share this path; the flag selects the status and whose name and number
// appear as the caller.
Call queueCallToCall(const Json& log) {
    const auto times = normalisedTimes(log);
    const bool missed = optFlag(log, "is_missed_call").value_or(false);
    auto id = optText(log, "user_call_data_id");
    if (!id)
        id = optText(log, "interaction_id");
    // Designated initialisers must follow the order in which Call declares its members, so a new
    // one has to be placed accordingly. The remaining members are assigned afterwards.
    Call c{.callId = textOr(log, "call_id", ""),
           .id = id.value_or(""),
           .typeName = "queueLogs",
           .status = missed ? "MISSED" : "COMPLETED",
           .userId = optText(log, "vennari_user_id"),
           .isRecorded = optFlag(log, "is_recorded").value_or(false),
           .direction = "INBOUND",
           .duration = optTruncated(log, "duration"),
           .recordingDuration = optReal(log, "recording_duration"),
           .createdAt = times.start,
           .answeredAt = times.answerText,
           .contactMapping = mappingOf(log)};
    // A missed call shows the caller (the contact); an answered one the agent who took it.
    c.callerPhoneNumber = optText(log, missed ? "contact_number" : "user_number");
    c.callerName = optText(log, missed ? "contact_name" : "user_name");
    // The callee is the contact in both cases, so a missed call shows the contact on both sides.
    c.calleePhoneNumber = optText(log, "contact_number");
    c.calleeName = optText(log, "contact_name");
    c.queueName = optText(log, "queue_name");
    c.queueNumber = optText(log, "queue_number");
    c.interactionId = optText(log, "interaction_id");
    c.deviceType = optText(log, "device_type");
    c.phoneType = c.deviceType;
    c.voicemailInfoDuration = numberText(log, "vmdrop_duration");
    c.vmRecordingUrl = optText(log, "vm_storage_url");
    c.categoryId = optText(log, "category_id");
    c.category = optText(log, "category_name");
    c.consentGranted = optFlag(log, "consent_granted");
    // Combines the start in microseconds with the interaction id, for example "1714557600000000"
    // and "q7" into "1714557600000000q7". Without an interaction id the key ends in "null".
    c.createdAtId = std::to_string(times.start.time_since_epoch().count()) +
                    optText(log, "interaction_id").value_or("null");
    return c;
}

}  // namespace vennari
