/*
 * Turns the JSON of call-plan notifications into CallPlanEvent values. The helpers at the top read
 * one member each and check its type first, so input of the wrong type gives none and does not
 * throw. Each factory first looks for a call id and gives up without one, then fills in the fields
 * of its kind. fromSummaryPayload can also take an earlier event, whose values fill the gaps of
 * the summary; the other factories depend on their payload alone.
 */
#include "app/features/assistant/domain/entities/call_plan_event.h"

#include <algorithm>
#include <cctype>

#include "app/utils/ascii_text.h"

namespace vennari {

using Json = CallPlanEvent::Json;

namespace {

// A string member as sent; none when missing or not a string.
std::optional<std::string> text(const Json& payload, const char* key) {
    if (!payload.is_object())
        return std::nullopt;
    auto found = payload.find(key);
    // get<std::string> throws on a value of another type, so is_string has to come first; a
    // numeric id, for example, reads as none.
    if (found == payload.end() || !found->is_string())
        return std::nullopt;
    return found->get<std::string>();
}

// A string of blanks gives a present but empty value, not none; callers that want none for it add
// nonEmpty.
std::optional<std::string> trimmed(const Json& payload, const char* key) {
    auto value = text(payload, key);
    if (!value)
        return std::nullopt;
    return ascii::trim(*value);
}

std::optional<std::string> nonEmpty(std::optional<std::string> value) {
    if (value && value->empty())
        return std::nullopt;
    return value;
}

std::optional<Json> member(const Json& payload, const char* key) {
    if (!payload.is_object())
        return std::nullopt;
    auto found = payload.find(key);
    if (found == payload.end() || found->is_null())
        return std::nullopt;
    return *found;
}

std::optional<CallPlanScope> scopeFromMutationName(const std::optional<std::string>& name) {
    if (!name)
        return std::nullopt;
    const std::string t = ascii::trim(*name);
    if (t == "saveCallContactAiInsights")
        return CallPlanScope::contact;
    if (t == "saveCallAiInsights")
        return CallPlanScope::call;
    return std::nullopt;
}

}  // namespace

namespace call_plan_transcription_status {

std::optional<CallPlanTranscriptionStatus> parse(const std::optional<std::string>& value) {
    if (!value)
        return std::nullopt;
    std::string t = ascii::trim(*value);
    // toupper is undefined for negative values other than EOF, so each char passes as unsigned
    // char. " in_progress " ends as "IN_PROGRESS" and gives inProgress.
    std::transform(t.begin(), t.end(), t.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (t == "QUEUED" || t == "PENDING" || t == "INITIATED")
        return CallPlanTranscriptionStatus::queued;
    if (t == "IN_PROGRESS")
        return CallPlanTranscriptionStatus::inProgress;
    if (t == "COMPLETED" || t == "GENERATED")
        return CallPlanTranscriptionStatus::completed;
    if (t == "FAILED" || t == "ERROR")
        return CallPlanTranscriptionStatus::failed;
    return std::nullopt;
}

const char* name(CallPlanTranscriptionStatus status) {
    switch (status) {
        case CallPlanTranscriptionStatus::queued:
            return "queued";
        case CallPlanTranscriptionStatus::inProgress:
            return "inProgress";
        case CallPlanTranscriptionStatus::completed:
            return "completed";
        case CallPlanTranscriptionStatus::failed:
            return "failed";
    }
    return "queued";
}

// The declaration order of the enumerators is the rank: queued is 0, failed 3, above completed.
// Reordering them would change the ranks.
int rank(CallPlanTranscriptionStatus status) {
    return static_cast<int>(status);
}

}  // namespace call_plan_transcription_status

const char* CallPlanEvent::kindName() const {
    switch (kind) {
        case Kind::started:
            return "callPlanStarted";
        case Kind::executed:
            return "callPlanExecuted";
        case Kind::executedWithSummary:
            return "callPlanExecutedWithSummary";
    }
    return "callPlanStarted";
}

namespace {

// An event for the call whose CDR id stands at `idKey` (no event without one), with the contact
// at `contactKey`.
std::optional<CallPlanEvent> eventForCall(const Json& payload, const char* idKey,
                                          const char* contactKey) {
    // A blank id counts as no id, which keeps cdrCallId from being empty. The contact gets no such
    // check and can be present but empty.
    auto id = nonEmpty(trimmed(payload, idKey));
    if (!id)
        return std::nullopt;
    CallPlanEvent event;
    event.cdrCallId = *id;
    event.contactId = trimmed(payload, contactKey);
    return event;
}

// The call a plan's initiated or executed event is for: its CDR id, the contact, the
// interaction and when.
std::optional<CallPlanEvent> eventForCallIn(const Json& payload) {
    auto event = eventForCall(payload, "user_call_data_id", "contact_id");
    if (event) {
        event->interactionId = trimmed(payload, "interaction_id");
        event->createdOn = text(payload, "created_on");
    }
    return event;
}

}  // namespace

std::optional<CallPlanEvent> CallPlanEvent::fromTranscriptionPayload(const Json& payload) {
    auto event = eventForCall(payload, "userCallDataId", "contactId");
    // An unknown status leaves transcriptionStatus as none but the event still goes out; scope and
    // time are not read from this payload.
    if (event)
        event->transcriptionStatus = call_plan_transcription_status::parse(text(payload, "status"));
    return event;
}

std::optional<CallPlanEvent> CallPlanEvent::fromInitiatedPayload(const Json& payload) {
    auto event = eventForCallIn(payload);
    if (!event)
        return std::nullopt;
    event->scope = scopeFromMutationName(text(payload, "mutation"));
    if (!event->createdOn)
        event->createdOn = text(payload, "created_at");
    event->transcriptionStatus = call_plan_transcription_status::parse(text(payload, "status"));
    return event;
}

std::optional<CallPlanEvent> CallPlanEvent::fromExecutedPayload(const Json& payload) {
    auto event = eventForCallIn(payload);
    if (!event)
        return std::nullopt;
    event->kind = Kind::executed;
    event->callPlan = member(payload, "call_plan");
    event->planResult = member(payload, "plan_result");
    event->templateName = trimmed(payload, "call_plan_template_name");
    // Keys are case-sensitive, so "Message" must keep its capital.
    event->message = nonEmpty(trimmed(payload, "Message"));
    // The payload's status is not read here: an executed plan is taken to have a completed
    // transcription.
    event->transcriptionStatus = CallPlanTranscriptionStatus::completed;
    return event;
}

std::optional<CallPlanEvent> CallPlanEvent::fromSummaryPayload(
    const Json& payload, const std::optional<CallPlanEvent>& executed) {
    // The payload's id wins over the id of executed. The two are not compared, so the caller must
    // pass the executed event of the same call, or fields of two calls would mix.
    std::string id = trimmed(payload, "user_call_data_id").value_or("");
    if (id.empty() && executed)
        id = executed->cdrCallId;
    if (id.empty())
        return std::nullopt;
    CallPlanEvent event;
    event.kind = Kind::executedWithSummary;
    event.cdrCallId = id;
    // Blank ids become none here so that the ones of executed can step in; created_on below falls
    // back only when it is missing or not a string, not when it is blank.
    event.contactId = nonEmpty(trimmed(payload, "contact_id"));
    if (!event.contactId && executed)
        event.contactId = executed->contactId;
    event.interactionId = nonEmpty(trimmed(payload, "interaction_id"));
    if (!event.interactionId && executed)
        event.interactionId = executed->interactionId;
    event.createdOn = text(payload, "created_on");
    if (!event.createdOn && executed)
        event.createdOn = executed->createdOn;
    event.summary = member(payload, "summary");
    event.sentiment = member(payload, "sentiment");
    event.keyInsights = member(payload, "key_insights");
    // A missing or non-array action_items stays none, while an array gives a list even if that
    // ends up empty; entries that are not strings are skipped.
    if (auto items = member(payload, "action_items"); items && items->is_array()) {
        std::vector<std::string> list;
        for (const auto& item : *items)
            if (item.is_string())
                list.push_back(item.get<std::string>());
        event.actionItems = std::move(list);
    }
    event.summaryError = nonEmpty(trimmed(payload, "error"));
    event.summaryStatus = nonEmpty(trimmed(payload, "status"));
    if (executed) {
        event.scope = executed->scope;
        event.callPlan = executed->callPlan;
        event.planResult = executed->planResult;
        event.templateName = executed->templateName;
    }
    // A status already on executed is kept, whatever it is; completed is the default when there is
    // no such event or it has none.
    event.transcriptionStatus = executed && executed->transcriptionStatus
                                    ? executed->transcriptionStatus
                                    : std::optional(CallPlanTranscriptionStatus::completed);
    return event;
}

}  // namespace vennari
