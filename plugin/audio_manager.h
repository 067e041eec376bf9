// The per-application audio-session manager behind the audio manager's C exports: lists the
// output and input devices, finds where this process's audio plays, routes it, sets volumes and
// reports changes through four notification functions. One platform class implements it
// (Core Audio on Windows, the sound server on Linux); the helper thread of
// audio_manager_host.cpp creates, drives and deletes it under the global lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "plugin/device_list_json.h"

namespace vennari_kit {

// Operating-system style result codes: negative is failure.
using AudioResult = int32_t;
inline constexpr AudioResult kAudioOk = 0;
inline constexpr AudioResult kAudioFail = int32_t(0x80004005);

// The manager's log: wide text, one flushed line per event on standard output, each with the
// manager's bracketed prefix (or the given one).
void audioLog(const std::wstring& line);
void audioLogRaw(const std::wstring& prefixedLine);
std::wstring hex(AudioResult code);

class AppAudioManager {
public:
    virtual ~AppAudioManager() = default;

    virtual AudioResult initialize() = 0;
    virtual std::vector<AudioDeviceInfo> getAvailableAudioDevices() = 0;
    virtual std::vector<AudioDeviceInfo> getAvailableInputDevices() = 0;
    virtual std::wstring getCurrentAudioSessionDevice() = 0;
    // Success only when the routing itself succeeded; a refused routing is a failure, never
    // answered by changing the system's default device instead.
    virtual AudioResult setApplicationAudioDevice(const std::wstring& id) = 0;
    virtual AudioResult setApplicationInputDevice(const std::wstring& id) = 0;
    virtual AudioResult setApplicationVolume(float volume) = 0;
    virtual AudioResult setInputVolume(float volume) = 0;
    virtual AudioResult runSelfTest() = 0;

    std::atomic<bool> gracePeriodActive{false};
    // The caller ended the grace period (helper thread, global lock held). A manager that holds
    // back the moves it saw meanwhile reports those that still hold; one that polls sees them on
    // its next pass by itself.
    virtual void gracePeriodEnded() {}

    // The notification functions. The registration exports install them (helper thread); the
    // manager's own threads call them, so they are guarded.
    using VolumeFn = std::function<void(float, bool)>;
    using DeviceFn = std::function<void(const std::wstring&)>;
    void setOnVolumeChanged(VolumeFn fn);
    void setOnInputVolumeChanged(VolumeFn fn);
    void setOnDeviceMigration(DeviceFn fn);
    void setOnInputDeviceChanged(DeviceFn fn);
    void clearNotifications();
    bool hasOnDeviceMigration() const;
    bool hasOnInputDeviceChanged() const;
    // Each returns false when no function is installed.
    bool notifyVolumeChanged(float volume, bool muted);
    bool notifyInputVolumeChanged(float volume, bool muted);
    bool notifyDeviceMigration(const std::wstring& id);
    bool notifyInputDeviceChanged(const std::wstring& id);

    // Where the manager's own device notices go (default-device changes, the process's audio
    // moved by someone else): straight to the helper thread, not through onDeviceMigration.
    // Set by the host before initialize(); returns whether the notice was queued.
    std::function<bool(const std::wstring&)> postDeviceNotice;

private:
    mutable std::mutex _fnMutex;
    VolumeFn _onVolumeChanged;
    VolumeFn _onInputVolumeChanged;
    DeviceFn _onDeviceMigration;
    DeviceFn _onInputDeviceChanged;
};

// The platform's manager; defined by the back-end.
std::unique_ptr<AppAudioManager> createAppAudioManager();

}  // namespace vennari_kit
