#include "app/features/dial/bloc/mwb/mwb_bloc.h"

#include <exception>

#include "app/features/dial/data/mwb_repository.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/service_errors.h"

namespace vennari::dial {

namespace {

// The service's first error message, when it gave any.
std::optional<std::string> firstError(const std::optional<graphql::GenericStringValueResult>& r) {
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

// A request that raises leaves the state as it was.
QCoro::Task<> MWBBloc::onSwitchMode(MWBSwitchModeEvent event, Emitter<MWBState> emit) {
    std::optional<graphql::GenericStringValueResult> result;
    try {
        auto pending = _useCase.modifyMWB(event.participant);
        result = co_await std::move(pending);
    } catch (...) {
        if (!emit.isDone())
            Log::d("MWBBloc: switching the mode failed: " + errorText(std::current_exception()));
        co_return;
    }
    if (emit.isDone())
        co_return;
    if (result && result->success)
        emit(state().copyWith(MWBEnum::SUCCESS, event.participant));
    else if (auto error = firstError(result))
        emit(state().copyWith(MWBEnum::FAILED, std::nullopt, *error, MWBOperation::switchMode));
    emit(state().copyWith(MWBEnum::INITIAL, std::nullopt, std::nullopt, std::nullopt, true));
}

// A stop that succeeds emits no SUCCESS: the service's hang-up of the leg ends the call.
QCoro::Task<> MWBBloc::onHangUp(MWBHangUpEvent event, Emitter<MWBState> emit) {
    std::optional<graphql::GenericStringValueResult> result;
    try {
        auto pending = _useCase.hangUpMWB(event.participant);
        result = co_await std::move(pending);
    } catch (...) {
        if (!emit.isDone())
            Log::d("MWBBloc: ending the session failed: " + errorText(std::current_exception()));
        co_return;
    }
    if (emit.isDone())
        co_return;
    if (auto error = firstError(result))
        emit(state().copyWith(MWBEnum::FAILED, std::nullopt, *error, MWBOperation::hangup));
    emit(state().copyWith(MWBEnum::INITIAL, std::nullopt, std::nullopt, std::nullopt, true));
}

}  // namespace vennari::dial
