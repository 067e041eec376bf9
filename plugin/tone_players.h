// The three tone players the channel handler drives. Process-wide single instances created at
// first use and destroyed at process exit; every operation runs on the caller's thread (the
// runner's main thread), returns promptly and never reports a playback failure to the caller.
#pragma once

#include <string>

namespace vennari_kit {

// Ring-back (US or UK cadence), error tone and call-waiting tone; one tone at a time.
class RingPlayer {
public:
    static RingPlayer& instance();
    virtual ~RingPlayer() = default;
    // "RingLocale.US" selects the US cadence, any other text the UK one.
    virtual void startRing(const std::string& locale) = 0;
    virtual void stopRing() = 0;
    virtual void playErrorTone() = 0;
    virtual void playCallWaitingTone() = 0;
    virtual void setOutputDevice(const std::string& device) = 0;
};

// Keypad feedback: each key's two-frequency tone for 100 ms.
class DtmfTonePlayer {
public:
    static DtmfTonePlayer& instance();
    virtual ~DtmfTonePlayer() = default;
    virtual void startTone(const std::string& key) = 0;
    virtual void stopTone() = 0;
    virtual void setOutputDevice(const std::string& device) = 0;
};

// A soft ping every 2.5 s while a call reconnects.
class ReconnectionPingPlayer {
public:
    static ReconnectionPingPlayer& instance();
    virtual ~ReconnectionPingPlayer() = default;
    // True when the ping series runs (also when it already ran).
    virtual bool start() = 0;
    virtual void stop() = 0;
};

}  // namespace vennari_kit
