/*
 * Sends call-related GraphQL operations for the signed-in user: participant events, the lookup of
 * a call's record ids, failed-call reports, recording consent and desk phone calls. Each method
 * builds a typed input, names the answer fields it wants through selectionFromText, awaits the
 * generated operation and reduces the answer to an optional value. The customer and user ids come
 * from ServiceClient where a method does not receive them from its caller. A failed request is
 * logged and becomes an empty answer, so callers test for none; the consent call alone also
 * throws, when it cannot establish the ids.
 */
#include "app/services/domain/call_record_services.h"

#include <QUuid>
#include <stdexcept>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/answer_or_none.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

// Blankness is judged on the trimmed text, but the original is returned untrimmed: "  " gives
// none, while " a " comes back as " a " with its spaces.
std::optional<std::string> nonBlank(const std::string& text) {
    if (ascii::trimmed(text).empty())
        return std::nullopt;
    return text;
}

}  // namespace

// Gives none on any failure, whether the customer id is missing or the request fails. The customer
// id is taken from the current access token; the user id is the one in the event, so the caller
// must have filled it in.
QCoro::Task<std::optional<graphql::CallParticipantResult>>
CallParticipantService::createCallParticipant(Event e, bool recordingState) {
    try {
        auto idTask = ServiceClient::customerId();
        const auto customerId = co_await std::move(idTask);
        if (!customerId)
            throw std::runtime_error(
                "Missing required IDs for callParticipantCreated subscription");
        // The id is generated anew on every call, so sending the same event twice submits two
        // different ids.
        const graphql::InputCreateCallParticipantInput input(
            {.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(),
             .callId = e.callId,
             .userId = e.userId,
             .customerId = *customerId,
             .recorded = e.recorded,
             .userCallDataId = e.userCallDataId,
             .contactId = e.contactId,
             .interactionId = e.interactionId,
             .eventType = e.eventType,
             .consentGranted = e.consentGranted});
        std::optional<graphql::CallParticipantResult> result;
        // This inner handler keeps a failed request from leaving the method: result stays none and
        // the log line below still records the input, with "null" as the result. The outer handler
        // covers what fails before that, such as the customer id.
        try {
            // recordingState changes only which fields are read back, adding recorded and
            // contactId. The input carries both values either way.
            auto pending = graphql::Mutation::createCallParticipant(
                input,
                selectionFromText(recordingState
                                      ? "id callId eventType userId customerId userCallDataId "
                                        "interactionId consentGranted recorded contactId"
                                      : "id callId eventType userId customerId userCallDataId "
                                        "interactionId consentGranted"),
                graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
            result = co_await std::move(pending);
        } catch (...) {
            Log::printWrapped("handle error " + errorText(std::current_exception()));
        }
        Log::d("CallParticipantService: createCallParticipant: " + input.toJson().dump() +
               ", Result: " + (result ? result->toJson().dump() : std::string("null")));
        co_return result;
    } catch (...) {
        Log::d("CallParticipantService: createCallParticipant: error: " +
               errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// Replaces the event's userId with the signed-in user's before handing it on, so whatever the
// caller put there is ignored. The result is dropped: the caller cannot tell a skipped or failed
// event from a stored one except through the log.
QCoro::Task<> CallParticipantService::createRecordingStateEvent(Event e) {
    try {
        auto idTask = ServiceClient::userId();
        const auto userId = co_await std::move(idTask);
        if (!userId || userId->empty()) {
            Log::d("CallParticipantService: createRecordingStateEvent skipped — no userId");
            co_return;
        }
        e.userId = *userId;
        auto pending = createCallParticipant(std::move(e), true);
        co_await std::move(pending);
    } catch (...) {
        Log::d("CallParticipantService: createRecordingStateEvent error: " +
               errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<graphql::CallIdFragment>> CallIdService::queryCallData(CallContext call) {
    // A SIP call id containing "twc" at any position is never looked up, even when a lumoraCallId
    // is present.
    if (call.sipCallId && call.sipCallId->find("twc") != std::string::npos)
        co_return std::nullopt;
    // One identifier is enough: an empty sipCallId with lumoraCallId "L1" still sends the query,
    // with both values passed on as they are. Only when both are missing is the request spared.
    if ((!call.sipCallId || call.sipCallId->empty()) && call.lumoraCallId.empty())
        co_return std::nullopt;
    // The lambda captures call by reference, which holds because call is a by-value parameter
    // living in this coroutine's frame until the awaited task ends. Turning the parameter into a
    // reference would tie it to the caller's object instead.
    auto asking = answerOrNone("Error querying call data: ", [&] {
        return graphql::Query::myCallBySipOrLumoraCallId(
            graphql::InputCallHeaderInput({.direction = call.isOutbound
                                                            ? graphql::CallDirection::OUTBOUND
                                                            : graphql::CallDirection::INBOUND,
                                           .lumoraCallId = call.lumoraCallId,
                                           .sipCallId = call.sipCallId}),
            selectionFromText("callId sipCallId id"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
    });
    co_return co_await std::move(asking);
}

// The answer has three outcomes: none when the request fails or returns nothing, otherwise the
// success value the service reported.
QCoro::Task<std::optional<bool>> CallIdService::updateCallStateForPlugin(FailedCall c) {
    try {
        Log::d("CallIdService: callStateForPlugin: userCallDataId: " + c.userCallDataId +
               " | callId: " + c.callId + " | customerId: " + c.customerId + " | userId: " +
               c.userId + " | fullName: " + c.fullName.value_or("null") + " | number: " + c.number +
               " | contactId: " + c.contactId + " | contactName: " + c.contactName +
               " | contactNumber: " + c.contactNumber + " | status: failed");
        // Only the two call identifiers go through nonBlank, so a blank one is sent as absent
        // rather than as empty text. The remaining fields are sent exactly as given, blank or not.
        auto pending = graphql::Mutation::callStateForPlugin(
            graphql::InputCallStateForPluginInput({.userCallDataId = nonBlank(c.userCallDataId),
                                                   .callId = nonBlank(c.callId),
                                                   .customerId = c.customerId,
                                                   .userId = c.userId,
                                                   .fullName = c.fullName,
                                                   .number = c.number,
                                                   .contactId = c.contactId,
                                                   .contactNumber = c.contactNumber,
                                                   .contactName = c.contactName}),
            // The schema's result carries no contact fields, so they are not selected.
            selectionFromText("success userCallDataId callId customerId userId fullName number "
                              "status createdAt"),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        const auto result = co_await std::move(pending);
        if (!result)
            co_return std::nullopt;
        co_return result->success;
    } catch (...) {
        Log::printWrapped("CallIdService: callStateForPlugin: " +
                          errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// The id lookups stand outside the try block, so a missing id or a bad token reaches the awaiting
// caller as an exception. A failed mutation, by contrast, ends as none.
QCoro::Task<std::optional<bool>> CallConsentService::saveDeskphoneCallRecordingConsent(Consent c) {
    auto userTask = ServiceClient::userId();
    const auto userId = co_await std::move(userTask);
    if (!userId)
        throw std::runtime_error("User ID not found");
    auto customerTask = ServiceClient::customerId();
    const auto customerId = co_await std::move(customerTask);
    if (!customerId)
        throw std::runtime_error("Customer ID not found");
    // Checked after both awaits, because sign-out may complete while they are suspended. The
    // caller then gets none and nothing is sent.
    if (!ServiceClient::isLoggedIn)
        co_return std::nullopt;
    // A non-empty interactionId decides how the call is identified. With "q7" the input holds
    // interactionId "q7" and neither userCallDataId nor callId; with "" it holds those two and no
    // interactionId.
    const bool queue = !c.interactionId.empty();
    const graphql::InputSaveCallRecordingConsentInput input(
        {.userCallDataId = queue ? std::nullopt : std::optional<std::string>(c.userCallDataId),
         .customerId = *customerId,
         .userId = *userId,
         .contactId = c.contactId,
         .contactNumber = c.contactNumber,
         .contactName = c.contactName,
         .interactionId = queue ? std::optional<std::string>(c.interactionId) : std::nullopt,
         .consentGranted = c.consentGranted,
         .callId = queue ? std::nullopt : std::optional<std::string>(c.callId)});
    try {
        auto pending = graphql::Mutation::saveCallRecordingConsent(
            input, selectionFromText("success"),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        const auto result = co_await std::move(pending);
        Log::d("CallConsentService: saveCallRecordingConsent: input: " + input.toJson().dump() +
               ", isSuccess: " + (result.success ? "true" : "false"));
        co_return result.success;
    } catch (...) {
        Log::d("CallConsentService: saveCallRecordingConsent: " +
               errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// None covers both a failed request and an answer without an id. While signed out the client's
// link chain fails the mutation, which ends here as none too.
QCoro::Task<std::optional<std::string>> DeskPhoneService::createDeskPhoneCall(
    std::string contactId, std::string contactName, std::string fromNumber, std::string toNumber) {
    std::optional<graphql::CreateDeskPhoneCallResult> result;
    try {
        auto pending = graphql::Mutation::createDeskPhoneCall(
            graphql::InputCreateDeskPhoneCallInput({.toNumber = toNumber,
                                                    .fromNumber = fromNumber,
                                                    .contactId = contactId,
                                                    .contactName = contactName}),
            selectionFromText("id"),
            graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        result = co_await std::move(pending);
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
    }
    co_return result ? result->id : std::nullopt;
}

}  // namespace vennari
