// CallSoundEffectManager: the local call-progress sounds of outgoing calls. Starts the ring-back
// through the tone plug-in when an outgoing call hears 180 Ringing, stops it on 183, answer,
// failure or end, and plays the error tone once per call when a call fails or a confirmed call
// ends and no other live call remains. The ring-back plays on the saved output device, in the
// user's ring-back locale (US or UK).
//
// One per CallManager (the process-wide one lives as long as the process); a listener of it,
// added first by start(). UI thread only; its ring-back start runs across two awaits and honours
// a stop that arrives meanwhile.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "app/sip/call_layer/call_snapshot.h"
#include "app/sip/call_layer/call_types.h"
#include "kit/tone_clients.h"
#include "platform/clock/clock.h"

namespace vennari::sip {

enum class RingLocale { US, UK };
// "RingLocale.US" / "RingLocale.UK", as the plug-in reads it.
std::string toString(RingLocale locale);
// US for texts beginning "en_US", "en-US", "en_CA" or "en-CA"; UK otherwise.
RingLocale ringLocaleFor(const std::string& locale);

class CallSoundEffectManager final : public CallManagerListener {
public:
    struct Dependencies {
        Clock* clock = nullptr;
        // The plug-in's channel; none: every sound request fails quietly.
        ToneChannel* channel = nullptr;
        CallStackReader callStack;
        // The saved audio settings' JSON text; none: the process-wide device preference reader.
        std::function<QCoro::Task<std::optional<std::string>>()> audioSettings;
        // The signed-in user's stored locale; none: the local store's user record.
        std::function<std::optional<std::string>()> storedLocale;
        // The platform's locale name; none: the system locale ("en_US").
        std::function<std::string()> platformLocale;
    };
    static constexpr auto kDebounce = std::chrono::seconds(4);

    explicit CallSoundEffectManager(Dependencies dependencies);
    ~CallSoundEffectManager() override;

    void callStateChanged(Call& call, const CallManagerState& state) override;
    // The same decision over a copy of the call (what the listener call hands on).
    void onCallState(const CallSnapshot& call, const CallManagerState& state);

    RingLocale getUserLocale() const;
    // Routes the ring player to the saved output device; failures are only logged.
    QCoro::Task<> setOutputDevice();
    // Also called by CallManager::stopAllRinging.
    void stopRingtone();

    bool ringing() const { return _ringing; }
    bool errorTonePlayed(const std::string& callId) const { return _errorTonePlayed.count(callId); }

private:
    QCoro::Task<> playRingtone();
    void playErrorTone(const std::string& callId);
    bool tooSoon(const std::optional<MonotonicTime>& last) const;

    Dependencies _deps;
    ToneChannel _ownChannel;
    RingPlayerUtil _ring;
    CallFailPlayerUtil _fail;
    bool _ringing = false;
    std::optional<MonotonicTime> _lastRingStartAt;
    std::optional<MonotonicTime> _lastErrorToneAt;
    std::map<std::string, bool> _errorTonePlayed;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari::sip
