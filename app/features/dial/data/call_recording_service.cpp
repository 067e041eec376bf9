/*
 * Sends one recording request and folds its outcome into a single success flag and text. The
 * method send builds the input from the two call ids, run picks the mutation for the kind, and the
 * four mutations share one selection of answer fields. An exception on the way ends up in the same
 * result type as an answer, so the optional returned here is always filled.
 */
#include "app/features/dial/data/call_recording_service.h"

#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"

namespace vennari::dial {

namespace {

// Parsed on the first call and kept for the life of the process; callers get a reference to the
// one instance.
const graphql::Json& selection() {
    static const auto fields = selectionFromText(
        "success errors { code message details } "
        "value { recordingId callId sipCallId stop start pause resume }");
    return fields;
}

QCoro::Task<graphql::MutationCallRecordingDetails> run(CallRecordingRequests::Kind kind,
                                                       graphql::InputCallRecordingInput input) {
    using Kind = CallRecordingRequests::Kind;
    switch (kind) {
        case Kind::Start:
            return graphql::Mutation::startCallRecording(std::move(input), selection());
        case Kind::Stop:
            return graphql::Mutation::stopCallRecording(std::move(input), selection());
        case Kind::Pause:
            return graphql::Mutation::pauseCallRecording(std::move(input), selection());
        // Resume leaves the switch for the return below it, so the function has a result on every
        // path.
        case Kind::Resume:
            break;
    }
    return graphql::Mutation::resumeCallRecording(std::move(input), selection());
}

}  // namespace

QCoro::Task<std::optional<CallRecordingDetails>> CallRecordingService::send(Kind kind,
                                                                            std::string callId,
                                                                            std::string sipCallId) {
    CallRecordingDetails details;
    try {
        // Made inside the try, so that an exception while the request is being built is caught
        // like one raised while it is awaited.
        auto pending =
            run(kind, graphql::InputCallRecordingInput({.callId = callId, .sipCallId = sipCallId}));
        const auto result = co_await std::move(pending);
        details.success = result.success;
        // The separator goes in only once there is text: errors "A" and "B" give "A; B", and a
        // lone "A" stays "A".
        for (const auto& e : result.errors.value_or(std::vector<graphql::ResultError>{}))
            details.message += (details.message.empty() ? "" : "; ") + e.message;
    } catch (...) {
        // A request that did not go through is a failure, never a success.
        details.message = errorText(std::current_exception());
        Log::printWrapped("CallRecordingService: " + details.message);
    }
    co_return details;
}

}  // namespace vennari::dial
