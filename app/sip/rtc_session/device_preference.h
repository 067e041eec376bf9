// Where call sessions read the user's chosen audio devices: the audio settings' JSON text
// ("inputDevice", "outputDevice": device labels), none when the user chose nothing. Process-wide;
// set by the settings layer (tests set their own). Without a reader, reapplyAudioDeviceIds does
// nothing. SIP loop only.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

namespace vennari::sip {

using DevicePreferenceReader = std::function<QCoro::Task<std::optional<std::string>>()>;
DevicePreferenceReader& devicePreferenceReader();
// The preference through the reader set when it is asked; none without a reader.
QCoro::Task<std::optional<std::string>> readDevicePreference();

}  // namespace vennari::sip
