// CallPlanEvent: the typed form of the service's real-time call-plan notifications (the call's
// transcription status, an initiated plan, an executed plan, its post-call summary), built from
// the notifications' JSON by the factories below, which never throw and give none when the
// notification names no call. One value type with its kind; the later kinds carry every field of
// the earlier ones. Immutable values.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace vennari {

// In the order of a transcription's life; the position is its rank.
enum class CallPlanTranscriptionStatus { queued, inProgress, completed, failed };

namespace call_plan_transcription_status {
// Trims and upper-cases: QUEUED, PENDING, INITIATED; IN_PROGRESS; COMPLETED, GENERATED; FAILED,
// ERROR; anything else gives none.
std::optional<CallPlanTranscriptionStatus> parse(const std::optional<std::string>& text);
const char* name(CallPlanTranscriptionStatus status);
int rank(CallPlanTranscriptionStatus status);
}  // namespace call_plan_transcription_status

enum class CallPlanScope { contact, call };

struct CallPlanEvent {
    using Json = nlohmann::ordered_json;
    enum class Kind { started, executed, executedWithSummary };

    Kind kind = Kind::started;
    std::string cdrCallId;  // never empty
    std::optional<std::string> contactId;
    std::optional<std::string> interactionId;
    std::optional<CallPlanScope> scope;
    std::optional<std::string> createdOn;
    std::optional<CallPlanTranscriptionStatus> transcriptionStatus;
    std::optional<Json> callPlan;
    // Executed kinds.
    std::optional<Json> planResult;
    std::optional<std::string> templateName;
    std::optional<std::string> message;
    // The summary kind.
    std::optional<Json> summary;
    std::optional<Json> sentiment;
    std::optional<Json> keyInsights;
    std::optional<std::vector<std::string>> actionItems;
    std::optional<std::string> summaryError;
    std::optional<std::string> summaryStatus;

    bool isExecuted() const { return kind != Kind::started; }
    bool hasSummaryError() const { return summaryError && !summaryError->empty(); }
    // Something of the summary to show: an empty list of action items alone is nothing.
    bool hasSummaryPayload() const {
        return summary || sentiment || keyInsights || (actionItems && !actionItems->empty());
    }
    // "callPlanStarted", "callPlanExecuted" or "callPlanExecutedWithSummary".
    const char* kindName() const;

    // From a CallTranscription payload.
    static std::optional<CallPlanEvent> fromTranscriptionPayload(const Json& payload);
    // From a CallAiInsightInitiatedResult payload.
    static std::optional<CallPlanEvent> fromInitiatedPayload(const Json& payload);
    // From a MutationSaveCallAiInsightsResult payload (transcription completed).
    static std::optional<CallPlanEvent> fromExecutedPayload(const Json& payload);
    // From a CallSummaryAiInsightsResult payload; `executed` fills what the payload lacks.
    static std::optional<CallPlanEvent> fromSummaryPayload(
        const Json& payload, const std::optional<CallPlanEvent>& executed);

    friend bool operator==(const CallPlanEvent&, const CallPlanEvent&) = default;
};

}  // namespace vennari
