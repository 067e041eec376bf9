#include "app/sip/registrator.h"

#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/sip/registration_storage.h"
#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/ua.h"

namespace vennari::sip {

namespace {
std::int64_t toNumber(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 9)
        return 0;
    for (char c : *text)
        if (c < '0' || c > '9')
            return 0;
    return std::stoll(*text);
}
}  // namespace

Registrator::Registrator(UA* ua)
    : _ua(ua),
      _registrar(*ua->configuration().registrar_server),
      to_uri(*ua->configuration().uri),
      extraHeaders(ua->configuration().register_extra_headers) {
    call_id = createRandomToken(22);
    std::string contact = ua->contact.toString() + ";+sip.ice";
    if (const auto& params = ua->configuration().register_extra_contact_uri_params) {
        GrammarParser parser;
        parser.parse(contact, "Contact");
        if (parser.success && !parser.data().header_values.empty() &&
            parser.data().header_values[0].parsed) {
            auto header = parser.data().header_values[0].parsed;
            for (const auto& [k, v] : *params)
                header->uri().setParam(k, v ? std::optional<std::string_view>(*v) : std::nullopt);
            contact = header->toString();
        }
    }
    contact +=
        ";reg-id=1;+sip.instance=\"<urn:uuid:" + ua->configuration().instance_id.value_or("") +
        ">\"";
    _contact = contact;
}

Registrator::~Registrator() {
    *_alive = false;
    clearTimeout(registrationTimer);
}

std::shared_ptr<OutgoingRequest> Registrator::buildRegister(const std::vector<std::string>& extra) {
    ++_cseq;
    OutgoingRequestParams params;
    params.to_uri = to_uri;
    params.call_id = call_id;
    params.cseq = _cseq;
    return std::make_shared<OutgoingRequest>(SipMethod::REGISTER, _registrar, _ua, params, &extra);
}

void Registrator::register_() {
    if (_registering) {
        sipLogger().d("Register request in progress...");
        return;
    }
    performRegistration();
}

void Registrator::performRegistration() {
    if (_registering) {
        Log::d("Registrator: Register request in progress (during delayed execution)...");
        return;
    }
    sipLogger().d(
        "Registrator: _performRegistration() - Proceeding with actual REGISTER request for "
        "Call-ID: " +
        call_id);
    std::vector<std::string> extra = extraHeaders.value_or(std::vector<std::string>{});
    extra.push_back("Contact: " + _contact + ";expires=" + std::to_string(expires));
    extra.push_back("Expires: " + std::to_string(expires));
    auto request = buildRegister(extra);
    Log::d("Registrator: Sending REGISTER request - Call-ID: " + call_id +
           ", CSeq: " + std::to_string(_cseq));
    auto handlers = std::make_shared<EventManager>();
    auto alive = _alive;
    handlers->on<EventOnRequestTimeout>([this, alive](const EventOnRequestTimeout&) {
        if (*alive)
            registrationFailure(nullptr, 408, "Request Timeout", "Request Timeout");
    });
    handlers->on<EventOnTransportError>([this, alive](const EventOnTransportError&) {
        if (*alive)
            registrationFailure(nullptr, 500, "Connection Error", "Connection Error");
    });
    handlers->on<EventOnAuthenticated>([this, alive](const EventOnAuthenticated&) {
        if (*alive)
            ++_cseq;
    });
    handlers->on<EventOnReceiveResponse>([this, alive](const EventOnReceiveResponse& e) {
        if (*alive)
            receiveRegisterResponse(e.response);
    });
    _registering = true;
    _sender = RequestSender::create(_ua, request, handlers);
    try {
        _sender->send();
        reportAppEvent("register sent");
    } catch (const std::exception& error) {
        // "transport closed" while reconnecting for a call: Timer F reports the outcome.
        sipLogger().w(std::string("Registrator: REGISTER not sent: ") + error.what());
    }
}

void Registrator::receiveRegisterResponse(const std::shared_ptr<IncomingResponse>& response) {
    if (response->cseq.value_or(-1) != _cseq)
        return;
    clearTimeout(registrationTimer);
    const auto status = response->status_code.value_or(0);
    if (status < 200)
        return;
    if (status < 300) {
        _registering = false;
        if (!response->hasHeader("contact")) {
            Log::d("Registrator: no Contact header in response to REGISTER, response ignored");
            return;
        }
        std::shared_ptr<NameAddrHeader> chosen;
        for (const auto& raw : response->getHeaders("contact")) {
            GrammarParser parser;
            parser.parse(raw, "Contact");
            if (!parser.success)
                continue;
            for (const auto& entry : parser.data().header_values) {
                if (entry.parsed && entry.parsed->uri().user() == _ua->contact.uri.user()) {
                    chosen = entry.parsed;
                    break;
                }
            }
            if (chosen)
                break;
        }
        if (!chosen) {
            Log::d("Registrator: no Contact header pointing to us, response ignored");
            return;
        }
        std::optional<std::string> lifetime = chosen->getParam("expires");
        if (!lifetime) {
            if (auto header = response->getHeader("expires"))
                lifetime = std::string(*header);
        }
        const std::int64_t value = lifetime ? toNumber(lifetime) : expires;
        const std::int64_t delay = (value < 10 ? 10 : value) * 1000 - 5000;
        auto alive = _alive;
        registrationTimer = setTimeout(
            _ua->clock(),
            [this, alive] {
                if (!*alive)
                    return;
                registrationTimer = TimerHandle();
                if (_ua->hasListeners<EventRegistrationExpiring>())
                    _ua->emit(EventRegistrationExpiring{});
                else
                    register_();
            },
            static_cast<int>(std::min<std::int64_t>(delay, 2'000'000'000)));
        auto unquote = [](std::string s) {
            std::erase(s, '"');
            return s;
        };
        if (auto gruu = chosen->getParam("temp-gruu"))
            _ua->contact.temp_gruu = unquote(*gruu);
        if (auto gruu = chosen->getParam("pub-gruu"))
            _ua->contact.pub_gruu = unquote(*gruu);
        if (!registered) {
            registered = true;
            _ua->registered(*response);
            if (!*alive)
                return;
            try {
                RegistrationStorage::storeActiveRegistration(
                    call_id, _contact, _cseq, extraHeaders.value_or(std::vector<std::string>{}),
                    _registrar.toString(), to_uri.toString());
            } catch (const std::exception& error) {
                Log::d(std::string("Registrator: Error storing registration: ") + error.what());
            }
        }
        return;
    }
    if (status == 423) {
        if (auto minExpires = response->getHeader("min-expires")) {
            std::int64_t value = toNumber(std::string(*minExpires));
            expires = static_cast<int>(value < 10 ? 10 : std::min<std::int64_t>(value, 1'000'000));
            _registering = false;
            register_();
            return;
        }
        Log::d("Registrator: 423 response received for REGISTER without Min-Expires");
        registrationFailure(response.get(), status, "SIP Failure Code",
                            response->reason_phrase.value_or(""));
        return;
    }
    registrationFailure(response.get(), status,
                        std::string(sipErrorCause(static_cast<int>(status))),
                        response->reason_phrase.value_or(""));
}

void Registrator::registrationFailure(const IncomingResponse* response, std::int64_t code,
                                      const std::string& cause, const std::string& reason) {
    _registering = false;
    auto alive = _alive;
    _ua->registrationFailed(response, code, reason);
    if (!*alive)
        return;
    if (registered) {
        registered = false;
        if (response) {
            _ua->unregistered(response, cause);
        } else {
            _ua->emit(EventUnregister{ErrorCause{code, cause, reason}});
        }
    }
}

void Registrator::unregister(bool all) {
    if (!registered) {
        sipLogger().d("already unregistered");
        return;
    }
    registered = false;
    clearTimeout(registrationTimer);
    std::vector<std::string> extra = extraHeaders.value_or(std::vector<std::string>{});
    extra.push_back(all ? "Contact: *" : "Contact: " + _contact + ";expires=0");
    extra.push_back("Expires: 0");
    auto request = buildRegister(extra);
    auto handlers = std::make_shared<EventManager>();
    auto alive = _alive;
    handlers->on<EventOnRequestTimeout>([this, alive](const EventOnRequestTimeout&) {
        if (*alive)
            unregisteredReport(nullptr, "Request Timeout");
    });
    handlers->on<EventOnTransportError>([this, alive](const EventOnTransportError&) {
        if (*alive)
            unregisteredReport(nullptr, "Connection Error");
    });
    handlers->on<EventOnAuthenticated>([this, alive](const EventOnAuthenticated&) {
        if (*alive)
            ++_cseq;
    });
    handlers->on<EventOnReceiveResponse>([this, alive](const EventOnReceiveResponse& e) {
        if (!*alive)
            return;
        const auto status = e.response->status_code.value_or(0);
        if (status < 200)
            return;
        if (status < 300)
            unregisteredReport(e.response.get(), std::nullopt);
        else
            unregisteredReport(e.response.get(),
                               std::string(sipErrorCause(static_cast<int>(status))));
    });
    _unregisterSender = RequestSender::create(_ua, request, handlers);
    try {
        _unregisterSender->send();
    } catch (const std::exception& error) {
        sipLogger().w(std::string("Registrator: un-REGISTER not sent: ") + error.what());
    }
}

void Registrator::unregisteredReport(const IncomingResponse* response,
                                     std::optional<std::string> cause) {
    _registering = false;
    registered = false;
    _ua->unregistered(response, std::move(cause));
}

void Registrator::close() {
    if (registered)
        unregister(false);
}

void Registrator::onTransportClosed() {
    _registering = false;
    clearTimeout(registrationTimer);
    if (registered) {
        registered = false;
        _ua->unregistered(nullptr, std::nullopt);
    }
}

}  // namespace vennari::sip
