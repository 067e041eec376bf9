/*
 * Turns a supervisor's two events into one request each, and the answer into states. Both handlers
 * hand over to send, which picks the use case's call by operation, awaits it and emits SUCCESS or
 * FAILED where one applies, then INITIAL. States are built with copyWith from the current one, so
 * the last accepted participant and the last error text carry over from request to request.
 */
#include "app/features/dial/bloc/mwb/mwb_bloc.h"

#include <exception>

#include "app/features/dial/data/mwb_repository.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari::dial {

namespace {

// The service's first error message, when it gave any.
std::optional<std::string> firstError(const std::optional<graphql::GenericStringValueResult>& r) {
    // An absent answer, an absent error list and an empty one all count as no error, so front() is
    // reached only with an element there.
    if (!r || !r->errors || r->errors->empty())
        return std::nullopt;
    return r->errors->front().message;
}

}  // namespace

MWBState MWBState::copyWith(MWBEnum nextStatus, std::optional<sip::MwbParticipant> participant,
                            std::optional<std::string> error, std::optional<MWBOperation> failed,
                            bool clearFailedOperation) const {
    MWBState next = *this;
    next.status = nextStatus;
    if (participant)
        next.mwbParticipant = std::move(*participant);
    if (error)
        next.errorMessage = std::move(*error);
    if (failed)
        next.failedOperation = failed;
    if (clearFailedOperation)
        next.failedOperation.reset();
    return next;
}

MWBBloc::MWBBloc(MWBUseCase& useCase) : Bloc("MWBBloc", MWBState{}), _useCase(useCase) {
    on(&MWBBloc::onSwitchMode);
    on(&MWBBloc::onHangUp);
}

MWBBloc::~MWBBloc() = default;

QCoro::Task<> MWBBloc::onSwitchMode(MWBSwitchModeEvent event, Emitter<MWBState> emit) {
    // Awaited rather than started and left: send takes the emitter by reference, and that emitter
    // lives in this handler's frame until send is done.
    co_await send(MWBOperation::switchMode, std::move(event.participant), emit);
}

QCoro::Task<> MWBBloc::onHangUp(MWBHangUpEvent event, Emitter<MWBState> emit) {
    co_await send(MWBOperation::hangup, std::move(event.participant), emit);
}

// A request that raises leaves the state as it was.
QCoro::Task<> MWBBloc::send(MWBOperation operation, sip::MwbParticipant participant,
                            Emitter<MWBState>& emit) {
    const bool switching = operation == MWBOperation::switchMode;
    std::optional<graphql::GenericStringValueResult> result;
    try {
        auto pending =
            switching ? _useCase.modifyMWB(participant) : _useCase.hangUpMWB(participant);
        // The request took its own copy of the participant, since this one is still needed for the
        // SUCCESS state below.
        result = co_await std::move(pending);
    } catch (...) {
        if (!emit.isDone())
            Log::d(std::string("MWBBloc: ") +
                   (switching ? "switching the mode" : "ending the session") +
                   " failed: " + errorText(std::current_exception()));
        co_return;
    }
    // The emitter may have finished while the request was out, and then nothing more is emitted.
    if (emit.isDone())
        co_return;
    // A stop that succeeds emits no SUCCESS: the service's hang-up of the leg ends the call.
    if (switching && result && result->success)
        emit(state().copyWith(MWBEnum::SUCCESS, std::move(participant)));
    else if (auto error = firstError(result))
        emit(state().copyWith(MWBEnum::FAILED, std::nullopt, *error, operation));
    // Only the status and the failed operation are reset; the error text and the participant stay
    // in the state.
    emit(state().copyWith(MWBEnum::INITIAL, std::nullopt, std::nullopt, std::nullopt, true));
}

}  // namespace vennari::dial
