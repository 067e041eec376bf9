// The record that the grammar's rule actions fill: one per GrammarParser, never cleared by a
// parse. Several start rules return the record itself; header values built from it are kept by
// the caller. Fields are in declaration order of the protocol's parse record; null is nullopt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/syntax/grammar_value.h"
#include "app/sip/syntax/ordered_map.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

class URI;
class NameAddrHeader;

// One comma-separated element of a Contact or Record-Route value.
struct HeaderValueEntry {
    std::size_t offset = 0;  // the element's text: this span of the parsed input
    std::size_t length = 0;
    std::shared_ptr<NameAddrHeader> parsed;  // null when the value could not be built
};

class ParsedData {
public:
    // A new field must also be reset by clear().
    std::optional<std::string> host;
    std::optional<int> port;
    std::optional<std::string> host_type;
    std::optional<std::int64_t> cseq;
    std::optional<std::string> method_text;
    std::optional<std::string> reason_phrase;
    std::optional<URI> uri;
    OrderedMap<std::vector<std::string>> uri_headers;
    // Values as texts (a ttl in decimal), none for a parameter without value: the URI's own form.
    std::optional<URI::Params> uri_params = URI::Params{};
    std::optional<std::string> scheme;
    std::optional<std::string> user;
    std::optional<std::int64_t> status_code;
    std::optional<bool> stale;
    std::optional<std::string> algorithm;
    std::optional<GrammarMap> params = GrammarMap{};
    std::vector<HeaderValueEntry> header_values;
    std::optional<std::string> call_id;  // unset until a Replaces value writes it
    std::optional<std::string> display_name;
    std::optional<std::string> nonce;
    std::optional<std::string> from_tag;
    std::optional<std::string> opaque;
    std::optional<std::string> password;
    std::vector<std::string> qop;
    std::optional<std::string> protocol;
    std::optional<std::string> realm;
    OrderedMap<std::string> auth_params;
    std::optional<std::int64_t> expires;
    std::optional<std::string> refresher;
    std::optional<std::string> branch;
    std::optional<std::string> tag;
    std::optional<std::string> to_tag;
    std::optional<std::string> state;
    std::optional<std::string> event;
    std::optional<std::string> text;
    std::optional<std::string> uuid;
    // The storage of the last list element's parameters, emptied, for the next element's.
    GrammarMap spareParams;

    // Back to the state of a new record, keeping what storage the containers hold.
    void clear();

    // The method named by method_text (compared upper-cased), or none for an unknown method.
    std::optional<SipMethod> method() const;

    // The header parameters, created empty when a rule finds them null.
    GrammarMap& ensureParams() {
        if (!params)
            params.emplace(std::move(spareParams));
        return *params;
    }
    // Ends one list element's parameters (null again), keeping their storage for the next.
    void releaseParams() {
        if (!params)
            return;
        spareParams = std::move(*params);
        spareParams.clear();
        params.reset();
    }
    URI::Params& ensureUriParams() {
        if (!uri_params)
            uri_params.emplace();
        return *uri_params;
    }
};

}  // namespace vennari::sip
