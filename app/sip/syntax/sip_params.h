// The parameters of a URI and of a name-addr header: a name is matched in lower case, and a
// parameter may stand without a value (";lr").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/ordered_map.h"
#include "app/sip/syntax/short_text.h"

namespace vennari::sip::sip_params {

// Either map shape: the URI's, or the name-addr's with its first parameter kept inline.
template <bool kOneInline>
using Map = OrderedMap<std::optional<std::string>, kOneInline, ShortKey>;

// Nothing for no name.
template <bool kOneInline>
void set(Map<kOneInline>& params, std::optional<std::string_view> key,
         std::optional<std::string_view> value) {
    if (!key)
        return;
    params.set(chars::lowerCopy(*key),
               value ? std::optional<std::string>(std::string(*value)) : std::nullopt);
}

// None for an absent parameter and for one without a value.
template <bool kOneInline>
std::optional<std::string> get(const Map<kOneInline>& params, std::string_view key) {
    if (const auto* v = params.find(chars::lowerCopy(key)))
        return *v;
    return std::nullopt;
}

template <bool kOneInline>
bool has(const Map<kOneInline>& params, std::string_view key) {
    return params.contains(chars::lowerCopy(key));
}

// The parameters as they are written after a URI or a name-addr: ";name" or ";name=value" each.
template <bool kOneInline>
void append(std::string& out, const Map<kOneInline>& params) {
    for (const auto& [name, value] : params) {
        out += ';';
        out += name;
        if (value) {
            out += '=';
            out += *value;
        }
    }
}

}  // namespace vennari::sip::sip_params
