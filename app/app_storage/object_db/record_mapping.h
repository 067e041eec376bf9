#pragma once
// The value conversion the generated record mappings (records/<group>_mapping.cpp, from
// app/graphql/records.table) run between an entity's member and its record's member, chosen by
// the two members' types:
//
//   same type                          copied
//   optional<A> -> optional<B>         absent stays absent, a value is converted
//   optional<A> -> B                   absent gives B's zero value (false, 0, "", empty list)
//   A -> optional<B>                   always a value
//   vector<A> -> vector<B>             item by item, in order
//   integer <-> floating               a cast (a real toward zero)
//   entity <-> record                  the generated mapping of that pair
//
// Include it only from generated mapping sources.
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace vennari::storage::mapping {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

template <class To, class From>
To convert(const From& from) {
    if constexpr (std::is_same_v<To, From>) {
        return from;
    } else if constexpr (IsOptional<To>::value && IsOptional<From>::value) {
        if (!from)
            return std::nullopt;
        return convert<typename To::value_type>(*from);
    } else if constexpr (IsOptional<From>::value) {
        if (!from)
            return To{};
        return convert<To>(*from);
    } else if constexpr (IsOptional<To>::value) {
        return convert<typename To::value_type>(from);
    } else if constexpr (IsVector<To>::value && IsVector<From>::value) {
        To out;
        out.reserve(from.size());
        for (const auto& item : from)
            out.push_back(convert<typename To::value_type>(item));
        return out;
    } else if constexpr (std::is_arithmetic_v<To> && std::is_arithmetic_v<From>) {
        return static_cast<To>(from);
    } else {
        // Found by argument-dependent lookup: each generated mapping declares its pair's two.
        return mapTo(from, std::type_identity<To>{});
    }
}

// Assigns the converted value, so the generated code names the target member once.
template <class To, class From>
void assign(To& to, const From& from) {
    to = convert<To>(from);
}

}  // namespace vennari::storage::mapping
