/*
 * Connects the call screens to the running session. Small adapters present the call layer, the
 * contact lists and the user's numbers through the interfaces the screens expect, and the
 * binding's constructor gathers these, with closures over the session's services, into the parts
 * of one CallScope attached to the QML engine. The scope holds plain pointers into the binding and
 * the session, so both must live as long as the screens use it. Parts whose family or navigation
 * is absent stay unset or yield null. A separate rule decides which open panels survive answering
 * or declining from the header.
 */
#include "app/features/dial/presentation/dial_binding.h"

#include <QQmlEngine>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/bloc/app_bloc.h"
#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/features/audio_settings/presentation/audio_settings_session.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/contacts/presentation/contacts_binding.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/service_call_contacts.h"
#include "app/features/dial/bloc/call/service_recording_signals.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/features/dial/bloc/mwb/mwb_bloc.h"
#include "app/features/dial/data/mwb_repository.h"
#include "app/features/dial/presentation/add_or_transfer_call/party_directory.h"
#include "app/features/dial/presentation/call_button_bloc.h"
#include "app/features/dial/presentation/call_face.h"
#include "app/features/dial/presentation/caller_id_face.h"
#include "app/features/dial/presentation/supervisor_face.h"
#include "app/features/notes/presentation/notes_session.h"
#include "app/managers/connection_manager.h"
#include "app/sip/call_layer/call_manager.h"

namespace vennari {

namespace {

using Json = nlohmann::ordered_json;

// The call button's view of the call layer and the connectivity watcher. Once the call layer
// has ended it reports no user agent and takes no listener.
class ButtonPort final : public dial::CallButtonPort {
public:
    explicit ButtonPort(CallLayerHandle calls) : _calls(std::move(calls)) {}
    bool hasUserAgent() const override { return _calls && _calls.get()->ua() != nullptr; }
    bool isRegistered() const override { return _calls && _calls.get()->uaRegistered(); }
    bool isConnected() const override { return _calls && _calls.get()->connected(); }
    bool hasInternet() const override { return ConnectionManager::instance().hasInternet(); }
    void addListener(sip::CallManagerListener* listener) override {
        // The handle gives null once the call layer has ended, so it is asked anew on each call
        // and no pointer is kept.
        if (auto* calls = _calls.get())
            calls->addListener(listener);
    }
    void removeListener(sip::CallManagerListener* listener) override {
        if (auto* calls = _calls.get())
            calls->removeListener(listener);
    }
    BroadcastStream<bool>& connectivity() override {
        return ConnectionManager::instance().connectionStream();
    }

private:
    CallLayerHandle _calls;
};

// The add-to-call and transfer lists over the window's contact and colleague list holders.
class ContactsDirectory final : public dial::PartyDirectory {
public:
    explicit ContactsDirectory(ContactsHolders& holders) : _holders(holders) {}
    std::vector<Contact> contacts() const override { return _holders.contacts.shownContacts(); }
    std::vector<teammates::Teammate> colleagues() const override {
        return _holders.teammates.state().teammates;
    }
    void loadColleagues() override { _holders.teammates.add(LoadTeammates{}); }
    void loadMoreColleagues() override { _holders.teammates.add(LoadMoreTeammates{}); }
    void loadMoreContacts() override { _holders.contacts.add(LoadMoreEvent{}); }
    Subscription listen(std::function<void()> changed) override {
        // The listener is in place before the load below is requested, so its result is not
        // missed. Both subscriptions sit in shared pointers so that the one closure returned at
        // the end can own them together.
        auto contacts = std::make_shared<Subscription>(_holders.contacts.contactStream().listen(
            [changed](const std::vector<Contact>&) { changed(); }));
        // A call's panel may open before the contacts page has in this session: the list is
        // read and synchronised then, as the page does.
        if (_holders.contacts.shownContacts().empty())
            _holders.contacts.add(LoadEvent{});
        // Requested on each listen, even when contacts are already shown; only the load above
        // depends on an empty list.
        _holders.contacts.add(StartSyncEvent{});
        // No colleagues are requested here; that is left to loadColleagues().
        auto colleagues = std::make_shared<Subscription>(
            _holders.teammates.listen([changed](const TeammateState&) { changed(); }));
        // Cancelling the returned subscription ends both, so the caller has a single thing to
        // keep.
        return Subscription([contacts, colleagues] {
            contacts->cancel();
            colleagues->cancel();
        });
    }

private:
    ContactsHolders& _holders;
};

// The caller-ID selector over the user state holder's numbers and its stored user.
class UserCallerIds final : public dial::CallerIdSource {
public:
    explicit UserCallerIds(UserBloc& user) : _user(user) {}
    const UserPhoneNumbersState& numbers() const override {
        return _user.phoneNumbersBloc().state();
    }
    Subscription listen(std::function<void(const UserPhoneNumbersState&)> onState) override {
        return _user.phoneNumbersBloc().listen(std::move(onState));
    }
    void fetch() override { _user.add(OnFetchUsersPhoneNumbersEvent{}); }
    void choose(const user::PhoneNumber& number) override {
        _user.add(OnUpdateDefaultPhoneNumberEvent{number});
    }
    std::optional<std::string> storedCallerId() const override {
        // Read on each call, so a change to the stored user shows at the next read. With no stored
        // user there is no caller id.
        const auto stored = _user.storedUser();
        return stored ? stored->defaultOutboundCallerId : std::nullopt;
    }
    std::optional<std::string> storedCallerName() const override {
        const auto stored = _user.storedUser();
        // The user, its default number and that number's name may each be missing; any gap gives
        // no name.
        return stored && stored->defaultPhoneNumber ? stored->defaultPhoneNumber->name
                                                    : std::nullopt;
    }

private:
    UserBloc& _user;
};

// Owns the adapters and the supervisor chain that the scope only points to. All the wiring happens
// in the constructor; afterwards the object just keeps these parts alive.
class DialBinding final : public FamilyBinding {
public:
    explicit DialBinding(SessionContext& context);
    std::string_view name() const override { return "dial"; }

private:
    std::unique_ptr<ButtonPort> _buttonPort;
    // The add-to-call and transfer lists' view of the contact holders.
    std::unique_ptr<dial::PartyDirectory> _partyDirectory;
    std::unique_ptr<dial::CallerIdSource> _callerIds;
    // The supervisor session's requests, and its state holder over them (destroyed first).
    std::unique_ptr<dial::MWBRemoteDataSource> _mwbRemote;
    // Each link of this chain is built over the one declared before it. Members are destroyed in
    // reverse order, so moving a declaration could leave a link pointing at one already gone.
    std::unique_ptr<dial::MWBRepository> _mwbRepository;
    std::unique_ptr<dial::MWBUseCase> _mwbUseCase;
    std::unique_ptr<dial::MWBBloc> _mwb;
    // Declared last and so destroyed first, while the state holder it was given still exists.
    std::unique_ptr<dial::SupervisorSessionFollower> _mwbFollower;
};

DialBinding::DialBinding(SessionContext& context) {
    auto& calls = context.calls;
    auto& shell = context.shell;
    // Made before the parts are filled, because they take its raw pointer.
    _buttonPort = std::make_unique<ButtonPort>(calls.handle());
    dial::CallScope::Parts parts;
    parts.calls = &calls.callBloc();
    parts.recording = &calls.recording();
    parts.participantEvents = &calls.participantEvents();
    parts.clock = &context.clock;
    parts.button = _buttonPort.get();
    parts.keyTones = &calls.keyTones();
    // Looked up at each call, so a role changed during the session is used for the next dial.
    // Without a stored user there is none, and dialPadParticipant falls back to "AGENT".
    parts.userRole = [user = &context.user]() -> std::optional<std::string> {
        auto stored = user->storedUser();
        return stored ? std::optional<std::string>(stored->role) : std::nullopt;
    };
    // shell is itself a reference, so the closure refers to the session's object and not to a
    // local of this constructor; it stays valid as long as the shell services do.
    parts.track = [&shell](const std::string& event, const nlohmann::ordered_json& properties,
                           const std::string& pageSource) {
        shell.track(event, properties, pageSource);
    };
    // The contacts family's holders, when it is there.
    auto* contacts = context.ports.find<ContactsHolders>();
    if (contacts)
        _partyDirectory = std::make_unique<ContactsDirectory>(*contacts);
    // The closure copies the pointer, so the directory must already exist at this point. Without
    // the contacts family the pointer is null and callers get null.
    parts.directory = [directory = _partyDirectory.get()]() -> dial::PartyDirectory* {
        return directory;
    };
    // The party's stored contact: by its id, else by the contact id its data carries.
    parts.storedContact = [](const Json& party) -> std::optional<Contact> {
        // A map that is not an object, or a missing, non-string or empty id, gives no contact, so
        // malformed call data does not throw here.
        auto lookUp = [](const Json& map, const char* key) -> std::optional<Contact> {
            if (!map.is_object() || !map.contains(key) || !map[key].is_string())
                return std::nullopt;
            const auto id = map[key].get<std::string>();
            if (id.empty())
                return std::nullopt;
            const auto stored = AppStorage::instance().getContactById(id);
            return stored ? std::optional<Contact>(stored->toContact()) : std::nullopt;
        };
        // Falls through also when the id is present but no contact is stored under it. For a party
        // with id "" and data.contactId "c7", the first look-up stops at the empty id and the
        // second asks storage for "c7".
        if (auto byId = lookUp(party, "id"))
            return byId;
        return party.is_object() && party.contains("data") ? lookUp(party["data"], "contactId")
                                                           : std::nullopt;
    };
    parts.colleagueByExtension = [&calls](const std::string& extension) {
        return calls.callContacts().storedTeammateByExtension(extension);
    };
    // The contacts pointer may be null here and is passed on as it is.
    parts.storedTeammate = [contacts](const Json& party) {
        return teammateOfParty(party, contacts);
    };
    parts.online = [] { return ConnectionManager::instance().hasInternet(); };
    parts.onlineChanges = [](std::function<void()> onChange) {
        // The new value is dropped: the callback only signals a change, and the listener can read
        // the current value through online.
        return ConnectionManager::instance().connectionStream().listen(
            [onChange = std::move(onChange)](const bool&) { onChange(); });
    };
    parts.copyText = [&shell](const std::string& text) { shell.copyText(text); };
    parts.toast = [&shell](const std::string& text, Microseconds duration) {
        shell.toast(text, duration);
    };
    _callerIds = std::make_unique<UserCallerIds>(context.user);
    // This is set on every binding, so a CallerIdFace built on this scope has a source and counts
    // as available.
    parts.callerId = _callerIds.get();
    _mwbRemote = std::make_unique<dial::MWBRemoteDataSourceImpl>();
    _mwbRepository = std::make_unique<dial::MWBRepositoryImpl>(*_mwbRemote);
    _mwbUseCase = std::make_unique<dial::MWBUseCase>(*_mwbRepository);
    _mwb = std::make_unique<dial::MWBBloc>(*_mwbUseCase);
    // Needs both the call bloc and the supervisor state holder, so it is made after them.
    _mwbFollower = std::make_unique<dial::SupervisorSessionFollower>(calls.callBloc(), *_mwb);
    parts.supervisor = _mwb.get();
    // The application state holder outlives the session.
    parts.openAudioSettings = [app = &context.app] {
        app->add(AppShowAudioSettingSlidingBoxEvent{});
    };
    // Passes the header's serial along with the call, so the application state can tell which
    // header a badge belongs to.
    parts.storeCallBadge = [app = &context.app](const dial::HeaderBadge& badge) {
        app->add(
            AppStoreCallBadgeEvent{badge.callId, badge.participant, badge.callState, badge.body});
    };
    // A decline leaves an assessment up over the badge and the note panels.
    parts.dismissNetworkAssessment = [app = &context.app, ports = &context.ports](bool declining) {
        // Looked up when the user answers or declines, not when the scope is built; a missing
        // notes session counts as no typed note.
        const auto* notes = ports->find<notes::NotesSession>();
        if (headerAnswerKeepsPanel(app->state().kind, declining, notes && notes->holdsTypedNote()))
            return;
        app->add(AppDismissNetworkAssessmentOverlayEvent{});
    };
    // The audio settings family's session, read when the call screens ask.
    auto* ports = &context.ports;
    // No value means the microphone's state is unknown, which differs from false. The session is
    // looked up at each call, so it may be registered after this constructor has run.
    parts.microphoneAvailable = [ports]() -> std::optional<bool> {
        auto* audio = ports->find<AudioSettingsSession>();
        return audio ? audio->microphoneAvailable() : std::nullopt;
    };
    parts.microphoneChanges = [ports](std::function<void()> onChange) {
        auto* audio = ports->find<AudioSettingsSession>();
        // Without the audio family an empty subscription is returned, and the callback does not
        // run.
        return audio ? audio->listen(std::move(onChange)) : Subscription();
    };
    // Unlike the microphone parts, these are bound once, here: if the audio family is not
    // registered by now, the three parts stay unset for the life of the scope.
    if (auto* audio = ports->find<AudioSettingsSession>()) {
        AudioSettingsPrefs* prefs = &audio->prefs();
        parts.audioRecord = [prefs] { return prefs->getUserDevicePreference(); };
        parts.audioSetupSeen = [prefs] { return prefs->hasSeenFirstRunBanner(); };
        parts.markAudioSetupSeen = [prefs] { prefs->markFirstRunBannerSeen(); };
    }
    // Without navigation these parts stay unset too, so their users must expect empty functions.
    if (auto* navigation = shell.navigation()) {
        parts.openAudioSetup = [&shell] { shell.push("/settings/audio-settings"); };
        // From a page outside the shell too: the keypad tab is a shell route.
        parts.showCall = [navigation] { navigation->navigateToKeypad(); };
        parts.keypadTabSelected = [navigation] { return navigation->currentTab() == kKeypadTab; };
        parts.tabChanges = [navigation](std::function<void()> onChange) {
            return navigation->tabChanges(std::move(onChange));
        };
    }
    // Comes last because it moves the filled parts away; anything set on them after this would not
    // reach the scope.
    dial::CallScope::attach(context.engine, std::make_unique<dial::CallScope>(std::move(parts)));
}

}  // namespace

// True means the open panel stays. Declining keeps a note panel or the badge in any case.
// Answering keeps them only if a note was typed: with the badge up and no typed note the result is
// false, with ShowAddNote and a typed note it is true. For any other kind of state it is false.
bool headerAnswerKeepsPanel(AppStateKind open, bool declining, bool noteTyped) {
    const bool notePanel =
        open == AppStateKind::ShowDeskPhoneNotePanel || open == AppStateKind::ShowAddNote;
    // The ringing call's badge is the state by then, over a note panel still up.
    const bool badge = open == AppStateKind::BadgeDialog;
    if (declining)
        return notePanel || badge;
    return noteTyped && (notePanel || badge);
}

// The caller owns the result. The closures made inside keep pointers and references to members of
// the context, so what the context refers to must outlive the binding.
std::unique_ptr<FamilyBinding> makeDialBinding(SessionContext& context) {
    return std::make_unique<DialBinding>(context);
}

}  // namespace vennari
