// The audio manager's device lists as its C exports hand them out: a JSON array of objects with
// "id" and "name", in that order, without blanks. Pure: any thread.
#pragma once

#include <string>
#include <vector>

namespace vennari_kit {

struct AudioDeviceInfo {
    std::wstring id;    // the platform's endpoint id (a sink or source name on Linux)
    std::wstring name;  // friendly name; empty when the device has none
    std::wstring description;
    bool isInput = false;
};

std::wstring deviceListJson(const std::vector<AudioDeviceInfo>& devices);
// RFC 8259 string escaping (quotation mark, backslash, control characters), without the quotes.
std::wstring jsonEscape(const std::wstring& text);

}  // namespace vennari_kit
