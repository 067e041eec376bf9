// Deep merge of option maps: the call layer merges a call's own options into its defaults.
#pragma once

#include <nlohmann/json.hpp>

namespace vennari::sip {

struct MapHelper {
    // Changes a in place: for each key of b, in b's order, nested maps are merged (a's first),
    // anything else is replaced by b's value. Returns a.
    static nlohmann::ordered_json& merge(nlohmann::ordered_json& a,
                                         const nlohmann::ordered_json& b);
};

}  // namespace vennari::sip
