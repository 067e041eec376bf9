// The SIP user agent of one signed-in account: owns its configuration, transport, transaction
// table, registrator and the live OPTIONS/MESSAGE handlers; routes every received message; and
// reports transport and registration changes as events on itself. On the SIP event loop only.
// Destroying it ends and detaches every session and transaction it made, so that one still held
// elsewhere never calls back into it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/core/state/broadcast_stream.h"
#include "app/sip/config.h"
#include "app/sip/event_manager/event_manager.h"
#include "app/sip/event_manager/events.h"
#include "app/sip/socket_transport.h"
#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/transactions/transactions.h"

namespace vennari::webrtc {
class WebRtcPlatform;
}

namespace vennari::sip {

class Registrator;
class RTCSession;
class Dialog;
class DialogRequestSender;
struct CallOptions;

// A received-request handler between its announcement and its closing (OPTIONS, MESSAGE).
class Applicant {
public:
    virtual ~Applicant() = default;
    virtual void close() = 0;
};

struct Contact {
    std::optional<std::string> pub_gruu;
    std::optional<std::string> temp_gruu;
    bool anonymous = false;
    bool outbound = false;
    URI uri{"sip", "anonymous", "anonymous.invalid"};
    std::string toString() const;
};

struct DynamicSettings {
    bool register_ = false;
};

class UA final : public EventManager, public UserAgentContext, public TransactionUser {
public:
    // Throws ConfigurationError (status notReady) when the settings do not load.
    UA(Clock& clock, Settings settings, const CallFacts& calls,
       BroadcastStream<bool>* connectivity = nullptr);
    ~UA() override;

    void start();
    void stop();
    void register_();
    void unregister();
    // Completes with true once the "Contact: *" un-REGISTER is answered, false on failure or
    // after 5 s.
    void unregisterAll(std::function<void(bool)> done);
    bool isRegistered() const;
    bool isConnected() const;
    bool set(const std::string& parameter, const std::string& value);
    // A session of the table that has not ended (or a count set by tests without sessions).
    bool hasCurrentSession() const { return currentSession() != nullptr || _currentSessions > 0; }
    void setCurrentSessions(int count) { _currentSessions = count; }

    // Calls. The platform must be set before a call is placed or received.
    void setWebRtcPlatform(webrtc::WebRtcPlatform* platform) { _webrtc = platform; }
    webrtc::WebRtcPlatform* webrtcPlatform() const { return _webrtc; }
    // Places a call to target {"number": ...}; the session's set-up runs on (its failures are
    // reported as session events; errors of the arguments are thrown before anything is sent).
    std::shared_ptr<RTCSession> call(const nlohmann::ordered_json& target, CallOptions options);
    // The first session of the table, in insertion order, that has not ended; null when none.
    RTCSession* currentSession() const;
    std::size_t sessionCount() const { return _sessions.size(); }
    void triggerReconnectToCall();

    // Session and dialog tables.
    void newRTCSession(Originator originator, const std::shared_ptr<IncomingRequest>& request,
                       const std::shared_ptr<OutgoingRequest>& sentRequest,
                       const std::shared_ptr<RTCSession>& session);
    void destroyRTCSession(RTCSession& session);
    void newDialog(const std::shared_ptr<Dialog>& dialog);
    void destroyDialog(Dialog& dialog);
    std::shared_ptr<Dialog> findDialog(const std::string& call_id, const std::string& from_tag,
                                       const std::string& to_tag) const;
    std::shared_ptr<RTCSession> findSession(const std::string& call_id,
                                            const std::optional<std::string>& from_tag,
                                            const std::optional<std::string>& to_tag) const;
    std::size_t dialogCount() const { return _dialogs.size(); }
    // What is alive of what this user agent made: sessions (also those that left the table but
    // are still held) and live transactions. Zero once everything has ended.
    std::size_t liveSessionCount() const;
    std::size_t transactionCount() const { return _transactions ? _transactions->size() : 0; }

    // Message writers and checks.
    const URI& configuredUri() const override { return *_configuration.uri; }
    std::string_view userAgent() const override { return _configuration.user_agent; }
    bool sessionTimers() const override { return _configuration.session_timers; }
    std::string_view callIdPrefix() const override { return _callIdPrefix; }
    bool contactHasGruu() const override { return contact.pub_gruu || contact.temp_gruu; }
    const ServerTransactionTable* transactions() const override { return _transactions.get(); }

    // Transactions.
    void newTransaction(const std::shared_ptr<TransactionBase>& transaction) override;
    void destroyTransaction(TransactionBase* transaction) override;
    Clock& clock() override { return _clock; }
    std::string viaHost() const override { return _configuration.via_host; }
    const UserAgentContext* context() const override { return this; }
    TransactionBag* transactionBag() { return _transactions.get(); }

    // Registrator reports.
    void registered(const IncomingResponse& response);
    void unregistered(const IncomingResponse* response, std::optional<std::string> cause);
    void registrationFailed(const IncomingResponse* response, std::int64_t code,
                            const std::string& reason);

    // OPTIONS and MESSAGE handlers: held from their announce until they close.
    template <class Event>
    void newApplicant(const std::shared_ptr<Applicant>& handler, const Event& event) {
        if (stopping)
            return;
        _applicants.push_back(handler);
        emit(event);
    }
    void destroyMessage(Applicant* handler);
    std::size_t applicantCount() const { return _applicants.size(); }

    // In-dialog request senders keep themselves alive until their outcome; the user agent lets
    // them go when it is destroyed before that.
    void holdDialogRequestSender(const std::shared_ptr<DialogRequestSender>& sender);

    SocketTransport* transport() { return _transport.get(); }
    const Settings& configuration() const { return _configuration; }
    Registrator& registrator() { return *_registrator; }

    UAStatus status = UAStatus::init;
    Contact contact;
    bool stopping = false;

    // Transport callbacks (public for tests that drive them directly).
    void onTransportData(const std::string& text);

private:
    friend class RTCSession;
    // Every session made for this user agent, so that its destruction can detach them all.
    void _attachSession(const std::shared_ptr<RTCSession>& session);
    void loadConfig(Settings& settings);
    void receiveRequest(const std::shared_ptr<IncomingRequest>& request);

    Clock& _clock;
    const CallFacts& _calls;
    BroadcastStream<bool>* _connectivity;
    Settings _configuration;
    std::optional<DynamicSettings> _dynConfiguration = DynamicSettings{};
    std::unique_ptr<SocketTransport> _transport;
    std::unique_ptr<TransactionBag> _transactions = std::make_unique<TransactionBag>();
    std::unique_ptr<Registrator> _registrator;
    std::vector<std::shared_ptr<Applicant>> _applicants;
    std::string _callIdPrefix;
    int _currentSessions = 0;
    webrtc::WebRtcPlatform* _webrtc = nullptr;
    // Insertion order matters for currentSession: ids in the order they entered.
    std::map<std::string, std::shared_ptr<RTCSession>> _sessions;
    std::vector<std::string> _sessionOrder;
    std::map<std::string, std::shared_ptr<Dialog>> _dialogs;
    std::vector<std::weak_ptr<RTCSession>> _createdSessions;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    std::vector<std::weak_ptr<DialogRequestSender>> _dialogRequestSenders;
};

}  // namespace vennari::sip
