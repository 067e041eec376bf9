// The DTMF player's output on Windows: DirectSound 8 on the device chosen by description (or by
// an audio endpoint id, through its DirectSound GUID), the default device until one is chosen.
#include <windows.h>
#include <dsound.h>

#include <cstring>

#include "plugin/debug_log.h"
#include "plugin/device_names.h"
#include "plugin/dtmf_player.h"
#include "plugin/windows/endpoint_names.h"

namespace vennari_kit {
namespace {

// Carries the wanted name into the enumeration callback and the GUID back out. The GUID stays all
// zero when nothing matches, and initDirectSound() reads that as the default device.
struct MatchContext {
    std::string wanted;
    GUID result{};
};

// DirectSound calls this for each playback device. Returning FALSE ends the enumeration, so the
// first exact, case-sensitive match wins; an entry without a description is passed over.
BOOL CALLBACK matchDescription(LPGUID guid, LPCSTR description, LPCSTR, LPVOID context) {
    auto* match = static_cast<MatchContext*>(context);
    if (description && match->wanted == description) {
        if (guid)
            match->result = *guid;  // the primary driver's entry has none
        return FALSE;
    }
    return TRUE;
}

// The enumeration finishes before DirectSoundEnumerateA returns, so the context can live on the
// stack.
GUID guidForDescription(const std::string& name) {
    MatchContext match{name, {}};
    DirectSoundEnumerateA(&matchDescription, &match);
    return match.result;
}

class DirectSoundDtmfOutput final : public DtmfOutput {
public:
    DirectSoundDtmfOutput() {
        // S_FALSE, for a thread already in COM, counts as success and needs its own
        // CoUninitialize. A failure, such as a thread in the other threading mode, must not be
        // balanced, hence the flag.
        _comInitialized = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        initDirectSound();
    }
    ~DirectSoundDtmfOutput() override {
        // The order matters: the buffer goes before the device that made it, and both go before
        // COM is left.
        stop();
        if (_device)
            _device->Release();
        if (_comInitialized)
            CoUninitialize();
    }

    // Tries again after an earlier creation failed; an existing device is kept as it is.
    bool ensureDevice() override {
        if (!_device)
            initDirectSound();
        return _device != nullptr;
    }

    // Needs a device, so ensureDevice() must have returned true, and no buffer still held:
    // creation overwrites _buffer, and stop() is what releases it.
    bool play(const std::vector<int16_t>& samples) override {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 1;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        // One channel of 16 bits is 2 bytes a frame, and 44100 frames of 2 bytes make the 88200
        // bytes a second below.
        format.nBlockAlign = 2;
        format.nAvgBytesPerSec = 88200;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof(desc);
        // Global focus keeps the tone audible while another application's window is in front.
        desc.dwFlags = DSBCAPS_GLOBALFOCUS;
        // The size is in bytes: 4410 samples, a tenth of a second, make 8820.
        desc.dwBufferBytes = DWORD(samples.size() * sizeof(int16_t));
        desc.lpwfxFormat = &format;
        if (FAILED(_device->CreateSoundBuffer(&desc, &_buffer, nullptr))) {
            _buffer = nullptr;
            return false;
        }
        void* p1 = nullptr;
        DWORD n1 = 0;
        // Locking the whole buffer from offset 0 cannot wrap round its end, so the second pointer
        // and length are not asked for.
        if (SUCCEEDED(_buffer->Lock(0, desc.dwBufferBytes, &p1, &n1, nullptr, nullptr, 0))) {
            std::memcpy(p1, samples.data(), std::min<size_t>(n1, desc.dwBufferBytes));
            _buffer->Unlock(p1, n1, nullptr, 0);
        }
        // Without the looping flag the buffer plays once; the call returns while the sound goes
        // on.
        _buffer->Play(0, 0, 0);
        return true;
    }

    // Clearing the pointer makes a repeated call, or the one from the destructor, do nothing.
    void stop() override {
        if (!_buffer)
            return;
        _buffer->Stop();
        _buffer->Release();
        _buffer = nullptr;
    }

    void select(const std::string& name) override {
        const GUID previous = _guid;
        if (isDtmfEndpointId(name)) {
            const std::wstring id = win::widen(name);
            // The name is turned into ANSI because matchDescription() compares it with the ANSI
            // strings of DirectSoundEnumerateA.
            const std::string friendly = win::toAnsi(win::endpointFriendlyName(id));
            _deviceName = friendly.empty() ? name : friendly;
            GUID guid{};
            // The endpoint's own GUID is preferred, as it needs no name comparison; the
            // description is searched only when that property cannot be read.
            _guid = win::endpointDirectSoundGuid(id, guid) ? guid : guidForDescription(friendly);
            debugLine("DTMF: Setting device via WASAPI ID: " + name);
            debugLine("DTMF: Converted to friendly name: " + _deviceName);
        } else {
            _deviceName = name;
            _guid = guidForDescription(name);
            debugLine("DTMF: Setting device via friendly name: " + name);
        }
        // The device is recreated even when the GUID is unchanged; the comparison with the
        // previous one serves the log alone.
        initDirectSound();
        debugLine(std::string("DTMF: Device GUID changed: ") +
                  (IsEqualGUID(previous, _guid) ? "NO" : "YES"));
    }

private:
    // Replaces the device with one for _guid. After a failure _device is null, which lets
    // ensureDevice() try again later.
    void initDirectSound() {
        if (_device) {
            _device->Release();
            _device = nullptr;
        }
        // An all-zero GUID means that no device was chosen or the chosen one was not found.
        // DirectSoundCreate8 takes a null pointer as its request for the default device.
        const bool byDefault = IsEqualGUID(_guid, GUID{});
        debugLine(byDefault ? "DTMF: Initializing DirectSound with default device (NULL GUID)"
                            : "DTMF: Initializing DirectSound with specific device GUID");
        debugLine("DTMF: Selected device name: " + _deviceName);
        const HRESULT hr = DirectSoundCreate8(byDefault ? nullptr : &_guid, &_device, nullptr);
        if (FAILED(hr)) {
            _device = nullptr;
            debugLine("DTMF: DirectSoundCreate8 failed with HRESULT: " + std::to_string(long(hr)));
            return;
        }
        debugLine("DTMF: DirectSoundCreate8 succeeded");
        // DirectSound wants a cooperative level before buffers are played, and a window to tie it
        // to. A failure here is logged and the device kept.
        const HRESULT level = _device->SetCooperativeLevel(GetForegroundWindow(), DSSCL_PRIORITY);
        debugLine(SUCCEEDED(level) ? std::string("DTMF: SetCooperativeLevel succeeded")
                                   : "DTMF: SetCooperativeLevel failed with HRESULT: " +
                                         std::to_string(long(level)));
    }

    bool _comInitialized = false;
    IDirectSound8* _device = nullptr;
    // Set by play() and held until stop().
    IDirectSoundBuffer* _buffer = nullptr;
    std::string _deviceName;
    GUID _guid{};
};

}  // namespace

std::unique_ptr<DtmfOutput> makePlatformDtmfOutput() {
    return std::make_unique<DirectSoundDtmfOutput>();
}

// The player is built on the first call, so the output's constructor enters COM on the thread that
// makes that call.
DtmfTonePlayer& DtmfTonePlayer::instance() {
    static ToneDtmfPlayer player(makePlatformDtmfOutput());
    return player;
}

}  // namespace vennari_kit
