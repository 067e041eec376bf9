#include "platform/channels/encodable_value.h"

#include <algorithm>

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

bool operator<(const EncodableValue& a, const EncodableValue& b) {
    if (a._value.index() != b._value.index())
        return a._value.index() < b._value.index();
    return std::visit(
        [&b](const auto& left) {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b._value);
            if constexpr (std::is_same_v<T, std::monostate>) {
                return false;
            } else if constexpr (std::is_same_v<T, EncodableList>) {
                return std::lexicographical_compare(left.begin(), left.end(), right.begin(),
                                                    right.end());
            } else if constexpr (std::is_same_v<T, EncodableMap>) {
                return std::lexicographical_compare(left.begin(), left.end(), right.begin(),
                                                    right.end(), [](const auto& x, const auto& y) {
                                                        if (x.first < y.first)
                                                            return true;
                                                        if (y.first < x.first)
                                                            return false;
                                                        return x.second < y.second;
                                                    });
            } else {
                return left < right;
            }
        },
        a._value);
}

}  // namespace vennari::channels
