/*
 * Keeps one SIP dialog's identity, routes, remote target and sequence numbers, and uses them to
 * build outgoing requests and vet incoming ones. A dialog starts from a received message through
 * one of the two create functions, which also register it with the user agent; terminate takes it
 * out again. Incoming requests pass the sequence and offer checks before they reach the owning
 * session. Listeners on transactions and on request handlers hold the dialog weakly, so it must be
 * owned by a shared pointer.
 */
#include "app/sip/dialog/dialog.h"

#include <cmath>

#include "app/sip/dialog/dialog_request_sender.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/transactions/transactions.h"
#include "app/sip/ua.h"

namespace vennari::sip {

namespace {

// Takes the first Contact entry that parsed and throws SipTypeError when there is none. The
// constructor lets that error out, so no dialog comes about; a later target change catches it.
URI contactUri(const IncomingMessage& message) {
    const auto raw = message.getHeader("contact");
    if (!raw)
        throw SipTypeError("unable to create a Dialog without Contact header field");
    GrammarParser parser;
    parser.parse(*raw, "Contact");
    if (parser.success)
        for (const auto& entry : parser.data().header_values)
            if (entry.parsed) {
                // The dialog's requests go to this URI: it must be a SIP one.
                if (entry.parsed->uri().isOpaque())
                    throw SipTypeError(
                        "unable to create a Dialog: the Contact header field is not a SIP URI");
                return entry.parsed->uri();
            }
    throw SipTypeError("unable to create a Dialog: the Contact header field does not parse");
}

std::vector<std::string> recordRoutes(const IncomingMessage& message, bool reversed) {
    std::vector<std::string> routes = message.getHeaders("record-route");
    // Proxies put their Record-Route on top, so a request through P1 and then P2 arrives with P2,
    // P1. The callee uses that order as it stands; the caller reverses it to reach P1 first.
    if (reversed)
        std::reverse(routes.begin(), routes.end());
    return routes;
}

// The server transaction of a received request, as the shared pointer the transaction table
// keeps, so a subscription can hold on to it.
std::shared_ptr<TransactionBase> serverTransactionOf(const IncomingRequest& request) {
    // The cast gives null both for a request without a server transaction and for one of another
    // type, so callers must cope with a null result.
    auto* transaction = dynamic_cast<TransactionBase*>(request.server_transaction);
    if (!transaction)
        return nullptr;
    return transaction->shared_from_this();
}

// Runs fn whenever the transaction enters one of the states; fn returns true to unsubscribe.
template <class F>
void onTransactionState(const std::shared_ptr<TransactionBase>& transaction, F fn) {
    if (!transaction)
        return;
    // The listener is stored in the transaction itself, so a strong pointer in it would form a
    // cycle and keep the transaction alive.
    std::weak_ptr<TransactionBase> weak = transaction;
    // The id is known only once on() has returned, after the lambda was built. Sharing it through
    // a pointer lets the lambda see the value filled in afterwards.
    auto id = std::make_shared<EventManager::ListenerId>(0);
    *id = transaction->on<EventStateChanged>([weak, id, fn](const EventStateChanged&) mutable {
        auto t = weak.lock();
        if (!t || !t->state)
            return;
        if (fn(*t->state))
            t->remove(*id);
    });
}

}  // namespace

std::shared_ptr<Dialog> Dialog::create(RTCSession& owner, IncomingMessage& message,
                                       const std::string& type, int state) {
    // Registration waits until the constructor is done, because newDialog needs the shared
    // pointer. If the constructor throws over the Contact, nothing has been registered.
    auto dialog = std::make_shared<Dialog>(owner, message, type, state);
    dialog->_ua->newDialog(dialog);
    sipLogger().d(type + " dialog created with status " +
                  (dialog->_state == STATUS_EARLY ? "EARLY" : "CONFIRMED"));
    return dialog;
}

std::shared_ptr<Dialog> Dialog::createToHangUp(RTCSession& owner, IncomingMessage& response,
                                               const URI& target) {
    // Passing a target makes the constructor skip the Contact, which would otherwise throw. The
    // URI is copied, so it need not outlive this call.
    auto dialog = std::make_shared<Dialog>(owner, response, "UAC", STATUS_CONFIRMED, &target);
    dialog->_ua->newDialog(dialog);
    sipLogger().d("UAC dialog created to end a 2xx without a usable Contact");
    return dialog;
}

Dialog::Dialog(RTCSession& owner, IncomingMessage& message, const std::string& type, int state,
               const URI* target)
    : _owner(&owner), _ua(owner._ua), _state(state) {
    _remoteTarget = target ? *target : contactUri(message);
    // For a response the status code overrides the state passed in: 180 gives EARLY, 200 gives
    // CONFIRMED, and a missing code counts as 0, hence EARLY. A request keeps the caller's state.
    if (message.isResponse())
        this->_state = message.status_code.value_or(0) < 200 ? STATUS_EARLY : STATUS_CONFIRMED;
    const std::string callId(message.call_id.value_or(""));
    // This side is the To of a request it answers (UAS) and the From of one it sent (UAC).
    const bool uas = type == "UAS";
    const auto& local = uas ? message.to : message.from;
    const auto& remote = uas ? message.from : message.to;
    const auto& localTag = uas ? message.to_tag : message.from_tag;
    const auto& remoteTag = uas ? message.from_tag : message.to_tag;
    _id = DialogId{callId, localTag.value_or(""), remoteTag.value_or("")};
    if (local)
        _localUri = local->uri();
    if (remote)
        _remoteUri = remote->uri();
    _routeSet = recordRoutes(message, !uas);
    if (uas) {
        // The peer's CSeq starts the remote count, and the ACK for an INVITE carries the same
        // number, so it is remembered as the one to expect.
        _remoteSeqnum = message.cseq;
        _ackSeqnum = _remoteSeqnum;
    } else {
        _localSeqnum = message.cseq;
    }
}

void Dialog::update(IncomingMessage& message, const std::string& type) {
    _state = STATUS_CONFIRMED;
    sipLogger().d("dialog " + _id.toString() + "  changed to CONFIRMED state");
    // The confirming response may have recorded a different path from the provisional one, so the
    // caller's routes are rebuilt. The callee's were fixed by the request.
    if (type == "UAC")
        _routeSet = recordRoutes(message, true);
}

void Dialog::terminate() {
    sipLogger().d("dialog " + _id.toString() + " deleted");
    _ua->destroyDialog(*this);
}

std::shared_ptr<OutgoingRequest> Dialog::_createRequest(
    SipMethod method, const std::vector<std::string>& extraHeaders,
    const std::optional<std::string>& body) {
    const std::vector<std::string> extra = extraHeaders;
    if (!_localSeqnum)
        _localSeqnum = static_cast<std::int64_t>(std::floor(randomDouble() * 10000));
    // ACK and CANCEL carry the number of the request they belong to. From a start of 4217, an
    // INVITE goes out as 4218, the ACK that follows it also as 4218, and a BYE after that as 4219.
    if (method != SipMethod::CANCEL && method != SipMethod::ACK)
        *_localSeqnum += 1;
    OutgoingRequestParams params;
    params.cseq = *_localSeqnum;
    params.call_id = _id.call_id;
    params.from_uri = _localUri;
    params.from_tag = _id.local_tag;
    params.to_uri = _remoteUri;
    params.to_tag = _id.remote_tag;
    params.route_set = _routeSet;
    return std::make_shared<OutgoingRequest>(method, _remoteTarget, _ua, params, &extra, body);
}

std::shared_ptr<OutgoingRequest> Dialog::sendRequest(SipMethod method,
                                                     DialogRequestOptions options) {
    auto handlers =
        options.eventHandlers ? options.eventHandlers : std::make_shared<EventManager>();
    auto request = _createRequest(method, options.extraHeaders, options.body);
    std::weak_ptr<Dialog> weak = weak_from_this();
    // Added before the send, so that the count is already followed when an authentication
    // challenge comes back.
    handlers->on<EventOnAuthenticated>([weak](const EventOnAuthenticated&) {
        // The re-sent request went out with the next CSeq; continue from there.
        if (auto self = weak.lock())
            if (self->_localSeqnum)
                *self->_localSeqnum += 1;
    });
    std::make_shared<DialogRequestSender>(shared_from_this(), request, handlers)->send();
    return request;
}

void Dialog::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
    if (!_checkInDialogRequest(request))
        return;
    // The first ACK uses up the remembered number. After INVITE 10 and UPDATE 11, ACK 10 is let
    // through although it is below 11; a repeat of it is then dropped.
    if (request->method == SipMethod::ACK && _ackSeqnum) {
        _ackSeqnum.reset();
    } else if (request->method == SipMethod::INVITE) {
        _ackSeqnum = request->cseq;
    }
    // The session may close while it handles the request; keep it alive until then.
    auto session = _owner->shared_from_this();
    session->receiveRequest(request);
}

// Returns true when the session may handle the request. A refusal has been answered here, except
// for a stale ACK, which is dropped because an ACK gets no response.
bool Dialog::_checkInDialogRequest(const std::shared_ptr<IncomingRequest>& request) {
    const std::int64_t cseq = request->cseq.value_or(0);
    // Without a remote number yet, as in a dialog this side started, the peer's first request sets
    // it. Later ones may equal or exceed it; gaps are accepted.
    if (!_remoteSeqnum) {
        _remoteSeqnum = cseq;
    } else if (cseq < *_remoteSeqnum) {
        if (request->method == SipMethod::ACK) {
            if (!_ackSeqnum || *_ackSeqnum != cseq)
                return false;
        } else {
            request->reply(500);
            return false;
        }
    } else if (cseq > *_remoteSeqnum) {
        _remoteSeqnum = cseq;
    }
    // The request's Contact becomes the remote target once its transaction reaches `state`; an
    // unreadable Contact leaves the target as it was.
    const auto takeTargetAt = [this, &request](TransactionState state) {
        // The inner lambda copies the request pointer, which keeps the request alive until its
        // Contact is read.
        return [weak = weak_from_this(), request, state](TransactionState s) {
            if (s == state)
                if (auto self = weak.lock()) {
                    try {
                        self->_remoteTarget = contactUri(*request);
                    } catch (const std::exception&) {
                    }
                }
            return false;
        };
    };
    // An INVITE counts as an offer even without a body, while an UPDATE with an empty body changes
    // no media and skips the checks below.
    const bool isOffer = request->method == SipMethod::INVITE ||
                         (request->method == SipMethod::UPDATE && !request->body().empty());
    if (isOffer) {
        // An offer of this side is still open, so the two would collide; 491 tells the peer to try
        // again later.
        if (_uacPendingReply) {
            request->reply(491);
            return false;
        }
        if (_uasPendingReply) {
            // The peer's earlier offer is still unanswered. The wait is a random whole number of
            // seconds: a draw of 0.73 gives 7 + 1 = 8.
            const auto retryAfter = static_cast<int>(std::floor(randomDouble() * 10)) + 1;
            const std::vector<std::string> extra{"Retry-After:" + std::to_string(retryAfter)};
            request->reply(500, std::nullopt, &extra);
            return false;
        }
        _uasPendingReply = true;
        std::weak_ptr<Dialog> weak = weak_from_this();
        auto transaction = serverTransactionOf(*request);
        onTransactionState(transaction, [weak](TransactionState s) {
            if (s != TransactionState::ACCEPTED && s != TransactionState::COMPLETED &&
                s != TransactionState::TERMINATED)
                return false;
            if (auto self = weak.lock())
                self->_uasPendingReply = false;
            // Unsubscribing matters: an accepted INVITE transaction terminates later, and that
            // change would otherwise clear the flag of a newer offer.
            return true;
        });
        if (!transaction)
            _uasPendingReply = false;  // nothing will ever answer for it
        // For an INVITE the new target counts only once it is accepted, so a refused one leaves
        // requests going to the old address.
        if (request->hasHeader("contact"))
            onTransactionState(transaction, takeTargetAt(TransactionState::ACCEPTED));
    }
    if (request->method == SipMethod::NOTIFY && request->hasHeader("contact"))
        onTransactionState(serverTransactionOf(*request),
                           takeTargetAt(TransactionState::COMPLETED));
    return true;
}

}  // namespace vennari::sip
