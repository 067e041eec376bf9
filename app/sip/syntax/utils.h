// Small utilities of the SIP stack: random tokens and identifiers (from a cryptographically
// secure generator), MD5 digests, status-code tests, dialled-target normalisation and list
// helpers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sip/syntax/uri.h"

namespace vennari::sip {

// Uniform in [0, 2147483647).
std::int64_t randomInt();
// Uniform in [0, 1).
double randomDouble();
// size characters, each a lower-case ASCII letter or a digit.
std::string createRandomToken(std::size_t size);
// The tag of From and To headers: ten random characters.
std::string newTag();
// A transaction's Via branch: the magic cookie "z9hG4bK" then a random number.
std::string newBranch();
// A random version-4 UUID, 36 characters, lower-case hex.
std::string newUUID();
// MD5 of the text's bytes as 32 lower-case hex digits.
std::string calculateMD5(std::string_view text);

// Whether the text is exactly three digits starting with 1 / 2, or exactly "100".
bool test1XX(std::string_view statusCode);
bool test2XX(std::string_view statusCode);
bool test100(std::string_view statusCode);

// The SIP URI for what the user dialled: user@domain or a bare user at the given domain, a
// "sip:", "sips:" or "tel:" prefix removed, the visual separators of a phone number removed.
std::optional<URI> normalizeTarget(std::string_view target, std::optional<std::string_view> domain);

// Whether a text reads as a decimal number (integer or floating point).
bool isDecimal(std::optional<std::string_view> value);
bool isDecimal(double value);

// A shallow copy; an empty list for none.
template <typename T>
std::vector<T> cloneArray(const std::vector<T>* list) {
    return list ? *list : std::vector<T>{};
}

}  // namespace vennari::sip
