// AssistantRowCubit: the "Zaderarid Insights" row of a finished call's details. The assistant's
// results of a call arrive well after it ends (the service transcribes the recording, then
// analyses it), so the row finds them lazily: it waits ("Analyzing") within a budget that
// counts from the call's end, asks the service for the call's insights and summary, and turns
// to "View" once either is there, or to a failure pill with the likeliest reason once the
// budget runs out or the service reports its analysis failed. Found results leave a local
// record of the call, so a later visit shows "View" at once. A missed or unrecorded call never
// asks the service.
//
// UI thread; owned by the page's face. The ports and the clock outlive it; its tasks test their
// life token after every wait and stop once it is closed.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/core/state/subscription.h"
#include "platform/clock/clock.h"

namespace vennari::call_details {

enum class AssistantRowPhase { hidden, inert, analyzing, ready, failed };
enum class AssistantRowFailure { noRecording, noTranscript, analyzingFailed };
// The failure pill's text.
const char* assistantFailureText(AssistantRowFailure reason);

// The local record that a call has assistant results.
struct AssistantRowRecord {
    std::string cdrCallId;
    std::optional<std::string> aiSessionId;
    std::string contactId;
    std::string phoneNumber;
    WallTime savedAt{};
    bool operator==(const AssistantRowRecord&) const = default;
};

// The call the row is about.
struct AssistantRowCall {
    std::string cdrCallId;
    std::string contactId;
    std::string phoneNumber;  // the other party's
    std::optional<int64_t> durationSeconds;
    std::string interactionId;
    WallTime createdAt{};
    bool missed = false;
    bool recorded = false;
    // The call's start plus its duration (none counts as 0).
    WallTime endedAt() const;
    bool operator==(const AssistantRowCall&) const = default;
};

struct AssistantRowState {
    AssistantRowPhase phase = AssistantRowPhase::hidden;
    AssistantRowFailure failure = AssistantRowFailure::analyzingFailed;
    std::optional<AssistantRowRecord> record;
    bool operator==(const AssistantRowState&) const = default;
};

// What the service answered for a call's results: found when it has the executed plan's
// insights or the summary; the two answers' kinds go to the log.
struct AssistantResultsAnswer {
    bool found = false;
    std::string insightsKind;
    std::string summaryKind;
};

struct AssistantRowPorts {
    Clock* clock = nullptr;
    std::function<std::optional<AssistantRowRecord>(const std::string& cdrCallId)> readRecord;
    // May throw; the failure is logged and the row goes on.
    std::function<void(const AssistantRowRecord&)> saveRecord;
    // Both reads at once; throws when the service cannot be asked.
    std::function<QCoro::Task<AssistantResultsAnswer>(std::string cdrCallId,
                                                      std::optional<std::string> interactionId)>
        fetchResults;
    // The call layer saw the call end without a recording.
    std::function<bool(const std::string& cdrCallId)> endedWithoutRecording;
    // The service's transcription of the call is complete; throws when it cannot be asked.
    std::function<QCoro::Task<bool>(std::string cdrCallId)> transcriptionCompleted;
    // The page's recording read failed and left no address.
    std::function<bool()> recordingMissing;
    // The service's post-call feeds: an executed insight (its call id and its error message,
    // empty when it succeeded), and a call's plan executed with its summary.
    std::function<Subscription(std::function<void(std::string cdrCallId, std::string message)>)>
        listenExecuted;
    std::function<Subscription(std::function<void(std::string cdrCallId)>)> listenSummaryDone;
};

class AssistantRowCubit : public Cubit<AssistantRowState> {
public:
    static constexpr auto kBudget = std::chrono::seconds(120);
    static constexpr auto kMinimumWait = std::chrono::seconds(5);

    explicit AssistantRowCubit(AssistantRowPorts ports);
    ~AssistantRowCubit() override;

    // The page's call, at first and whenever it changes.
    void show(const AssistantRowCall& call);
    const std::optional<AssistantRowCall>& call() const { return _call; }
    void close() override;

    // From which moment each call's wait budget counts: process-wide, so the budget outlives a
    // page that is left and opened again. Cleared for a call once its results are found.
    static std::map<std::string, WallTime>& analyzingSince();

private:
    bool inert() const;
    void restart();
    void subscribe();
    QCoro::Task<> fetch();
    void markReady(AssistantRowRecord record);
    void armBudget();
    void cancelBudget();
    void failFast();
    // The row shows its failure mark for `reason`.
    void showFailure(AssistantRowFailure reason);
    QCoro::Task<> fail(std::string cause);
    QCoro::Task<> refresh();
    void onExecuted(const std::string& cdrCallId, const std::string& message);
    void onSummaryDone(const std::string& cdrCallId);
    std::string cdr() const;

    AssistantRowPorts _ports;
    std::optional<AssistantRowCall> _call;
    bool _fetching = false;
    std::optional<Clock::TimerId> _budget;
    Subscription _executed;
    Subscription _summaryDone;
    bool _subscribed = false;
};

}  // namespace vennari::call_details
