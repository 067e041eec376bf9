// The call history holder: more pages, and the calls that have just ended (fetched with retries,
// or built from the live feed's event).
#include "app/features/history/bloc/call_activity/call_activity_bloc.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

#include "app/core/state/delay.h"
#include "app/extensions/live_feed_utility.h"
#include "app/extensions/string_extension.h"
#include "app/features/history/bloc/call_activity/call_activity_bloc_support.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using call_activity_detail::text;

namespace {

// Upper bound for direct and queue page requests alike. The test in loadNextPage is "greater
// than", so offset 100000 is still asked for and 100001 is not.
constexpr int kMaxPageOffset = 100000;

// A live event's date text: a trailing "000" becomes "Z" before it is parsed.
std::optional<DateTime> eventTime(const std::optional<std::string>& text) {
    // A missing date counts as now, so the result is empty only for text that is there but cannot
    // be parsed. callFromLiveCall relies on that difference to spot a bad date.
    if (!text)
        return nowDateTime();
    return parseDateTime(replaceLastThreeZerosToZ(*text));
}

// No number stays no number: formatted, an empty one would read "Ext: ", and the row would
// show "Ext: Ext: ".
std::string staticNumber(const std::optional<std::string>& number) {
    // Blank text such as "  " counts as no number too. The trimming serves this test only; the
    // formatter gets the number as it came.
    if (!number || ascii::trimmed(*number).empty())
        return {};
    return PhoneNumberFormatter::formatStaticPhoneNumber(*number);
}

}  // namespace

// --- load more -----------------------------------------------------------------------------

template <class List>
QCoro::Task<> CallActivityBloc::loadNextPage(List& list, void (CallActivityBloc::*show)(),
                                             Emitter<CallActivityState> emit) {
    // One request per list at a time. Scrolling can send several load-more events before the first
    // page is back, and each would read the same pageOffset and ask for the same page.
    if (list.pageOffset > kMaxPageOffset || list.source.loadingMore() || list.nextPageOnItsWay)
        co_return;
    // Remembered before the wait, to tell afterwards whether the list was started again meanwhile.
    // A late page of the old run would otherwise be added to the new list and move its offset on.
    const int generation = list.pageGeneration;
    // Must be set before the first suspension, as the next load-more event can run as soon as this
    // coroutine waits.
    list.nextPageOnItsWay = true;
    auto pending = list.source.page(list.pageOffset);
    const std::optional<std::vector<typename List::EntryType>> page = co_await std::move(pending);
    if (emit.isDone() || generation != list.pageGeneration)
        co_return;  // a load since has started the pages again
    // Cleared only when the generation still matches: after a restart the flag may already stand
    // for a request of the newer run.
    list.nextPageOnItsWay = false;
    // A failed or empty page leaves pageOffset where it was, so the next load-more event asks for
    // the same page again.
    if (!page || page->empty())
        co_return;
    list.held.add(*page);
    (this->*show)();
    // Counted only once the page is held. With offset 2, a page with rows moves it to 3, and the
    // next event asks for page 3.
    ++list.pageOffset;
}

// While a search is typed, scrolling continues the search with its own offset and the plain list's
// pageOffset stays put. Otherwise the next plain page is fetched.
QCoro::Task<> CallActivityBloc::onLoadMore(CallLoadMoreEvent, Emitter<CallActivityState> emit) {
    if (_direct.searchTyped()) {
        Log::d("CallActivityBloc: searchQuery: " + *_direct.searchQuery +
               ", Calls searching lazy loading with offset: " +
               std::to_string(_direct.searchPageOffset));
        auto pending = searchCalls(_direct.searchQuery, true);
        co_await std::move(pending);
        co_return;
    }
    auto pending = loadNextPage(_direct, &CallActivityBloc::showCalls, std::move(emit));
    co_await std::move(pending);
}

// Same choice as onLoadMore, for the queue list: a typed query fetches more search results, no
// query fetches the next page of interactions.
QCoro::Task<> CallActivityBloc::onQueueLoadMore(QueueCallLoadMoreEvent,
                                                Emitter<CallActivityState> emit) {
    if (_queue.searchTyped()) {
        Log::d("CallActivityBloc: searchQuery: " + *_queue.searchQuery +
               ", QueueCalls lazy loading blocked with offset: " +
               std::to_string(_queue.searchPageOffset));
        auto pending = searchQueueCalls(*_queue.searchQuery, true);
        co_await std::move(pending);
        co_return;
    }
    auto pending = loadNextPage(_queue, &CallActivityBloc::showQueueCalls, std::move(emit));
    co_await std::move(pending);
}

// --- finished calls ------------------------------------------------------------------------

Microseconds CallActivityBloc::retryBackoffDelay(int delaySeconds) const {
    const int jitter = _context.randomInt ? _context.randomInt(2000) : 0;
    return std::chrono::seconds(std::min(delaySeconds, 12)) + std::chrono::milliseconds(jitter);
}

// The loop runs while retriesLeft is 0 or more, so a value of 1 allows two requests. Called with 1
// and 3, as addLastEntry does, it asks, waits about 3 seconds and asks once more. An empty answer
// means either that the call was not found or that the holder has gone.
template <class Entry>
QCoro::Task<std::optional<Entry>> CallActivityBloc::fetchWithRetry(
    std::function<QCoro::Task<std::optional<Entry>>()> fetch, std::string what, int retriesLeft,
    int delaySeconds) {
    // Taken before the first wait. After each co_await the holder may be destroyed, and the token
    // can be asked without touching any member.
    const LifeToken token = lifeToken();
    while (retriesLeft >= 0) {
        auto pending = fetch();
        std::optional<Entry> call = co_await std::move(pending);
        if (!token.alive())
            co_return std::nullopt;
        if (call)
            co_return call;
        co_await delay(*_context.clock, retryBackoffDelay(delaySeconds));
        // Checked again because the delay suspends too, and the next round reads _context through
        // retryBackoffDelay.
        if (!token.alive())
            co_return std::nullopt;
        // The delay grows fourfold up to 12: 1 becomes 4, 4 becomes 12, and 3 goes straight to 12.
        const int next = std::min(delaySeconds * 4, 12);
        const int left = retriesLeft - 1;
        Log::d("CallActivityBloc: Retrying " + what + " (" + std::to_string(left) +
               " left, next delay " + std::to_string(next) + "s)");
        retriesLeft = left;
        delaySeconds = next;
    }
    co_return std::nullopt;
}

// Shared by direct and queue calls; the list decides the entry type, the source asked and the key.
// The entry has to be kept before `show` runs, or the list would be shown without it.
template <class List>
QCoro::Task<> CallActivityBloc::addLastEntry(List& list, std::string id, int retryCount,
                                             std::string what, std::string eventName,
                                             void (CallActivityBloc::*show)(),
                                             Emitter<CallActivityState> emit) {
    using Entry = typename List::EntryType;
    // Callers pass an empty id when the live event carried none; there is nothing to ask the
    // service for then.
    if (id.empty())
        co_return;
    co_await delay(*_context.clock, std::chrono::seconds(1));
    if (emit.isDone())
        co_return;
    Log::d("CallActivityBloc: " + what + " fetching " + id +
           ": retry left: " + std::to_string(retryCount));
    // The list is captured by reference because it is a member and lives as long as the holder,
    // which fetchWithRetry checks before it calls this again. The id is copied so that each
    // attempt has its own.
    auto pending = fetchWithRetry<Entry>([&list, id] { return list.source.fetch(id); },
                                         ascii::lower(what) + " " + id, 1, 3);
    const std::optional<Entry> entry = co_await std::move(pending);
    // When nothing was found, the list stays untouched, so a row already built from the live event
    // remains.
    if (emit.isDone() || !entry)
        co_return;
    list.keepFinished(*entry);
    Log::d("CallActivityBloc: " + eventName + ": " + id);
    (this->*show)();
}

// Ends by sending the selected filter again rather than by showCalls, so the new row appears under
// the filter chosen at that time, not the one chosen when the fetch began.
QCoro::Task<> CallActivityBloc::onAddLastCall(AddLastCallEvent event,
                                              Emitter<CallActivityState> emit) {
    auto pending = addLastEntry(_direct, event.callId, event.retryCount, "Call", "AddLastCallEvent",
                                &CallActivityBloc::sendSelectedCallFilter, std::move(emit));
    co_await std::move(pending);
}

QCoro::Task<> CallActivityBloc::onAddLastQueueCall(AddLastQueueCallEvent event,
                                                   Emitter<CallActivityState> emit) {
    auto pending = addLastEntry(_queue, event.interactionId, event.retryCount, "Queue call",
                                "AddLastQueueCallEvent", &CallActivityBloc::sendSelectedQueueFilter,
                                std::move(emit));
    co_await std::move(pending);
}

// Needs callData to be set, as it is read without a check; onLiveCallEnded tests it first. The
// other fields may be missing and get a fallback, so a sparse event still gives a row.
Call CallActivityBloc::callFromLiveCall(const graphql::LiveCallResult& result,
                                        std::optional<bool> consentGranted) {
    const graphql::LiveCallData& data = *result.callData;
    // Read once and used for the name, the id and the mapping below, so the three speak of the
    // same contact. It may be empty.
    const auto first = LiveFeedUtility::firstContact(result.toJson());
    const OptText userId =
        result.vennariMetadata ? result.vennariMetadata->vennari_user_id : std::nullopt;
    Call call;
    call.callId = data.callId.value_or("");
    // The id on the result itself wins over the one inside the call data.
    call.id = result.userCallDataId ? *result.userCallDataId : data.userCallDataId.value_or("");
    auto created = eventTime(data.createdOn);
    auto answered = eventTime(data.answeredOn);
    // One unreadable date replaces both. If createdOn parses but answeredOn does not, both become
    // now, so the row never mixes a real time with a made-up one.
    if (!created || !answered) {
        Log::printWrapped("CallActivityBloc: FormatException: Invalid date format");
        created = answered = nowDateTime();
    }
    call.createdAt = *created;
    call.answeredAt = toLocalIso8601String(*answered);
    call.direction = data.direction.value_or("inbound");
    call.isRecorded = result.recording.has_value();
    // Says only whether a recording exists, as 1.0 or 0.0; it is not a length. The queue row below
    // does parse the recording's duration.
    call.recordingDuration = result.recording ? 1.0 : 0.0;
    // Both conditions are needed for "MISSED". An absent isMissed does not equal 1, so such a call
    // is listed as "COMPLETED".
    call.status = result.eventType == "call_ended" && data.isMissed == 1 ? "MISSED" : "COMPLETED";
    call.typeName = data.callScope.value_or("internal");
    call.callerPhoneNumber = staticNumber(data.localCallerIdNumber);
    call.calleePhoneNumber = staticNumber(data.remoteCallerIdNumber);
    call.callerName = data.firstLastName;
    // The matched contact's name comes first, then the name sent with the remote caller id. If
    // both are missing the name stays empty.
    const OptText contactName =
        first && first->contactName ? first->contactName : data.remoteCallerIdName;
    call.calleeName = contactName;
    call.contactName = contactName;
    call.contactId = first ? first->contactId : std::nullopt;
    // Without a contact id the mapping takes the user's id, while call.contactId above stays
    // empty; the two fields can therefore differ.
    call.contactMapping =
        ContactMapping{first && first->contactId ? first->contactId : userId, contactName};
    call.duration = data.duration.value_or(0);
    call.userId = userId;
    call.queueName = data.queueName.value_or("");
    call.interactionId = data.interactionId.value_or("");
    call.queueNumber = staticNumber(data.interactionRoutingPhoneNumber);
    call.deviceType = result.device && result.device->type ? *result.device->type : "";
    call.phoneType = result.device && result.device->phoneType ? *result.device->phoneType
                                                               : data.phoneType.value_or("");
    call.consentGranted = consentGranted;
    return call;
}

// Needs callData to be set, like callFromLiveCall; onLiveQueueCallEnded checks it.
QueueCall CallActivityBloc::queueCallFromLiveCall(const graphql::LiveCallResult& result,
                                                  std::optional<bool> consentGranted) {
    const graphql::LiveCallData& data = *result.callData;
    const auto first = LiveFeedUtility::firstContact(result.toJson());
    QueueCall call;
    // The queue list is keyed by createdAtId, so the interaction id is put there as well. Two
    // events of one interaction then share one key.
    call.createdAtId = data.interactionId.value_or("");
    call.interactionId = data.interactionId.value_or("");
    call.queueId = data.queueId.value_or("");
    call.queueName = data.queueName.value_or("");
    call.queueNumber = staticNumber(data.interactionRoutingPhoneNumber);
    call.status = queueInteractionWasAbandoned(result.eventType.value_or(""),
                                               data.interactionIsAbandoned, data.isMissed)
                      ? "MISSED"
                      : "COMPLETED";
    call.waitTime = static_cast<double>(data.interactionWaitTime.value_or(0));
    call.agentName = data.nameTo;
    call.agentNumber = staticNumber(data.numberTo);
    call.contactId = first ? first->contactId : std::nullopt;
    call.contactName = first && first->contactName ? first->contactName : data.nameFrom;
    call.contactNumber = staticNumber(data.numberFrom);
    call.contactMapping = ContactMapping{first ? first->contactId : std::nullopt,
                                         first ? first->contactName : std::nullopt};
    call.length = data.interactionTotalDuration;
    call.callId = data.callId;
    call.userId = result.vennariMetadata ? result.vennariMetadata->vennari_user_id : std::nullopt;
    // A missing date and an unreadable one both end as now here, so eventTime's distinction is not
    // needed.
    auto created =
        data.createdOn ? parseDateTime(replaceLastThreeZerosToZ(*data.createdOn)) : std::nullopt;
    call.createdAt = created ? *created : nowDateTime();
    call.isRecorded = result.recording.has_value();
    double recordingDuration = 0;
    if (result.recording && result.recording->duration) {
        // std::stod throws on text that does not start with a number or is out of range. The catch
        // turns that into 0, so a bad duration does not cost the whole row.
        try {
            recordingDuration = std::stod(*result.recording->duration);
        } catch (const std::exception&) {
            recordingDuration = 0;
        }
    }
    call.recordingDuration = recordingDuration;
    call.callType = result.callType;
    call.consentGranted = consentGranted;
    return call;
}

// The port's answer has two layers: the outer one is empty without an ended call, the inner one
// when that call has no consent answer. Both come out as an empty result. Either port function may
// be unset, as the constructor's default leaves them.
std::optional<bool> CallActivityBloc::takeEndedCallConsent() {
    std::optional<bool> consent;
    if (_callPort.lastEndedCallConsent)
        if (auto ended = _callPort.lastEndedCallConsent())
            consent = *ended;
    // Has to follow the read above. It runs even when no answer was found, so an old answer is not
    // carried over to a later call.
    if (_callPort.clearLastEndedCall)
        _callPort.clearLastEndedCall();
    return consent;
}

void CallActivityBloc::onLiveCallEnded(LiveCallEndedEvent event, Emitter<CallActivityState>) {
    // Tested before the consent is taken: an event without data must not use up the answer of the
    // ended call.
    if (!event.liveCall.callData)
        return;
    const std::optional<bool> consent = takeEndedCallConsent();
    const Call call = callFromLiveCall(event.liveCall, consent);
    // Held before the filter is sent again, so that the refreshed list can include it.
    _direct.keepFinished(call);
    Log::d("CallActivityBloc: AddLastCallEvent: " + call.callId + ", userDataCallId: " + call.id +
           ", consent: " + (consent ? (*consent ? "true" : "false") : "null"));
    reportAppEvent("call history took the ended call " + call.callId + " " + call.id);
    sendSelectedCallFilter();
}

void CallActivityBloc::onLiveQueueCallEnded(LiveQueueCallEndedEvent event,
                                            Emitter<CallActivityState>) {
    if (!event.liveCall.callData)
        return;
    const std::optional<bool> consent = takeEndedCallConsent();
    const QueueCall call = queueCallFromLiveCall(event.liveCall, consent);
    _queue.keepFinished(call);
    Log::d("CallActivityBloc: AddLastQueueCallEvent: " + call.interactionId +
           ", consent: " + (consent ? (*consent ? "true" : "false") : "null"));
    sendSelectedQueueFilter();
}

// When the service sends the abandoned flag, it decides alone, whatever the event type. For a
// completed interaction, flag 0 with isMissed 1 gives false, while no flag with isMissed 1 gives
// true.
bool CallActivityBloc::queueInteractionWasAbandoned(const std::string& eventType,
                                                    std::optional<int64_t> interactionIsAbandoned,
                                                    std::optional<int64_t> isMissed) {
    if (interactionIsAbandoned)
        return *interactionIsAbandoned != 0;
    return eventType == "interaction_completed" && isMissed == 1;
}

// Leaves out only interactions that were missed but not abandoned. Flag 0 with isMissed 1 is not
// saved; flag 1 with isMissed 1 is, and so is an event with neither value, since an absent
// isMissed differs from 1.
bool CallActivityBloc::shouldSaveQueueInteraction(const std::string& eventType,
                                                  std::optional<int64_t> interactionIsAbandoned,
                                                  std::optional<int64_t> isMissed) {
    return queueInteractionWasAbandoned(eventType, interactionIsAbandoned, isMissed) ||
           isMissed != 1;
}

// Sorts the live feed into this holder's own events. It changes no list itself: the rows are built
// or fetched by the handlers of the events it adds.
void CallActivityBloc::onLiveCall(const graphql::LiveCallResult& result) {
    if (isClosed())
        return;
    // Asked anew for each event, so the comparison follows the user stored at that moment. Without
    // a stored user the event is dropped.
    const auto user = _context.storedUser ? _context.storedUser() : std::nullopt;
    if (!user || user->id.empty())
        return;
    // An event without a user id does not match either and is dropped.
    if (result.userId != user->id)
        return;
    if (!result.eventType || !result.callData)
        return;
    const graphql::LiveCallData& data = *result.callData;
    const std::string& eventType = *result.eventType;
    // The id must be present and not empty, as it becomes the row's key and the id to fetch. The
    // branches below may dereference it only when this is true.
    const bool queueEvent =
        result.callType == "Queue" && data.interactionId && !data.interactionId->empty();
    Log::d("CallActivityBloc: liveCallStream: " + text(result.callType) +
           " LiveFeed: callId=" + text(data.callId) +
           ", interactionId=" + text(data.interactionId) + ", event=" + eventType + ", userId=" +
           text(result.vennariMetadata ? result.vennariMetadata->vennari_user_id : std::nullopt) +
           ", callUserId=" + text(result.userId) + ", isMissed=" + text(data.isMissed) +
           ", loggedInUserId=" + user->id);
    // Tests the call type rather than queueEvent, so a queue call without an interaction id is not
    // listed as a direct call here.
    if (eventType == "call_ended" && result.callType != "Queue") {
        // Added before the fetch event, so the row from the live data is asked for first and the
        // service's row can take its place later.
        add(LiveCallEndedEvent{result});
        if (!result.recording)
            add(AddLastCallEvent{data.callId.value_or(""), 1});
        // The missed count belongs to the shared AppBloc, which may be null here; the call is
        // listed either way.
        if (data.isMissed == 1 && _appBloc)
            _appBloc->add(AppMissedCallCountUpdateEvent{1});
    } else if (eventType == "interaction_completed" && queueEvent) {
        if (shouldSaveQueueInteraction(eventType, data.interactionIsAbandoned, data.isMissed))
            add(LiveQueueCallEndedEvent{result});
    } else if (eventType == "call_recording_available") {
        if (queueEvent) {
            // Absent flags count as 0, so the interaction is fetched again unless it is marked
            // missed or abandoned.
            if (data.isMissed.value_or(0) != 1 && data.interactionIsAbandoned.value_or(0) != 1)
                add(AddLastQueueCallEvent{*data.interactionId, 1});
        } else {
            // A missing call id is passed on as empty text, and addLastEntry then ends without a
            // request.
            add(AddLastCallEvent{data.callId.value_or(""), 1});
        }
    }
}

}  // namespace vennari
