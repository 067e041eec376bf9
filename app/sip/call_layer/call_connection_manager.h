// CallConnectionManager: while a call is up and the network drops, plays the reconnection ping
// through the tone plug-in; stops it when the network returns (or the last call ends), and ends
// every call when the network is gone again at the end of a 30 s watch after its return. Nothing
// happens before the first registration.
//
// One per CallManager (the process-wide one lives as long as the process); a listener of it.
// UI thread only.
#pragma once

#include <memory>
#include <optional>

#include "app/core/state/liveness.h"
#include "app/core/state/subscription.h"
#include "app/sip/call_layer/call_types.h"
#include "app/sip/timers/timers.h"

namespace vennari {
class CallReconnectionPlayer;
}

namespace vennari::sip {

class CallManager;

class CallConnectionManager final : public CallManagerListener {
public:
    static constexpr int kOnlineWatchMs = 30000;

    // `player` may be none (no plug-in): the decisions are the same, nothing is played.
    CallConnectionManager(CallManager& manager, CallReconnectionPlayer* player);
    ~CallConnectionManager() override;

    void registrationStateChanged(const RegistrationState& state) override;
    void callStateChanged(Call& call, const CallManagerState& state) override;

    bool pinging() const { return _pinging; }
    bool watching() const { return _onlineCheck.active(); }

private:
    void onConnectivity(bool online);
    void startPing();
    void stopPing();

    CallManager& _manager;
    CallReconnectionPlayer* _player;
    bool _pinging = false;
    bool _registeredOnce = false;
    TimerHandle _onlineCheck;
    std::optional<Subscription> _connectivity;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari::sip
