// Percent-coding of URI components with the ECMAScript rules (encodeURIComponent and
// decodeURIComponent), strict UTF-8, and the escaping of a URI's user part.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vennari::sip {

// Every byte except ASCII letters, digits and - _ . ! ~ * ' ( ) becomes %XX (upper-case hex).
std::string encodeURIComponent(std::string_view text);
// The text with its escapes decoded; none when a "%" lacks two hex digits or the bytes are not
// well-formed UTF-8.
std::optional<std::string> tryDecodeURIComponent(std::string_view text);
// As tryDecodeURIComponent, but a text that cannot be decoded comes back unchanged.
std::string decodeURIComponent(std::string_view text);
// Decodes (so an escaped user is not escaped twice), encodes, then unescapes ":", "+", "?", "/".
std::string escapeUser(std::string_view user);
// Whether the bytes are well-formed UTF-8 (no over-long forms, no surrogates).
bool isValidUtf8(std::string_view bytes);

}  // namespace vennari::sip
