// The reconnection ping's output on Windows: XAudio2 2.9 with its reverb on the default device.
// The library and its reverb factory are loaded at run time from the system folder; the
// reverb's parameter block is declared here because the cross-compiler's headers lack it.
#include <windows.h>
#include <mmdeviceapi.h>
#include <xaudio2.h>

#include "plugin/ping_player.h"

namespace vennari_kit {
namespace {

#pragma pack(push, 1)
// The layout has to match byte for byte what the reverb reads. The two 4-byte members and the
// thirteen BYTE members end at offset 21, where the eight floats start at once, and the BOOL ends
// at 57. Without the 1-byte packing the floats would move to offset 24 and the size would grow to
// 60.
struct ReverbParameters {  // XAUDIO2FX_REVERB_PARAMETERS, 57 bytes
    float WetDryMix;
    UINT32 ReflectionsDelay;
    BYTE ReverbDelay;
    BYTE RearDelay;
    BYTE SideDelay;
    BYTE PositionLeft;
    BYTE PositionRight;
    BYTE PositionMatrixLeft;
    BYTE PositionMatrixRight;
    BYTE EarlyDiffusion;
    BYTE LateDiffusion;
    BYTE LowEQGain;
    BYTE LowEQCutoff;
    BYTE HighEQGain;
    BYTE HighEQCutoff;
    float RoomFilterFreq;
    float RoomFilterMain;
    float RoomFilterHF;
    float ReflectionsGain;
    float ReverbGain;
    float DecayTime;
    float Density;
    float RoomSize;
    BOOL DisableLateField;
};
#pragma pack(pop)
static_assert(sizeof(ReverbParameters) == 57);

using CreateWithVersionFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR, UINT32);
using CreateFn = HRESULT(WINAPI*)(IXAudio2**, UINT32, XAUDIO2_PROCESSOR);
using CreateReverbFn = HRESULT(WINAPI*)(IUnknown**);

constexpr UINT32 kTargetPlatform = 0x0A000000;  // Windows 10

// The entry points found in the library. `error` stays S_OK as soon as one of the two engine
// creators was found; a missing reverb factory is not recorded here, and prepareVoice() tests for
// it itself.
struct Library {
    HMODULE module = nullptr;
    CreateWithVersionFn createWithVersion = nullptr;
    CreateFn create = nullptr;
    CreateReverbFn createReverb = nullptr;
    HRESULT error = S_OK;
};

// The lambda runs once, at the first call, and its result is kept for the life of the process, a
// failed load included: later calls get the same error without another attempt. The module is not
// freed, so the function pointers stay valid.
const Library& library() {
    static const Library lib = [] {
        Library l;
        l.module = LoadLibraryExW(L"xaudio2_9.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!l.module) {
            l.error = HRESULT_FROM_WIN32(GetLastError());
            return l;
        }
        l.createWithVersion = reinterpret_cast<CreateWithVersionFn>(
            reinterpret_cast<void*>(GetProcAddress(l.module, "XAudio2CreateWithVersionInfo")));
        l.create = reinterpret_cast<CreateFn>(
            reinterpret_cast<void*>(GetProcAddress(l.module, "XAudio2Create")));
        l.createReverb = reinterpret_cast<CreateReverbFn>(
            reinterpret_cast<void*>(GetProcAddress(l.module, "CreateAudioReverb")));
        if (!l.createWithVersion && !l.create)
            l.error = HRESULT_FROM_WIN32(GetLastError());
        return l;
    }();
    return lib;
}

// Plays one sample buffer through a source voice that carries the reverb. prepare() builds the
// engine, mastering voice, reverb and source voice, and queues the samples; play() and silence()
// then only start and stop that voice, and do nothing while there is none. A non-null `_voice` is
// the sign that the output can be used. release() has to come before another prepare(), which
// would overwrite the pointers still held.
class XAudio2PingOutput final : public PingOutput {
public:
    bool prepare(const std::vector<float>& samples) override {
        // Only the address is kept, so the caller's vector must stay alive and unchanged until
        // release().
        _samples = &samples;
        prepareVoice();
        // Success means that a source voice exists. If a step after its creation fails, the voice
        // stays; its queue is then empty, and play() submits the samples itself.
        return _voice != nullptr;
    }
    void play() override {
        if (!_voice)
            return;
        XAUDIO2_VOICE_STATE state{};
        _voice->GetState(&state, 0);
        // prepare() has already queued the samples, so the first play only starts the voice. Once
        // they have played to the end the queue is empty and they are submitted anew. A buffer
        // that is still queued, playing or stopped halfway, is not doubled: the voice goes on from
        // where it is.
        if (state.BuffersQueued == 0)
            submit();
        _voice->Start(0, XAUDIO2_COMMIT_NOW);
    }
    void silence() override {
        if (_voice)
            _voice->Stop(0, XAUDIO2_COMMIT_NOW);  // without play-tails: the reverb stops too
    }
    // Takes things down in reverse order of use: the voice first, as its effect chain uses the
    // reverb, and the engine last. Each pointer is tested and cleared, so this also works after a
    // prepare() that failed halfway, and a second call does nothing.
    void release() override {
        if (_voice) {
            _voice->Stop(0, XAUDIO2_COMMIT_NOW);
            _voice->DestroyVoice();
            _voice = nullptr;
        }
        if (_reverb) {
            _reverb->Release();
            _reverb = nullptr;
        }
        if (_engine) {
            _engine->Release();  // ends the mastering voice too
            _engine = nullptr;
        }
        _samples = nullptr;
    }

private:
    // Whether the system has a default output at all; some XAudio2 implementations fault when
    // asked for a mastering voice without one.
    static bool haveDefaultOutput() {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IMMDeviceEnumerator* enumerator = nullptr;
        IMMDevice* device = nullptr;
        if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL,
                                       __uuidof(IMMDeviceEnumerator),
                                       reinterpret_cast<void**>(&enumerator)))) {
            if (FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device)))
                device = nullptr;
            enumerator->Release();
        }
        const bool found = device != nullptr;
        if (device)
            device->Release();
        // Only a successful initialisation may be undone, and S_FALSE (already initialised on this
        // thread) counts as one. If the thread already belongs to another kind of apartment the
        // call fails, COM is usable all the same, and there is nothing to balance.
        if (SUCCEEDED(init))
            CoUninitialize();
        return found;
    }

    // Each step needs the one before it, and the first failure ends the sequence. What was made
    // until then stays in the members for release() to clean up.
    HRESULT prepareVoice() {
        const Library& lib = library();
        if (FAILED(lib.error))
            return lib.error;
        if (!haveDefaultOutput())
            return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
        // `library()` reported no error, so at least one creator is there and `create` cannot be
        // null when `createWithVersion` is.
        HRESULT hr =
            lib.createWithVersion
                ? lib.createWithVersion(&_engine, 0, XAUDIO2_DEFAULT_PROCESSOR, kTargetPlatform)
                : lib.create(&_engine, 0, XAUDIO2_DEFAULT_PROCESSOR);
        if (FAILED(hr))
            return hr;
        IXAudio2MasteringVoice* master = nullptr;
        hr = _engine->CreateMasteringVoice(&master, XAUDIO2_DEFAULT_CHANNELS,
                                           XAUDIO2_DEFAULT_SAMPLERATE, 0, nullptr, nullptr,
                                           AudioCategory_GameEffects);
        if (FAILED(hr))
            return hr;
        if (!lib.createReverb)
            return E_NOINTERFACE;
        hr = lib.createReverb(&_reverb);
        if (FAILED(hr))
            return hr;
        // The samples must be interleaved stereo floats at 44100 Hz. One frame is 2 channels of 4
        // bytes, hence a block of 8 bytes, and 44100 * 8 gives the 352800 bytes per second.
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 32;
        format.nBlockAlign = 8;
        format.nAvgBytesPerSec = 352800;
        XAUDIO2_EFFECT_DESCRIPTOR effect{_reverb, TRUE, 1};
        XAUDIO2_EFFECT_CHAIN chain{1, &effect};
        hr = _engine->CreateSourceVoice(&_voice, &format, 0, 2.0f, nullptr, nullptr, &chain);
        if (FAILED(hr)) {
            _voice = nullptr;
            return hr;
        }
        // The values are matched to the fields by position: 60 goes to WetDryMix, 7000 to
        // RoomFilterFreq and 4.0f to DecayTime. Reordering the struct would silently change the
        // sound.
        const ReverbParameters params{60, 150, 100, 5,    0,  6,  6,  27, 27,   15, 25,  8,
                                      4,  6,   8,   7000, -8, -6, -6, 0,  4.0f, 85, 100, FALSE};
        hr = _voice->SetEffectParameters(0, &params, sizeof(params), XAUDIO2_COMMIT_NOW);
        if (FAILED(hr))
            return hr;
        hr = _voice->EnableEffect(0, XAUDIO2_COMMIT_NOW);
        if (FAILED(hr))
            return hr;
        return submit();
    }

    // Queues the whole sample vector once, without a loop. XAudio2 copies the buffer description
    // but not the audio, which it reads from the vector while playing.
    HRESULT submit() {
        XAUDIO2_BUFFER buffer{};
        buffer.Flags = XAUDIO2_END_OF_STREAM;
        buffer.AudioBytes = UINT32(_samples->size() * sizeof(float));
        buffer.pAudioData = reinterpret_cast<const BYTE*>(_samples->data());
        return _voice->SubmitSourceBuffer(&buffer, nullptr);
    }

    const std::vector<float>* _samples = nullptr;
    IXAudio2* _engine = nullptr;
    IUnknown* _reverb = nullptr;
    IXAudio2SourceVoice* _voice = nullptr;
};

}  // namespace

std::unique_ptr<PingOutput> makePlatformPingOutput() {
    return std::make_unique<XAudio2PingOutput>();
}

// The first call initialises COM on its own thread before it builds the player; later calls only
// return that player. The result of the initialisation is not acted on, so the player is made even
// when the thread already has another apartment type.
ReconnectionPingPlayer& ReconnectionPingPlayer::instance() {
    static const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    (void)com;
    static TonePingPlayer player(makePlatformPingOutput());
    return player;
}

}  // namespace vennari_kit
