// How a greeting or a voicemail drop is made. The order is the one the pages' source selectors
// send as an index.
#pragma once

namespace vennari::voicemail {

enum class EVoicemailVariant { eMessage, eUpload, eRecord, eNone };

// The variant of a selector index; none for an index outside the three choices.
inline bool variantOfIndex(int index, EVoicemailVariant& variant) {
    if (index < 0 || index > 2)
        return false;
    variant = static_cast<EVoicemailVariant>(index);
    return true;
}

}  // namespace vennari::voicemail
