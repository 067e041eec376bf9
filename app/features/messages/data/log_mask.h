// Personal data in log lines: message texts, names and phone numbers are written masked, so
// that no line of the log file (which users upload) carries them in the clear. A mask keeps
// enough to tell lines apart while debugging: a text's length, a number's last two digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vennari::sms_log {

// "<text:N>" with the length in bytes; "null" for none.
std::string text(std::string_view value);
// "***" and the last two characters of a number of more than four; "***" otherwise.
std::string number(std::string_view value);
// The first `n` characters of an id (all when shorter).
std::string idPrefix(std::string_view id, size_t n);

}  // namespace vennari::sms_log
