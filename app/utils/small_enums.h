// Small enumerations shared by several features, and the result pair of note and call-category
// creations. Text forms are "<Enumeration>.<value>", for example "EForwardType.eNone".
#pragma once

#include <string>
#include <string_view>

namespace vennari {

// Call-forwarding target in the call settings.
enum class EForwardType { eNone, eExternalNumber };
// Device that click-to-call rings.
enum class EC2CDefaultDevice { eSoftphone, eDeskphone };
// State reported by the desktop lifecycle tracker.
enum class DesktopLifecycleState { active, sleep };
// Whether the signed-in user has been fetched.
enum class UserFetchStatusEnum { notFetched, fetched };

std::string_view toString(EForwardType value);
std::string_view toString(EC2CDefaultDevice value);
std::string_view toString(DesktopLifecycleState value);
std::string_view toString(UserFetchStatusEnum value);

}  // namespace vennari
