#include "app/features/dial/bloc/call/desk_phone_bloc.h"

#include "app/features/dial/bloc/call/call_bloc_ports.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::callbloc {

DeskPhoneBloc::DeskPhoneBloc(Ports ports) : Bloc("DeskPhoneBloc", {}), _ports(std::move(ports)) {
    on<appbloc::DeskPhoneC2CCallEvent>(&DeskPhoneBloc::onClickToCall);
}

// The desk phone did not take the call: the call screen goes back to the dial pad, unless the
// softphone has a call of its own up, whose screen stays.
void DeskPhoneBloc::callFailed() {
    if (_ports.resetToDialPad && !(_ports.hasActiveCalls && _ports.hasActiveCalls()))
        _ports.resetToDialPad();
    if (_ports.resetC2CContactId)
        _ports.resetC2CContactId();
}

QCoro::Task<> DeskPhoneBloc::onClickToCall(appbloc::DeskPhoneC2CCallEvent e,
                                           Emitter<DeskPhoneState> emit) {
    bool loggedIn = _ports.isLoggedIn && _ports.isLoggedIn();
    if (!loggedIn || !_ports.user || !_ports.user->isDeskPhoneC2CDefaultDevice()) {
        Log::d("DeskPhoneBloc: AppReadyToDialState not ready yet");
        callFailed();
        co_return;
    }
    std::string contactId = e.contactId.value_or("");
    std::string name = e.contactFullName.value_or("");
    const std::string number = e.number.value_or("");
    const std::string mode = e.extensionC2cMode.value_or("");
    auto nameOf = [](const Contact& c) {
        return ascii::trim(c.firstName.value_or("") + " " + c.lastName.value_or(""));
    };
    // The contact the link names by id, else in C2C mode the one the number belongs to.
    std::optional<QCoro::Task<std::optional<Contact>>> lookup;
    std::string lookupName, noMatch;
    if (!contactId.empty()) {
        lookupName = "Contact lookup by ID";
        noMatch = "Contact lookup by ID " + contactId + " returned no result";
        if (_ports.contacts)
            lookup = _ports.contacts->fetchContactById(contactId);
    } else if (mode == "C2C") {
        lookupName = "C2C mode contact lookup";
        noMatch = "C2C mode contact lookup found no match or was blocked by CRM restrictions";
        const bool localOnly =
            _ports.user->crmContactsRestricted() || _ports.user->crmContactsPlanRestricted();
        // An extension is never a contact's number.
        if (number.size() >= 7 && _ports.contacts) {
            std::string external = e.crmContactId.value_or("");
            lookup = _ports.contacts->lookupContactByPhoneNumber(number, external, localOnly);
        }
    } else {
        Log::d("DeskPhoneBloc: Skipping contact lookup for non-C2C mode: " + mode);
    }
    if (!lookupName.empty()) {
        std::optional<Contact> found;
        if (lookup)
            found = co_await std::move(*lookup);
        if (emit.isDone())
            co_return;
        if (found) {
            contactId = found->id;
            name = nameOf(*found);
            Log::d("DeskPhoneBloc: " + lookupName + " resolved to: " + name + " (id: " + contactId +
                   ")");
        } else {
            Log::d("DeskPhoneBloc: " + noMatch);
        }
    }
    if (_ports.setC2CContactId)
        _ports.setC2CContactId(contactId);
    std::optional<std::string> callId;
    if (_ports.createDeskPhoneCall) {
        // Each task named first: a temporary inside a co_await expression is not safe with g++ 12.
        std::string from = _ports.defaultOutboundCallerId ? _ports.defaultOutboundCallerId() : "";
        auto request = _ports.createDeskPhoneCall(contactId, name, from, number);
        callId = co_await std::move(request);
    }
    if (emit.isDone())
        co_return;
    Log::d("DeskPhoneBloc: DeskPhoneCallId : " + callId.value_or(""));
    if (!callId)
        callFailed();
    const auto link = e.contactDeepLinkUrl.value_or("");
    emit(DeskPhoneState{callId.value_or(""),
                        link.find("candidate") != std::string::npos ? "CANDIDATE" : "CONTACT"});
}

}  // namespace vennari::callbloc
