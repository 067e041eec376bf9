// DesktopInboundCallManager: makes an incoming call noticeable. Loops the ringtone on the ring
// or output device chosen in the audio settings (the default device when none is chosen or
// found), plays the call-waiting cue every 5 s instead when a call arrives during another call,
// brings the main window to the front, and stops ringing when the call is answered, fails or
// ends. When the media player cannot ring it asks the tone plug-in to play the file.
//
// One per process, owned outside the call manager; a listener of it (added by start()). UI
// thread only. Its players are made on the first sound and kept for the next call; the first
// ring waits for the media engine's load first, off the UI loop.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/sip/call_layer/call_snapshot.h"
#include "app/sip/call_layer/call_types.h"
#include "platform/clock/clock.h"

namespace vennari {
class WindowControl;
class DtmfTones;
struct MediaItem;
}  // namespace vennari

namespace vennari::sip {

// The media player as the inbound ringing uses it (over libmpv in the product, a fake in
// tests). UI thread.
class InboundRingPlayer {
public:
    struct Device {
        std::string name;         // the player's identifier
        std::string description;  // what the audio settings store
    };
    virtual ~InboundRingPlayer() = default;
    virtual std::vector<Device> devices() = 0;
    virtual void setDevice(const Device& device) = 0;
    // 0..100.
    virtual void setVolume(double percent) = 0;
    // Loop the playlist, or play it once.
    virtual void setLoop(bool loop) = 0;
    // Opens `media`, and with `play` starts sounding; the failure's text, none on success.
    virtual std::optional<std::string> open(const MediaItem& media, bool play) = 0;
    virtual void stop() = 0;
    // The device it plays on, for the log.
    virtual std::string currentDevice() const = 0;
};

class DesktopInboundCallManager final : public CallManagerListener {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        // Makes one player; none, or a factory giving none: nothing rings through the player.
        std::function<std::unique_ptr<InboundRingPlayer>()> createPlayer;
        // Ends once the media engine has loaded or failed to, so the players' device lists are
        // known when the ringing chooses one; none: no wait.
        std::function<QCoro::Task<>()> mediaLoaded;
        CallStackReader callStack;
        // The saved audio settings' JSON text; none: the process-wide device preference reader.
        std::function<QCoro::Task<std::optional<std::string>>()> audioSettings;
        // The fall-back (may be none).
        DtmfTones* kit = nullptr;
        // The main window (may be none).
        WindowControl* window = nullptr;
        // Shows the call on the window: a ringing call that brings back a closed or minimised
        // window must be what it shows (may be none).
        std::function<void()> showCall;
    };
    static constexpr int kCallWaitingRepeatMs = 5000;
    static constexpr int kDeviceChecks = 30;
    static constexpr int kDeviceCheckMs = 100;

    explicit DesktopInboundCallManager(Dependencies dependencies);
    ~DesktopInboundCallManager() override;

    void callStateChanged(Call& call, const CallManagerState& state) override;
    void onCallState(const CallSnapshot& call, const CallManagerState& state);

    // Also called by CallManager::stopAllRinging.
    void stopRingtone();
    void clearAllProcessedCalls() { _processedCalls.clear(); }
    QCoro::Task<> bringWindowToFront();

    bool shouldRing() const { return _shouldRing; }
    bool isInitialized() const { return _isInitialized; }
    InboundRingPlayer* ringPlayer() const { return _ringPlayer.get(); }
    InboundRingPlayer* ringDevicePlayer() const { return _ringDevicePlayer.get(); }

private:
    void initialize();
    void playRingtone();
    QCoro::Task<> ringtonePlayback(uint64_t request);
    QCoro::Task<> chooseDeviceAndPlay();
    QCoro::Task<bool> waitForAudioDevicesReady();
    void startPlaying(InboundRingPlayer* player);
    QCoro::Task<> kitFallback();
    void playCallWaitingTone();
    void ringLoneWaitingCall(const std::vector<CallSnapshot>& stack);

    Dependencies _deps;
    std::unique_ptr<InboundRingPlayer> _ringPlayer;
    std::unique_ptr<InboundRingPlayer> _ringDevicePlayer;
    bool _isInitialized = false;
    bool _shouldRing = false;
    uint64_t _ringRequests = 0;  // playRingtone() calls so far
    std::map<std::string, bool> _processedCalls;
    // Calls announced by the call-waiting cue, until answered, ended or rung in their own right.
    std::set<std::string> _waitingCalls;
    std::string _lifecycleState = "resumed";
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari::sip
