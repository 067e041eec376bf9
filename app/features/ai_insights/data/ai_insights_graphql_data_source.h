// AiInsightsGraphqlDataSource: the assistant's way to the service for call plans, the call's
// transcription state and its recording link. Every request goes from the network (no cache
// reads) and every outcome becomes a typed result, a none or a default: callers never see an
// exception. The operations are virtual so that the hang-up saver's tests can stand in for the
// service. UI thread; each user creates its own. An operation touches its object only before
// its first wait, so its owner may go while a request is in flight.
#pragma once

#include <optional>
#include <string>
#include <variant>

#include <qcoro/qcorotask.h>

#include "app/features/ai_insights/domain/entities/call_plan_form_data.h"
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
    // The call's time-limited recording link: cached, else up to 6 tries 200 ms apart. The link
    // is a credential for a while and never reaches a log line.
    virtual QCoro::Task<std::optional<std::string>> fetchCallRecordingUrl(std::string cdrCallId);

    // "templateId=... templateName=... callType=..." for the save lines.
    static std::string describeCallPlanForLog(const CallPlanFormData& plan);
    // Process-wide: whether the service accepts "call_plan_template_id"; turned off for good by
    // the first schema error.
    static bool includeTemplateId();
    static void resetSwitchesForTesting();

protected:
    Clock* _clock;
};

}  // namespace vennari
