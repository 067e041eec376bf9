/*
 * Builds, changes and writes one name-address value. Parameters go through sip_params, except in
 * setParamMoved, which stores straight into the map. toString reads the same map back after the
 * URI.
 */
#include "app/sip/syntax/name_addr_header.h"

#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/sip_params.h"

namespace vennari::sip {
NameAddrHeader::NameAddrHeader(URI uri, std::optional<std::string> displayName,
                               const Params* parameters)
    : _uri(std::move(uri)), _displayName(std::move(displayName)) {
    if (parameters)
        for (const auto& [k, v] : *parameters)
            setParam(k, v ? std::optional<std::string_view>(*v) : std::nullopt);
}

void NameAddrHeader::setParam(std::optional<std::string_view> key,
                              std::optional<std::string_view> value) {
    sip_params::set(_params, key, value);
}

void NameAddrHeader::setParamMoved(std::string key, std::optional<std::string> value) {
    // The map compares names byte for byte, so without this step "Tag" and "tag" would become two
    // entries.
    chars::lowerInPlace(key);
    _params.set(std::move(key), std::move(value));
}

std::optional<std::string> NameAddrHeader::getParam(std::string_view key) const {
    return sip_params::get(_params, key);
}

bool NameAddrHeader::hasParam(std::string_view key) const {
    return sip_params::has(_params, key);
}

std::string NameAddrHeader::toString() const {
    std::string out;
    // An empty display name is written like an absent one, with no quotes.
    if (_displayName && !_displayName->empty()) {
        out += '"';
        // Quotes and backslashes are escaped so that they cannot end the quoted string early: a"b
        // is written as "a\"b".
        for (char c : *_displayName) {
            if (c == '\\')
                out += "\\\\";
            else if (c == '"')
                out += "\\\"";
            else
                out += c;
        }
        out += "\" ";
    }
    // The brackets keep the URI's own parameters apart from the header parameters that follow.
    out += '<';
    out += _uri.toString();
    out += '>';
    sip_params::append(out, _params);
    return out;
}

}  // namespace vennari::sip
