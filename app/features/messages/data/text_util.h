// Small text and time helpers shared by the SMS data layer and its state holders.
#pragma once

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/utils/date_time_text.h"

namespace vennari::sms_text {

// A thread without updatedAt sorts as local midnight of 1 January 2000.
inline DateTime missingUpdatedAt() {
    static const DateTime value = fromLocalCivil(CivilTime{2000, 1, 1, 0, 0, 0, 0});
    return value;
}

// A whole number written out in full (a window's epoch milliseconds); none for a missing text,
// one that is not a number, or one with anything after the digits.
inline std::optional<int64_t> integerOf(const std::optional<std::string>& text) {
    if (!text)
        return std::nullopt;
    try {
        size_t used = 0;
        const int64_t v = std::stoll(*text, &used);
        if (used != text->size())
            return std::nullopt;
        return v;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace vennari::sms_text
