// What the contacts screens are built from. ContactsHolders are the contact list and colleague
// list state holders of the signed-in window; the session owns them for the window's life.
// ContactsScope hands them, with the user's rights, the analytics calls and the navigation, to
// the window's QML engine (attach), where the contacts faces find them. UI thread only.
#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "app/features/contacts/bloc/contact_bloc.h"
#include "app/features/contacts/bloc/teammate_bloc.h"

class QQmlEngine;

namespace vennari {

class ContactsHolders {
public:
    ContactsHolders(ContactBlocDeps contactDeps, TeammateBlocDeps teammateDeps);
    ~ContactsHolders();
    ContactsHolders(const ContactsHolders&) = delete;
    ContactsHolders& operator=(const ContactsHolders&) = delete;

    ContactBloc contacts;
    TeammateBloc teammates;
};

// The user's rights and the process's outside calls, as the screens need them; a member left
// empty reads as false, empty or does nothing.
struct ContactsHooks {
    std::function<bool()> smsAllowed;
    std::function<bool()> assistantEnabled;
    std::function<std::string()> ownUserId;  // the stored user's id
    std::function<bool()> storeEmpty;        // the local contacts store holds no contact
    std::function<void(const std::string& event, const std::string& pageSource)> track;
    std::function<void(const std::string& name)> screen;
    // Changes the location (the router's go) with its extra map.
    std::function<void(const std::string& location, nlohmann::ordered_json extra)> go;
    std::function<void()> back;
    // Opens a web address outside the application (already checked to be http or https).
    std::function<void(const std::string& url)> openLink;
    // The extra map of the location shown now.
    std::function<nlohmann::ordered_json()> routeExtra;
    // Opens the assistant's side panel for a contact and number.
    std::function<void(const std::string& contactId, const std::string& phone)> openAssistant;
};

class ContactsScope : public QObject {
    Q_OBJECT
public:
    // `clock` and `holders` must outlive the scope's faces.
    ContactsScope(Clock& clock, ContactsHolders& holders, ContactsHooks hooks);
    static ContactsScope& attach(QQmlEngine& engine, std::unique_ptr<ContactsScope> scope);
    static ContactsScope* of(const QQmlEngine* engine);

    Clock& clock() { return _clock; }
    ContactsHolders& holders() { return _holders; }
    const ContactsHooks& hooks() const { return _hooks; }

    bool smsAllowed() const { return _hooks.smsAllowed && _hooks.smsAllowed(); }
    bool assistantEnabled() const { return _hooks.assistantEnabled && _hooks.assistantEnabled(); }
    std::string ownUserId() const { return _hooks.ownUserId ? _hooks.ownUserId() : std::string(); }
    bool storeEmpty() const { return _hooks.storeEmpty && _hooks.storeEmpty(); }
    void track(const std::string& event, const std::string& pageSource) const;
    void screen(const std::string& name) const;
    void go(const std::string& location, nlohmann::ordered_json extra) const;
    void back() const;
    void openLink(const std::string& url) const;
    nlohmann::ordered_json routeExtra() const;
    void openAssistant(const std::string& contactId, const std::string& phone) const {
        if (_hooks.openAssistant)
            _hooks.openAssistant(contactId, phone);
    }

private:
    Clock& _clock;
    ContactsHolders& _holders;
    ContactsHooks _hooks;
};

}  // namespace vennari
