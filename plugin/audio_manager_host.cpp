#include "plugin/audio_manager_host.h"

#include <chrono>
#include <condition_variable>
#include <sstream>
#include <thread>

#include "plugin/audio_manager_c_api.h"
#include "plugin/helper_mailbox.h"

namespace vennari_kit {
namespace {

std::thread g_audioManagerThread;
std::atomic<bool> g_helperAlive{false};
std::unique_ptr<AppAudioManager> g_audioManager;
std::mutex g_audioManagerMutex;  // the global lock

// The published mailbox (the helper window's stand-in); posts and its removal share this lock so
// that nobody posts into a mailbox being destroyed.
std::mutex g_mailboxMutex;
std::condition_variable g_mailboxChanged;
HelperMailbox* g_mailbox = nullptr;
bool g_stopRequested = false;
bool g_startSettled = false;  // the helper published its mailbox or gave up

std::atomic<DeviceMigrationCallback> g_deviceMigrationCallback{nullptr};
std::atomic<VolumeChangeCallback> g_volumeChangeCallback{nullptr};
std::atomic<VolumeChangeCallback> g_inputVolumeChangeCallback{nullptr};

std::function<std::unique_ptr<AppAudioManager>()>& factory() {
    static std::function<std::unique_ptr<AppAudioManager>()> f;
    return f;
}

std::function<std::unique_ptr<HelperMailbox>()>& mailboxFactory() {
    static std::function<std::unique_ptr<HelperMailbox>()> f;
    return f;
}

std::wstring pointerText(const void* p) {
    std::wostringstream out;
    out << p;
    return out.str();
}

std::wstring number(double v) {
    std::wostringstream out;
    out << v;
    return out.str();
}

bool post(HelperMessage message) {
    std::lock_guard lock(g_mailboxMutex);
    return g_mailbox && g_mailbox->post(std::move(message));
}

bool helperAvailable() {
    std::lock_guard lock(g_mailboxMutex);
    return g_mailbox != nullptr;
}

bool postText(unsigned id, const std::wstring& text) {
    HelperMessage m;
    m.id = id;
    m.text = text;
    m.hasText = true;
    return post(std::move(m));
}

bool postVolume(unsigned id, float volume, bool flag) {
    HelperMessage m;
    m.id = id;
    m.volume = volume;
    m.flag = flag;
    return post(std::move(m));
}

// The manager's notification functions as the registration exports install them: each only
// posts to the helper thread, never calls the caller's code itself.
void installVolumeFn(AppAudioManager& manager) {
    manager.setOnVolumeChanged([](float volume, bool muted) {
        if (!g_volumeChangeCallback.load() || !helperAvailable())
            return;
        audioLogRaw(L"[Manager] Detected volume change. Posting to helper window thread...");
        postVolume(kMsgVolumeChange, volume, muted);
    });
}

void installInputFns(AppAudioManager& manager) {
    manager.setOnInputVolumeChanged([](float volume, bool muted) {
        if (!g_inputVolumeChangeCallback.load() || !helperAvailable())
            return;
        audioLogRaw(L"[Manager] Detected input volume change. Posting to helper window thread...");
        postVolume(kMsgInputVolumeChange, volume, muted);
    });
    manager.setOnInputDeviceChanged([](const std::wstring& id) {
        audioLogRaw(L"[Manager] Detected input device change: " + id);
        if (!g_deviceMigrationCallback.load() || !helperAvailable())
            return;
        audioLogRaw(L"[Manager] Posting input device change to platform thread: " + id);
        postText(kMsgDeviceMigration, L"INPUT:" + id);
    });
}

void installMigrationFn(AppAudioManager& manager) {
    manager.setOnDeviceMigration([](const std::wstring& id) {
        audioLog(L"Detected device migration: " + id);
        if (!g_deviceMigrationCallback.load() || !helperAvailable())
            return;
        audioLog(L"Posting device migration to platform thread: " + id);
        if (postText(kMsgDeviceMigration, id)) {
            audioLog(L"Device migration message posted to platform thread");
        } else {
            audioLog(L"Failed to post device migration message");
        }
    });
}

struct Locked {
    Locked() : lock(g_audioManagerMutex) { audioLog(L"Acquired audio manager mutex"); }
    std::lock_guard<std::mutex> lock;
};

void handleMessage(HelperMessage& m) {
    switch (m.id) {
        case kMsgInitialize: {
            audioLog(L"===== WM_APP_INITIALIZE MESSAGE RECEIVED =====");
            audioLog(L"Message loop thread is handling initialization...");
            Locked locked;
            if (!g_audioManager) {
                audioLog(L"Creating new WindowsAppAudioManager instance...");
                g_audioManager = factory() ? factory()() : createAppAudioManager();
                g_audioManager->postDeviceNotice = [](const std::wstring& id) {
                    return postText(kMsgDeviceMigration, id);
                };
                audioLog(L"Created WindowsAppAudioManager instance");
            }
            audioLog(L"Calling g_audioManager->initialize()...");
            const AudioResult hr = g_audioManager->initialize();
            audioLog(L"Initialize result: HRESULT = 0x" + hex(hr));
            audioLog(hr >= 0 ? L"Audio manager initialized successfully on message loop thread"
                             : L"Audio manager initialization failed");
            break;
        }
        case kMsgSetDevice: {
            Locked locked;
            if (g_audioManager && m.hasText) {
                const AudioResult hr = g_audioManager->setApplicationAudioDevice(m.text);
                if (hr >= 0) {
                    if (g_audioManager->hasOnDeviceMigration()) {
                        audioLog(L"Device set successfully, triggering migration event: " + m.text);
                        g_audioManager->notifyDeviceMigration(m.text);
                    } else {
                        audioLog(L"No migration callback available");
                    }
                } else {
                    audioLog(L"Device setting FAILED - not triggering event");
                    if (!g_audioManager->hasOnDeviceMigration())
                        audioLog(L"No migration callback available");
                }
                audioLog(L"Cleaned up device ID string");
            } else {
                audioLog(L"ERROR: Missing g_audioManager or lParam!");
            }
            audioLog(L"===== WM_APP_SET_DEVICE MESSAGE COMPLETED =====");
            break;
        }
        case kMsgTestLogging: {
            audioLog(L"WM_APP_TEST_LOGGING message received!");
            Locked locked;
            if (g_audioManager) {
                audioLog(L"Running test on message loop thread...");
                g_audioManager->runSelfTest();
                audioLog(L"Test completed on message loop thread");
            } else {
                audioLog(L"ERROR: g_audioManager is NULL!");
            }
            break;
        }
        case kMsgDeviceMigration: {
            audioLog(L"WM_APP_DEVICE_MIGRATION message received on platform thread!");
            auto callback = g_deviceMigrationCallback.load();
            if (m.hasText && callback) {
                audioLog(L"Calling device migration callback with: " + m.text);
                callback(m.text.c_str());
                audioLog(L"Device migration callback completed on platform thread");
            } else {
                audioLog(L"Missing lParam or g_deviceMigrationCallback is NULL");
            }
            break;
        }
        case kMsgVolumeChange: {
            audioLog(L"WM_APP_VOLUME_CHANGE message received on platform thread!");
            if (auto callback = g_volumeChangeCallback.load()) {
                audioLog(L"Calling volume change callback: volume=" + number(m.volume) +
                         L", muted=" + (m.flag ? L"true" : L"false"));
                callback(m.volume, m.flag);
                audioLog(L"Volume change callback completed on platform thread");
            }
            break;
        }
        case kMsgInputVolumeChange: {
            audioLog(L"WM_APP_INPUT_VOLUME_CHANGE message received on platform thread!");
            if (auto callback = g_inputVolumeChangeCallback.load()) {
                audioLog(L"Calling input volume change callback: volume=" + number(m.volume) +
                         L", muted=" + (m.flag ? L"true" : L"false"));
                callback(m.volume, m.flag);
                audioLog(L"Input volume change callback completed on platform thread");
            }
            break;
        }
        case kMsgSetVolume: {
            Locked locked;
            if (g_audioManager) {
                audioLog(L"Setting volume on message loop thread: " + number(m.volume));
                const AudioResult hr = g_audioManager->setApplicationVolume(m.volume);
                audioLog(L"Volume setting result: HRESULT = 0x" + hex(hr));
            }
            break;
        }
        case kMsgSetGracePeriod: {
            Locked locked;
            if (g_audioManager) {
                audioLog(std::wstring(L"Setting grace period on message loop thread: ") +
                         (m.flag ? L"ACTIVE" : L"INACTIVE"));
                g_audioManager->gracePeriodActive.store(m.flag);
                audioLog(m.flag ? L"User-initiated change grace period STARTED"
                                : L"User-initiated change grace period ENDED");
                if (!m.flag)
                    g_audioManager->gracePeriodEnded();
            }
            break;
        }
        case kMsgSetInputDevice: {
            Locked locked;
            if (g_audioManager && m.hasText) {
                audioLog(L"Setting input device on message loop thread: " + m.text);
                const AudioResult hr = g_audioManager->setApplicationInputDevice(m.text);
                if (hr >= 0 && g_audioManager->hasOnInputDeviceChanged()) {
                    audioLog(L"Input device set successfully, triggering migration event: " +
                             m.text);
                    g_audioManager->notifyInputDeviceChanged(m.text);
                }
                audioLog(L"Input device setting result: HRESULT = 0x" + hex(hr));
            }
            break;
        }
        case kMsgSetInputVolume: {
            Locked locked;
            if (g_audioManager) {
                audioLog(L"Setting input volume on message loop thread: " + number(m.volume));
                const AudioResult hr = g_audioManager->setInputVolume(m.volume);
                audioLog(L"Input volume setting result: HRESULT = 0x" + hex(hr));
            }
            break;
        }
        case kMsgDestroy:
            audioLog(L"Shutting down message loop thread...");
            break;
        default:
            break;
    }
}

void audioManagerThreadFunc() {
    audioLog(L"[DEBUG] AudioManagerThreadFunc ENTRY POINT");
    audioLog(L"===== STARTING DEDICATED MESSAGE LOOP THREAD =====");
    std::wostringstream tid;
    tid << std::this_thread::get_id();
    audioLog(L"Thread ID: " + tid.str());
    auto mailbox = mailboxFactory() ? mailboxFactory()() : createHelperMailbox();
    const bool created = mailbox->create();
    bool run = false;
    {
        std::lock_guard lock(g_mailboxMutex);
        // A stop that came before the mailbox existed is honoured here: the thread ends at once
        // instead of waiting for a quit request nobody can deliver.
        if (created && !g_stopRequested) {
            g_mailbox = mailbox.get();
            run = true;
        }
        g_startSettled = true;
    }
    g_mailboxChanged.notify_all();
    if (run) {
        audioLog(L"Created hidden helper window for message processing");
        HelperMessage init;
        init.id = kMsgInitialize;
        const bool posted = mailbox->post(std::move(init));
        audioLog(std::wstring(L"PostMessage result: ") + (posted ? L"1" : L"0"));
        audioLog(L"Starting message loop...");
        mailbox->run(handleMessage);
        audioLog(L"Message loop exited");
    }
    {
        std::lock_guard lock(g_mailboxMutex);
        g_mailbox = nullptr;
    }
    {
        Locked locked;
        if (g_audioManager) {
            audioLog(L"Cleaning up audio manager...");
            g_audioManager.reset();
        }
    }
    mailbox.reset();
    g_helperAlive.store(false);
    audioLog(L"===== MESSAGE LOOP THREAD TERMINATED =====");
}

template <class T>
const wchar_t* keep(std::wstring& slot, T&& text) {
    slot = std::forward<T>(text);
    return slot.c_str();
}

}  // namespace

void setAppAudioManagerFactory(std::function<std::unique_ptr<AppAudioManager>()> f) {
    factory() = std::move(f);
}

void setHelperMailboxFactory(std::function<std::unique_ptr<HelperMailbox>()> f) {
    mailboxFactory() = std::move(f);
}

bool audioManagerHelperAlive() {
    return g_helperAlive.load();
}

bool audioManagerStopRequested() {
    std::lock_guard lock(g_mailboxMutex);
    return g_stopRequested;
}

}  // namespace vennari_kit

using namespace vennari_kit;

extern "C" {

bool StartAudioManager(void) {
    try {
        audioLog(L"===== STARTING AUDIO MANAGER =====");
        if (g_audioManagerThread.joinable()) {
            if (g_helperAlive.load()) {
                audioLog(L"Audio manager already running");
                return true;
            }
            // The helper ended on its own (its set-up failed): collect it and start afresh.
            audioLog(L"Previous audio manager thread has ended; starting a new one");
            g_audioManagerThread.join();
        }
        {
            std::lock_guard lock(g_mailboxMutex);
            g_stopRequested = false;
            g_startSettled = false;
        }
        audioLog(L"Creating new thread for AudioManagerThreadFunc...");
        g_helperAlive.store(true);
        try {
            g_audioManagerThread = std::thread(audioManagerThreadFunc);
        } catch (const std::system_error&) {
            g_helperAlive.store(false);
            audioLog(L"Failed to start audio manager thread");
            return false;
        }
        audioLog(L"Audio manager thread started successfully");
        // Wait (bounded) until the helper can take requests, so that a post right after the start
        // is not refused for want of a mailbox.
        std::unique_lock lock(g_mailboxMutex);
        g_mailboxChanged.wait_for(lock, std::chrono::seconds(2), [] { return g_startSettled; });
        audioLog(L"Thread initialization wait completed");
        return true;
    } catch (...) {
        return false;
    }
}

void StopAudioManager(void) {
    try {
        audioLog(L"===== STOPPING AUDIO MANAGER =====");
        {
            std::lock_guard lock(g_mailboxMutex);
            g_stopRequested = true;
            if (g_mailbox) {
                HelperMessage quit;
                quit.id = kMsgDestroy;
                g_mailbox->post(std::move(quit));
                g_mailbox = nullptr;
            }
        }
        if (!g_audioManagerThread.joinable())
            return;
        g_audioManagerThread.join();
        audioLog(L"Audio manager thread stopped");
    } catch (...) {
    }
}

const wchar_t* GetAvailableAudioDevicesThreadSafe(void) {
    static std::wstring result;
    try {
        audioLog(L"GetAvailableAudioDevicesThreadSafe() called");
        Locked locked;
        if (!g_audioManager) {
            audioLog(L"Audio manager not initialized");
            return keep(result, L"[]");
        }
        const auto devices = g_audioManager->getAvailableAudioDevices();
        audioLog(L"Found " + std::to_wstring(devices.size()) + L" devices");
        for (size_t i = 0; i < devices.size(); ++i) {
            audioLog(L"Device " + std::to_wstring(i) + L": " + devices[i].name + L" (ID: " +
                     devices[i].id + L")");
        }
        keep(result, deviceListJson(devices));
        audioLog(L"Device list JSON: " + result);
        return result.c_str();
    } catch (...) {
        return keep(result, L"[]");
    }
}

const wchar_t* GetAvailableInputDevicesThreadSafe(void) {
    static std::wstring result;
    try {
        audioLog(L"GetAvailableInputDevicesThreadSafe() called");
        Locked locked;
        if (!g_audioManager) {
            audioLog(L"Audio manager not initialized");
            return keep(result, L"[]");
        }
        const auto devices = g_audioManager->getAvailableInputDevices();
        audioLog(L"Found " + std::to_wstring(devices.size()) + L" input devices");
        for (size_t i = 0; i < devices.size(); ++i) {
            audioLog(L"Input Device " + std::to_wstring(i) + L": " + devices[i].name + L" (ID: " +
                     devices[i].id + L")");
        }
        keep(result, deviceListJson(devices));
        audioLog(L"Input JSON result: " + result);
        return result.c_str();
    } catch (...) {
        return keep(result, L"[]");
    }
}

const wchar_t* GetCurrentAudioSessionDeviceThreadSafe(void) {
    static std::wstring result;
    try {
        audioLog(L"GetCurrentAudioSessionDeviceThreadSafe() called");
        Locked locked;
        if (g_audioManager) {
            keep(result, g_audioManager->getCurrentAudioSessionDevice());
            audioLog(L"Current audio session device: " + result);
        } else {
            audioLog(L"Audio manager not initialized");
            result.clear();
        }
        return result.c_str();
    } catch (...) {
        return keep(result, L"");
    }
}

bool SetApplicationAudioDeviceThreadSafe(const wchar_t* endpointId) {
    try {
        if (!endpointId || !helperAvailable())
            return false;
        return postText(kMsgSetDevice, endpointId);
    } catch (...) {
        return false;
    }
}

bool SetApplicationInputDeviceThreadSafe(const wchar_t* endpointId) {
    try {
        audioLog(std::wstring(L"SetApplicationInputDeviceThreadSafe() called with device: ") +
                 (endpointId ? endpointId : L"NULL"));
        if (!helperAvailable()) {
            audioLog(L"ERROR: g_helperHwnd is NULL!");
            return false;
        }
        if (!endpointId)
            return false;
        audioLog(L"Posting WM_APP_SET_INPUT_DEVICE message...");
        const bool posted = postText(kMsgSetInputDevice, endpointId);
        audioLog(posted ? L"Input device message posted successfully"
                        : L"Failed to post input device message");
        return posted;
    } catch (...) {
        return false;
    }
}

namespace {
bool postSimple(const std::wstring& called, const std::wstring& posting, unsigned id, float volume,
                bool flag) {
    try {
        audioLog(called);
        if (!helperAvailable()) {
            audioLog(L"ERROR: g_helperHwnd is NULL!");
            return false;
        }
        audioLog(posting);
        const bool posted = postVolume(id, volume, flag);
        audioLog(std::wstring(L"PostMessage result: ") + (posted ? L"1" : L"0"));
        return posted;
    } catch (...) {
        return false;
    }
}
}  // namespace

bool SetApplicationVolumeThreadSafe(float volume) {
    return postSimple(L"SetApplicationVolumeThreadSafe() called with volume: " + number(volume),
                      L"Posting WM_APP_SET_VOLUME message...", kMsgSetVolume, volume, false);
}

bool SetApplicationInputVolumeThreadSafe(float volume) {
    return postSimple(
        L"SetApplicationInputVolumeThreadSafe() called with volume: " + number(volume),
        L"Posting WM_APP_SET_INPUT_VOLUME message...", kMsgSetInputVolume, volume, false);
}

bool SetUserChangeGracePeriodThreadSafe(bool active) {
    return postSimple(std::wstring(L"SetUserChangeGracePeriodThreadSafe() called with active: ") +
                          (active ? L"true" : L"false"),
                      L"Posting WM_APP_SET_GRACE_PERIOD message...", kMsgSetGracePeriod, 0, active);
}

bool TestLoggingAndMonitoringThreadSafe(void) {
    return postSimple(L"TestLoggingAndMonitoringThreadSafe() called",
                      L"Posting WM_APP_TEST_LOGGING message...", kMsgTestLogging, 0, false);
}

void RegisterDeviceMigrationCallback(DeviceMigrationCallback callback) {
    try {
        audioLog(L"Registering device migration callback: " +
                 pointerText(reinterpret_cast<const void*>(callback)));
        g_deviceMigrationCallback.store(callback);
        Locked locked;
        if (g_audioManager) {
            installMigrationFn(*g_audioManager);
            audioLog(L"Device migration callback registered successfully");
        } else {
            audioLog(L"Cannot register callback - audio manager not initialized");
        }
    } catch (...) {
    }
}

void RegisterVolumeChangeCallback(VolumeChangeCallback callback) {
    try {
        audioLogRaw(L"[C-API] Registering volume change callback: " +
                    pointerText(reinterpret_cast<const void*>(callback)));
        g_volumeChangeCallback.store(callback);
        std::lock_guard lock(g_audioManagerMutex);
        audioLogRaw(L"[C-API] Acquired audio manager mutex");
        if (g_audioManager) {
            installVolumeFn(*g_audioManager);
            audioLogRaw(L"[C-API] Volume change callback registered successfully");
        } else {
            audioLogRaw(L"[C-API] Cannot register volume callback - audio manager not initialized");
        }
    } catch (...) {
    }
}

void RegisterInputVolumeChangeCallback(VolumeChangeCallback callback) {
    try {
        audioLogRaw(L"[C-API] Registering input volume change callback: " +
                    pointerText(reinterpret_cast<const void*>(callback)));
        g_inputVolumeChangeCallback.store(callback);
        std::lock_guard lock(g_audioManagerMutex);
        audioLogRaw(L"[C-API] Acquired audio manager mutex");
        if (g_audioManager) {
            installInputFns(*g_audioManager);
            audioLogRaw(L"[C-API] Input volume change callback registered successfully");
        } else {
            audioLogRaw(
                L"[C-API] Cannot register input volume callback - audio manager not initialized");
        }
    } catch (...) {
    }
}

bool TriggerTestDeviceMigration(const wchar_t* endpointId) {
    try {
        audioLog(std::wstring(L"TriggerTestDeviceMigration() called with: ") +
                 (endpointId ? endpointId : L"NULL"));
        if (!endpointId) {
            audioLog(L"Device ID is NULL");
            return false;
        }
        Locked locked;
        if (g_audioManager && g_audioManager->hasOnDeviceMigration()) {
            audioLog(std::wstring(L"Triggering test device migration to: ") + endpointId);
            g_audioManager->notifyDeviceMigration(endpointId);
            audioLog(L"Test device migration triggered");
            return true;
        }
        audioLog(L"Audio manager or callback not available");
        return false;
    } catch (...) {
        return false;
    }
}

}  // extern "C"
