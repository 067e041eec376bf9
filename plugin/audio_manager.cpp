#include "plugin/audio_manager.h"

#include <cstdio>
#include <cwchar>

#include "plugin/wide_text.h"

namespace vennari_kit {

void audioLogRaw(const std::wstring& line) {
    // Written as UTF-8 bytes: the channel handlers print narrow text on the same stream, and a
    // stream that has printed narrow text drops wide output.
    const std::string bytes = toUtf8(line) + "\n";
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    std::fflush(stdout);
}

void audioLog(const std::wstring& line) {
    audioLogRaw(L"[AppAudioDeviceManager] " + line);
}

std::wstring hex(AudioResult code) {
    wchar_t buf[16];
    std::swprintf(buf, 16, L"%08x", static_cast<unsigned>(code));
    return buf;
}

void AppAudioManager::setOnVolumeChanged(VolumeFn fn) {
    std::lock_guard lock(_fnMutex);
    _onVolumeChanged = std::move(fn);
}
void AppAudioManager::setOnInputVolumeChanged(VolumeFn fn) {
    std::lock_guard lock(_fnMutex);
    _onInputVolumeChanged = std::move(fn);
}
void AppAudioManager::setOnDeviceMigration(DeviceFn fn) {
    std::lock_guard lock(_fnMutex);
    _onDeviceMigration = std::move(fn);
}
void AppAudioManager::setOnInputDeviceChanged(DeviceFn fn) {
    std::lock_guard lock(_fnMutex);
    _onInputDeviceChanged = std::move(fn);
}
void AppAudioManager::clearNotifications() {
    std::lock_guard lock(_fnMutex);
    _onVolumeChanged = {};
    _onInputVolumeChanged = {};
    _onDeviceMigration = {};
    _onInputDeviceChanged = {};
}
bool AppAudioManager::hasOnDeviceMigration() const {
    std::lock_guard lock(_fnMutex);
    return bool(_onDeviceMigration);
}
bool AppAudioManager::hasOnInputDeviceChanged() const {
    std::lock_guard lock(_fnMutex);
    return bool(_onInputDeviceChanged);
}

namespace {
template <class Fn, class... Args>
bool callCopy(std::mutex& m, const Fn& fn, Args&&... args) {
    Fn copy;
    {
        std::lock_guard lock(m);
        copy = fn;
    }
    if (!copy)
        return false;
    copy(std::forward<Args>(args)...);
    return true;
}
}  // namespace

bool AppAudioManager::notifyVolumeChanged(float volume, bool muted) {
    return callCopy(_fnMutex, _onVolumeChanged, volume, muted);
}
bool AppAudioManager::notifyInputVolumeChanged(float volume, bool muted) {
    return callCopy(_fnMutex, _onInputVolumeChanged, volume, muted);
}
bool AppAudioManager::notifyDeviceMigration(const std::wstring& id) {
    return callCopy(_fnMutex, _onDeviceMigration, id);
}
bool AppAudioManager::notifyInputDeviceChanged(const std::wstring& id) {
    return callCopy(_fnMutex, _onInputDeviceChanged, id);
}

}  // namespace vennari_kit
