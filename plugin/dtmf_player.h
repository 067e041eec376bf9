// The DTMF key-feedback player over a platform output (DirectSound on Windows, a sound server
// stream on Linux). No thread of its own: the output plays the 100 ms buffer asynchronously.
// Every operation runs on the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plugin/tone_players.h"

namespace vennari_kit {

// One output device for 44.1 kHz 16-bit mono PCM.
class DtmfOutput {
public:
    virtual ~DtmfOutput() = default;
    // True when a device exists, creating it first when there is none.
    virtual bool ensureDevice() = 0;
    // Creates a buffer holding `samples` and plays it once; false when no buffer could be made.
    virtual bool play(const std::vector<int16_t>& samples) = 0;
    // Stops and releases the buffer of the last play.
    virtual void stop() = 0;
    // Selects the device of that name (or the default when none has it) and re-creates the
    // device. Writes its own diagnostics.
    virtual void select(const std::string& name) = 0;
};

class ToneDtmfPlayer final : public DtmfTonePlayer {
public:
    explicit ToneDtmfPlayer(std::unique_ptr<DtmfOutput> output);
    ~ToneDtmfPlayer() override;

    void startTone(const std::string& key) override;
    void stopTone() override;
    void setOutputDevice(const std::string& device) override;

    bool playing() const { return _playing; }

private:
    std::unique_ptr<DtmfOutput> _output;
    bool _playing = false;
};

}  // namespace vennari_kit
