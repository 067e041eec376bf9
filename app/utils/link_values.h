// Checks of values that arrive from outside the application (links of the URL scheme, frames
// of the browser extension) before anything acts on them. Pure functions.
#pragma once

#include <string_view>

namespace vennari::link_values {

// Longest value of any field.
inline constexpr size_t kMaxValueBytes = 2048;

// A number that can be dialled or messaged: digits (1 to 20 of them) with the usual
// separators (blanks, "-", ".", "(", ")"), "*" and "#", and a "+" only in front.
bool isDialableNumber(std::string_view text);
// An http or https address with a host, free of blanks and control characters.
bool isWebAddress(std::string_view text);
// At most kMaxValueBytes and free of control characters.
bool isPlainText(std::string_view text);
// An identifier: 1 to 128 letters, digits or "-", "_", ".", ":", "~".
bool isIdentifier(std::string_view text);
// Up to 16 digits (a time in milliseconds); the empty text counts.
bool isMillisecondsOrEmpty(std::string_view text);

}  // namespace vennari::link_values
