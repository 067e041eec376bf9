/*
 * Shows the current call in a page header and lets the user answer, decline, merge, hang up or
 * return to it; a second, smaller face tells whether the call button may be used. The header's
 * texts and flags are worked out from the call state on each read, so only the seconds, the shown
 * flag and the last badge are kept. Its call actions test the state at once, then run later
 * through one helper, and accept, merge and hang-up compare the call's id again there, since the
 * call may have changed meanwhile.
 */
#include "app/features/dial/presentation/call_face.h"

#include <QMetaObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/presentation/call_button_bloc.h"
#include "app/features/dial/presentation/call_face_support.h"
#include "app/features/dial/presentation/call_screen_rules.h"
#include "app/loggers/app_logger.h"

namespace vennari::dial {

namespace {
using call_face_support::declineLater;
using call_face_support::hasOtherLeg;
using call_face_support::q;
using call_face_support::runLater;
using call_face_support::shownName;
}  // namespace

// ---- call header face ---------------------------------------------------------------------

namespace {
// Tells one header's badge from another's in the application state.
uint64_t nextHeaderBody() {
    static uint64_t serial = 0;
    // Incremented before it is returned, so the first header gets 1 and the next 2.
    return ++serial;
}
}  // namespace

CallHeaderFace::CallHeaderFace(QObject* parent) : ScopedFace(parent), _body(nextHeaderBody()) {}

CallHeaderFace::~CallHeaderFace() {
    // Both listeners capture this, so they are cancelled before the members they use go away.
    _states.cancel();
    _timer.cancel();
}

void CallHeaderFace::build(CallScope& scope) {
    auto& calls = scope.calls();
    _states = calls.listen([this](const callbloc::CallState&) {
        Q_EMIT stateChanged();
        // The detail line depends on the call state as well as on the seconds: a hold changes it
        // without a timer tick.
        Q_EMIT detailChanged();
        storeBadge();
    });
    _timer = calls.callTimerSeconds().listen([this](const int& seconds) {
        _seconds = seconds;
        Q_EMIT detailChanged();
    });
    // Covers a call that is already up when the face is built, without waiting for its next state.
    storeBadge();
}

void CallHeaderFace::setShown(bool shown) {
    if (shown == _shown)
        return;
    _shown = shown;
    Q_EMIT shownChanged();
    storeBadge();
}

void CallHeaderFace::storeBadge() {
    const auto* s = state();
    if (!s || !_shown || !active() || !s->call) {
        // Only the local copy is forgotten; nothing is sent. Showing the header again for the same
        // call therefore stores its badge anew, since an empty _stored equals no badge.
        _stored.reset();
        return;
    }
    const auto& first = s->participants.empty() ? s->participantJson : s->participants.front();
    HeaderBadge badge{.callId = s->call->id,
                      .participant = first.dump(),
                      .callState = s->callState ? sip::toString(*s->callState) : std::string(),
                      .body = _body};
    // States also arrive for changes the badge does not carry; an equal badge is not sent twice.
    if (_stored == badge)
        return;
    _stored = badge;
    _scope->storeCallBadge(badge);
}

// Null until the face has a scope. The pointer leads to the bloc's live state, so deferred actions
// read the state afresh and do not keep it.
const callbloc::CallState* CallHeaderFace::state() const {
    return _scope ? &_scope->calls().state() : nullptr;
}

// A desk-phone call has no softphone leg to act on: its own card shows it.
bool CallHeaderFace::active() const {
    const auto* s = state();
    if (!s)
        return false;
    const auto body = bodyFor(*s);
    return body != CallBody::DialPad && body != CallBody::DeskPhoneConnecting;
}

QString CallHeaderFace::callerName() const {
    const auto* s = state();
    if (!s || !active())
        return {};
    return shownName(*s);
}

bool CallHeaderFace::ringing() const {
    const auto* s = state();
    if (!s || !active())
        return false;
    // Connecting covers both directions, so the call's direction decides: an outbound call being
    // set up is not ringing and reads "CONNECTING...".
    const auto body = bodyFor(*s);
    return body == CallBody::InboundWhileInCall ||
           (body == CallBody::Connecting && s->call->isIncoming());
}

QString CallHeaderFace::detail() const {
    const auto* s = state();
    if (!s || !active())
        return {};
    // Tested before Connecting, because an incoming call has that body too and would otherwise
    // read "CONNECTING...". An established call held at 59 seconds reads "ON HOLD · 00:59".
    if (ringing())
        return bodyFor(*s) == CallBody::InboundWhileInCall ? QStringLiteral("CALL WAITING")
                                                           : QStringLiteral("INCOMING CALL");
    if (bodyFor(*s) == CallBody::Connecting)
        return QStringLiteral("CONNECTING...");
    if (s->call->isOnHold)
        return QStringLiteral("ON HOLD · ") + q(callTimeText(_seconds));
    return q(callTimeText(_seconds));
}

bool CallHeaderFace::mergeable() const {
    const auto* s = state();
    return s && active() && !ringing() && bodyFor(*s) == CallBody::InCall &&
           s->call->isEstablished && !s->call->isEnded && !s->call->isMwb() &&
           s->call->isAddToCall && !s->call->isInConference && hasOtherLeg(*s);
}

void CallHeaderFace::later(std::function<void()> action) {
    // The deferred actions use _scope without a check of their own and rely on this condition.
    runLater(
        this, [this] { return _scope != nullptr; }, std::move(action));
}

// A call waiting behind another is taken with the first one held, never ended.
void CallHeaderFace::accept() {
    const auto* s = state();
    if (!s || !ringing())
        return;
    // Decided now and captured by value, so the choice between the two accept events matches what
    // the user saw when tapping.
    const bool waiting = bodyFor(*s) == CallBody::InboundWhileInCall;
    _scope->dismissNetworkAssessment(false);
    later([this, id = s->call->id, waiting] {
        const auto& now = _scope->calls().state();
        if (!now.call || now.call->id != id)
            return;
        if (waiting)
            _scope->calls().add(callbloc::OnHoldCallAndAcceptCallEvent{id});
        else
            _scope->calls().add(callbloc::OnAcceptCallEvent{id});
    });
}

void CallHeaderFace::decline() {
    const auto* s = state();
    if (!s || !ringing())
        return;
    // True marks a decline, which leaves more panels open than an answer does; see
    // headerAnswerKeepsPanel.
    _scope->dismissNetworkAssessment(true);
    declineLater(_scope, *s->call, [this](std::function<void()> run) { later(std::move(run)); });
}

void CallHeaderFace::merge() {
    const auto* s = state();
    if (!s || !mergeable())
        return;
    later([this, id = s->call->id] {
        const auto& now = _scope->calls().state();
        if (now.call && now.call->id == id)
            _scope->calls().add(callbloc::OnMergeCallEvent{id});
    });
}

// As the call screen's end button: a supervisor's session ends through the service.
void CallHeaderFace::hangUp() {
    const auto* s = state();
    if (!s || !active() || ringing())
        return;
    later([this, id = s->call->id] {
        const auto& now = _scope->calls().state();
        if (!now.call || now.call->id != id)
            return;
        if (auto* sessions = _scope->supervisor())
            if (auto supervisor = supervisorParticipantOf(now)) {
                sessions->add(MWBHangUpEvent{*supervisor});
                // Without this return the ordinary hang-up would be sent as well. With no
                // supervisor participant in the state, control falls through to it.
                return;
            }
        _scope->calls().add(callbloc::OnHangupCallEvent{id, "headerCallBadge"});
    });
}

void CallHeaderFace::showCall() {
    if (_scope && active())
        _scope->showCall();
}

// ---- call button face ----------------------------------------------------------------------

CallButtonFace::CallButtonFace(QObject* parent) : ScopedFace(parent) {}

CallButtonFace::~CallButtonFace() {
    // The listener is cancelled before the bloc that feeds it is destroyed.
    _states.cancel();
    _bloc.reset();
}

void CallButtonFace::build(CallScope& scope) {
    // Without a button port no bloc is made, and enabled() stays false.
    if (!scope.button())
        return;
    _bloc = std::make_unique<CallButtonBloc>(*scope.button(), scope.clock());
    _states = _bloc->listen([this](const CallButtonState&) { Q_EMIT stateChanged(); });
}

bool CallButtonFace::enabled() const {
    return _bloc && _bloc->state().enabled;
}

}  // namespace vennari::dial
