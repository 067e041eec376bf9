// The ring, error and call-waiting player over a platform output (waveOut on Windows, a sound
// server stream on Linux). Operations run on the caller's thread; each tone's cadence runs on a
// thread of its own, which a stop wakes and ends at once through a condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/tone_players.h"

namespace vennari_kit {

// One output device for 44.1 kHz 16-bit stereo PCM, driven by the cadence thread.
class ToneOutput {
public:
    virtual ~ToneOutput() = default;
    // Opens the selected device with `samples` as the one buffer that write() plays; the buffer
    // stays alive until close(). False when the device cannot be opened.
    virtual bool open(const std::vector<int16_t>& samples) = 0;
    // Plays the whole buffer once from its start.
    virtual void write() = 0;
    // Stops the device at once.
    virtual void reset() = 0;
    // Nothing when not open.
    virtual void close() = 0;
    // Selects the device of that name for the next open; false (selection unchanged) when no
    // device has it. Writes its own diagnostics.
    virtual bool select(const std::string& name) = 0;
};

// One step of a tone's timing.
struct CadenceStep {
    enum Kind { Write, Reset, Sleep, Check, Finish } kind;
    int ms = 0;
};
struct Cadence {
    std::vector<CadenceStep> intro;
    std::vector<CadenceStep> body;
    bool repeats = false;
};
Cadence usRingCadence();
Cadence ukRingCadence();
Cadence errorToneCadence();
Cadence callWaitingCadence();

class ToneRingPlayer final : public RingPlayer {
public:
    explicit ToneRingPlayer(std::unique_ptr<ToneOutput> output);
    ~ToneRingPlayer() override;

    void startRing(const std::string& locale) override;
    void stopRing() override;
    void playErrorTone() override;
    void playCallWaitingTone() override;
    void setOutputDevice(const std::string& device) override;

    bool playing() const { return _playing.load(); }

private:
    enum class Tone { None, Ring, Error, CallWaiting };
    void play(Tone tone, const std::vector<int16_t>& samples, Cadence cadence);
    void run(Cadence cadence);
    // False when a stop came; a stop during the wait ends it at once.
    bool sleepFor(int ms);

    std::unique_ptr<ToneOutput> _output;
    bool _deviceOpen = false;
    bool _ukCadence = false;
    Tone _tone = Tone::None;
    std::atomic<bool> _playing{false};
    std::thread _thread;
    std::mutex _wakeMutex;
    std::condition_variable _wake;
};

}  // namespace vennari_kit
