/*
 * Drives the recording status of the current call and the consent questions that go with it. A
 * typical handler checks the user's rights, shows a provisional status, sends a request through a
 * port and, once resumed, emits the outcome or an earlier status with a failure. Other events run
 * during such a wait, so handlers look the call up again where its consent matters. _consentSeq
 * links them: a denial raises it, and a start or granted save that finds it changed gives up its
 * result. Banner answers and feed records become further events, whose order matters.
 */
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"

#include <utility>

#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::dial {

using callbloc::CallInfo;
using RecKind = CallRecordingRequests::Kind;
using RecStatus = CallRecordingEnum;

const char* recordingStatusName(CallRecordingEnum status) {
    switch (status) {
        case RecStatus::NONE:
            return "NONE";
        case RecStatus::DISABLED:
            return "DISABLED";
        case RecStatus::RECORDING_NOT_STARTED:
            return "RECORDING_NOT_STARTED";
        case RecStatus::CONSENT_REQUIRED:
            return "CONSENT_REQUIRED";
        case RecStatus::RECORDING:
            return "RECORDING";
        case RecStatus::PAUSE:
            return "PAUSE";
        case RecStatus::DENIED:
            return "DENIED";
    }
    // Reached only by a value outside the enumeration; the switch has no default label, so a
    // compiler can warn when a new status lacks its name.
    return "NONE";
}

namespace {

// No answer at all and an answer reporting failure count as the same refusal.
bool recordingSucceeded(const std::optional<CallRecordingDetails>& r) {
    return r && r->success;
}

std::string recordingIds(const CallInfo& c) {
    return c.id + ",  " + c.lumoraCallId + ", " + c.cdrCallId;
}

std::string consentText(const std::optional<bool>& consent) {
    return consent ? (*consent ? "true" : "false") : "null";
}

std::string feedFields(const CallParticipantCreatedEvent& e) {
    return "callId: " + e.callId + ", userCallDataId: " + e.userCallDataId +
           ", interactionId: " + e.interactionId + ", userId: " + e.userId.value_or("") +
           ", callType: " + e.eventType.value_or("") +
           ", consent: " + consentText(e.consentGranted);
}

// The feed's answer is saved beside the handler; a failure only reaches the log.
QCoro::Task<> saveUnawaited(RecordingConsentSaver* saver, CallInfo call, bool granted) {
    // Only an exception is logged: a save that returns none or false ends here without a word.
    try {
        auto pending = saver->save(std::move(call), granted);
        co_await std::move(pending);
    } catch (const std::exception& error) {
        Log::d(std::string("CallRecordingBloc: callParticipantCreated: consent save failed: ") +
               error.what());
    }
}

// A blind transfer's record comes before the call has settled on its new leg.
constexpr std::chrono::milliseconds kBlindTransferSettle{800};

}  // namespace

// How often a stop after a denial is asked before the failure is shown.
constexpr int kDeniedStopAttempts = 3;

// The call state holder's view of this holder (its recording port).
class CallRecordingBloc::Control final : public callbloc::RecordingControl {
public:
    explicit Control(CallRecordingBloc& bloc) : _bloc(bloc) {}
    bool mounted() const override { return !_bloc.isClosed(); }
    void startAutomaticRecording() override { _bloc.add(CallRecordingStartEvent{}); }
    // DISABLED and DENIED have no row in the table, so while a start is waiting for the service
    // the call state holder reads NONE.
    State state() const override {
        for (const auto& [status, port] : kPortStates)
            if (status == _bloc.state().status)
                return port;
        return State::NONE;
    }
    void changeRecordingState(State s) override {
        // A state without a row in the table leaves this at NONE, and the status is then changed
        // to that.
        auto status = RecStatus::NONE;
        for (const auto& [mine, port] : kPortStates)
            if (port == s)
                status = mine;
        _bloc.add(ChangeRecordingStateEvent{status});
    }
    void saveCallConsent(const std::string& callId, bool consent) override {
        _bloc.add(SaveCallConsentEvent{callId, consent});
    }
    void startRecordingOnConsent(const std::string& callId) override {
        _bloc.add(StartRecordingOnConsentEvent{callId});
    }
    void showConsentBanner(const std::string& message,
                           std::function<void(ConsentType)> answer) override {
        // Acts at once and not through an event, so consentBannerShowing is true as soon as this
        // returns, unless the holder is closed.
        _bloc.showConsentBanner(message, std::move(answer));
    }
    bool consentBannerShowing() const override { return _bloc.consentRequest().has_value(); }
    void dismissConsentIfShowing() override { _bloc.dismissConsentIfShowing(); }
    void reset() override { _bloc.add(ResetEvent{}); }

private:
    // The statuses the call state holder knows, under its names; the others are NONE to it.
    static constexpr std::pair<RecStatus, State> kPortStates[] = {
        {RecStatus::RECORDING_NOT_STARTED, State::RECORDING_NOT_STARTED},
        {RecStatus::CONSENT_REQUIRED, State::CONSENT_REQUIRED},
        {RecStatus::RECORDING, State::RECORDING},
        {RecStatus::PAUSE, State::PAUSE},
    };
    CallRecordingBloc& _bloc;
};

// Control is handed a reference to a holder still under construction, which is fine as long as its
// constructor just stores it.
CallRecordingBloc::CallRecordingBloc(Ports ports)
    : Bloc<CallRecordingState>("CallRecordingBloc", {}),
      _ports(ports),
      _control(std::make_unique<Control>(*this)) {
    on<CallRecordingStartEvent>(&CallRecordingBloc::onAutoStart);
    on<CallRecordingManualStartEvent>(&CallRecordingBloc::onManualStart);
    on<CallRecordingPauseEvent>(&CallRecordingBloc::onPause);
    on<CallRecordingResumeEvent>(&CallRecordingBloc::onResume);
    on<StartRecordingOnConsentEvent>(&CallRecordingBloc::onStartOnConsent);
    on<StopRecordingOnConsentDeniedEvent>(&CallRecordingBloc::onStopOnDenied);
    on<SaveCallConsentEvent>(&CallRecordingBloc::onSaveConsent);
    on<UpdateRecordingConsentEvent>(&CallRecordingBloc::onUpdateConsent);
    on<ChangeRecordingStateEvent>(&CallRecordingBloc::onChangeState);
    on<ResetEvent>(&CallRecordingBloc::onReset);
    on<CallParticipantCreatedEvent>(&CallRecordingBloc::onParticipantCreated);
    on<StartDeskphoneCallRecordingEvent>(&CallRecordingBloc::onDeskPhoneStart);
}

// Defined here because destroying the owned Control needs its full definition, which exists only
// in this source file.
CallRecordingBloc::~CallRecordingBloc() = default;

callbloc::RecordingControl& CallRecordingBloc::control() {
    return *_control;
}

void CallRecordingBloc::close() {
    // A banner still showing is dropped without running its callback, and listeners get no final
    // false before their stream closes.
    _consent.reset();
    _consentChanges.close();
    Bloc<CallRecordingState>::close();
}

void CallRecordingBloc::markRecordingConsentDenied(const std::string& reason) {
    // Raising the number stops nothing by itself. A start that remembered 4 before its wait and
    // finds 5 afterwards knows that a denial came in between, and undoes its own result.
    ++_consentSeq;
    Log::d("CallRecordingBloc: recording consent denied (" + reason +
           ") — in-flight consent/recording results will be discarded. seq=" +
           std::to_string(_consentSeq));
}

void CallRecordingBloc::showConsentBanner(std::string message,
                                          std::function<void(ConsentRequest::Answer)> then) {
    if (isClosed())
        return;
    // A banner already showing is replaced, and its callback is dropped without an answer.
    _consent = ConsentRequest{std::move(message), std::move(then)};
    _consentChanges.add(true);
}

void CallRecordingBloc::answerConsent(ConsentRequest::Answer answer) {
    if (!_consent)
        return;
    // Cleared before the answer runs, so that an answer that asks again is not wiped out.
    auto shown = std::move(*_consent);
    _consent.reset();
    _consentChanges.add(false);
    if (shown.onResult)
        shown.onResult(answer);
}

void CallRecordingBloc::applyConsentAnswer(const std::string& callId,
                                           ConsentRequest::Answer answer) {
    if (isClosed())
        return;
    using Answer = ConsentRequest::Answer;
    switch (answer) {
        // DISABLED goes first, and both later handlers take it as the status before them: a save
        // that fails then shows CONSENT_REQUIRED, and a refused start shows RECORDING_NOT_STARTED.
        case Answer::YES:
            add(ChangeRecordingStateEvent{RecStatus::DISABLED});
            add(SaveCallConsentEvent{callId, true});
            add(StartRecordingOnConsentEvent{callId});
            break;
        // The declined save raises the consent number, so a recording start still waiting for the
        // service is undone when it returns.
        case Answer::NO:
            add(SaveCallConsentEvent{callId, false});
            add(ChangeRecordingStateEvent{RecStatus::DENIED});
            break;
        // Nothing is saved, so the call's consent stays as it was and the status keeps asking for
        // it.
        case Answer::DISMISS:
            add(ChangeRecordingStateEvent{RecStatus::CONSENT_REQUIRED});
            break;
    }
}

void CallRecordingBloc::dismissConsentIfShowing() {
    // Unlike an answer of DISMISS, this does not run the callback, so the recording status stays
    // as it was.
    if (!_consent)
        return;
    _consent.reset();
    _consentChanges.add(false);
}

bool CallRecordingBloc::mayRecord() const {
    return _ports.user->mayRecord();
}

bool CallRecordingBloc::consentApplies() const {
    return _ports.user->consentApplies();
}

std::optional<CallInfo> CallRecordingBloc::current() const {
    return _ports.calls->currentCall();
}

std::optional<CallInfo> CallRecordingBloc::find(const std::string& id) const {
    return _ports.calls->findCall(id);
}

std::optional<CallInfo> CallRecordingBloc::consentCall(const std::string& id) const {
    // None means either that consent does not apply to this user or that the call is gone; the
    // consent handlers end quietly in both cases.
    return consentApplies() ? find(id) : std::nullopt;
}

void CallRecordingBloc::started(const CallInfo& call) {
    // The flag is set before the state holder is told, so that a reader acting on that event
    // already finds the call marked as recorded.
    setRecorded(call.id, true);
    _ports.calls->recordingStarted(call.id);
}

QCoro::Task<std::optional<CallRecordingDetails>> CallRecordingBloc::request(RecKind kind,
                                                                            CallInfo call) {
    auto pending = _ports.requests->send(kind, call.lumoraCallId, call.id);
    co_return co_await std::move(pending);
}

namespace {

// The saved answer is told once the service has it; a save that failed says nothing was kept.
QCoro::Task<> saveDeskPhoneConsent(
    std::function<QCoro::Task<std::optional<bool>>(StartDeskphoneCallRecordingEvent)> save,
    std::function<void(const std::string&)> toast, StartDeskphoneCallRecordingEvent e) {
    // The event is passed as a copy because its call id and answer are read again after the wait.
    auto pending = save(e);
    const std::optional<bool> saved = co_await std::move(pending);
    if (!saved || !*saved) {
        Log::d("CallRecordingBloc: deskphone consent not saved for callId: " + e.callId);
        co_return;
    }
    if (toast)
        toast(e.consentGranted ? "Consent received" : "Consent declined");
}

}  // namespace

QCoro::Task<> CallRecordingBloc::onDeskPhoneStart(StartDeskphoneCallRecordingEvent e,
                                                  Emitter<CallRecordingState> emit) {
    if (!mayRecord())
        co_return;
    if (_ports.saveDeskPhoneConsent) {
        // Not awaited: the recording's start does not wait for the answer to be stored.
        runDetached(saveDeskPhoneConsent(_ports.saveDeskPhoneConsent, _ports.toast, e));
    }
    // A declined answer has been handed to the store by now; it is only the recording that does
    // not go ahead.
    if (!e.consentGranted || !_ports.requests)
        co_return;
    // A live call sends its own id as the last argument; the desk-phone event brings none, so that
    // text is empty.
    auto pending = _ports.requests->send(RecKind::Start, e.callId, "");
    const auto result = co_await std::move(pending);
    if (emit.isDone())
        co_return;
    // The outcome is only logged. The status shown belongs to the application's current call, and
    // a desk-phone recording leaves it alone.
    const std::string ids = "callId: " + e.callId + ", cdrCallId: " + e.cdrCallId.value_or("") +
                            ", consent: " + (e.consentGranted ? "true" : "false");
    if (recordingSucceeded(result))
        Log::d("Recording started after consent for deskphone " + ids);
    else
        Log::d("Failed Recording started manually for deskphone " + ids);
}

QCoro::Task<> CallRecordingBloc::onAutoStart(CallRecordingStartEvent,
                                             Emitter<CallRecordingState> emit) {
    if (!mayRecord() || !_ports.user->userAutoCallRecording())
        co_return;
    auto call = current();
    if (!call || call->id.empty())
        co_return;
    const auto key = call->id;
    // The remembered key catches a repeated event while the first start is still waiting;
    // isRecorded catches a call whose recording was begun another way, such as by hand.
    if (key == _lastAutoStartKey || call->isRecorded) {
        Log::d("CallRecordingBloc: skipping duplicate automatic recording start for " + key);
        co_return;
    }
    // Remembered before the wait, since a second event may arrive during it. startRecording
    // forgets the key again if the service refuses.
    _lastAutoStartKey = key;
    auto pending = startRecording(*call, true, std::move(emit));
    co_await std::move(pending);
}

QCoro::Task<> CallRecordingBloc::onManualStart(CallRecordingManualStartEvent,
                                               Emitter<CallRecordingState> emit) {
    if (!mayRecord())
        co_return;
    auto call = current();
    if (!call)
        co_return;
    // The comparison holds only for a stored refusal. With no answer stored the optional is empty,
    // which is not equal to false, and the manual start goes on.
    if (_ports.user->hasCompanyCallRecordingConsent() && call->recordingConsent == false) {
        Log::d("CallRecordingBloc: manual recording start refused — consent declined for " +
               call->id + ", " + call->lumoraCallId + ", " + call->cdrCallId);
        emit(state().copyWith(RecStatus::DENIED));
        co_return;
    }
    auto pending = startRecording(*call, false, std::move(emit));
    co_await std::move(pending);
}

QCoro::Task<> CallRecordingBloc::startRecording(CallInfo call, bool automatic,
                                                Emitter<CallRecordingState> emit) {
    // Copied now, because the call is moved into the request on the next line and the key is
    // needed after the wait.
    const std::string key = call.id;
    auto pending = requestStart(std::move(call), automatic ? "automatic" : "manual", false, emit);
    const StartAnswer answer = co_await std::move(pending);
    // A third outcome, handled, falls through both branches: the holder is done, or requestStart
    // has already dealt with the superseded start.
    if (answer.kind == StartAnswer::refused) {
        // Cleared only while it still names this call, as another call may have begun its own
        // automatic start during the wait. Once cleared, the next automatic event may try again.
        if (automatic && _lastAutoStartKey == key)
            _lastAutoStartKey.reset();
        emit(state().copyWith(answer.before, RecordingFailure::Start));
    } else if (answer.kind == StartAnswer::started) {
        const std::string how = automatic ? "automatically" : "manually";
        started(answer.call);
        emit(state().copyWith(RecStatus::RECORDING));
        Log::d("Recording started " + how + " for " + recordingIds(answer.call));
        reportAppEvent("recording started " + how);
    }
}

QCoro::Task<> CallRecordingBloc::onStartOnConsent(StartRecordingOnConsentEvent e,
                                                  Emitter<CallRecordingState> emit) {
    auto call = consentCall(e.callId);
    if (!call || call->id.empty())
        co_return;
    auto pending = requestStart(*call, "consent-driven", true, emit);
    const StartAnswer answer = co_await std::move(pending);
    if (answer.kind == StartAnswer::refused) {
        // After a YES the status before was already DISABLED; going back to it would show a
        // request in progress when there is none, so RECORDING_NOT_STARTED takes its place.
        emit(state().copyWith(
            answer.before == RecStatus::DISABLED ? RecStatus::RECORDING_NOT_STARTED : answer.before,
            RecordingFailure::Start));
    } else if (answer.kind == StartAnswer::started) {
        const CallInfo& now = answer.call;
        // The grant is written to the call before its recording is announced, so the two agree for
        // whoever reads the call next.
        setConsent(now.id, true);
        Log::d("Recording started after consent for " + recordingIds(now) + " ");
        started(now);
        emit(state().copyWith(RecStatus::RECORDING));
    }
}

QCoro::Task<CallRecordingBloc::StartAnswer> CallRecordingBloc::requestStart(
    CallInfo call, std::string what, bool refreshAfter, Emitter<CallRecordingState> emit) {
    // Taken before the request goes out, so that a denial arriving during the wait shows as a
    // different number.
    const int seq = _consentSeq;
    // The status has to be read before DISABLED is emitted below, or a refused start would have no
    // earlier status to go back to. The kind starts as handled, which is what the early return for
    // a finished emitter reports.
    StartAnswer answer{StartAnswer::handled, state().status, call};
    emit(state().copyWith(RecStatus::DISABLED));
    auto pending = request(RecKind::Start, call);
    const auto result = co_await std::move(pending);
    if (emit.isDone())
        co_return answer;
    // Tested before the consent number: a refused start has left no recording to stop, even when a
    // denial overtook it.
    if (!recordingSucceeded(result)) {
        answer.kind = StartAnswer::refused;
        co_return answer;
    }
    // A consent-driven start reads the call again, as its consent or ids may have changed during
    // the wait; if it has ended, the copy from before is kept.
    if (refreshAfter)
        answer.call = find(call.id).value_or(call);
    // The service is recording by now, yet a denial came while it was being asked. With 2
    // remembered and 3 found, the recording is stopped and the caller gets handled, so it emits
    // nothing more.
    if (seq != _consentSeq) {
        const CallInfo& now = answer.call;
        Log::d("CallRecordingBloc: " + what +
               " recording start superseded — stopping recording for " + now.id + ", " +
               now.lumoraCallId + ", " + now.cdrCallId);
        auto abort = abortSupersededStart(now, emit);
        co_await std::move(abort);
        co_return answer;
    }
    answer.kind = StartAnswer::started;
    co_return answer;
}

QCoro::Task<> CallRecordingBloc::abortSupersededStart(CallInfo call,
                                                      Emitter<CallRecordingState> emit) {
    // A stored refusal goes to the denial handler, which shows DENIED and repeats a failed stop.
    // Without one, a single stop is asked for here.
    if (call.recordingConsent == false) {
        add(StopRecordingOnConsentDeniedEvent{call.id});
        co_return;
    }
    setRecorded(call.id, false);
    auto pending = request(RecKind::Stop, call);
    const auto result = co_await std::move(pending);
    if (emit.isDone())
        co_return;
    if (recordingSucceeded(result)) {
        Log::d("CallRecordingBloc: aborted in-flight recording start (consent pending) for " +
               call.id + ", " + call.lumoraCallId + ", " + call.cdrCallId);
        // The declined answer may have been saved while the stop was on its way; the control
        // then shows the denial, not a call that was never asked.
        const auto now = find(call.id).value_or(call);
        emit(state().copyWith(now.recordingConsent == false ? RecStatus::DENIED : RecStatus::NONE));
    } else {
        Log::d("CallRecordingBloc: failed to abort in-flight recording start for " + call.id +
               ", " + call.lumoraCallId + ", " + call.cdrCallId);
        // The stop failed, so the recording may still be running: the status goes to NONE, and the
        // failure goes with it to be shown.
        emit(state().copyWith(RecStatus::NONE, RecordingFailure::Stop));
    }
}

QCoro::Task<> CallRecordingBloc::onPause(CallRecordingPauseEvent,
                                         Emitter<CallRecordingState> emit) {
    return pauseOrResume(RecKind::Pause, std::move(emit));
}

QCoro::Task<> CallRecordingBloc::onResume(CallRecordingResumeEvent,
                                          Emitter<CallRecordingState> emit) {
    return pauseOrResume(RecKind::Resume, std::move(emit));
}

// Pause and resume show their outcome at once and go back to the other status when the service
// refuses.
QCoro::Task<> CallRecordingBloc::pauseOrResume(RecKind kind, Emitter<CallRecordingState> emit) {
    if (!mayRecord() || !_ports.user->canPauseResume())
        co_return;
    auto call = current();
    if (!call)
        co_return;
    const bool pause = kind == RecKind::Pause;
    const auto shown = pause ? RecStatus::PAUSE : RecStatus::RECORDING;
    // Derived from the kind of request and not from the current state: a refused pause shows
    // RECORDING and a refused resume shows PAUSE, whatever the status was when the event came.
    const auto before = pause ? RecStatus::RECORDING : RecStatus::PAUSE;
    const std::string word = pause ? "pause" : "resume";
    emit(state().copyWith(shown));
    auto pending = request(kind, *call);
    const auto result = co_await std::move(pending);
    if (emit.isDone())
        co_return;
    if (!recordingSucceeded(result)) {
        emit(state().copyWith(before, pause ? RecordingFailure::Pause : RecordingFailure::Resume));
        Log::d("Failed recording " + word + " for " + call->id + "  " + call->lumoraCallId);
        co_return;
    }
    // Emitted a second time for a resume, so a status that changed during the wait becomes
    // RECORDING again. An accepted pause leaves such a change in place.
    if (!pause)
        emit(state().copyWith(shown));
    Log::d(std::string("Recording ") + (pause ? "paused" : "resumed") + " for " + call->id + ",  " +
           call->lumoraCallId);
}

QCoro::Task<> CallRecordingBloc::onStopOnDenied(StopRecordingOnConsentDeniedEvent e,
                                                Emitter<CallRecordingState> emit) {
    auto call = consentCall(e.callId);
    if (!call)
        co_return;
    // Comes before the first wait, so a start or granted save in flight is already outdated while
    // the stop is being asked for.
    markRecordingConsentDenied("stop on consent denied for " + call->cdrCallId);
    // The denial is noted under the trimmed call-data id; a call without one, or with blanks only,
    // is not noted.
    if (_ports.markConsentDeniedForCall && !ascii::trimmed(call->cdrCallId).empty())
        _ports.markConsentDeniedForCall(ascii::trim(call->cdrCallId));
    // With all three ids empty, a stop request would have nothing to name the recording by.
    if (call->id.empty() && call->cdrCallId.empty() && call->lumoraCallId.empty())
        co_return;
    // The denial holds while the stop is asked: a refused stop is asked again, and one that
    // keeps failing is shown, since the recording may still be running.
    emit(state().copyWith(RecStatus::DENIED));
    // The attempts follow each other without a pause. If the first two are refused and the third
    // succeeds, the result is DENIED with no failure; only three refusals reach the line after the
    // loop.
    for (int attempt = 1; attempt <= kDeniedStopAttempts; ++attempt) {
        auto pending = request(RecKind::Stop, *call);
        const auto result = co_await std::move(pending);
        if (emit.isDone())
            co_return;
        if (recordingSucceeded(result)) {
            Log::d("Recording stop for " + call->id + ",  " + call->lumoraCallId);
            // Repeated because other events may have changed the status during the wait.
            emit(state().copyWith(RecStatus::DENIED));
            co_return;
        }
        Log::d("Failed recording stop for " + call->id + "  " + call->lumoraCallId + " (attempt " +
               std::to_string(attempt) + ")");
    }
    emit(state().copyWith(RecStatus::DENIED, RecordingFailure::Stop));
}

// The answer is the service's to pass to the leg the user is joined to: the other party of a
// merge or transfer, or an outside caller of a plain call; a contact party records its own.
void CallRecordingBloc::reportConsentToOtherLeg(const CallInfo& call) {
    if (!_ports.participants || call.participants.empty())
        return;
    const auto& first = call.participants.front();
    auto text = [&](const char* key) {
        const auto it = first.find(key);
        return it != first.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    if (text("participantType") == "Contact")
        return;
    const bool lastHeld = _ports.calls->lastCallOnHold();
    // A held last call means that a conference or an attended transfer does not count as joined; a
    // blind transfer counts either way.
    const bool joined = (call.isInConference && !lastHeld) ||
                        (call.isAttemptingTransfer && !lastHeld) || call.isAttemptingBlindTransfer;
    if (!joined && !call.isExternal())
        return;
    // An outside call that is not joined goes out as "conference", and a conference wins over a
    // blind transfer when both flags are set. onParticipantCreated accepts exactly these three
    // words, so a change here needs one there.
    const std::string type = !joined || call.isInConference   ? "conference"
                             : call.isAttemptingBlindTransfer ? "blind"
                                                              : "attended";
    const std::string consent =
        call.recordingConsent ? (*call.recordingConsent ? "true" : "false") : "null";
    Log::d("CallRecordingBloc: SaveCallConsentEvent: callType: " + type +
           ", callId:" + call.lumoraCallId + ", cdrCallId:" + call.cdrCallId +
           ", hasConsent: " + consent + ", toUser: " + text("id"));
    // The user id is that of the other party and not of the signed-in user, since
    // onParticipantCreated drops records whose user id is not its own user's.
    _ports.participants->sendParticipantEvent({.callId = call.lumoraCallId,
                                               .consentGranted = call.recordingConsent,
                                               .eventType = type,
                                               .interactionId = call.queueInteractionId,
                                               .userId = text("id"),
                                               .cdrCallId = call.cdrCallId});
}

QCoro::Task<> CallRecordingBloc::onSaveConsent(SaveCallConsentEvent e,
                                               Emitter<CallRecordingState> emit) {
    auto call = consentCall(e.callId);
    if (!call)
        co_return;
    if (!e.consentGranted)
        markRecordingConsentDenied("consent saved as declined for " + call->cdrCallId);
    // Read after the denial above has raised the number, so a declined save does not see its own
    // increase as someone else's.
    const int seq = _consentSeq;
    const auto before = state().status;
    emit(state().copyWith(RecStatus::DISABLED));
    // Stays empty when the save throws, so that an exception takes the same failure path as a none
    // result.
    std::optional<bool> saved;
    try {
        auto pending = _ports.consent->save(*call, e.consentGranted);
        saved = co_await std::move(pending);
    } catch (const std::exception& error) {
        Log::d(std::string("CallRecordingBloc: SaveCallConsentEvent: save failed: ") +
               error.what());
    }
    if (emit.isDone())
        co_return;
    if (!saved) {
        // The answer was not stored: shown as a failure, the status as it was.
        emit(state().copyWith(before == RecStatus::DISABLED ? RecStatus::CONSENT_REQUIRED : before,
                              RecordingFailure::ConsentSave));
        co_return;
    }
    // Read again because the consent may have changed during the save; a call that has ended is
    // represented by the copy from before.
    auto now = find(e.callId).value_or(*call);
    // The service has stored a grant that is out of date: with 4 remembered and 5 found, a denial
    // came during the save. The grant is not applied to the call.
    if (*saved && e.consentGranted && seq != _consentSeq) {
        setRecorded(now.id, false);
        if (now.recordingConsent == false) {
            Log::d(
                "CallRecordingBloc: SaveCallConsentEvent: granted save superseded by a consent "
                "denial — re-saving declined for callId: " +
                now.lumoraCallId + ", cdrCallId: " + now.cdrCallId);
            // The service now holds the grant, so the refusal is saved over it. This cannot repeat
            // itself, because a declined save does not enter the branch for superseded grants.
            add(SaveCallConsentEvent{now.id, false});
            emit(state().copyWith(RecStatus::DENIED));
        } else {
            Log::d(
                "CallRecordingBloc: SaveCallConsentEvent: granted save superseded (consent still "
                "pending) — not applying grant for callId: " +
                now.lumoraCallId + ", cdrCallId: " + now.cdrCallId);
            // A denial was signalled but no refusal is stored on the call, so the status returns
            // to NONE instead of claiming one.
            emit(state().copyWith(RecStatus::NONE));
        }
        co_return;
    }
    if (*saved) {
        setRecorded(now.id, e.consentGranted);
        setConsent(now.id, e.consentGranted);
        if (e.consentGranted)
            _ports.calls->recordingStarted(now.id);
        emit(state().copyWith(e.consentGranted ? RecStatus::RECORDING : RecStatus::DENIED));
    } else {
        // The service answered but reported no success. Whatever the user said, the call then
        // counts as refused and not recorded, with NONE as its status instead of DENIED.
        setConsent(now.id, false);
        setRecorded(now.id, false);
        emit(state().copyWith(RecStatus::NONE));
    }
    // As the call holds it now; a call that has ended meanwhile is reported with this answer.
    auto reported = find(now.id);
    if (!reported) {
        reported = now;
        reported->recordingConsent = *saved ? e.consentGranted : false;
        reported->isRecorded = *saved && e.consentGranted;
    }
    reportConsentToOtherLeg(*reported);
}

void CallRecordingBloc::onUpdateConsent(UpdateRecordingConsentEvent e,
                                        Emitter<CallRecordingState> emit) {
    // DISABLED is what a start or a save shows while it waits, and that request will set the
    // status itself. An update arriving then is dropped, not kept for later.
    if (state().status == RecStatus::DISABLED)
        return;
    const auto next = !e.consentGranted   ? RecStatus::CONSENT_REQUIRED
                      : *e.consentGranted ? RecStatus::RECORDING
                                          : RecStatus::DENIED;
    // Without a current call there are no flags to write, but the status below still changes.
    if (auto call = current()) {
        setRecorded(call->id, e.consentGranted.value_or(false));
        setConsent(call->id, e.consentGranted);
        if (e.consentGranted == true)
            _ports.calls->recordingStarted(call->id);
    }
    emit(state().copyWith(next));
}

void CallRecordingBloc::onChangeState(ChangeRecordingStateEvent e,
                                      Emitter<CallRecordingState> emit) {
    const auto now = state().status;
    // A late "not started" must not hide a recording that is running or paused. Other statuses
    // pass, even during a recording.
    if (e.status == RecStatus::RECORDING_NOT_STARTED &&
        (now == RecStatus::RECORDING || now == RecStatus::PAUSE)) {
        Log::d(std::string("CallRecordingBloc: ignoring stale RECORDING_NOT_STARTED transition "
                           "while ") +
               recordingStatusName(now));
        return;
    }
    emit(state().copyWith(e.status));
}

void CallRecordingBloc::onReset(ResetEvent, Emitter<CallRecordingState> emit) {
    // Forgetting the key lets the same call start automatically again, provided it is not marked
    // as recorded. The consent number is left alone, since setting it back could make an outdated
    // request look current.
    _lastAutoStartKey.reset();
    emit(state().copyWith(RecStatus::NONE));
}

void CallRecordingBloc::applyServiceAnswer(const CallParticipantCreatedEvent& e) {
    Log::d("CallRecordingBloc: callParticipantCreated: " + feedFields(e));
    reportAppEvent("call participant announced");
    // Has to be added before followServiceAnswer adds its start: that start shows DISABLED, and an
    // update handled during it would be dropped.
    add(UpdateRecordingConsentEvent{e.consentGranted});
}

void CallRecordingBloc::followServiceAnswer(const CallInfo& call,
                                            const CallParticipantCreatedEvent& e,
                                            const std::string& prefix, const std::string& label) {
    // Without an answer there is nothing to save or act on; the update event added earlier has
    // already asked for CONSENT_REQUIRED.
    if (!e.consentGranted)
        return;
    // Saved straight through the port. SaveCallConsentEvent would also change the status and
    // report the answer on to the other leg, from which this one may have come.
    if (_ports.consent) {
        QCoro::Task<> dropped = saveUnawaited(_ports.consent, call, *e.consentGranted);
    }
    if (*e.consentGranted) {
        Log::d(prefix + call.lumoraCallId + ", userCallDataId: " + call.cdrCallId +
               ", interactionId: " + call.queueInteractionId +
               ", userId: " + e.userId.value_or("") + ", callType: " + e.eventType.value_or("") +
               ", consent: true");
        add(StartRecordingOnConsentEvent{call.id});
    } else {
        Log::d("CallRecordingBloc: StopRecordingOnConsentDeniedEvent: " + label +
               "userCallDataId: " + call.cdrCallId + ", callId: " + call.lumoraCallId +
               ", callType: " + e.eventType.value_or(""));
        reportAppEvent("recording stopped for a declined consent");
        add(StopRecordingOnConsentDeniedEvent{call.id});
    }
}

QCoro::Task<> CallRecordingBloc::onParticipantCreated(CallParticipantCreatedEvent e,
                                                      Emitter<CallRecordingState> emit) {
    if (!consentApplies())
        co_return;
    const auto me = _ports.storedUserId ? _ports.storedUserId() : std::nullopt;
    // The feed may carry records of other users. When the signed-in user's id is not known, no
    // record can be matched and each one is ignored.
    if (!e.userId || e.userId->empty() || !me || *e.userId != *me)
        co_return;
    const std::string type = e.eventType.value_or("");
    if (type != "blind" && type != "attended" && type != "conference") {
        Log::d("CallRecordingBloc: callParticipantCreated ignored — eventType=" +
               e.eventType.value_or("<none>") +
               " is not a transfer/merge event (extension-only signal)");
        co_return;
    }
    if (type == "blind") {
        if (_ports.clock) {
            // The current call is looked up after this wait, not before, so the answer goes to the
            // call as it has settled. Without a clock there is no wait.
            co_await delay(*_ports.clock, kBlindTransferSettle);
            if (emit.isDone())
                co_return;
        }
        applyServiceAnswer(e);
        if (auto call = current())
            followServiceAnswer(
                *call, e, "CallRecordingBloc: callParticipantCreated: BlindTransfer callId: ", "");
        co_return;
    }
    if (type == "conference") {
        applyServiceAnswer(e);
        if (auto call = current())
            followServiceAnswer(
                *call, e, "CallRecordingBloc: callParticipantCreated: conference callId: ", "");
        co_return;
    }
    // An attended transfer's new leg was never asked: the user asks it now.
    Log::d("CallRecordingBloc: callParticipantCreated: " + feedFields(e));
    reportAppEvent("call participant announced");
    const auto call = current();
    if (!call)
        co_return;
    if (!e.consentGranted) {
        // Just the id is kept for the callback: another call may be current by the time the user
        // answers, and the events it adds find this one by its id.
        const std::string id = call->id;
        showConsentBanner(consentMessage(), [this, id](ConsentRequest::Answer answer) {
            using Answer = ConsentRequest::Answer;
            Log::d(std::string("CallRecordingBloc: attended consent dialog: consentType: ") +
                   (answer == Answer::YES  ? "ConsentType.YES"
                    : answer == Answer::NO ? "ConsentType.NO"
                                           : "ConsentType.DISMISS"));
            applyConsentAnswer(id, answer);
        });
        co_return;
    }
    // The record already carries an answer, so the user is not asked and it is applied as it would
    // be for a conference.
    applyServiceAnswer(e);
    if (auto again = current())
        followServiceAnswer(*again, e,
                            "CallRecordingBloc: callParticipantCreated: attended: ", "attended: ");
}

}  // namespace vennari::dial
