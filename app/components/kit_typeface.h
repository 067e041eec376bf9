// The kit's typeface for the whole application: every text draws in it, also where a view
// names no family, with the colour emoji font as its first substitute. UI thread, once, after
// the application object exists and before the first view loads.
#pragma once

#include <string>
#include <string_view>

namespace vennari {

void useKitTypeface();

// The colour emoji font the kit falls back to is installed, so a flag's regional-indicator pair
// draws as the flag rather than as two boxed letters. UI thread.
bool kitDrawsFlags();

// The flag of a phone number for the kit's phone avatar; empty when the number has no country
// with a flag or the font to draw it is missing. UI thread.
std::string kitFlagOfNumber(std::string_view number);
// The same for a region code ("GB", "gb").
std::string kitFlagOfRegion(std::string_view code);

}  // namespace vennari
