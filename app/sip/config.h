// The user agent's configuration record, its loader with one check per key, and the error a
// missing or unusable value raises.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/syntax/enums.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/transports/socket_interface.h"

namespace vennari::sip {

class ConfigurationError : public ErrorImpl {
public:
    // With a value: "Invalid value " + json(value) + " for parameter \"" + parameter + "\"".
    explicit ConfigurationError(const std::string& parameter,
                                std::optional<std::string> jsonValue = std::nullopt)
        : ErrorImpl(1, "CONFIGURATION_ERROR",
                    jsonValue
                        ? "Invalid value " + *jsonValue + " for parameter \"" + parameter + "\""
                        : "Missing parameter: " + parameter),
          parameter(parameter),
          value(std::move(jsonValue)) {}
    std::string parameter;
    std::optional<std::string> value;
};

struct Settings {
    Settings();

    // Mandatory.
    std::vector<std::shared_ptr<SIPUASocketInterface>> sockets;
    std::optional<std::string> uri_text;  // as given by the caller
    std::optional<URI> uri;
    std::optional<TransportType> transport_type;

    // Optional.
    std::optional<std::string> authorization_user;
    std::optional<std::string> display_name;
    std::optional<std::string> password;
    std::optional<std::string> realm;
    std::optional<std::string> ha1;
    std::optional<std::string> instance_id;
    std::optional<URI> contact_uri;
    std::string user_agent = "Vennari";
    bool register_ = true;
    int register_expires = 300;
    std::optional<std::string> registrar_server_text;
    std::optional<URI> registrar_server;
    std::optional<std::vector<std::string>> register_extra_headers;
    std::optional<std::map<std::string, std::optional<std::string>>>
        register_extra_contact_uri_params;
    bool session_timers = false;
    int connection_recovery_min_interval = 2;
    int connection_recovery_max_interval = 30;
    std::string via_host;
    std::string hostport_params;
    // Calls: ring time of an incoming call (given in seconds, held in milliseconds once loaded),
    // ICE gathering bound in milliseconds (0: none), the session-refresh method, and the SIP edge
    // every outgoing INVITE is addressed to (a wss URL; port 19306 when it names none).
    int no_answer_timeout = 62;
    int ice_gathering_timeout = 800;
    SipMethod session_timers_refresh_method = SipMethod::UPDATE;
    std::string sip_edge_url = "wss://sip.vennari.invalid:19306/ws";

    // The record for the log: every credential (password, HA1) left out.
    std::string toLogString() const;
};

// Copies the caller's values into destination, one check per key; throws ConfigurationError.
void load(Settings& source, Settings& destination);

}  // namespace vennari::sip
