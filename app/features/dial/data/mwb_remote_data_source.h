// The service side of a supervisor's monitor, whisper or barge session: changing its mode
// (`modifyMWB`) and ending it (`stopMWB`). The interface lets tests answer in memory; the
// implementation sends the mutations. No state; UI thread.
#pragma once

#include <optional>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"
#include "app/sip/call_layer/mwb_participant.h"

namespace vennari::dial {

class MWBRemoteDataSource {
public:
    virtual ~MWBRemoteDataSource() = default;
    // The service's answer; none when the request could not be made (logged).
    virtual QCoro::Task<std::optional<graphql::GenericStringValueResult>> modifyMWB(
        sip::MwbParticipant participant) = 0;
    virtual QCoro::Task<std::optional<graphql::GenericStringValueResult>> hangUpMWB(
        sip::MwbParticipant participant) = 0;
};

class MWBRemoteDataSourceImpl final : public MWBRemoteDataSource {
public:
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> modifyMWB(
        sip::MwbParticipant participant) override;
    QCoro::Task<std::optional<graphql::GenericStringValueResult>> hangUpMWB(
        sip::MwbParticipant participant) override;
};

}  // namespace vennari::dial
