/*
 * Joins the call lists and the live feed to the softphone session, so that the history code asks
 * its questions and gives its orders through function objects instead of holding the session's
 * parts. One object builds those closures over the session, the user and the application state; a
 * second creates it, then the history holders, then the hooks the views use, and attaches them to
 * the QML engine. Calls flow in as call events and as look-ups of the active call, and orders flow
 * out as events added to the call, recording and application holders. The order of construction
 * and teardown matters, because the closures point back at objects owned here.
 */
#include "app/features/history/presentation/history_binding.h"

#include <algorithm>
#include <map>

#include <QQmlEngine>

#include "app/bloc/app_bloc.h"
#include "app/core/navigation/router.h"
#include "app/core/navigation/shell_services.h"
#include "app/core/session/call_session.h"
#include "app/core/state/liveness.h"
#include "app/core/state/run_detached.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/dial/bloc/call/app_bindings.h"
#include "app/features/dial/bloc/call/call_bloc.h"
#include "app/features/dial/bloc/call/call_manager_layer.h"
#include "app/features/dial/bloc/call/service_call_contacts.h"
#include "app/features/dial/bloc/call_recording/call_recording_bloc.h"
#include "app/features/history/bloc/live_feed/desk_phone_notes_hold.h"
#include "app/features/history/presentation/history_bindings.h"
#include "app/features/history/presentation/history_scope.h"
#include "app/models/participant.h"
#include "app/services/domain/contact_services.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "app/utils/url_launcher.h"

namespace vennari {

namespace {

// The live feed's and the call lists' ports over the session's holders and the call layer. Each
// port reads the session's holders when it is called: at exit the call state holder goes before
// the history holders, and nothing reaches the call layer once it has ended.
class HistoryPorts final {
public:
    // Both questions given to the hold capture this object, so each answer reflects the calls and
    // the screen at the moment the hold asks, not at construction.
    HistoryPorts(CallSession& calls, UserBloc& user, Clock& clock)
        : _session(calls),
          _user(user),
          _deskNotes(clock, {.softphoneCallUp = [this] { return liveCallsNotEnded() > 0; },
                             .panelShown = [this] { return panelShown(); }}) {}
    // A contact fetch may still be waiting when this object goes. Clearing the flag in the shared
    // life record lets the resumed coroutine see that and leave the members alone.
    ~HistoryPorts() { _life->exists = false; }
    // The closures handed out capture the address of this object; a copy would leave them working
    // on the first one.
    HistoryPorts(const HistoryPorts&) = delete;
    HistoryPorts& operator=(const HistoryPorts&) = delete;

    // The application state holder and the shell the desk-phone card and notes reach.
    void setShell(AppBloc* app, ShellNavigation* navigation) {
        // Any new application state may open or close a panel, so the hold is told of each one.
        // With a null application an empty subscription replaces the earlier one.
        _app = app;
        _navigation = navigation;
        _appStates = app ? app->listen([this](const AppState&) { _deskNotes.screenChanged(); })
                         : Subscription();
    }
    // The holders the feed's card and the desk-phone notes reach; null before and after them.
    void setHistory(HistoryHolders* history) { _history = history; }
    LiveFeedPorts liveFeed();
    CallActivityCallPort callActivity();
    // Keeps the consent of each ended call that the service knows (it has a call-data id), for
    // the history row the call lists make of it; ends with the returned subscription.
    Subscription followEndedCalls();

private:
    // Checked before the call layer is used, because the session's handle is empty when there is
    // no layer.
    bool callLayerUp() const { return bool(_session.handle()); }
    int liveCallsNotEnded() const;
    // A panel, sheet or question of the application state stands over the screen.
    bool panelShown() const;
    // The call state holder's active call: its displayed call, else the newest live call.
    std::shared_ptr<sip::Call> activeCall() const;
    // The two halves of a transfer: the first fetches and keeps the whole contact, the second
    // takes it back by id and puts it on the active call.
    QCoro::Task<std::optional<LiveFeedContact>> fetchTransferContact(std::string id);
    // Gives true for an inbound call and false for an outbound one; none means that the call state
    // holder was sent no update.
    std::optional<bool> takeTransferContact(const LiveFeedContact& contact);
    void showConsent(const std::string& message, std::function<void(LiveFeedConsent)> answer);

    CallSession& _session;
    UserBloc& _user;
    HistoryHolders* _history = nullptr;
    AppBloc* _app = nullptr;
    ShellNavigation* _navigation = nullptr;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
    // One adapter reused for whichever call is active. The feed gets a pointer to it, and each
    // request points it at the current call again.
    SoftphoneCallOfFeed _feedCall;
    // Transferred-to contacts fetched for the feed, whole (the feed keeps only id, entity and
    // link), until the feed hands them back.
    std::map<std::string, Contact> _transferContacts;
    // The outer optional tells whether an ended call was noted, the inner one what its consent
    // was. A noted call without an answer is thus distinct from no call at all.
    std::optional<std::optional<bool>> _lastEndedConsent;
    // The desk-phone notes of a call that ended beside a softphone call wait for it to end.
    DeskPhoneNotesHold _deskNotes;
    // Declared after the hold, so it is destroyed before the hold its listener calls.
    Subscription _appStates;
};

// Calls that have ended can still be in the stack, so they are left out: a stack of three with one
// ended gives 2. Without a call layer the count is 0.
int HistoryPorts::liveCallsNotEnded() const {
    if (!callLayerUp())
        return 0;
    const auto& stack = _session.handle().get()->callStack();
    return static_cast<int>(
        std::count_if(stack.begin(), stack.end(), [](const auto& c) { return !c->isEnded; }));
}

// Lists the states that leave the screen free; every other kind counts as a panel. A kind added to
// the enum later therefore holds the desk-phone notes back until it is listed here. Without an
// application holder nothing counts as shown.
bool HistoryPorts::panelShown() const {
    if (!_app)
        return false;
    switch (_app->state().kind) {
        case AppStateKind::Initial:
        case AppStateKind::ReadyToDial:
        case AppStateKind::OnlineMode:
        case AppStateKind::OfflineMode:
        case AppStateKind::RegistrationRestored:
        case AppStateKind::RegistrationFailed:
        case AppStateKind::ShowCallFailed:  // a notice that goes by itself
        case AppStateKind::BadgeDialog:
        case AppStateKind::BadgeDismissDialog:
        case AppStateKind::DismissKestraInsights:
        case AppStateKind::DismissSlidingBox:
            return false;
        default:
            return true;
    }
}

std::shared_ptr<sip::Call> HistoryPorts::activeCall() const {
    if (!callLayerUp())
        return nullptr;
    auto* live = _session.handle().get();
    // The state holder's record only supplies the id; the live object comes from the call layer.
    // If the layer no longer finds that id, its own active call is used instead.
    if (const auto& shown = _session.callBloc().state().call)
        if (auto call = live->callById(shown->id))
            return call;
    return live->activeCall();
}

LiveFeedPorts HistoryPorts::liveFeed() {
    LiveFeedPorts ports;
    // Closures that capture this local reference by reference bind to the session itself, so they
    // stay valid after this method returns. They do need the session to outlive the ports.
    auto& session = _session;
    auto* user = &session.callUser();
    ports.shouldOpenCrmDeeplinkForDirection = [user](bool inbound) {
        return user->shouldOpenCrmDeeplinkForDirection(inbound);
    };
    ports.crmContactsRestricted = [user] { return user->crmContactsRestricted(); };
    ports.notesInCrm = [user] { return user->notesInCrm(); };
    ports.openCrmDeeplink = [&session](const LiveFeedContact& contact, bool notesInCrm) {
        session.callBloc().openCrmDeeplink(crmContactOf(contact), notesInCrm);
    };
    auto* contacts = &session.callContacts();
    ports.fetchContactById =
        [contacts](std::string id) -> QCoro::Task<std::optional<LiveFeedContact>> {
        // The captured pointer belongs to the closure, not to the coroutine's frame. It is read
        // only before the wait; what follows uses locals alone.
        auto fetching = contacts->fetchContactById(std::move(id));
        const auto contact = co_await std::move(fetching);
        co_return contact ? std::optional(liveFeedContactOf(*contact)) : std::nullopt;
    };
    ports.fetchContactByPhoneNumber =
        [contacts](std::string number) -> QCoro::Task<std::optional<LiveFeedContact>> {
        auto fetching = contacts->lookupContactByPhoneNumber(std::move(number), "", false);
        const auto contact = co_await std::move(fetching);
        co_return contact ? std::optional(liveFeedContactOf(*contact)) : std::nullopt;
    };
    // The state holder marks a missing id with an empty string, while the feed expects none, so
    // the two are converted here.
    ports.c2cContactId = [&session]() -> std::optional<std::string> {
        if (session.callBloc().c2cContactId().empty())
            return std::nullopt;
        return session.callBloc().c2cContactId();
    };
    ports.resetC2CContactId = [&session] { session.callBloc().resetC2CContactId(); };
    auto* userBloc = &_user;
    ports.isNoteLocationSoftPhone = [userBloc] { return userBloc->isNoteLocationSoftPhone(); };
    ports.recordingConsentNeeded = [userBloc] {
        return userBloc->hasCallRecordingFeature() && userBloc->hasCompanyCallRecordingConsent();
    };
    // The pointer returned is to the shared adapter: a later request may point it at another call,
    // so a caller should ask again instead of keeping it. Null when no call is active.
    ports.activeCall = [this]() -> LiveFeedActiveCall* {
        auto call = activeCall();
        if (!call)
            return nullptr;
        _feedCall.point(call);
        return &_feedCall;
    };
    ports.liveCallsNotEnded = [this] { return liveCallsNotEnded(); };
    ports.callUpdateCampaignInfo = [&session] {
        session.callBloc().add(callbloc::CallUpdateCampaignInfoEvent{});
    };
    ports.showCallConsentDialog = [this](const std::string& message,
                                         std::function<void(LiveFeedConsent)> answer) {
        auto* recording = &_session.recording();
        // False tells the feed that no banner was asked for and that its answer callback will not
        // run; true means the callback was handed to the recording holder.
        if (recording->isClosed())
            return false;
        recording->showConsentBanner(message,
                                     [answer = std::move(answer)](dial::ConsentRequest::Answer a) {
                                         answer(liveFeedConsentOf(a));
                                     });
        return true;
    };
    ports.dismissCallConsentDialog = [&session] { session.recording().dismissConsentIfShowing(); };
    ports.companyConsentMessage = [user] { return user->companyCallRecordingConsentMessage(); };
    ports.activeDialerCallId = [this]() -> std::optional<std::string> {
        auto call = activeCall();
        // An active call of another kind gives none, just as no active call does.
        if (!call || !call->isXDialerCall())
            return std::nullopt;
        return call->id;
    };
    // Both the user's own permission and the company's are required; either one missing forbids
    // recording.
    ports.callRecordingPermitted = [user] {
        return user->hasCallRecordingPermission() && user->hasCompanyCallRecordingPermission();
    };
    ports.companyRecordingConsent = [user] { return user->hasCompanyCallRecordingConsent(); };
    ports.saveCallConsent = [&session](const std::string& callId, bool granted) {
        session.recording().add(dial::SaveCallConsentEvent{callId, granted});
    };
    ports.startRecordingOnConsent = [&session](const std::string& callId) {
        session.recording().add(dial::StartRecordingOnConsentEvent{callId});
    };
    ports.changeRecordingState = [&session](RecordingStateChange change) {
        session.recording().add(dial::ChangeRecordingStateEvent{recordingStatusOf(change)});
    };
    // The desk-phone card stands with the history holders.
    ports.showDeskPhoneBanner = [this](const LiveFeed& entry, const OptText& entity, bool lowered) {
        if (_history)
            _history->deskPhoneCard.show(entry, entity, lowered);
    };
    ports.hideDeskPhoneBanner = [this](bool toCalls) {
        auto* history = _history;
        // The order of the tests matters: the card is removed before navigation is considered, so
        // it goes even when toCalls is false. The calls page opens only if a card was really up; a
        // second hide with toCalls true leaves the user where they are.
        if (history && history->deskPhoneCard.hide() && _navigation && toCalls)
            _navigation->navigateToCalls();
    };
    ports.openDeskPhoneNotes = [this](const LiveFeed& entry, const OptText& entity,
                                      std::optional<bool> consent) {
        if (!_app)
            return;
        // The hold may run this closure later, so the event is built now with its own copies of
        // the entry, the entity and the consent. Without an application holder the request is
        // dropped.
        _deskNotes.request([app = _app, open = AppShowDeskPhoneNoteSlidingBoxEvent{
                                            entry, entity, consent}] { app->add(open); });
    };
    ports.startDeskphoneCallRecording = [&session](const DeskPhoneRecordingRequest& r) {
        // The request's fields are passed by position, so their order here must follow the
        // event's.
        session.recording().add(dial::StartDeskphoneCallRecordingEvent{
            r.callId, r.cdrCallId, r.interactionId, r.contactId, r.contactNumber, r.contactName,
            r.consentGranted});
    };
    ports.fetchTransferContact = [this](std::string id) {
        return fetchTransferContact(std::move(id));
    };
    ports.attendedTransferContact = [this](const LiveFeedContact& contact) {
        return takeTransferContact(contact);
    };
    return ports;
}

QCoro::Task<std::optional<LiveFeedContact>> HistoryPorts::fetchTransferContact(std::string id) {
    // Taken before the wait. Afterwards the token is tested before any member is touched, since
    // this object may have gone in the meantime.
    const LifeToken token(_life);
    auto fetching = _session.callContacts().fetchContactById(id);
    std::optional<Contact> contact = co_await std::move(fetching);
    if (!token.alive() || !contact)
        co_return std::nullopt;
    // The short form is made first because the next line moves the contact away. Fetching the same
    // id again replaces the contact kept earlier.
    LiveFeedContact kept = liveFeedContactOf(*contact);
    _transferContacts[kept.id] = std::move(*contact);
    co_return kept;
}

// Makes the fetched contact the first other party of the active call, in the call's session and in
// the call state holder. The kept contact is used up even when a later step gives none, so a
// second attempt with the same id needs a new fetch.
std::optional<bool> HistoryPorts::takeTransferContact(const LiveFeedContact& contact) {
    const auto kept = _transferContacts.find(contact.id);
    if (kept == _transferContacts.end())
        return std::nullopt;
    // Moved out before the erase, which destroys the map's entry.
    const Contact whole = std::move(kept->second);
    _transferContacts.erase(kept);
    auto* calls = &_session.callBloc();
    auto call = activeCall();
    if (!call)
        return std::nullopt;
    nlohmann::ordered_json party;
    try {
        party = Participant::fromContact(whole).toJson();
    } catch (const ParticipantArgumentError&) {
        // A contact without a phone number cannot stand for the other party.
        return std::nullopt;
    }
    // The new party goes in front and the earlier ones stay behind it: with A and B in the session
    // and X transferred to, the list becomes X, A, B.
    auto sessionParties = nlohmann::ordered_json::array({party});
    for (const auto& p : call->session->participants())
        sessionParties.push_back(p);
    call->session->setParticipants(std::move(sessionParties));
    // The session's list is already changed at this point; without a call state there is just no
    // event for the state holder.
    const auto& state = calls->state();
    if (!state.callState)
        return std::nullopt;
    // The event carries the state holder's own participant list with the new party in front, not
    // the session's list built above. Calls and call state are passed on unchanged.
    callbloc::CallUpdateContactUpdateEvent update;
    update.participantJson = party;
    update.participants.push_back(party);
    update.participants.insert(update.participants.end(), state.participants.begin(),
                               state.participants.end());
    // Through the layer: it adds what the holder marked on the call.
    update.call = _session.layer().findCall(call->id).value_or(callbloc::callInfoOf(*call));
    update.calls = state.calls;
    update.callState = state.callState;
    calls->add(std::move(update));
    return call->direction == sip::CallDirectionEnum::INBOUND;
}

// Reading the consent does not use it up; the list clears it separately. Clearing empties the
// outer optional, which again means that no ended call is noted.
CallActivityCallPort HistoryPorts::callActivity() {
    CallActivityCallPort port;
    port.lastEndedCallConsent = [this] { return _lastEndedConsent; };
    port.clearLastEndedCall = [this] { _lastEndedConsent.reset(); };
    return port;
}

// The call layer must be up when this is called, since the handle is used here without a test.
// Inside the listener the handle is read afresh and tested on each event.
Subscription HistoryPorts::followEndedCalls() {
    return _session.handle().get()->callEventStream().listen(
        [this](const sip::CallManagerEvent& e) {
            // Told before the filters below, because any call event may change the count of live
            // calls that the hold asks for.
            _deskNotes.callsChanged();
            auto* live = _session.handle().get();
            if (e.type != sip::CallStateEnum::ENDED || !e.id || !live)
                return;
            // A call that has just ended may have left the look-up by id already, so the recently
            // ended calls are searched next.
            auto call = live->callById(*e.id);
            if (!call)
                call = live->findRecentlyEndedCall(*e.id);
            // A call without a call-data id leaves the consent noted before in place. A call with
            // one overwrites it, even with an empty consent: the outer optional is then set and
            // the inner one is not.
            if (call && !call->cdrCallId.empty())
                _lastEndedConsent = call->recordingConsent;
        });
}

// Owns the ports, the ended-call subscription and the history holders for one session. It keeps a
// reference to the session context, which must outlive it.
class HistoryBinding final : public FamilyBinding {
public:
    explicit HistoryBinding(SessionContext& context);
    ~HistoryBinding() override;
    std::string_view name() const override { return "history"; }
    // Stops listening to the call layer only; the holders and their ports stay, and the ports test
    // for the layer on their own.
    void endCallLayer() override { _endedCalls.cancel(); }

private:
    SessionContext& context_;
    // What the history holders reach of the call layer, the call state holder and the recording
    // control; it outlives them.
    std::unique_ptr<HistoryPorts> _historyPorts;
    Subscription _endedCalls;
    // Declared last so that it is destroyed first, while the ports its closures call still exist.
    std::unique_ptr<HistoryHolders> _history;
};

HistoryBinding::HistoryBinding(SessionContext& sessionContext) : context_(sessionContext) {
    auto& appBloc = context_.app;
    auto& shell = context_.shell;
    auto context = defaultHistoryContext();
    auto screen = [&shell](const std::string& name) { shell.screen(name); };
    _historyPorts = std::make_unique<HistoryPorts>(context_.calls, context_.user, context_.clock);
    auto* navigation = shell.navigation();
    _historyPorts->setShell(&appBloc, navigation);
    // Without a call layer there is no event stream to follow, and the subscription stays empty.
    if (context_.calls.handle())
        _endedCalls = _historyPorts->followEndedCalls();
    _history = std::make_unique<HistoryHolders>(
        context, &appBloc, screen, _historyPorts->liveFeed(), _historyPorts->callActivity());
    // The ports had to exist before the holders that take them, so the link back is set
    // afterwards. Until then the desk-phone card's ports find null and do nothing.
    _historyPorts->setHistory(_history.get());
    // Publishes a feed owned by this binding; the destructor withdraws it before the feed is
    // destroyed.
    context_.ports.publish(_history->liveFeed);
    // A finished voicemail download says so, with a way to its folder.
    _history->voicemail.showDownloadSuccessDialog = [&appBloc](const std::string& folder) {
        appBloc.add(AppShowModalEvent{voicemailDownloadedModal(folder, [](const std::string& path) {
            runDetached(openPathOnExplorer(path));  // runs on; the file manager is the user's now
        })});
    };
    _history->voicemail.showDownloadFailed = [&shell](const std::string& reason) {
        shell.toast("Voicemail not downloaded: " + reason, std::chrono::seconds(4));
    };
    // The card's notes: the keypad tab, where the desk-phone notes panel slides up.
    _history->deskPhoneCard.setNotesAction(
        [&appBloc, navigation, feed = &_history->liveFeed](const DeskPhoneCallOverlay::Card& card) {
            // The tab is switched before the event that opens the panel on it. Without navigation
            // the event is still sent.
            if (navigation)
                navigation->navigateToKeypadToShowDeskphoneNotes();
            // The consent is read from the feed when the notes are opened, so an answer given
            // after the card appeared is included.
            appBloc.add(AppShowDeskPhoneNoteSlidingBoxEvent{card.entry, card.entity,
                                                            feed->deskPhoneRecordingConsent()});
        });
    HistoryHooks hooks;
    auto* user = &context_.user;
    hooks.deskPhoneNotesInSoftphone = [user] {
        return user->isNoteLocationSoftPhone() && user->crmNotesAndCategoriesInSoftPhone();
    };
    hooks.showsLiveFeed = [user] { return user->isAdmin() || user->isSupervisor(); };
    hooks.hasSmsPermission = [user] { return user->hasSmsPermission(); };
    hooks.mwbSetting = [user] { return user->isMWBSettings(); };
    hooks.mwbPlanRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::mwb);
    };
    // The current softphone call, answered or not; none once it has ended.
    hooks.softphoneCallConnected = [calls = &context_.calls]() -> std::optional<bool> {
        if (!calls->handle())
            return std::nullopt;
        const auto& current = calls->callBloc().state().call;
        // Three answers result: none without a call or once it has ended, false while it is not
        // yet answered, true once it is.
        if (!current || current->isEnded)
            return std::nullopt;
        return current->isConfirmed;
    };
    // The reader function is copied because the context is a local of this constructor. It runs at
    // every call, so a changed user is noticed; no stored user gives an empty id.
    hooks.ownUserId = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->id : std::string();
    };
    hooks.userRole = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->role : std::string();
    };
    hooks.routeQuery = [&shell] { return shell.routeQuery(); };
    hooks.track = [&shell](const std::string& event, const std::string& pageSource) {
        shell.track(event, nlohmann::ordered_json::object(), pageSource);
    };
    hooks.screen = screen;
    hooks.copyText = [&shell](const std::string& text) { shell.copyText(text); };
    hooks.toast = [&shell](const std::string& text) { shell.toast(text, std::chrono::seconds(2)); };
    hooks.viewBuilt = [&shell](std::string_view view) { return shell.viewBuilt(view); };
    hooks.openDefaultContact = [&shell](const std::string& number, const std::string& id) {
        shell.openDefaultContact(number, id, std::nullopt);
    };
    // One service for the window's rows; it lives with the hooks, so a look-up's wait outlives
    // no service.
    auto contacts = std::make_shared<ContactService>();
    hooks.storedContact = [contacts](const std::string& id) {
        return contacts->getContactFromStoreSync(id);
    };
    hooks.contactStoreFirst = [contacts](std::string id) {
        return contacts->getContactByContactIdStoreFirst(std::move(id));
    };
    // These hooks depend on navigation and stay unset without it, so their users have to allow for
    // that.
    if (navigation) {
        hooks.push = [&shell](const std::string& location, nlohmann::ordered_json extra) {
            shell.push(location, std::move(extra));
        };
        hooks.back = [&shell] { shell.back(); };
        hooks.routeExtra = [&shell] { return shell.routeExtra(); };
        hooks.call = [&shell](const nlohmann::ordered_json& party) {
            shell.callAndShowKeypad(party);
        };
        hooks.openConversation = [&shell](const std::string& number, const std::string& contactId,
                                          const std::string& contactName) {
            shell.openConversation(number, contactId, contactName);
        };
    }
    // Comes last, since it moves the hooks away and hands the views holders that must be complete
    // by now.
    HistoryScope::attach(
        context_.engine,
        std::make_unique<HistoryScope>(*context.clock, *_history, &appBloc, std::move(hooks)));
}

// The feed is withdrawn while it still exists, and call events stop before the holders go. The
// ports' link is cleared before the reset, so a port called during the holders' destruction finds
// null instead of a half-destroyed object. The ports themselves go afterwards, with the members.
HistoryBinding::~HistoryBinding() {
    context_.ports.withdraw(_history->liveFeed);
    _endedCalls.cancel();
    _historyPorts->setHistory(nullptr);
    _history.reset();
}

}  // namespace

// The binding class is local to this file, so other code creates it here and sees only the base
// type.
std::unique_ptr<FamilyBinding> makeHistoryBinding(SessionContext& context) {
    return std::make_unique<HistoryBinding>(context);
}

}  // namespace vennari
