/*
 * Recognises endpoint ids by case-sensitive substring tests, cuts a readable part out of an id,
 * and finds a wanted name in a list. Nothing here asks the system, so a match says only what the
 * text looks like.
 */
#include "plugin/device_names.h"

namespace vennari_kit {
namespace {

const std::string kInterfaceMarker = "\\\\?\\SWD#";

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace

bool isRingEndpointId(const std::string& name) {
    return name.rfind(kInterfaceMarker, 0) == 0 || contains(name, "{0.0.0.00000000}.{") ||
           contains(name, "mmdevapi#") || isDtmfEndpointId(name);
}

bool isDtmfEndpointId(const std::string& name) {
    return contains(name, "{") && contains(name, "}") && name.size() > 20;
}

std::string nameFromEndpointIdText(const std::string& id) {
    std::string text = id;
    if (text.size() > 7) {
        auto at = text.find(kInterfaceMarker);
        if (at != std::string::npos)
            text = text.substr(at + kInterfaceMarker.size());
    }
    if (text.size() > 8) {
        auto at = text.find("MMDEVAPI#");
        if (at != std::string::npos)
            text = text.substr(at + 9);
    }
    if (text.size() > 1) {
        // Must follow the MMDEVAPI# cut: in "MMDEVAPI#{0.0.0.00000000}.{ab}#{cd}" the first "#{"
        // would otherwise be the one before the id, leaving just "MMDEVAPI". After that cut the
        // result is "{0.0.0.00000000}.{ab}".
        auto at = text.find("#{");
        if (at != std::string::npos)
            text = text.substr(0, at);
    }
    for (char& c : text) {
        if (c == '#')
            c = ' ';
    }
    return text;
}

int findDeviceByName(const std::vector<std::string>& deviceNames, const std::string& wanted,
                     bool* prefixMatched) {
    if (prefixMatched)
        *prefixMatched = false;
    // The whole list is tried for an exact match first, so an earlier, shortened name cannot win
    // over a later exact one.
    for (size_t i = 0; i < deviceNames.size(); ++i) {
        if (deviceNames[i] == wanted)
            return int(i);
    }
    if (wanted.size() <= 30)
        return -1;
    for (size_t i = 0; i < deviceNames.size(); ++i) {
        const auto& name = deviceNames[i];
        if (!name.empty() && name.size() < wanted.size() &&
            wanted.compare(0, name.size(), name) == 0) {
            if (prefixMatched)
                *prefixMatched = true;
            return int(i);
        }
    }
    return -1;
}

}  // namespace vennari_kit
