#include "app/sip/dialog/dialog_request_sender.h"

#include "app/sip/dialog/dialog.h"
#include "app/sip/request_sender.h"
#include "app/sip/transactions/transactions.h"
#include "app/sip/ua.h"

namespace vennari::sip {

DialogRequestSender::DialogRequestSender(std::shared_ptr<Dialog> dialog,
                                         std::shared_ptr<OutgoingRequest> request,
                                         std::shared_ptr<EventManager> eventHandlers)
    : _dialog(std::move(dialog)),
      _ua(_dialog->_ua),
      _request(std::move(request)),
      _eventHandlers(std::move(eventHandlers)) {}

void DialogRequestSender::send() {
    auto handlers = std::make_shared<EventManager>();
    auto owner = _eventHandlers;
    std::weak_ptr<DialogRequestSender> weak = weak_from_this();
    // Nothing else holds the sender: it keeps itself until the request's outcome is known (an ACK
    // has none to wait for).
    if (_request->method != SipMethod::ACK) {
        _self = shared_from_this();
        _ua->holdDialogRequestSender(_self);
    }
    handlers->on<EventOnRequestTimeout>([owner, weak](const EventOnRequestTimeout& e) {
        auto self = weak.lock();
        owner->emit(e);
        if (self)
            self->_self.reset();
    });
    handlers->on<EventOnTransportError>([owner, weak](const EventOnTransportError& e) {
        auto self = weak.lock();
        owner->emit(e);
        if (self)
            self->_self.reset();
    });
    handlers->on<EventOnAuthenticated>([owner](const EventOnAuthenticated& e) { owner->emit(e); });
    handlers->on<EventOnReceiveResponse>([weak](const EventOnReceiveResponse& e) {
        if (auto self = weak.lock())
            self->receiveResponse(e.response);
    });
    _request_sender = RequestSender::create(_ua, _request, handlers);
    try {
        _request_sender->send();
    } catch (...) {
        _self.reset();
        throw;
    }
    if (_self)
        watchTransaction();

    const bool offer =
        _request->method == SipMethod::INVITE ||
        (_request->method == SipMethod::UPDATE && _request->body && !_request->body->empty());
    auto transaction = _request_sender->clientTransaction;
    if (offer && transaction && transaction->state != TransactionState::TERMINATED) {
        _dialog->_uacPendingReply = true;
        std::weak_ptr<Dialog> dialog = _dialog;
        std::weak_ptr<RequestSender> sender = _request_sender;
        auto id = std::make_shared<EventManager::ListenerId>(0);
        std::weak_ptr<TransactionBase> weakTransaction = transaction;
        *id = transaction->on<EventStateChanged>(
            [dialog, sender, id, weakTransaction](const EventStateChanged&) {
                auto s = sender.lock();
                auto current = s ? s->clientTransaction : weakTransaction.lock();
                if (!current || !current->state)
                    return;
                const auto state = *current->state;
                if (state != TransactionState::ACCEPTED && state != TransactionState::COMPLETED &&
                    state != TransactionState::TERMINATED)
                    return;
                if (auto t = weakTransaction.lock())
                    t->remove(*id);
                if (auto d = dialog.lock())
                    d->_uacPendingReply = false;
            });
    }
}

// Retransmitted final responses still reach the owner while the transaction lives; the sender
// lets go of itself once the request's current transaction has ended.
void DialogRequestSender::watchTransaction() {
    auto transaction = _request_sender ? _request_sender->clientTransaction : nullptr;
    if (!transaction || transaction->state == TransactionState::TERMINATED) {
        _self.reset();
        return;
    }
    std::weak_ptr<DialogRequestSender> weak = weak_from_this();
    std::weak_ptr<TransactionBase> watched = transaction;
    auto id = std::make_shared<EventManager::ListenerId>(0);
    *id = transaction->on<EventStateChanged>([weak, watched, id](const EventStateChanged&) {
        auto t = watched.lock();
        if (!t || t->state != TransactionState::TERMINATED)
            return;
        t->remove(*id);
        auto self = weak.lock();
        if (!self)
            return;
        // An authenticated re-send runs in a transaction of its own: follow that one.
        if (self->_request_sender && self->_request_sender->clientTransaction &&
            self->_request_sender->clientTransaction != t)
            self->watchTransaction();
        else
            self->_self.reset();
    });
}

void DialogRequestSender::receiveResponse(const std::shared_ptr<IncomingResponse>& response) {
    const auto status = response->status_code.value_or(0);
    auto keep = shared_from_this();
    if (status == 481) {
        _eventHandlers->emit(EventOnDialogError{});
    } else if (status >= 200 && status < 300) {
        _eventHandlers->emit(EventOnSuccessResponse{response});
    } else if (status >= 300) {
        _eventHandlers->emit(EventOnErrorResponse{response});
    }
}

}  // namespace vennari::sip
