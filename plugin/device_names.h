// How the players recognise the device a caller names: a friendly name, or an audio endpoint id
// (the form the system's device APIs hand out). Pure text rules: any thread.
#pragma once

#include <string>
#include <vector>

namespace vennari_kit {

// The ring player's test: a device-interface path, an endpoint id, or a long text in braces.
bool isRingEndpointId(const std::string& name);
// The DTMF player's test: a text longer than 20 characters that holds "{" and "}".
bool isDtmfEndpointId(const std::string& name);

// A readable name taken from the text of an endpoint id when the system cannot resolve it:
// "\\?\SWD#MMDEVAPI#<id>#{<interface>}" gives "<id>", with every "#" made a blank.
std::string nameFromEndpointIdText(const std::string& id);

// The first device whose name equals `wanted`; for a wanted name longer than 30 characters
// (longer than the platform keeps) also the first non-empty shorter name that begins it.
// -1 when none. `prefixMatched` tells which rule chose it.
int findDeviceByName(const std::vector<std::string>& deviceNames, const std::string& wanted,
                     bool* prefixMatched = nullptr);

}  // namespace vennari_kit
