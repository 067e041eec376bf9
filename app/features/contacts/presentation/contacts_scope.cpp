#include "app/features/contacts/presentation/contacts_scope.h"

#include <QQmlEngine>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/features/contacts/data/contact_deeplink.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "platform/address_book/address_book.h"

namespace vennari {

ContactsHolders::ContactsHolders(ContactBlocDeps contactDeps, TeammateBlocDeps teammateDeps)
    : contacts(contactDeps),
      teammates(std::move(teammateDeps)),
      storage(contactDeps.storage),
      user(contactDeps.user),
      serviceFactory(contactDeps.serviceFactory) {}

ContactsHolders::~ContactsHolders() {
    teammates.close();
    contacts.close();
}

ContactsScope::ContactsScope(Clock& clock, ContactsHolders& holders, ContactsHooks hooks)
    : _clock(clock),
      _holders(holders),
      _hooks(std::move(hooks)),
      _crm(clock, _hooks.crmBridge, [this](const std::string& url) { openLink(url); }) {
    _deletes = _holders.contacts.listen([this](const ContactState& state) { reportDelete(state); });
}

ContactsScope::~ContactsScope() {
    _deletes.cancel();
}

void ContactsScope::reportDelete(const ContactState& state) {
    switch (state.kind) {
        case ContactStateKind::deleteInProgress:
            toast("Please wait, deleting contact in progress", std::chrono::seconds(2));
            break;
        case ContactStateKind::deleteSuccess:
            toast("Contact deleted successfully");
            break;
        case ContactStateKind::deleteFailed:
            toast(state.details);
            break;
        case ContactStateKind::initial:
            break;
    }
}

std::shared_ptr<platform::AddressBook> ContactsScope::addressBook() const {
    if (_hooks.addressBook)
        return _hooks.addressBook();
    return std::shared_ptr<platform::AddressBook>(platform::createAddressBook());
}

void ContactsScope::contactSaved(const ContactFormRequest& request,
                                 const ContactFormResult& result) {
    std::vector<std::string> saved;
    if (request.contact && !request.contact->id.empty())
        saved.push_back(request.contact->id);
    // A merge keeps the other contact.
    if (!result.contactId.empty() && (saved.empty() || saved.front() != result.contactId))
        saved.push_back(result.contactId);
    auto& list = _holders.contacts;
    for (const auto& id : saved)
        if (const auto stored =
                _holders.storage ? _holders.storage->getContactById(id) : std::optional<RContact>{})
            list.updateContactInAllContact(stored->toContact());
    // A new contact the result does not name (a review's save) is in the store too.
    reloadList();
    for (const auto& id : saved)
        Q_EMIT contactChanged(QString::fromStdString(id));
    if (result.responseText == "Merged" && saved.size() == 2)
        Q_EMIT contactMerged(QString::fromStdString(saved.front()),
                             QString::fromStdString(saved.back()));
    // A review's save reports "Success"; the notice says what happened to the contact.
    const std::string told =
        result.responseText == "Success" ? "Contact saved successfully" : result.responseText;
    if (request.routeSource == "callItem") {
        toast("Contact created successfully");
    } else if (request.routeSource == "contactsPage") {
        // A new contact that matched a stored one may have been merged into it.
        toast(result.responseText == "Merged" ? "Contact merged successfully"
                                              : "Contact created successfully");
    } else if (request.routeSource == "contactItem") {
        // The details screen that opened the form stays, showing the contact read again.
        toast(result.responseText == "Merged" ? "Contact merged successfully"
                                              : "Contact saved successfully");
    } else if (request.routeSource == "history") {
        // A merge keeps the other contact, which holds the number only if it was chosen, and the
        // chosen contact is gone: the number's conversation is left as it is.
        if (result.responseText == "Merged") {
            toast("Contact merged successfully");
            return;
        }
        // The number's conversation follows the contact only when the number became its primary
        // one (the form's result names the contact then).
        if (!result.contactId.empty() && _hooks.mapChannel && request.phoneNumber &&
            request.contact) {
            const auto& c = *request.contact;
            const std::string name =
                ascii::trim(c.firstName.value_or("") + " " + c.lastName.value_or(""));
            _hooks.mapChannel(*request.phoneNumber, result.contactId, name);
        }
        // The outcome the form reports, not a fixed "created".
        toast(told);
    } else if (request.routeSource == "smsMessage") {
        // A merge keeps the other contact: the conversation shows it after the next thread
        // synchronisation.
        if (result.responseText == "Merged") {
            toast("Contact merged successfully");
            return;
        }
        toast("Contact created successfully");
        // The conversation the form was opened from follows the new contact, here and at the
        // service; a contact whose primary number is another comes back without id and name.
        const std::string id = ascii::trim(result.contactId);
        const std::string name = ascii::trim(result.contactName);
        if (id.empty() || name.empty())
            return;
        // The conversation's own number as the form was given it: the result's number is
        // written for people ("+1 (202) 555-0177").
        const std::string given = ascii::trim(request.phoneNumber.value_or(""));
        const std::string phone = given.empty() ? ascii::trim(result.phoneNumber) : given;
        if (_hooks.mapChannel && !phone.empty())
            _hooks.mapChannel(phone, id, name);
        if (_hooks.conversationContactSaved)
            _hooks.conversationContactSaved(id, name);
    }
}

void ContactsScope::contactDeleted(const std::string& id) {
    if (id.empty())
        return;
    if (_holders.storage)
        if (const auto stored = _holders.storage->getContactById(id))
            _holders.storage->deleteContactById(*stored);
    _holders.contacts.removeContactFromAllContact(id);
    reloadList();
}

void ContactsScope::contactsShared(const std::vector<std::string>& ids) {
    if (!_holders.storage || ids.empty())
        return;
    // The share changes a contact's type alone; the answer refreshes at most the first one.
    std::vector<RContact> changed;
    for (const auto& id : ids)
        if (const auto stored = _holders.storage->getContactById(id)) {
            Contact contact = stored->toContact();
            contact.type = "Shared";
            _holders.contacts.updateContactInAllContact(contact);
            changed.push_back(toRContact(contact));
        }
    if (!changed.empty())
        _holders.storage->saveContacts(changed);
    reloadList();
}

void ContactsScope::reloadList() {
    // The list reads the store again, or searches again for the text it shows.
    auto& list = _holders.contacts;
    if (const auto& query = list.searchQuery(); query && !query->empty())
        list.add(SearchEvent{*query});
    else
        list.add(LoadEvent{});
}

void ContactsScope::toast(const std::string& text, Microseconds duration) const {
    if (_hooks.toast && !text.empty())
        _hooks.toast(text, duration);
}

bool ContactsScope::syncCallContact(bool restricted, bool answered,
                                    const DefaultContactRequest& request) const {
    if (restricted) {
        toast("This feature is not enabled in user or company settings");
        return false;
    }
    if (!answered) {
        toast("Please wait for the call to be answered to select a contact for CRM Sync");
        return false;
    }
    openDefaultContact(request);
    return true;
}

void ContactsScope::copyNumber(const QString& formatted) const {
    if (!_hooks.copyText || formatted.isEmpty())
        return;
    _hooks.copyText(formatted.toStdString());
    toast("Copied");
}

void ContactsScope::openInCrm(const Contact& contact) {
    const auto link = openableDeeplink(contact.deeplinkUrl);
    if (!link)
        return;
    _crm.open({*link, contact.entity.value_or(""), contact.firstName.value_or(""),
               contact.lastName.value_or("")});
}

void ContactsScope::openCrmRecord(const CrmRecord& record, bool handOver) {
    if (handOver)
        _crm.open(record);
    else
        openLink(record.link);
}

void ContactsScope::openCallCrmRecord(bool restricted, bool answered, const CrmRecord& record) {
    if (restricted) {
        toast("This feature is not enabled in user or company settings");
        return;
    }
    if (!answered) {
        toast("Please wait for call to be answered before opening in CRM");
        return;
    }
    if (record.link.empty()) {
        toast("Looking up contact in CRM...");
        return;
    }
    // Only a Bullhorn record goes through the browser extension.
    openCrmRecord(record, ascii::lower(record.link).find("bullhorn") != std::string::npos);
}

void ContactsScope::trackAssistant(const std::string& contactId, const std::string& event,
                                   const std::string& pageSource) const {
    if (_hooks.trackAssistant)
        _hooks.trackAssistant(contactId, event, pageSource);
}

void ContactsScope::track(const std::string& event, const std::string& pageSource,
                          const nlohmann::ordered_json& properties) const {
    if (_hooks.track)
        _hooks.track(event, pageSource, properties);
}

void ContactsScope::call(const nlohmann::ordered_json& participant) const {
    if (_hooks.call)
        _hooks.call(participant);
}

void ContactsScope::callBuilt(const std::function<std::optional<nlohmann::ordered_json>()>& party,
                              const char* failure) const {
    try {
        if (auto built = party())
            call(*built);
    } catch (const std::exception& error) {
        Log::d(std::string(failure) + error.what());
    }
}

void ContactsScope::initiateCall(
    const std::string& pageSource,
    const std::function<std::optional<nlohmann::ordered_json>()>& party, const char* failure,
    const nlohmann::ordered_json& properties) const {
    track("Initiate Call", pageSource, properties);
    callBuilt(party, failure);
}

void ContactsScope::openConversation(const contacts::ConversationTarget& target) const {
    if (_hooks.openConversation)
        _hooks.openConversation(target);
}

void ContactsScope::screen(const std::string& name) const {
    if (_hooks.screen)
        _hooks.screen(name);
}

void ContactsScope::go(const std::string& location, nlohmann::ordered_json extra) const {
    if (_hooks.go)
        _hooks.go(location, std::move(extra));
}

void ContactsScope::back() const {
    if (_hooks.back)
        _hooks.back();
}

void ContactsScope::openLink(const std::string& url) const {
    if (_hooks.openLink)
        _hooks.openLink(url);
}

nlohmann::ordered_json ContactsScope::routeExtra() const {
    return _hooks.routeExtra ? _hooks.routeExtra() : nlohmann::ordered_json();
}

}  // namespace vennari
