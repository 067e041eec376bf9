/*
 * Turns recording signals, participant events and failed calls into service requests, and asks the
 * service for a call's ids. The three sends each start a file-local coroutine and drop its task,
 * so their callers go on without learning the outcome; queryCallData is the one request whose
 * result is awaited. callContextOf is the shared translation of a live call for the services, used
 * by the contact look-ups as well.
 */
#include "app/features/dial/bloc/call/service_recording_signals.h"

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"

namespace vennari::callbloc {

namespace {
// The service call owns its inputs; the task frees itself when it finishes.
QCoro::Task<> sendEvent(CallParticipantService::Event event) {
    // A local of the coroutine, so the service object stays alive during the request although the
    // caller has already dropped the task.
    CallParticipantService service;
    co_await service.createRecordingStateEvent(std::move(event));
}
QCoro::Task<> sendParticipant(CallParticipantService::Event event) {
    CallParticipantService service;
    co_await service.createCallParticipant(std::move(event));
}
QCoro::Task<> sendFailedCall(CallIdLookup::FailedCall call) {
    CallIdService::FailedCall report;
    std::optional<std::string> customer, user;
    // Both ids are read before the report is filled, and an exception from either reading ends the
    // attempt with a log line.
    try {
        customer = co_await ServiceClient::customerId();
        user = co_await ServiceClient::userId();
    } catch (const std::exception& e) {
        Log::e(std::string("ServiceCallIds: the failed call is not reported: ") + e.what());
        co_return;
    }
    // An absent id and an empty one count alike; the report goes out only with both the customer
    // and the user known.
    if (!customer || customer->empty()) {
        Log::e("ServiceCallIds: the failed call is not reported: Customer ID not found");
        co_return;
    }
    if (!user || user->empty()) {
        Log::e("ServiceCallIds: the failed call is not reported: User ID not found");
        co_return;
    }
    report.callId = call.callId;
    report.userCallDataId = call.userCallDataId;
    report.contactId = call.contactId;
    report.contactName = call.contactName;
    report.contactNumber = call.contactNumber;
    report.number = call.number;
    report.fullName = call.fullName;
    report.customerId = *customer;
    report.userId = *user;
    CallIdService service;
    co_await service.updateCallStateForPlugin(std::move(report));
}

// The call's ids and consent, as both kinds of event hand them to the service.
template <class Source>
CallParticipantService::Event serviceEventOf(const Source& source, std::string eventType) {
    CallParticipantService::Event e;
    e.callId = source.callId;
    e.consentGranted = source.consentGranted;
    e.eventType = std::move(eventType);
    e.interactionId = source.interactionId;
    // The same id under two names: the call side's cdrCallId is the service's userCallDataId.
    e.userCallDataId = source.cdrCallId;
    return e;
}
}  // namespace

void ServiceRecordingSignals::sendParticipantEvent(ParticipantEvent p) {
    auto e = serviceEventOf(p, p.eventType);
    // Set for participant events alone; a recording signal leaves the event's user id at its
    // default.
    e.userId = p.userId;
    QCoro::Task<> dropped = sendParticipant(std::move(e));
}

void ServiceRecordingSignals::send(Signal s) {
    auto e = serviceEventOf(s, s.word);
    // An empty contact id is not copied, so the event keeps its default there instead of an empty
    // text.
    if (!s.contactId.empty())
        e.contactId = s.contactId;
    e.recorded = s.recorded;
    QCoro::Task<> dropped = sendEvent(std::move(e));
}

CallContext callContextOf(const CallInfo& call) {
    CallContext context;
    context.isOutbound = call.isOutgoing();
    context.remoteIdentity = call.remoteIdentity;
    context.lumoraCallId = call.lumoraCallId;
    context.cdrCallId = call.cdrCallId;
    context.sipCallId = call.id;
    context.queueInteractionId = call.queueInteractionId;
    // The queue name alone decides: a call with an interaction id but no queue name goes out as a
    // non-queue call.
    context.isQueueCall = !call.queueName.empty();
    context.recordingConsent = call.recordingConsent;
    return context;
}

QCoro::Task<std::optional<CallIdLookup::Ids>> ServiceCallIds::queryCallData(CallInfo call) {
    CallIdService service;
    auto query = service.queryCallData(callContextOf(call));
    auto record = co_await std::move(query);
    // A record without an id counts as no record. A missing call id is let through as an empty
    // text, so callers must be ready for one.
    if (!record || !record->id || record->id->empty())
        co_return std::nullopt;
    co_return Ids{*record->id, record->callId.value_or(""), record->direction};
}

void ServiceCallIds::reportFailedCall(FailedCall call) {
    QCoro::Task<> dropped = sendFailedCall(std::move(call));
}

}  // namespace vennari::callbloc
