// The canonical spelling of a header name, by which every header store is keyed.
#pragma once

#include <string>
#include <string_view>

namespace vennari::sip {

// Lower-case, "_" to "-", each piece capitalised; "Call-ID", "CSeq" and "WWW-Authenticate".
std::string headerize(std::string_view name);
// Whether headerize(name) is the name itself (most names arrive written so), without building it.
bool isHeaderized(std::string_view name);

}  // namespace vennari::sip
