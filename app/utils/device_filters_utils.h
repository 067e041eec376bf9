// Cleaning and ordering of the audio-device lists shown in the audio settings: virtual and
// meeting-app devices go, repeats go, and the machine's own devices come first with the usual
// built-in speaker or microphone array on top.
#pragma once

#include <string>
#include <vector>

namespace vennari {

struct AudioDeviceEntry {
    std::string id;
    std::string label;  // the human-readable description
    bool operator==(const AudioDeviceEntry&) const = default;
};

std::vector<AudioDeviceEntry> filterOutputDevices(const std::vector<AudioDeviceEntry>& devices);
std::vector<AudioDeviceEntry> filterInputDevices(const std::vector<AudioDeviceEntry>& devices);

}  // namespace vennari
