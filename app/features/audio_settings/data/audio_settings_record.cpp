#include "app/features/audio_settings/data/audio_settings_record.h"

namespace vennari {

namespace {

using Json = AudioSettingsRecord::Json;

template <class T>
std::optional<T> take(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if constexpr (std::is_same_v<T, std::string>) {
        if (it->is_string())
            return it->get<std::string>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (it->is_boolean())
            return it->get<bool>();
    } else {
        if (it->is_number())
            return it->get<double>();
    }
    return std::nullopt;
}

template <class T>
void put(Json& object, const char* key, const std::optional<T>& value) {
    if (value && take<T>(object, key) != value)
        object[key] = *value;
}

// Each field with its key, for reading and writing alike.
template <class Record, class Visit>
void eachField(Record& r, Visit&& visit) {
    visit("ringDevice", r.ringDevice);
    visit("outputDevice", r.outputDevice);
    visit("outputDeviceId", r.outputDeviceId);
    visit("inputDevice", r.inputDevice);
    visit("inputVolume", r.inputVolume);
    visit("outputVolume", r.outputVolume);
    visit("ringVolume", r.ringVolume);
    visit("isBluetooth", r.isBluetooth);
    visit("useSeparateRingDevice", r.useSeparateRingDevice);
    visit("previousInputDevice", r.previousInputDevice);
    visit("previousOutputDevice", r.previousOutputDevice);
    visit("userPreferredInputDevice", r.userPreferredInputDevice);
    visit("userPreferredOutputDevice", r.userPreferredOutputDevice);
    visit("userPreferredRingDevice", r.userPreferredRingDevice);
    visit("previousInput", r.previousInput);
    visit("previousOutput", r.previousOutput);
    visit("previousRing", r.previousRing);
    visit("lastUpdated", r.lastUpdated);
}

}  // namespace

AudioSettingsRecord AudioSettingsRecord::fromJson(const Json& object) {
    AudioSettingsRecord record;
    record.read = object.is_object() ? object : Json::object();
    eachField(record, [&](const char* key, auto& field) {
        field = take<typename std::decay_t<decltype(field)>::value_type>(record.read, key);
    });
    return record;
}

Json AudioSettingsRecord::toJson() const {
    Json object = read;
    eachField(*this, [&](const char* key, const auto& field) { put(object, key, field); });
    return object;
}

}  // namespace vennari
