// Small text and time helpers shared by the SMS data layer and its state holders.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "app/utils/date_time_text.h"

namespace vennari::sms_text {

inline std::string upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A thread without updatedAt sorts as local midnight of 1 January 2000.
inline DateTime missingUpdatedAt() {
    static const DateTime value = fromLocalCivil(CivilTime{2000, 1, 1, 0, 0, 0, 0});
    return value;
}

}  // namespace vennari::sms_text
