// The RFC 3261 dialog of one call session: identifier, sequence numbers, local and remote URIs,
// remote target and route set. Built by the session from the INVITE exchange (UAS from the
// received INVITE, UAC from a response with a tag), early or confirmed; registered in the user
// agent's dialog table until terminate(). In-dialog requests are sent through it and received
// requests are checked here (CSeq order, overlapping offers) before the session sees them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/outgoing_request.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

class UA;
class RTCSession;

struct DialogId {
    std::string call_id;
    std::string local_tag;
    std::string remote_tag;
    // Call-ID, local tag and remote tag joined without separator: the dialog table's key.
    std::string toString() const { return call_id + local_tag + remote_tag; }
    bool operator==(const DialogId&) const = default;
};

// The options of Dialog::sendRequest.
struct DialogRequestOptions {
    std::vector<std::string> extraHeaders;
    std::shared_ptr<EventManager> eventHandlers;  // a fresh one when null
    std::optional<std::string> body;
};

class Dialog : public std::enable_shared_from_this<Dialog> {
public:
    static constexpr int STATUS_EARLY = 1;
    static constexpr int STATUS_CONFIRMED = 2;

    // type "UAS" (message is the received INVITE, already given its local To tag) or "UAC"
    // (message is a response with a To tag). Registers the dialog with the user agent. Throws
    // SipTypeError "unable to create a Dialog without Contact header field", or SipTypeError when
    // the Contact does not parse; the dialog is then not registered.
    static std::shared_ptr<Dialog> create(RTCSession& owner, IncomingMessage& message,
                                          const std::string& type, int state = STATUS_CONFIRMED);
    Dialog(RTCSession& owner, IncomingMessage& message, const std::string& type, int state);

    // Promotes to confirmed; a UAC takes the confirming response's route set.
    void update(IncomingMessage& message, const std::string& type);
    // Leaves the user agent's table.
    void terminate();
    // Builds and sends a request in the dialog; the outcome arrives on options.eventHandlers as
    // the events of DialogRequestSender. Throws what the transport throws.
    std::shared_ptr<OutgoingRequest> sendRequest(SipMethod method,
                                                 DialogRequestOptions options = {});
    // A request the user agent found to belong to this dialog.
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request);

    std::shared_ptr<OutgoingRequest> _createRequest(SipMethod method,
                                                    const std::vector<std::string>& extraHeaders,
                                                    const std::optional<std::string>& body);
    bool _checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request);

    RTCSession* owner;
    UA* _ua;
    bool uac_pending_reply = false;
    bool uas_pending_reply = false;
    int state = STATUS_CONFIRMED;
    std::optional<std::int64_t> remote_seqnum;
    URI local_uri{"sip", std::nullopt, "invalid"};
    URI remote_uri{"sip", std::nullopt, "invalid"};
    URI remote_target{"sip", std::nullopt, "invalid"};
    std::vector<std::string> route_set;
    std::optional<std::int64_t> ack_seqnum;
    DialogId id;
    std::optional<std::int64_t> local_seqnum;
    // Set while a BYE waits for the ACK of our 200: the closed session must outlive the call
    // layer's hold on it until then.
    std::shared_ptr<RTCSession> _ownerHold;
};

}  // namespace vennari::sip
