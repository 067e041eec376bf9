// CallManager's side of the call sounds and the inbound ringing: the order its listeners are
// added in, and the one stop of every ringing sound.
#include "app/sip/call_layer/call_connection_manager.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/call_sound_effect_manager.h"
#include "app/sip/call_layer/desktop_inbound_call_manager.h"
#include "app/sip/call_layer/registration_manager.h"

namespace vennari::sip {

void CallManager::addRingingListeners() {
    if (_deps.sounds)
        addListener(_deps.sounds);
    addListener(&connectionSupervisor());
    if (_deps.inboundRinging)
        addListener(_deps.inboundRinging);
    addListener(&registrationManager());
}

void CallManager::setRinging(CallSoundEffectManager* sounds,
                             DesktopInboundCallManager* inboundRinging) {
    if (_deps.sounds)
        removeListener(_deps.sounds);
    if (_deps.inboundRinging)
        removeListener(_deps.inboundRinging);
    _deps.sounds = sounds;
    _deps.inboundRinging = inboundRinging;
}

void CallManager::stopAllRinging() {
    if (_deps.sounds)
        _deps.sounds->stopRingtone();
    if (_deps.inboundRinging)
        _deps.inboundRinging->stopRingtone();
}

}  // namespace vennari::sip
