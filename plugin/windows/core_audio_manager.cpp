// The audio manager on Windows: Core Audio endpoints and sessions, per-process routing through
// the policy-configuration service, endpoint notifications, session events, and a poll thread
// that notices the process being moved in the system's volume mixer (which raises no event).
// Runs on the helper thread; the poll thread and the platform's notification threads share the
// session state under _stateMutex.
#include <windows.h>
#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <condition_variable>
#include <thread>

#include "plugin/audio_manager.h"

namespace vennari_kit {
namespace {

// PKEY_Device_FriendlyName; defined here because the cross-compiler's import libraries lack it.
const PROPERTYKEY kFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// Creating this class may fail; initialize then carries on with a null _policyConfig, and only
// routeProcess reports an error.
const CLSID kPolicyConfigClass = {
    0x870AF99C, 0x171D, 0x4F9E, {0xAF, 0x0D, 0xE6, 0x3D, 0xF4, 0x0C, 0x2B, 0xC9}};
const IID kPolicyConfigInterface = {
    0x568B9108, 0x44BF, 0x40B4, {0x90, 0x06, 0x86, 0xAF, 0xE5, 0xB5, 0xA6, 0x20}};
// The per-process endpoint request sits at this slot of the interface's method table.
constexpr int kPerProcessEndpointSlot = 15;
using PerProcessEndpointFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, DWORD, int, int, LPCWSTR);

// Takes the pointer by reference and nulls it, so releasing the same member twice, or one that was
// never set, does nothing. cleanup and attachToSession rely on this.
template <class T>
void release(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

// Returns an empty text when the ID cannot be read. GetId allocates the string, so it is copied
// and then given back with CoTaskMemFree, which accepts null.
std::wstring readId(IMMDevice* device) {
    LPWSTR id = nullptr;
    std::wstring out;
    if (SUCCEEDED(device->GetId(&id)) && id)
        out = id;
    CoTaskMemFree(id);
    return out;
}

// Returns an empty text on failure or when the property is not a string. The name has to be copied
// before PropVariantClear, which frees the string it points to.
std::wstring readName(IMMDevice* device) {
    IPropertyStore* store = nullptr;
    std::wstring name;
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT v;
        PropVariantInit(&v);
        if (SUCCEEDED(store->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR && v.pwszVal)
            name = v.pwszVal;
        PropVariantClear(&v);
        store->Release();
    }
    return name;
}

class WindowsAppAudioManager;

// Forwards default-device changes from the platform to the manager and ignores the other endpoint
// events. It is reference counted and deletes itself on the last Release, so it may outlive the
// manager if somebody else still holds a reference; cleanup therefore clears the manager pointer
// before dropping its own.
class DeviceNotificationCallback final : public IMMNotificationClient {
public:
    explicit DeviceNotificationCallback(WindowsAppAudioManager* m) : manager(m) {}
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = InterlockedDecrement(&_refs);
        if (n == 0)
            delete this;
        return n;
    }
    // By the COM rules the caller owns the returned reference, hence AddRef on success and a null
    // output on failure.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient)) {
            *out = static_cast<IMMNotificationClient*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role,
                                                     LPCWSTR id) override;
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return S_OK;
    }
    // Atomic because cleanup clears it on one thread while a notification thread may be reading
    // it.
    std::atomic<WindowsAppAudioManager*> manager;

private:
    // Starts at one for the reference held by the creator, which gives it up through release().
    LONG _refs = 1;
};

// Receives the events of one attached session and passes volume changes and disconnects to the
// manager. attachToSession creates a new sink for each session it attaches to, and isInput records
// which direction that session belongs to.
class AudioSessionEventsCallback final : public IAudioSessionEvents {
public:
    AudioSessionEventsCallback(WindowsAppAudioManager* m, bool input)
        : manager(m), isInput(input) {}
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = InterlockedDecrement(&_refs);
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IAudioSessionEvents)) {
            *out = static_cast<IAudioSessionEvents*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE OnDisplayNameChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnIconPathChanged(LPCWSTR, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSimpleVolumeChanged(float volume, BOOL muted, LPCGUID) override;
    HRESULT STDMETHODCALLTYPE OnChannelVolumeChanged(DWORD, float*, DWORD, LPCGUID) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnGroupingParamChanged(LPCGUID, LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChanged(AudioSessionState) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSessionDisconnected(AudioSessionDisconnectReason) override;
    // Cleared when the sink is replaced or the manager cleans up; a call that arrives afterwards
    // finds null and does nothing.
    std::atomic<WindowsAppAudioManager*> manager;
    const bool isInput;

private:
    LONG _refs = 1;
};

// Holds the COM references, the attached output and input sessions and the poll thread. Device
// listing, routing and attaching call initialize on demand, whereas setInputVolume and
// getCurrentAudioSessionDevice only report that the enumerator is missing.
class WindowsAppAudioManager final : public AppAudioManager {
public:
    WindowsAppAudioManager() : _processId(GetCurrentProcessId()) {}
    ~WindowsAppAudioManager() override { cleanup(); }

    // Sets up COM, the device enumerator, the optional routing interface, the notifications and
    // the poll thread. If only the notification registration fails, that error is returned, yet
    // the manager counts as initialized: polling runs, and a second call returns S_OK.
    AudioResult initialize() override {
        if (_initialized)
            return S_OK;
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // RPC_E_CHANGED_MODE means that this thread already uses COM with another threading model.
        // COM is usable then, but this call took no reference, so _comInitialized stays false and
        // cleanup leaves COM alone.
        if (FAILED(hr) && hr != RPC_E_CHANGED_MODE)
            return hr;
        if (SUCCEEDED(hr))
            _comInitialized = true;
        hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                              __uuidof(IMMDeviceEnumerator),
                              reinterpret_cast<void**>(&_deviceEnumerator));
        if (FAILED(hr)) {
            _deviceEnumerator = nullptr;
            return hr;
        }
        audioLog(L"===== INITIALIZING EVENT-DRIVEN DEVICE MONITORING =====");
        // Failure is tolerated here because listing, volume and monitoring work without this
        // interface; only routing needs it.
        if (FAILED(CoCreateInstance(kPolicyConfigClass, nullptr, CLSCTX_ALL, kPolicyConfigInterface,
                                    reinterpret_cast<void**>(&_policyConfig)))) {
            _policyConfig = nullptr;
        }
        _notificationClient = new DeviceNotificationCallback(this);
        const HRESULT registered =
            _deviceEnumerator->RegisterEndpointNotificationCallback(_notificationClient);
        if (FAILED(registered)) {
            audioLog(L"FAILED to register notification callback: HRESULT = 0x" + hex(registered));
            release(_notificationClient);
        } else {
            audioLog(L"Successfully registered for device change notifications");
            audioLog(L"Will receive instant notifications when default device changes");
        }
        // Must be set before the poll thread starts, because that thread can reach
        // attachToSession, which would otherwise run initialize again.
        _initialized = true;
        audioLog(L"ABOUT TO START VOLUME MIXER MONITORING...");
        startVolumeMixerMonitoring();
        audioLog(L"===== EVENT-DRIVEN MONITORING INITIALIZED =====");
        return registered;
    }

    std::vector<AudioDeviceInfo> getAvailableAudioDevices() override { return devices(eRender); }
    std::vector<AudioDeviceInfo> getAvailableInputDevices() override { return devices(eCapture); }

    // Returns the ID of the first active output endpoint that has a session of this process, or an
    // empty text when there is none. With sessions on several endpoints the enumeration order
    // decides. The poll thread calls this as well.
    std::wstring getCurrentAudioSessionDevice() override {
        audioLog(L"===== GET CURRENT AUDIO SESSION DEVICE =====");
        if (!_deviceEnumerator) {
            audioLog(L"Device enumerator not available");
            return {};
        }
        std::wstring found;
        forEachOwnSession(
            eRender,
            [&](IMMDevice* device, IAudioSessionControl*) {
                audioLog(L"FOUND OUR PROCESS SESSION!");
                found = readId(device);
                audioLog(L"Our app is playing on device: \"" + readName(device) + L"\"");
                audioLog(L"Device ID: " + found);
                // An unreadable ID returns false, so the search goes on to the next session
                // instead of ending with an empty result.
                return !found.empty();
            },
            L"Scanning");
        if (found.empty())
            audioLog(L"No audio session found for our process ID: " + std::to_wstring(_processId));
        audioLog(L"===== GET CURRENT AUDIO SESSION DEVICE COMPLETED =====");
        return found;
    }

    // Routes the process to the endpoint and then attaches to its session again, because the
    // volume control and the event sink belong to one session and do not follow the process to a
    // new one.
    AudioResult setApplicationAudioDevice(const std::wstring& id) override {
        audioLogRaw(L"[Manager] ===== DEVICE SWITCH REQUEST (POST-REBUILD) =====");
        audioLogRaw(L"[Manager] Target Device ID: " + id);
        audioLogRaw(L"[Manager] Process ID: " + std::to_wstring(_processId));
        {
            std::lock_guard lock(_stateMutex);
            _currentDeviceId = id;
        }
        // A refused routing is reported as such; the system default is never changed instead.
        const HRESULT routed = routeProcess(eRender, id);
        if (FAILED(routed)) {
            audioLogRaw(L"[Manager] Per-application routing failed: 0x" + hex(routed));
            // The grace period normally ends in attachToSession, which this early return skips;
            // left active, it would keep suppressing device change notices.
            gracePeriodActive.store(false);
            return routed;
        }
        const HRESULT attached = attachToSession(eRender);
        return FAILED(attached) ? attached : S_OK;
    }

    // Works like the output variant but leaves _currentDeviceId and the grace period alone, since
    // both concern output only.
    AudioResult setApplicationInputDevice(const std::wstring& id) override {
        audioLogRaw(L"[Manager] ===== INPUT DEVICE SWITCH REQUEST =====");
        audioLogRaw(L"[Manager] Target Input Device ID: " + id);
        const HRESULT routed = routeProcess(eCapture, id);
        if (FAILED(routed)) {
            audioLog(L"Per-application INPUT routing failed: 0x" + hex(routed));
            return routed;
        }
        audioLog(L"SUCCESS: Per-application INPUT device routing set!");
        return attachToSession(eCapture);
    }

    // Acts on the session found by attachToSession and returns E_FAIL while none is attached. The
    // lock keeps the poll thread from releasing that session in the middle of the call when it
    // re-attaches.
    AudioResult setApplicationVolume(float volume) override {
        std::lock_guard lock(_stateMutex);
        if (!_sessionControl)
            return E_FAIL;
        ISimpleAudioVolume* simple = nullptr;
        HRESULT hr = _sessionControl->QueryInterface(__uuidof(ISimpleAudioVolume),
                                                     reinterpret_cast<void**>(&simple));
        if (FAILED(hr))
            return hr;
        // No event context is passed, and the sink ignores that argument anyway, so a change made
        // here is not told apart from one made in the volume mixer.
        hr = simple->SetMasterVolume(volume, nullptr);
        simple->Release();
        audioLog(L"Set output volume to " + std::to_wstring(volume));
        return hr;
    }

    // Sets the level of the default capture endpoint itself, not of this process's session, so
    // other programs recording from that device are affected too. The scalar runs from 0.0 to 1.0;
    // Core Audio rejects values outside that range.
    AudioResult setInputVolume(float volume) override {
        audioLog(L"setInputVolume called with volume: " + std::to_wstring(volume));
        if (!_deviceEnumerator) {
            audioLog(L"ERROR: Device enumerator not initialized");
            return E_FAIL;
        }
        IMMDevice* device = nullptr;
        HRESULT hr = _deviceEnumerator->GetDefaultAudioEndpoint(eCapture, eConsole, &device);
        if (FAILED(hr) || !device) {
            audioLog(L"ERROR: Failed to get default input device");
            return FAILED(hr) ? hr : E_FAIL;
        }
        IAudioEndpointVolume* endpoint = nullptr;
        hr = device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                              reinterpret_cast<void**>(&endpoint));
        // The device can be released at once because the activated interface holds its own
        // reference.
        device->Release();
        if (FAILED(hr)) {
            audioLog(L"ERROR: Failed to get IAudioEndpointVolume interface: HRESULT = 0x" +
                     hex(hr));
            return hr;
        }
        hr = endpoint->SetMasterVolumeLevelScalar(volume, nullptr);
        endpoint->Release();
        // The percentage is rounded for the log only: 0.456 becomes 46.1 and is cut to 46, while
        // the endpoint receives the exact value.
        audioLog(SUCCEEDED(hr)
                     ? L"Successfully set input endpoint volume: " +
                           std::to_wstring(int(volume * 100 + 0.5f)) + L"%"
                     : L"ERROR: Failed to set input endpoint volume: HRESULT = 0x" + hex(hr));
        return hr;
    }

    // Writes the current state to the log and returns S_OK whatever it finds, so the outcome has
    // to be read from the log.
    AudioResult runSelfTest() override {
        audioLog(L"===== TESTING EVENT-DRIVEN SYSTEM =====");
        audioLog(L"This is a test log message");
        audioLog(L"Current process ID: " + std::to_wstring(_processId));
        audioLog(std::wstring(L"Initialized: ") + (_initialized ? L"YES" : L"NO"));
        audioLog(std::wstring(L"Event-driven monitoring: ") +
                 (_notificationClient ? L"ACTIVE" : L"INACTIVE"));
        audioLog(std::wstring(L"Device enumerator: ") + (_deviceEnumerator ? L"EXISTS" : L"NULL"));
        audioLog(L"MANUAL DEVICE CHECK:");
        const std::wstring current = getCurrentAudioSessionDevice();
        audioLog(L"Manual check result: " +
                 (current.empty() ? std::wstring(L"NO SESSION FOUND") : L"\"" + current + L"\""));
        audioLog(L"===== EVENT-DRIVEN TEST COMPLETED =====");
        return S_OK;
    }

    // From the notification threads.
    void onDefaultDeviceChanged(EDataFlow flow, ERole role, const std::wstring& id) {
        // cleanup sets this flag as its first action, so a notification arriving during shutdown
        // is dropped before it touches anything else.
        if (_shuttingDown.load())
            return;
        audioLog(L"!!! [DEBUG] OnDefaultDeviceChanged FIRED! !!!");
        // The role is not considered for output. Windows reports a change of default separately
        // for each role, so one switch by the user can post several notices with the same ID.
        if (flow == eRender) {
            audioLog(L"===== SYSTEM DEVICE SWITCH NOTIFICATION =====");
            audioLog(L"New system default device: " + id);
            // During the grace period the change is neither recorded nor posted.
            if (gracePeriodActive.load()) {
                audioLog(L"System device switch ignored during grace period");
                return;
            }
            {
                // Held for the assignment only. The notice is posted after the lock is gone,
                // because a receiver calling straight back into setApplicationVolume would block
                // on this non-recursive mutex.
                std::lock_guard lock(_stateMutex);
                _currentDeviceId = id;
            }
            if (!postDeviceNotice || !postDeviceNotice(id))
                audioLog(L"Helper window not available for system default change callback");
        } else if (flow == eCapture) {
            audioLog(L"===== OS NOTIFICATION: DEFAULT INPUT DEVICE CHANGED =====");
            audioLog(L"Input Role: " + std::to_wstring(int(role)));
            if (!notifyInputDeviceChanged(id))
                audioLog(L"No input device change callback registered");
        }
    }
    // Arrives from the session sinks on a platform thread. It does not take _stateMutex, so it
    // cannot block on a thread that holds that mutex while changing the volume or attaching.
    void onSessionVolume(bool input, float volume, bool muted) {
        if (_shuttingDown.load())
            return;
        audioLog(std::wstring(input ? L"INPUT" : L"OUTPUT") +
                 L" Volume Mixer Change Detected. Notifying the caller.");
        if (input) {
            notifyInputVolumeChanged(volume, muted);
        } else {
            notifyVolumeChanged(volume, muted);
        }
    }
    void onSessionDisconnected() {
        if (_shuttingDown.load())
            return;
        audioLog(L"Session Disconnected. Requesting re-attachment.");
        // Re-attaching here would release the very sink the platform is calling; the poll thread
        // does it on its next pass.
        _reattach.store(true);
        // Wakes the poll thread out of waitFor, so that the new attachment need not wait for the
        // rest of its pause.
        _wake.notify_all();
    }

private:
    // Lists the active endpoints of one direction, initializing on first use. An endpoint that
    // cannot be opened is skipped, and a failure of the enumeration itself yields an empty list,
    // which looks the same as having no devices.
    std::vector<AudioDeviceInfo> devices(EDataFlow flow) {
        if (!_initialized)
            initialize();
        std::vector<AudioDeviceInfo> out;
        if (!_deviceEnumerator)
            return out;
        IMMDeviceCollection* all = nullptr;
        if (FAILED(_deviceEnumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &all)))
            return out;
        UINT count = 0;
        all->GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            IMMDevice* device = nullptr;
            if (FAILED(all->Item(i, &device)))
                continue;
            out.push_back({readId(device), readName(device), {}, flow == eCapture});
            device->Release();
        }
        all->Release();
        return out;
    }

    // Calls `visit` for every session of this process on the active endpoints of `flow` until it
    // returns true.
    // `verb` ("Checking", "Scanning") turns on the per-device and per-session log lines.
    template <class Visit>
    HRESULT forEachOwnSession(EDataFlow flow, Visit visit, const wchar_t* verb = nullptr) {
        // The caller must have checked _deviceEnumerator, as it is used here without a test. The
        // device and the session handed to the visitor are borrowed: both are released after it
        // returns, so a visitor that keeps one must call AddRef.
        IMMDeviceCollection* all = nullptr;
        HRESULT hr = _deviceEnumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &all);
        if (FAILED(hr)) {
            if (verb)
                audioLog(L"Failed to enumerate audio endpoints: HRESULT = 0x" + hex(hr));
            return hr;
        }
        UINT count = 0;
        all->GetCount(&count);
        if (verb)
            audioLog(L"Found " + std::to_wstring(count) + L" active audio devices");
        bool done = false;
        for (UINT i = 0; i < count && !done; ++i) {
            IMMDevice* device = nullptr;
            if (FAILED(all->Item(i, &device)))
                continue;
            if (verb) {
                audioLog(std::wstring(verb) + L" device " + std::to_wstring(i + 1) + L" of " +
                         std::to_wstring(count));
                const std::wstring name = readName(device);
                audioLog(L"Device: \"" + (name.empty() ? std::wstring(L"Unknown") : name) +
                         L"\" ID: " + readId(device));
            }
            // Both start as null so that the releases below work whichever step failed; the &&
            // also makes sure that sessions is only used after a successful Activate.
            IAudioSessionManager2* sessions = nullptr;
            IAudioSessionEnumerator* list = nullptr;
            if (SUCCEEDED(device->Activate(__uuidof(IAudioSessionManager2), CLSCTX_ALL, nullptr,
                                           reinterpret_cast<void**>(&sessions))) &&
                SUCCEEDED(sessions->GetSessionEnumerator(&list))) {
                int n = 0;
                list->GetCount(&n);
                if (verb)
                    audioLog(L"Found " + std::to_wstring(n) + L" sessions on this device");
                for (int k = 0; k < n && !done; ++k) {
                    IAudioSessionControl* control = nullptr;
                    if (FAILED(list->GetSession(k, &control)))
                        continue;
                    // The process ID is available only through this extended interface. If it
                    // cannot be read, pid stays 0, which does not match this process.
                    IAudioSessionControl2* control2 = nullptr;
                    DWORD pid = 0;
                    if (SUCCEEDED(control->QueryInterface(__uuidof(IAudioSessionControl2),
                                                          reinterpret_cast<void**>(&control2)))) {
                        control2->GetProcessId(&pid);
                        control2->Release();
                        if (verb) {
                            audioLog(L"Session " + std::to_wstring(k) + L" PID: " +
                                     std::to_wstring(pid) + L" (looking for: " +
                                     std::to_wstring(_processId) + L")");
                        }
                        if (pid == _processId)
                            done = visit(device, control);
                    }
                    control->Release();
                }
            } else if (verb) {
                audioLog(sessions ? L"Failed to get session enumerator"
                                  : L"Failed to activate session manager");
            }
            if (list)
                list->Release();
            if (sessions)
                sessions->Release();
            device->Release();
        }
        all->Release();
        // E_FAIL covers two cases: no session of this process exists, or the visitor returned
        // false for each one it was shown.
        return done ? S_OK : E_FAIL;
    }

    // Asks the system to use the given endpoint for this process only. It returns E_NOINTERFACE
    // when the routing interface could not be created and otherwise whatever the call reports.
    HRESULT routeProcess(EDataFlow flow, const std::wstring& id) {
        if (!_initialized)
            initialize();
        if (!_policyConfig) {
            audioLog(
                L"CRITICAL: IPolicyConfig interface not available - cannot route this application");
            return E_NOINTERFACE;
        }
        try {
            // A COM object begins with a pointer to its method table. No declared type describes
            // this interface, so the function is taken from the table by index and the object is
            // passed explicitly as the first argument. Slot number and signature must both match
            // the real interface, as the compiler checks neither.
            auto** table = *reinterpret_cast<void***>(_policyConfig);
            auto setPerProcess =
                reinterpret_cast<PerProcessEndpointFn>(table[kPerProcessEndpointSlot]);
            return setPerProcess(_policyConfig, _processId, int(flow), int(eConsole), id.c_str());
        } catch (...) {
            audioLog(L"Unknown exception in IPolicyConfig call");
            return E_FAIL;
        }
    }

    // Drops the current session of one direction and attaches to the first one found for this
    // process. On failure that direction is left with no session at all, so setApplicationVolume
    // then returns E_FAIL.
    HRESULT attachToSession(EDataFlow flow) {
        const bool input = flow == eCapture;
        if (input) {
            audioLog(L"Attaching to INPUT audio session...");
        } else {
            audioLog(L"===== ATTACH TO SESSION STARTED =====");
            audioLog(L"Current process ID: " + std::to_wstring(_processId));
        }
        if (!_initialized)
            initialize();
        // initialize may just have failed, and its result is not looked at above, so the
        // enumerator shows whether to go on.
        if (!_deviceEnumerator) {
            audioLog(L"Device enumerator not available");
            return E_FAIL;
        }
        // Held until the end so that other threads see either the old pair or the new one. The
        // mutex is not recursive, so nothing called from here may lock it again; forEachOwnSession
        // and restoreVolume do not.
        std::lock_guard lock(_stateMutex);
        // References to the members themselves, so the code below serves either direction and its
        // assignments land in the right pair.
        IAudioSessionControl*& control = input ? _inputSessionControl : _sessionControl;
        AudioSessionEventsCallback*& events = input ? _inputSessionEvents : _sessionEvents;
        // Unregistering needs both objects and therefore comes before the releases. After that the
        // sink loses its manager pointer, which silences a call still under way that has not read
        // it yet.
        if (control && events)
            control->UnregisterAudioSessionNotification(events);
        if (events)
            events->manager.store(nullptr);
        release(events);
        release(control);
        const HRESULT hr = forEachOwnSession(
            flow,
            [&](IMMDevice*, IAudioSessionControl* session) {
                control = session;
                // forEachOwnSession releases its own reference once this visitor returns; without
                // this one the stored pointer would dangle.
                control->AddRef();
                events = new AudioSessionEventsCallback(this, input);
                control->RegisterAudioSessionNotification(events);
                if (!input) {
                    audioLog(L"FOUND OUR PROCESS SESSION!");
                    restoreVolume(control);
                    audioLog(L"Successfully attached to session. Volume events active.");
                }
                return true;
            },
            input ? nullptr : L"Checking");
        if (!input) {
            if (FAILED(hr))
                audioLog(L"No audio session found for our process!");
            // Ends the grace period even when no session was found, since device changes would
            // otherwise stay suppressed after a failed attachment.
            gracePeriodActive.store(false);
            audioLog(L"Device switch grace period ended.");
        }
        audioLog(SUCCEEDED(hr) ? (input ? L"Successfully attached to INPUT session."
                                        : L"===== ATTACH TO SESSION COMPLETED SUCCESSFULLY =====")
                               : L"===== ATTACH TO SESSION FAILED =====");
        return SUCCEEDED(hr) ? S_OK : E_FAIL;
    }

    // Makes a newly attached output session audible again. Only a level of 0.0001 or less is
    // raised to 1.0, so a quiet setting such as 0.05 is kept; a muted session is unmuted at any
    // level. Without ISimpleAudioVolume nothing is changed.
    static void restoreVolume(IAudioSessionControl* control) {
        ISimpleAudioVolume* simple = nullptr;
        if (FAILED(control->QueryInterface(__uuidof(ISimpleAudioVolume),
                                           reinterpret_cast<void**>(&simple))))
            return;
        float volume = 1;
        BOOL muted = FALSE;
        if (SUCCEEDED(simple->GetMasterVolume(&volume)) && volume <= 0.0001f) {
            simple->SetMasterVolume(1.0f, nullptr);
            audioLogRaw(L"[Volume] Volume Mixer slider was " + std::to_wstring(volume) +
                        L"; restored session volume to 1.0");
        }
        if (SUCCEEDED(simple->GetMute(&muted)) && muted) {
            simple->SetMute(FALSE, nullptr);
            audioLogRaw(L"[Volume] Session was muted at OS level; unmuted");
        }
        simple->Release();
    }

    void startVolumeMixerMonitoring() {
        audioLog(L"===== STARTING VOLUME MIXER DEVICE MONITORING =====");
        // exchange tests and sets in one step, so only one caller can go on to create the thread.
        // The flag also has to be true before the thread runs, because pollLoop ends as soon as it
        // reads false.
        if (_isMonitoring.exchange(true)) {
            audioLog(L"Volume Mixer monitoring already active");
            return;
        }
        try {
            _monitorThread = std::thread([this] { pollLoop(); });
            audioLog(L"Volume Mixer device monitoring started");
        } catch (const std::exception& e) {
            audioLog(L"Exception creating Volume Mixer thread");
            // No thread exists in this case, so the flag is taken back to let a later start try
            // again.
            _isMonitoring.store(false);
        }
    }

    // Pauses the poll thread and returns whether it should carry on. A stop request ends the pause
    // early with false, a re-attach request ends it early with true. The predicate also covers
    // spurious wake-ups.
    bool waitFor(int ms) {
        std::unique_lock lock(_wakeMutex);
        _wake.wait_for(lock, std::chrono::milliseconds(ms),
                       [this] { return !_isMonitoring.load() || _reattach.load(); });
        return _isMonitoring.load() && !_shuttingDown.load();
    }

    // Looks for this process's output session about every half second and posts a notice when it
    // has moved to another endpoint. When no session is found, lastKnown is kept, so playback that
    // resumes on the same device causes no notice.
    void pollLoop() {
        // COM is set up per thread, so the call made in initialize does not cover this one. Only a
        // successful call is balanced at the end.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        audioLog(L"Volume Mixer monitoring thread started");
        std::wstring lastKnown;
        uint32_t pass = 0;
        while (_isMonitoring.load() && !_shuttingDown.load()) {
            try {
                // exchange consumes the request, so one disconnect causes one attempt; a request
                // made while attaching stays set for the next pass.
                if (_reattach.exchange(false))
                    attachToSession(eRender);
                ++pass;
                const std::wstring current = getCurrentAudioSessionDevice();
                // Limits the log to passes 1, 11, 21 and so on, roughly every five seconds, plus
                // passes in which the device differs from the last known one.
                const bool verbose = pass % 10 == 1 || (!current.empty() && current != lastKnown);
                if (verbose)
                    audioLog(L"Volume Mixer monitor check #" + std::to_wstring(pass) + L":");
                if (current.empty()) {
                    if (verbose)
                        audioLog(L"No active audio session found - app may not be playing audio");
                } else if (lastKnown.empty()) {
                    // The first device seen is only the starting point for comparison and is not
                    // reported as a change.
                    lastKnown = current;
                    audioLog(L"Initial device detected: " + current);
                } else if (current == lastKnown) {
                    if (verbose)
                        audioLog(L"No device change detected");
                } else if (gracePeriodActive.load()) {
                    // lastKnown is deliberately untouched here: if the process is still on the new
                    // device once the grace period is over, the next pass reports the change.
                    audioLog(L"Device change detected but ignored due to grace period");
                } else {
                    audioLog(L"===== VOLUME MIXER DEVICE CHANGE DETECTED =====");
                    audioLog(L"Previous device: " + lastKnown);
                    audioLog(L"New device: " + current);
                    {
                        std::lock_guard lock(_stateMutex);
                        _currentDeviceId = current;
                    }
                    // Updated whether or not the notice gets through, so the same move is not
                    // announced again on the next pass.
                    lastKnown = current;
                    if (!postDeviceNotice || !postDeviceNotice(current)) {
                        audioLog(L"Helper window not available for Volume Mixer callback");
                    }
                    if (!waitFor(500))
                        break;
                }
                if (!waitFor(500))
                    break;
            } catch (...) {
                audioLog(L"Unknown error in Volume Mixer monitoring");
                // Waits longer than after a normal pass, so a persistent error does not flood the
                // log; a stop request still interrupts the wait.
                if (!waitFor(2000))
                    break;
            }
        }
        audioLog(L"Volume Mixer monitoring thread stopped");
        if (com)
            CoUninitialize();
    }

    // Shuts down in dependency order: first silence the callbacks, then end the poll thread, then
    // detach the sinks, and only then release the interfaces and COM. The destructor calls this,
    // and it also works when initialize never ran.
    void cleanup() {
        audioLog(L"===== CLEANING UP EVENT-DRIVEN MONITORING =====");
        _shuttingDown.store(true);
        clearNotifications();
        {
            // Changing the flag under the mutex of waitFor closes the gap between its test and its
            // sleep. A wake-up falling into that gap would be lost, and the join below would last
            // for the whole pause.
            std::lock_guard lock(_wakeMutex);
            _isMonitoring.store(false);
        }
        _wake.notify_all();
        // The poll thread uses the enumerator and the sessions, so it must be finished before they
        // go. _stateMutex must not be held here, because that thread may need it to complete its
        // pass.
        if (_monitorThread.joinable())
            _monitorThread.join();
        if (_deviceEnumerator && _notificationClient)
            _deviceEnumerator->UnregisterEndpointNotificationCallback(_notificationClient);
        if (_notificationClient)
            _notificationClient->manager.store(nullptr);
        release(_notificationClient);
        {
            std::lock_guard lock(_stateMutex);
            // Goes through the output pair and then the input pair. The pairs hold addresses of
            // the members, so release() nulls the members and not copies.
            for (auto [control, events] :
                 {std::pair{&_sessionControl, &_sessionEvents},
                  std::pair{&_inputSessionControl, &_inputSessionEvents}}) {
                if (*control && *events)
                    (*control)->UnregisterAudioSessionNotification(*events);
                if (*events)
                    (*events)->manager.store(nullptr);
                release(*events);
                release(*control);
            }
        }
        // COM interfaces have to be released before CoUninitialize, after which they must no
        // longer be used.
        release(_policyConfig);
        release(_deviceEnumerator);
        _initialized = false;
        // Balances the successful call in initialize. COM counts these calls per thread, so the
        // manager has to be destroyed on the thread that initialized it.
        if (_comInitialized)
            CoUninitialize();
        _comInitialized = false;
        audioLog(L"===== CLEANUP COMPLETED =====");
    }

    IMMDeviceEnumerator* _deviceEnumerator = nullptr;
    // Kept as plain IUnknown because the interface has no declared type; routeProcess calls it
    // through its method table.
    IUnknown* _policyConfig = nullptr;
    const DWORD _processId;
    bool _initialized = false;
    bool _comInitialized = false;
    std::mutex _stateMutex;  // the session references and _currentDeviceId
    std::wstring _currentDeviceId;
    // Each session pointer below carries a reference taken in attachToSession, and is null while
    // nothing is attached in that direction.
    IAudioSessionControl* _sessionControl = nullptr;
    AudioSessionEventsCallback* _sessionEvents = nullptr;
    IAudioSessionControl* _inputSessionControl = nullptr;
    AudioSessionEventsCallback* _inputSessionEvents = nullptr;
    DeviceNotificationCallback* _notificationClient = nullptr;
    // Means both that a poll thread has been started and that it should keep running.
    std::atomic<bool> _isMonitoring{false};
    // Set once in cleanup and not reset, so the callbacks stay silent from then on.
    std::atomic<bool> _shuttingDown{false};
    std::atomic<bool> _reattach{false};
    std::mutex _wakeMutex;
    std::condition_variable _wake;
    std::thread _monitorThread;
};

// Windows passes a null ID when no default device is left; it becomes an empty text because a
// wstring cannot be built from null.
HRESULT DeviceNotificationCallback::OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR id) {
    if (auto* m = manager.load())
        m->onDefaultDeviceChanged(flow, role, id ? id : L"");
    return S_OK;
}

HRESULT AudioSessionEventsCallback::OnSimpleVolumeChanged(float volume, BOOL muted, LPCGUID) {
    if (auto* m = manager.load())
        m->onSessionVolume(isInput, volume, muted != FALSE);
    return S_OK;
}

// Only an output session asks for re-attachment, because the poll thread attaches to output
// sessions alone.
HRESULT AudioSessionEventsCallback::OnSessionDisconnected(AudioSessionDisconnectReason) {
    if (auto* m = manager.load(); m && !isInput)
        m->onSessionDisconnected();
    return S_OK;
}

}  // namespace

// Creating the manager only records the process ID; COM and the poll thread start with the first
// call that needs them.
std::unique_ptr<AppAudioManager> createAppAudioManager() {
    return std::make_unique<WindowsAppAudioManager>();
}

}  // namespace vennari_kit
