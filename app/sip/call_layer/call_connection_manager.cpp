#include "app/sip/call_layer/call_connection_manager.h"

#include "app/core/state/run_detached.h"
#include "app/managers/connection_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "kit/call_reconnection_player.h"

namespace vennari::sip {

CallConnectionManager::CallConnectionManager(CallManager& manager, CallReconnectionPlayer* player)
    : _manager(manager), _player(player) {
    _connectivity =
        manager.followConnectivity(_life, [this](bool online) { onConnectivity(online); });
}

CallConnectionManager::~CallConnectionManager() {
    _life->exists = false;
    clearTimeout(_onlineCheck);
}

void CallConnectionManager::registrationStateChanged(const RegistrationState& state) {
    if (state.state == RegistrationStateEnum::REGISTERED)
        _registeredOnce = true;
}

// The ping is for a call on a dead network: it goes on while another call is still up, and
// stops with the last one. That stop closes the offline period, so the next loss during a call
// pings again even when the network came back while no call was up.
void CallConnectionManager::callStateChanged(Call&, const CallManagerState& state) {
    if ((state.state != CallStateEnum::FAILED && state.state != CallStateEnum::ENDED) ||
        !_pinging || _manager.hasActiveCalls())
        return;
    _pinging = false;
    stopPing();
}

void CallConnectionManager::onConnectivity(bool online) {
    if (!_registeredOnce)
        return;
    const bool active = _manager.hasActiveCalls();
    if (online) {
        if (!active)
            return;
        _pinging = false;
        stopPing();
        clearTimeout(_onlineCheck);
        LifeToken token(_life);
        _onlineCheck = setTimeout(
            _manager.clock(),
            [this, token] {
                if (token.alive() && !_manager.connection().hasInternet())
                    _manager.terminateCalls();
            },
            kOnlineWatchMs);
        return;
    }
    if (!active || _pinging)
        return;
    clearTimeout(_onlineCheck);
    _pinging = true;
    startPing();
}

void CallConnectionManager::startPing() {
    if (_player)
        runDetached(_player->startPing());
}

void CallConnectionManager::stopPing() {
    if (_player)
        runDetached(_player->stopPing());
}

}  // namespace vennari::sip
