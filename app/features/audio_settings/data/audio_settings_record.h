// The "audioSettings" record: the user's devices by the names people see, the volumes, the
// user's own preferences and the devices in use before a fallback. Read from and written to one
// JSON object; keys this build does not know, and values of another kind than it reads, stay in
// the object as they were. Values; any thread.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vennari {

struct AudioSettingsRecord {
    using Json = nlohmann::ordered_json;
    static constexpr double kDefaultLevel = 0.8;

    std::optional<std::string> ringDevice;
    std::optional<std::string> outputDevice;
    std::optional<std::string> outputDeviceId;  // the player's name of the output
    std::optional<std::string> inputDevice;
    std::optional<double> inputVolume;
    std::optional<double> outputVolume;
    std::optional<double> ringVolume;
    std::optional<bool> isBluetooth;
    std::optional<bool> useSeparateRingDevice;
    std::optional<std::string> previousInputDevice;
    std::optional<std::string> previousOutputDevice;
    // What the user chose, as opposed to what a hot-plug or fallback put in use.
    std::optional<std::string> userPreferredInputDevice;
    std::optional<std::string> userPreferredOutputDevice;
    std::optional<std::string> userPreferredRingDevice;
    // The devices in use when a fallback to the system's replaced them.
    std::optional<std::string> previousInput;
    std::optional<std::string> previousOutput;
    std::optional<std::string> previousRing;
    std::optional<std::string> lastUpdated;

    // The object as read; what the fields above do not hold is written back from it.
    Json read = Json::object();

    double inputLevel() const { return inputVolume.value_or(kDefaultLevel); }
    double outputLevel() const { return outputVolume.value_or(kDefaultLevel); }
    double ringLevel() const { return ringVolume.value_or(kDefaultLevel); }

    // `object` must be a JSON object.
    static AudioSettingsRecord fromJson(const Json& object);
    // The object as read with every field that is set written over it; a field that still
    // holds what was read leaves its value untouched.
    Json toJson() const;
};

}  // namespace vennari
