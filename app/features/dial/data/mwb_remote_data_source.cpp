/*
 * Sends the mode change and the end of a supervisor's session as GraphQL mutations. Each public
 * method pairs a mutation with its answer fields and hands both to sendMutation, which builds the
 * input, awaits the answer and turns an exception into a logged empty result. Callers therefore
 * see a failed request as an empty optional, and a refusal by the service as an answer carrying
 * its errors.
 */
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
    // MONITOR shares this return with a value outside the enumeration, so the function yields a
    // mode on every path.
    return graphql::CallMode::MONITOR;
}

// The session's ids and mode; the caller id and its name are not sent.
graphql::InputMWBInput inputOf(const sip::MwbParticipant& p) {
    return graphql::InputMWBInput(
        {.managerId = p.managerId, .destCallId = p.destCallId, .mode = callModeOf(p.mode)});
}

using MwbMutation = QCoro::Task<graphql::GenericStringValueResult> (*)(graphql::InputMWBInput,
                                                                       graphql::Json);

// One of the session's mutations for the participant; a failure is logged and answers nothing.
QCoro::Task<std::optional<graphql::GenericStringValueResult>> sendMutation(
    MwbMutation mutation, const char* name, sip::MwbParticipant participant, graphql::Json fields) {
    try {
        auto pending = mutation(inputOf(participant), std::move(fields));
        // Awaited here rather than returned as a task, because only an exception raised inside
        // this try reaches the handler below.
        co_return co_await std::move(pending);
    } catch (...) {
        Log::printWrapped(std::string("MWBRemoteDataSourceImpl: ") + name +
                          " failed: " + errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBRemoteDataSourceImpl::modifyMWB(
    sip::MwbParticipant participant) {
    static const auto fields = selectionFromText("success errors { code message details } value");
    // The shared selection is copied into the call, so sendMutation can move its own copy away and
    // leave this one whole for the next request.
    return sendMutation(&graphql::Mutation::modifyMWB, "modifyMWB", std::move(participant), fields);
}

QCoro::Task<std::optional<graphql::GenericStringValueResult>> MWBRemoteDataSourceImpl::hangUpMWB(
    sip::MwbParticipant participant) {
    // Unlike the mode change, this asks for no value: the success flag and the errors are all that
    // is read back.
    static const auto fields = selectionFromText("success errors { code message details }");
    return sendMutation(&graphql::Mutation::stopMWB, "stopMWB", std::move(participant), fields);
}

}  // namespace vennari::dial
