#include <windows.h>

#include <string>

#include "platform/audio_recorder/audio_recorder.h"
#include "platform/audio_recorder/microphone_permission.h"

namespace vennari::platform {
namespace {

// "Allow" or "Deny" under the privacy settings' consent store; absent counts as allowed.
bool consentAllows(HKEY root) {
    wchar_t value[32] = {};
    DWORD size = sizeof value;
    const LSTATUS status = RegGetValueW(
        root,
        L"Software\\Microsoft\\Windows\\CurrentVersion\\CapabilityAccessManager\\ConsentStore\\"
        L"microphone",
        L"Value", RRF_RT_REG_SZ, nullptr, value, &size);
    return status != ERROR_SUCCESS || std::wstring(value) != L"Deny";
}

}  // namespace

bool microphonePermission() {
    return consentAllows(HKEY_LOCAL_MACHINE) && consentAllows(HKEY_CURRENT_USER);
}

// The recorder's Windows back-end is not built yet.
std::unique_ptr<AudioRecorder> createAudioRecorder() {
    return nullptr;
}

}  // namespace vennari::platform
