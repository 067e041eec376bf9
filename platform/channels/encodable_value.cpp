#include "platform/channels/encodable_value.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace vennari::channels {

bool operator==(const EncodableValue& a, const EncodableValue& b) {
    if (a._value.index() != b._value.index())
        return false;
    return std::visit(
        [&b](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b._value);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return true;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return std::equal(left.begin(), left.end(), right.begin(), right.end());
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                                  [](const auto& x, const auto& y) {
                                      return x.first == y.first && x.second == y.second;
                                  });
            } else {
                return left == right;
            }
        },
        a._value);
}

namespace {

template <class T>
int compareScalars(const T& left, const T& right) {
    if constexpr (std::is_floating_point_v<T>) {
        // A map's keys need a total order: with the plain less-than a NaN would be equivalent to
        // every number, and the map's order would then depend on the order of insertion (a key
        // decoded, encoded and decoded again could come out elsewhere). NaNs go after every
        // number, ordered by their bits, so that two NaNs of different bytes stay two keys.
        const bool leftNan = std::isnan(left);
        const bool rightNan = std::isnan(right);
        if (leftNan || rightNan) {
            if (leftNan != rightNan)
                return leftNan ? 1 : -1;
            using Bits = std::conditional_t<sizeof(T) == 8, uint64_t, uint32_t>;
            const auto a = std::bit_cast<Bits>(left);
            const auto b = std::bit_cast<Bits>(right);
            return a < b ? -1 : (b < a ? 1 : 0);
        }
    }
    if (left < right)
        return -1;
    if (right < left)
        return 1;
    return 0;
}

template <class It, class Compare>
int compareRanges(It a, It aEnd, It b, It bEnd, Compare compare) {
    for (; a != aEnd && b != bEnd; ++a, ++b) {
        if (int c = compare(*a, *b))
            return c;
    }
    if (a == aEnd)
        return b == bEnd ? 0 : -1;
    return 1;
}

}  // namespace

// Three-way, so that each level of nested keys is visited once: a less-than asked both ways at
// every level costs twice per level, which outside bytes can nest into exponential time.
int compare(const EncodableValue& a, const EncodableValue& b) {
    if (a._value.index() != b._value.index())
        return a._value.index() < b._value.index() ? -1 : 1;
    return std::visit(
        [&b](const auto& left) -> int {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b._value);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                int c = left.compare(right);
                return c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return compareRanges(left.begin(), left.end(), right.begin(), right.end(),
                                     [](const auto& x, const auto& y) { return compare(x, y); });
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return compareRanges(left.begin(), left.end(), right.begin(), right.end(),
                                     [](const auto& x, const auto& y) {
                                         if (int c = compare(x.first, y.first))
                                             return c;
                                         return compare(x.second, y.second);
                                     });
            } else if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T>) {
                return compareScalars(left, right);
            } else {
                return compareRanges(
                    left.begin(), left.end(), right.begin(), right.end(),
                    [](const auto& x, const auto& y) { return compareScalars(x, y); });
            }
        },
        a._value);
}

bool operator<(const EncodableValue& a, const EncodableValue& b) {
    return compare(a, b) < 0;
}

}  // namespace vennari::channels
