#include "app/main/app_session.h"

#include <algorithm>
#include <map>
#include <set>

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QTimer>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/bloc/app_bloc.h"
#include "app/bloc/browser_extension_bloc/browser_extension_bloc.h"
#include "app/bloc/call/app_bindings.h"
#include "app/bloc/call/assistant_bindings.h"
#include "app/bloc/call/call_bloc.h"
#include "app/bloc/call/call_manager_layer.h"
#include "app/bloc/call/desk_phone_bloc.h"
#include "app/bloc/call/kestra_call_facts.h"
#include "app/bloc/call/service_call_contacts.h"
#include "app/bloc/call/service_recording_signals.h"
#include "app/bloc/user_bloc.h"
#include "app/components/app_toast_controller.h"
#include "app/core/navigation/route_table.h"
#include "app/core/state/liveness.h"
#include "app/features/ai_insights/bloc/insights_panel_call_tracker.h"
#include "app/features/ai_insights/data/ai_insights_graphql_data_source.h"
#include "app/features/ai_insights/data/call_plan_categories_cache.h"
#include "app/features/ai_insights/data/call_plan_repository.h"
#include "app/features/ai_insights/data/call_plan_template_repository.h"
#include "app/features/ai_insights/data/has_active_call_plan_use_case.h"
#include "app/features/ai_insights/data/kestra_ai_insight_repository.h"
#include "app/features/ai_insights/data/kestra_analytics.h"
#include "app/features/ai_insights/data/subscription_call_plan_events.h"
#include "app/features/ai_insights/domain/registry/executed_call_plan_registry.h"
#include "app/features/ai_insights/presentation/assistant_scope.h"
#include "app/features/ai_insights/presentation/export_dialog.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/calls/presentation/history_scope.h"
#include "app/features/contacts/presentation/contacts_scope.h"
#include "app/features/dial/data/call_recording_service.h"
#include "app/features/dial/data/mwb_repository.h"
#include "app/features/dial/presentation/add_or_transfer_call/party_directory.h"
#include "app/features/dial/presentation/blocs/call_recording/call_recording_bindings.h"
#include "app/features/dial/presentation/blocs/mwb/mwb_bloc.h"
#include "app/features/dial/presentation/call_button_bloc.h"
#include "app/features/dial/presentation/call_face.h"
#include "app/features/dial/presentation/caller_id_face.h"
#include "app/features/menu/account_settings/presentation/account_settings_scope.h"
#include "app/features/menu/presentation/settings_scope.h"
#include "app/features/menu/profile_settings/data/profile_service.h"
#include "app/features/menu/settings/audio_settings/data/audio_settings_prefs.h"
#include "app/features/menu/settings/audio_settings/presentation/audio_settings_session.h"
#include "app/features/menu/settings/call_settings/data/call_settings_service.h"
#include "app/features/menu/settings/emergency_address_settings/data/services/location_service.h"
#include "app/features/menu/voicemail/data/audio_duration.h"
#include "app/features/menu/voicemail/presentation/voicemail_scope.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/features/messages/presentation/bloc/sms_threads_bloc.h"
#include "app/features/messages/presentation/messages_scope.h"
#include "app/features/notes/data/auto_note_use_case.h"
#include "app/features/notes/presentation/notes_session.h"
#include "app/features/presence/bloc/presence_bloc.h"
#include "app/features/presence/presentation/presence_faces.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/main/app_scope.h"
#include "app/main/history_bindings.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/message_sync_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/managers/token_manager.h"
#include "app/models/participant.h"
#include "app/services/analytics_services.h"
#include "app/services/client.h"
#include "app/services/domain/call_record_services.h"
#include "app/services/domain/subscription_services.h"
#include "app/services/domain/voicemail_service.h"
#include "app/services/upload_logs_service.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/call_layer/call_snapshot.h"
#include "app/sip/call_layer/call_sound_effect_manager.h"
#include "app/sip/call_layer/desktop_inbound_call_manager.h"
#include "app/sip/call_layer/media_ring_player.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/phone_number_formatter.h"
#include "app/utils/restrictions/feature_restrictions.h"
#include "app/utils/url_launcher.h"
#include "app/utils/window_manager_helper/window_manager_helper.h"
#include "kit/tone_clients.h"
#include "platform/audio_recorder/audio_recorder.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/device_info/device_info.h"
#include "platform/file_selector/file_selector.h"

namespace vennari {

namespace {

// The backup copy of the last SIP account, for a user record that came without one.
QCoro::Task<std::optional<user::Credentials>> readBackupCredentials() {
    auto reading = CredentialsManager::instance().getCredentials();
    auto backup = co_await std::move(reading);
    if (!backup) {
        auto describing = CredentialsManager::instance().getCredentialInfo();
        const auto info = co_await std::move(describing);
        Log::d("CallBloc: Backup credential info: " + info);
        co_return std::nullopt;
    }
    user::Credentials credentials;
    credentials.username = backup->username;
    credentials.password = backup->password;
    co_return credentials;
}

// Not awaited: the link opens in the desktop's browser whenever it answers.
QCoro::Task<> openOutside(std::string url) {
    try {
        co_await UrlLauncher::launch(std::move(url));
    } catch (const std::exception&) {
        Log::d("AppSession: the desktop did not open the contact's CRM link");
    }
}

}  // namespace

// The call manager as the application state holder sees it; readiness points the registration
// manager's events at that holder.
class AppSession::CallManagerPort final : public appbloc::CallManager {
public:
    explicit CallManagerPort(sip::CallManager& calls) : _calls(calls) {}
    void bind(AppBloc* appBloc) { _appBloc = appBloc; }

    void stopAndLogout() override { _calls.stopAndLogout(); }
    bool hasActiveCalls() const override { return _calls.hasActiveCalls(); }
    bool hasUserAgent() const override { return _calls.ua() != nullptr; }
    bool isRegistered() const override { return _calls.uaRegistered(); }
    bool isConnected() const override { return _calls.connected(); }
    std::optional<std::string> findCallByLumoraCallId(const std::string& id) const override {
        auto call = _calls.findCallByLumoraCallId(id);
        return call ? std::optional<std::string>(call->id) : std::nullopt;
    }
    std::optional<std::string> lastLiveCall() const override {
        const auto& calls = _calls.callStack();
        return calls.empty() ? std::nullopt : std::optional<std::string>(calls.back()->id);
    }
    void targetRegistrationEvents() override {
        // The holder outlives the call manager's use of these: the session clears them before
        // the holder goes.
        AppBloc* bloc = _appBloc;
        if (!bloc)
            return;
        _calls.setAppEvents({[bloc] { bloc->add(AppOnlineModeEvent{}); },
                             [bloc] { bloc->add(AppRegistrationRestoredEvent{}); },
                             [bloc](std::optional<std::string> message) {
                                 bloc->add(AppRegistrationFailedEvent{std::move(message)});
                             }});
    }

private:
    sip::CallManager& _calls;
    AppBloc* _appBloc = nullptr;
};

// The call state holder's side that the application state holder drives. The application state
// holder is built before the session starts, and the call state holder only then: until it
// exists, nothing reaches a call.
class AppSession::CallSlot final : public appbloc::CallBloc {
public:
    callbloc::CallBloc* target = nullptr;

    void setStarted(bool started) override {
        if (target)
            target->setStarted(started);
    }
    void accept(const std::string& callId) override {
        if (target)
            target->accept(callId);
    }
    void decline(const std::string& callId) override {
        if (target)
            target->decline(callId);
    }
    void hangUp(const std::string& callId, const std::string& reason) override {
        if (target)
            target->hangUp(callId, reason);
    }
    void placeClickToCall(appbloc::C2CSoftPhoneCallEvent request) override {
        if (target)
            target->placeClickToCall(std::move(request));
    }
};

// The call button's view of the call layer and the connectivity watcher. Once the call layer
// has ended it reports no user agent and takes no listener.
// The recording control is created before the call state holder, which takes its control, and
// reads that holder's calls once it exists.
class AppSession::RecordingCallsSlot final : public dial::RecordingCalls {
public:
    dial::RecordingCalls* target = nullptr;
    std::optional<callbloc::CallInfo> currentCall() const override {
        return target ? target->currentCall() : std::nullopt;
    }
    std::optional<callbloc::CallInfo> findCall(const std::string& id) const override {
        return target ? target->findCall(id) : std::nullopt;
    }
    void recordingStarted(const std::string& id) override {
        if (target)
            target->recordingStarted(id);
    }
    bool lastCallOnHold() const override { return target && target->lastCallOnHold(); }
};

class AppSession::CallButtonPort final : public dial::CallButtonPort {
public:
    CallButtonPort(sip::CallManager& calls, const bool& ended) : _calls(calls), _ended(ended) {}
    bool hasUserAgent() const override { return !_ended && _calls.ua() != nullptr; }
    bool isRegistered() const override { return !_ended && _calls.uaRegistered(); }
    bool isConnected() const override { return !_ended && _calls.connected(); }
    bool hasInternet() const override { return ConnectionManager::instance().hasInternet(); }
    void addListener(sip::CallManagerListener* listener) override {
        if (!_ended)
            _calls.addListener(listener);
    }
    void removeListener(sip::CallManagerListener* listener) override {
        if (!_ended)
            _calls.removeListener(listener);
    }
    BroadcastStream<bool>& connectivity() override {
        return ConnectionManager::instance().connectionStream();
    }

private:
    sip::CallManager& _calls;
    const bool& _ended;
};

// The process-wide managers behind the remaining ports.
class AppSession::PlainPorts final : public appbloc::SubscriptionManager,
                                     public appbloc::ServiceClient,
                                     public appbloc::CredentialsManager,
                                     public appbloc::MessageSyncManager,
                                     public appbloc::LogUpload {
public:
    QCoro::Task<> dispose() override {
        auto disposing = vennari::SubscriptionManager::instance().dispose();
        co_await std::move(disposing);
    }
    QCoro::Task<> disposeSubscriptions() override {
        auto disposing = vennari::ServiceClient::disposeSubscriptions();
        co_await std::move(disposing);
    }
    void clearCachedUserId() override { vennari::ServiceClient::resetCachedUserId(); }
    // Every request of this client fetches afresh; there is no normalised cache to empty.
    void resetCache() override {}
    void clearCredentials() override { vennari::CredentialsManager::instance().clearCredentials(); }
    void reset() override { vennari::MessageSyncManager::instance().reset(); }
    void performEagerSync() override { vennari::MessageSyncManager::instance().performEagerSync(); }
    std::optional<std::string> activeThreadId() const override {
        return vennari::MessageSyncManager::instance().activeThreadId;
    }
    void uploadPendingLogs() override {
        auto cycle = vennari::UploadLogsService::instance().uploadPendingLogs();
    }
};

// What readiness, the counters and the conversation links read: the connectivity watcher, the
// voicemail count, the real-time feed's channel messages and the SMS access check.
class AppSession::Feeds final : public appbloc::Connection,
                                public appbloc::Voicemail,
                                public appbloc::ChannelMessages,
                                public appbloc::Messages,
                                public appbloc::Summaries {
public:
    // The signed-in user's holder, once the session has made it; null before and after.
    void setUser(const vennari::UserBloc* user) { _user = user; }
    // The window's thread list holder, likewise.
    void setThreads(vennari::SmsThreadsBloc* threads) { _threads = threads; }
    // The session goes before the application state holder: what that holder was given ends
    // here, and its own later cancelling finds nothing left to do.
    ~Feeds() override {
        if (_targetSet)
            ConnectionManager::instance().setAppBloc(nullptr);
        _held.clear();
    }
    bool hasInternet() const override { return ConnectionManager::instance().hasInternet(); }
    void checkConnection() override { ConnectionManager::instance().checkConnection(); }
    void setTarget(std::function<void(bool)> target) override {
        _targetSet = bool(target);
        ConnectionManager::instance().setAppBloc(std::move(target));
    }
    QCoro::Task<std::optional<int>> unreadCount() override {
        VoicemailService service;
        auto counting = service.getUnreadCount();
        co_return co_await std::move(counting);
    }
    Subscription listen(OnMessage onMessage) override {
        auto held =
            std::make_shared<Subscription>(SubscriptionManager::instance().messageStream.listen(
                [onMessage = std::move(onMessage)](const graphql::PublishChannelMessageResult& e) {
                    onMessage(
                        vennari::MessageSyncManager::conversationIdFromChannelMessageEvent(e));
                }));
        _held.push_back(held);
        return Subscription([weak = std::weak_ptr<Subscription>(held)] {
            if (auto subscription = weak.lock())
                subscription->cancel();
        });
    }
    QCoro::Task<bool> isAllowedToAccessSms(std::string channelId) override {
        MessageService service;
        auto checking = service.isAllowedToAccessSms(std::move(channelId));
        co_return co_await std::move(checking);
    }
    // The user's own thread of a channel: from the thread list shown, else from the stored
    // threads; none without the list's holder or on a failure.
    QCoro::Task<std::optional<Thread>> findOwnedThread(std::string channelId) override {
        co_return ownedThread(channelId);
    }
    std::optional<Thread> ownedThread(const std::string& channelId) const {
        if (channelId.empty() || !_threads)
            return std::nullopt;
        for (const auto& thread : _threads->state().threads)
            if (thread.id == channelId)
                return thread;
        try {
            for (const auto& thread : _threads->getThreadsUseCase().execute())
                if (thread.id == channelId)
                    return thread;
        } catch (const std::exception& error) {
            Log::d(std::string("[AppBloc] _findOwnedThread stored lookup failed: ") + error.what());
        }
        return std::nullopt;
    }

    std::vector<std::string> summaryUserIds() override {
        if (!_user || _user->isAgent())
            return {};
        auto stored = _user->storedUser();
        if (!stored || stored->id.empty())
            return {};
        return {stored->id};
    }
    QCoro::Task<std::vector<HistoricalSummary>> callSummaryList(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) override {
        std::vector<std::optional<std::string>> ids(userIds.begin(), userIds.end());
        auto pending = graphql::Query::callSummaryList(
            graphql::InputCallSummaryFilterInput({.contactId = std::move(contactId),
                                                  .phoneNumber = std::move(phoneNumber),
                                                  .userIds = std::move(ids)}),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        auto result = co_await std::move(pending);
        std::vector<HistoricalSummary> summaries;
        if (result && result->data)
            for (const auto& item : *result->data)
                if (item)
                    summaries.push_back(toHistoricalSummary(*item));
        co_return summaries;
    }

private:
    static HistoricalSummary toHistoricalSummary(const graphql::CallSummary& item) {
        HistoricalSummary summary;
        if (item.status)
            summary.status = Status{graphql::toString(*item.status)};
        summary.summary = item.summary;
        if (item.contact)
            summary.contact = {item.contact->firstName, item.contact->lastName};
        if (item.agent)
            summary.agent = {item.agent->firstName, item.agent->lastName};
        summary.vennariUserId = item.vennariUserId;
        summary.id = item.id;
        if (item.direction)
            summary.direction = Status{graphql::toString(*item.direction)};
        summary.localCallerIdNumber = item.localCallerIdNumber;
        summary.remoteCallerIdNumber = item.remoteCallerIdNumber;
        summary.recordingId = item.recordingId;
        summary.duration = item.duration;
        summary.createdAt = item.createdAt ? toIso8601String(item.createdAt->instant) : "null";
        return summary;
    }

    const vennari::UserBloc* _user = nullptr;
    vennari::SmsThreadsBloc* _threads = nullptr;
    bool _targetSet = false;
    std::vector<std::shared_ptr<Subscription>> _held;
};

// The call layer's call-event stream as the application state holder reads it: each new call
// with its direction, and the end of each call.
class AppSession::CallEventFeed final : public appbloc::CallEvents {
public:
    explicit CallEventFeed(sip::CallManager& calls) : _calls(calls) {}
    // Ends what it handed out while the call layer is still there.
    void end() { _held.clear(); }
    Subscription listen(std::function<void(const CallLayerEvent&)> onEvent) override {
        auto held = std::make_shared<Subscription>(_calls.callEventStream().listen(
            [this, onEvent = std::move(onEvent)](const sip::CallManagerEvent& e) {
                if (auto event = translate(e))
                    onEvent(*event);
            }));
        _held.push_back(held);
        return Subscription([weak = std::weak_ptr<Subscription>(held)] {
            if (auto subscription = weak.lock())
                subscription->cancel();
        });
    }

private:
    std::optional<CallLayerEvent> translate(const sip::CallManagerEvent& e) const {
        using Kind = CallLayerEvent::Kind;
        CallLayerEvent event;
        event.callId = e.id.value_or("");
        event.callState = sip::toString(e.type);
        switch (e.type) {
            case sip::CallStateEnum::CALL_INITIATION: {
                auto call = e.id ? _calls.callById(*e.id) : nullptr;
                if (!call)
                    return std::nullopt;
                event.kind = call->direction == sip::CallDirectionEnum::INBOUND ? Kind::inbound
                                                                                : Kind::outbound;
                auto participant = call->firstExternalParticipant();
                event.participant = participant ? participant->dump() : "{}";
                return event;
            }
            case sip::CallStateEnum::FAILED:
                event.kind = Kind::failed;
                return event;
            case sip::CallStateEnum::ENDED:
                event.kind = Kind::ended;
                return event;
            default:
                return std::nullopt;
        }
    }

    sip::CallManager& _calls;
    std::vector<std::shared_ptr<Subscription>> _held;
};

// The add-to-call and transfer lists over the window's contact and colleague list holders.
class AppSession::ContactsDirectory final : public dial::PartyDirectory {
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
        auto contacts = std::make_shared<Subscription>(_holders.contacts.contactStream().listen(
            [changed](const std::vector<Contact>&) { changed(); }));
        auto colleagues = std::make_shared<Subscription>(
            _holders.teammates.listen([changed](const TeammateState&) { changed(); }));
        return Subscription([contacts, colleagues] {
            contacts->cancel();
            colleagues->cancel();
        });
    }

private:
    ContactsHolders& _holders;
};

// The caller-ID selector over the user state holder's numbers and its stored user.
class AppSession::UserCallerIds final : public dial::CallerIdSource {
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
        const auto stored = _user.storedUser();
        return stored ? stored->defaultOutboundCallerId : std::nullopt;
    }
    std::optional<std::string> storedCallerName() const override {
        const auto stored = _user.storedUser();
        return stored && stored->defaultPhoneNumber ? stored->defaultPhoneNumber->name
                                                    : std::nullopt;
    }

private:
    UserBloc& _user;
};

// The application state holder is built before the user state holder, which needs it: until
// the session starts, sign-in reaches no user holder.
class AppSession::UserSlot final : public appbloc::UserBloc {
public:
    vennari::UserBloc* target = nullptr;
    void startUserInit() override {
        if (target)
            target->startUserInit();
    }
    void setFetchedUserValue() override {
        if (target)
            target->setFetchedUserValue();
    }
    bool isKestraCallEnabled() const override { return target && target->isKestraCallEnabled(); }
    void clearUserData() override {
        if (target)
            target->clearAllStores();
    }
    appbloc::CallFeedbackSettings callFeedback() const override {
        appbloc::CallFeedbackSettings settings;
        if (!target)
            return settings;
        if (auto company = target->company(); company && company->settings)
            settings.companyPrompt = company->settings->callFeedbackPrompt.value_or(false);
        if (auto user = target->userSettings(); user && user->callFeedbackPrompt) {
            settings.userPrompt = user->callFeedbackPrompt->enabled.value_or(false);
            settings.longCallsOnly =
                user->callFeedbackPrompt->enabledForCallsOverNDuration.value_or(true);
        }
        return settings;
    }
};

// The assistant's process-wide record of executed plans and its analytics.
class AppSession::AssistantPort final : public appbloc::Assistant {
public:
    void clearExecutedPlan(const std::string& planKey) override {
        ExecutedCallPlanRegistry::instance().clearFor(planKey);
    }
    void trackOpenedFromClickToCall(const std::string& planKey) override {
        KestraAnalyticsFields fields;
        fields.pageSource = "keypad";
        KestraAnalytics::trackRaw(planKey, "RE Vuvoruzov Opened From Click2Call", fields);
    }
};

// The desk-phone holder as the application state holder reaches it: created with the call state
// holder, later than the ports.
class AppSession::DeskPhoneSlot final : public appbloc::DeskPhone {
public:
    callbloc::DeskPhoneBloc* target = nullptr;
    void clickToCall(appbloc::DeskPhoneC2CCallEvent call) override {
        if (target)
            target->clickToCall(std::move(call));
    }
};

// What the assistant panel's automatic openings read: the call layer's live calls, the user's
// assistant flag, the click-to-call contact, the live feed's ongoing call, the plan registry and
// the plan look-up. Each read goes through the session's holders when it is made, so a holder
// that has gone (or the ended call layer) reads as the negative answer.
class AppSession::KestraFacts final : public callbloc::KestraCallFacts {
public:
    explicit KestraFacts(AppSession& session)
        : _session(session), _planLookup(std::make_shared<PlanLookup>()) {}

    std::vector<callbloc::CallInfo> liveCalls() const override {
        if (_session._callLayerEnded || !_session._callLayer)
            return {};
        return _session._callLayer->callTable();
    }
    bool isKestraCallEnabled() const override {
        return _session._userBloc && _session._userBloc->isKestraCallEnabled();
    }
    std::string clickToCallContactId() const override {
        return _session._callBloc ? _session._callBloc->c2cContactId() : std::string();
    }
    std::string ongoingOutboundCallId() const override {
        if (!_session._history)
            return "";
        const auto& ongoing = _session._history->liveFeed.userOngoingLiveFeed();
        if (!ongoing || ongoing->isCompleted() || (ongoing->isMissed && *ongoing->isMissed != 0))
            return "";
        if (ongoing->direction != "OUTBOUND" && ongoing->direction != "outbound")
            return "";
        return ongoing->callId;
    }
    bool wasRecordingStartedForCall(const std::string& cdrCallId) const override {
        return ExecutedCallPlanRegistry::instance().wasRecordingStartedForCall(cdrCallId);
    }
    bool wasRecordingConsentDeniedForCall(const std::string& cdrCallId) const override {
        return ExecutedCallPlanRegistry::instance().wasRecordingConsentDeniedForCall(cdrCallId);
    }
    QCoro::Task<bool> hasActiveCallPlan(std::string contactId, std::string phone) override {
        auto lookup = _planLookup;  // kept alive across the look-up
        auto checking = lookup->check.call(std::move(contactId), std::move(phone));
        co_return co_await std::move(checking);
    }
    void trackOpenedForConference(const std::string& cdrCallId,
                                  const std::string& contactId) override {
        KestraAnalyticsFields fields;
        fields.cdrCallId = cdrCallId;
        fields.pageSource = "keypad";
        fields.extra = {{"trigger", "conference_merge"}};
        KestraAnalytics::trackRaw(contactId, "RE Vuvoruzov Opened From Active Call", fields);
    }
    Subscription onRecordingBegan(std::function<void()> listener) override {
        auto* recording = _session._recording.get();
        if (!recording)
            return {};
        auto last = std::make_shared<dial::CallRecordingEnum>(recording->state().status);
        return recording->listen([last, listener](const dial::CallRecordingState& next) {
            auto before = std::exchange(*last, next.status);
            if (next.status == dial::CallRecordingEnum::RECORDING &&
                before != dial::CallRecordingEnum::RECORDING)
                listener();
        });
    }

private:
    // The plan look-up's own repository and data source.
    struct PlanLookup {
        CallPlanRepositoryImpl plans{QtClock::instance()};
        AiInsightsGraphqlDataSource source{QtClock::instance()};
        HasActiveCallPlanUseCase check{plans, source};
    };
    AppSession& _session;
    std::shared_ptr<PlanLookup> _planLookup;
};

namespace {

// The shell's table of built views, as its pages read it (the RouteViews singleton).
std::function<bool(std::string_view)> routeViewBuilt(QQmlEngine& engine) {
    return [guard = QPointer<QQmlEngine>(&engine)](std::string_view view) {
        const int type = qmlTypeId("Vennari.Home", 1, 0, "RouteViews");
        auto* views = guard && type >= 0 ? guard->singletonInstance<QObject*>(type) : nullptr;
        QString source;
        if (views)
            QMetaObject::invokeMethod(
                views, "source", Q_RETURN_ARG(QString, source),
                Q_ARG(QString, QString::fromUtf8(view.data(), qsizetype(view.size()))));
        return !source.isEmpty();
    };
}

}  // namespace

// The desktop's browser behind the call state holder's CRM links (which hands it only http and
// https addresses), and the browser extension's bridge for the links its CRM opens itself.
class AppSession::CrmOpener final : public callbloc::CrmLinkOpener {
public:
    explicit CrmOpener(BrowserExtensionBloc* extension) : _extension(extension) {}
    void openInBrowser(const std::string& url) override { openOutside(url); }
    void openInExtension(ExtensionRequest request) override {
        if (!_extension)
            return;
        _extension->add(BrowserExtensionContentStateEvent::openBullhornContactInCrm(
            request.deeplink, request.colorCode, request.entity, request.firstName,
            request.lastName, request.openNote));
    }

private:
    BrowserExtensionBloc* _extension;
};

// The colleague a call's party is: the colleague list's fresher record, else the stored one.
static std::optional<teammates::Teammate> teammateOfParty(const Json& party,
                                                          ContactsHolders* holders) {
    if (!party.is_object() || !party.contains("id") || !party["id"].is_string())
        return std::nullopt;
    const auto id = party["id"].get<std::string>();
    if (id.empty())
        return std::nullopt;
    if (holders)
        for (const auto& mate : holders->teammates.allTeammates())
            if (mate.id == id)
                return mate;
    for (const auto& stored : AppStorage::instance().getTeammates().toVector())
        if (stored.id == id)
            return stored.toTeammate();
    return std::nullopt;
}

// The default-contact panel's live calls: the call of the panel's record id gets the chosen
// contact as its party, and the call screen redraws with it.
class AppSession::LiveCallContactsPort final : public LiveCallContacts {
public:
    explicit LiveCallContactsPort(AppSession& session) : _session(session) {}
    bool hasActiveCalls() const override {
        return !_session._callLayerEnded && _session._calls.hasActiveCalls();
    }
    bool putContactOnCall(const std::string& cdrCallId, const Contact& contact) override {
        auto* calls = _session._callBloc.get();
        if (_session._callLayerEnded || !calls)
            return false;
        std::shared_ptr<sip::Call> call;
        for (const auto& live : _session._calls.callStack())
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
        update.participants.push_back(party);
        for (const auto& p : state.participants)
            if (!p.contains("id") || p["id"] != party["id"])
                update.participants.push_back(p);
        update.call = callbloc::callInfoOf(*call);
        update.calls = state.calls;
        update.callState = state.callState;
        calls->add(std::move(update));
        return true;
    }

private:
    AppSession& _session;
};

// The live feed's and the call lists' ports over the session's holders and the call layer. Each
// port reads the session's holders when it is called: at exit the call state holder goes before
// the history holders, and nothing reaches the call layer once it has ended.
class AppSession::HistoryPorts final {
public:
    explicit HistoryPorts(AppSession& session) : _session(session) {}
    ~HistoryPorts() { _life->exists = false; }
    HistoryPorts(const HistoryPorts&) = delete;
    HistoryPorts& operator=(const HistoryPorts&) = delete;

    // The application state holder and the shell the desk-phone card and notes reach.
    void setShell(AppBloc* app, ShellNavigation* navigation) {
        _app = app;
        _navigation = navigation;
    }
    LiveFeedPorts liveFeed();
    CallActivityCallPort callActivity();
    // Keeps the consent of each ended call that the service knows (it has a call-data id), for
    // the history row the call lists make of it; ends with the returned subscription.
    Subscription followEndedCalls();

private:
    bool callLayerUp() const { return !_session._callLayerEnded; }
    // The call state holder's active call: its displayed call, else the newest live call.
    std::shared_ptr<sip::Call> activeCall() const;
    QCoro::Task<std::optional<LiveFeedContact>> fetchTransferContact(std::string id);
    std::optional<bool> takeTransferContact(const LiveFeedContact& contact);
    void showConsent(const std::string& message, std::function<void(LiveFeedConsent)> answer);

    AppSession& _session;
    AppBloc* _app = nullptr;
    ShellNavigation* _navigation = nullptr;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
    SoftphoneCallOfFeed _feedCall;
    // Transferred-to contacts fetched for the feed, whole (the feed keeps only id, entity and
    // link), until the feed hands them back.
    std::map<std::string, Contact> _transferContacts;
    std::optional<std::optional<bool>> _lastEndedConsent;
};

std::shared_ptr<sip::Call> AppSession::HistoryPorts::activeCall() const {
    if (!callLayerUp())
        return nullptr;
    if (auto* calls = _session._callBloc.get())
        if (const auto& shown = calls->state().call)
            if (auto call = _session._calls.callById(shown->id))
                return call;
    return _session._calls.activeCall();
}

LiveFeedPorts AppSession::HistoryPorts::liveFeed() {
    LiveFeedPorts ports;
    auto& session = _session;
    auto* user = session._callUser.get();
    ports.shouldOpenCrmDeeplinkForDirection = [user](bool inbound) {
        return user->shouldOpenCrmDeeplinkForDirection(inbound);
    };
    ports.crmContactsRestricted = [user] { return user->crmContactsRestricted(); };
    ports.notesInCrm = [user] { return user->notesInCrm(); };
    ports.openCrmDeeplink = [&session](const LiveFeedContact& contact, bool notesInCrm) {
        if (session._callBloc)
            session._callBloc->openCrmDeeplink(crmContactOf(contact), notesInCrm);
    };
    auto* contacts = session._callContacts.get();
    ports.fetchContactById =
        [contacts](std::string id) -> QCoro::Task<std::optional<LiveFeedContact>> {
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
    ports.c2cContactId = [&session]() -> std::optional<std::string> {
        if (!session._callBloc || session._callBloc->c2cContactId().empty())
            return std::nullopt;
        return session._callBloc->c2cContactId();
    };
    ports.resetC2CContactId = [&session] {
        if (session._callBloc)
            session._callBloc->resetC2CContactId();
    };
    auto* userBloc = session._userBloc.get();
    ports.isNoteLocationSoftPhone = [userBloc] { return userBloc->isNoteLocationSoftPhone(); };
    ports.recordingConsentNeeded = [userBloc] {
        return userBloc->hasCallRecordingFeature() && userBloc->hasCompanyCallRecordingConsent();
    };
    ports.activeCall = [this]() -> LiveFeedActiveCall* {
        auto call = activeCall();
        if (!call)
            return nullptr;
        _feedCall.point(call);
        return &_feedCall;
    };
    ports.liveCallsNotEnded = [this] {
        if (!callLayerUp())
            return 0;
        const auto& stack = _session._calls.callStack();
        return static_cast<int>(
            std::count_if(stack.begin(), stack.end(), [](const auto& c) { return !c->isEnded; }));
    };
    ports.callUpdateCampaignInfo = [&session] {
        if (session._callBloc)
            session._callBloc->add(callbloc::CallUpdateCampaignInfoEvent{});
    };
    ports.showCallConsentDialog = [this](const std::string& message,
                                         std::function<void(LiveFeedConsent)> answer) {
        auto* recording = _session._recording.get();
        if (!recording || recording->isClosed())
            return false;
        recording->showConsentBanner(message,
                                     [answer = std::move(answer)](dial::ConsentRequest::Answer a) {
                                         answer(liveFeedConsentOf(a));
                                     });
        return true;
    };
    ports.dismissCallConsentDialog = [&session] {
        if (session._recording)
            session._recording->dismissConsentIfShowing();
    };
    ports.companyConsentMessage = [user] { return user->companyCallRecordingConsentMessage(); };
    ports.activeDialerCallId = [this]() -> std::optional<std::string> {
        auto call = activeCall();
        if (!call || !call->isXDialerCall())
            return std::nullopt;
        return call->id;
    };
    ports.callRecordingPermitted = [user] {
        return user->hasCallRecordingPermission() && user->hasCompanyCallRecordingPermission();
    };
    ports.companyRecordingConsent = [user] { return user->hasCompanyCallRecordingConsent(); };
    ports.saveCallConsent = [&session](const std::string& callId, bool granted) {
        if (session._recording)
            session._recording->add(dial::SaveCallConsentEvent{callId, granted});
    };
    ports.startRecordingOnConsent = [&session](const std::string& callId) {
        if (session._recording)
            session._recording->add(dial::StartRecordingOnConsentEvent{callId});
    };
    ports.changeRecordingState = [&session](RecordingStateChange change) {
        if (session._recording)
            session._recording->add(dial::ChangeRecordingStateEvent{recordingStatusOf(change)});
    };
    // The desk-phone card stands with the history holders; a card taken away leads to the
    // calls tab, where the call's row now shows it ended.
    ports.showDeskPhoneBanner = [&session](const LiveFeed& entry, const OptText& entity,
                                           bool lowered) {
        if (session._history)
            session._history->deskPhoneCard.show(entry, entity, lowered);
    };
    ports.hideDeskPhoneBanner = [this] {
        auto* history = _session._history.get();
        if (history && history->deskPhoneCard.hide() && _navigation)
            _navigation->navigateToCalls();
    };
    ports.openDeskPhoneNotes = [this](const LiveFeed& entry, const OptText& entity,
                                      std::optional<bool> consent) {
        if (_app)
            _app->add(AppShowDeskPhoneNoteSlidingBoxEvent{entry, entity, consent});
    };
    ports.startDeskphoneCallRecording = [&session](const DeskPhoneRecordingRequest& r) {
        if (session._recording)
            session._recording->add(dial::StartDeskphoneCallRecordingEvent{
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

QCoro::Task<std::optional<LiveFeedContact>> AppSession::HistoryPorts::fetchTransferContact(
    std::string id) {
    const LifeToken token(_life);
    auto fetching = _session._callContacts->fetchContactById(id);
    std::optional<Contact> contact = co_await std::move(fetching);
    if (!token.alive() || !contact)
        co_return std::nullopt;
    LiveFeedContact kept = liveFeedContactOf(*contact);
    _transferContacts[kept.id] = std::move(*contact);
    co_return kept;
}

std::optional<bool> AppSession::HistoryPorts::takeTransferContact(const LiveFeedContact& contact) {
    const auto kept = _transferContacts.find(contact.id);
    if (kept == _transferContacts.end())
        return std::nullopt;
    const Contact whole = std::move(kept->second);
    _transferContacts.erase(kept);
    auto* calls = _session._callBloc.get();
    auto call = activeCall();
    if (!calls || !call)
        return std::nullopt;
    nlohmann::ordered_json party;
    try {
        party = Participant::fromContact(whole).toJson();
    } catch (const ParticipantArgumentError&) {
        // A contact without a phone number cannot stand for the other party.
        return std::nullopt;
    }
    auto sessionParties = nlohmann::ordered_json::array({party});
    for (const auto& p : call->session->participants())
        sessionParties.push_back(p);
    call->session->setParticipants(std::move(sessionParties));
    const auto& state = calls->state();
    if (!state.callState)
        return std::nullopt;
    callbloc::CallUpdateContactUpdateEvent update;
    update.participantJson = party;
    update.participants.push_back(party);
    update.participants.insert(update.participants.end(), state.participants.begin(),
                               state.participants.end());
    update.call = callbloc::callInfoOf(*call);
    update.calls = state.calls;
    update.callState = state.callState;
    calls->add(std::move(update));
    return call->direction == sip::CallDirectionEnum::INBOUND;
}

CallActivityCallPort AppSession::HistoryPorts::callActivity() {
    CallActivityCallPort port;
    port.lastEndedCallConsent = [this] { return _lastEndedConsent; };
    port.clearLastEndedCall = [this] { _lastEndedConsent.reset(); };
    return port;
}

Subscription AppSession::HistoryPorts::followEndedCalls() {
    return _session._calls.callEventStream().listen([this](const sip::CallManagerEvent& e) {
        if (e.type != sip::CallStateEnum::ENDED || !e.id || !callLayerUp())
            return;
        auto call = _session._calls.callById(*e.id);
        if (!call)
            call = _session._calls.findRecentlyEndedCall(*e.id);
        if (call && !call->cdrCallId.empty())
            _lastEndedConsent = call->recordingConsent;
    });
}

AppSession::AppSession(sip::CallManager& calls, CallSettings settings)
    : _calls(calls),
      _settings(std::move(settings)),
      _callPort(std::make_unique<CallManagerPort>(calls)),
      _callSlot(std::make_unique<CallSlot>()),
      _deskPhoneSlot(std::make_unique<DeskPhoneSlot>()),
      _plain(std::make_unique<PlainPorts>()),
      _userSlot(std::make_unique<UserSlot>()),
      _assistant(std::make_unique<AssistantPort>()),
      _feeds(std::make_unique<Feeds>()),
      _callEvents(std::make_unique<CallEventFeed>(calls)) {
    auto layer = calls.settings();
    layer.defaultEndpoint = _settings.endpoint;
    layer.caCertificateFiles = _settings.caFiles;
    layer.stunHosts = _settings.stunHosts;
    if (!_settings.iceAddresses.empty())
        layer.pcConfigExtra["localAddresses"] = _settings.iceAddresses;
    calls.setSettings(std::move(layer));
    _kestraFacts = std::make_unique<KestraFacts>(*this);
}

AppSession::~AppSession() {
    if (!_callLayerEnded) {
        _calls.setAppEvents({});
        _calls.setRinging(nullptr, nullptr);
        _callEvents->end();
    }
    _listeners.clear();
    _audio.reset();
    _callSlot->target = nullptr;
    if (_recordingCallsSlot)
        _recordingCallsSlot->target = nullptr;
    _recordingCalls.reset();
    _deskPhoneSlot->target = nullptr;
    _deskPhone.reset();
    _notes.reset();
    _callBloc.reset();
    if (_recording)
        _recording->close();
    _userSlot->target = nullptr;
    _partyDirectory.reset();
    _callerIds.reset();
    _mwb.reset();
    _contacts.reset();
    _feeds->setThreads(nullptr);
    _threadsTurns.reset();
    if (_threads)
        _threads->close();
    _threads.reset();
    _history.reset();
    _feeds->setUser(nullptr);
    _presenceBloc.reset();
    PhoneNumberFormatter::setSourceLocaleProvider({});
    _userBloc.reset();
    if (_tones)
        _tones->setMessenger(nullptr);
}

bool AppSession::hasSmsPermission() const {
    return _userBloc && _userBloc->hasSmsPermission();
}

QCoro::Task<std::optional<Thread>> AppSession::findThreadByNumber(std::string number) {
    if (!_threads)
        co_return std::nullopt;
    // A copy: the finder holds its repository, which outlives a holder that goes meanwhile.
    FindThreadByNumberUseCase finder = _threads->findThreadByNumberUseCase();
    co_return co_await finder.execute(std::move(number));
}

void AppSession::saveThread(const Thread& thread) {
    if (_threads)
        _threads->saveThreadsLocally({thread});
}

appbloc::Ports AppSession::ports() {
    appbloc::Ports ports;
    ports.callManager = _callPort.get();
    ports.callBloc = _callSlot.get();
    ports.subscriptionManager = _plain.get();
    ports.serviceClient = _plain.get();
    ports.credentials = _plain.get();
    ports.messageSync = _plain.get();
    ports.userBloc = _userSlot.get();
    ports.connection = _feeds.get();
    ports.voicemail = _feeds.get();
    ports.channelMessages = _feeds.get();
    ports.messages = _feeds.get();
    ports.callEvents = _callEvents.get();
    ports.summaries = _feeds.get();
    ports.assistant = _assistant.get();
    ports.deskPhone = _deskPhoneSlot.get();
    ports.logUpload = _plain.get();
    return ports;
}

void AppSession::start(AppBloc& appBloc, QQmlEngine& engine) {
    _callPort->bind(&appBloc);
    UserBloc::Dependencies deps;
    deps.appBloc = &appBloc;
    auto& subscriptions = SubscriptionManager::instance();
    deps.ddiUpdates = &subscriptions.ddiUpdateStream;
    deps.initializeSubscriptions = []() -> QCoro::Task<> {
        auto opening = SubscriptionManager::instance().initializeSubscriptions();
        co_await std::move(opening);
    };
    _userBloc = std::make_unique<UserBloc>(std::move(deps));
    _userSlot->target = _userBloc.get();
    // National numbers are read against the user's (or the company's) country, not the machine's.
    PhoneNumberFormatter::setSourceLocaleProvider(
        [user = _userBloc.get()] { return user->sourceLocale(); });
    _feeds->setUser(_userBloc.get());
    _presenceBloc = std::make_unique<PresenceBloc>(*_userBloc, AppStorage::instance(),
                                                   subscriptions.presenceStream);
    PresenceScope::attach(engine, std::make_unique<PresenceScope>(
                                      *_userBloc, *_presenceBloc, [](const std::string& event) {
                                          AnalyticsService::getInstance().track(event);
                                      }));
    bindRinging(engine);
    startCallBloc(appBloc, engine);
}

void AppSession::bindRinging(QQmlEngine& engine) {
    auto* scope = AppScope::of(&engine);
    _tones = std::make_unique<ToneChannel>(scope ? &scope->messenger() : nullptr);
    _dtmf = std::make_unique<DtmfTones>(*_tones);
    auto& clock = QtClock::instance();
    sip::CallSoundEffectManager::Dependencies sounds;
    sounds.clock = &clock;
    sounds.channel = _tones.get();
    sounds.callStack = sip::callStackOf(_calls);
    _sounds = std::make_unique<sip::CallSoundEffectManager>(std::move(sounds));
    sip::DesktopInboundCallManager::Dependencies ringing;
    ringing.clock = &clock;
    ringing.createPlayer = [] { return sip::MediaRingPlayer::create(); };
    ringing.mediaLoaded = [] { return sip::MediaRingPlayer::engineLoaded(); };
    ringing.callStack = sip::callStackOf(_calls);
    ringing.kit = _dtmf.get();
    ringing.window = WindowManagerHelper::control();
    _ringing = std::make_unique<sip::DesktopInboundCallManager>(std::move(ringing));
    _calls.setRinging(_sounds.get(), _ringing.get());
}

void AppSession::startCallBloc(AppBloc& appBloc, QQmlEngine& engine) {
    auto& calls = _calls;
    callbloc::CallManagerLayer::Hooks hooks;
    hooks.stopAllRinging = [&calls] { calls.stopAllRinging(); };
    _callLayer = std::make_unique<callbloc::CallManagerLayer>(calls, std::move(hooks));
    _callUser = std::make_unique<callbloc::UserBlocCallFacts>(*_userBloc);
    _callApp = std::make_unique<callbloc::AppBlocCallEvents>(appBloc);
    _postCallScreens = std::make_unique<callbloc::AppPostCallScreens>(
        appBloc, [engine = QPointer<QQmlEngine>(&engine)](callbloc::Json arguments) {
            if (auto* scope = engine ? AppScope::of(engine.data()) : nullptr)
                scope->navigation().navigateToCallDetails(std::move(arguments));
        });
    _recordingSignals = std::make_unique<callbloc::ServiceRecordingSignals>();
    _callIds = std::make_unique<callbloc::ServiceCallIds>();
    _callContacts = std::make_unique<callbloc::ServiceCallContacts>();
    _planRegistry = std::make_unique<callbloc::AssistantPlanRegistry>();
    _insightsSaver = callbloc::AssistantInsightsSaver::forApplication();
    _recordingCallsSlot = std::make_unique<RecordingCallsSlot>();
    _recordingUser = std::make_unique<dial::UserBlocRecordingFacts>(*_userBloc);
    _recordingRequests = std::make_unique<dial::CallRecordingService>();
    _recordingConsent =
        std::make_unique<dial::ServiceRecordingConsent>(*_recordingCallsSlot, QtClock::instance());
    dial::CallRecordingBloc::Ports recordingPorts{_recordingCallsSlot.get(), _recordingUser.get(),
                                                  _recordingRequests.get(), _recordingConsent.get(),
                                                  _recordingSignals.get()};
    recordingPorts.storedUserId = []() -> std::optional<std::string> {
        const auto stored = AppStorage::instance().getUser();
        return stored ? std::optional<std::string>(stored->id) : std::nullopt;
    };
    recordingPorts.clock = &QtClock::instance();
    recordingPorts.saveDeskPhoneConsent = &dial::saveDeskPhoneConsent;
    recordingPorts.toast = [](const std::string& text) {
        AppToastController::instance().show(text, "", {}, "", std::chrono::seconds(2));
    };
    _recording = std::make_unique<dial::CallRecordingBloc>(std::move(recordingPorts));
    // The service's transfer and merge records carry the consent answer of the new leg.
    _listeners.push_back(SubscriptionManager::instance().callParticipantStream.listen(
        [recording = _recording.get()](const graphql::CallParticipantResult& r) {
            recording->add(dial::participantCreatedEventOf(r));
        }));
    callbloc::CallBloc::Dependencies deps;
    deps.clock = &QtClock::instance();
    deps.recording = &_recording->control();
    deps.callLayer = _callLayer.get();
    deps.user = _callUser.get();
    deps.app = _callApp.get();
    deps.callIds = _callIds.get();
    deps.contacts = _callContacts.get();
    deps.recordingSignals = _recordingSignals.get();
    deps.planRegistry = _planRegistry.get();
    deps.insightsSaver = _insightsSaver.get();
    deps.screens = _postCallScreens.get();
    const auto package = platform::packageInfo();
    deps.appVersion = package.version + " (" + package.buildNumber + ")";
    deps.resetOngoingLiveFeed = [this](std::string callId, bool force) {
        if (_history)
            _history->liveFeed.resetUserOngoingLiveFeed(std::move(callId), force);
    };
    _crm = std::make_unique<CrmOpener>(appBloc.browserExtensionBloc());
    deps.crm = _crm.get();
    deps.sipEndpoint = _settings.endpoint;
    deps.backupCredentials = readBackupCredentials;
    deps.liveCalls = &SubscriptionManager::instance().liveCallStream;
    _callBloc = std::make_unique<callbloc::CallBloc>(std::move(deps));
    _callSlot->target = _callBloc.get();
    startDeskPhone();
    _recordingCalls = std::make_unique<dial::CallBlocRecordingCalls>(*_callBloc);
    _recordingCallsSlot->target = _recordingCalls.get();

    _buttonPort = std::make_unique<CallButtonPort>(_calls, _callLayerEnded);
    dial::CallScope::Parts parts;
    parts.calls = _callBloc.get();
    parts.recording = _recording.get();
    parts.participantEvents = _recordingSignals.get();
    parts.clock = &QtClock::instance();
    parts.button = _buttonPort.get();
    parts.keyTones = _dtmf.get();
    parts.userRole = [user = _userBloc.get()]() -> std::optional<std::string> {
        auto stored = user->storedUser();
        return stored ? std::optional<std::string>(stored->role) : std::nullopt;
    };
    parts.track = [](const std::string& event, const std::string& pageSource) {
        AnalyticsService::getInstance().track(event, nlohmann::ordered_json::object(), pageSource);
    };
    // The contact holders come later in the start-up.
    parts.directory = [this]() { return _partyDirectory.get(); };
    // The party's stored contact: by its id, else by the contact id its data carries.
    parts.storedContact = [](const Json& party) -> std::optional<Contact> {
        auto lookUp = [](const Json& map, const char* key) -> std::optional<Contact> {
            if (!map.is_object() || !map.contains(key) || !map[key].is_string())
                return std::nullopt;
            const auto id = map[key].get<std::string>();
            if (id.empty())
                return std::nullopt;
            const auto stored = AppStorage::instance().getContactById(id);
            return stored ? std::optional<Contact>(stored->toContact()) : std::nullopt;
        };
        if (auto byId = lookUp(party, "id"))
            return byId;
        return party.is_object() && party.contains("data") ? lookUp(party["data"], "contactId")
                                                           : std::nullopt;
    };
    parts.storedTeammate = [this](const Json& party) {
        return teammateOfParty(party, _contacts.get());
    };
    parts.online = [] { return ConnectionManager::instance().hasInternet(); };
    parts.onlineChanges = [](std::function<void()> onChange) {
        return ConnectionManager::instance().connectionStream().listen(
            [onChange = std::move(onChange)](const bool&) { onChange(); });
    };
    parts.copyText = [](const std::string& text) {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(text));
    };
    parts.toast = [](const std::string& text) {
        AppToastController::instance().show(text, "", {}, "", std::chrono::seconds(4));
    };
    _callerIds = std::make_unique<UserCallerIds>(*_userBloc);
    parts.callerId = _callerIds.get();
    _mwbRemote = std::make_unique<dial::MWBRemoteDataSourceImpl>();
    _mwbRepository = std::make_unique<dial::MWBRepositoryImpl>(*_mwbRemote);
    _mwbUseCase = std::make_unique<dial::MWBUseCase>(*_mwbRepository);
    _mwb = std::make_unique<dial::MWBBloc>(*_mwbUseCase);
    parts.supervisor = _mwb.get();
    // The application state holder outlives the session.
    parts.openAudioSettings = [&appBloc] { appBloc.add(AppShowAudioSettingSlidingBoxEvent{}); };
    startAudioSettings(appBloc, engine);
    parts.microphoneAvailable = [this]() -> std::optional<bool> {
        return _audio ? _audio->microphoneAvailable() : std::nullopt;
    };
    parts.microphoneChanges = [this](std::function<void()> onChange) {
        return _audio ? _audio->listen(std::move(onChange)) : Subscription();
    };
    if (_audio) {
        AudioSettingsPrefs* prefs = &_audio->prefs();
        parts.audioRecord = [prefs] { return prefs->getUserDevicePreference(); };
        parts.audioSetupSeen = [prefs] { return prefs->hasSeenFirstRunBanner(); };
        parts.markAudioSetupSeen = [prefs] { prefs->markFirstRunBannerSeen(); };
    }
    if (auto* scope = AppScope::of(&engine)) {
        auto* router = &scope->router();
        parts.openAudioSetup = [router] { router->push("/settings/audio-settings"); };
    }
    dial::CallScope::attach(engine, std::make_unique<dial::CallScope>(std::move(parts)));

    // The fetched user's SIP account starts the call layer: new accounts through the account
    // stream, a fetch after sign-out and sign-in again (the same account) through the state.
    _listeners.push_back(_userBloc->sipCredentialsStream().listen(
        [this](const user::Credentials& credentials) { _callBloc->userFetched(credentials); }));
    _listeners.push_back(_userBloc->listen([this](const UserState& state) {
        if (state.isFetched() && !_callBloc->hasStarted())
            _callBloc->userFetched(state.credentials ? state.credentials
                                                     : _userBloc->sipCredentials());
    }));
    startHistory(appBloc, engine);
    startContacts(appBloc, engine);
    startCallDetails(appBloc, engine);
    startMessages(appBloc, engine);
    startSettings(appBloc, engine);
    startAccountSettings(engine);
    startNotes(appBloc, engine);
    startAssistant(appBloc, engine);
    startVoicemail(engine);
}

void AppSession::startNotes(AppBloc& appBloc, QQmlEngine& engine) {
    notes::NotesSession::Parts parts;
    parts.app = &appBloc;
    parts.calls = _callBloc.get();
    auto* user = _userBloc.get();
    parts.crmRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts) ||
               FeatureRestrictions::isFeatureRestricted(*user, RestrictedFeature::crmContacts);
    };
    parts.toast = [](const std::string& text) { AppToastController::instance().showToast(text); };
    parts.autoNoteAllowed = [user] {
        return user->hasUserAiAutoNotePermission() && user->hasCompanyAiAutoNotePermission() &&
               user->hasCallRecordingPermission() && user->hasCompanyCallRecordingPermission();
    };
    parts.hasActiveCalls = [this] { return hasActiveCalls(); };
    parts.deskPhoneCallInProgress = [this] {
        return _history && _history->liveFeed.isDeskPhoneCallOngoing();
    };
    // The live feed learns a call has ended before its contact is looked up, and asks for the
    // notes again after: both are changes the panel follows.
    parts.deskPhoneChanges = [this, app = &appBloc](std::function<void()> changed) {
        if (!_history)
            return Subscription();
        auto feed = std::make_shared<Subscription>(
            _history->liveFeed.listen([changed](const LiveFeedState&) { changed(); }));
        auto panel =
            std::make_shared<Subscription>(app->listen([changed](const AppState&) { changed(); }));
        return Subscription([feed, panel] {
            feed->cancel();
            panel->cancel();
        });
    };
    parts.deskPhoneNoteSaved = [this] {
        if (_history)
            _history->liveFeed.add(UserLiveFeedReset{});
    };
    parts.clock = &QtClock::instance();
    parts.userLocale = [user] {
        const auto settings = user->userSettings();
        const std::string settingsLocale = settings && settings->locale ? *settings->locale : "";
        const auto company = user->company();
        const char* source = !settingsLocale.empty() && settingsLocale != "System Default"
                                 ? "userSettings.locale"
                             : company && company->locale ? "company.locale"
                                                          : "system";
        std::string locale = user->sourceLocale();
        Log::d(std::string("NetworkAssessmentOverlay: Locale source: ") + source +
               ", userSettings.locale: " + settingsLocale + ", sourceLocale: " + locale);
        std::replace(locale.begin(), locale.end(), '-', '_');
        return locale;
    };
    _notes = std::make_unique<notes::NotesSession>(engine, std::move(parts));
}

void AppSession::startAudioSettings(AppBloc& appBloc, QQmlEngine& engine) {
    AudioSettingsSession::Parts parts;
    auto* scope = AppScope::of(&engine);
    parts.tones = _tones.get();
    parts.dtmf = _dtmf.get();
    parts.messenger = scope ? &scope->messenger() : nullptr;
    if (scope) {
        auto* router = &scope->router();
        parts.hooks.push = [router](const std::string& path) { router->push(path); };
        parts.hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
    }
    parts.hooks.dismissPanel = [&appBloc] { appBloc.add(OnAppDismissSlidingBoxEvent{}); };
    auto& calls = _calls;
    const bool& ended = _callLayerEnded;
    parts.hooks.isCallActive = [&calls, &ended] { return !ended && calls.hasActiveCalls(); };
    _audio = std::make_unique<AudioSettingsSession>(engine, std::move(parts));
}

void AppSession::startContacts(AppBloc& appBloc, QQmlEngine& engine) {
    auto& storage = AppStorage::instance();
    auto& clock = QtClock::instance();
    auto& connection = ConnectionManager::instance();
    ContactBlocDeps contactDeps;
    contactDeps.storage = &storage;
    contactDeps.clock = &clock;
    contactDeps.user = _userBloc.get();
    contactDeps.online = [&connection] { return connection.hasInternet(); };
    contactDeps.connectivity = &connection.connectionStream();
    contactDeps.listenAppEvents = [&appBloc](std::function<void(const AppEvent&)> onEvent) {
        return appBloc.listenEvents(std::move(onEvent));
    };
    TeammateBlocDeps teammateDeps;
    teammateDeps.storage = &storage;
    teammateDeps.presence = _presenceBloc.get();
    _contacts = std::make_unique<ContactsHolders>(std::move(contactDeps), std::move(teammateDeps));
    _partyDirectory = std::make_unique<ContactsDirectory>(*_contacts);

    ContactsHooks hooks;
    auto* user = _userBloc.get();
    hooks.smsAllowed = [user] {
        const auto settings = user->userSettings();
        return settings && settings->sms.value_or(false);
    };
    hooks.assistantEnabled = [user] { return user->isKestraCallEnabled(); };
    hooks.ownUserId = [] {
        const auto stored = AppStorage::instance().getUser();
        return stored ? stored->id : std::string();
    };
    hooks.storeEmpty = [] { return AppStorage::instance().getContacts().isEmpty(); };
    hooks.track = [](const std::string& event, const std::string& pageSource,
                     const nlohmann::ordered_json& properties) {
        auto withSource = properties;
        withSource["pageSource"] = pageSource;
        AnalyticsService::getInstance().track(event, std::move(withSource));
    };
    hooks.screen = [](const std::string& name) { AnalyticsService::getInstance().screen(name); };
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
    hooks.closePanel = [&appBloc] { appBloc.add(OnAppDismissSlidingBoxEvent{}); };
    hooks.openImport = [&appBloc] { appBloc.add(OnOpenImportContactEvent{}); };
    auto* scope = AppScope::of(&engine);
    if (scope) {
        auto* navigation = &scope->navigation();
        // The dial pad's way out: the call state holder places the call, the keypad shows it.
        hooks.call = [calls = _callBloc.get(), navigation](const nlohmann::ordered_json& party) {
            calls->add(callbloc::OnMakeCallEvent{party});
            navigation->navigateToKeypad();
        };
        hooks.openConversation = [navigation](const contacts::ConversationTarget& target) {
            if (!target.number.empty()) {
                nlohmann::ordered_json data{{"messageFrom", target.number}};
                if (!target.contactId.empty())
                    data["contactId"] = target.contactId;
                if (!target.contactName.empty())
                    data["contactName"] = target.contactName;
                navigation->navigateToSmsThread(std::move(data));
                return;
            }
            MessageDetailsRequest request;
            request.isNewThread = true;
            if (!target.contactId.empty())
                request.recipientContactId = target.contactId;
            if (!target.contactName.empty())
                request.recipientName = target.contactName;
            navigation->navigateToMessageDetails(std::move(request));
        };
        auto* router = &scope->router();
        hooks.go = [router](const std::string& location, nlohmann::ordered_json extra) {
            router->go(location, std::move(extra));
        };
        hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
        hooks.routeExtra = [router] { return router->current().extra; };
        hooks.push = [router](const std::string& location, nlohmann::ordered_json extra) {
            router->push(location, std::move(extra));
        };
    }
    hooks.crmFormAccess = [user] {
        return user->isAccessToCrmContactsFromSettingsOrPlanRestriction();
    };
    hooks.mapChannel = [](const std::string& number, const std::string& id,
                          const std::string& name) {
        // Not awaited: the mapping reports its own failures.
        auto mapping = [](std::string number, std::string id, std::string name) -> QCoro::Task<> {
            auto service = makeGraphqlChannelContactService();
            auto saving = service->saveChannelContactMapping(std::move(number), std::move(id),
                                                             std::move(name));
            co_await std::move(saving);
        }(number, id, name);
        (void)mapping;
    };
    hooks.openLink = [](const std::string& url) { openOutside(url); };
    hooks.openAssistant = [&appBloc](const std::string& contactId, const std::string& phone) {
        appBloc.add(AppShowKestraInsightsEvent{contactId, phone, false});
    };
    hooks.crmPlanRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts);
    };
    if (auto* extension = appBloc.browserExtensionBloc()) {
        hooks.crmBridge.listenSent = [extension](std::function<void()> onSent) {
            return extension->listen([onSent](const BrowserExtensionState& state) {
                if (std::holds_alternative<BrowserExtensionMessageSentState>(state))
                    onSent();
            });
        };
        hooks.crmBridge.send = [extension](const BrowserExtensionContentStateEvent& event) {
            extension->add(event);
        };
    }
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
    hooks.toast = [](const std::string& text, Microseconds duration) {
        AppToastController::instance().show(text, "", {}, "", duration);
    };
    if (!_liveCallContacts)
        _liveCallContacts = std::make_unique<LiveCallContactsPort>(*this);
    hooks.defaultContactRequest = [&appBloc]() -> std::optional<DefaultContactRequest> {
        const auto& state = appBloc.state();
        if (state.kind != AppStateKind::ShowSelectDefaultContactCall)
            return std::nullopt;
        return DefaultContactRequest{state.payload.phoneNumber, state.payload.contactId,
                                     state.payload.cdrCallId};
    };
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
    hooks.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    hooks.sharingAllowed = [user] {
        const auto settings = user->userSettings();
        return settings && settings->sharedContact.value_or(false);
    };
    hooks.openShare = [&appBloc](const std::vector<Contact>& contacts) {
        auto list = nlohmann::ordered_json::array();
        for (const auto& contact : contacts)
            list.push_back(contact.toJson());
        appBloc.add(OnOpenBulkContactSharingEvent{list.dump()});
    };
    hooks.shareRequest = [&appBloc] {
        std::vector<Contact> contacts;
        const auto& state = appBloc.state();
        if (state.kind != AppStateKind::ShowSlidingBoxBulkContactSharing)
            return contacts;
        try {
            for (const auto& item : nlohmann::ordered_json::parse(state.payload.extra))
                contacts.push_back(Contact::fromJson(item));
        } catch (const std::exception& error) {
            Log::d(std::string("ContactsScope: the share panel's contacts are unreadable: ") +
                   error.what());
        }
        return contacts;
    };
    hooks.callTeammate = [this]() -> std::optional<teammates::Teammate> {
        if (!_callBloc || _callBloc->state().participants.empty())
            return std::nullopt;
        return teammateOfParty(_callBloc->state().participants.front(), _contacts.get());
    };
    hooks.openDefaultContact = [&appBloc](const DefaultContactRequest& request) {
        appBloc.add(OnAppShowSlidingDefaultContactSelectEvent{
            request.phoneNumber, request.contactId, request.cdrCallId});
    };
    ContactsScope::attach(engine,
                          std::make_unique<ContactsScope>(clock, *_contacts, std::move(hooks)));
}

void AppSession::startSettings(AppBloc& appBloc, QQmlEngine& engine) {
    _profileService = std::make_unique<GraphqlProfileService>();
    _callSettingsService = std::make_unique<CallSettingsService>();
    SettingsHooks hooks;
    hooks.track = [](const std::string& event, const nlohmann::ordered_json& properties) {
        AnalyticsService::getInstance().track(event, properties);
    };
    hooks.screen = [](const std::string& name) { AnalyticsService::getInstance().screen(name); };
    hooks.openLink = [](const std::string& url) { openOutside(url); };
    auto* app = &appBloc;
    hooks.logout = [app] { app->add(AppLogoutEvent{}); };
    hooks.toast = [](const std::string& text) { AppToastController::instance().showToast(text); };
    hooks.pickPicture = [this](std::function<void(const std::string&)> answer) {
        if (!_fileSelector)
            if (!_fileSelector)
                _fileSelector = platform::createFileSelector();
        platform::OpenFilesOptions options;
        options.title = "Profile picture";
        options.filters = {{"Pictures", {"png", "jpg", "jpeg", "gif", "webp", "bmp"}}};
        _fileSelector->openFiles(
            std::move(options), [answer = std::move(answer)](platform::FileSelection chosen) {
                answer(chosen.paths.empty() ? std::string() : chosen.paths.front());
            });
    };
    const std::string version = VENNARI_PRODUCT_VERSION;
    const auto plus = version.find('+');
    hooks.version = version.substr(0, plus);
    hooks.buildNumber = plus == std::string::npos ? std::string() : version.substr(plus + 1);
    hooks.helpCentreOrigin = VENNARI_HELP_CENTRE_ORIGIN;
    // The shell's table of built views, as its pages read it (the RouteViews singleton).
    hooks.viewBuilt = routeViewBuilt(engine);
    auto* scope = AppScope::of(&engine);
    if (scope) {
        auto* router = &scope->router();
        auto* navigation = &scope->navigation();
        hooks.push = [router](const std::string& path) { router->push(path); };
        hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
        hooks.setDrawerOpen = [navigation](bool open) {
            if (open)
                navigation->openDrawer();
            else
                navigation->closeDrawer();
        };
        hooks.drawerOpen = [navigation] { return navigation->drawerOpen(); };
    }
    auto& settings = SettingsScope::attach(
        engine, std::make_unique<SettingsScope>(
                    *_userBloc, SettingsServices{_profileService.get(), _callSettingsService.get()},
                    std::move(hooks)));
    if (scope) {
        // The router closes the menu on some of its moves: the menu reads it again on each.
        QPointer<SettingsScope> guard(&settings);
        _listeners.push_back(scope->router().listen([guard](const RouterState&) {
            if (guard)
                guard->navigationChanged();
        }));
    }
}

void AppSession::startAccountSettings(QQmlEngine& engine) {
    AccountSettingsHooks hooks;
    hooks.track = [](const std::string& event, const nlohmann::ordered_json& properties) {
        AnalyticsService::getInstance().track(event, properties);
    };
    hooks.toast = [](const std::string& text) { AppToastController::instance().showToast(text); };
    auto* user = _userBloc.get();
    hooks.storedUser = [user] { return user->storedUser(); };
    hooks.updateUser = [user](const graphql::User& answer) {
        user->add(OnUpdateUserEvent{answer});
    };
    if (auto* scope = AppScope::of(&engine)) {
        auto* router = &scope->router();
        hooks.push = [router](const std::string& path) { router->push(path); };
        hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
    }
    AccountSettingsScope::attach(
        engine, std::make_unique<AccountSettingsScope>(
                    std::make_unique<emergency::LocationService>(), std::move(hooks)));
}

void AppSession::startVoicemail(QQmlEngine& engine) {
    VoicemailHooks hooks;
    hooks.track = [](const std::string& event) {
        AnalyticsService::getInstance().track(event, nlohmann::ordered_json::object());
    };
    hooks.trackToggle = [](const std::string& event, bool status) {
        AnalyticsService::getInstance().track(event,
                                              nlohmann::ordered_json{{"toggleStatus", status}});
    };
    hooks.toast = [](const std::string& text) { AppToastController::instance().showToast(text); };
    auto* user = _userBloc.get();
    hooks.storedUser = [user] { return user->storedUser(); };
    hooks.updateUser = [user](const graphql::User& answer) {
        user->add(OnUpdateUserEvent{answer});
    };
    hooks.isVoicemailDropEnabled = [user] { return user->isVoicemailDropEnabled(); };
    hooks.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    hooks.accessToken = [] { return TokenManager::instance().accessToken(); };
    if (auto* scope = AppScope::of(&engine)) {
        auto* router = &scope->router();
        hooks.push = [router](const std::string& path) { router->push(path); };
        hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
    }
    if (!_fileSelector)
        _fileSelector = platform::createFileSelector();
    hooks.chooseAudioFile = [selector =
                                 _fileSelector.get()](std::function<void(std::string)> answer) {
        platform::OpenFilesOptions options;
        options.title = "Upload voicemail";
        options.filters.push_back({"MP3 audio", {"mp3", "MP3"}});
        selector->openFiles(std::move(options), [answer](platform::FileSelection chosen) {
            answer(chosen.paths.empty() ? std::string() : chosen.paths.front());
        });
    };
    hooks.makeRecorder = [] { return platform::createAudioRecorder(); };
    hooks.duration = [](std::string path) {
        return voicemail::audioDurationSeconds(std::move(path));
    };
    // The build's media service, unless the environment names another (a test world or the
    // sandbox, with the trust anchor of its certificate).
    QString mediaBase = QStringLiteral(VENNARI_MEDIA_BASE_URL);
    if (qEnvironmentVariableIsSet("VENNARI_MEDIA_BASE_URL"))
        mediaBase = qEnvironmentVariable("VENNARI_MEDIA_BASE_URL");
    hooks.mediaCaFiles =
        qEnvironmentVariable("VENNARI_MEDIA_CA_FILE").split(';', Qt::SkipEmptyParts);
    VoicemailScope::attach(
        engine, std::make_unique<VoicemailScope>(std::move(hooks), std::move(mediaBase)));
}

// The call layer's live calls as the assistant panels read them; nothing once it has ended.
class AppSession::AssistantCalls final : public PanelCallSource {
public:
    AssistantCalls(sip::CallManager& calls, const bool& ended) : _calls(calls), _ended(ended) {}
    std::vector<callbloc::CallInfo> liveCalls() const override {
        return _ended ? std::vector<callbloc::CallInfo>{} : _calls.liveCalls();
    }
    std::optional<WallTime> startedAt(const callbloc::CallInfo& call) const override {
        return _ended ? std::nullopt : _calls.startedAt(call);
    }
    std::optional<WallTime> mergedAt(const callbloc::CallInfo& call) const override {
        return _ended ? std::nullopt : _calls.mergedAt(call);
    }
    bool isMerging(const callbloc::CallInfo& call) const override {
        return !_ended && _calls.isMerging(call);
    }

private:
    CallManagerPanelCalls _calls;
    const bool& _ended;
};

void AppSession::startAssistant(AppBloc& appBloc, QQmlEngine& engine) {
    auto& clock = QtClock::instance();
    _assistantCalls = std::make_unique<AssistantCalls>(_calls, _callLayerEnded);
    _assistantPlanEvents =
        std::make_unique<SubscriptionCallPlanEvents>(SubscriptionManager::instance());
    _assistantRecords = std::make_unique<KestraAiInsightRepository>(AppStorage::instance());
    AssistantParts parts;
    parts.clock = &clock;
    auto* user = _userBloc.get();
    parts.enabled = [user] { return user->isKestraCallEnabled(); };
    parts.dataSource = [&clock] { return std::make_shared<AiInsightsGraphqlDataSource>(clock); };
    parts.calls = _callBloc.get();
    parts.liveCalls = _assistantCalls.get();
    parts.planEvents = _assistantPlanEvents.get();
    parts.insightRecords = _assistantRecords.get();
    parts.userId = [] {
        const auto stored = AppStorage::instance().getUser();
        return stored ? stored->id : std::string();
    };
    parts.contactName = [](const std::string& contactId) {
        const auto stored = AppStorage::instance().getContactById(contactId);
        if (!stored)
            return std::string();
        return ascii::trim(stored->firstName.value_or("") + " " + stored->lastName.value_or(""));
    };
    if (auto* recording = _recording.get()) {
        using Status = dial::CallRecordingEnum;
        parts.callNotRecorded = [recording] {
            const auto status = recording->state().status;
            return status != Status::RECORDING && status != Status::PAUSE && status != Status::NONE;
        };
        parts.recordingChanges = [recording](std::function<void()> onChange) {
            return recording->listen(
                [onChange = std::move(onChange)](const dial::CallRecordingState&) { onChange(); });
        };
    }
    parts.contact = [](const std::string& contactId) -> std::optional<Contact> {
        const auto stored = AppStorage::instance().getContactById(contactId);
        return stored ? std::optional<Contact>(stored->toContact()) : std::nullopt;
    };
    parts.dismiss = [&appBloc] { appBloc.add(AppDismissKestraInsightsEvent{}); };
    // /call places the call and shows the keypad tab; /message closes the panel and opens a new
    // conversation with the number; /note opens the notes panel with the text as the note.
    auto* scope = AppScope::of(&engine);
    parts.callContact = [this, scope](const std::string& contactId, const std::string& number,
                                      const std::string& name) {
        if (!_callBloc || number.empty())
            return;
        KestraAnalytics::trackRaw(contactId, "Initiate Call", {});
        nlohmann::ordered_json party = {{"number", number}};
        if (!contactId.empty())
            party["contactId"] = contactId;
        if (!name.empty())
            party["name"] = name;
        Log::d("[KestraPreCallAction] dispatching OnMakeCallEvent contactId=" + contactId +
               " phone=" + number);
        _callBloc->add(callbloc::OnMakeCallEvent{Participant::makeCallParticipant(party)});
        if (scope)
            scope->navigation().navigateToKeypad();
    };
    parts.messageContact = [&appBloc, scope](const std::string& contactId, const std::string& name,
                                             const std::string& number, const std::string& draft) {
        const auto phone = ascii::trim(number);
        if (phone.empty() || !scope)
            return;
        Log::d("[Zaderarid Slash] /message contactId=" + contactId + " phone=" + phone +
               " hasDraft=" + (draft.empty() ? "false" : "true"));
        appBloc.add(AppDismissKestraInsightsEvent{});
        // The conversation page opens straight away: a tab switch first would land a frame
        // later, over it.
        auto& navigation = scope->navigation();
        MessageDetailsRequest request;
        request.isNewThread = true;
        if (!contactId.empty())
            request.recipientContactId = contactId;
        if (!name.empty())
            request.recipientName = name;
        request.recipientPhoneNumber = phone;
        if (!draft.empty())
            request.initialDraftText = draft;
        navigation.navigateToMessageDetails(std::move(request));
    };
    parts.addNote = [this](const std::string& contactId, const std::string& number,
                           const std::string& body) {
        if (!_notes)
            return;
        std::optional<std::string> entity;
        if (!contactId.empty())
            if (const auto stored = AppStorage::instance().getContactById(contactId))
                entity = stored->entity;
        _notes->addNote(contactId, ascii::trim(number), body, entity);
    };
    parts.callPlanTemplates = []() -> QCoro::Task<std::vector<CallPlanTemplate>> {
        GraphqlCallPlanTemplateRepository templates;
        co_return co_await templates.fetchAssigned();
    };
    parts.callCategories = [](std::string contactId) -> QCoro::Task<std::vector<std::string>> {
        co_return co_await CallPlanCategoriesCache::instance().getNames(
            KestraAnalytics::crmEntityOf(contactId));
    };
    // The form opened during a call finds the call categories at once: they are fetched when a
    // call is placed or arrives, and again for its contact once it is confirmed.
    _listeners.push_back(_callBloc->listen([seen = std::set<std::string>{}](
                                               const callbloc::CallState& state) mutable {
        for (const auto& call : state.calls) {
            const auto entity = call.contact ? call.contact->entity : std::optional<std::string>();
            if (seen.insert(call.id).second)
                CallPlanCategoriesCache::instance().prefetch(entity);
            if (call.isConfirmed && seen.insert(call.id + "|confirmed").second)
                CallPlanCategoriesCache::instance().prefetch(entity);
        }
    }));
    _fileSelector = platform::createFileSelector();
    parts.chooseSavePath = [selector = _fileSelector.get()](std::string title, std::string name,
                                                            std::string extension) {
        return askExportPath(*selector, std::move(title), std::move(name), std::move(extension));
    };
    parts.copyText = [](const std::string& text) {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(QString::fromStdString(text));
    };
    AssistantScope::attach(engine, std::make_unique<AssistantScope>(std::move(parts)));
}

void AppSession::startMessages(AppBloc& appBloc, QQmlEngine& engine) {
    _threads = std::make_unique<SmsThreadsBloc>(SmsThreadsDeps::standard(
        [&appBloc](int64_t total) { appBloc.add(AppEventMessageUnreadCount{int(total)}); }));
    _feeds->setThreads(_threads.get());
    // A first message sync cut short in an earlier run goes on at sign-in, list opened or not.
    // The event reaches its listeners before the state holder's own handler has marked the
    // client signed in; a sync run then would be answered empty without asking the service and
    // would drop every stored conversation. It goes one turn later.
    _threadsTurns = std::make_unique<QObject>();
    _listeners.push_back(appBloc.listenEvents(
        [threads = _threads.get(), context = _threadsTurns.get()](const AppEvent& event) {
            if (std::holds_alternative<AppLoggedInEvent>(event))
                QTimer::singleShot(0, context,
                                   [threads] { threads->add(ResumeInterruptedMessageSync{}); });
        }));
    MessagesHooks hooks;
    if (auto* scope = AppScope::of(&engine)) {
        auto* navigation = &scope->navigation();
        hooks.open = [navigation](const Thread& thread, std::optional<std::string> query) {
            MessageDetailsRequest request;
            request.thread = thread;
            request.searchQuery = std::move(query);
            navigation->navigateToMessageDetails(std::move(request));
        };
        hooks.newMessage = [navigation] {
            MessageDetailsRequest request;
            request.isNewThread = true;
            navigation->navigateToMessageDetails(std::move(request));
        };
        hooks.call = [calls = _callBloc.get(), navigation](const nlohmann::ordered_json& party) {
            calls->add(callbloc::OnMakeCallEvent{party});
            navigation->navigateToKeypad();
        };
        hooks.newConversationTo = [navigation](const std::string& contactId,
                                               const std::string& name, const std::string& phone) {
            const auto given = [](const std::string& v) {
                return v.empty() ? std::nullopt : std::optional<std::string>(v);
            };
            MessageDetailsRequest request;
            request.isNewThread = true;
            request.replace = true;
            request.recipientContactId = given(contactId);
            request.recipientName = given(name);
            request.recipientPhoneNumber = given(phone);
            navigation->navigateToMessageDetails(std::move(request));
        };
        auto* router = &scope->router();
        hooks.routeExtra = [router] { return router->current().extra; };
        if (findRoute("/add-edit-contact"))
            hooks.addContact = [router](const std::string& phone, const std::string&) {
                router->push(
                    "/add-edit-contact",
                    {{"routeSource", "smsMessage"},
                     {"phoneNumber", PhoneNumberFormatter::processNumberForDestination(phone)}});
            };
        // A page reached by going to it, not pushed, leaves for the conversation list.
        hooks.back = [router] {
            if (router->canPop())
                router->pop();
            else
                router->go("/messages");
        };
    }
    hooks.transcriptInputs = [&appBloc] {
        return nlohmann::ordered_json::parse(appBloc.state().payload.extra, nullptr, false);
    };
    hooks.dismissPanel = [&appBloc] { appBloc.add(OnAppDismissSlidingBoxEvent{}); };
    hooks.track = [](const std::string& event) {
        AnalyticsService::getInstance().track(event, nlohmann::ordered_json::object());
    };
    hooks.setActiveConversation = [](const std::string& threadId, const void* owner) {
        SubscriptionManager::instance().setActiveConversation(threadId, owner);
    };
    hooks.clearActiveConversation = [](const void* owner) {
        SubscriptionManager::instance().clearActiveConversation(owner);
    };
    hooks.toast = [](const std::string& text) { AppToastController::instance().show(text, "Ok"); };
    MessagesScope::attach(
        engine, std::make_unique<MessagesScope>(QtClock::instance(), *_threads, std::move(hooks)));
}

void AppSession::startHistory(AppBloc& appBloc, QQmlEngine& engine) {
    auto context = defaultHistoryContext();
    auto screen = [](const std::string& name) { AnalyticsService::getInstance().screen(name); };
    _historyPorts = std::make_unique<HistoryPorts>(*this);
    auto* appScope = AppScope::of(&engine);
    _historyPorts->setShell(&appBloc, appScope ? &appScope->navigation() : nullptr);
    _listeners.push_back(_historyPorts->followEndedCalls());
    _history = std::make_unique<HistoryHolders>(
        context, &appBloc, screen, _historyPorts->liveFeed(), _historyPorts->callActivity());
    // The card's notes: the keypad tab, where the desk-phone notes panel slides up.
    _history->deskPhoneCard.setNotesAction(
        [&appBloc, appScope, feed = &_history->liveFeed](const DeskPhoneCallOverlay::Card& card) {
            if (appScope)
                appScope->navigation().navigateToKeypadToShowDeskphoneNotes();
            appBloc.add(AppShowDeskPhoneNoteSlidingBoxEvent{card.entry, card.entity,
                                                            feed->deskPhoneRecordingConsent()});
        });
    HistoryHooks hooks;
    auto* user = _userBloc.get();
    hooks.deskPhoneNotesInSoftphone = [user] {
        return user->isNoteLocationSoftPhone() && user->crmNotesAndCategoriesInSoftPhone();
    };
    hooks.showsLiveFeed = [user] { return user->isAdmin() || user->isSupervisor(); };
    hooks.hasSmsPermission = [user] { return user->hasSmsPermission(); };
    hooks.mwbSetting = [user] { return user->isMWBSettings(); };
    hooks.mwbPlanRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::mwb);
    };
    hooks.ownUserId = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->id : std::string();
    };
    hooks.userRole = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->role : std::string();
    };
    hooks.routeQuery = [engine = &engine] {
        auto* scope = AppScope::of(engine);
        return scope ? scope->router().current().query : std::string();
    };
    hooks.track = [](const std::string& event, const std::string& pageSource) {
        AnalyticsService::getInstance().track(event, nlohmann::ordered_json::object(), pageSource);
    };
    hooks.screen = screen;
    hooks.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    hooks.toast = [](const std::string& text) {
        AppToastController::instance().show(text, "", {}, "", std::chrono::seconds(2));
    };
    hooks.viewBuilt = routeViewBuilt(engine);
    hooks.openDefaultContact = [&appBloc](const std::string& number, const std::string& id) {
        appBloc.add(OnAppShowSlidingDefaultContactSelectEvent{number, id, std::nullopt});
    };
    if (auto* scope = AppScope::of(&engine)) {
        auto* router = &scope->router();
        auto* navigation = &scope->navigation();
        hooks.push = [router](const std::string& location, nlohmann::ordered_json extra) {
            router->push(location, std::move(extra));
        };
        hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
        hooks.routeExtra = [router] { return router->current().extra; };
        hooks.call = [calls = _callBloc.get(), navigation](const nlohmann::ordered_json& party) {
            calls->add(callbloc::OnMakeCallEvent{party});
            navigation->navigateToKeypad();
        };
        hooks.openConversation = [navigation](const std::string& number,
                                              const std::string& contactId,
                                              const std::string& contactName) {
            if (!number.empty()) {
                nlohmann::ordered_json data{{"messageFrom", number}};
                if (!contactId.empty())
                    data["contactId"] = contactId;
                if (!contactName.empty())
                    data["contactName"] = contactName;
                navigation->navigateToSmsThread(std::move(data));
                return;
            }
            MessageDetailsRequest request;
            request.isNewThread = true;
            if (!contactId.empty())
                request.recipientContactId = contactId;
            if (!contactName.empty())
                request.recipientName = contactName;
            navigation->navigateToMessageDetails(std::move(request));
        };
    }
    HistoryScope::attach(engine, std::make_unique<HistoryScope>(*context.clock, *_history, &appBloc,
                                                                std::move(hooks)));
}

namespace {

// Both post-call reads of a call at once, for its details' assistant row. Free functions, so
// the frames keep what they use when the row that asked is gone.
QCoro::Task<call_details::AssistantResultsAnswer> fetchAssistantResults(
    std::shared_ptr<AiInsightsGraphqlDataSource> source, std::string cdrCallId,
    std::optional<std::string> interactionId) {
    auto insightsRead = source->fetchCallAiInsights(cdrCallId, interactionId);
    auto summaryRead = source->fetchCallSummaryAiInsights(cdrCallId, interactionId);
    const auto insights = co_await std::move(insightsRead);
    const auto summary = co_await std::move(summaryRead);
    const auto kind = [](auto found, const char* name) {
        using Kind = decltype(found);
        return std::string(name) + (found == Kind::found      ? "Found"
                                    : found == Kind::notFound ? "NotFound"
                                                              : "Error");
    };
    call_details::AssistantResultsAnswer answer;
    answer.found = insights.kind == CallAiInsightsFetch::Kind::found ||
                   summary.kind == CallSummaryAiInsightsFetch::Kind::found;
    answer.insightsKind = kind(insights.kind, "CallAiInsights");
    answer.summaryKind = kind(summary.kind, "CallSummaryAiInsights");
    co_return answer;
}

QCoro::Task<bool> assistantTranscriptionCompleted(
    std::shared_ptr<AiInsightsGraphqlDataSource> source, std::string cdrCallId) {
    auto checking = source->checkTranscription(cdrCallId);
    const auto status = co_await std::move(checking);
    co_return status == TranscriptionStatus::completed;
}

call_details::AssistantRowRecord rowRecord(const KestraAiInsightRecord& stored) {
    return {.cdrCallId = stored.cdrCallId,
            .aiSessionId = stored.aiSessionId,
            .contactId = stored.contactId.value_or(""),
            .phoneNumber = stored.phoneNumber.value_or(""),
            .savedAt = stored.savedAt};
}

}  // namespace

void AppSession::startCallDetails(AppBloc& appBloc, QQmlEngine& engine) {
    using call_details::CallDetailsPanel;
    auto context = defaultHistoryContext();
    call_details::CallDetailsHooks hooks;
    hooks.ownUserId = [stored = context.storedUser] {
        auto facts = stored ? stored() : std::nullopt;
        return facts ? facts->id : std::string();
    };
    hooks.track = [](const std::string& event, const nlohmann::ordered_json& properties) {
        AnalyticsService::getInstance().track(event, properties);
    };
    hooks.screen = [](const std::string& name) { AnalyticsService::getInstance().screen(name); };
    hooks.copyText = [](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    };
    hooks.toast = [](const std::string& text) {
        AppToastController::instance().show(text, "", {}, "", std::chrono::seconds(2));
    };
    auto* user = _userBloc.get();
    hooks.hasSmsPermission = [user] { return user->hasSmsPermission(); };
    hooks.crmContactsRestricted = [user] {
        return FeatureRestrictions::isPlanLevelRestriction(*user, RestrictedFeature::crmContacts);
    };
    hooks.openDefaultContact = [&appBloc](const std::string& number, const std::string& id) {
        appBloc.add(OnAppShowSlidingDefaultContactSelectEvent{number, id, std::nullopt});
    };
    hooks.rights = [user] { return call_details::callDetailsRights(*user); };
    auto* app = &appBloc;
    hooks.summaryUserIds = [app] { return app->summaryUserIds(); };
    hooks.openPanel = [app](CallDetailsPanel panel, const std::string& cdrCallId) {
        switch (panel) {
            case CallDetailsPanel::summary:
                app->add(AppShowCallSummarySlidingBoxEvent{cdrCallId});
                break;
            case CallDetailsPanel::transcription:
                app->add(AppShowTranscriptionSlidingBoxEvent{cdrCallId});
                break;
            case CallDetailsPanel::earlierCalls:
                app->add(AppShowHistoricalSummarySlidingBoxEvent{cdrCallId});
                break;
            case CallDetailsPanel::autoNote:
                app->add(AppShowAiAutoNoteSlidingBoxEvent{cdrCallId});
                break;
        }
    };
    hooks.dismissPanel = [app] { app->add(OnAppDismissSlidingBoxEvent{}); };
    // The AI AutoNote row, with the notes panel's operations over the service.
    hooks.autoNotes = notes::autoNoteServiceUseCase();
    hooks.autoNoteFeature = [user] { return user->hasAIAutonoteFeaturePermission(); };
    hooks.recordingFeature = [user] { return user->hasCallRecordingFeature(); };
    // The assistant's row reads the call's results, keeps its local record and hears the
    // post-call feeds; View opens the assistant's side panel on the call's party.
    hooks.assistantPorts = [this, clock = context.clock] {
        call_details::AssistantRowPorts ports;
        auto source = std::make_shared<AiInsightsGraphqlDataSource>(*clock);
        auto* records = _assistantRecords.get();
        ports.readRecord =
            [records](const std::string& id) -> std::optional<call_details::AssistantRowRecord> {
            auto stored = records ? records->getByCdrCallIdSync(id) : std::nullopt;
            if (!stored)
                return std::nullopt;
            return rowRecord(*stored);
        };
        ports.saveRecord = [records](const call_details::AssistantRowRecord& record) {
            if (!records)
                return;
            KestraAiInsightRecord stored;
            stored.cdrCallId = record.cdrCallId;
            stored.aiSessionId = record.aiSessionId;
            if (!record.contactId.empty())
                stored.contactId = record.contactId;
            if (!record.phoneNumber.empty())
                stored.phoneNumber = record.phoneNumber;
            stored.savedAt = record.savedAt;
            records->save(stored);
        };
        ports.fetchResults = [source](std::string id, std::optional<std::string> interaction) {
            return fetchAssistantResults(source, std::move(id), std::move(interaction));
        };
        ports.transcriptionCompleted = [source](std::string id) {
            return assistantTranscriptionCompleted(source, std::move(id));
        };
        ports.endedWithoutRecording = [](const std::string& id) {
            return ExecutedCallPlanRegistry::instance().didCallEndWithoutRecording(id);
        };
        ports.listenExecuted = [](std::function<void(std::string, std::string)> onExecuted) {
            return SubscriptionManager::instance().callAiInsightExecutedStream.listen(
                [onExecuted](const graphql::MutationSaveCallAiInsightsResult& result) {
                    onExecuted(result.user_call_data_id.value_or(""), result.Message.value_or(""));
                });
        };
        ports.listenSummaryDone = [](std::function<void(std::string)> onDone) {
            return SubscriptionManager::instance().callPlanEvents.listen(
                [onDone](const CallPlanEvent& event) {
                    if (event.kind == CallPlanEvent::Kind::executedWithSummary)
                        onDone(event.cdrCallId);
                });
        };
        return ports;
    };
    hooks.openAssistant = [app](const call_details::AssistantRowRecord& record,
                                const call_details::AssistantRowCall& call) {
        KestraAnalyticsFields fields;
        fields.cdrCallId = record.cdrCallId;
        fields.pageSource = "callDetails";
        KestraAnalytics::trackRaw(record.contactId, "RE Vuvoruzov Opened from Call Details",
                                  fields);
        app->add(AppShowKestraInsightsEvent{record.contactId, call.phoneNumber, false});
    };
    // The live call's historical-summary panel shows what the shell asked for and got.
    hooks.listenSummaries = [app](call_details::CallDetailsHooks::SummariesListener onSummaries) {
        return app->listenEvents([onSummaries = std::move(onSummaries)](const AppEvent& event) {
            if (std::holds_alternative<AppRequestHistoricalSummaryEvent>(event))
                onSummaries(std::nullopt);
            else if (const auto* answer = std::get_if<AppResultHistoricalSummaryEvent>(&event))
                onSummaries(answer->summaries);
        });
    };
    if (auto* scope = AppScope::of(&engine)) {
        auto* router = &scope->router();
        auto* navigation = &scope->navigation();
        hooks.back = [navigation = &scope->navigation()] { navigation->back(); };
        hooks.routeExtra = [router] { return router->current().extra; };
        hooks.push = [router](const std::string& location, const nlohmann::ordered_json& extra) {
            router->push(location, extra);
        };
        hooks.openConversation = [navigation](const std::string& number,
                                              const std::string& contactId,
                                              const std::string& contactName) {
            nlohmann::ordered_json data{{"messageFrom", number}};
            if (!contactId.empty())
                data["contactId"] = contactId;
            if (!contactName.empty())
                data["contactName"] = contactName;
            navigation->navigateToSmsThread(std::move(data));
        };
        // The dial pad's make-call: it places the call beside a live one and never resets it.
        hooks.call = [calls = _callBloc.get(), navigation](const nlohmann::ordered_json& party) {
            calls->add(callbloc::OnMakeCallEvent{party});
            navigation->navigateToKeypad();
        };
    }
    call_details::CallDetailsScope::attach(
        engine, std::make_unique<call_details::CallDetailsScope>(
                    *context.clock, AppStorage::instance(), std::move(hooks)));
}

callbloc::KestraCallFacts* AppSession::kestraFacts() const {
    return _kestraFacts.get();
}

void AppSession::startDeskPhone() {
    callbloc::DeskPhoneBloc::Ports ports;
    ports.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    ports.user = _callUser.get();
    ports.contacts = _callContacts.get();
    ports.defaultOutboundCallerId = [user = _userBloc.get()] {
        const auto& fetched = user->state().user;
        auto stored = fetched ? fetched : user->storedUser();
        return stored ? stored->defaultOutboundCallerId.value_or("") : std::string();
    };
    ports.createDeskPhoneCall = [](std::string contactId, std::string name, std::string from,
                                   std::string to) {
        static DeskPhoneService service;  // no state; outlives every request
        return service.createDeskPhoneCall(std::move(contactId), std::move(name), std::move(from),
                                           std::move(to));
    };
    auto* calls = _callBloc.get();
    ports.setC2CContactId = [calls](std::string id) { calls->setC2CContactId(std::move(id)); };
    ports.resetC2CContactId = [calls] { calls->resetC2CContactId(); };
    ports.resetToDialPad = [calls] { calls->add(callbloc::CallInitialEvent{}); };
    ports.hasActiveCalls = [this] { return hasActiveCalls(); };
    _deskPhone = std::make_unique<callbloc::DeskPhoneBloc>(std::move(ports));
    _deskPhoneSlot->target = _deskPhone.get();
}

bool AppSession::hasActiveCalls() const {
    return !_callLayerEnded && _calls.hasActiveCalls();
}

void AppSession::endCallLayer() {
    if (_callLayerEnded)
        return;
    _listeners.clear();
    // The call state holder stops hearing the call layer, which goes now.
    if (_callBloc)
        _callBloc->close();
    _calls.setAppEvents({});
    _calls.setRinging(nullptr, nullptr);
    _callEvents->end();
    _callLayerEnded = true;
    sip::CallManager::releaseInstance();
}

void AppSession::bindPresence(auth::SignInPorts& ports) {
    // Signed out: the service is told the user is offline (the sign-out goes on whatever it
    // answers). Signed in needs no hook: the user fetch that follows sets the user available,
    // for the user the new token names.
    ports.presenceSignedOut = [this]() -> QCoro::Task<bool> {
        if (_userBloc)
            return _userBloc->setPresenceOffline();
        return []() -> QCoro::Task<bool> { co_return false; }();
    };
}

}  // namespace vennari
