/*
 * Merges JSON objects by recursion; keys already present keep their position and new ones go last.
 */
#include "app/sip/syntax/map_helper.h"

namespace vennari::sip {

nlohmann::ordered_json& MapHelper::merge(nlohmann::ordered_json& a,
                                         const nlohmann::ordered_json& b) {
    // A null a stays null even when b has keys.
    if (!a.is_object() || !b.is_object())
        return a;
    for (const auto& [key, value] : b.items()) {
        auto it = a.find(key);
        if (it != a.end() && it->is_object() && value.is_object())
            merge(*it, value);
        else
            a[key] = value;
    }
    return a;
}

}  // namespace vennari::sip
