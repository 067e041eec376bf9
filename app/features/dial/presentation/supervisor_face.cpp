/*
 * Carries a supervisor's mode change round in a loop between two state holders. switchMode sends
 * the request to the supervisor holder, the follower hears the answer and passes an accepted mode
 * to the call holder, and the new call state makes the face announce a change. The face stores no
 * mode of its own: it works the mode out from the current call at each read, so the old mode shows
 * until the answer has gone round.
 */
#include "app/features/dial/presentation/supervisor_face.h"

#include <utility>

#include "app/components/app_toast_controller.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/mwb/mwb_bloc.h"
#include "app/utils/ascii_text.h"

namespace vennari::dial {

using sip::MonitorWhisperBargeMode;

namespace {

// The face's modes and the service's, one pair each; Off has no service mode and goes as a
// monitor, and an unknown service mode shows as one.
constexpr std::pair<SupervisorFace::Mode, MonitorWhisperBargeMode> kModes[] = {
    {SupervisorFace::Monitor, MonitorWhisperBargeMode::MONITOR},
    {SupervisorFace::Whisper, MonitorWhisperBargeMode::WHISPER},
    {SupervisorFace::Barge, MonitorWhisperBargeMode::BARGE},
};

SupervisorFace::Mode faceMode(MonitorWhisperBargeMode mode) {
    for (const auto& [face, service] : kModes)
        if (service == mode)
            return face;
    return SupervisorFace::Monitor;
}

MonitorWhisperBargeMode serviceMode(SupervisorFace::Mode mode) {
    for (const auto& [face, service] : kModes)
        if (face == mode)
            return service;
    return MonitorWhisperBargeMode::MONITOR;
}

}  // namespace

// The call is tested before it is read and an empty list is ruled out before front(), which is
// undefined on an empty container.
std::optional<sip::MwbParticipant> supervisorParticipantOf(const callbloc::CallState& s) {
    if (!s.isInCall() || !s.call || !s.call->isMwb() || s.call->mwbParticipants.empty())
        return std::nullopt;
    return s.call->mwbParticipants.front();
}

SupervisorSessionFollower::SupervisorSessionFollower(callbloc::CallBloc& calls, MWBBloc& sessions) {
    _sessions = sessions.listen([&calls](const MWBState& s) {
        if (s.status == MWBEnum::FAILED) {
            AppToastController::instance().showToast(s.errorMessage);
            // Looked for anywhere in the text and in either case, so a failed mode switch answered
            // with "Error: No Active Call" also resets the call screen; other failed switches stop
            // at the toast.
            const bool gone =
                ascii::lower(s.errorMessage).find("no active call") != std::string::npos;
            if (s.failedOperation == MWBOperation::hangup || gone)
                calls.add(callbloc::CallInitialEvent{});
        } else if (s.status == MWBEnum::SUCCESS) {
            // The answer may come after the call has gone, so the call is looked up afresh and a
            // plain call is left untouched.
            const auto& now = calls.state();
            if (now.call && now.call->isMwb())
                calls.add(callbloc::OnMwbModeChangedCallEvent{now.call->id, s.mwbParticipant});
        }
    });
}

SupervisorFace::SupervisorFace(QObject* parent) : ScopedFace(parent) {}

SupervisorFace::~SupervisorFace() {
    _calls.cancel();
}

void SupervisorFace::build(CallScope& scope) {
    _calls = scope.calls().listen([this](const callbloc::CallState&) { Q_EMIT stateChanged(); });
}

std::optional<sip::MwbParticipant> SupervisorFace::participant() const {
    if (!_scope || !_scope->supervisor())
        return std::nullopt;
    return supervisorParticipantOf(_scope->calls().state());
}

bool SupervisorFace::active() const {
    return participant().has_value();
}

SupervisorFace::Mode SupervisorFace::mode() const {
    const auto p = participant();
    return p ? faceMode(p->mode) : Off;
}

void SupervisorFace::switchMode(Mode mode) {
    auto p = participant();
    if (!p || mode == Off)
        return;
    const auto next = serviceMode(mode);
    if (next == p->mode)
        return;
    sip::MwbParticipant asked;
    asked.managerId = p->managerId;
    asked.destCallId = p->destCallId;
    asked.mode = next;
    // Needs no null check: participant() gave a value, which it does not do without a scope and
    // its supervisor holder.
    _scope->supervisor()->add(MWBSwitchModeEvent{asked});
}

}  // namespace vennari::dial
