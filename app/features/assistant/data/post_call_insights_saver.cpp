/*
 * Sends an ended call's plan to the service, then clears it locally. The hang-up path filters on
 * its arguments and the registry, chooses between the stored plan and the service's copy, waits
 * for the transcription, claims the save and sends; on success it marks the call executed, deletes
 * the plan and writes the per-call record. _handled holds the ids in progress or saved, so an
 * unsuccessful run can be repeated. The merge path does the reverse: it stores the plan again,
 * resets the registry for the contact and mirrors the plan to the service.
 */
#include "app/features/assistant/data/post_call_insights_saver.h"

#include <coroutine>

#include "app/core/state/delay.h"
#include "app/features/assistant/data/call_plan_event_source.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

std::optional<std::string> presentOrNone(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    return text;
}

// A present but empty text counts as missing, the same as none.
std::string nonEmptyOr(const std::optional<std::string>& text, const std::string& fallback) {
    return text && !text->empty() ? *text : fallback;
}

ExecutedCallPlanRegistry& registry() {
    return ExecutedCallPlanRegistry::instance();
}

// One wait for the call's transcription event: the first of a matching event, the end of the
// stream and the time-out resumes the task, once.
struct EventWait {
    std::string cdrCallId;
    Clock* clock = nullptr;
    // Stays empty when the time-out or the end of the stream finished the wait, which tells
    // transcriptionReady to go on polling.
    std::optional<TranscriptionStatus> status;
    bool finished = false;
    // Null until the task suspends and again once it is resumed.
    std::coroutine_handle<> waiter;
    Subscription subscription;
    Clock::TimerId timer = 0;

    void finish(std::optional<TranscriptionStatus> result) {
        if (finished)
            return;
        // Set before the cancels, so that another trigger arriving from here on returns at once
        // and cannot overwrite the status or resume the task twice.
        finished = true;
        status = result;
        clock->cancelTimer(timer);
        subscription.cancel();
        // The handle is taken out before the resume, because the resumed task may run on for long
        // inside this call, even to its end. The callbacks hold a locked pointer to the wait
        // meanwhile, and no member is touched after the resume.
        if (auto handle = std::exchange(waiter, nullptr))
            handle.resume();
    }
};

struct EventWaitAwaiter {
    std::shared_ptr<EventWait> wait;
    // A wait that finished before the co_await had no handle to resume. Suspending then would
    // leave the task asleep with nothing left to wake it.
    bool await_ready() const noexcept { return wait->finished; }
    void await_suspend(std::coroutine_handle<> handle) { wait->waiter = handle; }
    void await_resume() const noexcept {}
};

}  // namespace

// The ids of one ensureSavedForEndedCall run, trimmed once.
struct PostCallInsightsSaver::Run {
    std::string id;
    std::string contactId;
    // When set, it replaces contactId for the service fetch and for the contact sent with the
    // save; the local lookup and the marker stay with contactId.
    std::string extensionContactId;
    std::string userId;
    std::string phone;
    std::optional<std::string> interactionId;
};

PostCallInsightsSaver::PostCallInsightsSaver(Parts parts) : _parts(std::move(parts)) {}

// Suspended tasks hold a LifeToken on the shared _life and read this flag when they resume, before
// they touch a member of the saver again.
PostCallInsightsSaver::~PostCallInsightsSaver() {
    _life->exists = false;
}

// False without an event source too, so waitForTranscriptionEvent may use the source unchecked as
// long as this is asked first.
bool PostCallInsightsSaver::transcriptionEventsLive() const {
    return _parts.events && _parts.events->transcriptionEventsLive();
}

QCoro::Task<> PostCallInsightsSaver::ensureSavedForEndedCall(
    bool wasRecorded, std::string cdrCallId, std::string vennariUserId, std::string contactId,
    std::optional<std::string> interactionId, std::string phoneNumber,
    std::optional<std::string> extensionExecutePlanContactId) {
    auto run = std::make_shared<Run>();
    run->id = ascii::trim(cdrCallId);
    run->contactId = ascii::trim(contactId);
    run->extensionContactId = ascii::trim(extensionExecutePlanContactId.value_or(""));
    run->userId = ascii::trim(vennariUserId);
    run->phone = ascii::trim(phoneNumber);
    run->interactionId = presentOrNone(ascii::trim(interactionId.value_or("")));
    const auto& id = run->id;
    if (id.empty()) {
        Log::d("[PostCallInsightsSaver] skip — empty cdrCallId");
        co_return;
    }
    if (!wasRecorded) {
        Log::d("[PostCallInsightsSaver] skip — call was not recorded cdrCallId=" + id +
               " contactId=" + run->contactId);
        co_return;
    }
    // Either contact is enough. A phone number alone is not, although the local lookup takes one.
    if (run->contactId.empty() && run->extensionContactId.empty()) {
        Log::d("[PostCallInsightsSaver] skip — empty contactId cdrCallId=" + id +
               " phone=" + run->phone + " (call plans require a contact)");
        co_return;
    }
    // Covers both a run still waiting and one that has saved; the other outcomes take the id out
    // again.
    if (_handled.count(id)) {
        Log::d("[PostCallInsightsSaver] skip — already handled cdrCallId=" + id);
        co_return;
    }
    if (registry().wasExecutedForCall(id)) {
        Log::d("[PostCallInsightsSaver] skip — plan already executed for cdrCallId=" + id +
               " (panel chain ran the save)");
        co_return;
    }
    if (registry().wasCallPlanDeletedDuringCall(id)) {
        Log::d("[PostCallInsightsSaver] skip — plan deleted mid-call cdrCallId=" + id);
        co_return;
    }
    // Nothing suspends between the lookup above and this insert, so a second hang-up notice for
    // the same call on the UI thread finds the id even while the first run is still waiting for
    // its transcription.
    _handled.insert(id);
    // save() takes the id out again on every outcome but a successful save.
    co_await save(run);
}

// A return that comes before the send while the saver lives must erase the id from _handled
// itself, because the erase at the end is reached only by falling through. Without it the call
// could not be tried again. Returns after a failed life check skip the erase, as the set is gone
// with the saver.
QCoro::Task<> PostCallInsightsSaver::save(std::shared_ptr<Run> run) {
    const LifeToken life(_life);
    const std::string id = run->id;
    bool saved = false;
    try {
        auto local = co_await localPlan(run->contactId, run->phone);
        if (!life.alive())
            co_return;
        // With contactId c1 and extension contact c2, the service is asked for c2's plan, while
        // the local lookup above used c1.
        const std::string lookup =
            run->extensionContactId.empty() ? run->contactId : run->extensionContactId;
        CallContactPlanFetch fetch;
        if (!lookup.empty()) {
            fetch = co_await _parts.dataSource->fetchCallContactAiInsights(lookup);
            if (!life.alive())
                co_return;
        }
        const bool consumed = fetch.executed || fetch.deleted;
        const std::string statusWord = fetch.deleted ? "Deleted" : "Executed";
        // A local copy with the same content as a plan the service reports as executed or deleted
        // is a leftover, and sending it would execute that plan once more. A copy with other
        // content is kept and stays a candidate.
        if (consumed && local && fetch.plan && callPlanContentEqual(*fetch.plan, *local)) {
            Log::d("[PostCallInsightsSaver] backend status=" + statusWord +
                   " — ignoring stale local copy of the consumed plan cdrCallId=" + id +
                   " contactId=" + lookup);
            local.reset();
        }
        // The service's plan takes the key of this call's contact and phone, so the upsert stores
        // it and clearExecutedPlan deletes it under the local key. If no key can be resolved, it
        // keeps its own.
        const auto planKey = resolveCallPlanKey(run->contactId, run->phone);
        auto remote = fetch.effectivePlan();
        if (remote && !planKey.empty())
            remote = remote->copyWith(planKey);

        std::optional<CallPlanFormData> chosen;
        // An extension run takes the service's plan without comparing it to the local one, which
        // was looked up for contactId. If the service offers none, the run falls back to the usual
        // choice, with the local plan as the only candidate.
        if (run->extensionContactId.empty() || !remote) {
            chosen = pickAuthoritativeCallPlan(local, remote);
            if (local && chosen && !callPlanContentEqual(*chosen, *local))
                Log::d(
                    "[PostCallInsightsSaver] backend plan supersedes stale local copy cdrCallId=" +
                    id + " contactId=" + lookup);
        } else {
            chosen = remote;
            Log::d(
                "[PostCallInsightsSaver] extension execute — using backend contact plan "
                "contactId=" +
                run->extensionContactId + " cdrCallId=" + id);
        }
        // The winner is written only when it differs from the local copy or there is none. A
        // failed write is logged and the run goes on, since the send uses chosen and not the
        // stored row.
        if (chosen && (!local || !callPlanContentEqual(*local, *chosen))) {
            try {
                co_await _parts.repository->upsert(*chosen);
            } catch (...) {
                Log::d("[PostCallInsightsSaver] local reconcile upsert failed key=" + chosen->key +
                       " error=" + errorText(std::current_exception()));
            }
            if (!life.alive())
                co_return;
        }
        if (!chosen) {
            if (!run->extensionContactId.empty())
                Log::d(
                    "[PostCallInsightsSaver] extension execute requested but no backend plan for "
                    "contactId=" +
                    run->extensionContactId + " cdrCallId=" + id);
            // For the log line only. The first match wins, so a plan that is both deleted and
            // executed reads as Deleted, as in statusWord.
            const std::string backend = lookup.empty()   ? "not-queried (no contactId)"
                                        : fetch.deleted  ? "Deleted"
                                        : fetch.executed ? "Executed (already consumed)"
                                        : !fetch.plan    ? "NotFound"
                                                         : "present";
            Log::d("[PostCallInsightsSaver] no actionable plan for cdrCallId=" + id +
                   " — backend=" + backend + " local=" + (local ? "present" : "none") +
                   " contactId=" + run->contactId + " phone=" + run->phone +
                   " — expected: summary-only path, nothing CDR-keyed to save");
            _handled.erase(id);
            co_return;
        }
        // Checked only now, so that a run without a user id still brings the local plan up to date
        // before it gives up.
        if (run->userId.empty()) {
            Log::d("[PostCallInsightsSaver] skip — missing vennariUserId for cdrCallId=" + id +
                   " (deferring to panel-driven save)");
            _handled.erase(id);
            co_return;
        }
        const bool ready = co_await transcriptionReady(id);
        if (!life.alive())
            co_return;
        if (!ready) {
            Log::d("[PostCallInsightsSaver] skip — transcription not ready for cdrCallId=" + id +
                   " after event wait + " + std::to_string(kTranscriptionChecks - 1) +
                   " retries (deferring to panel-driven save)");
            _handled.erase(id);
            co_return;
        }
        // Claimed after the transcription wait, not before it, so the panel is free to save the
        // same call during a wait that can last over a minute and a half. A refused claim is not
        // ours to release.
        if (!registry().claimSave(id)) {
            Log::d("[PostCallInsightsSaver] skip — save owned by panel chain cdrCallId=" + id);
            _handled.erase(id);
            co_return;
        }
        Log::d("[PostCallInsightsSaver] saving plan for cdrCallId=" + id +
               " planKey=" + chosen->key + " contactId=" + run->contactId);
        // The save names the contact whose plan was asked for: the extension contact if there is
        // one, otherwise the call's own.
        const auto contact = presentOrNone(
            run->extensionContactId.empty() ? run->contactId : run->extensionContactId);
        SaveCallAiInsightsResult result = SaveCallAiInsightsError{"not sent"};
        // A throw is turned into an error result here, because leaving for the outer handler would
        // skip the release below and keep the claim taken.
        try {
            result = co_await _parts.dataSource->saveCallAiInsights(*chosen, id, run->userId,
                                                                    contact, run->interactionId);
        } catch (...) {
            result = SaveCallAiInsightsError{errorText(std::current_exception())};
        }
        // The claim is the registry's: released whatever became of this saver.
        registry().releaseSaveClaim(id);
        if (!life.alive())
            co_return;
        if (std::holds_alternative<SaveCallAiInsightsOk>(result)) {
            // No wait lies between the release and this mark, so no other task on the UI thread
            // gets a turn in which the call is neither claimed nor executed.
            registry().markExecutedForCall(id);
            co_await clearExecutedPlan(chosen->key, run->contactId, run->phone,
                                       run->extensionContactId);
            if (!life.alive())
                co_return;
            writeMarker(id, run->contactId, run->phone);
            Log::d("[PostCallInsightsSaver] saved + marker written for cdrCallId=" + id);
            // Set last. Should the clean-up throw, the id leaves _handled, but the executed mark
            // in the registry still stops a second send.
            saved = true;
        } else if (const auto* failed = std::get_if<SaveCallAiInsightsFailed>(&result)) {
            Log::d("[PostCallInsightsSaver] save rejected cdrCallId=" + id +
                   " message=" + failed->message);
        } else {
            Log::d("[PostCallInsightsSaver] save errored cdrCallId=" + id +
                   " error=" + std::get<SaveCallAiInsightsError>(result).error);
        }
    } catch (...) {
        if (!life.alive())
            co_return;
        Log::d("[PostCallInsightsSaver] unexpected failure cdrCallId=" + id +
               " error=" + errorText(std::current_exception()) + "\n");
    }
    // Reached by rejected, errored and thrown saves as well as good ones; all but the good ones
    // make the call eligible again.
    if (!saved && life.alive())
        _handled.erase(id);
}

// Tries the lookup keys in their given order and returns the first plan found. The result is also
// empty when the saver ended during a read, so a caller has to check its own life token before
// taking it as no plan. A read that throws goes to the caller's handler.
QCoro::Task<std::optional<CallPlanFormData>> PostCallInsightsSaver::localPlan(std::string contactId,
                                                                              std::string phone) {
    const LifeToken life(_life);
    for (const auto& key : callPlanLookupKeys(contactId, phone)) {
        auto plan = co_await _parts.repository->getByKey(key);
        if (!life.alive())
            co_return std::nullopt;
        if (plan)
            co_return plan;
    }
    co_return std::nullopt;
}

// Checks once at once, then, while the status is pending, waits for an event and after that polls.
// With live events but no answer, a call that stays pending takes 90 s for the event window plus
// two pauses of 5 s, so 100 s besides the requests. False stands for failed, still pending and an
// ended saver alike.
QCoro::Task<bool> PostCallInsightsSaver::transcriptionReady(std::string cdrCallId) {
    const LifeToken life(_life);
    Clock& clock = *_parts.clock;
    auto check = [&](int attempt) -> QCoro::Task<TranscriptionStatus> {
        const auto status = co_await _parts.dataSource->checkTranscription(cdrCallId);
        Log::d("[PostCallInsightsSaver] transcription-gate cdrCallId=" + cdrCallId +
               " attempt=" + std::to_string(attempt) + "/" + std::to_string(kTranscriptionChecks) +
               " status=" + transcriptionStatusName(status));
        co_return status;
    };
    // Awaited at once each time, inside this frame: its captures outlive every run of it.
    auto status = co_await check(1);
    if (!life.alive())
        co_return false;
    // Only pending is worth waiting for; every other status decides the matter now.
    if (status != TranscriptionStatus::pending)
        co_return status == TranscriptionStatus::completed;
    if (transcriptionEventsLive()) {
        Log::d("[PostCallInsightsSaver] transcription-gate cdrCallId=" + cdrCallId +
               " waiting on callTranscriptionCreated event (timeout=" +
               std::to_string(kEventWait.count()) + "s)");
        const auto event = co_await waitForTranscriptionEvent(cdrCallId);
        if (!life.alive())
            co_return false;
        // An event that gets through the listener's filter is final, so no further check is made.
        // An empty result means the window or the stream ended, and polling takes over.
        if (event)
            co_return *event == TranscriptionStatus::completed;
    }
    // Attempt 1 was the check above. With kTranscriptionChecks at 3 the loop makes attempts 2 and
    // 3, each after a pause.
    for (int attempt = 2; attempt <= kTranscriptionChecks; ++attempt) {
        co_await delay(clock, kPollPause);
        if (!life.alive())
            co_return false;
        status = co_await check(attempt);
        if (!life.alive())
            co_return false;
        if (status == TranscriptionStatus::completed)
            co_return true;
        // A failed transcription ends the polling without using up the remaining attempts.
        if (status == TranscriptionStatus::failed)
            break;
    }
    co_return false;
}

// Suspends until a final event for this call, the end of the stream or the time-out. Needs an
// event source: transcriptionReady calls it only after transcriptionEventsLive has returned true.
QCoro::Task<std::optional<TranscriptionStatus>> PostCallInsightsSaver::waitForTranscriptionEvent(
    std::string cdrCallId) {
    auto wait = std::make_shared<EventWait>();
    wait->cdrCallId = cdrCallId;
    wait->clock = _parts.clock;
    // The wait owns the subscription, so a callback holding the wait strongly would keep both
    // alive in a circle. This task's frame is the owner; once it is gone, late callbacks find
    // nothing and do nothing.
    std::weak_ptr<EventWait> weak = wait;
    wait->timer = _parts.clock->startTimer(kEventWait, [weak] {
        if (auto w = weak.lock()) {
            Log::d("[PostCallInsightsSaver] transcription-gate event window expired cdrCallId=" +
                   w->cdrCallId + " after=" + std::to_string(kEventWait.count()) +
                   "s — degrading to poll");
            w->finish(std::nullopt);
        }
    });
    wait->subscription = _parts.events->callPlanEvents().listen(
        [weak](const CallPlanEvent& event) {
            auto w = weak.lock();
            // The stream carries events of other calls and events without a transcription status;
            // neither may end this wait.
            if (!w || event.cdrCallId != w->cdrCallId || !event.transcriptionStatus)
                return;
            const auto status = *event.transcriptionStatus;
            // An intermediate status leaves the wait open and does not restart its time window.
            if (status != CallPlanTranscriptionStatus::completed &&
                status != CallPlanTranscriptionStatus::failed)
                return;
            Log::d("[PostCallInsightsSaver] transcription-gate cdrCallId=" + w->cdrCallId +
                   " event=" + event.kindName() +
                   " status=" + call_plan_transcription_status::name(status));
            w->finish(status == CallPlanTranscriptionStatus::completed
                          ? TranscriptionStatus::completed
                          : TranscriptionStatus::failed);
        },
        [weak] {
            // A closed stream can bring no more events, so the wait ends early instead of sitting
            // out the window.
            if (auto w = weak.lock()) {
                Log::d("[PostCallInsightsSaver] transcription-gate event stream error cdrCallId=" +
                       w->cdrCallId + " error=stream closed — degrading to poll");
                w->finish(std::nullopt);
            }
        });
    EventWaitAwaiter waiting{wait};
    co_await waiting;
    co_return wait->status;
}

// Deletes the sent plan under its own key and under each lookup key of the contact and phone. A
// copy left under one of these could be picked up by localPlan at the next hang-up and sent again.
// If the plan's key is k1 and the lookup keys are k1 and k2, the deletes are k1, then k2.
QCoro::Task<> PostCallInsightsSaver::clearExecutedPlan(std::string planKey, std::string contactId,
                                                       std::string phone,
                                                       std::string extensionContactId) {
    const LifeToken life(_life);
    std::vector<std::string> keys;
    auto add = [&keys](const std::string& key) {
        if (!key.empty() && std::find(keys.begin(), keys.end(), key) == keys.end())
            keys.push_back(key);
    };
    add(planKey);
    for (const auto& key : callPlanLookupKeys(contactId, phone))
        add(key);
    for (const auto& key : keys) {
        // Caught per key, so one failed delete does not keep the others from being tried.
        try {
            co_await _parts.repository->deleteByKey(key);
        } catch (...) {
            Log::d("[PostCallInsightsSaver] plan-clear failed key=" + key +
                   " error=" + errorText(std::current_exception()));
        }
        if (!life.alive())
            co_return;
    }
    // Both contacts are marked, because in an extension run the plan sent may have been the
    // extension contact's rather than the call contact's.
    registry().markExecuted(contactId);
    if (!extensionContactId.empty())
        registry().markExecuted(extensionContactId);
    std::string joined;
    for (const auto& key : keys)
        joined += (joined.empty() ? "" : ", ") + key;
    Log::d("[PostCallInsightsSaver] executed plan cleared keys={" + joined + "}");
}

// Fills the gaps of an existing record rather than starting afresh, since save replaces the whole
// record and would otherwise lose the session id. A stored contact c0 stays when c1 is passed,
// while an empty one becomes c1; the first savedAt is kept too. A failure is only logged, as the
// service already has the plan by now.
void PostCallInsightsSaver::writeMarker(const std::string& cdrCallId, const std::string& contactId,
                                        const std::string& phone) {
    try {
        const auto existing = _parts.markers->getByCdrCallIdSync(cdrCallId);
        KestraAiInsightRecord record;
        record.cdrCallId = cdrCallId;
        record.aiSessionId = existing ? existing->aiSessionId : std::nullopt;
        record.contactId =
            presentOrNone(nonEmptyOr(existing ? existing->contactId : std::nullopt, contactId));
        record.phoneNumber =
            presentOrNone(nonEmptyOr(existing ? existing->phoneNumber : std::nullopt, phone));
        record.savedAt = existing ? existing->savedAt : _parts.clock->now();
        _parts.markers->save(record);
    } catch (...) {
        Log::d("[PostCallInsightsSaver] marker write failed cdrCallId=" + cdrCallId +
               " error=" + errorText(std::current_exception()));
    }
}

// Finds the plan locally or else at the service, stores it under the merged call's key, resets the
// registry for the contact and mirrors the plan to the service. It writes the contact's plan, not
// a save for one call, so it takes no save claim and leaves _handled alone.
QCoro::Task<> PostCallInsightsSaver::resaveForMergedConference(std::string contactId,
                                                               std::string phoneNumber) {
    const LifeToken life(_life);
    const auto contact = ascii::trim(contactId);
    try {
        const auto key = resolveCallPlanKey(contactId, phoneNumber);
        if (key.empty()) {
            Log::d("[PostCallInsightsSaver] merge re-save skip — no contact/phone to key the plan");
            co_return;
        }
        auto plan = co_await localPlan(contactId, phoneNumber);
        if (!life.alive())
            co_return;
        // The service is asked only when nothing is stored locally, and only by contact; a phone
        // number alone cannot hydrate a plan.
        if (!plan && !contact.empty()) {
            const auto fetch = co_await _parts.dataSource->fetchCallContactAiInsights(contact);
            if (!life.alive())
                co_return;
            plan = fetch.effectivePlan();
            if (plan)
                Log::d(
                    "[PostCallInsightsSaver] merge re-save — hydrated plan from backend contact "
                    "row contactId=" +
                    contact);
        }
        if (!plan) {
            Log::d("[PostCallInsightsSaver] merge re-save skip — no plan for contactId=" + contact +
                   " phone=" + phoneNumber);
            co_return;
        }
        // Re-keyed whatever key it was found under. If the upsert throws, stored still holds this
        // copy, and the mirror below sends it all the same.
        auto stored = plan->copyWith(key);
        try {
            stored = co_await _parts.repository->upsert(stored);
        } catch (...) {
            Log::d("[PostCallInsightsSaver] merge re-save local upsert failed key=" + key +
                   " error=" + errorText(std::current_exception()));
        }
        if (!life.alive())
            co_return;
        // The plan counts as active again for the merged call.
        registry().clearFor(contact);
        if (contact.empty()) {
            Log::d(
                "[PostCallInsightsSaver] merge re-save — phone-keyed plan persisted locally only "
                "(no contactId for "
                "backend mirror) key=" +
                key);
            co_return;
        }
        // By now the local store and the registry are done, so a rejected or failed mirror is
        // logged and undoes neither.
        const auto result = co_await _parts.dataSource->saveCallContactAiInsights(stored, contact);
        if (!life.alive())
            co_return;
        if (std::holds_alternative<SaveCallAiInsightsOk>(result))
            Log::d("[PostCallInsightsSaver] merge re-save ok contactId=" + contact + " key=" + key +
                   " — plan re-armed for the merged conference");
        else if (const auto* failed = std::get_if<SaveCallAiInsightsFailed>(&result))
            Log::d("[PostCallInsightsSaver] merge re-save rejected contactId=" + contact +
                   " message=" + failed->message);
        else
            Log::d("[PostCallInsightsSaver] merge re-save errored contactId=" + contact +
                   " error=" + std::get<SaveCallAiInsightsError>(result).error);
    } catch (...) {
        // A failure that surfaces after the saver has ended is dropped without a log line.
        if (life.alive())
            Log::d("[PostCallInsightsSaver] merge re-save unexpected failure contactId=" + contact +
                   " error=" + errorText(std::current_exception()) + "\n");
    }
}

}  // namespace vennari
