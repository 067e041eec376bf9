// The event records of the stack's bus. Payloads are shared pointers to messages owned by
// their transaction or sender.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/sip/syntax/enums.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/outgoing_request.h"

namespace vennari::sip {

class SIPUASocketInterface;
class Message;
class Options;
class RTCSession;

struct ErrorCause {
    std::int64_t status_code = 0;
    std::string cause;
    std::string reason_phrase;
};

// Transactions and request senders.
struct EventStateChanged {};
struct EventOnReceiveResponse {
    std::shared_ptr<IncomingResponse> response;
};
struct EventOnRequestTimeout {};
struct EventOnTransportError {};
struct EventOnAuthenticated {
    const OutgoingRequest* request = nullptr;
};
struct EventOnSuccessResponse {
    std::shared_ptr<IncomingResponse> response;
};
struct EventOnErrorResponse {
    std::shared_ptr<IncomingResponse> response;
};
struct EventOnDialogError {};

// The user agent.
struct EventNewTransaction {};
struct EventTransactionDestroyed {};
struct EventSocketConnecting {
    SIPUASocketInterface* socket = nullptr;
    int attempts = 0;
};
struct EventSocketConnected {
    SIPUASocketInterface* socket = nullptr;
};
struct EventSocketDisconnected {
    SIPUASocketInterface* socket = nullptr;
    ErrorCause cause;
};
struct EventReconnectToCall {};
struct EventRegistered {
    ErrorCause cause;
};
struct EventUnregister {
    ErrorCause cause;
};
struct EventRegistrationFailed {
    ErrorCause cause;
};
struct EventRegistrationExpiring {};
struct EventNewMessage {
    std::shared_ptr<IncomingRequest> request;
    Originator originator = Originator::remote;
    Message* message = nullptr;
};
struct EventNewOptions {
    std::shared_ptr<IncomingRequest> request;
    Options* options = nullptr;
};
struct EventSipEvent {
    std::shared_ptr<IncomingRequest> request;
};
struct EventNewRTCSession {
    std::shared_ptr<RTCSession> session;
    Originator originator = Originator::remote;
    std::shared_ptr<IncomingRequest> request;      // the received INVITE
    std::shared_ptr<OutgoingRequest> sentRequest;  // the INVITE of a call placed here
};
struct EventOnNewSubscribe {
    std::shared_ptr<IncomingRequest> request;
};

}  // namespace vennari::sip
