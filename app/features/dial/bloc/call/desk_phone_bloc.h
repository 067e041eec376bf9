// DeskPhoneBloc: the application-wide click-to-call holder of users whose click-to-call device
// is their desk phone. Every dial link is offered to it; for such a user it names the contact
// (by id, or in the extension's C2C mode by number), stores that contact as the call state
// holder's click-to-call contact and asks the service to ring the desk phone. For any other
// user, or without a signed-in user, it clears the stored contact and leaves the softphone's
// call to the call state holder.
//
// UI thread. Created by the signed-in session for the window's life; its ports outlive it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/bloc/app_bloc_ports.h"
#include "app/core/state/bloc.h"

namespace vennari::callbloc {

class CallUserFacts;
class CallContactLookup;

struct DeskPhoneState {
    std::string deskPhoneCallId;  // the service's id of the last desk-phone call placed
    std::string entity;           // "CONTACT" or "CANDIDATE", for the notes' categories
    friend bool operator==(const DeskPhoneState&, const DeskPhoneState&) = default;
};

class DeskPhoneBloc : public Bloc<DeskPhoneState>, public appbloc::DeskPhone {
public:
    struct Ports {
        std::function<bool()> isLoggedIn;
        CallUserFacts* user = nullptr;
        CallContactLookup* contacts = nullptr;
        std::function<std::string()> defaultOutboundCallerId;
        // The created call's id; none on any failure.
        std::function<QCoro::Task<std::optional<std::string>>(
            std::string contactId, std::string contactName, std::string fromNumber,
            std::string toNumber)>
            createDeskPhoneCall;
        // The call state holder's click-to-call contact, and its return to the dial pad.
        std::function<void(std::string)> setC2CContactId;
        std::function<void()> resetC2CContactId;
        std::function<void()> resetToDialPad;
        std::function<bool()> hasActiveCalls;
    };

    explicit DeskPhoneBloc(Ports ports);

    void clickToCall(appbloc::DeskPhoneC2CCallEvent call) override { add(std::move(call)); }

private:
    QCoro::Task<> onClickToCall(appbloc::DeskPhoneC2CCallEvent e, Emitter<DeskPhoneState> emit);
    void callFailed();

    Ports _ports;
};

}  // namespace vennari::callbloc
