// Contact's conversion to the contacts store's record, beside the record, so that the entities do
// not pull in the store.
#include "app/app_storage/contacts/models/r_contact.h"
#include "app/entities/models/contact.h"

namespace vennari {

RContact Contact::toRContact() const {
    RContact r;
    r.id = id;
    r.firstName = firstName;
    r.lastName = lastName;
    r.entity = entity;
    r.defaultContact = defaultContact;
    r.phoneNumbers = phoneNumbers;
    r.emails = emails;
    r.companyName = companyName;
    r.defaultSetByUserId = defaultSetByUserId;
    r.defaultSetByFullName = defaultSetByFullName;
    r.deeplinkUrl = deeplinkUrl;
    r.updatedAt = updatedAt;
    r.isInContactGroup = isInContactGroup;
    r.lastSyncDate = lastSyncDate;
    r.customerId = customerId;
    // A null entry has nothing to store; the record keeps the others in order.
    if (phones)
        for (const auto& p : *phones)
            if (p)
                r.phones.push_back({p->name, p->number, p->strippedNumber, p->e164number,
                                    p->nationalNumber, p->dialCountryCode});
    r.updatedOn = updatedOn;
    r.countryCode = countryCode;
    r.type = type;
    r.createdByUserId = createdByUserId;
    r.updatedByUserId = updatedByUserId;
    r.createdOn = createdOn;
    r.externalContactId = externalContactId;
    r.department = department;
    if (address)
        r.address = RNonCrmAddressType{address->address1, address->address2, address->city,
                                       address->zipCode};
    r.company = company;
    r.instanceId = instanceId;
    r.clientConnectorId = clientConnectorId;
    r.owner = owner;
    r.createdByUserName = createdByUserName;
    r.updatedByUserName = updatedByUserName;
    r.emailAddress = emailAddress;
    r.title = title;
    r.teamId = teamId;
    return r;
}

}  // namespace vennari
