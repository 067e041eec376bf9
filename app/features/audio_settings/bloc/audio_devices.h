// The audio endpoints the audio settings work with, and the name rules that match them: outputs
// as the media player names them, microphones as the recorder names them, and the WebRTC
// engine's entries. Values; any thread.
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vennari {

// An output endpoint: `name` is the player's identifier, `description` what people see and
// what the record stores. Equal by name.
struct OutputDeviceInfo {
    std::string name;
    std::string description;
    bool operator==(const OutputDeviceInfo& other) const { return name == other.name; }
};

// A microphone: `label` is what the record stores.
struct InputDeviceInfo {
    std::string id;
    std::string label;
    bool operator==(const InputDeviceInfo&) const = default;
};

// What a device shows as (an output's description, a microphone's label), and what identifies it
// to its player or recorder (an output's name, a microphone's id).
inline const std::string& deviceLabel(const OutputDeviceInfo& device) {
    return device.description;
}
inline const std::string& deviceLabel(const InputDeviceInfo& device) {
    return device.label;
}
inline const std::string& deviceId(const OutputDeviceInfo& device) {
    return device.name;
}
inline const std::string& deviceId(const InputDeviceInfo& device) {
    return device.id;
}

// One entry of the WebRTC device enumeration; kind "audioinput" or "audiooutput".
struct WebRtcDeviceEntry {
    std::string deviceId;
    std::string kind;
    std::string label;
};

// Entries that never count as a plugged or unplugged device (the engine's "auto", meeting
// apps' virtual outputs, the system's default aliases).
bool isJunkDevice(const OutputDeviceInfo& device);
// Outputs worth switching to on their own.
bool isValidOutputDevice(const OutputDeviceInfo& device);
bool isValidDevice(const std::string& lowerName, const std::string& lowerDescription);
// "Speakers (Jabra Evolve 65)" -> "jabra evolve 65": the physical device's name.
std::string extractExactDeviceName(const std::string& text);
// Whether a microphone label and an output description name the same physical device; the
// second argument sets the threshold.
bool isMatchingDevice(const std::string& inputLabel, const std::string& outputDescription);
// Hears each pair the two searches below compare, in order, and whether it matched.
using PairingTrace =
    std::function<void(const InputDeviceInfo& input, const OutputDeviceInfo& output, bool match)>;
// The first microphone that names the same physical device as `output` (isMatchingDevice);
// none when none does.
std::optional<InputDeviceInfo> inputMatching(const std::vector<InputDeviceInfo>& inputs,
                                             const OutputDeviceInfo& output,
                                             const PairingTrace& trace = {});
// The first output that names the same physical device as `input`; none when none does.
std::optional<OutputDeviceInfo> outputMatching(const std::vector<OutputDeviceInfo>& outputs,
                                               const InputDeviceInfo& input,
                                               const PairingTrace& trace = {});
bool listsEqualByName(const std::vector<OutputDeviceInfo>& a,
                      const std::vector<OutputDeviceInfo>& b);
// The id of the WebRTC entry of `kind` labelled `name` (exactly, else by containment either
// way); empty when none.
std::string findWebRtcDeviceId(const std::vector<WebRtcDeviceEntry>& entries,
                               const std::string& name, const std::string& kind);

std::string buildOutputDeviceListLog(const std::string& title,
                                     const std::vector<OutputDeviceInfo>& list);
std::string buildInputDeviceListLog(const std::string& title,
                                    const std::vector<InputDeviceInfo>& list);

// The list cleaners of the utilities over these types.
std::vector<OutputDeviceInfo> filterOutputs(const std::vector<OutputDeviceInfo>& devices);
std::vector<InputDeviceInfo> filterInputs(const std::vector<InputDeviceInfo>& devices);
// Moves the entry `systemName` (an output's name, a microphone's id) to the front when present:
// the cleaners order by Windows device names, and on a sound server its default device is the
// system device.
void putSystemFirst(std::vector<OutputDeviceInfo>& list, const std::string& systemName);
void putSystemFirst(std::vector<InputDeviceInfo>& list, const std::string& systemId);

// Whether a microphone's label suggests a Bluetooth or wireless headset.
bool looksLikeBluetoothMicrophone(const std::string& label);

}  // namespace vennari

namespace vennari {

// A selector's entries: the list without repeats (first kept), and the current device at the end
// when the list lacks it, so that it is always there to be shown as chosen.
template <class Device>
std::vector<Device> selectorItems(const std::vector<Device>& list, const Device& current) {
    std::vector<Device> out;
    for (const auto& d : list)
        if (std::find(out.begin(), out.end(), d) == out.end())
            out.push_back(d);
    if (std::find(out.begin(), out.end(), current) == out.end())
        out.push_back(current);
    return out;
}

}  // namespace vennari
