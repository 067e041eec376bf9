// The tone players the channel handler drives. Process-wide single instances created at first
// use; every call returns at once and never reports a playback failure to the caller.
#pragma once

#include <string>

namespace vennari_kit {

class RingPlayer {
public:
    static RingPlayer& instance();
    virtual ~RingPlayer() = default;
    virtual void startRing(bool usLocale) = 0;
    virtual void stop() = 0;
    virtual void playErrorTone() = 0;
    virtual void playCallWaitingTone() = 0;
    virtual void setOutputDevice(const std::string& device) = 0;
};

class DtmfTonePlayer {
public:
    static DtmfTonePlayer& instance();
    virtual ~DtmfTonePlayer() = default;
    virtual void play(const std::string& digit) = 0;
    virtual void stop() = 0;
    virtual void setOutputDevice(const std::string& device) = 0;
};

class ReconnectionPingPlayer {
public:
    static ReconnectionPingPlayer& instance();
    virtual ~ReconnectionPingPlayer() = default;
    virtual bool start() = 0;
    virtual void stop() = 0;
};

}  // namespace vennari_kit
