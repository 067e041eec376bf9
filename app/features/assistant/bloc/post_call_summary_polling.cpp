// The post-call summary's polling: the recording and transcription checks, the eager summary
// fetch once the transcript is there, and the insight polls until they carry a result.
#include "app/features/assistant/bloc/post_call_summary_cubit.h"

#include <string>

#include "app/core/state/run_detached.h"
#include "app/features/assistant/bloc/post_call_summary_cubit_support.h"
#include "app/loggers/app_logger.h"
#include "app/services/with_timeout.h"

namespace vennari {
namespace {

using namespace post_call_summary_detail;

}  // namespace

// Checks the recording, then the transcription once, and leaves a pending answer to the timed
// ticks. It continues at the stage the events have already reached.
QCoro::Task<> PostCallSummaryCubit::runTranscriptionPolling(unsigned run) {
    if (!currentRun(run))
        co_return;
    auto life = lifeToken();
    const auto cdrCallId = _cdrCallId;
    // A later stage means an event has already reported progress beyond the recording. Entering
    // recording again would move the view backwards and repeat a check that no longer matters.
    const bool pastRecording =
        state().kind == Kind::polling && state().stage != PostCallSummaryStage::recording;
    if (!pastRecording) {
        enterStage(PostCallSummaryStage::recording);
        Log::d("[PostCallSummary] step=recording cdrCallId=" + cdrCallId);
        auto url = co_await withTimeout(*_clock, _dataSource->fetchCallRecordingUrl(cdrCallId),
                                        kRequestTimeout);
        // During the wait the cubit may have been destroyed or another chain started. The token is
        // tested first because currentRun reads members.
        if (!life.alive() || !currentRun(run))
            co_return;
        // Three cases end here alike: the request timed out, the answer held no URL, or the URL
        // was empty.
        if (!url || !*url || (*url)->empty()) {
            failTerminal(kRecordingNotReadyMessage);
            co_return;
        }
        enterStage(PostCallSummaryStage::transcribing);
    }
    Log::d("[PostCallSummary] step=transcribe-status cdrCallId=" + cdrCallId +
           " (checkStatus:true)");
    auto status =
        co_await withTimeout(*_clock, _dataSource->checkTranscription(cdrCallId), kRequestTimeout);
    if (!life.alive() || !currentRun(run))
        co_return;
    // A timed-out check counts as pending, so it leads to the ticks and not to a failure.
    const auto answer = status.value_or(TranscriptionStatus::pending);
    if (answer == TranscriptionStatus::completed)
        co_await onTranscriptionComplete(run);
    else if (answer == TranscriptionStatus::failed)
        failTerminal(kTranscriptionFailedMessage);
    else
        scheduleTranscriptionTick(run);
}

// Cancelling first leaves one tick pending at a time. The five seconds start when the previous
// check has ended, so slow answers stretch the spacing.
void PostCallSummaryCubit::scheduleTranscriptionTick(unsigned run) {
    cancelTimer(_transcriptionTimer);
    scheduleStep(_transcriptionTimer, kTranscriptionInterval, run,
                 &PostCallSummaryCubit::transcriptionTick);
}

// The callback writes through the reference after this method has returned, so `timer` must be a
// member; a local would dangle. The token guards that write as well as the call. A step whose run
// is over is not started.
void PostCallSummaryCubit::scheduleStep(Clock::TimerId& timer, Microseconds delay, unsigned run,
                                        QCoro::Task<> (PostCallSummaryCubit::*step)(unsigned)) {
    auto life = lifeToken();
    timer = _clock->startTimer(delay, [this, life, run, &timer, step] {
        if (!life.alive())
            return;
        timer = 0;
        if (currentRun(run))
            runDetached((this->*step)(run));
    });
}

QCoro::Task<> PostCallSummaryCubit::transcriptionTick(unsigned run) {
    auto life = lifeToken();
    const auto cdrCallId = _cdrCallId;
    // Counted before the request, so a check that throws or times out uses up an attempt too. With
    // a limit of 2, a pending first tick schedules the second, and a pending second one ends the
    // chain.
    const int attempt = ++_transcriptionTicks;
    if (attempt == 1)
        Log::d("[PostCallSummary] step=transcribe-poll cdrCallId=" + cdrCallId + " attempt=1/" +
               std::to_string(kTranscriptionTicks));
    auto answer = TranscriptionStatus::pending;
    try {
        // A check that never answers counts as pending, as one that throws does.
        auto status = co_await withTimeout(*_clock, _dataSource->checkTranscription(cdrCallId),
                                           kRequestTimeout);
        answer = status.value_or(TranscriptionStatus::pending);
    } catch (const std::exception& error) {
        if (!life.alive())
            co_return;
        Log::d("[PostCallSummary] step=transcribe-poll cdrCallId=" + cdrCallId +
               " attempt=" + std::to_string(attempt) + " error=" + error.what());
    }
    if (!life.alive() || !currentRun(run))
        co_return;
    if (answer == TranscriptionStatus::completed)
        co_await onTranscriptionComplete(run);
    else if (answer == TranscriptionStatus::failed)
        failTerminal(kTranscriptionFailedMessage);
    else if (attempt < kTranscriptionTicks)
        scheduleTranscriptionTick(run);
    else
        failTerminal(kTranscriptionUnavailableMessage);
}

// Reached from the first check, a tick or a completed event. It starts the summary fetch beside
// the save, so the summary can appear before the save is done.
QCoro::Task<> PostCallSummaryCubit::onTranscriptionComplete(unsigned run) {
    cancelTimer(_transcriptionTimer);
    // Left running, this time-out could start the insight polls while the save is still under way.
    cancelTimer(_eventTimeoutTimer);
    Log::d("[PostCallSummary] step=transcribe-complete cdrCallId=" + _cdrCallId);
    enterStage(PostCallSummaryStage::saving);
    runDetached(fetchSummaryEagerly(run));
    // QCoro tasks run at once up to their first real wait, so the eager fetch may already have
    // ended the chain by the time runDetached returns.
    if (currentRun(run))
        co_await saveAndFetch(run);
}

// A head start for the summary, not a step the chain depends on: an exception, a time-out or a
// missing row changes nothing. A row that carries an error text does fail the summary.
QCoro::Task<> PostCallSummaryCubit::fetchSummaryEagerly(unsigned run) {
    auto life = lifeToken();
    const auto cdrCallId = _cdrCallId;
    std::optional<CallSummaryAiInsightsFetch> fetch;
    try {
        fetch = co_await withTimeout(
            *_clock, _dataSource->fetchCallSummaryAiInsights(cdrCallId, _interactionId),
            kRequestTimeout);
    } catch (const std::exception& error) {
        if (life.alive())
            Log::d("[PostCallSummary] summary-eager fetch failed cdrCallId=" + cdrCallId +
                   " error=" + error.what() + " — poll loop owns the outcome");
        co_return;
    }
    // The loaded test matters because this result has no plan insights; publishing it late would
    // replace a fuller one already shown.
    if (!life.alive() || !currentRun(run) || _cdrCallId != cdrCallId ||
        state().kind == Kind::loaded || !fetch ||
        fetch->kind != CallSummaryAiInsightsFetch::Kind::found)
        co_return;
    if (const auto error = summaryRowError(*fetch->row); !error.empty()) {
        failSummaryRow(error, "eager", fetch->row->status);
        co_return;
    }
    Log::d("[PostCallSummary] step=loaded cdrCallId=" + cdrCallId +
           " mode=summary-eager (save/plan insights still in flight)");
    // The last argument keeps the chain running after the summary is shown, so the save and the
    // plan insights can still follow.
    emitLoaded(std::nullopt, std::move(*fetch->row), std::nullopt, true);
}

// The pending poll is cancelled before the lookup flag is tested, so a rejected analysis also
// drops a poll that was already waiting.
void PostCallSummaryCubit::schedulePoll(unsigned run) {
    cancelTimer(_pollTimer);
    if (_pipelineLookup)
        return;
    // The pause starts after a poll has ended, so polls do not overlap through this timer. Twenty
    // polls have 19 pauses between them, 38 seconds plus the time of the requests.
    scheduleStep(_pollTimer, kPollInterval, run, &PostCallSummaryCubit::pollInsights);
}

// One poll has three normal outcomes: everything needed is there and the chain ends, the summary
// alone is shown while polling goes on, or nothing is ready and the next poll is scheduled. A
// request error ends the chain without a retry.
QCoro::Task<> PostCallSummaryCubit::pollInsights(unsigned run) {
    if (!currentRun(run))
        co_return;
    auto life = lifeToken();
    const auto cdrCallId = _cdrCallId;
    const int attempt = ++_insightPolls;
    const bool first = attempt == 1;
    const bool expect = _expectPlanInsights;
    if (first)
        Log::d("[PostCallSummary] step=insights-poll cdrCallId=" + cdrCallId + " attempt=1/" +
               std::to_string(kInsightPolls) +
               " expectPlanInsights=" + (expect ? "true" : "false"));

    // Both fetches run at once; a poll that never answers ends the chain instead of holding it.
    auto summaryTask =
        withTimeout(*_clock, _dataSource->fetchCallSummaryAiInsights(cdrCallId, _interactionId),
                    kRequestTimeout);
    // Stays empty when no plan insights are expected, which the tests below tell apart from a
    // fetch that found nothing.
    std::optional<CallAiInsightsFetch> insights;
    if (expect) {
        auto answer = co_await withTimeout(
            *_clock, _dataSource->fetchCallAiInsights(cdrCallId, _interactionId), kRequestTimeout);
        // A time-out is turned into an error result, so it takes the same path through
        // humanizeError as an error from the service.
        insights = answer ? std::move(*answer)
                          : CallAiInsightsFetch{CallAiInsightsFetch::Kind::error, std::nullopt,
                                                "TimeoutException"};
    }
    // This request has been running since its task was created, so only the remainder is waited
    // for: answers after 3 s and 5 s take about 5 s together, not 8 s.
    auto summaryAnswer = co_await std::move(summaryTask);
    if (!life.alive() || !currentRun(run))
        co_return;
    const CallSummaryAiInsightsFetch summary =
        summaryAnswer ? std::move(*summaryAnswer)
                      : CallSummaryAiInsightsFetch{CallSummaryAiInsightsFetch::Kind::error,
                                                   std::nullopt, "TimeoutException"};

    // Tested before the summary's error, so when both requests fail the user sees the text for the
    // insights.
    if (insights && insights->kind == CallAiInsightsFetch::Kind::error) {
        Log::d("[PostCallSummary] step=insights-poll-error cdrCallId=" + cdrCallId +
               " source=callAiInsights error=" + insights->error);
        failTerminal(humanizeError(insights->error));
        co_return;
    }
    if (summary.kind == CallSummaryAiInsightsFetch::Kind::error) {
        Log::d("[PostCallSummary] step=insights-poll-error cdrCallId=" + cdrCallId +
               " source=callSummaryAiInsights error=" + summary.error);
        failTerminal(humanizeError(summary.error));
        co_return;
    }
    const bool summaryFound = summary.kind == CallSummaryAiInsightsFetch::Kind::found;
    if (summaryFound) {
        // A row can be found and still report a failed summary; its error text decides before the
        // row is treated as a result.
        if (const auto error = summaryRowError(*summary.row); !error.empty()) {
            failSummaryRow(error, "poll", summary.row->status);
            co_return;
        }
    }
    const bool insightsFound = insights && insights->kind == CallAiInsightsFetch::Kind::found;
    // The summary is required in both modes, the insights only when expected. With insights
    // expected but not found, a found summary falls through to the early display below.
    if (summaryFound && (!expect || insightsFound)) {
        if (!expect) {
            Log::d("[PostCallSummary] step=loaded cdrCallId=" + cdrCallId + " mode=summary-only");
            emitLoaded(std::nullopt, *summary.row, std::nullopt, false);
            co_return;
        }
        // Looked up after both answers are in, so a plan deleted while the requests ran is left
        // out as well.
        const bool deleted = registry().wasCallPlanDeletedForCall(cdrCallId);
        const auto rowName =
            nonEmpty(ascii::trim(insights->row->call_plan_template_name.value_or("")));
        Log::d("[PostCallSummary] step=loaded cdrCallId=" + cdrCallId +
               " mode=" + (deleted ? "summary-only (plan-deleted)" : "plan-aware") +
               " rowTemplateName=" + rowName.value_or("<none>"));
        if (deleted)
            emitLoaded(std::nullopt, *summary.row, std::nullopt, false);
        else
            emitLoaded(insights->row, *summary.row, rowName ? rowName : resolvedTemplateName(),
                       false);
        co_return;
    }
    // The state test limits this to the first poll that finds the summary; later polls would
    // otherwise publish the same summary again every time. The chain keeps running to add the
    // insights.
    if (summaryFound && state().kind != Kind::loaded) {
        Log::d("[PostCallSummary] step=loaded cdrCallId=" + cdrCallId +
               " mode=summary-first (plan insights still pending)");
        emitLoaded(std::nullopt, *summary.row, std::nullopt, true);
    }
    if (first)
        Log::d("[PostCallSummary] step=insights-poll-pending cdrCallId=" + cdrCallId +
               " attempt=1/" + std::to_string(kInsightPolls) +
               (expect ? std::string(" mode=plan-aware insights=") +
                             (insightsFound ? "ready" : "pending") +
                             " summary=" + (summaryFound ? "ready" : "pending")
                       : std::string(" mode=summary-only summary=pending")));
    // Attempts count from 1, so attempt 19 schedules the last poll and attempt 20 gives up.
    if (attempt < kInsightPolls)
        schedulePoll(run);
    else
        failTerminal(kTooLongMessage);
}

}  // namespace vennari
