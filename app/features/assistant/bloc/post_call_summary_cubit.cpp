#include "app/features/assistant/bloc/post_call_summary_cubit.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <regex>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/bloc/kestra_state_analytics.h"
#include "app/features/assistant/bloc/post_call_summary_cubit_support.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/with_timeout.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

using namespace post_call_summary_detail;

}  // namespace

const char* postCallSummaryStageName(PostCallSummaryStage stage) {
    switch (stage) {
        case PostCallSummaryStage::recording:
            return "recording";
        case PostCallSummaryStage::transcribing:
            return "transcribing";
        case PostCallSummaryStage::saving:
            return "saving";
        case PostCallSummaryStage::fetching:
            return "fetching";
    }
    return "recording";
}

const char* PostCallSummaryState::typeName() const {
    switch (kind) {
        case Kind::idle:
            return "PostCallSummaryIdle";
        case Kind::polling:
            return "PostCallSummaryPolling";
        case Kind::loaded:
            return "PostCallSummaryLoaded";
        case Kind::failed:
            return "PostCallSummaryFailed";
        case Kind::notRecorded:
            return "PostCallSummaryNotRecorded";
    }
    return "PostCallSummaryIdle";
}

bool operator==(const PostCallSummaryState& a, const PostCallSummaryState& b) {
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
        case PostCallSummaryState::Kind::polling:
            return a.stage == b.stage && a.progress == b.progress && a.simple == b.simple &&
                   a.expectPlanInsights == b.expectPlanInsights;
        case PostCallSummaryState::Kind::loaded: {
            auto key = [](const PostCallSummaryState& s) {
                return s.insights ? std::optional(std::pair(s.insights->user_call_data_id,
                                                            s.insights->created_on))
                                  : std::nullopt;
            };
            return key(a) == key(b) && a.summary == b.summary && a.templateName == b.templateName;
        }
        default:
            return true;
    }
}

namespace post_call_summary {

bool isPipelineErrorCode(const std::string& text) {
    static const std::regex code("^[A-Z][A-Z0-9_]{2,}$");
    const auto t = ascii::trim(text);
    return !t.empty() && std::regex_match(t, code);
}

std::string cleanServerMessage(const std::string& text) {
    const auto t = ascii::trim(text);
    if (t.empty())
        return t;
    const auto open = t.find('{');
    const auto close = t.rfind('}');
    if (open != std::string::npos && close != std::string::npos && open < close) {
        const auto decoded =
            nlohmann::ordered_json::parse(t.substr(open, close - open + 1), nullptr, false);
        if (decoded.is_object()) {
            for (const char* key : {"Message", "message", "error", "detail", "details"}) {
                const auto found = decoded.find(key);
                if (found != decoded.end() && found->is_string()) {
                    const auto value = ascii::trim(found->get<std::string>());
                    if (!value.empty())
                        return value;
                }
            }
        }
    }
    static const std::regex prefix("^[A-Z][A-Z0-9_]{2,}:\\s*");
    const auto rest =
        ascii::trim(std::regex_replace(t, prefix, "", std::regex_constants::format_first_only));
    return rest.empty() ? t : rest;
}

namespace {

// The service's answer with errors reaches here as its "errors" list written out: the user is
// told the first message it carries, never the list itself (paths, locations, codes).
std::string graphqlErrorsDetail(const std::string& text) {
    if (text.empty() || text.front() != '[')
        return text;
    const auto errors = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!errors.is_array())
        return text;
    for (const auto& entry : errors) {
        const auto message = entry.is_object() ? entry.find("message") : entry.end();
        if (entry.is_object() && message != entry.end() && message->is_string()) {
            auto value = ascii::trim(message->get<std::string>());
            if (!value.empty())
                return value;
        }
    }
    return {};
}

}  // namespace

std::string humanizeError(const std::string& error) {
    const auto detail = graphqlErrorsDetail(ascii::trim(error));
    if (detail.find("TimeoutException") != std::string::npos)
        return PostCallSummaryCubit::kTimeoutMessage;
    for (const char* unreachable :
         {"SocketException", "Failed host lookup", "Network is unreachable", "Connection refused",
          "No address associated"})
        if (detail.find(unreachable) != std::string::npos)
            return "Couldn't reach the server. Please check your connection and try again.";
    if (detail.empty())
        return PostCallSummaryCubit::kGenericMessage;
    const auto cleaned = cleanServerMessage(detail);
    if (!cleaned.empty() && !isPipelineErrorCode(cleaned))
        return cleaned;
    return PostCallSummaryCubit::kGenericMessage;
}

std::optional<PostCallSkipReason> classifySummaryFailure(const std::string& error,
                                                         const std::optional<std::string>& status) {
    std::string joined = status.value_or("") + " " + error;
    std::string folded;
    for (char ch : joined) {
        const char low = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const bool keep = (low >= 'a' && low <= 'z') || (low >= '0' && low <= '9');
        if (keep)
            folded += low;
        else if (folded.empty() || folded.back() != '_')
            folded += '_';
    }
    while (!folded.empty() && folded.front() == '_')
        folded.erase(folded.begin());
    while (!folded.empty() && folded.back() == '_')
        folded.pop_back();
    if (folded.empty())
        return std::nullopt;
    for (const char* marker :
         {"transcription_is_empty", "transcript_is_empty", "transcription_empty",
          "transcript_empty", "empty_transcription", "empty_transcript", "no_transcript",
          "no_transcription", "transcript_not_found", "transcription_not_found", "no_speech",
          "no_conversation"})
        if (folded.find(marker) != std::string::npos)
            return PostCallSkipReason::noTranscript;
    static const std::regex missing(
        "(^|_)(empty|blank|missing|no|none|not_found|unavailable|too_short|insufficient|silent|"
        "silence)(_|$)");
    const bool aboutAudio = folded.find("transcript") != std::string::npos ||
                            folded.find("speech") != std::string::npos ||
                            folded.find("conversation") != std::string::npos ||
                            folded.find("audio") != std::string::npos;
    if (aboutAudio && std::regex_search(folded, missing))
        return PostCallSkipReason::noTranscript;
    return std::nullopt;
}

}  // namespace post_call_summary

PostCallSummaryCubit::PostCallSummaryCubit(Clock& clock,
                                           std::shared_ptr<AiInsightsGraphqlDataSource> dataSource,
                                           CallPlanEventSource* events,
                                           std::unique_ptr<CallPlanRepository> planRepository,
                                           Track track)
    : Cubit("PostCallSummaryCubit", PostCallSummaryState{}),
      _clock(&clock),
      _dataSource(std::move(dataSource)),
      _events(events),
      _planRepository(planRepository ? std::move(planRepository)
                                     : std::make_unique<CallPlanRepositoryImpl>(clock)),
      _track(std::move(track)) {}

PostCallSummaryCubit::~PostCallSummaryCubit() {
    stopTimers();
}

void PostCallSummaryCubit::close() {
    stopTimers();
    _eventSubscription.cancel();
    Cubit::close();
}

void PostCallSummaryCubit::cancelTimer(Clock::TimerId& id) {
    if (id)
        _clock->cancelTimer(std::exchange(id, 0));
}

void PostCallSummaryCubit::stopTimers() {
    cancelTimer(_transcriptionTimer);
    cancelTimer(_pollTimer);
    cancelTimer(_eventTimeoutTimer);
    cancelTimer(_progressTicker);
}

void PostCallSummaryCubit::endChain(bool keepPreserved) {
    stopTimers();
    _running = false;
    if (!keepPreserved)
        _preservedLoaded.reset();
}

void PostCallSummaryCubit::enterStage(PostCallSummaryStage stage, bool force, bool simple) {
    if (isClosed())
        return;
    if (state().kind == Kind::loaded && !force) {
        Log::d(std::string("[PostCallSummaryProgress] enterStage skipped stage=") +
               postCallSummaryStageName(stage) + " reason=already-loaded");
        return;
    }
    Log::d(std::string("[PostCallSummaryProgress] enterStage stage=") +
           postCallSummaryStageName(stage) +
           " progress=0.000 simple=" + (simple ? "true" : "false") +
           " expectPlanInsights=" + (_expectPlanInsights ? "true" : "false"));
    PostCallSummaryState next;
    next.kind = Kind::polling;
    next.stage = stage;
    next.simple = simple;
    next.expectPlanInsights = _expectPlanInsights;
    publish(std::move(next));
    startProgressTicker(stage);
}

void PostCallSummaryCubit::startProgressTicker(PostCallSummaryStage stage) {
    cancelTimer(_progressTicker);
    const auto began = _clock->monotonic();
    auto life = lifeToken();
    auto tick = std::make_shared<std::function<void()>>();
    *tick = [this, life, stage, began, weakTick = std::weak_ptr(tick)] {
        if (!life.alive())
            return;
        _progressTicker = 0;
        const auto& shown = state();
        if (shown.kind != Kind::polling) {
            Log::d(std::string("[PostCallSummaryProgress] ticker abort stage=") +
                   postCallSummaryStageName(stage) +
                   " reason=state-not-polling currentState=" + shown.typeName());
            return;
        }
        if (shown.stage != stage) {
            Log::d(std::string("[PostCallSummaryProgress] ticker abort stale tickerStage=") +
                   postCallSummaryStageName(stage) +
                   " currentStage=" + postCallSummaryStageName(shown.stage));
            return;
        }
        const auto spent =
            std::chrono::duration_cast<std::chrono::milliseconds>(_clock->monotonic() - began);
        const double t = std::clamp(
            static_cast<double>(spent.count()) / static_cast<double>(kProgressCurve.count()), 0.0,
            1.0);
        const double p = 0.6 * (1.0 - (1.0 - t) * (1.0 - t) * (1.0 - t));
        if (std::abs(p - shown.progress) >= 0.005) {
            auto next = shown;
            next.progress = p;
            next.expectPlanInsights = _expectPlanInsights;
            publish(std::move(next));
        }
        // At the top of the curve nothing moves any more.
        if (t < 1.0)
            if (auto again = weakTick.lock())
                _progressTicker = _clock->startTimer(kProgressTick, [again] { (*again)(); });
    };
    _progressTicker = _clock->startTimer(kProgressTick, [tick] { (*tick)(); });
}

void PostCallSummaryCubit::failTerminal(const std::string& message) {
    if (_preservedLoaded) {
        Log::d("[PostCallSummary] step=refresh-failed-preserved cdrCallId=" + _cdrCallId +
               " message=" + message);
        auto kept = std::move(*_preservedLoaded);
        endChain();
        publish(std::move(kept));
        return;
    }
    Log::d("[PostCallSummary] step=failed cdrCallId=" + _cdrCallId + " message=" + message);
    endChain();
    PostCallSummaryState failed;
    failed.kind = Kind::failed;
    failed.message = message;
    publish(std::move(failed));
}

void PostCallSummaryCubit::failSummaryRow(const std::string& error, const std::string& source,
                                          const std::optional<std::string>& status) {
    const auto reason = classifySummaryFailure(error, status);
    Log::d("[PostCallSummary] summary-error source=" + source + " cdrCallId=" + _cdrCallId +
           " status=" + (status ? "\"" + *status + "\"" : "-") + " error=\"" + error + "\"" +
           " classified=" + (reason ? "noTranscript" : "failed"));
    _awaitingTranscriptionEvent = false;
    if (!reason || _preservedLoaded) {
        failTerminal(reason ? error : humanizeError(error));
        return;
    }
    Log::d("[PostCallSummary] step=noTranscript cdrCallId=" + _cdrCallId +
           " — summary pipeline reported no usable transcript; rendering skip banner instead of "
           "Failed");
    endChain();
    PostCallSummaryState skipped;
    skipped.kind = Kind::notRecorded;
    skipped.reason = PostCallSkipReason::noTranscript;
    publish(std::move(skipped));
}

void PostCallSummaryCubit::emitLoaded(std::optional<graphql::CallAiInsightsResult> insights,
                                      graphql::CallSummaryAiInsightsResult summary,
                                      std::optional<std::string> templateName, bool keepRunning) {
    PostCallSummaryState loaded;
    loaded.kind = Kind::loaded;
    loaded.insights = std::move(insights);
    loaded.summary = std::move(summary);
    loaded.templateName = std::move(templateName);
    if (keepRunning)
        _preservedLoaded = loaded;
    else
        endChain();
    publish(std::move(loaded));
}

std::optional<std::string> PostCallSummaryCubit::resolvedTemplateName() const {
    if (_lastExecutedEvent)
        if (auto name = nonEmpty(ascii::trim(_lastExecutedEvent->templateName.value_or(""))))
            return name;
    if (auto name = nonEmpty(ascii::trim(_savedTemplateName.value_or(""))))
        return name;
    if (state().kind == Kind::loaded)
        return nonEmpty(ascii::trim(state().templateName.value_or("")));
    return std::nullopt;
}

QCoro::Task<> PostCallSummaryCubit::start(std::string cdrCallId,
                                          std::optional<CallPlanFormData> plan, std::string userId,
                                          std::optional<std::string> contactId,
                                          std::optional<std::string> interactionId) {
    if (_running || state().kind == Kind::loaded || isClosed())
        co_return;
    if (cdrCallId.empty()) {
        PostCallSummaryState failed;
        failed.kind = Kind::failed;
        failed.message = kNoCallIdMessage;
        publish(std::move(failed));
        co_return;
    }
    if (registry().didCallEndWithoutRecording(cdrCallId)) {
        Log::d("[PostCallSummary] step=not-recorded cdrCallId=" + cdrCallId +
               " — call ended without recording, skipping pipeline");
        PostCallSummaryState skipped;
        skipped.kind = Kind::notRecorded;
        publish(std::move(skipped));
        co_return;
    }
    if (registry().wasCallPlanDeletedDuringCall(cdrCallId)) {
        plan.reset();
        Log::d("[PostCallSummary] step=plan-execution-skipped cdrCallId=" + cdrCallId +
               " — agent opted out of call-plan analysis; continuing summary-only pipeline");
    }
    _running = true;
    const unsigned run = ++_run;
    _transcriptionTicks = 0;
    _insightPolls = 0;
    _cdrCallId = cdrCallId;
    _expectPlanInsights = plan.has_value() && !userId.empty();
    _plan = std::move(plan);
    _userId = std::move(userId);
    _contactId = std::move(contactId);
    _interactionId = std::move(interactionId);
    _lastExecutedEvent.reset();
    _savedTemplateName.reset();
    _awaitingTranscriptionEvent = false;
    _pipelineLookup = false;
    _preservedLoaded.reset();
    attachEventListener();

    const bool live = _events && _events->transcriptionEventsLive();
    if (!live) {
        Log::d("[PostCallSummary] transcription events unavailable cdrCallId=" + cdrCallId +
               " — using polling fallback");
        co_await runTranscriptionPolling(run);
        co_return;
    }
    _awaitingTranscriptionEvent = true;
    enterStage(PostCallSummaryStage::transcribing);
    Log::d("[PostCallSummary] mode=event-driven cdrCallId=" + cdrCallId +
           " transcriptionEventsLive=true");
    Log::d("[PostCallSummary] step=transcribe-status cdrCallId=" + cdrCallId +
           " (checkStatus:true, event-driven)");
    auto life = lifeToken();
    auto status =
        co_await withTimeout(*_clock, _dataSource->checkTranscription(cdrCallId), kRequestTimeout);
    if (!life.alive() || !currentRun(run))
        co_return;
    const auto answer = status.value_or(TranscriptionStatus::pending);
    if (answer == TranscriptionStatus::completed) {
        _awaitingTranscriptionEvent = false;
        co_await onTranscriptionComplete(run);
    } else if (answer == TranscriptionStatus::failed) {
        _awaitingTranscriptionEvent = false;
        failTerminal(kTranscriptionFailedMessage);
    } else {
        armEventTimeout();
    }
}

QCoro::Task<> PostCallSummaryCubit::saveAndFetch(unsigned run) {
    if (!currentRun(run))
        co_return;
    const auto cdrCallId = _cdrCallId;
    const auto skip = "[PostCallSummary] step=save-skipped cdrCallId=" + cdrCallId;
    auto skipped = [&](const std::string& rest, bool expect) {
        Log::d(skip + rest);
        reportAppEvent("insights save skipped " + cdrCallId + rest);
        _expectPlanInsights = expect;
    };
    bool save = false;
    if (!_plan || !_userId || _userId->empty())
        skipped(" reason=no-plan-or-user expectPlanInsights=false", false);
    else if (!registry().wasRecordingStartedForCall(cdrCallId))
        skipped(" reason=recording-never-started expectPlanInsights=false", false);
    else if (registry().wasRecordingConsentDeniedForCall(cdrCallId))
        skipped(" reason=recording-consent-denied expectPlanInsights=false", false);
    else if (registry().wasCallPlanDeletedDuringCall(cdrCallId))
        skipped(" reason=plan-execution-opted-out expectPlanInsights=false", false);
    else if (registry().wasExecutedForCall(cdrCallId))
        skipped(
            " reason=already-executed (PostCallInsightsSaver or a prior chain ran the save) "
            "— polling insights directly",
            true);
    else if (!registry().claimSave(cdrCallId))
        skipped(
            " reason=save-in-flight (PostCallInsightsSaver owns the mutation) — polling "
            "insights directly",
            true);
    else
        save = true;
    if (!save) {
        enterStage(PostCallSummaryStage::fetching);
        co_await pollInsights(run);
        co_return;
    }

    Log::d("[PostCallSummary] step=save-call-plan cdrCallId=" + cdrCallId);
    auto life = lifeToken();
    std::optional<SaveCallAiInsightsResult> result;
    try {
        result = co_await withTimeout(*_clock,
                                      _dataSource->saveCallAiInsights(*_plan, cdrCallId, *_userId,
                                                                      _contactId, _interactionId),
                                      kRequestTimeout);
    } catch (...) {
        registry().releaseSaveClaim(cdrCallId);
        throw;
    }
    registry().releaseSaveClaim(cdrCallId);
    if (!life.alive() || !currentRun(run))
        co_return;
    if (!result) {
        failTerminal(kTimeoutMessage);
        co_return;
    }
    if (const auto* error = std::get_if<SaveCallAiInsightsError>(&*result)) {
        failTerminal(humanizeError(error->error));
        co_return;
    }
    if (const auto* failed = std::get_if<SaveCallAiInsightsFailed>(&*result)) {
        failTerminal(humanizeError(failed->message));
        co_return;
    }
    const auto& ok = std::get<SaveCallAiInsightsOk>(*result);
    clearLocalPlan();
    registry().markExecuted(_contactId.value_or(""));
    registry().markExecutedForCall(cdrCallId);
    const auto echo = ascii::trim(ok.message.value_or(""));
    if (isPipelineErrorCode(echo)) {
        Log::d("[PostCallSummary] step=save-echo pipeline-error cdrCallId=" + cdrCallId + " \"" +
               echo + "\" — terminal, not polling insights");
        _awaitingTranscriptionEvent = false;
        co_await failPipeline(echo);
        co_return;
    }
    if (auto name = nonEmpty(ascii::trim(ok.templateName.value_or(""))))
        _savedTemplateName = name;
    _expectPlanInsights = true;
    enterStage(PostCallSummaryStage::fetching);
    co_await pollInsights(run);
}

void PostCallSummaryCubit::clearLocalPlan() {
    if (!_plan || _plan->key.empty())
        return;
    auto clear = [](CallPlanRepository* repository, std::string key,
                    LifeToken life) -> QCoro::Task<> {
        try {
            co_await repository->deleteByKey(key);
            Log::d("[PostCallSummary] step=plan-cleared key=" + key);
        } catch (const std::exception& error) {
            Log::d("[PostCallSummary] step=plan-clear-failed key=" + key +
                   " error=" + error.what());
        }
        (void)life;
    };
    runDetached(clear(_planRepository.get(), _plan->key, lifeToken()));
}

QCoro::Task<> PostCallSummaryCubit::failPipeline(std::string message) {
    const auto cdrCallId = _cdrCallId;
    const auto interactionId = _interactionId;
    const auto quoted = "\"" + message + "\"";
    if (state().isTerminal()) {
        Log::d("[PostCallSummary] pipeline-error ignored cdrCallId=" + cdrCallId + " " + quoted +
               " reason=already-terminal (" + state().typeName() + ")");
        // A summary shown early stays; the chain must not stay marked running behind it.
        if (_running && state().kind == Kind::loaded)
            endChain();
        co_return;
    }
    cancelTimer(_pollTimer);
    _pipelineLookup = true;
    auto life = lifeToken();
    auto superseded = [&] {
        if (!life.alive() || _cdrCallId != cdrCallId)
            return true;
        if (state().isTerminal()) {
            Log::d("[PostCallSummary] pipeline-error lookup superseded cdrCallId=" + cdrCallId +
                   " by " + state().typeName());
            return true;
        }
        return false;
    };
    // After each wait: whether the lookup goes on. It is not marked running while it checks,
    // and stays unmarked once superseded; a gone holder is not touched.
    auto resumed = [&] {
        if (!life.alive())
            return false;
        _pipelineLookup = false;
        if (superseded())
            return false;
        _pipelineLookup = true;
        return true;
    };
    for (int attempt = 1; attempt <= kPipelineErrorLookups; ++attempt) {
        Log::d("[PostCallSummary] pipeline-error lookup cdrCallId=" + cdrCallId +
               " attempt=" + std::to_string(attempt) + "/" + std::to_string(kPipelineErrorLookups) +
               " — reading summary row for the failure reason");
        auto answer = co_await withTimeout(
            *_clock, _dataSource->fetchCallSummaryAiInsights(cdrCallId, interactionId),
            kRequestTimeout);
        if (!resumed())
            co_return;
        if (!answer || answer->kind == CallSummaryAiInsightsFetch::Kind::error)
            break;
        if (answer->kind == CallSummaryAiInsightsFetch::Kind::found) {
            if (const auto error = summaryRowError(*answer->row); !error.empty()) {
                failSummaryRow(error, "pipeline-error-lookup", answer->row->status);
                co_return;
            }
            Log::d("[PostCallSummary] step=loaded cdrCallId=" + cdrCallId +
                   " mode=summary-first (plan analysis rejected: " + quoted + ")");
            emitLoaded(std::nullopt, std::move(*answer->row), std::nullopt, false);
            co_return;
        }
        if (attempt < kPipelineErrorLookups) {
            co_await delay(*_clock, kPipelineErrorPause);
            if (!resumed())
                co_return;
        }
    }
    _pipelineLookup = false;
    Log::d("[PostCallSummary] pipeline-error lookup exhausted cdrCallId=" + cdrCallId +
           " — no summary row / reason; failing with generic copy");
    failTerminal(humanizeError(message));
}

QCoro::Task<> PostCallSummaryCubit::refreshInsights(std::string cdrCallId, bool hasContact,
                                                    std::optional<std::string> interactionId) {
    if (_running || isClosed())
        co_return;
    if (cdrCallId.empty()) {
        Log::d("[PostCallSummary] refreshInsights skipped — empty cdrCallId");
        co_return;
    }
    if (registry().wasCallPlanDeletedDuringCall(cdrCallId))
        Log::d("[PostCallSummary] refreshInsights — plan execution skipped for cdrCallId=" +
               cdrCallId + "; refreshing summary only");
    _running = true;
    const unsigned run = ++_run;
    _transcriptionTicks = 0;
    _insightPolls = 0;
    _cdrCallId = cdrCallId;
    _plan.reset();
    _userId.reset();
    _contactId.reset();
    _interactionId = std::move(interactionId);
    _pipelineLookup = false;

    std::optional<PostCallSummaryState> snapshot;
    const bool loadedShown = state().kind == Kind::loaded;
    if (loadedShown) {
        auto shownId =
            state().summary ? ascii::trim(state().summary->user_call_data_id.value_or("")) : "";
        if (shownId.empty() && state().insights)
            shownId = ascii::trim(state().insights->user_call_data_id.value_or(""));
        if (shownId == cdrCallId)
            snapshot = state();
        else
            Log::d(
                "[PostCallSummary] refresh-insights cross-call — dropping loaded snapshot of "
                "cdrCallId=" +
                shownId + " for cdrCallId=" + cdrCallId + " (cold path, no preserve)");
    }
    if (registry().wasCallPlanDeletedForCall(cdrCallId))
        _expectPlanInsights = false;
    else if (snapshot)
        _expectPlanInsights = snapshot->insights.has_value();
    else
        _expectPlanInsights = hasContact;
    _preservedLoaded = snapshot;
    Log::d("[PostCallSummary] step=refresh-insights cdrCallId=" + cdrCallId +
           " preserveLoaded=" + (snapshot ? "true" : "false"));
    attachEventListener();
    if (!snapshot)
        enterStage(PostCallSummaryStage::fetching, loadedShown, true);
    co_await pollInsights(run);
}

void PostCallSummaryCubit::reset() {
    if (_running || isClosed())
        return;
    _cdrCallId.clear();
    _plan.reset();
    _userId.reset();
    _contactId.reset();
    _interactionId.reset();
    _lastExecutedEvent.reset();
    _savedTemplateName.reset();
    _awaitingTranscriptionEvent = false;
    publish(PostCallSummaryState{});
}

void PostCallSummaryCubit::publish(PostCallSummaryState next) {
    const bool intoLoaded = next.kind == Kind::loaded && state().kind != Kind::loaded;
    emit(std::move(next));
    if (!intoLoaded || isClosed() || state().kind != Kind::loaded)
        return;
    const auto& loaded = state();
    const auto contactId =
        firstNonBlank({loaded.summary ? loaded.summary->contact_id : std::nullopt, _contactId})
            .value_or("");
    KestraStateInputs inputs;
    inputs.cdrCallId = firstNonBlank(
        {loaded.insights ? loaded.insights->user_call_data_id : std::nullopt, _cdrCallId});
    inputs.postCall = loaded;
    KestraStateAnalytics::trackFromStates(contactId, "Post Call Overview Generated", inputs,
                                          _track);
    int topics = 0;
    if (loaded.summary && loaded.summary->key_insights && loaded.summary->key_insights->tags)
        for (const auto& tag : *loaded.summary->key_insights->tags)
            if (tag && !ascii::trim(*tag).empty())
                ++topics;
    if (topics == 0)
        return;
    inputs.extra = {{"topic_count", topics}};
    KestraStateAnalytics::trackFromStates(contactId, "Topics Generated", inputs, _track);
}

QCoro::Task<bool> PostCallSummaryCubit::updateSummaryContent(std::string content) {
    const auto text = ascii::trim(content);
    if (text.empty() || state().kind != Kind::loaded || !state().summary)
        co_return false;
    const auto length = std::to_string(text.size());
    const auto& summary = *state().summary;
    const auto cdrCallId =
        ascii::trim(firstNonBlank({summary.user_call_data_id}).value_or(_cdrCallId));
    if (cdrCallId.empty()) {
        Log::d(
            "[PostCallSummary] step=summary-update-skipped reason=no-cdr-call-id contentLength=" +
            length);
        co_return false;
    }
    const auto interactionId =
        ascii::trim(firstNonBlank({summary.interaction_id}).value_or(_interactionId.value_or("")));
    Log::d("[PostCallSummary] step=summary-update cdrCallId=" + cdrCallId + " interactionId=" +
           (interactionId.empty() ? "<none>" : interactionId) + " contentLength=" + length);
    const auto life = lifeToken();
    auto source = _dataSource;
    std::optional<std::string> keyedBy;
    if (!interactionId.empty())
        keyedBy = interactionId;
    auto pending = source->updateCallSummaryAiInsight(cdrCallId, text, keyedBy);
    const auto result = co_await std::move(pending);
    if (const auto* failed = std::get_if<UpdateCallSummaryAiInsightFailed>(&result)) {
        Log::d("[PostCallSummary] step=summary-update-failed cdrCallId=" + cdrCallId +
               " reason=" + failed->message);
        co_return false;
    }
    if (const auto* error = std::get_if<UpdateCallSummaryAiInsightError>(&result)) {
        Log::d("[PostCallSummary] step=summary-update-error cdrCallId=" + cdrCallId +
               " error=" + error->error + "\n");
        co_return false;
    }
    // The one-time edit is spent whether or not this holder is still open.
    ExecutedCallPlanRegistry::instance().markSummaryEdited(cdrCallId);
    if (life.alive() && state().kind == Kind::loaded && state().summary) {
        auto next = state();
        auto& edited = *next.summary;
        if (!edited.summary)
            edited.summary.emplace();
        edited.summary->content = text;
        edited.error.reset();
        edited.status.reset();
        publish(std::move(next));
    }
    co_return true;
}

}  // namespace vennari
