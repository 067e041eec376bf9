/*
 * Drives one row through its phases for the call last given to show(). A usable call is first
 * looked up in the local records, then asked about at the service, while a timer limits how long
 * the row may stay analyzing. Feed events about the same call repeat the question or end the wait
 * early. Timer, answers and events all arrive later, so each handler tests the life token, then
 * compares the current trimmed call id and, before it shows a failure, the phase. One fetch runs
 * at a time, guarded by _fetching.
 */
#include "app/features/call_details/bloc/assistant_row_cubit.h"

#include <exception>
#include <utility>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"

namespace vennari::call_details {
namespace {

// A failure's name in the log lines and its text on the row.
struct FailureWords {
    // Both point to string literals, so they stay valid for the whole run and callers may keep
    // them.
    const char* name;
    const char* text;
};

FailureWords wordsOf(AssistantRowFailure reason) {
    switch (reason) {
        case AssistantRowFailure::noRecording:
            return {"noRecording", "NO CALL RECORDING"};
        case AssistantRowFailure::noTranscript:
            return {"noTranscript", "NO TRANSCRIPT"};
        case AssistantRowFailure::analyzingFailed:
            break;
    }
    // Reached for analyzingFailed and for any value outside the enumeration, so the pointers are
    // never null.
    return {"analyzingFailed", "ANALYZING FAILED"};
}

}  // namespace

const char* assistantFailureText(AssistantRowFailure reason) {
    return wordsOf(reason).text;
}

// A call created at 10:00:00 that lasted 95 seconds ended at 10:01:35; without a duration the
// result is 10:00:00.
WallTime AssistantRowCall::endedAt() const {
    return createdAt + std::chrono::seconds(durationSeconds.value_or(0));
}

AssistantRowCubit::AssistantRowCubit(AssistantRowPorts ports)
    : Cubit("AssistantRowCubit", AssistantRowState{}), _ports(std::move(ports)) {}

AssistantRowCubit::~AssistantRowCubit() {
    cancelBudget();
}

std::map<std::string, WallTime>& AssistantRowCubit::analyzingSince() {
    static std::map<std::string, WallTime> since;
    return since;
}

// Timer and feeds are stopped before the base class closes, so that none of them starts new work
// on a closed cubit.
void AssistantRowCubit::close() {
    cancelBudget();
    _executed.cancel();
    _summaryDone.cancel();
    Cubit::close();
}

// The trimmed id is the key for records, anchors and comparisons. It is empty when no call is set
// or the id is blank, and callers treat that as nothing to ask about.
std::string AssistantRowCubit::cdr() const {
    return _call ? ascii::trim(_call->cdrCallId) : std::string();
}

// No call at all counts as inert too, so past this test _call may be dereferenced.
bool AssistantRowCubit::inert() const {
    return !_call || _call->missed || !_call->recorded;
}

void AssistantRowCubit::show(const AssistantRowCall& call) {
    if (isClosed())
        return;
    // Only these three fields decide whether the row starts over. If just the duration changes,
    // say from none to 95, the new call is kept for later use, but the phase and a running timer
    // stay as they are.
    const bool same = _call && _call->cdrCallId == call.cdrCallId && _call->missed == call.missed &&
                      _call->recorded == call.recorded;
    _call = call;
    if (!same)
        restart();
}

void AssistantRowCubit::restart() {
    cancelBudget();
    if (inert()) {
        Log::d("[KestraLazyDiscover] cdrCallId=" + cdr() +
               " inert (missed=" + (_call && _call->missed ? "true" : "false") +
               " recorded=" + (_call && _call->recorded ? "true" : "false") + ")");
        reportAppEvent(std::string("assistant row inert missed=") +
                       (_call && _call->missed ? "true" : "false") +
                       " recorded=" + (_call && _call->recorded ? "true" : "false"));
        emit(AssistantRowState{.phase = AssistantRowPhase::inert});
        return;
    }
    subscribe();
    const auto id = cdr();
    // Built from a fresh state, so a record or failure of the previous call cannot carry over.
    AssistantRowState next;
    next.record = _ports.readRecord && !id.empty() ? _ports.readRecord(id) : std::nullopt;
    // A stored record gives ready at once. Without one, a blank id stays hidden because the
    // service could not be asked, and any other id starts analyzing.
    next.phase = next.record  ? AssistantRowPhase::ready
                 : id.empty() ? AssistantRowPhase::hidden
                              : AssistantRowPhase::analyzing;
    emit(std::move(next));
    // Must follow the emit, since it reads the phase from the state. When it turns the row to
    // failed, the test below arms no timer.
    failFast();
    if (state().phase == AssistantRowPhase::analyzing)
        armBudget();
    // Asked in the ready and failed phases too: a late answer can still turn a failed row to
    // ready.
    runDetached(fetch());
}

// Runs once per cubit, at the first call that is not inert. The subscriptions then serve later
// calls as well, which is why the handlers compare the event's id with the current one.
void AssistantRowCubit::subscribe() {
    if (_subscribed)
        return;
    _subscribed = true;
    if (_ports.listenExecuted)
        _executed = _ports.listenExecuted(
            [this, life = lifeToken()](std::string cdrCallId, std::string message) {
                if (life.alive())
                    onExecuted(cdrCallId, message);
            });
    if (_ports.listenSummaryDone)
        _summaryDone = _ports.listenSummaryDone([this, life = lifeToken()](std::string cdrCallId) {
            if (life.alive())
                onSummaryDone(cdrCallId);
        });
}

QCoro::Task<> AssistantRowCubit::fetch() {
    const auto id = cdr();
    if (id.empty() || _fetching || !_ports.fetchResults)
        co_return;
    _fetching = true;
    auto life = lifeToken();
    std::optional<std::string> interaction;
    if (_call && !_call->interactionId.empty())
        interaction = _call->interactionId;
    std::string error;
    bool failed = false;
    try {
        auto asking = _ports.fetchResults(id, interaction);
        const auto answer = co_await std::move(asking);
        // The cubit may be gone after the wait, so no member, not even _fetching, may be touched
        // before this test.
        if (!life.alive())
            co_return;
        if (cdr() != id) {
            // The row shows another call by now, whose own read found this one running and
            // did not start: it starts now.
            _fetching = false;
            if (!inert())
                runDetached(fetch());
            co_return;
        }
        if (answer.found) {
            const auto stored = _ports.readRecord ? _ports.readRecord(id) : std::nullopt;
            AssistantRowRecord record;
            record.cdrCallId = id;
            if (stored)
                record.aiSessionId = stored->aiSessionId;
            // Stored values win over the call's unless they are empty, and savedAt keeps the first
            // saving time, so finding the results again does not make the record look newer.
            record.contactId =
                stored && !stored->contactId.empty() ? stored->contactId : _call->contactId;
            record.phoneNumber =
                stored && !stored->phoneNumber.empty() ? stored->phoneNumber : _call->phoneNumber;
            record.savedAt = stored ? stored->savedAt : _ports.clock->now();
            if (_ports.saveRecord) {
                // A failed save has its own handler so that the row still becomes ready from the
                // record in memory. Without it the outer handler would treat the whole fetch as
                // failed.
                try {
                    _ports.saveRecord(record);
                } catch (const std::exception& e) {
                    Log::d("[KestraLazyDiscover] persist-failed cdrCallId=" + id +
                           " error=" + e.what());
                }
            }
            Log::d("[KestraLazyDiscover] cdrCallId=" + id + " ready — banner shown (insights=" +
                   answer.insightsKind + " summary=" + answer.summaryKind + ")");
            reportAppEvent("assistant row ready " + id + " summary=" + answer.summaryKind);
            markReady(std::move(record));
        } else {
            Log::d("[KestraLazyDiscover] cdrCallId=" + id + " still pending insights=" +
                   answer.insightsKind + " summary=" + answer.summaryKind);
            // Usually the timer from restart() still runs and armBudget() does nothing; a pending
            // answer therefore never lengthens the wait.
            if (!state().record && state().phase == AssistantRowPhase::analyzing)
                armBudget();
        }
    } catch (const std::exception& e) {
        // Only noted here; the handling waits until the life token has been tested below.
        failed = true;
        error = e.what();
    }
    if (!life.alive())
        co_return;
    if (failed) {
        Log::d("[KestraLazyDiscover] cdrCallId=" + id + " error=" + error);
        if (cdr() == id && !state().record && state().phase == AssistantRowPhase::analyzing)
            armBudget();
    }
    _fetching = false;
    // On success a changed call was already dealt with above. After a failure the new call's own
    // fetch may have been turned away by _fetching, so it starts here, after the flag is cleared.
    // The same call is not retried.
    if (failed && cdr() != id && !inert())
        runDetached(fetch());
}

void AssistantRowCubit::markReady(AssistantRowRecord record) {
    cancelBudget();
    // The anchor is erased before the record is moved from, as its id is the key.
    analyzingSince().erase(record.cdrCallId);
    auto next = state();
    next.phase = AssistantRowPhase::ready;
    next.record = std::move(record);
    emit(std::move(next));
}

void AssistantRowCubit::armBudget() {
    // A running timer is left alone, so repeated calls cannot restart the wait.
    if (_budget || !_call || !_ports.clock)
        return;
    const auto id = cdr();
    const auto now = _ports.clock->now();
    auto& since = analyzingSince();
    auto found = since.find(id);
    if (found == since.end()) {
        // The end time comes from the call's data and may lie ahead of the local clock. Capped at
        // now, it cannot stretch the wait: an end 40 seconds ahead would otherwise give 160
        // seconds instead of 120.
        auto anchor = _call->endedAt();
        if (anchor > now)
            anchor = now;
        found = since.emplace(id, anchor).first;
    }
    const auto anchor = found->second;
    // With the anchor at 12:00:00, a row opened at 12:00:30 waits 90 seconds. Opened at 12:05:00
    // it would get minus 180, which is raised to 5, leaving the fetch a moment to answer before a
    // failure shows. A failure does not erase the anchor, so reopening a failed call also gets the
    // short wait.
    auto remaining = std::chrono::duration_cast<Microseconds>(kBudget) - (now - anchor);
    if (remaining < kMinimumWait)
        remaining = kMinimumWait;
    Log::d("[KestraLazyDiscover] analyzing budget armed cdrCallId=" + id + " remaining=" +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(remaining).count()) +
           "s (first seen analyzing " + toIso8601String(anchor) + ")");
    reportAppEvent("assistant row analyzing " + id);
    _budget = _ports.clock->startTimer(remaining, [this, life = lifeToken(), id] {
        if (!life.alive())
            return;
        // The timer has fired, so its id is dropped first; cancelBudget() then has nothing stale
        // to cancel and armBudget() can arm again.
        _budget.reset();
        if (state().phase != AssistantRowPhase::analyzing || cdr() != id)
            return;
        Log::d("[KestraLazyDiscover] analyzing wait budget exhausted cdrCallId=" + id +
               " — showing failure pill");
        runDetached(fail("wait-budget-exhausted"));
    });
}

void AssistantRowCubit::cancelBudget() {
    if (_budget && _ports.clock)
        _ports.clock->cancelTimer(*_budget);
    _budget.reset();
}

void AssistantRowCubit::failFast() {
    const auto id = cdr();
    if (state().phase != AssistantRowPhase::analyzing || !_ports.endedWithoutRecording ||
        !_ports.endedWithoutRecording(id))
        return;
    Log::d("[KestraLazyDiscover] cdrCallId=" + id +
           " ended without recording (registry) — failing fast with NO CALL RECORDING");
    cancelBudget();
    showFailure(AssistantRowFailure::noRecording);
}

void AssistantRowCubit::showFailure(AssistantRowFailure reason) {
    auto next = state();
    next.failure = reason;
    next.phase = AssistantRowPhase::failed;
    emit(std::move(next));
}

// Works out the reason before showing it. A missing recording is tested first and spares the
// question to the service; otherwise an incomplete transcription gives noTranscript, and a
// complete one, or no way to ask, leaves analyzingFailed.
QCoro::Task<> AssistantRowCubit::fail(std::string cause) {
    if (state().phase != AssistantRowPhase::analyzing)
        co_return;
    const auto id = cdr();
    auto life = lifeToken();
    auto reason = AssistantRowFailure::analyzingFailed;
    std::string error;
    bool failed = false;
    try {
        if (_ports.recordingMissing && _ports.recordingMissing()) {
            reason = AssistantRowFailure::noRecording;
        } else if (_ports.transcriptionCompleted) {
            auto asking = _ports.transcriptionCompleted(id);
            const bool completed = co_await std::move(asking);
            if (!life.alive())
                co_return;
            if (!completed)
                reason = AssistantRowFailure::noTranscript;
        }
    } catch (const std::exception& e) {
        failed = true;
        error = e.what();
    }
    if (!life.alive())
        co_return;
    if (failed) {
        Log::d("[KestraLazyDiscover] failure-reason resolution error cdrCallId=" + id +
               " error=" + error + " — defaulting to analyzingFailed");
        reason = AssistantRowFailure::analyzingFailed;
    }
    // Tested again because results may have arrived, or the page moved to another call, during the
    // wait.
    if (state().phase != AssistantRowPhase::analyzing || cdr() != id)
        co_return;
    Log::d("[KestraLazyDiscover] analyzing failed cdrCallId=" + id + " cause=" + cause +
           " reason=" + wordsOf(reason).name);
    showFailure(reason);
}

// If a fetch is already running, the inner one returns at once and no second request is made.
QCoro::Task<> AssistantRowCubit::refresh() {
    const auto id = cdr();
    auto life = lifeToken();
    auto fetching = fetch();
    co_await std::move(fetching);
    if (!life.alive())
        co_return;
    if (state().record)
        Log::d("[CallPlanEvents] call-details banner refreshed silently cdrCallId=" + id +
               " (auto-open disabled — expand only on click)");
}

void AssistantRowCubit::onExecuted(const std::string& cdrCallId, const std::string& message) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty() || id != cdr())
        return;
    const auto error = ascii::trim(message);
    if (!error.empty()) {
        Log::d("[CallAiInsightExecuted] call-details skipping marker refresh cdrCallId=" + id +
               " pipeline-error=\"" + error + "\"");
        // The service has given its verdict, so waiting on is pointless. A row that already has a
        // record keeps showing it.
        cancelBudget();
        if (!state().record)
            runDetached(fail("pipeline-error"));
        return;
    }
    Log::d("[CallAiInsightExecuted] call-details refreshing marker cdrCallId=" + id +
           " (socket-triggered)");
    runDetached(refresh());
}

void AssistantRowCubit::onSummaryDone(const std::string& cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty() || id != cdr())
        return;
    Log::d("[CallPlanEvents] call-details terminal event cdrCallId=" + id + " — refreshing marker");
    runDetached(refresh());
}

}  // namespace vennari::call_details
