#include "app/features/dial/data/mwb_remote_data_source.h"

#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari::dial {

namespace {

graphql::CallMode callModeOf(sip::MonitorWhisperBargeMode mode) {
    switch (mode) {
        case sip::MonitorWhisperBargeMode::WHISPER:
            return graphql::CallMode::WHISPER;
        case sip::MonitorWhisperBargeMode::BARGE:
            return graphql::CallMode::BARGE;
        case sip::MonitorWhisperBargeMode::MONITOR:
            break;
    }
    return graphql::CallMode::MONITOR;
}

// The session's ids and mode; the caller id and its name are not sent.
graphql::InputMWBInput inputOf(const sip::MwbParticipant& p) {
    return graphql::InputMWBInput(
        {.managerId = p.managerId, .destCallId = p.destCallId, .mode = callModeOf(p.mode)});
}

}  // namespace

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBRemoteDataSourceImpl::modifyMWB(
    sip::MwbParticipant participant) {
    static const auto fields = selectionFromText("success errors { code message details } value");
    try {
        auto pending = graphql::Mutation::modifyMWB(inputOf(participant), fields);
        co_return co_await std::move(pending);
    } catch (...) {
        Log::printWrapped("MWBRemoteDataSourceImpl: modifyMWB failed: " +
                          errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBRemoteDataSourceImpl::hangUpMWB(
    sip::MwbParticipant participant) {
    static const auto fields = selectionFromText("success errors { code message details }");
    try {
        auto pending = graphql::Mutation::stopMWB(inputOf(participant), fields);
        co_return co_await std::move(pending);
    } catch (...) {
        Log::printWrapped("MWBRemoteDataSourceImpl: stopMWB failed: " +
                          errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace vennari::dial
