#include "app/utils/locale.h"

#include <cctype>

namespace vennari {

std::string processLocale(std::string_view tag) {
    std::string out;
    bool first = true;
    for (char c : tag) {
        if (c == '-' || c == '_') {
            first = false;
            continue;
        }
        if (!first)
            out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

}  // namespace vennari
