#include "app/features/assistant/bloc/insights_panel_call_tracker.h"

#include <set>

#include "app/core/state/run_detached.h"
#include "app/features/assistant/bloc/insights_panel_call_tracker_support.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/dial/bloc/call/call_manager_layer.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"

namespace vennari {
namespace {

using callbloc::CallInfo;
using Json = nlohmann::ordered_json;
using PostKind = PostCallSummaryState::Kind;
using namespace insights_panel_detail;

std::string timeText(const std::optional<WallTime>& time) {
    return time ? toIso8601String(*time) : "<none>";
}

// A non-object, a missing key and a null all read as empty text. Other values are dumped as JSON,
// so a numeric id 42 becomes "42" and can be compared with a text id.
std::string textOf(const Json& map, const char* key) {
    if (!map.is_object())
        return "";
    const auto found = map.find(key);
    if (found == map.end() || found->is_null())
        return "";
    return ascii::trim(found->is_string() ? found->get<std::string>() : found->dump());
}

// Whole seconds between two times, truncated; never negative.
int64_t wholeSeconds(WallTime from, WallTime to) {
    // The count is taken as microseconds: 2,999,999 gives 2, and an end before the start gives 0.
    const auto micros = (to - from).count();
    return micros <= 0 ? 0 : micros / 1'000'000;
}

}  // namespace

// ---- the call layer's view ---------------------------------------------------------------

std::vector<CallInfo> CallManagerPanelCalls::liveCalls() const {
    std::vector<CallInfo> calls;
    for (const auto& call : _manager->callStack())
        calls.push_back(callbloc::callInfoOf(*call));
    return calls;
}

// Searches the present call stack by id, so a call that has already left it has no start time
// here.
std::optional<WallTime> CallManagerPanelCalls::startedAt(const CallInfo& info) const {
    for (const auto& call : _manager->callStack())
        if (call->id == info.id)
            return call->session->startTime();
    return std::nullopt;
}

bool CallManagerPanelCalls::isMerging(const CallInfo& info) const {
    for (const auto& call : _manager->callStack())
        if (call->id == info.id)
            return call->isMergingConference;
    return false;
}

// ---- lifecycle memory --------------------------------------------------------------------

CallLifecycleMemory& CallLifecycleMemory::instance() {
    // Lives as long as the process, so an end recorded by one panel is still there for the next
    // one.
    static CallLifecycleMemory memory;
    return memory;
}

// The number's call with the ids given, else those already recorded for it; live, without a
// duration.
CallLifecycleMemory::Record CallLifecycleMemory::sameCall(
    const std::string& phoneKey, const std::optional<std::string>& cdrCallId,
    const std::optional<std::string>& contactId,
    const std::optional<std::string>& interactionId) const {
    const auto previous = recordFor(phoneKey).value_or(Record{});
    Record out;
    out.contactId = contactId ? contactId : previous.contactId;
    out.cdrCallId = cdrCallId ? cdrCallId : previous.cdrCallId;
    out.interactionId = interactionId ? interactionId : previous.interactionId;
    return out;
}

// Replaces the number's record with one that has no end time, so the end of an earlier call can no
// longer be picked up by recentEndFor.
void CallLifecycleMemory::recordActive(std::optional<std::string> cdrCallId,
                                       std::optional<std::string> contactId,
                                       std::optional<std::string> interactionId,
                                       const std::string& phoneKey) {
    if (!phoneKey.empty())
        _records[phoneKey] = sameCall(phoneKey, cdrCallId, contactId, interactionId);
}

void CallLifecycleMemory::recordEnded(std::optional<std::string> cdrCallId,
                                      std::optional<std::string> contactId,
                                      std::optional<int64_t> durationSeconds,
                                      std::optional<WallTime> endedAt,
                                      std::optional<std::string> interactionId,
                                      const std::string& phoneKey, WallTime now,
                                      std::optional<bool> durationFromMerge) {
    if (phoneKey.empty())
        return;
    // Read separately because sameCall drops the duration and the merge flag. If an end is
    // recorded twice and the second time without a duration, the first one is kept.
    const auto previous = recordFor(phoneKey).value_or(Record{});
    Record ended = sameCall(phoneKey, cdrCallId, contactId, interactionId);
    // A missing end time becomes the present, since a record without one is treated as a live
    // call.
    ended.endedAt = endedAt ? endedAt : now;
    ended.durationSeconds = durationSeconds ? durationSeconds : previous.durationSeconds;
    ended.durationFromMerge = durationFromMerge.value_or(previous.durationFromMerge);
    _records[phoneKey] = std::move(ended);
}

void CallLifecycleMemory::clear(const std::string& phoneKey) {
    if (!phoneKey.empty())
        _records.erase(phoneKey);
}

std::optional<CallLifecycleMemory::Record> CallLifecycleMemory::recordFor(
    const std::string& phoneKey) const {
    const auto found = _records.find(phoneKey);
    if (found == _records.end())
        return std::nullopt;
    return found->second;
}

std::optional<CallLifecycleMemory::Record> CallLifecycleMemory::recentEndFor(
    const std::string& phoneKey, WallTime now) const {
    auto record = recordFor(phoneKey);
    // No end time means the call was still live when recorded. An end exactly kResumeWindow old
    // still counts; an older one is ignored but stays in the map.
    if (!record || !record->endedAt || now - *record->endedAt > kResumeWindow)
        return std::nullopt;
    return record;
}

// ---- the tracker -------------------------------------------------------------------------

InsightsPanelCallTracker::InsightsPanelCallTracker(std::string contactId, std::string phoneNumber,
                                                   Dependencies dependencies)
    : Cubit("InsightsPanelCallTracker", InsightsPanelCallState{}),
      _contactId(std::move(contactId)),
      _phoneNumber(std::move(phoneNumber)),
      _deps(std::move(dependencies)),
      _postCallKind(_deps.postCall ? _deps.postCall->state().kind : PostKind::idle) {
    // An unset provider is replaced by one returning empty text, so callers need not test it.
    if (!_deps.userId)
        _deps.userId = [] { return std::string(); };
    // The listener captures this, so both close and the destructor cancel it.
    if (_deps.postCall)
        _postCallStates =
            _deps.postCall->listen([this](const PostCallSummaryState& s) { onPostCallState(s); });
}

InsightsPanelCallTracker::~InsightsPanelCallTracker() {
    _postCallStates.cancel();
}

void InsightsPanelCallTracker::close() {
    // Cancelled before the base class closes, so that no post-call state is handled by a closed
    // tracker.
    _postCallStates.cancel();
    Cubit::close();
}

// The panel's own id wins. Without one, the id used for the last matched call stands in, which may
// itself be empty.
std::string InsightsPanelCallTracker::effectiveContactId() const {
    const auto id = ascii::trim(_contactId);
    return id.empty() ? _lastContactId : id;
}

std::string InsightsPanelCallTracker::effectivePhoneKey() const {
    const auto key = normalizePhoneKey(_phoneNumber);
    return key.empty() ? _lastPhoneKey : key;
}

// A plan kept in the error state after a refused save does not count, since carriesPlan excludes
// that state.
bool InsightsPanelCallTracker::hasAuthoredCallPlan() const {
    return _deps.callPlan && _deps.callPlan->state().carriesPlan();
}

void InsightsPanelCallTracker::noteTimerSeconds(int seconds) {
    // Zero readings are dropped, so a timer that goes back to 0 does not wipe the last reading,
    // which applyCallState uses as the call's duration.
    if (seconds > 0)
        _lastTimerSeconds = seconds;
}

void InsightsPanelCallTracker::setMode(PanelMode mode) {
    auto next = state();
    next.mode = mode;
    emit(std::move(next));
}

bool InsightsPanelCallTracker::participantMatchesContact(const Json& participant,
                                                         const std::string& contactId,
                                                         const std::string& phoneKey) {
    // The contact id is tried first, at the top level and then inside "data". A mismatch is not
    // final: the number below can still match.
    if (!contactId.empty()) {
        if (textOf(participant, "id") == contactId)
            return true;
        const auto data = participant.is_object() ? participant.find("data") : participant.end();
        if (participant.is_object() && data != participant.end() && data->is_object()) {
            // contactId is read only when "id" is missing or null. With id 7 and contactId 9, the
            // participant is compared as 7 and 9 is not tried.
            const bool hasId = data->contains("id") && !(*data)["id"].is_null();
            if (textOf(*data, hasId ? "id" : "contactId") == contactId)
                return true;
        }
    }
    // An empty key must not match, or a participant without a number would pass for a contact
    // without one.
    return !phoneKey.empty() && normalizePhoneKey(textOf(participant, "number")) == phoneKey;
}

bool InsightsPanelCallTracker::callIncludesContact(const CallInfo& call,
                                                   const std::string& contactId,
                                                   const std::string& phoneKey) {
    // A conference's first outside party is one of its participants, so trying every
    // participant in order gives the same answer.
    for (const auto& participant : call.participants)
        if (participantMatchesContact(participant, contactId, phoneKey))
            return true;
    return false;
}

std::optional<CallInfo> InsightsPanelCallTracker::findActiveCallMatchingContact(
    const std::string& contactId, const std::string& phoneKey,
    const callbloc::CallState* state) const {
    // Nothing identifies the contact, so there is nothing to look for.
    if (contactId.empty() && phoneKey.empty())
        return std::nullopt;
    // The order decides which match wins: the state's current call, its other calls, then the call
    // layer's own list.
    std::vector<CallInfo> candidates;
    if (state) {
        if (state->call)
            candidates.push_back(*state->call);
        candidates.insert(candidates.end(), state->calls.begin(), state->calls.end());
    }
    if (_deps.calls) {
        auto live = _deps.calls->liveCalls();
        candidates.insert(candidates.end(), live.begin(), live.end());
    }
    // The same call can appear in several of these lists; its key keeps it from being examined
    // twice.
    std::set<std::string> tried;
    for (const auto& call : candidates) {
        // Skipped before its key is noted, so an ended copy of a call does not hide a live copy
        // further down the list.
        if (call.isEnded)
            continue;
        auto key = ascii::trim(call.id);
        // Calls without an id are told apart by their two other ids joined together.
        if (key.empty())
            key = call.lumoraCallId + "|" + call.cdrCallId;
        if (!tried.insert(key).second)
            continue;
        if (callIncludesContact(call, contactId, phoneKey))
            return call;
    }
    return std::nullopt;
}

// Looks at the call layer's live calls without filtering by contact, so a merge between other
// parties counts as well.
bool InsightsPanelCallTracker::conferenceAttemptInFlight() const {
    if (!_deps.calls)
        return false;
    for (const auto& call : _deps.calls->liveCalls())
        if (!call.isEnded && (call.isInConference || _deps.calls->isMerging(call)))
            return true;
    return false;
}

// Works on a copy of the state and compares it with the old one at the end, so the transitions are
// found by difference and a repeated call state starts nothing twice. fromInit only silences the
// merge log line.
void InsightsPanelCallTracker::applyCallState(const callbloc::CallState& callState, bool fromInit) {
    const auto contactId = _contactId.empty() ? _lastContactId : _contactId;
    auto phoneKey = normalizePhoneKey(_phoneNumber);
    if (phoneKey.empty())
        phoneKey = _lastPhoneKey;
    if (contactId.empty() && phoneKey.empty())
        return;
    const auto& fields = state();
    auto next = fields;

    // The current call is preferred when it matches, which keeps the panel on it when the contact
    // has several calls.
    std::optional<CallInfo> candidate;
    if (callState.call && callIncludesContact(*callState.call, contactId, phoneKey))
        candidate = callState.call;
    else
        candidate = findActiveCallMatchingContact(contactId, phoneKey, &callState);

    if (candidate) {
        const auto& call = *candidate;
        // An empty id leaves the known one in place. A differing one replaces it, as can happen
        // when the call is joined into a conference.
        if (!call.cdrCallId.empty()) {
            if (!next.cdrCallId.empty() && next.cdrCallId != call.cdrCallId &&
                (fields.isLive || call.isInConference))
                Log::d("[Zaderarid] remapped call-plan CDR " + next.cdrCallId + " → " +
                       call.cdrCallId + " (conferenced=" + boolText(call.isInConference) + ")");
            next.cdrCallId = call.cdrCallId;
        }
        const auto started = _deps.calls ? _deps.calls->startedAt(call) : std::nullopt;
        // First sight of this call: the start time is taken afresh, and the timer reading is
        // dropped because it would otherwise be used as the duration of the new call.
        if (!fields.isLive) {
            next.connectedAt = started;
            _lastTimerSeconds.reset();
        } else if (!next.connectedAt) {
            // The start time may not have been known when the call first showed up, so it is asked
            // for until there is one and then kept.
            next.connectedAt = started;
        }
        next.isLive = true;
        // Remembered for the effective id and number, which fall back on them when the panel was
        // given none.
        _lastContactId = contactId;
        _lastPhoneKey = phoneKey;
        _trackedCall = call;
        if (!call.queueInteractionId.empty() && call.queueInteractionId != next.interactionId)
            next.interactionId = call.queueInteractionId;
        // Read anew with each state while the call is found. After hangup the last value stays and
        // selects how the duration is counted.
        next.mergedAt = _deps.calls ? _deps.calls->mergedAt(call) : std::nullopt;
        // A live call takes the panel out of the after-call view: the end and duration of the
        // previous call are dropped, and the duration is open to be resolved again.
        next.callEnded = false;
        next.endedAt.reset();
        next.durationSeconds.reset();
        _durationResolved = false;
    } else if (fields.isLive) {
        // The contact's call is gone. A start time, a timer reading or a merge each proves that it
        // was answered; without one of them it is treated as never connected.
        const bool connected =
            next.connectedAt || (_lastTimerSeconds && *_lastTimerSeconds != 0) || next.mergedAt;
        if (connected) {
            next.isLive = false;
            if (next.cdrCallId.empty()) {
                const auto tracked = _trackedCall ? ascii::trim(_trackedCall->cdrCallId) : "";
                if (!tracked.empty()) {
                    next.cdrCallId = tracked;
                    Log::d(
                        "[Zaderarid] cdrCallId resolved after last live emission — recovered "
                        "from tracked call at hangup cdrCallId=" +
                        tracked + " phoneKey=" + phoneKey);
                } else {
                    Log::d(
                        "[Zaderarid] call ended with no cdrCallId observed — post-call chain "
                        "will not auto-start phoneKey=" +
                        phoneKey);
                }
            }
            _trackedCall.reset();
            if (!next.callEnded) {
                next.endedAt = callState.timestamp;
                if (!next.mergedAt) {
                    // The timer reading is preferred to the two timestamps. A last reading of 42
                    // gives 42 s; without a reading, a start at 10:00:00.0 and an end at
                    // 10:00:42.9 also give 42.
                    if (_lastTimerSeconds && *_lastTimerSeconds >= 1)
                        next.durationSeconds = *_lastTimerSeconds;
                    else if (next.connectedAt)
                        next.durationSeconds = wholeSeconds(*next.connectedAt, *next.endedAt);
                    else if (!next.durationSeconds)
                        next.durationSeconds = 0;
                } else {
                    // For a merged call the time before the merge is left out: started at 10:00,
                    // merged at 10:05 and ended at 10:12 gives 420 s, not 720.
                    next.durationSeconds = wholeSeconds(*next.mergedAt, *next.endedAt);
                    Log::d("[CallDuration] merged conference — DURATION = merge→end seconds=" +
                           std::to_string(*next.durationSeconds) + " mergedAt=" +
                           timeText(next.mergedAt) + " endedAt=" + timeText(next.endedAt));
                }
                next.callEnded = true;
            }
        } else {
            Log::d(
                "[Zaderarid] call ended before connecting — skipping post-call transition "
                "cdrCallId=" +
                orNone(next.cdrCallId) + " phoneKey=" + phoneKey);
            // An unanswered call leaves no trace: the panel returns to its state before the call,
            // and no post-call chain can start because callEnded stays false.
            next.isLive = false;
            next.callEnded = false;
            next.endedAt.reset();
            next.durationSeconds.reset();
            next.cdrCallId.clear();
            _trackedCall.reset();
            // Removes the active record made when the call showed up, so its call id is not
            // carried into the number's next call.
            CallLifecycleMemory::instance().clear(phoneKey);
        }
    }

    // An unchanged state is not emitted again, and the memory and chains below are left alone.
    if (next == fields)
        return;
    // Taken against the old state, so they must be worked out before the emit replaces it.
    const bool becameLive = next.isLive && !fields.isLive;
    const bool becameEnded = next.callEnded && !fields.callEnded;
    // The call stayed live but goes on under another call id, as after a merge; its record has to
    // follow.
    const bool callMoved = next.isLive && fields.isLive && !next.cdrCallId.empty() &&
                           next.cdrCallId != fields.cdrCallId;

    auto& memory = CallLifecycleMemory::instance();
    if (!phoneKey.empty()) {
        const auto interaction = idOrNone(next.interactionId);
        const auto contact = idOrNone(contactId);
        const auto cdr = idOrNone(next.cdrCallId);
        if (becameLive || callMoved)
            memory.recordActive(cdr, contact, interaction, phoneKey);
        // The merge flag is stored with the duration, so that a later restore knows the length was
        // counted from the merge.
        if (becameEnded)
            memory.recordEnded(cdr, contact, next.durationSeconds, next.endedAt, interaction,
                               phoneKey, _deps.clock->now(), next.mergedAt.has_value());
    }
    if (!fromInit && next.mergedAt != fields.mergedAt)
        Log::d("[Zaderarid] merge-confirmed transition " + timeText(fields.mergedAt) + " → " +
               timeText(next.mergedAt) +
               " — repainting merged-conference UI cdrCallId=" + orNone(next.cdrCallId));
    // The fields are written before the chains start: a post-call pipeline that answers at once
    // must already find the panel after the call.
    const auto cdr = next.cdrCallId;
    // Copied out because the emit moves from next, while the chains below still need these values.
    const auto merged = next.mergedAt.has_value();
    const auto duration = next.durationSeconds;
    emit(std::move(next));

    if (becameLive) {
        if (_deps.history)
            runDetached(_deps.history->refresh("connected"));
        // Tracked after the emit, since trackKestra takes the call id from the state.
        if (hasAuthoredCallPlan())
            trackKestra("Connected Calls With Call Plan");
    }
    if (becameEnded) {
        if (_deps.history)
            runDetached(_deps.history->refresh("ended"));
        // The summary is found by call id, so without one there is nothing to open, start or
        // resolve.
        if (!cdr.empty()) {
            ExecutedCallPlanRegistry::instance().openSummaryEditWindow(cdr);
            runDetached(startPostCallChain(cdr));
            // An ordinary call's duration is still checked against the service. A merged one is
            // marked resolved, so that the length counted from the merge is kept.
            if (!merged) {
                runDetached(resolveCdrDurationSeconds(cdr));
            } else {
                _durationResolved = true;
                Log::d("[CallDuration] merged conference cdrCallId=" + cdr +
                       " — keeping merge→end duration=" +
                       (duration ? std::to_string(*duration) : "?") +
                       "s; backend callLogs.duration resolve skipped");
            }
        }
    }
}

// The id seen on the call itself wins; otherwise the one handed in with a restored past call is
// used.
std::optional<std::string> InsightsPanelCallTracker::effectiveInteractionId() const {
    if (!state().interactionId.empty())
        return state().interactionId;
    return idOrNone(ascii::trim(_givenInteractionId));
}

// False also when there is no record store, in which case seeding takes the path that starts the
// post-call chain.
bool InsightsPanelCallTracker::hasSavedRecord(const std::string& cdrCallId) const {
    return _deps.insightRecords && _deps.insightRecords->getByCdrCallIdSync(cdrCallId).has_value();
}

void InsightsPanelCallTracker::forgetRememberedEnd() {
    const auto phoneKey = normalizePhoneKey(_phoneNumber);
    if (!phoneKey.empty())
        CallLifecycleMemory::instance().clear(phoneKey);
}

// For a panel that has just opened: picks up a live call, or else the recent end remembered for
// the number. Does nothing once the panel already has a live or ended call.
void InsightsPanelCallTracker::seedFromLifecycleMemory(bool pastCallGiven) {
    const auto phoneKey = normalizePhoneKey(_phoneNumber);
    if (state().isLive || state().callEnded || phoneKey.empty())
        return;
    auto& memory = CallLifecycleMemory::instance();
    const auto contactId = effectiveContactId();
    // Called without a call state, so only the call layer's own list is searched. A live call
    // beats a remembered end, which then belongs to an earlier call and is cleared.
    if (const auto live = findActiveCallMatchingContact(contactId, phoneKey)) {
        Log::d("[KestraRestoreFromLifecycle] skipped — live call still active cdrCallId=" +
               orNone(live->cdrCallId) + " conferenced=" + boolText(live->isInConference) +
               "; clearing stale end pin");
        memory.clear(phoneKey);
        auto next = state();
        // connectedAt is left as it was; as isLive is now set, the next matching call state fills
        // it in if it is missing.
        next.isLive = true;
        next.callEnded = false;
        next.endedAt.reset();
        if (!live->cdrCallId.empty())
            next.cdrCallId = live->cdrCallId;
        if (!live->queueInteractionId.empty())
            next.interactionId = live->queueInteractionId;
        _lastContactId = contactId;
        _lastPhoneKey = phoneKey;
        _trackedCall = live;
        emit(std::move(next));
        return;
    }
    const auto record = memory.recentEndFor(phoneKey, _deps.clock->now());
    if (!record)
        return;
    const auto cdr = ascii::trim(record->cdrCallId.value_or(""));
    // A remembered end is not shown if its plan was already executed, or if its summary is already
    // saved and the panel was not opened for a past call. The record is then dropped and the panel
    // starts as before a call.
    if (!cdr.empty()) {
        const char* reason = nullptr;
        if (ExecutedCallPlanRegistry::instance().wasExecutedForCall(cdr))
            reason = "plan already executed";
        else if (!pastCallGiven && hasSavedRecord(cdr))
            reason = "summary already delivered";
        if (reason) {
            Log::d("[KestraRestoreFromLifecycle] skipped cdrCallId=" + cdr + " — " + reason +
                   "; opening fresh pre-call surface (lifecycle pin cleared)");
            memory.clear(phoneKey);
            return;
        }
    }
    auto next = state();
    next.callEnded = true;
    next.endedAt = record->endedAt;
    if (!cdr.empty())
        next.cdrCallId = cdr;
    const auto interaction = ascii::trim(record->interactionId.value_or(""));
    if (!interaction.empty())
        next.interactionId = interaction;
    // A zero or missing length is not restored, which leaves the duration for the resolve step at
    // the end.
    if (record->durationSeconds && *record->durationSeconds > 0) {
        next.durationSeconds = record->durationSeconds;
        // Marked as resolved because the service's length for the whole call must not replace the
        // one counted from the merge.
        if (record->durationFromMerge) {
            _durationResolved = true;
            Log::d("[KestraRestoreFromLifecycle] merge-window duration restored seconds=" +
                   std::to_string(*record->durationSeconds) + " — CDR duration reconcile skipped");
        }
    }
    // With a saved record this point is reached only when a past call was given; otherwise the
    // check above has returned.
    const bool saved = !cdr.empty() && hasSavedRecord(cdr);
    if (saved) {
        Log::d("[KestraRestoreFromLifecycle] refreshing cdrCallId=" + cdr + " from saved record");
        const auto stored = _deps.insightRecords->getByCdrCallIdSync(cdr);
        // The session id goes back into the data source, so that it works on with the session the
        // summary came from.
        if (stored && stored->aiSessionId && !stored->aiSessionId->empty() && _deps.dataSource)
            _deps.dataSource->restoreSessionId(stored->aiSessionId);
        next.mode = PanelMode::postCallSummary;
    }
    // Emitted before the tasks below, which read the call and interaction ids from the state.
    emit(std::move(next));
    if (_deps.history)
        runDetached(_deps.history->refresh("remount-after-end"));
    if (cdr.empty())
        return;
    // Without a saved summary the whole chain is started; with one, its insights are only fetched
    // again.
    if (!saved)
        runDetached(startPostCallChain(cdr));
    else if (_deps.postCall)
        runDetached(_deps.postCall->refreshInsights(cdr, !ascii::trim(effectiveContactId()).empty(),
                                                    effectiveInteractionId()));
    runDetached(resolveCdrDurationSeconds(cdr));
}

// Handles the event that the service has finished working on a call. It acts only when the event's
// call id equals the one this panel tracks; events for other calls, or arriving before an id is
// known, are logged and dropped.
void InsightsPanelCallTracker::onCallAiInsightExecuted(const std::string& cdrCallId,
                                                       const std::string& message) {
    const auto event = ascii::trim(cdrCallId);
    if (event.empty())
        return;
    const auto tracked = ascii::trim(state().cdrCallId);
    if (tracked.empty() || tracked != event) {
        Log::d("[CallAiInsightExecuted] panel ignored event eventCdr=" + event +
               " trackedCdr=" + (tracked.empty() ? std::string("<none>") : tracked));
        return;
    }
    const auto failure = ascii::trim(message);
    // A message means that the processing failed, so there are no new insights to fetch.
    if (!failure.empty()) {
        Log::d("[CallAiInsightExecuted] panel skipping refresh cdrCallId=" + event +
               " pipeline-error=\"" + failure + "\" (terminal — no backup polling)");
        return;
    }
    Log::d("[CallAiInsightExecuted] panel refreshing insights cdrCallId=" + event +
           " (socket-triggered)");
    reportAppEvent("assistant refreshing insights " + event);
    if (_deps.postCall)
        _deps.postCall->refreshInsights(event, true, effectiveInteractionId());
}

// Shows a past call from its saved record. True only when a record was found and applied; false
// for an empty id, a call already restored or one without a record.
bool InsightsPanelCallTracker::restoreFromSavedRecord(const PanelPastCall& call) {
    const auto cdr = ascii::trim(call.cdrCallId);
    // Repeated requests for the same call are ignored until reopen clears the remembered id.
    if (cdr.empty() || _restoredCdrCallId == cdr)
        return false;
    // Stored before the record is looked up, so effectiveInteractionId can use it even when
    // nothing is restored.
    _givenInteractionId = call.interactionId.value_or("");
    // The summary stays editable only when the call ended with its edit granted.
    auto& registry = ExecutedCallPlanRegistry::instance();
    if (registry.consumePostCallDetailsEditGrant(cdr))
        Log::d(
            "[KestraRestoreFromDetails] post-call edit grant honored — summary stays editable for "
            "cdrCallId=" +
            cdr);
    else
        registry.closeSummaryEditWindow(cdr);
    const auto record =
        _deps.insightRecords ? _deps.insightRecords->getByCdrCallIdSync(cdr) : std::nullopt;
    if (!record) {
        Log::d("[KestraRestoreFromDetails] no saved record for cdrCallId=" + cdr +
               " — skipping restore");
        return false;
    }
    Log::d("[KestraRestoreFromDetails] restoring cdrCallId=" + cdr +
           " sessionId=" + record->aiSessionId.value_or("null") + " durationSeconds=" +
           (call.durationSeconds ? std::to_string(*call.durationSeconds) : "null") + " endedAt=" +
           (call.endedAt ? toIso8601String(*call.endedAt)
                         : "null(savedAt=" + toIso8601String(record->savedAt) + ")"));
    reportAppEvent("assistant restored " + cdr + " duration=" +
                   (call.durationSeconds ? std::to_string(*call.durationSeconds) : "none") +
                   " ended=" + (call.endedAt ? toIso8601String(*call.endedAt) : "none"));
    // Noted only after the record was found, so a failed attempt can be made again once the record
    // exists.
    _restoredCdrCallId = cdr;
    if (_deps.dataSource)
        _deps.dataSource->restoreSessionId(record->aiSessionId);
    auto next = state();
    next.cdrCallId = cdr;
    next.callEnded = true;
    // Without a known end time, the time the record was saved stands in for it.
    next.endedAt = call.endedAt ? call.endedAt : std::optional<WallTime>(record->savedAt);
    if (call.durationSeconds && *call.durationSeconds > 0)
        next.durationSeconds = call.durationSeconds;
    next.mode = PanelMode::postCallSummary;
    emit(std::move(next));
    if (_deps.postCall) {
        // This test only writes to the log; the refresh is requested either way.
        if (_deps.postCall->isBusyWithOtherCall(cdr))
            Log::d("[KestraRestoreFromDetails] post-call state holder busy with cdrCallId=" +
                   _deps.postCall->cdrCallId() +
                   " — its chain goes on; not restored for cdrCallId=" + cdr);
        runDetached(_deps.postCall->refreshInsights(cdr, !ascii::trim(effectiveContactId()).empty(),
                                                    effectiveInteractionId()));
    }
    // Opens the duration for resolving again, as the flag may still be set from the call shown
    // before.
    _durationResolved = false;
    runDetached(resolveCdrDurationSeconds(cdr));
    return true;
}

// The panel was asked to open again. Without a past call it goes back to its state before a call;
// with one, that call is restored.
void InsightsPanelCallTracker::reopen(const std::optional<PanelPastCall>& call) {
    const bool freshPreCallOpen = !call.has_value();
    Log::d("[Zaderarid] Repeated open token for " + _contactId + "/" + _phoneNumber +
           " → resetting panel chrome freshPreCallOpen=" + boolText(freshPreCallOpen));
    auto next = state();
    next.mode = PanelMode::results;
    if (freshPreCallOpen) {
        next.callEnded = false;
        next.endedAt.reset();
        next.durationSeconds.reset();
        next.cdrCallId.clear();
        _durationResolved = false;
        // Without this, the next seeding within the resume window would bring the ended call back.
        CallLifecycleMemory::instance().clear(normalizePhoneKey(_phoneNumber));
    }
    emit(std::move(next));
    if (freshPreCallOpen) {
        if (_deps.postCall)
            _deps.postCall->reset();
        return;
    }
    // Cleared first, because restoreFromSavedRecord would otherwise refuse a call that it has
    // already restored.
    _restoredCdrCallId.reset();
    restoreFromSavedRecord(*call);
}

void InsightsPanelCallTracker::generateSummary() {
    const auto cdr = state().cdrCallId;
    if (cdr.empty())
        return;
    setMode(PanelMode::postCallSummary);
    if (!_deps.postCall)
        return;
    clearOtherCallSummary(cdr);
    if (_deps.postCall->state().kind == PostKind::loaded)
        return;
    const auto inputs = resolveSaveInputs();
    runDetached(_deps.postCall->start(cdr, inputs.plan, inputs.userId, effectiveContactId(),
                                      idOrNone(state().interactionId)));
}

// Takes the call id from the current state, so a caller that has just changed it must emit first.
void InsightsPanelCallTracker::trackKestra(const std::string& event) {
    KestraStateInputs inputs;
    inputs.cdrCallId = state().cdrCallId;
    KestraStateAnalytics::track(
        {.history = _deps.history, .postCall = _deps.postCall, .callPlan = _deps.callPlan}, event,
        effectiveContactId(), std::move(inputs), _deps.track);
}

}  // namespace vennari
