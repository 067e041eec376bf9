#include "app/features/dial/data/call_recording_service.h"

#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari::dial {

namespace {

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
        auto pending =
            run(kind, graphql::InputCallRecordingInput({.callId = callId, .sipCallId = sipCallId}));
        const auto result = co_await std::move(pending);
        details.success = result.success;
        for (const auto& e : result.errors.value_or(std::vector<graphql::ResultError>{}))
            details.error += (details.error.empty() ? "" : "; ") + e.message;
    } catch (...) {
        // A request that did not go through is a failure, never a success.
        details.error = errorText(std::current_exception());
        Log::printWrapped("CallRecordingService: " + details.error);
    }
    co_return details;
}

QCoro::Task<std::optional<bool>> ServiceRecordingConsent::save(callbloc::CallInfo call,
                                                               bool granted) {
    auto userTask = ServiceClient::userId();
    const auto userId = co_await std::move(userTask);
    if (!userId || userId->empty()) {
        Log::d("CallConsentService: save skipped — user ID not found");
        co_return std::nullopt;
    }
    auto customerTask = ServiceClient::customerId();
    const auto customerId = co_await std::move(customerTask);
    if (!customerId || customerId->empty()) {
        Log::d("CallConsentService: save skipped — customer ID not found");
        co_return std::nullopt;
    }
    const bool queue = !call.queueInteractionId.empty();
    if (!queue && ascii::trimmed(call.cdrCallId).empty()) {
        Log::d("CallConsentService: save skipped — CDR Call ID not available");
        co_return std::nullopt;
    }
    const auto party =
        call.participants.empty() ? callbloc::Json::object() : call.participants.front();
    auto text = [&](const char* key) {
        const auto it = party.find(key);
        return it != party.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    auto name = ascii::trim(text("fullName"));
    if (name.empty())
        name = ascii::trim(text("firstName") + " " + text("lastName"));
    CallConsentService::Consent consent{.callId = call.lumoraCallId,
                                        .userCallDataId = call.cdrCallId,
                                        .consentGranted = granted,
                                        .contactId = std::nullopt,
                                        .contactName = name.empty() ? "Unknown" : name,
                                        .contactNumber = text("formattedPhoneNumber"),
                                        .interactionId = call.queueInteractionId};
    if (const auto id = text("id"); !id.empty())
        consent.contactId = id;
    try {
        auto pending = CallConsentService().saveDeskphoneCallRecordingConsent(consent);
        co_return co_await std::move(pending);
    } catch (...) {
        Log::d("CallConsentService: " + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

}  // namespace vennari::dial
