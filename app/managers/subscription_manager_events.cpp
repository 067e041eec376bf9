// The subscription manager's listeners and event handlers: connection and lifecycle, the
// messages, voicemails, live calls and presence it hears, and the assistant's call events.
#include "app/managers/subscription_manager.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <coroutine>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/connection_manager.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/message_sync_manager.h"
#include "app/managers/notification_sounds.h"
#include "app/managers/subscription_manager_support.h"
#include "app/managers/token_manager.h"
#include "app/resources/sound.h"
#include "app/services/client.h"
#include "app/services/domain/service_errors.h"
#include "app/services/stream_listener.h"
#include "app/utils/ascii_text.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

using graphql::Json;
using namespace subscription_detail;

// ---------------------------------------------------------------------------------------------
// Listeners

void SubscriptionManager::registerOneTimeListeners() {
    // This flag makes a repeated call a no-op until resetListeners() clears it. The three
    // registrations below also drop their own earlier handle first, so a run after a reset
    // replaces listeners instead of stacking them.
    if (_oneTimeListenersRegistered) {
        Log::d(
            "SubscriptionManager: one-time listeners already registered — skipping (no pile-on)");
        return;
    }
    _oneTimeListenersRegistered = true;
    Log::d("SubscriptionManager: registering one-time connectivity + lifecycle listeners");
    initializeConnectionListener();
    initializeDesktopLifecycleTracking();
    desktopAppScreenState();
}

// Cancels the previous subscription before making a new one, so a connectivity change is handled
// once. A stream supplied through _deps takes precedence over the ConnectionManager singleton.
void SubscriptionManager::initializeConnectionListener() {
    _connectivitySubscription.cancel();
    BroadcastStream<bool>* stream = _deps.connectionStream
                                        ? _deps.connectionStream
                                        : &ConnectionManager::instance().connectionStream();
    LifeToken alive(_life);
    _connectivitySubscription = stream->listenChanges([this, alive](const bool& online) {
        // The callback holds a raw this, so the token has to be checked before any member is
        // touched: the stream can outlive the manager.
        if (!alive.alive())
            return;
        Log::d(std::string("SubscriptionManager: connectivity changed → hasInternet=") +
               flag(online));
        handleConnectionStatus(online);
    });
}

// Chooses between three reactions. Coming online schedules a reconnect whatever _wasAsleep says;
// going offline suspends if the machine was locked or asleep, and otherwise just pauses.
void SubscriptionManager::handleConnectionStatus(bool online) {
    if (online) {
        scheduleReconnect("connectivity");
    } else if (_wasAsleep) {
        Log::d("SubscriptionManager: offline while locked/asleep — suspending instead of pausing");
        // The suspend runs detached, so this handler returns without waiting for it to finish.
        runDetached(suspendSubscriptions("offline-while-locked"));
    } else {
        pauseSubscriptions();
    }
}

// Works like the connectivity setup: the old listener is removed from the tracker before a new one
// is added, and the handle is kept so that resetListeners() can remove it later.
void SubscriptionManager::initializeDesktopLifecycleTracking() {
    Log::d("SubscriptionManager: Initializing Desktop lifecycle tracking");
    DesktopLifecycleTracker* tracker =
        _deps.lifecycle
            ? _deps.lifecycle
            : static_cast<DesktopLifecycleTracker*>(&DesktopAppLifecycleTracker::instance());
    if (_lifecycleListener)
        tracker->removeEventListener(*_lifecycleListener);
    LifeToken alive(_life);
    _lifecycleListener = tracker->addEventListener([this, alive](DesktopLifecycleState state) {
        if (alive.alive())
            appLifecycleStateComparatorDesktop(state);
    });
}

// Turns the tracker's states into one suspend and one reconnect per sleep. The first state other
// than sleep reconnects and clears _wasAsleep, so a second such state in a row does nothing, and
// neither does one that arrives with no sleep before it.
void SubscriptionManager::appLifecycleStateComparatorDesktop(DesktopLifecycleState state) {
    Log::d(std::string("SubscriptionManager: DesktopLifecycleStates: ") +
           std::string(toString(state)));
    if (state == DesktopLifecycleState::sleep) {
        // Set before the suspend request, so that a connection lost from here on takes the suspend
        // branch of handleConnectionStatus().
        _wasAsleep = true;
        maybeSuspendWhileLocked("desktop-sleep");
    } else if (_wasAsleep) {
        Log::d("SubscriptionManager: App is Active and wasAsleep: reconnecting subscriptions");
        // The order matters: existing subscriptions are paused first and the reconnect is
        // scheduled afterwards, so the pause does not follow the new attempt.
        pauseSubscriptions("desktop-active");
        scheduleReconnect("desktop-active");
        _wasAsleep = false;
    }
}

// Adds a second source of lock and sleep reports beside the lifecycle tracker. Both write
// _wasAsleep, so whichever reports first decides what the other still has to do.
void SubscriptionManager::desktopAppScreenState() {
    if (!_deps.screenState)
        return;  // no notifier on this platform: the lifecycle tracker reports locks
    if (_screenStateListener)
        _deps.screenState->removeListener(*_screenStateListener);
    LifeToken alive(_life);
    _screenStateListener =
        _deps.screenState->addListener([this, alive](ScreenStateNotifier::State state) {
            if (!alive.alive())
                return;
            // Indexed by the enum's numeric value, so the order and number of these names must
            // match the declaration of ScreenStateNotifier::State.
            static const char* names[] = {"unlocked", "locked", "sleep", "awake"};
            Log::d(std::string("SubscriptionManager: desktopScreenState: ") + names[int(state)]);
            switch (state) {
                case ScreenStateNotifier::State::unlocked:
                    // An unlock reconnects even if _wasAsleep is not set. Clearing the flag
                    // afterwards keeps a later lifecycle report of activity from reconnecting a
                    // second time for the same unlock.
                    pauseSubscriptions("desktop-unlock");
                    scheduleReconnect("desktop-unlock");
                    _wasAsleep = false;
                    break;
                case ScreenStateNotifier::State::locked:
                    _wasAsleep = true;
                    maybeSuspendWhileLocked("desktop-locked");
                    break;
                case ScreenStateNotifier::State::sleep:
                    _wasAsleep = true;
                    maybeSuspendWhileLocked("desktop-sleep");
                    break;
                // Waking alone changes nothing here, as the screen may still be locked. _wasAsleep
                // stays set until an unlock, or until the lifecycle tracker reports a state other
                // than sleep.
                case ScreenStateNotifier::State::awake:
                    break;
            }
        });
}

// Undoes registerOneTimeListeners() and clears its flag, so the listeners can be registered again.
// It can be called with nothing registered: handles that are not set are skipped.
void SubscriptionManager::resetListeners() {
    if (_lifecycleListener) {
        // The tracker is picked by the same rule as at registration, because the handle means
        // something only to the tracker that issued it.
        DesktopLifecycleTracker* tracker =
            _deps.lifecycle
                ? _deps.lifecycle
                : static_cast<DesktopLifecycleTracker*>(&DesktopAppLifecycleTracker::instance());
        tracker->removeEventListener(*_lifecycleListener);
        _lifecycleListener.reset();
    }
    if (_screenStateListener && _deps.screenState) {
        _deps.screenState->removeListener(*_screenStateListener);
        _screenStateListener.reset();
    }
    _connectivitySubscription.cancel();
    // Remembered before the flag is cleared, so the log line appears only if there was a
    // registration to undo and _life still marks the manager as existing.
    const bool wasRegistered = _oneTimeListenersRegistered;
    _oneTimeListenersRegistered = false;
    if (wasRegistered && _life->exists)
        Log::d(
            "SubscriptionManager: listeners reset (lifecycle + connectivity + screen-state "
            "removed)");
}

// ---------------------------------------------------------------------------------------------
// Feed handlers

void SubscriptionManager::onVoicemail(const std::optional<graphql::PublishVoicemailResult>& event) {
    // Handlers in this section drop an absent event, and drop events that arrive while nobody is
    // signed in, before any sound or stream is touched.
    if (!event || !loggedIn())
        return;
    Log::p("SubscriptionManager: subscribeToVoicemails: " + mapText(event->toJson()));
    const std::string id = buildVoicemailNotificationId(*event);
    // Runs ahead of the duplicate check below because playNotificationSound() keeps its own set of
    // played ids: a repeated voicemail id makes no second sound even though this line is reached
    // again.
    createPlayerAndPlay(id);
    // insert() reports whether the id was new, so the check and the recording are a single step. A
    // duplicate stops here and does not reach voicemailStream.
    if (!_forwardedVoicemailIds.insert(id).second) {
        Log::d(
            "SubscriptionManager: Skipping duplicate voicemail event — already forwarded for "
            "notificationId: " +
            id);
        return;
    }
    voicemailStream.add(*event);
}

// Builds an id from the user, the name, the duration and a ten-second time bucket, so repeats of
// one voicemail that arrive within the same bucket share an id. The integer division does the
// grouping: 12,345 ms and 19,999 ms both give 1, while 20,000 ms gives 2. Absent fields still take
// up their place through orNull().
std::string SubscriptionManager::buildVoicemailNotificationId(
    const graphql::PublishVoicemailResult& event) const {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock().now().time_since_epoch())
            .count();
    return orNull(event.userId) + "|" + orNull(event.toName) + "|" + orNull(event.duration) + "|" +
           std::to_string(ms / 10'000);
}

// Forwards a message once per msgId and decides on the sound along the way. The direction and the
// sound affect nothing but the notification: outgoing messages, and messages for the conversation
// on screen, still reach messageStream.
void SubscriptionManager::handleIncomingMessage(
    const std::optional<graphql::PublishChannelMessageResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p("SubscriptionManager: channelMessageSubscription: " + mapText(event->toJson()));
    const std::string msgId = event->message && event->message->msgId ? *event->message->msgId : "";
    // An empty msgId skips the duplicate check, since messages without an id would otherwise all
    // count as repeats of the first one. Such a message is forwarded each time but stays silent,
    // because playNotificationSound() ignores an empty id.
    if (!msgId.empty() && !_forwardedMessageIds.insert(msgId).second) {
        Log::d(
            "SubscriptionManager: Skipping duplicate message from [channelMessageSubscription] — "
            "already forwarded "
            "messageId: " +
            msgId);
        return;
    }
    Log::d("SubscriptionManager: Received new message [channelMessageSubscription]");
    reportAppEvent("message received " + msgId);
    const std::string direction =
        event->message && event->message->direction ? ascii::lower(*event->message->direction) : "";
    // The direction was lowercased above, so "IN" and "In" match too. An absent direction became
    // "", which counts as not incoming and plays nothing.
    if (direction == "in") {
        const std::string conversationId =
            MessageSyncManager::conversationIdFromChannelMessageEvent(*event).value_or("");
        if (isActiveConversation(conversationId)) {
            Log::d("SubscriptionManager: Skipping notification sound — user viewing channel " +
                   conversationId);
            reportAppEvent("notification sound skipped " + conversationId);
        } else {
            Log::d("SubscriptionManager: Playing notification sound — conversationId=" +
                   conversationId + " active=" + orNull(activeConversationId()) +
                   " topLevelChannelMessageId=" + orNull(event->channelMessageId));
            const std::string body =
                event->message && event->message->body ? *event->message->body : "";
            // With no parser supplied, the trimmed body itself is tried as the emoji. A body that
            // is just a reaction then finds its tapback sound, and for ordinary text the lookup
            // returns null, which leads to the ding.
            std::optional<std::string> emoji = _deps.parseReaction
                                                   ? _deps.parseReaction(body)
                                                   : std::optional<std::string>(ascii::trim(body));
            const MediaItem* tapback = Sound::tapbackMediaForEmoji(emoji);
            if (tapback)
                playNotificationSound(*tapback, msgId, "tapback");
            else
                createPlayerAndPlay(msgId);
        }
    }
    // Comes last, after the sound decision, and is reached for each message that got past the
    // duplicate check.
    messageStream.add(*event);
}

namespace {

// A deletion feed's event: logged raw (what was deleted, `deleted`, by whom and whether it
// worked), then passed on while signed in.
template <class Event>
void passDeletion(const char* feed, const std::optional<Event>& event, const std::string& deleted,
                  bool signedIn, BroadcastStream<Event>& stream) {
    // Logged before the sign-in check, so an absent event, or one that arrives while signed out,
    // still leaves a trace with the reason it was not passed on.
    Log::p(std::string("SubscriptionManager:") + feed + " RAW event=" +
           (event ? deleted + " userId=" + orNull(event->userId) +
                        "  success=" + (event->success ? flag(*event->success) : "null")
                  : "null") +
           " isLoggedIn=" + flag(signedIn) + " closed=" + flag(stream.isClosed()));
    if (event && signedIn)
        stream.add(*event);
}

}  // namespace

void SubscriptionManager::onThreadDeleted(
    const std::optional<graphql::MutationDeleteThreadResult>& event) {
    // The description is built only if there is an event to read. The empty string given otherwise
    // does not show up, because passDeletion() logs "null" for an absent event.
    passDeletion("threadDeleted", event, event ? "id=" + orNull(event->id) : "", loggedIn(),
                 threadDeletedStream);
}

void SubscriptionManager::onMessagesDeleted(
    const std::optional<graphql::MutationDeleteChannelMessagesResult>& event) {
    passDeletion("messagesDeleted", event, event ? "channelId=" + orNull(event->channelId) : "",
                 loggedIn(), messagesDeletedStream);
}

// Each live call event goes to the stream first; the ding is an extra for one narrow case, a
// direct call that has ended, was missed and belongs to the user held in _liveCallUserId. The text
// comparisons are exact, and an absent field does not match.
void SubscriptionManager::onLiveCall(const std::optional<graphql::LiveCallResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p("SubscriptionManager: LiveCallSubscription: " + mapText(event->toJson()));
    liveCallStream.add(*event);
    // An absent callData or isMissed counts as not missed, as does any value other than 1.
    const bool missed =
        event->callData && event->callData->isMissed && *event->callData->isMissed == 1;
    if (event->eventType == std::optional<std::string>("call_ended") && missed &&
        event->callType == std::optional<std::string>("Direct") && event->userId &&
        event->userId == _liveCallUserId) {
        // callData can be dereferenced here because missed is true only when it is present. A
        // missing callId becomes "", for which no sound is played, and a repeated call_ended for
        // the same callId dings once.
        const std::string callId =
            event->callData->callId ? *event->callData->callId : std::string();
        createPlayerAndPlay(callId);
    }
}

// There is no duplicate check here, nor in the two handlers that follow, so a repeated event is
// passed on again to whoever listens.
void SubscriptionManager::onPresence(const std::optional<graphql::PublishPresenceResult>& event) {
    if (!event || !loggedIn())
        return;
    Log::p("SubscriptionManager: presence: " + mapText(event->toJson()));
    presenceStream.add(*event);
}

void SubscriptionManager::onDdiUpdate(const std::optional<graphql::MutationUserResult>& event) {
    if (!event || !loggedIn())
        return;
    ddiUpdateStream.add(*event);
    Log::d("SubscriptionManager:Received DDI update: " + mapText(event->toJson()));
}

void SubscriptionManager::onCallParticipant(
    const std::optional<graphql::CallParticipantResult>& event) {
    if (!event || !loggedIn())
        return;
    callParticipantStream.add(*event);
    Log::d("SubscriptionManager:Received CallParticipantCreated update: " +
           mapText(event->toJson()));
}

void SubscriptionManager::createPlayerAndPlay(const std::string& notificationId) {
    playNotificationSound(Sound::dingMedia(), notificationId, "ding");
}

// Plays a sound at most once per notification id. The ding and the tapback share the one set of
// ids, so a message that has had either sound does not get the other.
void SubscriptionManager::playNotificationSound(const MediaItem& sound,
                                                const std::string& notificationId,
                                                const std::string& kind) {
    if (notificationId.empty())
        return;
    // The id is recorded before playback, so a sound that throws, or one skipped because no
    // playSound was supplied, is not tried again for that id.
    if (!_playedNotificationIds.insert(notificationId).second) {
        Log::d("SubscriptionManager:Skipping " + kind +
               " — already played for notificationId: " + notificationId);
        return;
    }
    Log::d("SubscriptionManager:Playing " + kind + " for notification ID: " + notificationId);
    // A playback error is logged and goes no further, so the calling handler can still forward its
    // event to the stream.
    try {
        if (_deps.playSound)
            _deps.playSound(sound, kind);
    } catch (const std::exception& e) {
        Log::d("SubscriptionManager:" + kind + " play error: " + e.what());
    }
}

// ---------------------------------------------------------------------------------------------
// Call-plan feeds

void SubscriptionManager::warnUnmappedTranscriptionStatus(
    const std::string& source, const std::optional<std::string>& rawStatus,
    const std::optional<CallPlanEvent>& event) {
    const std::string raw = rawStatus ? ascii::trim(*rawStatus) : "";
    if (raw.empty() || !event || event->kind != CallPlanEvent::Kind::started ||
        event->transcriptionStatus)
        return;
    Log::d(std::string("SubscriptionManager: ") + source + " unmapped transcription status \"" +
           raw +
           "\" — frame keyed as \"-\"; add it to CallPlanTranscriptionStatus.parse or later "
           "transitions may be dropped as duplicates");
}

// The common exit for the call-plan feeds. An event must have been parsed, must have a key not
// seen before, and, if it is a started event with a known status, must not step back in rank. Two
// feeds can produce started events, so source appears in the logs but not in the key: the same
// status arriving by the other feed is a duplicate.
void SubscriptionManager::fanOutCallPlanEvent(const std::string& source,
                                              const std::optional<CallPlanEvent>& event) {
    if (!event)
        return;
    std::string key;
    switch (event->kind) {
        case CallPlanEvent::Kind::started:
            key = "callPlanStarted|" + event->cdrCallId + "|" +
                  (event->transcriptionStatus
                       ? call_plan_transcription_status::name(*event->transcriptionStatus)
                       : "-");
            break;
        case CallPlanEvent::Kind::executed:
            // The "|error" suffix gives a failure its own key, so for call 42 both
            // "callPlanExecuted|42" and "callPlanExecuted|42|error" can pass, once each. The
            // summary case below works the same way.
            key = "callPlanExecuted|" + event->cdrCallId + (event->message ? "|error" : "");
            break;
        case CallPlanEvent::Kind::executedWithSummary:
            key = "callPlanExecutedWithSummary|" + event->cdrCallId +
                  (event->hasSummaryError() ? "|error" : "");
            break;
    }
    if (!_fannedOutCallPlanKeys.insert(key).second) {
        Log::d(std::string("SubscriptionManager: ") + source + " duplicate dropped key=" + key);
        return;
    }
    // Frames can arrive out of order, so each call remembers the rank last let through. With 2
    // stored, a frame of rank 1 is dropped, while rank 2 or 3 passes and is stored. A started
    // event without a known status skips this guard and leaves the stored rank alone.
    if (event->kind == CallPlanEvent::Kind::started && event->transcriptionStatus) {
        const int rank = call_plan_transcription_status::rank(*event->transcriptionStatus);
        auto found = _transcriptionRankByCall.find(event->cdrCallId);
        // -1 stands for a call with no stored rank yet.
        const int last = found == _transcriptionRankByCall.end() ? -1 : found->second;
        if (rank < last) {
            Log::d(std::string("SubscriptionManager: ") + source +
                   " stale transcription frame dropped cdrCallId=" + event->cdrCallId +
                   " status=" + call_plan_transcription_status::name(*event->transcriptionStatus) +
                   " lastRank=" + std::to_string(last) + " (monotonic guard)");
            return;
        }
        _transcriptionRankByCall[event->cdrCallId] = rank;
    }
    Log::d(std::string("SubscriptionManager: ") + source + " → fan-out " + event->kindName() +
           " cdrCallId=" + event->cdrCallId + " key=" + key);
    callPlanEvents.add(*event);
}

// Parses the frame into a started event and hands it to the fan-out. A frame that cannot be parsed
// leaves built empty, which both calls below accept and ignore.
void SubscriptionManager::onCallAiInsightInitiated(
    const std::optional<graphql::CallAiInsightInitiatedResult>& event) {
    if (!event || !loggedIn())
        return;
    const Json payload = event->toJson();
    auto built = CallPlanEvent::fromInitiatedPayload(payload);
    Log::d("SubscriptionManager: callAiInsightInitiated RAW cdrCallId=" +
           orNull(event->user_call_data_id) + " contactId=" + orNull(event->contact_id) +
           " status=" + (event->status ? *event->status : "-") +
           " parsed=" + (built ? "CallPlanStarted" : "DROPPED(bad-frame)"));
    warnUnmappedTranscriptionStatus("callAiInsightInitiated", event->status, built);
    fanOutCallPlanEvent("callAiInsightInitiated", built);
}

void SubscriptionManager::onCallTranscriptionCreated(
    const std::optional<graphql::CallTranscription>& event) {
    if (!event || !loggedIn())
        return;
    auto built = CallPlanEvent::fromTranscriptionPayload(event->toJson());
    Log::d("SubscriptionManager: callTranscriptionCreated RAW cdrCallId=" +
           orNull(event->userCallDataId) + " status=" + (event->status ? *event->status : "-") +
           " parsed=" + (built ? "CallPlanStarted" : "DROPPED(bad-frame)"));
    warnUnmappedTranscriptionStatus("callTranscriptionCreated", event->status, built);
    fanOutCallPlanEvent("callTranscriptionCreated", built);
}

// Serves two audiences: the raw event goes to callAiInsightExecutedStream even if it cannot be
// parsed, and the parsed one goes through the call-plan fan-out. It also links this feed to the
// summary feed, whose frames may lack a call id.
void SubscriptionManager::onCallAiInsightExecuted(
    const std::optional<graphql::MutationSaveCallAiInsightsResult>& event) {
    if (event && loggedIn()) {
        Log::d("SubscriptionManager: callAiInsightExecuted RAW user_call_data_id=" +
               orNull(event->user_call_data_id) + " userId=" + orNull(event->userId) +
               " customerId=" + orNull(event->customerId) + " templateId=" +
               (event->call_plan_template_id ? *event->call_plan_template_id : "<none>"));
        callAiInsightExecutedStream.add(*event);
    }
    if (!event || !loggedIn())
        return;
    const Json payload = event->toJson();
    auto built = CallPlanEvent::fromExecutedPayload(payload);
    const std::string message = event->Message ? ascii::trim(*event->Message) : "";
    Log::d("SubscriptionManager: callAiInsightExecuted RAW cdrCallId=" +
           orNull(event->user_call_data_id) + " contactId=" + orNull(event->contact_id) +
           " planResult=" + flag(event->plan_result.has_value()) + " templateId=" +
           (event->call_plan_template_id ? *event->call_plan_template_id : "<none>") +
           " message=" + (message.empty() ? "<none>" : message) +
           " parsed=" + (built ? "CallPlanExecuted" : "DROPPED(bad-frame)"));
    if (built) {
        // Kept as context for a summary that arrives later. A newer executed event replaces the
        // older one and restarts its age, so one call is remembered at a time.
        _stashedExecuted = built;
        _stashedExecutedAt = clock().monotonic();
    }
    // The executed event is published before any waiting summary is merged, so it enters
    // callPlanEvents ahead of the summary. The merge is tried even if the fan-out dropped this
    // event as a duplicate.
    fanOutCallPlanEvent("callAiInsightExecuted", built);
    if (built)
        mergePendingCallPlanSummary(*built);
}

namespace {
// Cuts to whole seconds, so 61,900,000 microseconds reads "61s". An unknown age reads "-".
std::string ageText(std::optional<Microseconds> age) {
    if (!age)
        return "-";
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*age).count()) + "s";
}
// Absent and blank values both read "-", while a real value is trimmed and quoted.
std::string quotedOrDash(const std::optional<std::string>& value) {
    const std::string t = value ? ascii::trim(*value) : "";
    return t.empty() ? "-" : "\"" + t + "\"";
}
}  // namespace

// Works out which call a summary belongs to. An id on the frame decides; the stashed executed
// event adds its context if the ids agree. Without an id, a recent stashed event supplies the
// call. With neither, the summary waits for mergePendingCallPlanSummary().
void SubscriptionManager::onCallAiInsightSummary(
    const std::optional<graphql::CallSummaryAiInsightsResult>& event) {
    if (!event || !loggedIn())
        return;
    const std::string payloadId =
        event->user_call_data_id ? ascii::trim(*event->user_call_data_id) : "";
    // A copy, so the resets below only stop this summary from using the context. The stash itself
    // stays available for the call it belongs to.
    std::optional<CallPlanEvent> context = _stashedExecuted;
    std::optional<Microseconds> age;
    if (_stashedExecutedAt)
        age = sinceSteady(*_stashedExecutedAt);
    Log::d("SubscriptionManager: callAiInsightSummary RAW payloadCdrId=" +
           (payloadId.empty() ? "-" : payloadId) + " summary=" + flag(event->summary.has_value()) +
           " sentiment=" + flag(event->sentiment.has_value()) +
           " status=" + quotedOrDash(event->status) + " error=" + quotedOrDash(event->error) +
           " stashedExecutedCdrId=" + (context ? context->cdrCallId : "-") +
           " stashedAge=" + ageText(age));
    // If the stash holds call 42 and the frame names call 43, the context would put the wrong plan
    // on the summary, so the frame's own id is used alone.
    if (context && !payloadId.empty() && context->cdrCallId != payloadId) {
        Log::d(
            "SubscriptionManager: callAiInsightSummary stashed executed context cdr-mismatch "
            "(context=" +
            context->cdrCallId + " payload=" + payloadId + ") — labeling from payload only");
        context.reset();
    }
    // Age matters only without an id, when being recent is the sole link between the two frames. A
    // stash 40 seconds old is accepted and one 400 seconds old is not; a matching id is accepted
    // at any age.
    if (context && payloadId.empty() && (!age || *age > kStashLimit)) {
        Log::d(
            "SubscriptionManager: callAiInsightSummary stashed executed context too old to trust "
            "for an id-less summary "
            "(age=" +
            ageText(age) + " max=300s) — treating as no context");
        context.reset();
    }
    if (context || !payloadId.empty()) {
        auto built = CallPlanEvent::fromSummaryPayload(event->toJson(), context);
        Log::d("SubscriptionManager: callAiInsightSummary cdrCallId=" +
               (built ? built->cdrCallId : "-") +
               " idSource=" + (payloadId.empty() ? "stashed-executed" : "payload") +
               " planResult=" + flag(context && context->planResult.has_value()) +
               " parsed=" + (built ? "CallPlanExecutedWithSummary" : "DROPPED(bad-frame)"));
        fanOutCallPlanEvent("callAiInsightSummary", built);
        // The context has been used up, so it is cleared and a later summary without an id cannot
        // be attached to the same call. If the frame did not parse, or the stash belonged to
        // another call, the stash is kept.
        if (built && context) {
            _stashedExecuted.reset();
            _stashedExecutedAt.reset();
        }
        return;
    }
    // One summary can wait at a time, so a newer one replaces it. The monotonic time lets the
    // merge judge its age without being affected by changes to the wall clock.
    _pendingSummary = event;
    _pendingSummaryAt = clock().monotonic();
    Log::d(
        "SubscriptionManager: callAiInsightSummary STASHED(pending) — awaiting executed context "
        "(no ids on frame)");
}

// Handles the reverse order of arrival, where the summary came before its executed event. The same
// age limit applies, since a summary without an id can be matched by time alone.
void SubscriptionManager::mergePendingCallPlanSummary(const CallPlanEvent& executed) {
    if (!_pendingSummary)
        return;
    std::optional<Microseconds> age;
    if (_pendingSummaryAt)
        age = sinceSteady(*_pendingSummaryAt);
    // Taken out and cleared before anything is published, so a waiting summary gets one attempt:
    // it is gone afterwards whether it was merged, failed to parse or was too old.
    auto pending = std::exchange(_pendingSummary, std::nullopt);
    _pendingSummaryAt.reset();
    if (age && *age <= kStashLimit) {
        auto built = CallPlanEvent::fromSummaryPayload(pending->toJson(), executed);
        // ageText() ends in "s" and the text after it supplies another, so the last character is
        // cut: "12s" becomes "12" and then "12s before executed". The age is known in this branch,
        // so "-" cannot occur.
        Log::d("SubscriptionManager: pending summary merged into executed context cdrCallId=" +
               executed.cdrCallId + " (summary arrived " +
               ageText(age).substr(0, ageText(age).size() - 1) + "s before executed) parsed=" +
               (built ? "CallPlanExecutedWithSummary" : "DROPPED(bad-frame)"));
        fanOutCallPlanEvent("callAiInsightSummary(stashed)", built);
        // The executed event now has its summary, so its stash is cleared just as in
        // onCallAiInsightSummary(). If parsing failed, it remains for a later summary.
        if (built) {
            _stashedExecuted.reset();
            _stashedExecutedAt.reset();
        }
        return;
    }
    Log::d(
        "SubscriptionManager: pending summary discarded — too old to attach to executed "
        "cdrCallId=" +
        executed.cdrCallId + " (age=" + ageText(age) + " max=300s)");
}

}  // namespace vennari
