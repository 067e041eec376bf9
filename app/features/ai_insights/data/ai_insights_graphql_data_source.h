// AiInsightsGraphqlDataSource: the assistant's way to the service for call plans, the call's
// transcription state and its recording link. Every request goes from the network (no cache
// reads) and every outcome becomes a typed result, a none or a default: callers never see an
// exception. The operations are virtual so that the hang-up saver's tests can stand in for the
// service. UI thread; each user creates its own. An operation touches its object only before
// its first wait, so its owner may go while a request is in flight.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

#include <qcoro/qcorotask.h>

#include "app/features/ai_insights/domain/entities/ai_insight.h"
#include "app/features/ai_insights/domain/entities/call_plan_form_data.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

namespace vennari {

struct SaveCallAiInsightsOk {
    std::optional<std::string> message;
    std::optional<std::string> templateName;
    bool operator==(const SaveCallAiInsightsOk&) const = default;
};
struct SaveCallAiInsightsFailed {
    std::string message;
    bool operator==(const SaveCallAiInsightsFailed&) const = default;
};
struct SaveCallAiInsightsError {
    std::string error;
    bool operator==(const SaveCallAiInsightsError&) const = default;
};
using SaveCallAiInsightsResult =
    std::variant<SaveCallAiInsightsOk, SaveCallAiInsightsFailed, SaveCallAiInsightsError>;

struct DeleteContactCallAiInsightOk {
    bool operator==(const DeleteContactCallAiInsightOk&) const = default;
};
struct DeleteContactCallAiInsightFailed {
    std::string message;
    bool operator==(const DeleteContactCallAiInsightFailed&) const = default;
};
struct DeleteContactCallAiInsightError {
    std::string error;
    bool operator==(const DeleteContactCallAiInsightError&) const = default;
};
using DeleteContactCallAiInsightResult =
    std::variant<DeleteContactCallAiInsightOk, DeleteContactCallAiInsightFailed,
                 DeleteContactCallAiInsightError>;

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
const char* transcriptionStatusName(TranscriptionStatus status);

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
    // Process-wide: whether the service accepts "call_plan_template_id"; turned off for good by
    // the first schema error.
    static bool includeTemplateId();
    static void resetSwitchesForTesting();

protected:
    Clock* _clock;
    // The conversation the next prompt continues (the session id of the last answer).
    // Shared with running prompts, which may finish after this object is gone.
    std::shared_ptr<std::optional<std::string>> _sessionId =
        std::make_shared<std::optional<std::string>>();
};

}  // namespace vennari
