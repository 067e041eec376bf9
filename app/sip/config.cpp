/*
 * Checks the caller's user agent settings, copies them into the destination record and can write
 * such a record as one line of log text. load goes key by key: sockets, URI and transport type
 * must be present and usable or a ConfigurationError ends the load, while an unusable instance id,
 * registrar or refresh method is passed over without an error. Values are written as they pass, so
 * a throw leaves the keys handled before it already changed in destination.
 */
#include "app/sip/config.h"

#include <cctype>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"
#include "app/utils/optional_change.h"

namespace vennari::sip {

namespace {
// The length is tested first so the four index reads stay in range. The casts keep negative char
// values out of std::tolower, which is undefined for them. "SIP:" and "Sip:" both match.
bool startsWithSip(const std::string& s) {
    return s.size() >= 4 && std::tolower(static_cast<unsigned char>(s[0])) == 's' &&
           std::tolower(static_cast<unsigned char>(s[1])) == 'i' &&
           std::tolower(static_cast<unsigned char>(s[2])) == 'p' && s[3] == ':';
}
std::string json(const std::string& s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}
// The URI given as one, else its text parsed ("sip:" put before a text without the scheme);
// one of the two is given.
std::optional<URI> givenUri(const std::optional<URI>& uri, const std::optional<std::string>& text) {
    if (uri)
        return uri;
    std::string written = *text;
    if (!startsWithSip(written))
        written = "sip:" + written;
    return URI::parse(written);
}
}  // namespace

// The .invalid top-level domain is reserved and never resolves, so the random name cannot match a
// real host.
Settings::Settings() : via_host(createRandomToken(12) + ".invalid") {}

std::string Settings::toLogString() const {
    std::string out = "{uri: " + (uri ? uri->toString() : std::string("null"));
    out += ", authorization_user: " + authorization_user.value_or("null");
    out += ", display_name: " + display_name.value_or("null");
    out += ", password: " + std::string(password ? "<set>" : "null");
    out += ", ha1: " + std::string(ha1 ? "<set>" : "null");
    out += ", realm: " + realm.value_or("null");
    out += ", registrar_server: " +
           (registrar_server ? registrar_server->toString() : std::string("null"));
    out += ", register: " + std::string(register_ ? "true" : "false");
    out += ", register_expires: " + std::to_string(register_expires);
    out += ", via_host: " + via_host;
    out += ", sockets: " + std::to_string(sockets.size());
    out += ", user_agent: " + user_agent + "}";
    return out;
}

void load(Settings& source, Settings& destination) {
    try {
        sipLogger().d("Check mandatory parameter => sockets.");
        if (source.sockets.empty())
            throw ConfigurationError("sockets", std::string("[]"));
        for (const auto& s : source.sockets)
            if (!s)
                throw ConfigurationError("sockets", std::string("[null]"));
        destination.sockets = source.sockets;

        sipLogger().d("Check mandatory parameter => uri.");
        if (!source.uri_text && !source.uri)
            throw ConfigurationError("uri");
        std::optional<URI> parsed = givenUri(source.uri, source.uri_text);
        if (!parsed)
            throw ConfigurationError("uri");
        // A URI that parses but has no user part is reported as an invalid value with its text;
        // one that is absent or does not parse is reported as missing.
        if (!parsed->user() || parsed->user()->empty())
            throw ConfigurationError("uri", json(parsed->toString()));
        destination.uri = parsed;

        sipLogger().d("Check mandatory parameter => transport_type.");
        // A transport type already held by destination is enough, so the source may leave it out.
        if (!source.transport_type && !destination.transport_type)
            throw ConfigurationError("transport type");
        assignIfGiven(destination.transport_type, source.transport_type);

        assignIfGiven(destination.authorization_user, source.authorization_user);
        assignIfGiven(destination.display_name, source.display_name);
        assignIfGiven(destination.password, source.password);
        assignIfGiven(destination.realm, source.realm);
        assignIfGiven(destination.ha1, source.ha1);
        if (source.instance_id) {
            std::string id = *source.instance_id;
            // The length test makes sure something is left after the five-character prefix is cut.
            // An id that then fails the uuid grammar is dropped, and destination keeps the one it
            // had.
            if (id.size() > 5 && (id.rfind("uuid:", 0) == 0 || id.rfind("UUID:", 0) == 0))
                id = id.substr(5);
            if (Grammar::tryParse(id, "uuid"))
                destination.instance_id = id;
        }
        destination.user_agent = source.user_agent;
        destination.register_ = source.register_;
        destination.register_expires = 300;
        if (source.registrar_server || source.registrar_server_text) {
            std::optional<URI> r = givenUri(source.registrar_server, source.registrar_server_text);
            if (r && (!r->user() || r->user()->empty()))
                destination.registrar_server = r;
        }
        assignIfGiven(destination.register_extra_headers, source.register_extra_headers);
        assignIfGiven(destination.register_extra_contact_uri_params,
                      source.register_extra_contact_uri_params);
        destination.session_timers = source.session_timers;
        destination.connection_recovery_min_interval = 2;
        destination.connection_recovery_max_interval = 30;
        // Seconds become milliseconds here: 45 gives 45000, and zero or a negative value falls
        // back to 62, giving 62000. A record that has already been loaded must not serve as the
        // source, because its value would be multiplied again.
        destination.no_answer_timeout =
            (source.no_answer_timeout > 0 ? source.no_answer_timeout : 62) * 1000;
        destination.ice_gathering_timeout = source.ice_gathering_timeout;
        if (source.session_timers_refresh_method == SipMethod::INVITE ||
            source.session_timers_refresh_method == SipMethod::UPDATE)
            destination.session_timers_refresh_method = source.session_timers_refresh_method;
        destination.sip_edge_url = source.sip_edge_url;
    } catch (const ConfigurationError& error) {
        sipLogger().e(error.what());
        throw;
    }
}

}  // namespace vennari::sip
