// Sends one request inside a dialog and turns its responses into the owner's events: 2xx →
// EventOnSuccessResponse, 481 → EventOnDialogError, other finals of 300 and up →
// EventOnErrorResponse; time-out, transport error and authentication are passed on as they
// are. While an offer of ours (INVITE, or UPDATE with a body) waits for its final response the
// dialog's uac_pending_reply is set.
#pragma once

#include <memory>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/outgoing_request.h"

namespace vennari::sip {

class Dialog;
class UA;
class RequestSender;

class DialogRequestSender : public std::enable_shared_from_this<DialogRequestSender> {
public:
    DialogRequestSender(std::shared_ptr<Dialog> dialog, std::shared_ptr<OutgoingRequest> request,
                        std::shared_ptr<EventManager> eventHandlers);
    // Throws what the transport throws.
    void send();
    const std::shared_ptr<OutgoingRequest>& request() const { return _request; }
    // Lets go of the sender's hold on itself without an outcome: its user agent is going away.
    void release() { _self.reset(); }

private:
    void receiveResponse(const std::shared_ptr<IncomingResponse>& response);
    void watchTransaction();

    std::shared_ptr<Dialog> _dialog;
    UA* _ua;
    std::shared_ptr<OutgoingRequest> _request;
    std::shared_ptr<EventManager> _eventHandlers;
    std::shared_ptr<RequestSender> _request_sender;
    std::shared_ptr<DialogRequestSender> _self;
};

}  // namespace vennari::sip
