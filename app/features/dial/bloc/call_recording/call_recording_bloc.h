// CallRecordingBloc: the recording status of the active call. It starts, stops, pauses and
// resumes the service-side recording through CallRecordingRequests, applies recording-consent
// answers (from the consent banner and the call state holder) and tells the call state holder
// when recording of a call has started. A consent denial raises a sequence number, so that a
// start or grant still in flight when the denial came is undone instead of applied.
//
// UI thread. Created by the root view (or a test) and kept for the window's life; it names calls
// by id and keeps no call alive. Its ports outlive it.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/features/dial/bloc/call/call_info.h"
#include "app/features/dial/bloc/call/recording_rights.h"
#include "app/features/dial/data/call_recording_service.h"
#include "platform/clock/clock.h"

namespace vennari::dial {

// The order is fixed: screens compare ranges (up to CONSENT_REQUIRED nothing is recorded).
enum class CallRecordingEnum {
    NONE,
    DISABLED,
    RECORDING_NOT_STARTED,
    CONSENT_REQUIRED,
    RECORDING,
    PAUSE,
    DENIED
};
const char* recordingStatusName(CallRecordingEnum status);

// What went wrong with the last request, shown until the next status.
enum class RecordingFailure { None, Start, Stop, Pause, Resume, ConsentSave };

struct CallRecordingState {
    CallRecordingEnum status = CallRecordingEnum::NONE;
    RecordingFailure failure = RecordingFailure::None;
    CallRecordingState copyWith(CallRecordingEnum next,
                                RecordingFailure why = RecordingFailure::None) const {
        return {next, why};
    }
    bool operator==(const CallRecordingState&) const = default;
};

struct CallRecordingStartEvent {};
struct CallRecordingManualStartEvent {};
struct CallRecordingPauseEvent {};
struct CallRecordingResumeEvent {};
struct UpdateRecordingConsentEvent {
    std::optional<bool> consentGranted;
};
struct SaveCallConsentEvent {
    std::string callId;
    bool consentGranted = false;
};
struct StartRecordingOnConsentEvent {
    std::string callId;
};
struct StopRecordingOnConsentDeniedEvent {
    std::string callId;
};
struct ChangeRecordingStateEvent {
    CallRecordingEnum status = CallRecordingEnum::NONE;
};
struct ResetEvent {};
// One record of the service's call-participant feed: a transfer or merge ("blind",
// "attended", "conference") the service made for a user, with the consent answer it holds.
struct CallParticipantCreatedEvent {
    std::string callId;
    std::string userCallDataId;
    std::string interactionId;
    std::optional<std::string> userId;
    std::optional<std::string> eventType;
    std::optional<bool> consentGranted;
};
// The remote party's answer on the user's desk-phone call (known from the live feed only): the
// answer is saved, and a yes starts the recording of that call.
struct StartDeskphoneCallRecordingEvent {
    std::string callId;
    std::optional<std::string> cdrCallId;
    std::optional<std::string> interactionId;
    std::optional<std::string> contactId;
    std::optional<std::string> contactNumber;
    std::optional<std::string> contactName;
    bool consentGranted = false;
};

// The calls as the recording control sees them: the current call of the call state holder and
// the flags the control keeps on a call.
class RecordingCalls {
public:
    virtual ~RecordingCalls() = default;
    virtual std::optional<callbloc::CallInfo> currentCall() const = 0;
    virtual std::optional<callbloc::CallInfo> findCall(const std::string& id) const = 0;
    // The call state holder's CallRecordingStartedEvent.
    virtual void recordingStarted(const std::string& id) = 0;
    // The consent answer and the recording flag belong to the call itself, so that a merge, a
    // transfer, the history record and the waiting view read the same answer as this holder.
    virtual void setRecordingConsent(const std::string& id, std::optional<bool> consent) = 0;
    virtual void setRecorded(const std::string& id, bool recorded) = 0;
    // The newest live call is on hold (a merge or transfer then has not taken over yet).
    virtual bool lastCallOnHold() const { return false; }
};

// The signed-in user's recording rights, and the user's own recording choices.
class RecordingUserFacts : public callbloc::RecordingRights {
public:
    virtual bool userAutoCallRecording() const = 0;
    virtual bool canPauseResume() const = 0;
};

// Saves the remote party's consent answer for a call: the service's success flag, or none.
class RecordingConsentSaver {
public:
    virtual ~RecordingConsentSaver() = default;
    virtual QCoro::Task<std::optional<bool>> save(callbloc::CallInfo call, bool granted) = 0;
};

// The one consent question on screen, for the consent banner.
struct ConsentRequest {
    using Answer = callbloc::RecordingControl::ConsentType;
    std::string message;
    std::function<void(Answer)> onResult;
};

class CallRecordingBloc : public Bloc<CallRecordingState> {
public:
    struct Ports {
        RecordingCalls* calls = nullptr;
        RecordingUserFacts* user = nullptr;
        CallRecordingRequests* requests = nullptr;
        RecordingConsentSaver* consent = nullptr;
        // The service's call-participant records: a saved answer is reported for the other
        // leg of a merge or transfer, or the outside party; none: not reported.
        callbloc::RecordingSignalSender* participants = nullptr;
        // The feed's records are this user's only: the stored user's id (none: the feed is
        // not followed). A blind transfer's answer is applied after a short wait on this clock
        // (none: at once).
        std::function<std::optional<std::string>()> storedUserId;
        Clock* clock = nullptr;
        // Saves a desk-phone call's consent answer: the service's success flag, or none.
        std::function<QCoro::Task<std::optional<bool>>(StartDeskphoneCallRecordingEvent)>
            saveDeskPhoneConsent;
        std::function<void(const std::string& text)> toast;
        // Marks a call whose party declined, so no post-call assistant work runs for it
        // (none: not marked).
        std::function<void(const std::string& cdrCallId)> markConsentDeniedForCall;
    };
    explicit CallRecordingBloc(Ports ports);
    ~CallRecordingBloc() override;

    // The user and the company both allow recording.
    bool mayRecord() const;
    // Recording is allowed and the company asks the caller's consent first.
    bool consentApplies() const;
    // The company's consent announcement, for the banner.
    std::string consentMessage() const { return _ports.user->companyCallRecordingConsentMessage(); }

    // Discards every start and grant still in flight.
    void markRecordingConsentDenied(const std::string& reason);

    // The consent banner's question: a newer one replaces it (the older gets no answer).
    void showConsentBanner(std::string message, std::function<void(ConsentRequest::Answer)> then);
    // The banner's answer to the question on screen; nothing when none is shown.
    void answerConsent(ConsentRequest::Answer answer);
    // What an answer to the question asked for a call waiting on consent (the RECORD tile's, an
    // attended transfer's new leg) does: YES disables the control, saves the grant and starts
    // the recording; NO saves the refusal and shows the call denied; DISMISS leaves the
    // question open for the next tap. Nothing once closed.
    void applyConsentAnswer(const std::string& callId, ConsentRequest::Answer answer);
    void dismissConsentIfShowing();
    const std::optional<ConsentRequest>& consentRequest() const { return _consent; }
    // Changes of the consent question.
    BroadcastStream<bool>& consentChanges() { return _consentChanges; }

    // The control as the call state holder drives it.
    callbloc::RecordingControl& control();

    void close() override;

private:
    class Control;

    std::optional<callbloc::CallInfo> current() const;
    void reportConsentToOtherLeg(const callbloc::CallInfo& call);
    std::optional<callbloc::CallInfo> find(const std::string& id) const;
    // The call a consent step acts on; none where the company asks no consent, or when the call
    // is gone.
    std::optional<callbloc::CallInfo> consentCall(const std::string& id) const;
    void setRecorded(const std::string& id, bool recorded) {
        _ports.calls->setRecorded(id, recorded);
    }
    void setConsent(const std::string& id, std::optional<bool> c) {
        _ports.calls->setRecordingConsent(id, c);
    }
    void started(const callbloc::CallInfo& call);
    QCoro::Task<std::optional<CallRecordingDetails>> request(CallRecordingRequests::Kind kind,
                                                             callbloc::CallInfo call);

    QCoro::Task<> onAutoStart(CallRecordingStartEvent, Emitter<CallRecordingState> emit);
    QCoro::Task<> onManualStart(CallRecordingManualStartEvent, Emitter<CallRecordingState> emit);
    QCoro::Task<> onPause(CallRecordingPauseEvent, Emitter<CallRecordingState> emit);
    QCoro::Task<> onResume(CallRecordingResumeEvent, Emitter<CallRecordingState> emit);
    QCoro::Task<> pauseOrResume(CallRecordingRequests::Kind kind, Emitter<CallRecordingState> emit);
    QCoro::Task<> onStartOnConsent(StartRecordingOnConsentEvent e,
                                   Emitter<CallRecordingState> emit);
    QCoro::Task<> onStopOnDenied(StopRecordingOnConsentDeniedEvent e,
                                 Emitter<CallRecordingState> emit);
    QCoro::Task<> onSaveConsent(SaveCallConsentEvent e, Emitter<CallRecordingState> emit);
    void onUpdateConsent(UpdateRecordingConsentEvent e, Emitter<CallRecordingState> emit);
    void onChangeState(ChangeRecordingStateEvent e, Emitter<CallRecordingState> emit);
    void onReset(ResetEvent, Emitter<CallRecordingState> emit);
    QCoro::Task<> onParticipantCreated(CallParticipantCreatedEvent e,
                                       Emitter<CallRecordingState> emit);
    // The feed's answer becomes the shown status.
    void applyServiceAnswer(const CallParticipantCreatedEvent& e);
    // The feed's answer is saved for `call` and recording follows it.
    void followServiceAnswer(const callbloc::CallInfo& call, const CallParticipantCreatedEvent& e,
                             const std::string& prefix, const std::string& label);
    QCoro::Task<> onDeskPhoneStart(StartDeskphoneCallRecordingEvent e,
                                   Emitter<CallRecordingState> emit);
    // A start that succeeded after a denial: stopped again.
    QCoro::Task<> abortSupersededStart(callbloc::CallInfo call, Emitter<CallRecordingState> emit);
    // A start asked of the service, the control disabled meanwhile: started, refused (the
    // control's status before it is kept for the failure), or handled here (the holder closed,
    // or a consent answer came in meanwhile and the recording was stopped again). `call` is the
    // call as it was asked for, or as it is after the answer when `refreshAfter`.
    struct StartAnswer {
        enum Kind { started, refused, handled } kind = handled;
        CallRecordingEnum before = CallRecordingEnum::NONE;
        callbloc::CallInfo call;
    };
    QCoro::Task<StartAnswer> requestStart(callbloc::CallInfo call, std::string what,
                                          bool refreshAfter, Emitter<CallRecordingState> emit);
    // The automatic or the user's start of the call's recording, once each has let it through:
    // a refusal is shown as a failure (the tile offers the start again; an automatic start may
    // also be tried again for this call).
    QCoro::Task<> startRecording(callbloc::CallInfo call, bool automatic,
                                 Emitter<CallRecordingState> emit);

    Ports _ports;
    std::unique_ptr<Control> _control;
    std::optional<std::string> _lastAutoStartKey;
    int _consentSeq = 0;
    std::optional<ConsentRequest> _consent;
    BroadcastStream<bool> _consentChanges;
};

}  // namespace vennari::dial
