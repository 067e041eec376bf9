// The ring player's output on Windows: waveOut, on the device chosen by product name (or by an
// audio endpoint id, resolved to its friendly name), the wave mapper until one is chosen.
#include <windows.h>
#include <mmsystem.h>

#include "plugin/debug_log.h"
#include "plugin/device_names.h"
#include "plugin/ring_player.h"
#include "plugin/windows/endpoint_names.h"

namespace vennari_kit {
namespace {

// The order is open(), write(), then close(); reset() silences the sound in between and keeps the
// device open. select() only stores a device number, which the next open() uses.
class WaveOutToneOutput final : public ToneOutput {
public:
    bool open(const std::vector<int16_t>& samples) override {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.wBitsPerSample = 16;
        // Two channels of 2 bytes make 4 bytes a frame, and 44100 frames make the 176400 bytes a
        // second below.
        format.nBlockAlign = 4;
        format.nAvgBytesPerSec = 176400;
        if (waveOutOpen(&_waveOut, _deviceId, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
            _waveOut = nullptr;
            return false;
        }
        _header = WAVEHDR{};
        // The samples are not copied, so the caller's vector must stay alive and unchanged until
        // close(). The cast only satisfies the non-const field; playback reads the data.
        _header.lpData = reinterpret_cast<LPSTR>(const_cast<int16_t*>(samples.data()));
        // In bytes: one second is 88200 samples over both channels, or 176400 bytes.
        _header.dwBufferLength = DWORD(samples.size() * sizeof(int16_t));
        // waveOutWrite accepts only a prepared header, and preparing needs the data pointer and
        // length already set.
        waveOutPrepareHeader(_waveOut, &_header, sizeof(_header));
        return true;
    }
    // Queues the whole buffer and returns while it plays.
    void write() override {
        if (_waveOut)
            waveOutWrite(_waveOut, &_header, sizeof(_header));
    }
    void reset() override {
        // Stops the sound and hands the buffer back still prepared, so write() can queue it again.
        if (_waveOut)
            waveOutReset(_waveOut);
    }
    void close() override {
        if (!_waveOut)
            return;
        // The reset must come first: a header still in the queue can be neither unprepared nor its
        // device closed.
        waveOutReset(_waveOut);
        waveOutUnprepareHeader(_waveOut, &_header, sizeof(_header));
        waveOutClose(_waveOut);
        _waveOut = nullptr;
    }
    // When nothing matches, this returns false and the earlier device number stays in force.
    bool select(const std::string& requested) override {
        std::string name = requested;
        if (isRingEndpointId(requested)) {
            debugLine("RingPlayer: Detected WASAPI device ID: " + requested);
            name = deviceNameFromEndpointId(requested);
            debugLine("RingPlayer: Extracted device name from WASAPI ID: " + name);
        }
        const int index = findWaveOutDevice(name);
        if (index < 0) {
            debugLine("RingPlayer: Device not found: " + name);
            return false;
        }
        _deviceId = UINT(index);
        debugLine("RingPlayer: Found device by name matching: " + name +
                  " -> ID: " + std::to_string(index));
        return true;
    }

private:
    static int findWaveOutDevice(const std::string& name) {
        std::vector<std::string> names;
        const UINT count = waveOutGetNumDevs();
        // Maps a position in names to a device number, as the two drift apart once a device is
        // skipped: if device 0 cannot be queried, names[0] belongs to device 1.
        std::vector<int> indexOf;
        for (UINT i = 0; i < count; ++i) {
            WAVEOUTCAPSW caps{};
            if (waveOutGetDevCapsW(i, &caps, sizeof(caps)) != MMSYSERR_NOERROR)
                continue;
            // The limit is 32 bytes of UTF-8, not 32 characters: 20 two-byte characters need 41
            // bytes with the terminator and give an empty name.
            names.push_back(win::toUtf8Bounded(caps.szPname, 32));
            indexOf.push_back(int(i));
        }
        bool prefix = false;
        const int at = findDeviceByName(names, name, &prefix);
        if (at < 0)
            return -1;
        if (prefix)
            debugLine("RingPlayer: Prefix match found: '" + names[size_t(at)] + "' for '" + name +
                      "'");
        return indexOf[size_t(at)];
    }

    // Enters COM just for the lookup. If the thread is already in the other threading mode, the
    // call fails but COM is still usable, so the lookup goes ahead and only the CoUninitialize is
    // skipped.
    static std::string deviceNameFromEndpointId(const std::string& id) {
        const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        const std::string name = win::toAnsi(win::endpointFriendlyName(win::widen(id)));
        if (!name.empty())
            debugLine("RingPlayer: MMDevice API resolved friendly name: " + name);
        if (SUCCEEDED(init))
            CoUninitialize();
        if (!name.empty())
            return name;
        debugLine("RingPlayer: MMDevice API lookup failed for: " + id +
                  ", falling back to string parsing");
        return nameFromEndpointIdText(id);
    }

    // WAVE_MAPPER lets Windows pick the device until select() succeeds.
    UINT _deviceId = WAVE_MAPPER;
    HWAVEOUT _waveOut = nullptr;
    // A member because the driver uses it from preparation until close(), long after open() has
    // returned.
    WAVEHDR _header{};
};

}  // namespace

std::unique_ptr<ToneOutput> makePlatformToneOutput() {
    return std::make_unique<WaveOutToneOutput>();
}

// Built on the first call and shared by all later ones.
RingPlayer& RingPlayer::instance() {
    static ToneRingPlayer player(makePlatformToneOutput());
    return player;
}

}  // namespace vennari_kit
