// InsightsPanelCallTracker: the assistant panel's own following of the calls. For the panel's
// contact (a contact id, a number or both) it folds every call state of the call state holder
// into the panel's call phase (before, in or after a call), keeps the call's record id,
// connection and merge times, works out the duration when the contact's call ends, and then
// starts the post-call chain: a wait for a conference merge in flight, a bounded wait for the
// call plan's load, and the post-call pipeline with the plan to execute. The service's call log
// later corrects the duration. What it learnt of the contact's last call is kept, per phone
// key, in the process-wide CallLifecycleMemory, so a reopened panel can resume.
//
// One per open panel, created with the panel's state holders, which outlive it; UI thread. Its
// chains are started, not awaited, and stop silently once the tracker is closed.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/features/assistant/bloc/call_plan_cubit.h"
#include "app/features/assistant/bloc/historical_signals_cubit.h"
#include "app/features/assistant/bloc/kestra_state_analytics.h"
#include "app/features/assistant/bloc/post_call_summary_cubit.h"
#include "app/features/assistant/data/kestra_ai_insight_repository.h"
#include "app/features/dial/bloc/call/call_state.h"

namespace vennari::sip {
class CallManager;
}

namespace vennari {

// What the panel reads of the call layer beyond a call state: its live calls and, per call, the
// session's start, the conference merge time and whether a merge is in progress.
class PanelCallSource {
public:
    virtual ~PanelCallSource() = default;
    virtual std::vector<callbloc::CallInfo> liveCalls() const = 0;
    virtual std::optional<WallTime> startedAt(const callbloc::CallInfo& call) const = 0;
    virtual std::optional<WallTime> mergedAt(const callbloc::CallInfo& call) const = 0;
    virtual bool isMerging(const callbloc::CallInfo& call) const = 0;
};

// The source over the process's CallManager. The call layer keeps no merge time yet, so every
// duration counts from the session's start.
class CallManagerPanelCalls final : public PanelCallSource {
public:
    explicit CallManagerPanelCalls(sip::CallManager& manager) : _manager(&manager) {}
    std::vector<callbloc::CallInfo> liveCalls() const override;
    std::optional<WallTime> startedAt(const callbloc::CallInfo& call) const override;
    std::optional<WallTime> mergedAt(const callbloc::CallInfo&) const override {
        return std::nullopt;
    }
    bool isMerging(const callbloc::CallInfo& call) const override;

private:
    sip::CallManager* _manager;
};

// Process-wide, per phone key: the contact's last call as the panels saw it. Each operation
// replaces the whole record; an empty key does nothing.
class CallLifecycleMemory {
public:
    struct Record {
        std::optional<std::string> contactId;
        std::optional<std::string> cdrCallId;
        std::optional<std::string> interactionId;
        std::optional<WallTime> endedAt;  // none while the call is live
        std::optional<int64_t> durationSeconds;
        bool durationFromMerge = false;
        friend bool operator==(const Record&, const Record&) = default;
    };
    static constexpr std::chrono::minutes kResumeWindow{30};

    static CallLifecycleMemory& instance();

    void recordActive(std::optional<std::string> cdrCallId, std::optional<std::string> contactId,
                      std::optional<std::string> interactionId, const std::string& phoneKey);
    // A missing end time is `now`; missing values keep the previous record's.
    void recordEnded(std::optional<std::string> cdrCallId, std::optional<std::string> contactId,
                     std::optional<int64_t> durationSeconds, std::optional<WallTime> endedAt,
                     std::optional<std::string> interactionId, const std::string& phoneKey,
                     WallTime now, std::optional<bool> durationFromMerge = std::nullopt);
    void clear(const std::string& phoneKey);
    // The record of a call that ended at most 30 minutes before `now`.
    std::optional<Record> recentEndFor(const std::string& phoneKey, WallTime now) const;
    std::optional<Record> recordFor(const std::string& phoneKey) const;

    void resetForTesting() { _records.clear(); }

private:
    CallLifecycleMemory() = default;
    Record sameCall(const std::string& phoneKey, const std::optional<std::string>& cdrCallId,
                    const std::optional<std::string>& contactId,
                    const std::optional<std::string>& interactionId) const;
    std::map<std::string, Record> _records;
};

enum class PanelMode { results, callPlanForm, postCallSummary };

// The ended call a panel is opened on, from that call's details: what the opener knows of it.
struct PanelPastCall {
    std::string cdrCallId;
    std::optional<int64_t> durationSeconds;
    std::optional<std::string> interactionId;
    std::optional<WallTime> endedAt;
    friend bool operator==(const PanelPastCall&, const PanelPastCall&) = default;
};

// The panel's call phase and what the body shows.
struct InsightsPanelCallState {
    PanelMode mode = PanelMode::results;
    bool isLive = false;
    bool callEnded = false;
    std::string cdrCallId;
    std::string interactionId;
    std::optional<WallTime> connectedAt;
    std::optional<WallTime> endedAt;
    std::optional<WallTime> mergedAt;
    std::optional<int64_t> durationSeconds;
    friend bool operator==(const InsightsPanelCallState&, const InsightsPanelCallState&) = default;
};

class InsightsPanelCallTracker : public Cubit<InsightsPanelCallState> {
public:
    static constexpr int kConferenceWaits = 8;
    static constexpr std::chrono::milliseconds kConferenceWait{500};
    static constexpr std::chrono::seconds kPlanLoadWait{3};
    static constexpr int kDurationAttempts = 12;
    static constexpr std::chrono::milliseconds kDurationStep{800};
    static constexpr std::chrono::milliseconds kDurationMaxWait{4000};

    struct Dependencies {
        Clock* clock = nullptr;
        const PanelCallSource* calls = nullptr;
        PostCallSummaryCubit* postCall = nullptr;
        CallPlanCubit* callPlan = nullptr;
        HistoricalSignalsCubit* history = nullptr;
        std::shared_ptr<AiInsightsGraphqlDataSource> dataSource;
        KestraAiInsightRepository* insightRecords = nullptr;
        // The signed-in user's id from the local store; "" when none is stored.
        std::function<std::string()> userId;
        KestraStateAnalytics::Track track = &KestraAnalytics::trackRaw;
    };

    InsightsPanelCallTracker(std::string contactId, std::string phoneNumber,
                             Dependencies dependencies);
    ~InsightsPanelCallTracker() override;

    // Folds one call state in. `fromInit` marks the panel's own start or a change of its
    // contact, which repaints anyway: the merge-change line is not logged.
    void applyCallState(const callbloc::CallState& state, bool fromInit = false);

    // A panel mounted after the contact's call ended: resumes that call when it ended at most
    // 30 minutes ago and its results were not delivered yet (`pastCallGiven`: the opener names
    // a past call of its own, so a delivered summary does not stop the resume). A live call
    // with the contact wins over the memory.
    void seedFromLifecycleMemory(bool pastCallGiven);
    // Removes the remembered end of the contact's last call, so that no later open resumes it.
    void forgetRememberedEnd();
    // An open on a past call: that call's saved results come back (its assistant session, the
    // post-call summary refreshed from the service). False when there is no saved record for it
    // or it was restored already; the panel then stays as it was.
    bool restoreFromSavedRecord(const PanelPastCall& call);
    // The same contact's panel opened again (a new open request). Without a past call it starts
    // afresh before a call and forgets the contact's ended call; with one it restores that call.
    void reopen(const std::optional<PanelPastCall>& call);

    // The service's real-time word that a call's insights were executed (its record id and its
    // message, which names a failure for good). The tracked call's results are read again, once
    // per word; other calls' words are not this panel's.
    void onCallAiInsightExecuted(const std::string& cdrCallId, const std::string& message);

    // The banner's generate action.
    void generateSummary();
    // The call's last positive timer value (the call timer stream).
    void noteTimerSeconds(int seconds);
    void setMode(PanelMode mode);

    // The first live call that includes the contact (the state's calls, then the call layer's).
    std::optional<callbloc::CallInfo> findActiveCallMatchingContact(
        const std::string& contactId, const std::string& phoneKey,
        const callbloc::CallState* state = nullptr) const;
    static bool callIncludesContact(const callbloc::CallInfo& call, const std::string& contactId,
                                    const std::string& phoneKey);
    static bool participantMatchesContact(const nlohmann::ordered_json& participant,
                                          const std::string& contactId,
                                          const std::string& phoneKey);

    struct SaveInputs {
        std::optional<CallPlanFormData> plan;
        std::string userId;
    };
    SaveInputs resolveSaveInputs() const;

    std::string effectiveContactId() const;
    bool hasAuthoredCallPlan() const;
    bool durationResolved() const { return _durationResolved; }

    void close() override;

private:
    std::string effectivePhoneKey() const;
    bool conferenceAttemptInFlight() const;
    QCoro::Task<> startPostCallChain(std::string cdrCallId);
    void abortChainForLiveCall(const callbloc::CallInfo& live, const std::string& requested,
                               const std::string& reason);
    QCoro::Task<> resolveCdrDurationSeconds(std::string cdrCallId, bool force = false);
    QCoro::Task<> waitForPlanLoad(bool& timedOut);
    void persistLoadedToCache();
    // Empties the post-call holder when it holds a finished summary of another call.
    void clearOtherCallSummary(const std::string& cdrCallId);
    void onPostCallState(const PostCallSummaryState& next);
    void trackKestra(const std::string& event);
    std::optional<std::string> effectiveInteractionId() const;
    bool hasSavedRecord(const std::string& cdrCallId) const;

    std::string _contactId;
    std::string _phoneNumber;
    Dependencies _deps;
    Subscription _postCallStates;
    PostCallSummaryState::Kind _postCallKind;

    std::optional<callbloc::CallInfo> _trackedCall;
    std::string _lastContactId;
    std::string _lastPhoneKey;
    std::optional<int> _lastTimerSeconds;
    std::string _durationResolvingFor;
    bool _durationResolved = false;
    // The opener's interaction id of a past call, for when no live call gave one.
    std::string _givenInteractionId;
    std::optional<std::string> _restoredCdrCallId;
};

}  // namespace vennari
