// PartyDirectory: what the add-to-call and transfer lists need of the contacts and colleagues
// of the signed-in user: the lists as loaded so far, the requests for their next pages, and a
// notice when either changes. The session binds it to the contact list and colleague list state
// holders; tests bind a list in memory. UI thread; the binder keeps it for the window's life.
#pragma once

#include <functional>
#include <vector>

#include "app/core/state/subscription.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::dial {

class PartyDirectory {
public:
    virtual ~PartyDirectory() = default;
    virtual std::vector<Contact> contacts() const = 0;
    virtual std::vector<teammates::Teammate> colleagues() const = 0;
    // The colleague list from its start, and the next page of each list.
    virtual void loadColleagues() = 0;
    virtual void loadMoreColleagues() = 0;
    virtual void loadMoreContacts() = 0;
    // `changed` runs after either list changed.
    virtual Subscription listen(std::function<void()> changed) = 0;
};

}  // namespace vennari::dial
