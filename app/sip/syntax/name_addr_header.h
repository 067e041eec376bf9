// A name-address value: an optional display name, a URI and header parameters such as "tag".
// The value of To, From, Contact, Route, Record-Route and Refer-To. A plain value.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/sip/syntax/ordered_map.h"
#include "app/sip/syntax/short_text.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

class NameAddrHeader {
public:
    using Params = OrderedMap<std::optional<std::string>, true, ShortKey>;

    NameAddrHeader(URI uri, std::optional<std::string> displayName = std::nullopt,
                   const Params* parameters = nullptr);

    // For the grammar: takes the URI and display name over without copies.
    struct FromParts {
        explicit FromParts() = default;
    };
    NameAddrHeader(FromParts, URI&& uri, std::optional<std::string>&& displayName)
        : _uri(std::move(uri)), _displayName(std::move(displayName)) {}

    const URI& uri() const { return _uri; }
    URI& uri() { return _uri; }
    const std::optional<std::string>& display_name() const { return _displayName; }

    void setParam(std::optional<std::string_view> key, std::optional<std::string_view> value);
    // As setParam, taking ownership of the texts.
    void setParamMoved(std::string key, std::optional<std::string> value);
    std::optional<std::string> getParam(std::string_view key) const;
    bool hasParam(std::string_view key) const;
    const Params& params() const { return _params; }
    void reserveParams(std::size_t n) { _params.reserve(n); }

    NameAddrHeader clone() const { return *this; }
    std::string toString() const;

    bool operator==(const NameAddrHeader&) const = default;

private:
    URI _uri;
    Params _params;
    std::optional<std::string> _displayName;
};

}  // namespace vennari::sip
