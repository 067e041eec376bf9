// PostCallSummaryCubit: drives one call's post-call chain (recording check, transcription wait,
// the single save of the executed plan, the summary and plan-insight polls) and turns it into the
// few states the post-call view shows. Every wait is bounded, so a chain always ends in a loaded,
// failed or skipped state. One per assistant panel; UI thread; driven by direct calls.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/call_plan_event_source.h"
#include "app/features/assistant/data/call_plan_repository.h"
#include "app/features/assistant/data/kestra_analytics.h"

namespace vennari {

// In chain order; a real-time event only moves the stage forward.
enum class PostCallSummaryStage { recording, transcribing, saving, fetching };
const char* postCallSummaryStageName(PostCallSummaryStage stage);

enum class PostCallSkipReason { notRecorded, noTranscript };

struct PostCallSummaryState {
    enum class Kind { idle, polling, loaded, failed, notRecorded };
    Kind kind = Kind::idle;
    // polling
    PostCallSummaryStage stage = PostCallSummaryStage::recording;
    double progress = 0.0;
    bool simple = false;
    bool expectPlanInsights = false;
    // loaded
    std::optional<graphql::CallAiInsightsResult> insights;
    std::optional<graphql::CallSummaryAiInsightsResult> summary;
    std::optional<std::string> templateName;
    // failed
    std::string message;
    // notRecorded
    PostCallSkipReason reason = PostCallSkipReason::notRecorded;

    bool isTerminal() const {
        return kind == Kind::loaded || kind == Kind::failed || kind == Kind::notRecorded;
    }
    const char* typeName() const;
    // Failed and skipped states equal each other whatever they carry: a second failure leaves
    // the first text on screen.
    friend bool operator==(const PostCallSummaryState& a, const PostCallSummaryState& b);
};

class PostCallSummaryCubit : public Cubit<PostCallSummaryState> {
public:
    static constexpr std::chrono::seconds kTranscriptionInterval{5};
    static constexpr int kTranscriptionTicks = 2;
    static constexpr std::chrono::seconds kPollInterval{2};
    static constexpr int kInsightPolls = 20;
    static constexpr std::chrono::seconds kEventTimeout{90};
    // No single answer of the service is waited for longer than the event fall-back.
    static constexpr std::chrono::seconds kRequestTimeout{90};
    static constexpr int kPipelineErrorLookups = 3;
    static constexpr std::chrono::milliseconds kPipelineErrorPause{1500};
    static constexpr std::chrono::milliseconds kProgressTick{120};
    static constexpr std::chrono::milliseconds kProgressCurve{9000};

    static constexpr const char* kNoCallIdMessage =
        "No call id is available for this call yet. Try again in a moment.";
    static constexpr const char* kRecordingNotReadyMessage =
        "This call's recording isn't ready yet. Try again in a moment.";
    static constexpr const char* kTranscriptionFailedMessage =
        "Transcription failed for this call.";
    static constexpr const char* kTranscriptionUnavailableMessage =
        "This call's transcription isn't available. Try reloading call details.";
    static constexpr const char* kTooLongMessage =
        "AI insights are taking longer than expected. They may still be processing — please try "
        "again in a few minutes.";
    static constexpr const char* kGenericMessage =
        "We couldn't load the call summary. Please try again.";
    static constexpr const char* kTimeoutMessage =
        "The request timed out. Please check your connection and try again.";

    using Track = KestraAnalytics::Track;

    PostCallSummaryCubit(Clock& clock, std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                         CallPlanEventSource* events,
                         std::unique_ptr<CallPlanRepository> planRepository = nullptr,
                         Track track = &KestraAnalytics::trackRaw);
    ~PostCallSummaryCubit() override;

    QCoro::Task<> start(std::string cdrCallId, std::optional<CallPlanFormData> plan,
                        std::string userId, std::optional<std::string> contactId,
                        std::optional<std::string> interactionId);
    QCoro::Task<> refreshInsights(std::string cdrCallId, bool hasContact = true,
                                  std::optional<std::string> interactionId = std::nullopt);
    void reset();
    void close() override;

    bool isRunning() const { return _running; }
    // A chain runs for another call than this one.
    bool isBusyWithOtherCall(const std::string& cdrCallId) const {
        return _running && _cdrCallId != cdrCallId;
    }
    const std::string& cdrCallId() const { return _cdrCallId; }
    // Saves the user's one correction of the shown summary; true once the service accepted it,
    // and the shown summary then carries the new text. Nothing is sent unless a summary is
    // shown and the text is not blank.
    QCoro::Task<bool> updateSummaryContent(std::string content);

private:
    bool current() const { return !isClosed() && _running; }
    // Every state goes out here, so the analytics of a new result are sent once.
    void publish(PostCallSummaryState next);
    bool currentRun(unsigned run) const { return current() && run == _run; }
    void enterStage(PostCallSummaryStage stage, bool force = false, bool simple = false);
    void endChain(bool keepPreserved = false);
    void stopTimers();
    void cancelTimer(Clock::TimerId& id);
    void failTerminal(const std::string& message);
    void failSummaryRow(const std::string& error, const std::string& source,
                        const std::optional<std::string>& status);
    void emitLoaded(std::optional<graphql::CallAiInsightsResult> insights,
                    graphql::CallSummaryAiInsightsResult summary,
                    std::optional<std::string> templateName, bool keepRunning);
    std::optional<std::string> resolvedTemplateName() const;

    QCoro::Task<> runTranscriptionPolling(unsigned run);
    void scheduleTranscriptionTick(unsigned run);
    QCoro::Task<> transcriptionTick(unsigned run);
    QCoro::Task<> onTranscriptionComplete(unsigned run);
    QCoro::Task<> saveAndFetch(unsigned run);
    QCoro::Task<> fetchSummaryEagerly(unsigned run);
    QCoro::Task<> pollInsights(unsigned run);
    void schedulePoll(unsigned run);
    // After `delay`, `step` for `run` while it is still the current run; `timer` (a member)
    // holds the wait and reads 0 once it has fired.
    void scheduleStep(Clock::TimerId& timer, Microseconds delay, unsigned run,
                      QCoro::Task<> (PostCallSummaryCubit::*step)(unsigned));
    void armEventTimeout();
    void attachEventListener();
    void onEvent(const CallPlanEvent& event);
    void advanceStageForEvent(PostCallSummaryStage target);
    void completeFromEvent(const CallPlanEvent& event);
    void clearLocalPlan();
    QCoro::Task<> failPipeline(std::string message);
    void startProgressTicker(PostCallSummaryStage stage);

    Clock* _clock;
    std::shared_ptr<AiInsightsGraphqlDataSource> _dataSource;
    CallPlanEventSource* _events;
    std::unique_ptr<CallPlanRepository> _planRepository;

    Clock::TimerId _transcriptionTimer = 0;
    Clock::TimerId _pollTimer = 0;
    Clock::TimerId _eventTimeoutTimer = 0;
    Clock::TimerId _progressTicker = 0;
    int _transcriptionTicks = 0;
    int _insightPolls = 0;
    bool _running = false;
    unsigned _run = 0;  // which chain a late answer belongs to
    Subscription _eventSubscription;
    bool _awaitingTranscriptionEvent = false;
    // The service rejected the plan analysis: the summary-row lookups decide, polls stop.
    bool _pipelineLookup = false;
    std::optional<CallPlanEvent> _lastExecutedEvent;
    std::optional<std::string> _savedTemplateName;
    std::string _cdrCallId;
    std::optional<CallPlanFormData> _plan;
    std::optional<std::string> _userId;
    std::optional<std::string> _contactId;
    std::optional<std::string> _interactionId;
    bool _expectPlanInsights = false;
    std::optional<PostCallSummaryState> _preservedLoaded;
    Track _track;
};

// Error texts, shared with the tests.
namespace post_call_summary {
bool isPipelineErrorCode(const std::string& text);
std::string cleanServerMessage(const std::string& text);
std::string humanizeError(const std::string& error);
std::optional<PostCallSkipReason> classifySummaryFailure(const std::string& error,
                                                         const std::optional<std::string>& status);
}  // namespace post_call_summary

}  // namespace vennari
