// The audio settings holder's own small helpers, shared by the files its code is split into
// (loading, choices, output supervision, the ring and microphone tests). Internal to the holder.
#pragma once

#include <QUrl>
#include <cstdio>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/core/state/state_observer.h"
#include "app/features/audio_settings/bloc/audio_devices.h"
#include "app/features/audio_settings/bloc/audio_setting_state.h"
#include "app/features/audio_settings/data/audio_settings_record.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::audio_setting_detail {

inline constexpr double kTolerance = 0.01;

inline std::string percent(double level) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", level * 100.0);
    return text;
}

inline std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

template <class T>
inline const T& firstOf(const std::vector<T>& list, const char* what) {
    if (list.empty())
        throw std::runtime_error(std::string("no ") + what + " device");
    return list.front();
}

// The chosen devices of `s`, their levels and the separate-ring flag, onto `record`.
inline void writeChoices(AudioSettingsRecord& record, const AudioSettingLoaded& s) {
    record.ringDevice = s.ringDevice.description;
    record.outputDevice = s.outputDevice.description;
    record.outputDeviceId = s.outputDevice.name;
    record.inputDevice = s.inputDevice.label;
    record.inputVolume = s.inputVolume;
    record.outputVolume = s.outputVolume;
    record.ringVolume = s.ringVolume;
    record.useSeparateRingDevice = s.useSeparateRingDevice;
}

// The first device whose label (deviceLabel) equals `name` or, unless `exact`, contains it; a
// missing name matches none.
template <class Device>
const Device* findDevice(const std::vector<Device>& list, const std::optional<std::string>& name,
                         bool exact = false) {
    if (!name)
        return nullptr;
    for (const auto& d : list) {
        const auto& label = deviceLabel(d);
        if (label == *name || (!exact && label.find(*name) != std::string::npos))
            return &d;
    }
    return nullptr;
}

inline std::string defaultsText(const std::string& title, const std::string& input,
                                const std::string& output, const std::string& ring) {
    return title + ": CURRENT DEFAULT DEVICE -> \n  Input  = \"" + input + "\"\n  Output = \"" +
           output + "\"\n  Ring   = \"" + ring + "\"";
}

inline std::string defaultDeviceText(const std::string& title, const std::string& input,
                                     const std::string& output, const std::string& ring) {
    return title + "\n  Input  = \"" + input + "\"\n  Output = \"" + output + "\"\n  Ring   = \"" +
           ring + "\"";
}

// The holder's log line for each pair a device search compares.
inline PairingTrace pairingLog(const char* step) {
    return [step](const InputDeviceInfo& input, const OutputDeviceInfo& output, bool match) {
        Log::d(std::string("AudioSettingBloc: ") + step + " → Input=" + input.label +
               ", Output=" + output.description + ", match=" + (match ? "true" : "false"));
    };
}

inline std::string fileUri(const std::string& path) {
    if (path.empty())
        return {};
    return QUrl::fromLocalFile(QString::fromStdString(path)).toString().toStdString();
}

inline std::string pathOfUri(const std::string& uri) {
    const QUrl url(QString::fromStdString(uri));
    return url.isLocalFile() ? url.toLocalFile().toStdString() : uri;
}

}  // namespace vennari::audio_setting_detail
