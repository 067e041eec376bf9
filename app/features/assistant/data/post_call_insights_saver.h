// PostCallInsightsSaver: at hang-up, sends a recorded call's contact plan to the service as
// executed for that call, even while the assistant panel is closed, and never together with the
// panel's own save of the same call (they meet only in ExecutedCallPlanRegistry). Owned by the
// call state holder for the application's life. UI thread; its tasks check the saver's life
// after every wait.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/assistant/data/kestra_ai_insight_repository.h"
#include "platform/clock/clock.h"

namespace vennari {

class CallPlanEventSource;

class PostCallInsightsSaver {
public:
    static constexpr std::chrono::seconds kEventWait{90};
    static constexpr std::chrono::seconds kPollPause{5};
    static constexpr int kTranscriptionChecks = 3;

    struct Parts {
        Clock* clock = nullptr;
        std::unique_ptr<AiInsightsGraphqlDataSource> dataSource;
        std::unique_ptr<CallPlanRepository> repository;
        std::unique_ptr<KestraAiInsightRepository> markers;
        CallPlanEventSource* events = nullptr;  // none: the event wait is skipped
    };
    explicit PostCallInsightsSaver(Parts parts);
    ~PostCallInsightsSaver();

    // Never fails: every outcome ends in a log line and leaves no registry claim behind.
    QCoro::Task<> ensureSavedForEndedCall(
        bool wasRecorded, std::string cdrCallId, std::string vennariUserId, std::string contactId,
        std::optional<std::string> interactionId, std::string phoneNumber,
        std::optional<std::string> extensionExecutePlanContactId = std::nullopt);
    // Re-arms the contact's plan after two calls were merged into a conference.
    QCoro::Task<> resaveForMergedConference(std::string contactId, std::string phoneNumber);

    bool transcriptionEventsLive() const;

private:
    struct Run;
    QCoro::Task<> save(std::shared_ptr<Run> run);
    QCoro::Task<bool> transcriptionReady(std::string cdrCallId);
    QCoro::Task<std::optional<TranscriptionStatus>> waitForTranscriptionEvent(
        std::string cdrCallId);
    QCoro::Task<std::optional<CallPlanFormData>> localPlan(std::string contactId,
                                                           std::string phone);
    QCoro::Task<> clearExecutedPlan(std::string planKey, std::string contactId, std::string phone,
                                    std::string extensionContactId);
    void writeMarker(const std::string& cdrCallId, const std::string& contactId,
                     const std::string& phone);

    Parts _parts;
    std::set<std::string> _handled;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
