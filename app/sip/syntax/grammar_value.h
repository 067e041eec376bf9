// The dynamically typed result of a grammar rule: null, boolean, integer, real, text, list,
// map, or one of the records and values that the rules build. Records and values are held by
// shared pointer: a parse hands them to its caller, who owns them from then on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/sip/syntax/ordered_map.h"

namespace vennari::sip {

class ParsedData;
class URI;
class NameAddrHeader;
struct GrammarValue;

using GrammarList = std::vector<GrammarValue>;
using GrammarMap = OrderedMap<GrammarValue>;

struct GrammarValue {
    using Variant = std::variant<std::monostate, bool, std::int64_t, double, std::string,
                                 std::shared_ptr<GrammarList>, std::shared_ptr<GrammarMap>,
                                 std::shared_ptr<ParsedData>, std::shared_ptr<URI>,
                                 std::shared_ptr<NameAddrHeader>>;
    Variant v;

    GrammarValue() = default;
    template <typename T>
    GrammarValue(T&& value) requires(!std::is_same_v<std::decay_t<T>, GrammarValue>)
        : v(std::forward<T>(value)) {}
    GrammarValue(const char* text) : v(std::string(text)) {}
    GrammarValue(int value) : v(std::int64_t{value}) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(v); }
    bool isInt() const { return std::holds_alternative<std::int64_t>(v); }
    bool isText() const { return std::holds_alternative<std::string>(v); }
    // The value -1 that a rule yields when its text matched but its value could not be built.
    bool isFailedValue() const { return isInt() && std::get<std::int64_t>(v) == -1; }

    const std::string* text() const { return std::get_if<std::string>(&v); }
    std::int64_t asInt() const { return std::get<std::int64_t>(v); }
    std::shared_ptr<ParsedData> record() const;
    std::shared_ptr<URI> uri() const;
    std::shared_ptr<NameAddrHeader> nameAddr() const;
    std::shared_ptr<GrammarList> list() const;
    std::shared_ptr<GrammarMap> map() const;

    // The text form a parameter setter stores: a number in decimal, a real with at least one
    // decimal, a host result map as "{host_type: IPv6, host: [::1]}".
    std::string toText() const;
};

}  // namespace vennari::sip
