// ExecutedCallPlanRegistry: the process-wide, in-memory record of what already happened to a
// contact's call plan and to a call's post-call work, so that the independent actors around a
// call's end (call state holder, hang-up saver, post-call pipeline, panel, plan form) agree
// without knowing each other: a plan is saved once, a summary edited once, recording facts are
// known. Nothing is persisted and nothing is emptied at sign-out.
//
// Every id is trimmed; an id that is blank does nothing and every question answers false for it.
// UI thread only: each operation completes without waiting, which is what makes claimSave's
// test-and-add safe against a second claimer.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock/clock.h"

namespace vennari {

class ExecutedCallPlanRegistry {
public:
    // A post-call details edit grant older than this is consumed as stale.
    static constexpr std::chrono::seconds kEditGrantLifetime{600};

    static ExecutedCallPlanRegistry& instance();
    // Tests start from an empty registry on their own clock.
    static void resetForTesting(Clock* clock);

    // Contact tombstones.
    void markExecuted(std::string_view contactId);
    void clearFor(std::string_view contactId);
    bool wasExecuted(std::string_view contactId) const;

    // The executed plan of a call: saved once, claimed by one saver at a time.
    void markExecutedForCall(std::string_view cdrCallId);
    bool wasExecutedForCall(std::string_view cdrCallId) const;
    bool claimSave(std::string_view cdrCallId);
    void releaseSaveClaim(std::string_view cdrCallId);

    // Recording facts.
    void markRecordingStartedForCall(std::string_view cdrCallId);
    bool wasRecordingStartedForCall(std::string_view cdrCallId) const;
    void markCallEndedWithoutRecording(std::string_view cdrCallId);
    bool didCallEndWithoutRecording(std::string_view cdrCallId) const;
    void markRecordingConsentDeniedForCall(std::string_view cdrCallId);
    void clearRecordingConsentDeniedForCall(std::string_view cdrCallId);
    bool wasRecordingConsentDeniedForCall(std::string_view cdrCallId) const;

    // The contact's plan deleted for a call (and while it was live).
    void markCallPlanDeletedForCall(std::string_view cdrCallId);
    void markCallPlanDeletedDuringCall(std::string_view cdrCallId);
    bool wasCallPlanDeletedForCall(std::string_view cdrCallId) const;
    bool wasCallPlanDeletedDuringCall(std::string_view cdrCallId) const;

    // The one-time summary edit.
    void openSummaryEditWindow(std::string_view cdrCallId);
    void closeSummaryEditWindow(std::string_view cdrCallId);
    void markSummaryEdited(std::string_view cdrCallId);
    bool canEditSummaryForCall(std::string_view cdrCallId) const;

    // The edit from call details, granted when a recorded call ends with the panel hidden.
    void grantPostCallDetailsEdit(std::string_view cdrCallId);
    // Removes the grant; true only when there was one at most kEditGrantLifetime old.
    bool consumePostCallDetailsEditGrant(std::string_view cdrCallId);

private:
    // Insertion-ordered set of ids.
    class IdSet {
    public:
        bool contains(const std::string& id) const { return _index.count(id) != 0; }
        bool add(const std::string& id);
        bool remove(const std::string& id);
        // The same for an id as callers hand it in: trimmed, and a blank one is never held.
        // A change is logged as "[ExecutedCallPlanRegistry] <line><id>".
        bool holds(std::string_view rawId) const;
        void note(std::string_view rawId, const char* line);
        void drop(std::string_view rawId, const char* line);

    private:
        std::unordered_set<std::string> _index;
        std::vector<std::string> _order;
    };

    explicit ExecutedCallPlanRegistry(Clock& clock) : _clock(&clock) {}

    Clock* _clock;
    IdSet _executedContactIds;
    IdSet _executedCdrCallIds;
    IdSet _saveClaims;
    IdSet _recordingStartedCdrCallIds;
    IdSet _endedWithoutRecordingCdrCallIds;
    IdSet _consentDeniedCdrCallIds;
    IdSet _planDeletedCdrCallIds;
    IdSet _planDeletedMidCallCdrCallIds;
    IdSet _summaryEditWindowCdrCallIds;
    IdSet _summaryEditedCdrCallIds;
    std::map<std::string, WallTime> _postCallDetailsEditGrants;
};

}  // namespace vennari
