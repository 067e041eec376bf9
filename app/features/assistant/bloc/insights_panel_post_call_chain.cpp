// The assistant panel's chain after a call: it waits out a conference being set up and the
// call plan's load, then starts the summary with the plan and the call's ids; it also finds the
// call's length and keeps a loaded summary's record.
#include "app/features/assistant/bloc/insights_panel_call_tracker.h"

#include <algorithm>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/bloc/insights_panel_call_tracker_support.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using callbloc::CallInfo;
using PostKind = PostCallSummaryState::Kind;
using namespace insights_panel_detail;

const char* planStateName(const CallPlanState& state) {
    switch (state.kind) {
        case CallPlanState::Kind::initial:
            return "CallPlanInitial";
        case CallPlanState::Kind::loading:
            return "CallPlanLoading";
        case CallPlanState::Kind::loaded:
            return "CallPlanLoaded";
        case CallPlanState::Kind::saving:
            return "CallPlanSaving";
        case CallPlanState::Kind::saved:
            return "CallPlanSaved";
        case CallPlanState::Kind::error:
            break;
    }
    return "CallPlanError";
}

// Resumes a waiting coroutine once, at whichever comes first: the plan's load settling or the
// time-out. Shared between the two callbacks so the later one finds it already done.
struct PlanWait {
    // Set before the timer and the listener are registered, so either may end the wait from then
    // on.
    std::coroutine_handle<> waiter;
    bool done = false;
    bool timedOut = false;
    // 0 means that no timer is held.
    Clock::TimerId timer = 0;
    Subscription states;
};

struct AwaitPlan {
    std::shared_ptr<PlanWait> wait;
    Clock* clock;
    CallPlanCubit* plan;
    Microseconds limit;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) {
        wait->waiter = waiter;
        // Holds the wait block by shared pointer, so the block outlives the awaiter, which sits in
        // the coroutine's frame and may be gone once the waiter has run on.
        auto finish = [w = wait, c = clock](bool timedOut) {
            // The later of the two callbacks stops here; resuming the same suspension twice would
            // be undefined behaviour.
            if (w->done)
                return;
            w->done = true;
            w->timedOut = timedOut;
            if (w->timer)
                c->cancelTimer(std::exchange(w->timer, 0));
            w->states.cancel();
            // Last on purpose: the rest of the waiting coroutine runs inside this call, so the
            // timer and the subscription must be released before it.
            w->waiter.resume();
        };
        wait->timer = clock->startTimer(limit, [finish] { finish(true); });
        wait->states = plan->listen(
            [finish](const CallPlanState& s) {
                // An error ends the wait just as a loaded plan does, and so does the cubit's
                // closing below. A false timedOut therefore does not mean that there is a plan;
                // the caller has to read the state again.
                if (s.kind != CallPlanState::Kind::loading)
                    finish(false);
            },
            [finish] { finish(false); });
    }
    void await_resume() const noexcept {}
};

}  // namespace

// Takes a snapshot for the summary's start. The user id is filled in on every path and may be
// empty; the plan stays empty without a contact, without a plan cubit or when the cubit's state
// carries none.
InsightsPanelCallTracker::SaveInputs InsightsPanelCallTracker::resolveSaveInputs() const {
    SaveInputs inputs;
    inputs.userId = _deps.userId();
    const auto userWord = inputs.userId.empty() ? "missing" : "ok";
    const auto contactId = effectiveContactId();
    if (ascii::trim(contactId).empty()) {
        Log::d("[PostCallSummary] resolveSaveInputs skip-plan — empty contactId phone=" +
               _phoneNumber + " (call plans require a contact) userId=" + userWord);
        // The chain still starts the summary from here, only without a plan.
        return inputs;
    }
    const CallPlanState planState = _deps.callPlan ? _deps.callPlan->state() : CallPlanState{};
    std::string source = "none";
    // A plan whose save is still running counts as well: waitForPlanLoad holds the chain back for
    // a load, not for a save.
    if (planState.carriesPlan()) {
        inputs.plan = planState.plan;
        source = planState.kind == CallPlanState::Kind::loaded  ? "loaded"
                 : planState.kind == CallPlanState::Kind::saved ? "saved"
                                                                : "saving";
    }
    Log::d(std::string("[PostCallSummary] resolveSaveInputs state=") + planStateName(planState) +
           " source=" + source + " planKey=" + (inputs.plan ? inputs.plan->key : "null") +
           " contactId=" + orNone(_contactId) + " phoneNumber=" + _phoneNumber +
           " resolvedKey=" + resolveCallPlanKey(_contactId, _phoneNumber) + " userId=" + userWord);
    return inputs;
}

// Writes its result through a reference into the caller's frame, so the caller must await it
// directly, as startPostCallChain does, and not start it detached.
QCoro::Task<> InsightsPanelCallTracker::waitForPlanLoad(bool& timedOut) {
    timedOut = false;
    // Only a load under way is worth waiting for; a cubit that has not begun one returns at once
    // and the chain goes on without delay.
    if (!_deps.callPlan || _deps.callPlan->state().kind != CallPlanState::Kind::loading)
        co_return;
    auto wait = std::make_shared<PlanWait>();
    // A named awaiter: g++ 12 does not keep a temporary one in the coroutine frame.
    AwaitPlan settled{wait, _deps.clock, _deps.callPlan, kPlanLoadWait};
    co_await settled;
    // Reads the local block and no member: the tracker may have been closed during the wait, which
    // the caller checks next.
    timedOut = wait->timedOut;
}

// Looks for a live call with the contact before it starts, while a conference is being set up and
// again after the plan wait; finding one turns the chain into an abort. The id is taken by value
// because the coroutine runs on after its caller's string may be gone.
QCoro::Task<> InsightsPanelCallTracker::startPostCallChain(std::string cdrCallId) {
    if (cdrCallId.empty())
        co_return;
    // Has to be asked after every suspension before a member is touched, since the tracker can
    // close in the meantime.
    const auto life = lifeToken();
    Clock* clock = _deps.clock;
    auto phoneKey = _lastPhoneKey.empty() ? normalizePhoneKey(_phoneNumber) : _lastPhoneKey;
    // Evaluated anew at each check, so a contact id that arrives during a wait is used; the phone
    // key above stays the one from the start.
    auto contactFor = [this] {
        return ascii::trim(_contactId).empty() ? _lastContactId : _contactId;
    };
    auto live = findActiveCallMatchingContact(contactFor(), phoneKey);
    if (!live && conferenceAttemptInFlight()) {
        Log::d(
            "[PostCallSummary] startPostCallChain deferred — conference attempt in flight, "
            "waiting for anchor to absorb contact requestedCdrId=" +
            cdrCallId);
        // At most 8 waits of 500 ms, so 4 seconds. It ends early when the contact turns up in a
        // live call or the attempt is over; if the attempt is still in flight after the last wait,
        // the chain goes on regardless.
        for (int i = 0; i < kConferenceWaits; ++i) {
            co_await delay(*clock, kConferenceWait);
            if (!life.alive())
                co_return;
            live = findActiveCallMatchingContact(contactFor(), phoneKey);
            if (live || !conferenceAttemptInFlight())
                break;
        }
    }
    if (live) {
        abortChainForLiveCall(*live, cdrCallId, "pre-await");
        co_return;
    }
    Log::d(std::string("[PostCallSummary] startPostCallChain cdrCallId=") + cdrCallId +
           " planState=" + (_deps.callPlan ? planStateName(_deps.callPlan->state()) : "none"));
    bool timedOut = false;
    try {
        co_await waitForPlanLoad(timedOut);
    } catch (...) {
        // A wait that failed must not cost the user the summary: the chain carries on with
        // whatever plan the cubit holds.
        timedOut = false;
    }
    if (!life.alive())
        co_return;
    // The plan wait can take up to 3 seconds, long enough for a new call with the contact to
    // begin. Nothing suspends between this check and the summary's start below.
    live = findActiveCallMatchingContact(contactFor(), phoneKey);
    if (live) {
        abortChainForLiveCall(*live, cdrCallId, "after-await");
        co_return;
    }
    const auto inputs = resolveSaveInputs();
    reportAppEvent("post-call chain " + cdrCallId);
    Log::d(std::string("[PostCallSummary] startPostCallChain resolved cdrCallId=") + cdrCallId +
           " awaitTimedOut=" + boolText(timedOut) +
           " planState=" + (_deps.callPlan ? planStateName(_deps.callPlan->state()) : "none") +
           " planResolved=" + boolText(inputs.plan.has_value()) +
           " planKey=" + (inputs.plan ? inputs.plan->key : "null"));
    if (!_deps.postCall)
        co_return;
    // Must come before the start, which would otherwise meet the other call's state.
    clearOtherCallSummary(cdrCallId);
    runDetached(_deps.postCall->start(cdrCallId, inputs.plan, inputs.userId, effectiveContactId(),
                                      idOrNone(state().interactionId)));
}

void InsightsPanelCallTracker::clearOtherCallSummary(const std::string& cdrCallId) {
    // The panel stayed open over another call with the contact: that call's finished summary
    // would refuse this one's start and stay on screen as this call's.
    auto* post = _deps.postCall;
    // Any kind but idle counts, a running poll included. With the holder on call A and a chain for
    // call B it is reset; a holder already on call B is left alone.
    if (post && post->state().kind != PostKind::idle && post->cdrCallId() != cdrCallId)
        post->reset();
}

void InsightsPanelCallTracker::abortChainForLiveCall(const CallInfo& live,
                                                     const std::string& requested,
                                                     const std::string& reason) {
    const auto liveId = ascii::trim(live.cdrCallId);
    Log::d("[PostCallSummary] startPostCallChain aborted (" + reason +
           ") — call still active requestedCdrId=" + requested + " liveCdrId=" + orNone(liveId) +
           " conferenced=" + boolText(live.isInConference));
    const auto phoneKey = _lastPhoneKey.empty() ? normalizePhoneKey(_phoneNumber) : _lastPhoneKey;
    if (!phoneKey.empty()) {
        auto& memory = CallLifecycleMemory::instance();
        // Drops the remembered end first, so that a reopened panel cannot resume a call that is in
        // fact still running. When the live call has no id yet, no record takes its place.
        memory.clear(phoneKey);
        if (!liveId.empty())
            memory.recordActive(liveId, idOrNone(effectiveContactId()),
                                idOrNone(state().interactionId), phoneKey);
    }
    // Written on the next turn of the loop, not inside the call-state listener that started
    // the chain.
    const auto life = lifeToken();
    _deps.clock->startTimer(Microseconds(0), [this, life, liveId] {
        if (!life.alive())
            return;
        // Read when the timer fires, not when it is set, so changes made in between are kept.
        auto next = state();
        // Without a live id the state keeps the id it had.
        if (!liveId.empty())
            next.cdrCallId = liveId;
        next.isLive = true;
        next.callEnded = false;
        next.endedAt.reset();
        emit(std::move(next));
    });
}

// Asks the service for the call's length until it gets a positive one, then corrects the panel's
// state and the remembered record.
QCoro::Task<> InsightsPanelCallTracker::resolveCdrDurationSeconds(std::string cdrCallId,
                                                                  bool force) {
    // One lookup per call at a time, and none once a length is resolved. A lookup for another call
    // passes and takes over the mark below; the older one notices at its next check and stops.
    if (cdrCallId.empty() || _durationResolved || _durationResolvingFor == cdrCallId)
        co_return;
    _durationResolvingFor = cdrCallId;
    const auto life = lifeToken();
    Clock* clock = _deps.clock;
    // A reference of its own keeps the data source alive across the awaits, even if the tracker
    // goes.
    auto source = _deps.dataSource;
    // The life check comes first so that the member is not read after the tracker is gone.
    auto stillMine = [&] { return life.alive() && _durationResolvingFor == cdrCallId; };
    for (int attempt = 1; attempt <= kDurationAttempts; ++attempt) {
        if (!stillMine() || !source)
            break;
        std::optional<int64_t> seconds;
        try {
            seconds = co_await source->fetchCallDurationSeconds(cdrCallId);
        } catch (...) {
            Log::d("[CallDuration] lookup failed cdrCallId=" + cdrCallId +
                   " error=" + errorText(std::current_exception()));
            // An exception ends the lookup; only a missing or zero length is tried again.
            break;
        }
        if (!stillMine())
            co_return;
        if (seconds && *seconds > 0) {
            Log::d("[CallDuration] resolved cdrCallId=" + cdrCallId +
                   " seconds=" + std::to_string(*seconds) + " attempt=" + std::to_string(attempt) +
                   "/" + std::to_string(kDurationAttempts) + " force=" + boolText(force));
            _durationResolved = true;
            if (state().durationSeconds != seconds) {
                auto next = state();
                next.durationSeconds = seconds;
                const auto phoneKey = normalizePhoneKey(_phoneNumber);
                // Only an ended call is corrected in the memory, because recordEnded would mark a
                // running one as ended. It is written before the emit, so listeners already find
                // the new length there.
                if (!phoneKey.empty() && next.endedAt)
                    CallLifecycleMemory::instance().recordEnded(
                        idOrNone(next.cdrCallId), idOrNone(_contactId), seconds, next.endedAt,
                        idOrNone(next.interactionId), phoneKey, clock->now());
                emit(std::move(next));
            }
            break;
        }
        if (attempt == kDurationAttempts) {
            Log::d("[CallDuration] gave up cdrCallId=" + cdrCallId + " after " +
                   std::to_string(kDurationAttempts) + " attempts — keeping current value (" +
                   (state().durationSeconds ? std::to_string(*state().durationSeconds) : "null") +
                   ")");
            break;
        }
        // Waits 800, 1600, 2400, 3200 and then 4000 ms each time. The last attempt leaves above
        // without waiting, so 12 attempts have 11 waits, 36 seconds in all besides the requests
        // themselves.
        const auto wait = std::clamp(kDurationStep * attempt, kDurationStep, kDurationMaxWait);
        co_await delay(*clock, wait);
    }
    // Clears only its own mark, not that of a lookup that took over. Once cleared, the same call
    // can be looked up again, as onPostCallState does when the summary loads.
    if (life.alive() && _durationResolvingFor == cdrCallId)
        _durationResolvingFor.clear();
}

void InsightsPanelCallTracker::persistLoadedToCache() {
    // Kept under the call the summary is of: a summary that comes in while the contact's next
    // call runs belongs to the call before.
    const auto cdr = _deps.postCall && !_deps.postCall->cdrCallId().empty()
                         ? _deps.postCall->cdrCallId()
                         : state().cdrCallId;
    if (cdr.empty() || !_deps.insightRecords)
        return;
    const auto existing = _deps.insightRecords->getByCdrCallIdSync(cdr);
    KestraAiInsightRecord record;
    record.cdrCallId = cdr;
    // What is already saved wins, field by field. The data source's current session id is only a
    // fallback, so saving a refreshed summary again does not swap the call's session for a newer
    // one.
    record.aiSessionId = existing && existing->aiSessionId
                             ? existing->aiSessionId
                             : (_deps.dataSource ? _deps.dataSource->sessionId() : std::nullopt);
    record.contactId = existing && existing->contactId ? existing->contactId : idOrNone(_contactId);
    record.phoneNumber =
        existing && existing->phoneNumber ? existing->phoneNumber : idOrNone(_phoneNumber);
    // Saving again keeps the first time, so the record does not look newer than it is.
    record.savedAt = existing ? existing->savedAt : _deps.clock->now();
    try {
        _deps.insightRecords->save(record);
        Log::d("[KestraAiInsightCache] persisted cdrCallId=" + cdr +
               " sessionId=" + record.aiSessionId.value_or("null") +
               " fromExistingRow=" + boolText(existing.has_value()));
    } catch (...) {
        // A failed save is only logged; the loaded summary stays on screen.
        Log::d("[KestraAiInsightCache] persist-failed cdrCallId=" + cdr +
               " error=" + errorText(std::current_exception()));
    }
}

// Follows the summary's progress with the panel's view, and on a loaded summary saves its record
// and tries the call's length once more.
void InsightsPanelCallTracker::onPostCallState(const PostCallSummaryState& next) {
    if (isClosed())
        return;
    // The view moves only when the kind changes. If the mode is set back to results during
    // polling, further polling states leave it there, while the step from polling to loaded opens
    // the summary again.
    const bool kindChanged = next.kind != _postCallKind;
    _postCallKind = next.kind;
    // Before a call has ended, or once the next one is live, a summary's progress must not change
    // the view.
    if (kindChanged && state().callEnded) {
        const auto mode = state().mode;
        if (next.kind == PostKind::notRecorded) {
            // The two reasons pull opposite ways: a missing transcript opens the summary view,
            // whereas a call that was not recorded leaves it for the results.
            if (next.reason == PostCallSkipReason::noTranscript &&
                mode != PanelMode::postCallSummary)
                setMode(PanelMode::postCallSummary);
            else if (next.reason == PostCallSkipReason::notRecorded &&
                     mode == PanelMode::postCallSummary)
                setMode(PanelMode::results);
        } else if ((next.kind == PostKind::loaded || next.kind == PostKind::polling) &&
                   mode != PanelMode::postCallSummary) {
            setMode(PanelMode::postCallSummary);
        }
    }
    // Outside the kind check, so a second loaded state saves the record again.
    if (next.kind == PostKind::loaded) {
        persistLoadedToCache();
        // The first lookup may have given up before the service knew the length; if one is still
        // running for this call, the guard in resolveCdrDurationSeconds turns this one away.
        if (!_durationResolved && !state().cdrCallId.empty())
            runDetached(resolveCdrDurationSeconds(state().cdrCallId, true));
    }
}

}  // namespace vennari
