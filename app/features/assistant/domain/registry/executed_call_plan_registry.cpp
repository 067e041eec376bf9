/*
 * Records each fact as membership of a trimmed id in one set per fact, plus a map from call id to
 * time stamp for the details-edit grant. Plain facts go straight through IdSet's note, drop and
 * holds; where one fact depends on another, the method trims the id itself, checks or changes the
 * other set first and then writes. Saving a plan runs from claimSave through markExecutedForCall
 * to releaseSaveClaim, and the claim and the executed mark are separate sets, so setting one does
 * not clear the other. Apart from the details-edit grant, no fact expires by time.
 */
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"

#include <algorithm>

#include "app/core/state/liveness.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {}  // namespace

bool ExecutedCallPlanRegistry::IdSet::add(const std::string& id) {
    // The index alone decides whether the id is new, and _order grows only then, so both hold the
    // same ids once each. Adding "a" twice returns true, then false, and leaves one entry in
    // _order.
    if (!_index.insert(id).second)
        return false;
    _order.push_back(id);
    return true;
}

bool ExecutedCallPlanRegistry::IdSet::remove(const std::string& id) {
    if (_index.erase(id) == 0)
        return false;
    // The erase above proved the id was present, so std::find cannot return end(), which must not
    // be passed to erase. The search is linear in the number of ids held.
    _order.erase(std::find(_order.begin(), _order.end(), id));
    return true;
}

bool ExecutedCallPlanRegistry::IdSet::holds(std::string_view rawId) const {
    const auto id = ascii::trim(rawId);
    return !id.empty() && contains(id);
}

void ExecutedCallPlanRegistry::IdSet::note(std::string_view rawId, const char* line) {
    const auto id = ascii::trim(rawId);
    // The log line depends on add() reporting a change, so noting the same id twice writes one
    // line.
    if (!id.empty() && add(id))
        Log::d(std::string("[ExecutedCallPlanRegistry] ") + line + id);
}

void ExecutedCallPlanRegistry::IdSet::drop(std::string_view rawId, const char* line) {
    const auto id = ascii::trim(rawId);
    if (!id.empty() && remove(id))
        Log::d(std::string("[ExecutedCallPlanRegistry] ") + line + id);
}

ExecutedCallPlanRegistry& ExecutedCallPlanRegistry::instance() {
    return lazyInstance<ExecutedCallPlanRegistry>([] {
        // A plain new inside this member's lambda, because the constructor is private and
        // std::make_unique could not reach it.
        return std::unique_ptr<ExecutedCallPlanRegistry>(
            new ExecutedCallPlanRegistry(QtClock::instance()));
    });
}

void ExecutedCallPlanRegistry::resetForTesting(Clock* clock) {
    // A clock puts a new, empty registry into the slot; null leaves the slot without one.
    // References taken from instance() earlier must not be used afterwards.
    instanceSlot<ExecutedCallPlanRegistry>().reset(clock ? new ExecutedCallPlanRegistry(*clock)
                                                         : nullptr);
}

void ExecutedCallPlanRegistry::markExecuted(std::string_view contactId) {
    const auto id = ascii::trim(contactId);
    if (id.empty())
        return;
    _executedContactIds.add(id);
    // Written on every call: the line records the decision, not the change.
    Log::d("[ExecutedCallPlanRegistry] marked executed contactId=" + id);
}

void ExecutedCallPlanRegistry::clearFor(std::string_view contactId) {
    // Lifts the contact's mark only. The executed marks of that contact's calls sit in another set
    // and stay.
    _executedContactIds.drop(contactId, "cleared tombstone contactId=");
}

bool ExecutedCallPlanRegistry::wasExecuted(std::string_view contactId) const {
    return _executedContactIds.holds(contactId);
}

void ExecutedCallPlanRegistry::markExecutedForCall(std::string_view cdrCallId) {
    _executedCdrCallIds.note(cdrCallId, "marked executed cdrCallId=");
}

bool ExecutedCallPlanRegistry::wasExecutedForCall(std::string_view cdrCallId) const {
    return _executedCdrCallIds.holds(cdrCallId);
}

bool ExecutedCallPlanRegistry::claimSave(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    // An executed call is refused before the claims are looked at, so a released claim does not
    // allow a second save. For call "7": the first claim gives true, a second gives false while
    // the first is held, and after markExecutedForCall and releaseSaveClaim a third still gives
    // false.
    if (id.empty() || _executedCdrCallIds.contains(id))
        return false;
    if (_saveClaims.add(id)) {
        Log::d("[ExecutedCallPlanRegistry] save claimed cdrCallId=" + id);
        return true;
    }
    Log::d("[ExecutedCallPlanRegistry] save claim refused (in flight) cdrCallId=" + id);
    return false;
}

void ExecutedCallPlanRegistry::releaseSaveClaim(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    // Says nothing about how the save went: without an executed mark the call can be claimed
    // again. The claim does not remember its holder, so only the caller that got true from
    // claimSave may release it.
    if (!id.empty())
        _saveClaims.remove(id);
}

void ExecutedCallPlanRegistry::markRecordingStartedForCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    // A recording start outranks an earlier "ended without recording". Together with the check in
    // markCallEndedWithoutRecording this keeps an id out of both sets at once, whichever report
    // comes first.
    _endedWithoutRecordingCdrCallIds.remove(id);
    _recordingStartedCdrCallIds.note(id, "recording started cdrCallId=");
}

bool ExecutedCallPlanRegistry::wasRecordingStartedForCall(std::string_view cdrCallId) const {
    return _recordingStartedCdrCallIds.holds(cdrCallId);
}

void ExecutedCallPlanRegistry::markCallEndedWithoutRecording(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    // A late end report cannot take back a recording that is known to have started.
    if (id.empty() || _recordingStartedCdrCallIds.contains(id))
        return;
    _endedWithoutRecordingCdrCallIds.note(id, "ended without recording cdrCallId=");
}

bool ExecutedCallPlanRegistry::didCallEndWithoutRecording(std::string_view cdrCallId) const {
    return _endedWithoutRecordingCdrCallIds.holds(cdrCallId);
}

void ExecutedCallPlanRegistry::markRecordingConsentDeniedForCall(std::string_view cdrCallId) {
    _consentDeniedCdrCallIds.note(cdrCallId, "recording consent denied cdrCallId=");
}

void ExecutedCallPlanRegistry::clearRecordingConsentDeniedForCall(std::string_view cdrCallId) {
    _consentDeniedCdrCallIds.drop(cdrCallId,
                                  "recording consent denial cleared (recording restarted) "
                                  "cdrCallId=");
}

bool ExecutedCallPlanRegistry::wasRecordingConsentDeniedForCall(std::string_view cdrCallId) const {
    return _consentDeniedCdrCallIds.holds(cdrCallId);
}

void ExecutedCallPlanRegistry::markCallPlanDeletedForCall(std::string_view cdrCallId) {
    _planDeletedCdrCallIds.note(cdrCallId, "call plan deleted for cdrCallId=");
}

void ExecutedCallPlanRegistry::markCallPlanDeletedDuringCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    // The general mark comes along with the mid-call one, so a plan deleted during a call also
    // answers true to wasCallPlanDeletedForCall. The reverse does not hold.
    markCallPlanDeletedForCall(id);
    _planDeletedMidCallCdrCallIds.note(id, "call plan deleted mid-call cdrCallId=");
}

bool ExecutedCallPlanRegistry::wasCallPlanDeletedForCall(std::string_view cdrCallId) const {
    return _planDeletedCdrCallIds.holds(cdrCallId);
}

bool ExecutedCallPlanRegistry::wasCallPlanDeletedDuringCall(std::string_view cdrCallId) const {
    return _planDeletedMidCallCdrCallIds.holds(cdrCallId);
}

void ExecutedCallPlanRegistry::openSummaryEditWindow(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    // Once edited, a call gets no new window, however often opening is asked for.
    if (id.empty() || _summaryEditedCdrCallIds.contains(id))
        return;
    _summaryEditWindowCdrCallIds.note(id, "summary edit window opened cdrCallId=");
}

void ExecutedCallPlanRegistry::closeSummaryEditWindow(std::string_view cdrCallId) {
    _summaryEditWindowCdrCallIds.drop(cdrCallId, "summary edit window closed cdrCallId=");
}

void ExecutedCallPlanRegistry::markSummaryEdited(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    // The window closes with the edit, and the edited mark is never removed, so the edit stays a
    // single one. It also works when no window was open.
    _summaryEditWindowCdrCallIds.remove(id);
    _summaryEditedCdrCallIds.note(id, "summary edited (once) cdrCallId=");
}

bool ExecutedCallPlanRegistry::canEditSummaryForCall(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _summaryEditWindowCdrCallIds.contains(id) &&
           !_summaryEditedCdrCallIds.contains(id);
}

void ExecutedCallPlanRegistry::grantPostCallDetailsEdit(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    // Assignment replaces an earlier stamp, so a second grant for the same call starts the
    // lifetime again.
    _postCallDetailsEditGrants[id] = _clock->now();
    Log::d("[ExecutedCallPlanRegistry] post-call details edit grant stamped cdrCallId=" + id);
}

bool ExecutedCallPlanRegistry::consumePostCallDetailsEditGrant(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return false;
    const auto found = _postCallDetailsEditGrants.find(id);
    if (found == _postCallDetailsEditGrants.end())
        return false;
    // Worked out before the erase, which invalidates found. The limit is inclusive: a grant
    // exactly 600 seconds old is fresh, one 601 seconds old is not.
    const bool fresh = _clock->now() - found->second <= kEditGrantLifetime;
    // Stale or fresh, the grant goes, so a second call for the same id returns false until a new
    // grant is stamped.
    _postCallDetailsEditGrants.erase(found);
    Log::d("[ExecutedCallPlanRegistry] post-call details edit grant consumed cdrCallId=" + id +
           " fresh=" + (fresh ? "true" : "false"));
    return fresh;
}

}  // namespace vennari
