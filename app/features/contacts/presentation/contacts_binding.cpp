/*
 * Builds the contacts pages' side of a signed-in session. One binding object makes the holders of
 * contacts and teammates, lends them to other families through the session's ports, fills a table
 * of hooks and attaches a scope over both to the QML engine. Through the hooks a page's request
 * reaches the shell, the app bloc, the user's rights or the live calls, so the pages need to know
 * none of them. The hooks borrow pointers and references instead of owning, so they may run only
 * while the session's objects and the binding live. A call's party is matched to a teammate by id,
 * first in the live list and then in storage.
 */
#include "app/features/contacts/presentation/contacts_binding.h"

#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/bloc/app_bloc.h"
#include "app/bloc/browser_extension_bloc/browser_extension_bloc.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_manager_layer.h"
#include "app/features/dial/bloc/call/service_call_contacts.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/services/qt_app_lifecycle.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "platform/clock/clock.h"

namespace vennari {

using Json = nlohmann::ordered_json;

// Matches by id alone. A party that is not an object, or whose id is absent, empty or not a
// string, gives none: {"id": 7} matches nobody, {"id": "7"} is looked up.
std::optional<teammates::Teammate> teammateOfParty(const Json& party,
                                                   const ContactsHolders* holders) {
    if (!party.is_object() || !party.contains("id") || !party["id"].is_string())
        return std::nullopt;
    const auto id = party["id"].get<std::string>();
    if (id.empty())
        return std::nullopt;
    // The live list goes first, so storage is read only when `holders` is null or its list lacks
    // the id.
    if (holders)
        for (const auto& mate : holders->teammates.allTeammates())
            if (mate.id == id)
                return mate;
    for (const auto& stored : AppStorage::instance().getTeammates().toVector())
        if (stored.id == id)
            return stored.toEntity();
    return std::nullopt;
}

// The default-contact panel's live calls: the call of the panel's record id gets the chosen

namespace {

// Lets the default-contact panel change a running call without knowing the session. It borrows the
// session, which must outlive it.
class LiveCallContactsPort final : public LiveCallContacts {
public:
    explicit LiveCallContactsPort(CallSession& session) : _session(session) {}
    bool hasActiveCalls() const override { return _session.hasActiveCalls(); }
    // False when there is no call handle, no running call with this id, or no participant to
    // update. The last case is found after the contact was set on the call, so false does not
    // promise that the call is unchanged.
    bool putContactOnCall(const std::string& cdrCallId, const Contact& contact) override {
        auto* live = _session.handle().get();
        if (!live)
            return false;
        auto* calls = &_session.callBloc();
        std::shared_ptr<sip::Call> call;
        // Ended calls are skipped, since one may still be in the stack. The loop does not stop at
        // a hit, so the last matching call is the one used.
        for (const auto& live : live->callStack())
            if (live && !live->isEnded && live->cdrCallId == cdrCallId)
                call = live;
        if (!call || !call->session)
            return false;
        call->setContact(contact);
        const auto sessionParties = call->session->participants();  // a copy: the event keeps it
        if (sessionParties.empty())
            return false;
        const auto& party = sessionParties.front();
        const auto& state = calls->state();
        callbloc::CallUpdateContactUpdateEvent update;
        update.participantJson = party;
        // The changed party goes first and the state's entry with the same id is left out, so it
        // is not listed twice. With A' as the party and [A, B] in the state, the event carries
        // [A', B]; an entry without an id is kept.
        update.participants.push_back(party);
        for (const auto& p : state.participants)
            if (!p.contains("id") || p["id"] != party["id"])
                update.participants.push_back(p);
        // Through the layer: it adds what the holder marked on the call.
        update.call = _session.layer().findCall(call->id).value_or(callbloc::callInfoOf(*call));
        // The calls and the call state are passed on as they stand, so that the event changes only
        // the participants and this call.
        update.calls = state.calls;
        update.callState = state.callState;
        calls->add(std::move(update));
        // True tells that the update was handed to the call bloc.
        return true;
    }

private:
    CallSession& _session;
};

// Owns the two objects that the hooks point into: the holders, reached through this object, and
// the live-call port, reached by a raw pointer.
class ContactsBinding final : public FamilyBinding {
public:
    explicit ContactsBinding(SessionContext& context);
    // The destructor's body runs before the members are destroyed, so the holders still exist
    // while they are withdrawn and no other family can find them afterwards.
    ~ContactsBinding() override { _context.ports.withdraw(*_contacts); }
    std::string_view name() const override { return "contacts"; }

private:
    SessionContext& _context;
    std::unique_ptr<ContactsHolders> _contacts;
    std::unique_ptr<LiveCallContactsPort> _liveCallContacts;
};

// The order matters: the holders are made and published first, then each hook is set, and the
// scope is attached last, because the hooks are moved into it and nothing set later would reach
// it.
ContactsBinding::ContactsBinding(SessionContext& context) : _context(context) {
    auto& appBloc = context.app;
    auto& shell = context.shell;
    auto* callSession = &context.calls;
    auto& storage = AppStorage::instance();
    auto& clock = context.clock;
    auto& connection = ConnectionManager::instance();
    ContactBlocDeps contactDeps;
    contactDeps.storage = &storage;
    contactDeps.clock = &clock;
    contactDeps.user = &context.user;
    // Asked anew at each call, so the holder sees the connection as it is at that moment and not
    // as it was at sign-in.
    contactDeps.online = [&connection] { return connection.hasInternet(); };
    // The periodic and reconnect fetches wait while the screen sleeps.
    contactDeps.isAppActive = [] {
        return DesktopAppLifecycleTracker::currentDesktopState() == DesktopLifecycleState::active;
    };
    contactDeps.connectivity = &connection.connectionStream();
    contactDeps.listenAppEvents = [&appBloc](std::function<void(const AppEvent&)> onEvent) {
        return appBloc.listenEvents(std::move(onEvent));
    };
    TeammateBlocDeps teammateDeps;
    teammateDeps.storage = &storage;
    teammateDeps.presence = &context.presence;
    _contacts = std::make_unique<ContactsHolders>(std::move(contactDeps), std::move(teammateDeps));
    context.ports.publish(*_contacts);

    ContactsHooks hooks;
    auto* user = &context.user;
    // Absent settings, or settings without the value, count as not allowed.
    hooks.smsAllowed = [user] {
        const auto settings = user->userSettings();
        return settings && settings->sms.value_or(false);
    };
    hooks.assistantEnabled = [user] { return user->isKestraCallEnabled(); };
    hooks.ownUserId = [&shell] { return shell.storedUserId(); };
    // When this is false, the contact list starts a sync as it is built.
    hooks.contactsSynced = [] { return contactsSyncedOnce(AppStorage::instance()); };
    hooks.track = [&shell](const std::string& event, const std::string& pageSource,
                           const nlohmann::ordered_json& properties) {
        // Works on a copy because the caller's properties are const. A "pageSource" already among
        // them is replaced, and null properties become an object with this one key.
        auto withSource = properties;
        withSource["pageSource"] = pageSource;
        shell.track(event, withSource);
    };
    hooks.screen = [&shell](const std::string& name) { shell.screen(name); };
    hooks.trackAssistant = [](const std::string& contactId, const std::string& event,
                              const std::string& pageSource) {
        KestraAnalyticsFields fields;
        fields.pageSource = pageSource;
        KestraAnalytics::trackRaw(contactId, event, fields);
    };
    // Either restriction is enough here, while `crmPlanRestricted` below looks at the plan alone.
    hooks.crmRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts) ||
               FeatureRestrictions::isFeatureRestricted(*user, RestrictedFeature::crmContacts);
    };
    hooks.crmAccess = [user] { return user->isAccessToCRMContacts(); };
    // The filter panels live in the home screen's slide-up panel.
    hooks.openFilter = [&appBloc](int tab) {
        if (tab == 0)
            appBloc.add(OnOpenContactFilterEvent{});
        else
            appBloc.add(OnOpenTeamFilterEvent{});
    };
    hooks.closePanel = [&shell] { shell.dismissPanel(); };
    hooks.openImport = [&appBloc] { appBloc.add(OnOpenImportContactEvent{}); };
    // Tested once, while the binding is built. Without navigation these hooks stay unset, so
    // whoever uses them must check them first; a navigation that appears later does not fill them
    // in.
    if (shell.navigation()) {
        hooks.call = [&shell](const nlohmann::ordered_json& party) {
            shell.callAndShowKeypad(party);
        };
        hooks.openConversation = [&shell](const contacts::ConversationTarget& target) {
            shell.openConversation(target.number, target.contactId, target.contactName);
        };
        hooks.go = [&shell](const std::string& location, nlohmann::ordered_json extra) {
            shell.go(location, std::move(extra));
        };
        hooks.back = [&shell] { shell.back(); };
        hooks.routeExtra = [&shell] { return shell.routeExtra(); };
        hooks.push = [&shell](const std::string& location, nlohmann::ordered_json extra) {
            shell.push(location, std::move(extra));
        };
    }
    hooks.crmFormAccess = [user] {
        return user->isAccessToCrmContactsFromSettingsOrPlanRestriction();
    };
    // The hook takes number, id, name, but the saving function takes id, name, number. All three
    // are strings, so the compiler would not notice a swap.
    hooks.mapChannel = [](const std::string& number, const std::string& id,
                          const std::string& name) {
        // Not awaited: the mapping reports its own failures.
        runDetached(saveNumbersConversationContact(id, name, number));
    };
    // The conversation page stays under the form it pushed: the messages family's scope hands
    // the saved contact to it.
    hooks.conversationContactSaved = [ports = &context.ports](const std::string& contactId,
                                                              const std::string& contactName) {
        // The messages scope is looked up at each save because it may come and go; when there is
        // none, the saved contact is not passed on.
        if (auto* messages = ports->find<MessagesScope>())
            Q_EMIT messages->conversationContactSaved(QString::fromStdString(contactId),
                                                      QString::fromStdString(contactName));
    };
    hooks.openLink = [&shell](const std::string& url) { shell.openLink(url); };
    hooks.openAssistant = [&appBloc](const std::string& contactId, const std::string& phone) {
        appBloc.add(AppShowKestraInsightsEvent{contactId, phone, false});
    };
    hooks.crmPlanRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts);
    };
    // Without an extension bloc both bridge hooks stay unset.
    if (auto* extension = appBloc.browserExtensionBloc()) {
        hooks.crmBridge.listenSent = [extension](std::function<void()> onSent) {
            // Passes on only the "message sent" states. The callback is copied into the listener,
            // which lives on after this call returns.
            return extension->listen([onSent](const BrowserExtensionState& state) {
                if (std::holds_alternative<BrowserExtensionMessageSentState>(state))
                    onSent();
            });
        };
        hooks.crmBridge.send = [extension](const BrowserExtensionContentStateEvent& event) {
            extension->add(event);
        };
    }
    // Read from the stored user at each call. Without a stored user the id and the teams stay
    // empty and only the admin flag counts.
    hooks.changer = [user] {
        contacts::ContactChanger changer;
        changer.admin = user->isAdmin();
        if (const auto stored = AppStorage::instance().getUser()) {
            changer.userId = stored->id;
            for (const auto& team : stored->supervisedTeamIds)
                if (team && !team->empty())
                    changer.supervisedTeamIds.push_back(*team);
        }
        return changer;
    };
    hooks.toast = [&shell](const std::string& text, Microseconds duration) {
        shell.toast(text, duration);
    };
    // Must come before `defaultContactDeps`, which captures the raw pointer at once and would
    // otherwise keep null.
    _liveCallContacts = std::make_unique<LiveCallContactsPort>(*callSession);
    hooks.defaultContactRequest = [&appBloc]() -> std::optional<DefaultContactRequest> {
        const auto& state = appBloc.state();
        // The kind is checked before the state is read as this type; in any other state there is
        // no request.
        const auto* asked = state.kind == AppStateKind::ShowSelectDefaultContactCall
                                ? state.as<appstate::DefaultContact>()
                                : nullptr;
        if (!asked)
            return std::nullopt;
        return DefaultContactRequest{asked->phoneNumber, asked->contactId, asked->cdrCallId};
    };
    // Makes a fresh set of dependencies with its own repository for each call; the live-call port
    // in it is only lent.
    hooks.defaultContactDeps = [port = _liveCallContacts.get()] {
        DefaultContactDeps deps;
        deps.contacts = makeContactRepository(AppStorage::instance(), {});
        deps.calls = port;
        deps.storedContact = [](const std::string& id) -> std::optional<Contact> {
            const auto stored = AppStorage::instance().getContactById(id);
            return stored ? std::optional<Contact>(stored->toContact()) : std::nullopt;
        };
        return deps;
    };
    hooks.copyText = [&shell](const std::string& text) { shell.copyText(text); };
    hooks.sharingAllowed = [user] {
        const auto settings = user->userSettings();
        return settings && settings->sharedContact.value_or(false);
    };
    hooks.openShare = [&appBloc](const std::vector<Contact>& contacts) {
        appBloc.add(OnOpenBulkContactSharingEvent{contacts});
    };
    // Gives an empty list unless the sharing panel is the current state, so the panel finds its
    // contacts only while that state lasts.
    hooks.shareRequest = [&appBloc] {
        const auto& state = appBloc.state();
        const auto* sharing = state.kind == AppStateKind::ShowSlidingBoxBulkContactSharing
                                  ? state.as<appstate::ContactSharing>()
                                  : nullptr;
        return sharing ? sharing->contacts : std::vector<Contact>{};
    };
    // Looks only at the first participant, and reads the call state when asked, so the answer
    // follows the current call.
    hooks.callTeammate = [this, callSession]() -> std::optional<teammates::Teammate> {
        const auto& participants = callSession->callBloc().state().participants;
        if (participants.empty())
            return std::nullopt;
        return teammateOfParty(participants.front(), _contacts.get());
    };
    hooks.lifecycle = &QtAppLifecycle::instance();
    // The id is taken by value and moved on, so the fetch gets its own string and does not depend
    // on the caller's.
    hooks.fetchContact = [lookup = &callSession->callContacts()](std::string id) {
        return lookup->fetchContactById(std::move(id));
    };
    hooks.openDefaultContact = [&shell](const DefaultContactRequest& request) {
        shell.openDefaultContact(request.phoneNumber, request.contactId, request.cdrCallId);
    };
    ContactsScope::attach(context.engine,
                          std::make_unique<ContactsScope>(clock, *_contacts, std::move(hooks)));
}

}  // namespace

// The caller owns the binding. The context is kept by reference, so it must outlive the result.
std::unique_ptr<FamilyBinding> makeContactsBinding(SessionContext& context) {
    return std::make_unique<ContactsBinding>(context);
}

}  // namespace vennari
