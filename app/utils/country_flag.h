// The country flags the application draws beside phone numbers and countries. A flag is the
// pair of regional-indicator letters of its region code, which the colour emoji font shipped
// with the desktop draws as that region's flag; only the codes listed here are drawn, so a code
// the font has no flag for never shows as two boxed letters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vennari {

// The lower-case region codes with a flag: the two-letter country codes and the regional "eu"
// and "un", sorted.
const std::vector<std::string>& knownFlagCodes();

// The flag of a region code in either case ("gb", "GB") as text for the emoji font; empty for a
// code without a flag.
std::string flagGlyphs(std::string_view code);

// The flag code of a phone number: its locale's region part, lower-cased (by its calling code
// when it starts with "+", else the user's own locale); empty when there is none.
std::string flagCodeOfNumber(std::string_view number);

}  // namespace vennari
