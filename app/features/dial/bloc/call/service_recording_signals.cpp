#include "app/features/dial/bloc/call/service_recording_signals.h"

#include <exception>
#include <optional>
#include <string>

#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"

namespace vennari::callbloc {

namespace {
// The service call owns its inputs; the task frees itself when it finishes.
QCoro::Task<> sendEvent(CallParticipantService::Event event) {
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
    try {
        customer = co_await ServiceClient::customerId();
        user = co_await ServiceClient::userId();
    } catch (const std::exception& e) {
        Log::e(std::string("ServiceCallIds: the failed call is not reported: ") + e.what());
        co_return;
    }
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
}  // namespace

void ServiceRecordingSignals::sendParticipantEvent(ParticipantEvent p) {
    CallParticipantService::Event e;
    e.callId = p.callId;
    e.consentGranted = p.consentGranted;
    e.eventType = p.eventType;
    e.interactionId = p.interactionId;
    e.userId = p.userId;
    e.userCallDataId = p.cdrCallId;
    QCoro::Task<> dropped = sendParticipant(std::move(e));
}

void ServiceRecordingSignals::send(Signal s) {
    CallParticipantService::Event e;
    e.callId = s.callId;
    e.consentGranted = s.consentGranted;
    e.eventType = s.word;
    e.interactionId = s.interactionId;
    e.userCallDataId = s.cdrCallId;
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
    context.isQueueCall = !call.queueName.empty();
    context.recordingConsent = call.recordingConsent;
    return context;
}

QCoro::Task<std::optional<CallIdLookup::Ids>> ServiceCallIds::queryCallData(CallInfo call) {
    CallIdService service;
    auto query = service.queryCallData(callContextOf(call));
    auto record = co_await std::move(query);
    if (!record || !record->id || record->id->empty())
        co_return std::nullopt;
    co_return Ids{*record->id, record->callId.value_or(""), record->direction};
}

void ServiceCallIds::reportFailedCall(FailedCall call) {
    QCoro::Task<> dropped = sendFailedCall(std::move(call));
}

}  // namespace vennari::callbloc
