// AiInsightsGraphqlDataSource: the assistant's way to the service for call plans, the call's
// transcription state and its recording link. Every request goes from the network (no cache
// reads) and every outcome becomes a typed result, a none or a default: callers never see an
// exception. The operations are virtual so that the hang-up saver's tests can stand in for the
// service. UI thread; each user creates its own. An operation touches its object only before
// its first wait, so its owner may go while a request is in flight.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app/features/assistant/domain/entities/ai_insight.h"
#include "app/features/assistant/domain/entities/call_plan_form_data.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

namespace vennari {

// How a write of the assistant's rows ends when it does not take: the service answered with a
// refusal (its message), or the request itself failed (the cause, for the log).
struct AiInsightsWriteRefused {
    std::string message;
    bool operator==(const AiInsightsWriteRefused&) const = default;
};
struct AiInsightsWriteError {
    std::string error;
    bool operator==(const AiInsightsWriteError&) const = default;
};
// A write's outcome: the service's acceptance (`Ok`), its refusal, or a failed request.
template <class Ok>
using AiInsightsWriteResult = std::variant<Ok, AiInsightsWriteRefused, AiInsightsWriteError>;

struct SaveCallAiInsightsOk {
    std::optional<std::string> message;
    std::optional<std::string> templateName;
    bool operator==(const SaveCallAiInsightsOk&) const = default;
};
using SaveCallAiInsightsFailed = AiInsightsWriteRefused;
using SaveCallAiInsightsError = AiInsightsWriteError;
using SaveCallAiInsightsResult = AiInsightsWriteResult<SaveCallAiInsightsOk>;

struct DeleteContactCallAiInsightOk {
    bool operator==(const DeleteContactCallAiInsightOk&) const = default;
};
using DeleteContactCallAiInsightFailed = AiInsightsWriteRefused;
using DeleteContactCallAiInsightError = AiInsightsWriteError;
using DeleteContactCallAiInsightResult = AiInsightsWriteResult<DeleteContactCallAiInsightOk>;

// A contact's plan row: the plan counts only while the row is neither executed nor deleted.
struct CallContactPlanFetch {
    std::optional<CallPlanFormData> plan;
    bool executed = false;
    bool deleted = false;
    std::optional<CallPlanFormData> effectivePlan() const {
        return executed || deleted ? std::nullopt : plan;
    }
};

// What the user is told when the assistant gives no answer; the cause is logged.
class AiInsightsUnavailable : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
inline constexpr const char* kAssistantFailedMessage =
    "The assistant could not answer right now. Please try again.";
inline constexpr const char* kAssistantNoAnswerMessage =
    "The assistant had no answer for this prompt. Try asking another way.";

// A post-call row: there, not there yet, or the service's error text.
template <class Row>
struct PostCallRowFetch {
    enum class Kind { found, notFound, error };
    Kind kind = Kind::notFound;
    std::optional<Row> row;
    std::string error;
};
using CallAiInsightsFetch = PostCallRowFetch<graphql::CallAiInsightsResult>;
using CallSummaryAiInsightsFetch = PostCallRowFetch<graphql::CallSummaryAiInsightsResult>;

enum class TranscriptionStatus { pending, completed, failed };

// The user's calls with a contact in a look-back window, and when the newest one was.
struct CallLogsHistoricalSignalsResult {
    int64_t totalCount = 0;
    std::optional<std::string> lastContact;
    bool operator==(const CallLogsHistoricalSignalsResult&) const = default;
};
// The contact's 90-day call report: calls, average sentiment and its label ("" without one).
struct ReportSentimentTotals {
    int64_t totalCalls = 0;
    std::optional<double> avgSentiment;
    std::string sentimentLabel;
    bool operator==(const ReportSentimentTotals&) const = default;
};

struct UpdateCallSummaryAiInsightOk {
    std::optional<std::string> message;
    bool operator==(const UpdateCallSummaryAiInsightOk&) const = default;
};
using UpdateCallSummaryAiInsightFailed = AiInsightsWriteRefused;
using UpdateCallSummaryAiInsightError = AiInsightsWriteError;
using UpdateCallSummaryAiInsightResult = AiInsightsWriteResult<UpdateCallSummaryAiInsightOk>;

// The pure rules behind the history figures, shared with the tests.
namespace history_figures {
// "from" (n days back, " 00:00:00") and "to" (today, " 23:59:59") in local dates.
std::pair<std::string, std::string> reportDateRange(int days, WallTime now);
// "Today", "Yesterday", "N days ago", "1 week ago", "N weeks ago", "Mon D", "YYYY-MM-DD";
// none for an empty or unreadable time. The call's own calendar date counts, unconverted.
std::optional<std::string> relativeCallLogDate(const std::string& createdOn, WallTime now);
// "Positive" from 60, "Neutral" from 40, else "Negative": the word of a score on the 0..100
// scale.
const char* scoreLabel(double score);
// The score's word for an average on either scale (-1..1 or 0..100); "" for none.
std::string sentimentLabel(std::optional<double> average);
// The report rows summed: calls, and the average weighted by each row's calls.
ReportSentimentTotals aggregateReport(const std::vector<nlohmann::ordered_json>& rows,
                                      int64_t responseTotal);
}  // namespace history_figures
const char* transcriptionStatusName(TranscriptionStatus status);
// What a transcription request asks of the service: the outcome, the status and the
// transcribed paragraphs. The assistant and the call details read the same answer.
graphql::Json transcriptionSelection();

class AiInsightsGraphqlDataSource {
public:
    explicit AiInsightsGraphqlDataSource(Clock& clock);
    virtual ~AiInsightsGraphqlDataSource() = default;

    virtual QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string contactId);
    virtual QCoro::Task<SaveCallAiInsightsResult> saveCallContactAiInsights(CallPlanFormData plan,
                                                                            std::string contactId);
    virtual QCoro::Task<SaveCallAiInsightsResult> saveCallAiInsights(
        CallPlanFormData plan, std::string cdrCallId, std::string vennariUserId,
        std::optional<std::string> contactId, std::optional<std::string> interactionId);
    virtual QCoro::Task<DeleteContactCallAiInsightResult> deleteContactCallAiInsight(
        std::string contactId);
    virtual QCoro::Task<TranscriptionStatus> checkTranscription(std::string cdrCallId);
    // The executed plan's result and the call's summary, once the service has written them.
    virtual QCoro::Task<CallAiInsightsFetch> fetchCallAiInsights(
        std::string cdrCallId, std::optional<std::string> interactionId);
    virtual QCoro::Task<CallSummaryAiInsightsFetch> fetchCallSummaryAiInsights(
        std::string cdrCallId, std::optional<std::string> interactionId);
    // The call's time-limited recording link: cached, else up to 6 tries 200 ms apart. The link
    // is a credential for a while and never reaches a log line.
    virtual QCoro::Task<std::optional<std::string>> fetchCallRecordingUrl(std::string cdrCallId);
    // The call's duration in seconds from the service's call log; none while it has no row.
    virtual QCoro::Task<std::optional<int64_t>> fetchCallDurationSeconds(std::string cdrCallId);
    // The signed-in user's calls with the contact in the last days; none on any failure.
    virtual QCoro::Task<std::optional<CallLogsHistoricalSignalsResult>>
    fetchCallLogsHistoricalSignalsResult(std::string contactId, int lookbackDays,
                                         bool includeLastContact = false);
    // The contact's calls and average sentiment over the last 90 days; none on any failure.
    virtual QCoro::Task<std::optional<ReportSentimentTotals>> fetchSentimentAndTotalCallsReport(
        std::string contactId);
    // Replaces the call's summary text; the row is keyed by the interaction id when there is one.
    virtual QCoro::Task<UpdateCallSummaryAiInsightResult> updateCallSummaryAiInsight(
        std::string cdrCallId, std::string content, std::optional<std::string> interactionId);

    // One prompt about a contact, continuing the conversation of the last answer. A failed
    // request, or an answer with nothing to show, throws AiInsightsUnavailable: the user sees
    // the error, never made-up insights.
    virtual QCoro::Task<AiInsight> runPrompt(std::string contactId, std::string prompt,
                                             std::string promptKey, std::string promptText);
    QCoro::Task<AiInsight> runCustomQuery(std::string contactId, std::string query);
    const std::optional<std::string>& sessionId() const { return *_sessionId; }
    // An empty id clears it.
    void restoreSessionId(std::optional<std::string> id);

    // "templateId=... templateName=... callType=..." for the save lines.
    static std::string describeCallPlanForLog(const CallPlanFormData& plan);
    // Whether the service accepts "call_plan_template_id"; turned off for good by the first
    // schema error.
    bool includeTemplateId() const;
    // Process-wide: whether the summary row is asked for its "error" and "status"; turned off
    // for good when an older service refuses them.
    static bool includeFailureFields();
    static void resetSwitchesForTesting();

protected:
    Clock* _clock;
    // The conversation the next prompt continues (the session id of the last answer).
    // Shared with running prompts, which may finish after this object is gone.
    std::shared_ptr<std::optional<std::string>> _sessionId =
        std::make_shared<std::optional<std::string>>();
    // Shared with running requests, as the session id is.
    std::shared_ptr<bool> _includeTemplateId = std::make_shared<bool>(true);
};

}  // namespace vennari
