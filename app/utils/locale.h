#pragma once
#include <string>
#include <string_view>

namespace vennari {

// Lower-case flag code of a locale tag: "en_US" gives "us"; a tag without "-" gives "".
std::string processLocale(std::string_view tag);

}  // namespace vennari
