/*
 * Ties the SIP layers of one account together: it owns the transport and the registrator, keeps
 * the tables of transactions, dialogs and sessions, and tells listeners about changes through
 * events. The constructor loads the configuration and wires the transport's callbacks; start()
 * must follow, since it creates the transaction bag and opens the connection. Received text goes
 * through onTransportData(), which parses and checks it, then hands responses to the client
 * transaction with the same branch and requests to receiveRequest(). Listeners may destroy the
 * user agent from inside an event, so the disconnect path tests a shared _alive flag after each
 * outside call.
 */
#include "app/sip/ua.h"

#include <algorithm>

#include "app/loggers/app_logger.h"
#include "app/sip/dialog/dialog.h"
#include "app/sip/dialog/dialog_request_sender.h"
#include "app/sip/message.h"
#include "app/sip/options.h"
#include "app/sip/registrator.h"
#include "app/sip/request_sender.h"
#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/sanity_check.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {

// The ";ob" goes inside the angle brackets, as a parameter of the URI, and only when no GRUU is
// used. With outbound set, sip:ab12@host becomes <sip:ab12@host;ob>, while a public GRUU is
// written unchanged.
std::string Contact::toString() const {
    std::string a;
    bool gruu = false;
    if (anonymous) {
        gruu = temp_gruu.has_value();
        // Without a temporary GRUU the fixed anonymous address stands in. It does not count as a
        // GRUU, so an outbound contact still gets ";ob".
        a = temp_gruu ? *temp_gruu : "sip:anonymous@anonymous.invalid;transport=ws";
    } else {
        gruu = pub_gruu.has_value();
        a = pub_gruu ? *pub_gruu : uri.toString();
    }
    return "<" + a + (outbound && !gruu ? ";ob" : "") + ">";
}

UA::UA(Clock& clock, Settings settings, const CallFacts& calls, BroadcastStream<bool>* connectivity)
    : _clock(clock), _calls(calls), _connectivity(connectivity) {
    // Credentials never reach the log.
    sipLogger().d("new() [configuration:" + settings.toLogString() + "]");
    try {
        loadConfig(settings);
    } catch (...) {
        status = UAStatus::notReady;
        throw;
    }
    // Built after loadConfig(), when the configuration, the transport and the contact it may reach
    // through this pointer are filled in.
    _registrator = std::make_unique<Registrator>(this);
}

// The order of the steps matters: first silence the callbacks, then release senders and sessions
// while the tables are intact, then stop the transactions, and only then empty the tables. The
// transport is a member and goes after this body has run.
UA::~UA() {
    *_alive = false;
    if (_transport) {
        _transport->onconnecting = nullptr;
        _transport->onconnect = nullptr;
        _transport->ondisconnect = nullptr;
        _transport->onreconnectToCall = nullptr;
        _transport->ondata = nullptr;
    }
    // Senders still waiting for an outcome hold themselves (and their transactions); nothing will
    // answer them now.
    const auto senders = std::move(_dialogRequestSenders);
    // The list was moved to a local first, so whatever release() sets off cannot change the list
    // being walked. Senders that are already gone are skipped.
    for (const auto& weak : senders)
        if (auto sender = weak.lock())
            sender->release();
    // A session the call layer still holds must never call back here: each ends locally now,
    // while the tables it leaves are intact, and forgets this user agent.
    const auto created = std::move(_createdSessions);
    // lock() keeps the session alive for the length of the call, even if its last other owner lets
    // go meanwhile.
    for (const auto& weak : created)
        if (auto session = weak.lock())
            session->_userAgentDestroyed();
    // Transactions still held by their senders (an unanswered INVITE) keep their timers: stop
    // them, or Timer B would fire into this freed user agent.
    if (_transactions)
        for (const auto& transaction : _transactions->removeAll())
            transaction->detachFromUser();
    // Dialogs and sessions point back here; drop the tables before anything else goes.
    _dialogs.clear();
    _sessions.clear();
    _sessionOrder.clear();
    // Transactions refer to the transport; end them first.
    _transactions.reset();
    _registrator.reset();
}

// Only weak references are kept, so being listed here does not keep a session alive. Expired
// entries are purged on each call, which stops the list from growing with every call made.
void UA::_attachSession(const std::shared_ptr<RTCSession>& session) {
    std::erase_if(_createdSessions, [](const std::weak_ptr<RTCSession>& w) { return w.expired(); });
    _createdSessions.push_back(session);
}

// Counts sessions that somebody still holds, including those that have ended or have left the
// session table.
std::size_t UA::liveSessionCount() const {
    return static_cast<std::size_t>(
        std::count_if(_createdSessions.begin(), _createdSessions.end(),
                      [](const std::weak_ptr<RTCSession>& w) { return !w.expired(); }));
}

// Fills in what the settings leave open, and builds the transport on the way. The transport must
// come before the contact, whose transport parameter is asked from the socket.
void UA::loadConfig(Settings& settings) {
    load(settings, _configuration);
    Settings& c = _configuration;
    if (!c.instance_id)
        c.instance_id = newUUID();
    _callIdPrefix = createRandomToken(5);
    URI hostport = c.uri->clone();
    hostport.setUser(std::nullopt);
    std::string hp = hostport.toString();
    for (std::size_t pos; (pos = hp.find("sip:")) != std::string::npos;)
        hp.erase(pos, 4);
    c.hostport_params = hp;
    try {
        _transport = std::make_unique<SocketTransport>(
            _clock, c.sockets,
            RecoveryOptions{c.connection_recovery_min_interval, c.connection_recovery_max_interval},
            _calls, _connectivity);
    } catch (const std::exception& error) {
        sipLogger().e(std::string("Failed to _loadConfig: ") + error.what());
        // Any failure to build the transport surfaces as a ConfigurationError that gives only the
        // number of sockets, such as "[2 sockets]".
        throw ConfigurationError("sockets", "[" + std::to_string(c.sockets.size()) + " sockets]");
    }
    // Cleared only now, because both the transport and the error text above need the list.
    c.sockets.clear();
    auto alive = _alive;
    _transport->onconnecting = [this](SIPUASocketInterface* socket, int attempts) {
        sipLogger().d("Transport connecting");
        emit(EventSocketConnecting{socket, attempts});
    };
    _transport->onconnect = [this](SocketTransport* transport) {
        sipLogger().d("Transport connected");
        // stop() can leave the connection up or an attempt under way; a late connect must not turn
        // a closed user agent back to ready.
        if (status == UAStatus::userClosed)
            return;
        status = UAStatus::ready;
        emit(EventSocketConnected{transport->socket.get()});
        // The wish to register outlives a single connection, so each reconnect registers again
        // until unregister() or stop() withdraws it.
        if (_dynConfiguration && _dynConfiguration->register_)
            _registrator->register_();
    };
    // Everything that was waiting on the lost connection is told in turn: transactions, listeners,
    // then the registrator. Each of these may destroy the user agent, hence the local copy of the
    // flag and the test after every step.
    _transport->ondisconnect = [this](SIPUASocketInterface* socket, const ErrorCause& cause) {
        auto alive = _alive;
        // removeAll() hands over the transactions, so one that removes itself from the bag while
        // handling the error does not disturb this loop.
        for (auto& transaction : _transactions->removeAll()) {
            transaction->onTransportError();
            if (!*alive)
                return;
        }
        emit(EventSocketDisconnected{socket, cause});
        if (!*alive)
            return;
        _registrator->onTransportClosed();
        if (!*alive)
            return;
        // A deliberate stop is kept as userClosed, because start() reconnects from that state but
        // leaves notReady to the automatic recovery.
        if (status != UAStatus::userClosed)
            status = UAStatus::notReady;
    };
    _transport->onreconnectToCall = [this](SocketTransport*) {
        sipLogger().d("Transport reconnecting with active calls");
        emit(EventReconnectToCall{});
    };
    _transport->ondata = [this](SocketTransport*, const std::string& text) {
        onTransportData(text);
    };
    if (!c.authorization_user)
        c.authorization_user = c.uri->user();
    if (!c.registrar_server) {
        URI registrar = c.uri->clone();
        registrar.setUser(std::nullopt);
        registrar.clearParams();
        registrar.clearHeaders();
        c.registrar_server = registrar;
    }
    // TCP gives "tcp". For other types the socket decides, so one that answers "WSS" gives "wss".
    std::string transportParam = c.transport_type == TransportType::TCP ? "TCP" : "WS";
    if (transportParam == "WS")
        transportParam = _transport->socket->via_transport();
    for (auto& ch : transportParam)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // A generated contact has a random user part, which receiveRequest() accepts beside the
    // account's user. With a given contact its host replaces via_host, so the two agree.
    if (!c.contact_uri) {
        URI contactUri("sip", createRandomToken(8), c.via_host);
        contactUri.setParam("transport", transportParam);
        c.contact_uri = contactUri;
    } else {
        c.via_host = c.contact_uri->host();
    }
    contact.uri = *c.contact_uri;
}

void UA::start() {
    sipLogger().d("start()");
    // The bag must exist before connect(), since the disconnect handler and the handling of
    // incoming messages use it without a null check.
    _transactions = std::make_unique<TransactionBag>();
    switch (status) {
        case UAStatus::init:
            _transport->connect();
            break;
        case UAStatus::userClosed:
            sipLogger().d("restarting UA");
            // Reset before connecting, as the connect handler ignores a connection while the
            // status is userClosed.
            status = UAStatus::init;
            _transport->connect();
            break;
        case UAStatus::ready:
            sipLogger().d("UA is in READY status, not restarted");
            break;
        // The transport is already retrying by itself, so no second attempt is started here.
        case UAStatus::notReady:
            sipLogger().d("ERROR: connection is down, Auto-Recovery system is trying to reconnect");
            break;
    }
    if (!_dynConfiguration)
        _dynConfiguration = DynamicSettings{};
    // Starting goes back to the configured wish, overriding an earlier register_() or
    // unregister().
    _dynConfiguration->register_ = _configuration.register_;
}

// The reference is weak and does not prolong the sender's life. It lets the destructor release
// senders that still wait for an answer.
void UA::holdDialogRequestSender(const std::shared_ptr<DialogRequestSender>& sender) {
    std::erase_if(_dialogRequestSenders,
                  [](const std::weak_ptr<DialogRequestSender>& w) { return w.expired(); });
    _dialogRequestSenders.push_back(sender);
}

// Ends registration, message handlers and sessions, and then either closes the connection or
// leaves it up for the farewell messages. A second call only clears the registration wish and the
// remembered realm before it returns.
void UA::stop() {
    sipLogger().d("stop()");
    // Both facts are read first, because the steps below reset the wish and close the registrator;
    // the decision at the end needs the earlier values.
    const bool wasRegistered = _registrator->registered;
    const bool wanted = _dynConfiguration && _dynConfiguration->register_;
    _dynConfiguration.reset();
    // A realm remembered for this account must not steer a later one.
    pendingPreferredRealm().reset();
    if (status == UAStatus::userClosed) {
        sipLogger().d("UA already closed");
        return;
    }
    _registrator->close();
    // From here destroyMessage() leaves the handler list alone, so closing a handler does not
    // remove it.
    stopping = true;
    // The copy shares ownership, so each handler survives its own close(). One that throws is
    // logged and does not keep the others from closing.
    const auto snapshot = _applicants;
    for (const auto& applicant : snapshot) {
        try {
            applicant->close();
        } catch (const std::exception& error) {
            sipLogger().e(std::string("Error log") + ": " + error.what());
        }
    }
    // terminate() may take a session out of the table, so the ids are copied and each one is
    // looked up afresh.
    const auto ids = _sessionOrder;
    for (const auto& sessionId : ids) {
        auto it = _sessions.find(sessionId);
        if (it == _sessions.end())
            continue;
        // This extra owner keeps the session alive until terminate() has returned, even if the
        // table drops it.
        const auto session = it->second;
        sipLogger().d("closing session " + sessionId);
        try {
            if (!isEnded(session->status()))
                session->terminate();
        } catch (const std::exception& error) {
            sipLogger().e(std::string("Error ") + error.what());
        }
    }
    status = UAStatus::userClosed;
    // With a registration to withdraw the connection stays up, for example when registered with
    // the wish still set. A user agent that was never registered disconnects at once.
    if (wasRegistered && (hasCurrentSession() || wanted))
        return;
    // Nothing left to wait for: the connection is not needed any more.
    _transport->disconnect();
}

void UA::register_() {
    sipLogger().d("register()");
    if (!_dynConfiguration)
        _dynConfiguration = DynamicSettings{};
    // The wish is remembered even while offline, and the connect handler acts on it later.
    _dynConfiguration->register_ = true;
    _registrator->register_();
}

void UA::unregister() {
    sipLogger().d("unregister()");
    // Withdrawn so that the next reconnect does not register again.
    if (_dynConfiguration)
        _dynConfiguration->register_ = false;
    _registrator->unregister(false);
}

// Calls done once: true when the registration is withdrawn, false on a failure or after 5 seconds.
// Whichever outcome comes first wins, and the later ones find settled already true.
void UA::unregisterAll(std::function<void(bool)> done) {
    sipLogger().d("unregisterAll()");
    struct Pending {
        bool settled = false;
        TimerHandle timer;
        ListenerId a = 0, b = 0;
    };
    // Held jointly by the closures, since this function returns long before the outcome is known.
    auto pending = std::make_shared<Pending>();
    auto alive = _alive;
    auto settle = [this, alive, pending, done](bool result, bool timedOut) {
        if (pending->settled)
            return;
        pending->settled = true;
        // When the timer itself brought us here it has already fired, so there is nothing to
        // cancel.
        if (!timedOut)
            clearTimeout(pending->timer);
        // If the user agent is gone there are no listeners left to remove, but done is still told
        // the result.
        if (*alive) {
            remove(pending->a);
            remove(pending->b);
        }
        if (timedOut)
            sipLogger().w("unregisterAll timed out after 5 seconds");
        if (done)
            done(result);
    };
    // Both listeners are in place before the request is made, so even an outcome reported at once
    // is caught.
    pending->a = on<EventUnregister>([settle](const EventUnregister&) { settle(true, false); });
    pending->b = on<EventRegistrationFailed>(
        [settle](const EventRegistrationFailed&) { settle(false, false); });
    // registrationFailed() raises no event for 408, so in that case this timer settles the matter.
    pending->timer = setTimeout(
        _clock, [settle] { settle(false, true); }, 5000);
    if (_dynConfiguration)
        _dynConfiguration->register_ = false;
    _registrator->unregister(true);
}

bool UA::isRegistered() const {
    return _registrator->registered;
}
bool UA::isConnected() const {
    return _transport && _transport->status == TransportStatus::connected;
}

// Changes the stored configuration only and sends nothing. Returns false, with nothing changed,
// for an unknown parameter or a URI that does not parse.
bool UA::set(const std::string& parameter, const std::string& value) {
    if (parameter == "password") {
        _configuration.password = value;
    } else if (parameter == "realm") {
        _configuration.realm = value;
    } else if (parameter == "ha1") {
        _configuration.ha1 = value;
        // A given ha1 takes the password's place, so the old password is dropped.
        _configuration.password.reset();
    } else if (parameter == "display_name") {
        _configuration.display_name = value;
    } else if (parameter == "uri") {
        auto uri = URI::parse(value);
        if (!uri)
            return false;
        // Only this field changes; the registrar and authorization user that loadConfig() derived
        // from the earlier URI stay as they are.
        _configuration.uri = uri;
    } else {
        sipLogger().e("set() | cannot set \"" + parameter + "\" parameter in runtime");
        return false;
    }
    return true;
}

// The transaction is stored before the event, so listeners run when it can already be found.
void UA::newTransaction(const std::shared_ptr<TransactionBase>& transaction) {
    _transactions->addTransaction(transaction);
    emit(EventNewTransaction{});
}

void UA::destroyTransaction(TransactionBase* transaction) {
    // The bag is missing before start() and again once the destructor has reset it; a transaction
    // that ends then has nothing to be removed from.
    if (_transactions)
        _transactions->removeTransaction(transaction);
    emit(EventTransactionDestroyed{});
}

void UA::registered(const IncomingResponse& response) {
    emit(EventRegistered{ErrorCause{response.status_code.value_or(0), "registered",
                                    response.reason_phrase.value_or("")}});
}

// The response may be null, when no answer lies behind the change. The event then carries code 0,
// an empty reason, and the cause "unregistered" unless the caller names another.
void UA::unregistered(const IncomingResponse* response, std::optional<std::string> cause) {
    emit(EventUnregister{
        ErrorCause{response ? response->status_code.value_or(0) : 0, cause.value_or("unregistered"),
                   response ? response->reason_phrase.value_or("") : std::string()}});
}

void UA::registrationFailed(const IncomingResponse* response, std::int64_t code,
                            const std::string& reason) {
    // A timeout is not announced, so listeners hear nothing of it from here.
    if (code == 408)
        return;
    (void)response;
    emit(EventRegistrationFailed{
        ErrorCause{code, std::string(sipErrorCause(static_cast<int>(code))), reason}});
}

// The comparison is by address, so only this handler's entry goes. While stop() is closing the
// handlers the list is left as it is.
void UA::destroyMessage(Applicant* handler) {
    if (stopping)
        return;
    std::erase_if(_applicants,
                  [handler](const std::shared_ptr<Applicant>& a) { return a.get() == handler; });
}

void UA::onTransportData(const std::string& text) {
    std::string reason;
    auto message = parseMessage(text, this, &reason);
    if (!message) {
        // A request that cannot be read but can be answered learns why, rather than being
        // retransmitted until the sender's timer ends.
        if (status == UAStatus::userClosed || !_transport)
            return;
        // There is no request object and no transaction at this point, so the answer is built from
        // the raw text and sent directly. A text that cannot be answered gives no reply and is
        // dropped.
        if (auto reply = badRequestResponse(text, reason)) {
            try {
                _transport->send(*reply);
            } catch (const std::exception& error) {
                sipLogger().w(std::string("UA: 400 for an unreadable request not sent: ") +
                              error.what());
            }
        }
        return;
    }
    // After stop() new requests are ignored, but responses still go on, so transactions begun
    // before the stop can finish.
    if (status == UAStatus::userClosed && message->isRequest())
        return;
    if (!sanityCheck(*message, *this, _transport.get())) {
        sipLogger().w("Incoming message did not pass sanity test, dumping it: \n\n " + text);
        return;
    }
    if (message->isRequest()) {
        auto request = std::static_pointer_cast<IncomingRequest>(message);
        // Set before the request is passed on, so that its handlers know which transport it came
        // by.
        request->transport = _transport.get();
        receiveRequest(request);
        return;
    }
    auto response = std::static_pointer_cast<IncomingResponse>(message);
    // A response is matched by its Via branch together with the kind of transaction: INVITE
    // responses look among the INVITE client transactions, the others among the rest. ACK has no
    // responses, so one claiming that method is dropped.
    const std::string branch(response->via_branch.value_or(""));
    const auto method = response->method;
    std::shared_ptr<TransactionBase> transaction;
    if (method == SipMethod::INVITE)
        transaction = _transactions->getTransaction("InviteClientTransaction", branch);
    else if (method == SipMethod::ACK)
        return;
    else
        transaction = _transactions->getTransaction("NonInviteClientTransaction", branch);
    // Without a matching transaction the pointer is null, the cast gives null as well, and a stray
    // or late response is ignored.
    if (auto* client = dynamic_cast<ClientTransaction*>(transaction.get()))
        client->receiveResponse(static_cast<int>(response->status_code.value_or(0)), response);
}

namespace {

// The Contact of a request that opens a dialog is where the dialog's later requests go: a SIP or
// SIPS URI (RFC 3261 section 8.1.1.8), not an opaque URI of another scheme. A request without
// Contact passes; the session answers that itself.
bool contactIsSipTarget(const IncomingRequest& request) {
    // The first Contact that parses as a name and address decides, and later ones are not looked
    // at. One that does not parse is skipped.
    for (const auto& entry : request.headerEntries())
        if (entry.name() == "Contact")
            if (const auto header = request.parsedValue(entry).nameAddr())
                return !header->uri().isOpaque();
    return true;
}

// An OPTIONS or MESSAGE: announced by its handler while someone listens for `Event`, else
// answered `unheard` at once.
template <class Handler, class Event>
void announceOrAnswer(UA& ua, const std::shared_ptr<IncomingRequest>& request, int unheard) {
    // The shared pointer made here is a temporary, so the handler outlives this line only if
    // init_incoming() arranges for another owner.
    if (ua.hasListeners<Event>())
        std::make_shared<Handler>(&ua)->init_incoming(request);
    else
        request->reply(unheard);
}

}  // namespace

// Narrows a request down step by step: wrong user or scheme, known transaction, OPTIONS and
// MESSAGE, requests inside a dialog, and finally those that may open one. The order matters,
// because the server transaction must exist before the later replies, and the switch relies on the
// checks above it.
void UA::receiveRequest(const std::shared_ptr<IncomingRequest>& request) {
    const auto method = request->method;
    const auto& ruriUser = request->ruri ? request->ruri->user() : std::nullopt;
    // Both the account's user and the user part of our contact are accepted, since peers may
    // address either one.
    if (ruriUser != _configuration.uri->user() && ruriUser != contact.uri.user()) {
        sipLogger().d("Request-URI does not point to us");
        // This refusal and the next are sent before any server transaction exists for the request.
        request->reply_sl(404);
        return;
    }
    if (request->ruri && request->ruri->scheme() == "sips") {
        request->reply_sl(416);
        return;
    }
    // A true result ends the handling here, before a second server transaction could be created
    // for the same request.
    if (checkTransaction(*_transactions, *request))
        return;
    // ACK and CANCEL get no server transaction of their own. A request with an unknown method
    // does, so that it can be answered with 405 further down.
    if (method == SipMethod::INVITE)
        InviteServerTransaction::create(this, _transport.get(), request);
    else if (method != SipMethod::ACK && method != SipMethod::CANCEL)
        NonInviteServerTransaction::create(this, _transport.get(), request);

    // OPTIONS and MESSAGE are taken out before the dialog lookup, so they come this way even with
    // a To tag.
    if (method == SipMethod::OPTIONS) {
        announceOrAnswer<Options, EventNewOptions>(*this, request, 200);
        return;
    }
    if (method == SipMethod::MESSAGE) {
        announceOrAnswer<Message, EventNewMessage>(*this, request, 405);
        return;
    }
    // A To tag marks a request inside an existing dialog; an empty tag is treated as none.
    const bool hasToTag = request->to_tag.has_value() && !request->to_tag->empty();
    if (method == SipMethod::INVITE && hasToTag && !hasListeners<EventNewRTCSession>()) {
        request->reply(405);
        return;
    }
    if (method == SipMethod::SUBSCRIBE && !hasListeners<EventOnNewSubscribe>()) {
        request->reply(405);
        return;
    }
    if (hasToTag) {
        if (auto dialog =
                findDialog(std::string(request->call_id.value_or("")),
                           request->from_tag.value_or(""), request->to_tag.value_or(""))) {
            // The dialog takes over completely, including the answer.
            dialog->receiveRequest(request);
            return;
        }
        if (method == SipMethod::NOTIFY) {
            // No dialog matches, so the peer is told with 481 that it does not exist. An ACK is
            // passed over in silence, because SIP does not answer an ACK.
            sipLogger().d("received NOTIFY request for a non existent subscription");
            request->reply(481, std::string("Subscription does not exist"));
        } else if (method != SipMethod::ACK) {
            request->reply(481);
        }
        return;
    }
    // Must stay ahead of the switch, which dereferences the optional method.
    if (!method) {
        request->reply(405);
        return;
    }
    switch (*method) {
        case SipMethod::INVITE: {
            if (!contactIsSipTarget(*request)) {
                request->reply(400, std::string("Invalid Contact Header"));
                break;
            }
            // An INVITE with Replaces wants to take over an existing call. An unknown dialog gives
            // 481 and an ended session 603; otherwise the session that owns the dialog handles the
            // request, and no new session is made here.
            if (request->replaces) {
                const auto& r = *request->replaces;
                auto dialog = findDialog(r.call_id.value_or(""), r.from_tag.value_or(""),
                                         r.to_tag.value_or(""));
                if (!dialog) {
                    request->reply(481);
                } else if (isEnded(dialog->owner()->status())) {
                    request->reply(603);
                } else {
                    dialog->owner()->receiveRequest(request);
                }
                break;
            }
            if (!_webrtc) {
                // No media layer to take the call with.
                request->reply(480);
                break;
            }
            RTCSession::create(*this)->init_incoming(request);
            break;
        }
        case SipMethod::BYE:
            // A BYE without a To tag cannot belong to a dialog.
            request->reply(481);
            break;
        case SipMethod::CANCEL: {
            // The caller of a pending INVITE has no To tag yet, so the session is normally found
            // by Call-ID and From tag.
            if (auto session = findSession(std::string(request->call_id.value_or("")),
                                           request->from_tag, request->to_tag))
                session->receiveRequest(request);
            else
                sipLogger().d("received CANCEL request for a non existent session");
            break;
        }
        case SipMethod::ACK:
            break;
        case SipMethod::NOTIFY:
            emit(EventSipEvent{request});
            request->reply(200);
            break;
        case SipMethod::SUBSCRIBE:
            // No reply is sent here: answering is left to the listener, and the check further up
            // has made sure that there is one.
            emit(EventOnNewSubscribe{request});
            break;
        default:
            request->reply(405);
            break;
    }
}

// The transfer and add-to-call marks are set before connect(), because the options are moved away
// in that call.
std::shared_ptr<RTCSession> UA::call(const nlohmann::ordered_json& target, CallOptions options) {
    sipLogger().d("call()");
    auto session = RTCSession::create(*this);
    session->_participants = nlohmann::ordered_json::array({target});
    session->_isAttemptingTransfer = options.isAttemptingTransfer;
    session->_isAttemptingBlindTransfer = options.isAttemptingBlindTransfer;
    session->_add2Call = options.add2Call;
    // Argument errors are thrown here; the set-up then runs on and reports through the session.
    auto setUp = session->connect(target, std::move(options));
    return session;
}

// Gives the earliest announced session that has not ended, or null. The pointer does not own the
// session, so it is good only while someone else keeps the session alive.
RTCSession* UA::currentSession() const {
    for (const auto& sessionId : _sessionOrder) {
        auto it = _sessions.find(sessionId);
        if (it != _sessions.end() && !isEnded(it->second->status()))
            return it->second.get();
    }
    return nullptr;
}

// Raises the same event as the transport's own reconnect callback, so listeners need only one
// recovery path.
void UA::triggerReconnectToCall() {
    Log::d("Triggering reconnect-to-call recovery (non-transport trigger)");
    emit(EventReconnectToCall{});
}

void UA::newRTCSession(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                       const std::shared_ptr<OutgoingRequest>& sentRequest,
                       const std::shared_ptr<RTCSession>& session) {
    // A repeated id keeps its place in the order list while the table entry is replaced, so no id
    // is listed twice.
    if (!_sessions.count(session->id()))
        _sessionOrder.push_back(session->id());
    _sessions[session->id()] = session;
    // Sent after the tables are updated, so a listener that asks for the current session can
    // already find this one.
    emit(EventNewRTCSession{session, originator, request, sentRequest});
}

// The address is compared as well as the id, so a session whose entry was replaced by a newer one
// with the same id cannot remove that newer one.
void UA::destroyRTCSession(RTCSession& session) {
    auto it = _sessions.find(session.id());
    if (it == _sessions.end() || it->second.get() != &session)
        return;
    _sessions.erase(it);
    std::erase(_sessionOrder, session.id());
}

// The key is the text form of the dialog's id. findDialog() builds its key by joining Call-ID and
// the two tags, so both forms must stay in step.
void UA::newDialog(const std::shared_ptr<Dialog>& dialog) {
    _dialogs[dialog->id().toString()] = dialog;
}

// As with sessions, only the entry that really holds this object is erased; a missing or replaced
// entry is left alone.
void UA::destroyDialog(Dialog& dialog) {
    auto it = _dialogs.find(dialog.id().toString());
    if (it != _dialogs.end() && it->second.get() == &dialog)
        _dialogs.erase(it);
}

// Which tag comes first in the key depends on which side opened the dialog, so both orders are
// tried. Call-ID "c1" with tags "a" and "b" is looked up as "c1ab", then as "c1ba".
std::shared_ptr<Dialog> UA::findDialog(const std::string& call_id, const std::string& from_tag,
                                       const std::string& to_tag) const {
    auto it = _dialogs.find(call_id + from_tag + to_tag);
    if (it == _dialogs.end())
        it = _dialogs.find(call_id + to_tag + from_tag);
    return it == _dialogs.end() ? nullptr : it->second;
}

// Session ids are tried as the Call-ID followed by the From tag, then by the To tag, so requests
// from either side find the session. A missing tag counts as empty, which leaves the bare Call-ID
// as the key.
std::shared_ptr<RTCSession> UA::findSession(const std::string& call_id,
                                            const std::optional<std::string>& from_tag,
                                            const std::optional<std::string>& to_tag) const {
    auto it = _sessions.find(call_id + from_tag.value_or(""));
    if (it == _sessions.end())
        it = _sessions.find(call_id + to_tag.value_or(""));
    return it == _sessions.end() ? nullptr : it->second;
}

}  // namespace vennari::sip
