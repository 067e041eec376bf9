// The kit's typeface for the whole application: every text draws in it, also where a view
// names no family, with the colour emoji font as its first substitute. UI thread, once, after
// the application object exists and before the first view loads.
#pragma once

namespace vennari {

void useKitTypeface();

}  // namespace vennari
