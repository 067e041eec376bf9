#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"

#include <algorithm>

#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {}  // namespace

bool ExecutedCallPlanRegistry::IdSet::add(const std::string& id) {
    if (!_index.insert(id).second)
        return false;
    _order.push_back(id);
    return true;
}

bool ExecutedCallPlanRegistry::IdSet::remove(const std::string& id) {
    if (_index.erase(id) == 0)
        return false;
    _order.erase(std::find(_order.begin(), _order.end(), id));
    return true;
}

std::unique_ptr<ExecutedCallPlanRegistry>& ExecutedCallPlanRegistry::slot() {
    static std::unique_ptr<ExecutedCallPlanRegistry> registry;
    return registry;
}

ExecutedCallPlanRegistry& ExecutedCallPlanRegistry::instance() {
    auto& registry = slot();
    if (!registry)
        registry.reset(new ExecutedCallPlanRegistry(QtClock::instance()));
    return *registry;
}

void ExecutedCallPlanRegistry::resetForTesting(Clock* clock) {
    slot().reset(clock ? new ExecutedCallPlanRegistry(*clock) : nullptr);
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
    const auto id = ascii::trim(contactId);
    if (!id.empty() && _executedContactIds.remove(id))
        Log::d("[ExecutedCallPlanRegistry] cleared tombstone contactId=" + id);
}

bool ExecutedCallPlanRegistry::wasExecuted(std::string_view contactId) const {
    const auto id = ascii::trim(contactId);
    return !id.empty() && _executedContactIds.contains(id);
}

void ExecutedCallPlanRegistry::markExecutedForCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (!id.empty() && _executedCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] marked executed cdrCallId=" + id);
}

bool ExecutedCallPlanRegistry::wasExecutedForCall(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _executedCdrCallIds.contains(id);
}

bool ExecutedCallPlanRegistry::claimSave(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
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
    if (!id.empty())
        _saveClaims.remove(id);
}

void ExecutedCallPlanRegistry::markRecordingStartedForCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    _endedWithoutRecordingCdrCallIds.remove(id);
    if (_recordingStartedCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] recording started cdrCallId=" + id);
}

bool ExecutedCallPlanRegistry::wasRecordingStartedForCall(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _recordingStartedCdrCallIds.contains(id);
}

void ExecutedCallPlanRegistry::markCallEndedWithoutRecording(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty() || _recordingStartedCdrCallIds.contains(id))
        return;
    if (_endedWithoutRecordingCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] ended without recording cdrCallId=" + id);
}

bool ExecutedCallPlanRegistry::didCallEndWithoutRecording(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _endedWithoutRecordingCdrCallIds.contains(id);
}

void ExecutedCallPlanRegistry::markRecordingConsentDeniedForCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (!id.empty() && _consentDeniedCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] recording consent denied cdrCallId=" + id);
}

void ExecutedCallPlanRegistry::clearRecordingConsentDeniedForCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (!id.empty() && _consentDeniedCdrCallIds.remove(id))
        Log::d(
            "[ExecutedCallPlanRegistry] recording consent denial cleared (recording restarted) "
            "cdrCallId=" +
            id);
}

bool ExecutedCallPlanRegistry::wasRecordingConsentDeniedForCall(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _consentDeniedCdrCallIds.contains(id);
}

void ExecutedCallPlanRegistry::markCallPlanDeletedForCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (!id.empty() && _planDeletedCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] call plan deleted for cdrCallId=" + id);
}

void ExecutedCallPlanRegistry::markCallPlanDeletedDuringCall(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    markCallPlanDeletedForCall(id);
    if (_planDeletedMidCallCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] call plan deleted mid-call cdrCallId=" + id);
}

bool ExecutedCallPlanRegistry::wasCallPlanDeletedForCall(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _planDeletedCdrCallIds.contains(id);
}

bool ExecutedCallPlanRegistry::wasCallPlanDeletedDuringCall(std::string_view cdrCallId) const {
    const auto id = ascii::trim(cdrCallId);
    return !id.empty() && _planDeletedMidCallCdrCallIds.contains(id);
}

void ExecutedCallPlanRegistry::openSummaryEditWindow(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty() || _summaryEditedCdrCallIds.contains(id))
        return;
    if (_summaryEditWindowCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] summary edit window opened cdrCallId=" + id);
}

void ExecutedCallPlanRegistry::closeSummaryEditWindow(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (!id.empty() && _summaryEditWindowCdrCallIds.remove(id))
        Log::d("[ExecutedCallPlanRegistry] summary edit window closed cdrCallId=" + id);
}

void ExecutedCallPlanRegistry::markSummaryEdited(std::string_view cdrCallId) {
    const auto id = ascii::trim(cdrCallId);
    if (id.empty())
        return;
    _summaryEditWindowCdrCallIds.remove(id);
    if (_summaryEditedCdrCallIds.add(id))
        Log::d("[ExecutedCallPlanRegistry] summary edited (once) cdrCallId=" + id);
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
    const bool fresh = _clock->now() - found->second <= kEditGrantLifetime;
    _postCallDetailsEditGrants.erase(found);
    Log::d("[ExecutedCallPlanRegistry] post-call details edit grant consumed cdrCallId=" + id +
           " fresh=" + (fresh ? "true" : "false"));
    return fresh;
}

}  // namespace vennari
