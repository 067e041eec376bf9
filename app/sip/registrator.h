// The REGISTER client of the user agent: registers its contact, refreshes 5 s before the
// registration expires, follows 423 Min-Expires, unregisters one or all contacts, and reports
// each change to the user agent.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/event_manager/event_manager.h"
#include "app/sip/request_sender.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/timers/timers.h"

namespace vennari::sip {

class UA;

class Registrator {
public:
    explicit Registrator(UA* ua);
    ~Registrator();

    // The trailing underscore is needed because register is a reserved word in C++.
    void register_();
    void unregister(bool all = false);
    void close();
    void onTransportClosed();

    bool registered = false;
    // Counted in seconds, the unit of the SIP Expires value.
    int expires = 300;
    std::string call_id;
    std::int64_t cseq() const { return _cseq; }
    const std::string& contactValue() const { return _contact; }
    // Read from the timer itself, so no second flag can drift from it.
    bool refreshScheduled() const { return registrationTimer.active(); }
    bool registering() const { return _registering; }

private:
    void performRegistration();
    void receiveRegisterResponse(const std::shared_ptr<IncomingResponse>& response);
    void registrationFailure(const IncomingResponse* response, std::int64_t code,
                             const std::string& cause, const std::string& reason);
    void unregisteredReport(const IncomingResponse* response, std::optional<std::string> cause);
    std::shared_ptr<OutgoingRequest> buildRegister(const std::vector<std::string>& extra);

    // A raw pointer does not keep the UA alive, so it must outlive every use made through it.
    UA* _ua;
    URI _registrar;
    std::int64_t _cseq = 0;
    URI to_uri;
    TimerHandle registrationTimer;
    bool _registering = false;
    std::string _contact;
    std::optional<std::vector<std::string>> extraHeaders;
    // Holding the sender matters: RequestSender gives its transaction only a weak reference to
    // itself, so a response that arrives after the last owner let go is dropped. A separate field
    // for unregistering lets both requests be held at once.
    std::shared_ptr<RequestSender> _sender;
    std::shared_ptr<RequestSender> _unregisterSender;
    // Shared ownership lets a callback that copied the pointer still read the flag after this
    // object is destroyed.
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace vennari::sip
