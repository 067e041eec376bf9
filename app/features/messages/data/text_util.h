// Small text and time helpers shared by the SMS data layer and its state holders.
#pragma once

#include <cctype>
#include <string>
#include <string_view>

#include "app/utils/date_time_text.h"

namespace vennari::sms_text {

inline std::string trimmed(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1])))
        --e;
    return std::string(text.substr(b, e - b));
}

inline std::string lower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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
