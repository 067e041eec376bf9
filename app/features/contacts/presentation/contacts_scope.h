// What the contacts screens are built from. ContactsHolders are the contact list and colleague
// list state holders of the signed-in window; the session owns them for the window's life.
// ContactsScope hands them, with the user's rights, the analytics calls and the navigation, to
// the window's QML engine (attach), where the contacts faces find them. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/core/state/engine_scope.h"
#include "app/core/state/subscription.h"
#include "app/features/contacts/bloc/contact_bloc.h"
#include "app/features/contacts/bloc/picker_blocs.h"
#include "app/features/contacts/bloc/share_contacts_bloc.h"
#include "app/features/contacts/bloc/teammate_bloc.h"
#include "app/features/contacts/data/contact_form_request.h"
#include "app/features/contacts/presentation/contact_rows.h"
#include "app/features/contacts/presentation/crm_hand_over.h"

class QQmlEngine;

namespace vennari::platform {
class AddressBook;
}

namespace vennari {

class AppLifecycleEvents;

class ContactsHolders {
public:
    ContactsHolders(ContactBlocDeps contactDeps, TeammateBlocDeps teammateDeps);
    ~ContactsHolders();
    ContactsHolders(const ContactsHolders&) = delete;
    ContactsHolders& operator=(const ContactsHolders&) = delete;

    ContactBloc contacts;
    TeammateBloc teammates;
    // What the pickers of the product's own contacts are built over (from the list's deps).
    AppStorage* storage = nullptr;
    const UserStateReader* user = nullptr;
    std::function<std::shared_ptr<ContactService>()> serviceFactory;
};

// What the default-contact panel was opened for: the number, the contact now matched to it and,
// from a live call, the call's record id.
struct DefaultContactRequest {
    std::string phoneNumber;
    std::string contactId;
    std::optional<std::string> cdrCallId;
};

// The user's rights and the process's outside calls, as the screens need them; a member left
// empty reads as false, empty or does nothing.
struct ContactsHooks {
    std::function<bool()> smsAllowed;
    std::function<bool()> assistantEnabled;
    std::function<std::string()> ownUserId;  // the stored user's id
    // This sign-in's contacts have had their first synchronisation (a stored contact alone
    // does not say so: a call's contact is stored when it is looked up).
    std::function<bool()> contactsSynced;
    std::function<void(const std::string& event, const std::string& pageSource,
                       const nlohmann::ordered_json& properties)>
        track;
    std::function<void(const std::string& name)> screen;
    // An assistant event about a contact (the assistant's analytics, with the contact's id).
    std::function<void(const std::string& contactId, const std::string& event,
                       const std::string& pageSource)>
        trackAssistant;
    // Changes the location (the router's go) with its extra map.
    std::function<void(const std::string& location, nlohmann::ordered_json extra)> go;
    std::function<void()> back;
    // Opens a web address outside the application (already checked to be http or https).
    std::function<void(const std::string& url)> openLink;
    // Places a call to the participant map (the call state holder's make-call, as the dial pad
    // does) and shows the keypad. Absent: the screens offer no call.
    std::function<void(const nlohmann::ordered_json& participant)> call;
    // Opens the conversation with the target's number (its thread, else a new one), or a new
    // conversation addressed to the contact when the target has no number. Absent: no Message.
    std::function<void(const contacts::ConversationTarget& target)> openConversation;
    // CRM contacts restricted for the user (by the plan or by role and settings), and the
    // user's access to CRM contacts: what the contact filter offers.
    std::function<bool()> crmRestricted;
    std::function<bool()> crmAccess;
    // Where the contact filter's entity names come from; absent: the service.
    std::function<QCoro::Task<std::vector<std::string>>(bool allowCrm)> entitySource;
    // Opens the slide-up filter panel of a tab (0 contact list, 1 colleagues); absent: the
    // page has no filter button. closePanel closes the slide-up panel.
    std::function<void(int tab)> openFilter;
    std::function<void()> closePanel;
    // The extra map of the location shown now.
    std::function<nlohmann::ordered_json()> routeExtra;
    // Opens the assistant's side panel for a contact and number.
    std::function<void(const std::string& contactId, const std::string& phone)> openAssistant;
    // CRM contacts restricted by the plan alone: no "OPEN IN CRM" is offered.
    std::function<bool()> crmPlanRestricted;
    // The browser-extension bridge that OPEN IN CRM hands a record to; absent: the browser.
    CrmBridge crmBridge;
    // The signed-in user as the details screen's Edit and Delete rights read it.
    std::function<contacts::ContactChanger()> changer;
    // A short notice (the application's toast) shown for `duration`.
    std::function<void(const std::string& text, Microseconds duration)> toast;
    // The default-contact panel's request, while the panel is asked for; and what its state
    // holder is built over (absent: the panel shows nothing).
    std::function<std::optional<DefaultContactRequest>()> defaultContactRequest;
    std::function<DefaultContactDeps()> defaultContactDeps;
    // Opens the default-contact panel.
    std::function<void(const DefaultContactRequest&)> openDefaultContact;
    // The user's settings allow shared contacts; openShare opens the share panel with the
    // given private contacts, and shareRequest gives them back to the panel.
    std::function<bool()> sharingAllowed;
    std::function<void(const std::vector<Contact>& contacts)> openShare;
    std::function<std::vector<Contact>()> shareRequest;
    // Shares contacts at the service; absent: the service's update.
    ShareContactsBloc::Share share;
    // Puts a text on the clipboard.
    std::function<void(const std::string& text)> copyText;
    // The colleague on the shown call, as the in-call COLLEAGUE DETAILS sheet shows it.
    std::function<std::optional<teammates::Teammate>()> callTeammate;
    // Pushes a page over the one shown (the router's push) with its extra map.
    std::function<void(const std::string& location, nlohmann::ordered_json extra)> push;
    // The user may reach CRM contacts (settings and plan): the contact form saves as "Local"
    // without it.
    std::function<bool()> crmFormAccess;
    // Maps the conversation of a number to a contact (id and name) at the service.
    std::function<void(const std::string& phoneNumber, const std::string& contactId,
                       const std::string& contactName)>
        mapChannel;
    // The form opened from a conversation's header saved a contact for its number: that
    // conversation takes the contact (id and name).
    std::function<void(const std::string& contactId, const std::string& contactName)>
        conversationContactSaved;
    // Opens the address-book import in the slide-up panel; absent: no import is offered.
    std::function<void()> openImport;
    // The computer's address book the import reads; absent: the desktop's own.
    std::function<std::shared_ptr<platform::AddressBook>()> addressBook;
    // The application's foreground changes; absent: the colleagues' presence is not asked
    // again on a return from the background.
    AppLifecycleEvents* lifecycle = nullptr;
    // The whole contact of an id at the service (none when it knows no such contact). A contact
    // that is only a reference (a call row's id and name) is fetched with it before it shows.
    std::function<QCoro::Task<std::optional<Contact>>(std::string id)> fetchContact;
};

class ContactsScope : public QObject, public EngineScope<ContactsScope> {
    Q_OBJECT
public:
    // `clock` and `holders` must outlive the scope. The scope reports the contact list's
    // deletes with toasts, whichever screen shows when they end.
    ContactsScope(Clock& clock, ContactsHolders& holders, ContactsHooks hooks);
    ~ContactsScope() override;

    // Each face of the family has its named waits (ScopeOf).
    static constexpr bool kFaceWaits = true;
    Clock& clock() { return _clock; }
    ContactsHolders& holders() { return _holders; }
    const ContactsHooks& hooks() const { return _hooks; }

    bool smsAllowed() const { return _hooks.smsAllowed && _hooks.smsAllowed(); }
    bool assistantEnabled() const { return _hooks.assistantEnabled && _hooks.assistantEnabled(); }
    std::string ownUserId() const { return _hooks.ownUserId ? _hooks.ownUserId() : std::string(); }
    bool contactsSynced() const { return _hooks.contactsSynced && _hooks.contactsSynced(); }
    bool canCall() const { return bool(_hooks.call); }
    bool crmRestricted() const { return _hooks.crmRestricted && _hooks.crmRestricted(); }
    bool crmAccess() const { return _hooks.crmAccess && _hooks.crmAccess(); }
    bool canFilter() const { return bool(_hooks.openFilter); }
    void openFilter(int tab) const {
        if (_hooks.openFilter)
            _hooks.openFilter(tab);
    }
    void closePanel() const {
        if (_hooks.closePanel)
            _hooks.closePanel();
    }
    bool canMessage() const { return bool(_hooks.openConversation); }
    bool canOpenAssistant() const { return bool(_hooks.openAssistant); }
    void track(const std::string& event, const std::string& pageSource,
               const nlohmann::ordered_json& properties = nlohmann::ordered_json::object()) const;
    void trackAssistant(const std::string& contactId, const std::string& event,
                        const std::string& pageSource) const;
    void call(const nlohmann::ordered_json& participant) const;
    // Places the call `party` builds, when it builds one. A builder that throws places none:
    // `failure` and the error's text go to the debug log.
    void callBuilt(const std::function<std::optional<nlohmann::ordered_json>()>& party,
                   const char* failure = "Error making call: ") const;
    // A call the user starts from `pageSource`: tracked as "Initiate Call" (with `properties`),
    // then placed as callBuilt places it.
    void initiateCall(
        const std::string& pageSource,
        const std::function<std::optional<nlohmann::ordered_json>()>& party,
        const char* failure = "Error making call: ",
        const nlohmann::ordered_json& properties = nlohmann::ordered_json::object()) const;
    void openConversation(const contacts::ConversationTarget& target) const;
    void screen(const std::string& name) const;
    void go(const std::string& location, nlohmann::ordered_json extra) const;
    void back() const;
    void openLink(const std::string& url) const;
    nlohmann::ordered_json routeExtra() const;
    void openAssistant(const std::string& contactId, const std::string& phone) const {
        if (_hooks.openAssistant)
            _hooks.openAssistant(contactId, phone);
    }
    bool crmPlanRestricted() const {
        return _hooks.crmPlanRestricted && _hooks.crmPlanRestricted();
    }
    // The contact's CRM record, through the browser extension (the browser after 3 s without
    // it); nothing for a contact without a web address.
    void openInCrm(const Contact& contact);
    // A record whose link is already checked: through the extension when `handOver`, else
    // straight to the browser.
    void openCrmRecord(const CrmRecord& record, bool handOver);
    // A call's OPEN IN CRM: refused with its toast while the settings restrict it, the call is
    // not answered yet or its link is still being looked up (empty); a Bullhorn record goes
    // through the extension, any other straight to the browser.
    void openCallCrmRecord(bool restricted, bool answered, const CrmRecord& record);
    void openDefaultContact(const DefaultContactRequest& request) const {
        if (_hooks.openDefaultContact)
            _hooks.openDefaultContact(request);
    }
    // A call's CRM Sync: refused with its toast while the settings restrict it or the call is
    // not answered yet, else the default-contact panel for the request. True when it opened.
    bool syncCallContact(bool restricted, bool answered,
                         const DefaultContactRequest& request) const;
    contacts::ContactChanger changer() const {
        return _hooks.changer ? _hooks.changer() : contacts::ContactChanger{};
    }
    void toast(const std::string& text, Microseconds duration = std::chrono::seconds(4)) const;
    // A number row's long press: the shown number on the clipboard, and "Copied".
    void copyNumber(const QString& formatted) const;
    bool canPush() const { return bool(_hooks.push); }
    void push(const std::string& location, nlohmann::ordered_json extra) const {
        if (_hooks.push)
            _hooks.push(location, std::move(extra));
    }
    // The add/edit contact page for `request`.
    void openContactForm(const ContactFormRequest& request) const {
        push(kContactFormLocation, request.toExtra());
    }
    bool sharingAllowed() const { return _hooks.sharingAllowed && _hooks.sharingAllowed(); }
    bool crmFormAccess() const { return _hooks.crmFormAccess && _hooks.crmFormAccess(); }
    bool canImport() const { return bool(_hooks.openImport) && canPush(); }
    void openImport() const {
        if (canImport())
            _hooks.openImport();
    }
    std::shared_ptr<platform::AddressBook> addressBook() const;
    bool canFetchContact() const { return bool(_hooks.fetchContact); }
    // Only while canFetchContact().
    QCoro::Task<std::optional<Contact>> fetchContact(std::string id) const {
        return _hooks.fetchContact(std::move(id));
    }
    // A contact form closed after a save: the screens that show the contact read it again, and
    // the contact list (built once for the window, so not reloaded by a page of its own) takes
    // the saved contact from the store.
    void contactSaved(const ContactFormRequest& request, const ContactFormResult& result);
    // A contact the review or the merge deleted at the service leaves the store and the list
    // as well.
    void contactDeleted(const std::string& id);
    // The contacts the share made "Shared" at the service are "Shared" in the store and the
    // list too.
    void contactsShared(const std::vector<std::string>& ids);

Q_SIGNALS:
    // The stored contact of this id changed (an edit or a merge).
    void contactChanged(const QString& id);
    // A merge deleted the contact `gone` and kept `kept`, which now holds the merged values.
    void contactMerged(const QString& gone, const QString& kept);

public:
private:
    void reportDelete(const ContactState& state);
    void reloadList();

    Clock& _clock;
    ContactsHolders& _holders;
    ContactsHooks _hooks;
    CrmHandOver _crm;
    Subscription _deletes;
};

}  // namespace vennari
