// QML face of a supervisor's session on the in-call screen: whether the shown call is one
// (its INVITE named a target call and the session's participant is on it), its mode, and the
// mode buttons and hang-up, which go to MWBBloc rather than to the call state holder. What
// MWBBloc answers is followed by SupervisorSessionFollower, which the session keeps.
//
// UI thread; owned by the QML object tree; the holders it reads come from the call scope.
#pragma once

#include <QtQml/qqmlregistration.h>
#include <QString>
#include <optional>

#include "app/core/state/subscription.h"
#include "app/features/dial/presentation/call_face.h"
#include "app/sip/call_layer/mwb_participant.h"

namespace vennari::callbloc {
class CallBloc;
}

namespace vennari::dial {

class MWBBloc;

// Follows MWBBloc for as long as the session lives, whichever screen is up (the call header
// ends a session from any tab or page, and an answer may come after the user left the keypad
// tab): a failure is toasted, and a failed end, or a session the service no longer has, returns
// the call screen to the dial pad; an accepted mode is applied to the call.
//
// UI thread. Owned by the session beside the two holders, which outlive it.
class SupervisorSessionFollower {
public:
    SupervisorSessionFollower(callbloc::CallBloc& calls, MWBBloc& sessions);

private:
    Subscription _sessions;
};

class SupervisorFace : public vennari::ScopedFace, public vennari::ScopeOf<CallScope> {
    Q_OBJECT
    QML_NAMED_ELEMENT(SupervisorFace)
    Q_PROPERTY(bool active READ active NOTIFY stateChanged)
    // The supervisor's mode; Off when not active.
    Q_PROPERTY(Mode mode READ mode NOTIFY stateChanged)

public:
    enum Mode { Off, Monitor, Whisper, Barge };
    Q_ENUM(Mode)
    explicit SupervisorFace(QObject* parent = nullptr);
    ~SupervisorFace() override;

    bool active() const;
    Mode mode() const;

    // Asks the service for the mode; the mode already on does nothing.
    Q_INVOKABLE void switchMode(vennari::dial::SupervisorFace::Mode mode);

protected:
    void build(CallScope& scope) override;

private:
    // The shown call's first supervisor participant, when the face is active.
    std::optional<sip::MwbParticipant> participant() const;

    Subscription _calls;
};

}  // namespace vennari::dial
