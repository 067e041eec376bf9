// ServiceCallContacts: the call state holder's contact and teammate look-ups over the services:
// contacts through ContactLookupService, colleagues from the local teammate store and the
// service's users list. UI thread; stateless, so one instance serves the window's life.
#pragma once

#include "app/features/dial/bloc/call/call_bloc_ports.h"

namespace vennari::callbloc {

class ServiceCallContacts final : public CallContactLookup {
public:
    QCoro::Task<std::optional<Contact>> fetchContactById(std::string id) override;
    QCoro::Task<std::optional<Contact>> findContactByPhoneNumber(CallInfo call,
                                                                 std::string contactId,
                                                                 bool localContactsOnly) override;
    QCoro::Task<std::optional<Contact>> contactForCampaignCall(std::string lumoraCallId) override;
    QCoro::Task<> saveContactMapping(CallInfo call) override;
    QCoro::Task<std::optional<Contact>> lookupContactByPhoneNumber(std::string number,
                                                                   std::string externalContactId,
                                                                   bool localContactsOnly) override;
    std::optional<teammates::Teammate> storedTeammateById(const std::string& userId) override;
    std::optional<teammates::Teammate> storedTeammateByExtension(
        const std::string& extension) override;
    QCoro::Task<std::optional<teammates::Teammate>> searchTeammate(std::string text) override;
};

}  // namespace vennari::callbloc
