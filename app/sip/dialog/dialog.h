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
    // A confirmed UAC dialog whose requests go to `target` instead of the response's Contact:
    // only to acknowledge and end a 2xx whose Contact is no SIP target (RFC 3261 gives the
    // ACK nowhere else to go, and the far end retransmits its 2xx until one arrives).
    static std::shared_ptr<Dialog> createToHangUp(RTCSession& owner, IncomingMessage& response,
                                                  const URI& target);
    Dialog(RTCSession& owner, IncomingMessage& message, const std::string& type, int state,
           const URI* target = nullptr);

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

    // Read-only views.
    const DialogId& id() const { return _id; }
    RTCSession* owner() const { return _owner; }
    int state() const { return _state; }
    std::optional<std::int64_t> localSeqnum() const { return _localSeqnum; }
    std::optional<std::int64_t> remoteSeqnum() const { return _remoteSeqnum; }
    // The CSeq of the INVITE whose ACK is awaited; none once it came.
    std::optional<std::int64_t> ackSeqnum() const { return _ackSeqnum; }
    const URI& remoteTarget() const { return _remoteTarget; }
    // An offer of ours (UAC) or of the peer (UAS) still waits for its answer.
    bool uacPendingReply() const { return _uacPendingReply; }
    bool uasPendingReply() const { return _uasPendingReply; }

    // Test seams: the checks of a received request, and a request as the dialog would build it,
    // without the exchange around them. Never called by the product.
    bool checkInDialogRequestForTesting(const std::shared_ptr<IncomingRequest>& request) {
        return _checkInDialogRequest(request);
    }
    std::shared_ptr<OutgoingRequest> createRequestForTesting(SipMethod method) {
        return _createRequest(method, {}, std::nullopt);
    }

private:
    // The call session owns its dialog and drives it; the in-dialog sender builds its requests.
    friend class RTCSession;
    friend class DialogRequestSender;

    std::shared_ptr<OutgoingRequest> _createRequest(SipMethod method,
                                                    const std::vector<std::string>& extraHeaders,
                                                    const std::optional<std::string>& body);
    bool _checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request);

    RTCSession* _owner;
    UA* _ua;
    bool _uacPendingReply = false;
    bool _uasPendingReply = false;
    int _state = STATUS_CONFIRMED;
    std::optional<std::int64_t> _remoteSeqnum;
    URI _localUri{"sip", std::nullopt, "invalid"};
    URI _remoteUri{"sip", std::nullopt, "invalid"};
    URI _remoteTarget{"sip", std::nullopt, "invalid"};
    std::vector<std::string> _routeSet;
    std::optional<std::int64_t> _ackSeqnum;
    DialogId _id;
    std::optional<std::int64_t> _localSeqnum;
    // Set while a BYE waits for the ACK of our 200: the closed session must outlive the call
    // layer's hold on it until then.
    std::shared_ptr<RTCSession> _ownerHold;
};

}  // namespace vennari::sip
