/*
 * Adapts the application state holder's port interfaces to the managers, the call layer and the
 * GraphQL client. Requests go from the holder through a port into a manager, service or query;
 * events come back through callbacks the holder or bindApp() supplied. The adapters are built in
 * the constructor and lent out as raw pointers by ports(). bindApp() has to come before readiness
 * asks for registration events, and endCallLayer() before the call layer goes. Feeds and
 * CallEventFeed keep the real subscriptions themselves, so either side can let go first.
 */
#include "app/main/app_bloc_bindings.h"

#include "app/bloc/app_bloc.h"
#include "app/core/session/session_context.h"
#include "app/core/state/run_detached.h"
#include "app/features/assistant/data/kestra_analytics.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/features/messages/bloc/sms_threads_bloc.h"
#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/managers/message_sync_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/services/client.h"
#include "app/services/domain/voicemail_service.h"
#include "app/services/upload_logs_service.h"
#include "app/sip/call_layer/call.h"
#include "app/sip/call_layer/call_manager.h"

namespace vennari {

// The call manager as the application state holder sees it; readiness points the registration
// manager's events at that holder.
class AppBlocBindings::CallManagerPort final : public appbloc::CallManager {
public:
    explicit CallManagerPort(sip::CallManager& calls) : _calls(calls) {}
    // Only stores the pointer. It is null until bindApp() runs, and the events start flowing at
    // targetRegistrationEvents().
    void bind(AppBloc* appBloc) { _appBloc = appBloc; }

    void stopAndLogout() override { _calls.stopAndLogout(); }
    bool hasActiveCalls() const override { return _calls.hasActiveCalls(); }
    bool hasUserAgent() const override { return _calls.ua() != nullptr; }
    bool isRegistered() const override { return _calls.uaRegistered(); }
    bool isConnected() const override { return _calls.connected(); }
    // The id passed in is only the search key. The answer is a copy of the found call's own `id`,
    // so the holder keeps no reference to the call object.
    std::optional<std::string> findCallByLumoraCallId(const std::string& id) const override {
        auto call = _calls.findCallByLumoraCallId(id);
        return call ? std::optional<std::string>(call->id) : std::nullopt;
    }
    // The last entry of the call stack: with calls A then B on it the answer is B's id. The empty
    // check has to come first, since back() on an empty container is undefined.
    std::optional<std::string> lastLiveCall() const override {
        const auto& calls = _calls.callStack();
        return calls.empty() ? std::nullopt : std::optional<std::string>(calls.back()->id);
    }
    void targetRegistrationEvents() override {
        // The holder outlives the call manager's use of these: the session clears them before
        // the holder goes.
        AppBloc* bloc = _appBloc;
        // Without a bound holder the call manager's present events are left as they are.
        if (!bloc)
            return;
        // The callbacks hold the pointer read above, not `this`, so a later bind() reaches them
        // only when this method runs again. What arrives here is turned into events added to the
        // holder; nothing is handled in the call manager's callback itself.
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

// The process-wide managers behind the remaining ports.
class AppBlocBindings::PlainPorts final : public appbloc::SubscriptionManager,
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
    // Returns without awaiting the clearing, so a caller must not take the credentials as gone as
    // soon as this returns.
    void clearCredentials() override {
        runDetached(vennari::CredentialsManager::instance().clearCredentials());
    }
    // Sync state sits in two places, the manager and the repository's static state. Resetting only
    // one would leave the other with what it knew before.
    void reset() override {
        vennari::MessageSyncManager::instance().reset();
        vennari::MessageRepositoryImpl::forgetSyncState();
    }
    void performEagerSync() override {
        runDetached(vennari::MessageSyncManager::instance().performEagerSync());
    }
    std::optional<std::string> activeThreadId() const override {
        return vennari::MessageSyncManager::instance().activeThreadId();
    }
    void uploadPendingLogs() override {
        auto cycle = vennari::UploadLogsService::instance().uploadPendingLogs();
    }
};

// What readiness, the counters and the conversation links read: the connectivity watcher, the
// voicemail count, the real-time feed's channel messages and the SMS access check.
class AppBlocBindings::Feeds final : public appbloc::Connection,
                                     public appbloc::Voicemail,
                                     public appbloc::ChannelMessages,
                                     public appbloc::Messages,
                                     public appbloc::Summaries {
public:
    // The window's thread list holder is the messages family's thread directory.
    explicit Feeds(SessionPorts& ports) : _ports(ports) {}
    // The session goes before the application state holder: what that holder was given ends
    // here, and its own later cancelling finds nothing left to do.
    ~Feeds() override {
        // The watcher is process-wide, so its target is cleared only if this object set one.
        // Without this the watcher would go on calling into a holder that is about to go.
        if (_targetSet)
            ConnectionManager::instance().setAppBloc(nullptr);
        // These are the only lasting strong references, so the weak pointers in the handles given
        // out by listen() expire here and a later cancel does nothing.
        _held.clear();
    }
    bool hasInternet() const override { return ConnectionManager::instance().hasInternet(); }
    void checkConnection() override {
        runDetached(ConnectionManager::instance().checkConnection());
    }
    void setTarget(std::function<void(bool)> target) override {
        // Read before the move below, after which the state of `target` is unspecified. An empty
        // target sets the flag back to false, and the destructor then leaves the watcher alone.
        _targetSet = bool(target);
        ConnectionManager::instance().setAppBloc(std::move(target));
    }
    QCoro::Task<std::optional<int>> unreadCount() override {
        // The service is a local of the coroutine, so it lives in its frame until the count has
        // arrived.
        VoicemailService service;
        auto counting = service.getUnreadCount();
        co_return co_await std::move(counting);
    }
    // Works with two subscriptions: the real one is kept in `_held`, and the caller gets a handle
    // that reaches it through a weak pointer. Cancelling the handle cancels the real one but
    // leaves its entry in `_held` until this object is destroyed.
    Subscription listen(OnMessage onMessage) override {
        auto held =
            std::make_shared<Subscription>(SubscriptionManager::instance().messageStream.listen(
                [onMessage = std::move(onMessage)](const graphql::PublishChannelMessageResult& e) {
                    // The listener gets only the conversation id taken from the message event, not
                    // the message.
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
        // The lookup is synchronous: this completes without suspending, and the task only fits it
        // to the port's signature.
        co_return ownedThread(channelId);
    }
    std::optional<Thread> ownedThread(const std::string& channelId) const {
        // Looked up anew on each call and not kept, because the holder of the list may be absent.
        auto* threads = _ports.find<vennari::SmsThreadsBloc>();
        if (channelId.empty() || !threads)
            return std::nullopt;
        // The list on show wins over storage: a thread found here is returned without reading the
        // stored ones.
        for (const auto& thread : threads->state().threads)
            if (thread.id == channelId)
                return thread;
        // Only the stored lookup is guarded. A standard exception from it is logged and then reads
        // as "no thread", so the caller sees no difference between a failure and an unknown
        // channel.
        try {
            for (const auto& thread : threads->getThreadsUseCase().execute())
                if (thread.id == channelId)
                    return thread;
        } catch (const std::exception& error) {
            Log::d(std::string("[AppBloc] _findOwnedThread stored lookup failed: ") + error.what());
        }
        return std::nullopt;
    }

    QCoro::Task<std::vector<HistoricalSummary>> callSummaryList(
        std::optional<std::string> contactId, std::optional<std::string> phoneNumber,
        std::vector<std::string> userIds) override {
        // The filter takes a list of nullable ids, so the plain strings are copied into optionals
        // first.
        std::vector<std::optional<std::string>> ids(userIds.begin(), userIds.end());
        auto pending = graphql::Query::callSummaryList(
            graphql::InputCallSummaryFilterInput({.contactId = std::move(contactId),
                                                  .phoneNumber = std::move(phoneNumber),
                                                  .userIds = std::move(ids)}),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache}));
        auto result = co_await std::move(pending);
        std::vector<HistoricalSummary> summaries;
        // The result, its data and each item may be null. A list of [a, null, b] gives two
        // summaries, in order; a missing result or missing data gives an empty list, which looks
        // the same as having no summaries.
        if (result && result->data)
            for (const auto& item : *result->data)
                if (item)
                    summaries.push_back(call_details::historicalSummaryFrom(*item));
        co_return summaries;
    }

private:
    SessionPorts& _ports;
    bool _targetSet = false;
    std::vector<std::shared_ptr<Subscription>> _held;
};

// The call layer's call-event stream as the application state holder reads it: each new call
// with its direction, and the end of each call.
class AppBlocBindings::CallEventFeed final : public appbloc::CallEvents {
public:
    explicit CallEventFeed(sip::CallManager& calls) : _calls(calls) {}
    // Ends what it handed out while the call layer is still there.
    void end() { _held.clear(); }
    Subscription listen(std::function<void(const CallLayerEvent&)> onEvent) override {
        // The callback uses `this` for translate(), so the subscription must not outlast this
        // feed. `_held` keeps it, and the caller's handle has only a weak pointer to it.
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
    // Maps a call-layer event to the holder's form, or to nothing, in which case the listener is
    // not called. A FAILED event with id "a1" gives callId "a1" and kind failed, with the
    // participant left at its default.
    std::optional<CallLayerEvent> translate(const sip::CallManagerEvent& e) const {
        using Kind = CallLayerEvent::Kind;
        CallLayerEvent event;
        event.callId = e.id.value_or("");
        event.callState = sip::toString(e.type);
        switch (e.type) {
            case sip::CallStateEnum::CALL_INITIATION: {
                // Direction and participant come from the call itself, not from the event. An
                // initiation without an id, or whose call can no longer be found, is therefore
                // dropped.
                auto call = e.id ? _calls.callById(*e.id) : nullptr;
                if (!call)
                    return std::nullopt;
                // Any direction other than INBOUND counts as outbound.
                event.kind = call->direction == sip::CallDirectionEnum::INBOUND ? Kind::inbound
                                                                                : Kind::outbound;
                auto participant = call->firstExternalParticipant();
                // Without an external participant the field holds an empty JSON object rather than
                // empty text.
                event.participant = participant ? participant->dump() : "{}";
                return event;
            }
            case sip::CallStateEnum::FAILED:
                event.kind = Kind::failed;
                return event;
            case sip::CallStateEnum::ENDED:
                event.kind = Kind::ended;
                return event;
            // The states in between are not passed on.
            default:
                return std::nullopt;
        }
    }

    sip::CallManager& _calls;
    std::vector<std::shared_ptr<Subscription>> _held;
};

// The assistant's process-wide record of executed plans and its analytics.
class AppBlocBindings::AssistantPort final : public appbloc::Assistant {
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

AppBlocBindings::AppBlocBindings(sip::CallManager& calls, SessionPorts& sessionPorts)
    : _calls(calls),
      _callPort(std::make_unique<CallManagerPort>(calls)),
      _plain(std::make_unique<PlainPorts>()),
      _assistant(std::make_unique<AssistantPort>()),
      _feeds(std::make_unique<Feeds>(sessionPorts)),
      _callEvents(std::make_unique<CallEventFeed>(calls)) {}

// Defined here because the unique_ptr members need the nested classes complete, and the header
// only declares them. Members go in reverse order of declaration, so the call-event feed goes
// first and the call manager port last.
AppBlocBindings::~AppBlocBindings() = default;

appbloc::Ports AppBlocBindings::ports() {
    appbloc::Ports ports;
    // Several slots share one object, each seeing it through a different base: `_plain` fills five
    // and `_feeds` another five. State kept in such an object is common to its slots.
    ports.callManager = _callPort.get();
    ports.subscriptionManager = _plain.get();
    ports.serviceClient = _plain.get();
    ports.credentials = _plain.get();
    ports.messageSync = _plain.get();
    ports.connection = _feeds.get();
    ports.voicemail = _feeds.get();
    ports.channelMessages = _feeds.get();
    ports.messages = _feeds.get();
    ports.callEvents = _callEvents.get();
    ports.summaries = _feeds.get();
    ports.assistant = _assistant.get();
    ports.logUpload = _plain.get();
    return ports;
}

void AppBlocBindings::bindApp(AppBloc& appBloc) {
    _callPort->bind(&appBloc);
}

void AppBlocBindings::endCallLayer() {
    // Replaces the callbacks that hold the raw holder pointer with empty ones, so a registration
    // change during the call layer's end no longer reaches the holder. Calling
    // targetRegistrationEvents() after this would set them again.
    _calls.setAppEvents({});
    _callEvents->end();
}

}  // namespace vennari
