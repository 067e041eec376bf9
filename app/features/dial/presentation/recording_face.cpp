/*
 * Turns the recording control's state into the properties the in-call screen reads, and turns taps
 * into recording events. The face keeps no recording state of its own: build subscribes to the
 * control, the calls and the online flag, the subscriptions only emit change signals, and each
 * getter then reads the control afresh through bloc(). In the other direction tapRecord picks an
 * event from the current status or opens the consent question, and answerConsent passes the user's
 * reply on.
 */
#include "app/features/dial/presentation/recording_face.h"

#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"

namespace vennari::dial {

namespace {

using Status = CallRecordingEnum;

QString failureMessage(RecordingFailure failure) {
    switch (failure) {
        case RecordingFailure::None:
            return {};
        case RecordingFailure::Start:
            return QStringLiteral("Recording could not be started");
        case RecordingFailure::Stop:
            return QStringLiteral("Recording could not be stopped");
        case RecordingFailure::Pause:
            return QStringLiteral("Recording could not be paused");
        case RecordingFailure::Resume:
            return QStringLiteral("Recording could not be resumed");
        case RecordingFailure::ConsentSave:
            return QStringLiteral("The consent answer could not be saved");
    }
    // A value without a case above ends as no text.
    return {};
}

}  // namespace

RecordingFace::RecordingFace(QObject* parent) : ScopedFace(parent) {}

// The callbacks capture this, so they are cancelled before the face goes.
RecordingFace::~RecordingFace() {
    _states.cancel();
    _consent.cancel();
    _calls.cancel();
    _online.cancel();
}

void RecordingFace::build(CallScope& scope) {
    auto* recording = scope.recording();
    // Without a recording control nothing is subscribed; the getters then meet a null bloc() and
    // report status NONE, a disabled tile and no badge.
    if (!recording)
        return;
    _states = recording->listen([this](const CallRecordingState&) { Q_EMIT stateChanged(); });
    _consent = recording->consentChanges().listen([this](const bool&) { Q_EMIT consentChanged(); });
    // A monitored call disables the tile.
    _calls = scope.calls().listen([this](const callbloc::CallState&) { Q_EMIT stateChanged(); });
    _online = scope.onlineChanges([this] { Q_EMIT stateChanged(); });
    // A question may already be open when the scope arrives, so the consent properties are read
    // once without waiting for a change.
    Q_EMIT consentChanged();
}

CallRecordingBloc* RecordingFace::bloc() const {
    return _scope ? _scope->recording() : nullptr;
}

QString RecordingFace::status() const {
    auto* b = bloc();
    return QString::fromLatin1(recordingStatusName(b ? b->state().status : Status::NONE));
}

bool RecordingFace::tileEnabled() const {
    auto* b = bloc();
    if (!b || !b->mayRecord())
        return false;
    // A non-null bloc() implies a non-null _scope, so it is not tested again here.
    const auto& call = _scope->calls().state().call;
    if (call && call->isMwb())
        return false;
    const auto s = b->state().status;
    return s != Status::NONE && s != Status::DISABLED && s != Status::DENIED;
}

bool RecordingFace::tileActive() const {
    auto* b = bloc();
    return b && b->state().status == Status::RECORDING;
}

bool RecordingFace::recBadge() const {
    auto* b = bloc();
    return b && b->mayRecord() && b->state().status == Status::RECORDING;
}

CallFace::Consent RecordingFace::consentBadge() const {
    auto* b = bloc();
    if (!b || !b->consentApplies())
        return CallFace::NoConsent;
    // Denial is tested first. Otherwise consent shows as received only during recording, so PAUSE
    // gives no consent badge.
    if (b->state().status == Status::DENIED)
        return CallFace::ConsentDeclined;
    return recBadge() ? CallFace::ConsentReceived : CallFace::NoConsent;
}

QString RecordingFace::failureText() const {
    auto* b = bloc();
    return b ? failureMessage(b->state().failure) : QString();
}

bool RecordingFace::consentShown() const {
    auto* b = bloc();
    return b && b->consentRequest().has_value();
}

QString RecordingFace::consentMessage() const {
    auto* b = bloc();
    return b && b->consentRequest() ? QString::fromStdString(b->consentRequest()->message)
                                    : QString();
}

QString RecordingFace::consentLine() const {
    return QStringLiteral("<b>ANNOUNCE </b><i>\u201C") + consentMessage().toHtmlEscaped() +
           QStringLiteral("\u201D</i>");
}

QString RecordingFace::consentTooltip() const {
    return QStringLiteral("ANNOUNCE \u201C") + consentMessage() + QStringLiteral("\u201D");
}

void RecordingFace::tapRecord() {
    auto* b = bloc();
    // QML can call this at any time, so the tile's own condition is tested again.
    if (!b || !tileEnabled())
        return;
    switch (b->state().status) {
        case Status::RECORDING_NOT_STARTED:
            b->add(CallRecordingManualStartEvent{});
            return;
        case Status::RECORDING:
            b->add(CallRecordingPauseEvent{});
            return;
        case Status::PAUSE:
            b->add(CallRecordingResumeEvent{});
            return;
        // Leaves the switch to put the question below; no recording event is sent yet.
        case Status::CONSENT_REQUIRED:
            break;
        default:
            return;
    }
    const auto& call = _scope->calls().state().call;
    if (!call)
        return;
    // The answer acts on the call shown when the question was asked.
    const std::string callId = call->id;
    // The holder keeps the question, so the answer never outlives it.
    b->showConsentBanner(b->consentMessage(), [b, callId](ConsentRequest::Answer answer) {
        // The callback holds the control and the call's id but not the face, so an answer can
        // arrive after this screen is gone.
        b->applyConsentAnswer(callId, answer);
    });
}

void RecordingFace::answerConsent(int answer) {
    auto* b = bloc();
    if (!b)
        return;
    using A = ConsentRequest::Answer;
    // Any number other than 0 and 1 counts as a dismissal, so 2 and 7 act alike.
    b->answerConsent(answer == 0 ? A::YES : answer == 1 ? A::NO : A::DISMISS);
}

}  // namespace vennari::dial
