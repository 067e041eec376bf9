// MWBBloc: the supervisor's side of a monitor, whisper or barge session that is up: switching
// its mode and ending it through the service. Each request ends in INITIAL, so a FAILED or
// SUCCESS is seen once per request by the call screen, which toasts failures and applies a
// switched mode to the call.
//
// UI thread. Created by the session for the life of the window, over its use case (which the
// session owns and which outlives the holder).
#pragma once

#include <optional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/sip/call_layer/mwb_participant.h"

namespace vennari::dial {

class MWBUseCase;

enum class MWBEnum { INITIAL, SUCCESS, FAILED };
enum class MWBOperation { switchMode, hangup };

struct MWBState {
    MWBEnum status = MWBEnum::INITIAL;
    // The last participant the service accepted.
    sip::MwbParticipant mwbParticipant;
    std::string errorMessage;
    std::optional<MWBOperation> failedOperation;

    // Omitted values are kept; `clearFailedOperation` drops the failed operation even when one
    // is given.
    MWBState copyWith(MWBEnum nextStatus,
                      std::optional<sip::MwbParticipant> participant = std::nullopt,
                      std::optional<std::string> error = std::nullopt,
                      std::optional<MWBOperation> failed = std::nullopt,
                      bool clearFailedOperation = false) const;
    bool operator==(const MWBState&) const = default;
};

// Change the session to the participant's mode.
struct MWBSwitchModeEvent {
    sip::MwbParticipant participant;
};
// End the session.
struct MWBHangUpEvent {
    sip::MwbParticipant participant;
};

class MWBBloc : public Bloc<MWBState> {
public:
    explicit MWBBloc(MWBUseCase& useCase);
    ~MWBBloc() override;

private:
    QCoro::Task<> onSwitchMode(MWBSwitchModeEvent event, Emitter<MWBState> emit);
    QCoro::Task<> onHangUp(MWBHangUpEvent event, Emitter<MWBState> emit);
    // The operation's request for the participant, and the states its answer makes.
    QCoro::Task<> send(MWBOperation operation, sip::MwbParticipant participant,
                       Emitter<MWBState>& emit);

    MWBUseCase& _useCase;
};

}  // namespace vennari::dial
