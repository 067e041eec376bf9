// The system's audio endpoints and output volume on Windows, over Core Audio: the active render
// and capture endpoints with their friendly names, the console defaults, and the default render
// endpoint's master level. A worker thread of its own (in the multithreaded apartment) reads
// them; endpoint and volume notifications only mark the snapshot stale and wake it.
#include <windows.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/system_volume/system_audio.h"

namespace vennari::platform {
namespace {

// PKEY_Device_FriendlyName; defined here because the cross-compiler's import libraries lack it.
const PROPERTYKEY kFriendlyName = {
    {0xA45C254E, 0xDF1C, 0x4EFD, {0x80, 0x20, 0x67, 0xD1, 0x46, 0xA8, 0x50, 0xE0}}, 14};

// Gives up one COM reference and nulls the pointer, so a second call does nothing and tests such
// as `if (_volume)` stay true to the state.
template <class T>
void release(T*& p) {
    if (p)
        p->Release();
    p = nullptr;
}

// Asks for the size first, then converts. The length -1 makes the size include the closing zero:
// "Büro" needs 5 bytes in UTF-8, so n is 6 and the string gets 5. An n of 0 is a failure and 1 an
// empty text; both give an empty string.
std::string utf8(const wchar_t* text) {
    if (!text || !*text)
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return {};
    std::string out(size_t(n - 1), '\0');
    // Writes n bytes, one more than the string's size: the last is the zero that falls on the
    // string's own terminator.
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::string idOf(IMMDevice* device) {
    LPWSTR id = nullptr;
    std::string out;
    if (SUCCEEDED(device->GetId(&id)))
        out = utf8(id);
    // The id is task memory that the caller must free. After a failed GetId it is null, which
    // CoTaskMemFree accepts.
    CoTaskMemFree(id);
    return out;
}

// Empty when the store or the value cannot be read; the endpoint is then still listed, with its id
// alone.
std::string friendlyNameOf(IMMDevice* device) {
    IPropertyStore* store = nullptr;
    std::string name;
    if (SUCCEEDED(device->OpenPropertyStore(STGM_READ, &store))) {
        PROPVARIANT v;
        PropVariantInit(&v);
        // The type is checked first because pwszVal is valid only for VT_LPWSTR. The text is
        // copied before PropVariantClear frees it.
        if (SUCCEEDED(store->GetValue(kFriendlyName, &v)) && v.vt == VT_LPWSTR)
            name = utf8(v.pwszVal);
        PropVariantClear(&v);
        store->Release();
    }
    return name;
}

// Both notification kinds come on threads of the platform's: they only call `_stale`.
class Notifications final : public IMMNotificationClient, public IAudioEndpointVolumeCallback {
public:
    explicit Notifications(std::function<void()> stale) : _stale(std::move(stale)) {}
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG n = InterlockedDecrement(&_refs);
        if (n == 0)
            delete this;
        // The local copy is returned because _refs no longer exists after the delete.
        return n;
    }
    // Both bases derive from IUnknown, so the object holds two of them. COM compares objects by
    // their IUnknown pointer, so that request must give the same one each time: here the
    // IMMNotificationClient side.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == __uuidof(IUnknown) || iid == __uuidof(IMMNotificationClient))
            *out = static_cast<IMMNotificationClient*>(this);
        else if (iid == __uuidof(IAudioEndpointVolumeCallback))
            *out = static_cast<IAudioEndpointVolumeCallback*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return stale(); }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return stale(); }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return stale(); }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow, ERole, LPCWSTR) override {
        return stale();
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override {
        return stale();
    }
    // Changes made by step() itself are reported here too. They cause one more round, whose
    // snapshot normally equals the stored one and so reaches no watcher.
    HRESULT STDMETHODCALLTYPE OnNotify(PAUDIO_VOLUME_NOTIFICATION_DATA) override { return stale(); }

private:
    HRESULT stale() {
        _stale();
        return S_OK;
    }
    std::function<void()> _stale;
    // Starts at one, the reference held by the worker, which run() gives up at its end. References
    // that Core Audio takes come on top.
    LONG _refs = 1;
};

// Callers and notifications only set flags under _mutex and wake the worker; it makes the Core
// Audio calls in step() and passes the result to publish(). The COM pointers belong to the worker
// and need no lock.
class CoreAudioSystemAudio final : public SystemAudio {
public:
    CoreAudioSystemAudio() : _worker([this] { run(); }) {}
    ~CoreAudioSystemAudio() override {
        {
            // Under the lock, so the stop cannot fall between the worker's test and its sleep. The
            // join means that the object must not be destroyed from within onChange.
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _worker.join();
    }

    SoundServerSnapshot snapshot() const override {
        std::lock_guard lock(_mutex);
        return _last;
    }

    void watch(std::function<void(const SoundServerSnapshot&)> onChange) override {
        std::lock_guard lock(_mutex);
        _onChange = std::move(onChange);
        // Forces one report even if nothing changed since the last snapshot. A null handler uses
        // up that report without a call.
        _announce = true;
        _dirty = true;
        _wake.notify_all();
    }

    void setOutputVolume(double level) override {
        std::lock_guard lock(_mutex);
        // A later level replaces one not yet taken, so a dragged slider leaves no queue of writes
        // behind.
        _pendingVolume = std::clamp(level, 0.0, 1.0);
        _wake.notify_all();
    }

private:
    void run() {
        // CoUninitialize may only balance a call that succeeded, so the result is kept until the
        // end of the thread.
        const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
        _notifications = new Notifications([this] {
            std::lock_guard lock(_mutex);
            _dirty = true;
            _wake.notify_all();
        });
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            // Without an enumerator (no audio service yet) it is asked again every two seconds.
            _wake.wait_for(lock, std::chrono::seconds(2), [this] {
                return _stopping || _dirty || _pendingVolume || !_enumerator;
            });
            if (_stopping)
                break;
            const auto volume = std::exchange(_pendingVolume, std::nullopt);
            // Reset before the read, not after it: a notification that comes during step() then
            // leads to another round instead of being lost.
            _dirty = false;
            lock.unlock();
            step(volume);
            lock.lock();
        }
        // The teardown calls Core Audio while a notification on another thread may be waiting for
        // _mutex; holding it here could make both wait for each other.
        lock.unlock();
        // The order matters: both registrations end first, then the interfaces are released, and
        // COM is closed last, since no interface may be used after that.
        watchVolumeOf(nullptr);
        if (_enumerator)
            _enumerator->UnregisterEndpointNotificationCallback(_notifications);
        release(_enumerator);
        _notifications->Release();
        if (com)
            CoUninitialize();
    }

    // Worker thread, without the lock.
    void step(std::optional<double> volume) {
        if (!_enumerator) {
            if (FAILED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                        __uuidof(IMMDeviceEnumerator),
                                        reinterpret_cast<void**>(&_enumerator)))) {
                _enumerator = nullptr;
                publish({});
                return;
            }
            // Registered before the endpoints are listed, so a device that appears in between
            // marks the snapshot stale. The enumerator is kept, so this happens once.
            _enumerator->RegisterEndpointNotificationCallback(_notifications);
        }
        SoundServerSnapshot next;
        next.outputs = endpoints(eRender);
        next.inputs = endpoints(eCapture);
        // Both are owned references, or null when there is no default, which leaves the name
        // empty. They are released below, after watchVolumeOf() has used the output.
        IMMDevice* output = defaultEndpoint(eRender);
        IMMDevice* input = defaultEndpoint(eCapture);
        if (output)
            next.defaultOutput = idOf(output);
        if (input)
            next.defaultInput = idOf(input);
        // The level watched is the default output's: a new default brings its own.
        if (next.defaultOutput != _volumeOf)
            watchVolumeOf(output);
        if (_volume) {
            // Written after a possible switch to a new default, so the level reaches the present
            // one, and before the read, so the snapshot already shows it.
            if (volume)
                _volume->SetMasterVolumeLevelScalar(float(*volume), nullptr);
            float level = 0;
            // 0.4567 becomes 456.7, then 457, then 0.457. A move from 0.4567 to 0.4569 thus gives
            // an equal snapshot and no call.
            if (SUCCEEDED(_volume->GetMasterVolumeLevelScalar(&level)))
                // Three decimals: the endpoint's steps are finer than any slider's.
                next.outputVolume = std::round(double(level) * 1000.0) / 1000.0;
        }
        release(output);
        release(input);
        publish(std::move(next));
    }

    std::vector<SoundEndpoint> endpoints(EDataFlow flow) {
        std::vector<SoundEndpoint> out;
        IMMDeviceCollection* all = nullptr;
        if (FAILED(_enumerator->EnumAudioEndpoints(flow, DEVICE_STATE_ACTIVE, &all)))
            return out;
        // Stays 0 if the count cannot be read, which gives an empty list. A device that cannot be
        // fetched is left out.
        UINT count = 0;
        all->GetCount(&count);
        for (UINT i = 0; i < count; ++i) {
            IMMDevice* device = nullptr;
            if (SUCCEEDED(all->Item(i, &device))) {
                out.push_back({idOf(device), friendlyNameOf(device)});
                device->Release();
            }
        }
        all->Release();
        return out;
    }

    // The caller must release the result.
    IMMDevice* defaultEndpoint(EDataFlow flow) {
        IMMDevice* device = nullptr;
        if (FAILED(_enumerator->GetDefaultAudioEndpoint(flow, eConsole, &device)))
            return nullptr;
        return device;
    }

    // Moves the level watch to `device`; null only ends it. The callback is removed through the
    // old interface before that is released.
    void watchVolumeOf(IMMDevice* device) {
        if (_volume) {
            _volume->UnregisterControlChangeNotify(_notifications);
            release(_volume);
        }
        _volumeOf.clear();
        if (!device)
            return;
        if (FAILED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                    reinterpret_cast<void**>(&_volume)))) {
            // _volumeOf stays empty here, so it still differs from the default's id and the next
            // round tries again.
            _volume = nullptr;
            return;
        }
        _volume->RegisterControlChangeNotify(_notifications);
        _volumeOf = idOf(device);
    }

    void publish(SoundServerSnapshot next) {
        std::function<void(const SoundServerSnapshot&)> onChange;
        {
            std::lock_guard lock(_mutex);
            if (next == _last && !_announce)
                return;
            _announce = false;
            _last = next;
            onChange = _onChange;
        }
        // Called from a copy and without the lock, so the handler may call back into this object.
        if (onChange)
            onChange(next);
    }

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    // True from the start, so the first round runs without waiting for a notification.
    bool _dirty = true;
    bool _announce = false;
    std::optional<double> _pendingVolume;
    SoundServerSnapshot _last;
    std::function<void(const SoundServerSnapshot&)> _onChange;
    // Worker thread only.
    Notifications* _notifications = nullptr;
    IMMDeviceEnumerator* _enumerator = nullptr;
    IAudioEndpointVolume* _volume = nullptr;
    std::string _volumeOf;  // the endpoint whose level _volume reads
    std::thread _worker;    // last: starts once everything above exists
};

}  // namespace

std::unique_ptr<SystemAudio> createSystemAudio() {
    return std::make_unique<CoreAudioSystemAudio>();
}

}  // namespace vennari::platform
