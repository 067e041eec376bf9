#include "app/features/dial/data/mwb_repository.h"

namespace vennari::dial {

// The next layer is read before the first await; the tasks hold only their participant.
QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBRepositoryImpl::modifyMWB(
    sip::MwbParticipant participant) {
    return _remote.modifyMWB(std::move(participant));
}

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBRepositoryImpl::hangUpMWB(
    sip::MwbParticipant participant) {
    return _remote.hangUpMWB(std::move(participant));
}

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBUseCase::modifyMWB(
    sip::MwbParticipant participant) {
    return _repository.modifyMWB(std::move(participant));
}

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBUseCase::hangUpMWB(
    sip::MwbParticipant participant) {
    return _repository.hangUpMWB(std::move(participant));
}

}  // namespace vennari::dial
