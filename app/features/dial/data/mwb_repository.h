// MWBRepository and MWBUseCase: the supervisor session's requests passed through to the remote
// data source, as the state holder asks them. No state; UI thread; each holds its next layer,
// which outlives it.
#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/features/dial/data/mwb_remote_data_source.h"

namespace vennari::dial {

class MWBRepository {
public:
    virtual ~MWBRepository() = default;
    virtual QCoro::Task<std::optional<graphql::GenericStringValueResult>> modifyMWB(
        sip::MwbParticipant participant) = 0;
    virtual QCoro::Task<std::optional<graphql::GenericStringValueResult>> hangUpMWB(
        sip::MwbParticipant participant) = 0;
};

class MWBRepositoryImpl final : public MWBRepository {
public:
    explicit MWBRepositoryImpl(MWBRemoteDataSource& remote) : _remote(remote) {}
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> modifyMWB(
        sip::MwbParticipant participant) override;
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> hangUpMWB(
        sip::MwbParticipant participant) override;

private:
    MWBRemoteDataSource& _remote;
};

class MWBUseCase {
public:
    explicit MWBUseCase(MWBRepository& repository) : _repository(repository) {}
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> modifyMWB(
        sip::MwbParticipant participant);
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> hangUpMWB(
        sip::MwbParticipant participant);

private:
    MWBRepository& _repository;
};

}  // namespace vennari::dial
