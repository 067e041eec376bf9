#include "app/features/call_details/bloc/call_details_bloc.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string>
#include <string_view>

#include "app/core/state/delay.h"
#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari::call_details {
namespace {

// The status names arrive as the enum's JSON form ("CallSummaryStatus.COMPLETED") or bare.
std::string statusName(std::string_view status) {
    // The last dot counts, so "A.B.PENDING" gives "PENDING". A bare name has no dot and keeps its
    // whole text.
    if (const auto dot = status.rfind('.'); dot != std::string_view::npos)
        status.remove_prefix(dot + 1);
    return ascii::upper(status);
}

// An empty or unknown status is not in progress, so pollWhileProducing stops on it rather than
// asking again.
bool inProgress(const std::string& status) {
    const auto s = statusName(status);
    return s == "IN_PROGRESS" || s == "PENDING";
}

// An empty status is not completed either. onSummary lets an empty status through on its own,
// while onStatusCheck does not.
bool completed(const std::string& status) {
    const auto s = statusName(status);
    return s == "COMPLETED" || s == "GENERATED";
}

// A summary's status text; "" without one.
std::string summaryStatusOf(const std::optional<HistoricalSummary>& summary) {
    // No summary, no status and a status without a value all end as "", so callers need only one
    // test.
    return summary && summary->status ? summary->status->value.value_or("") : std::string();
}

// Reads a field as text without throwing: a missing key, a map that is no object, or a value of
// another type gives "". An id sent as the number 42 comes back as "42".
std::string text(const Json& map, const char* key) {
    if (!map.is_object() || !map.contains(key))
        return {};
    const auto& v = map.at(key);
    return v.is_string() ? v.get<std::string>() : v.is_number() ? v.dump() : std::string();
}

// Only a JSON true counts. The string "true", the number 1 and a missing key all give false, so a
// wrongly typed argument leaves onLoad on its ordinary path.
bool flag(const Json& map, const char* key) {
    return map.is_object() && map.contains(key) && map.at(key).is_boolean() &&
           map.at(key).get<bool>();
}

}  // namespace

// Decides the shape of the page: loaded() shows the voicemail in place of a conversation for such
// a call, and onVoicemail works for no other.
bool abandonedQueueCall(const Call& call) {
    return call.isQueueCall() && call.isMissed();
}

bool consentDeclined(const Call& call) {
    return call.consentGranted == false;
}

// All conditions must hold, and a missing duration counts as 0. A recorded, answered call of 12
// seconds passes; the same call without a duration fails, and loaded() then starts no recording
// search and marks the summary and transcription unavailable.
bool recordingShown(const Call& call) {
    return !call.isMissed() && call.isRecorded && call.recordingDuration.value_or(0) > 0 &&
           !consentDeclined(call);
}

// Handlers are bound before the live subscription is made, because onLiveCall adds events that
// need them. The subscription's callback holds this, so close() has to drop it.
CallDetailsBloc::CallDetailsBloc(CallDetailsDeps deps)
    : Bloc("CallDetailsBloc", CallDetailsState{}), _deps(std::move(deps)) {
    on<LoadCallDetailsEvent>(&CallDetailsBloc::onLoad);
    on<ResetCallDetailsEvent>(&CallDetailsBloc::onReset);
    on<LoadCallRecordingEvent>(&CallDetailsBloc::onRecording);
    on<CallRecordingFoundEvent>(&CallDetailsBloc::onRecordingFound);
    on<FetchFallbackCallRecordingEvent>(&CallDetailsBloc::onFallbackRecording);
    on<LoadVMRecordingEvent>(&CallDetailsBloc::onVoicemailRecording);
    on<UpdateAudioDurationEvent>(&CallDetailsBloc::onAudioDuration);
    on<CheckSummaryTranscriptionStatusEvent>(&CallDetailsBloc::onStatusCheck);
    on<RequestCallSummaryEvent>(&CallDetailsBloc::onSummary);
    on<LoadTranscriptionEvent>(&CallDetailsBloc::onTranscription);
    on<AskCallSummaryEvent>(&CallDetailsBloc::onAskSummary);
    on<AskTranscriptionEvent>(&CallDetailsBloc::onAskTranscription);
    on<LoadCallNoteEvent>(&CallDetailsBloc::onNote);
    on<LoadEarlierCallsEvent>(&CallDetailsBloc::onEarlierCalls);
    on<LoadVoicemailTranscriptionEvent>(&CallDetailsBloc::onVoicemail);
    on<LoadAutoNoteEvent>(&CallDetailsBloc::onAutoNote);
    on<AutoNoteRequestedEvent>(&CallDetailsBloc::onAutoNoteRequested);
    on<LoadNoteFromNotesBottomSheetEvent>(&CallDetailsBloc::onNoteFromPanel);
    if (_deps.liveCalls)
        _liveCalls = _deps.liveCalls->listen(
            [this](const graphql::LiveCallResult& event) { onLiveCall(event); });
}

// The timer callbacks hold this, so none may stay pending once the object is gone, even if close()
// was not called.
CallDetailsBloc::~CallDetailsBloc() {
    cancelRecordingTimers();
}

// The subscription goes first, so that no live event can start a new timer after the timers are
// cancelled.
void CallDetailsBloc::close() {
    _liveCalls = Subscription();
    cancelRecordingTimers();
    Bloc::close();
}

// Gives "" unless a call is loaded. Handlers use it both to ask whether a page is shown and to
// check that an event or a timer still concerns the same call.
std::string CallDetailsBloc::shownCallId() const {
    return state().status == CallDetailsStatus::loaded && state().call ? state().call->id
                                                                       : std::string();
}

// Both handles are reset even without a clock, since a set _recordingTimer means to the fallback
// that a search is already on its way.
void CallDetailsBloc::cancelRecordingTimers() {
    for (auto* timer : {&_recordingTimer, &_fallbackTimer}) {
        if (*timer && _deps.clock)
            _deps.clock->cancelTimer(**timer);
        timer->reset();
    }
}

// The flag is kept as well as the timer cancelled, because the live event may come before
// onFallbackRecording has run, which then sees the flag and starts no timer. onLoad clears it for
// the next call.
void CallDetailsBloc::markRecordingLiveEventReceived() {
    _recordingLiveEventReceived = true;
    if (_fallbackTimer && _deps.clock)
        _deps.clock->cancelTimer(*_fallbackTimer);
    _fallbackTimer.reset();
}

// Only the signed-in user's events about the shown call count.
void CallDetailsBloc::onLiveCall(const graphql::LiveCallResult& event) {
    if (isClosed() || !event.eventType)
        return;
    const std::string user = _deps.ownUserId ? _deps.ownUserId() : std::string();
    if (user.empty() || event.userId != user)
        return;
    // The id on the event itself wins over the one inside its call data. With neither, the event
    // cannot be matched to the page and is ignored.
    const auto recordOf = [&]() -> std::optional<std::string> {
        if (event.userCallDataId)
            return event.userCallDataId;
        if (event.callData && event.callData->userCallDataId)
            return event.callData->userCallDataId;
        return std::nullopt;
    };
    const auto record = recordOf();
    const std::string shown = shownCallId();
    if (!record || shown.empty() || *record != shown)
        return;
    const std::string& type = *event.eventType;
    if (type == "call_ended") {
        // Without a recording id nothing is marked as received, so the fallback timer stays armed
        // and may still ask for the recording.
        if (!event.recording || !event.recording->user_call_data_id)
            return;
        const std::string id = *event.recording->user_call_data_id;
        Log::d("CallDetailsBloc: call_ended announces the recording id=" + id);
        markRecordingLiveEventReceived();
        // This only turns the section to producing; the search itself waits for the timer below.
        add(CallRecordingFoundEvent{});
        // The stored recording takes a while: asked again 10 s on, a restart never stacks.
        if (_recordingTimer)
            _deps.clock->cancelTimer(*_recordingTimer);
        // The handle is cleared first, so that it never names a timer that has fired. The user may
        // have opened another call during the wait, hence the second look at the shown id.
        _recordingTimer = _deps.clock->startTimer(kEndedRecordingWait, [this, id] {
            _recordingTimer.reset();
            if (isClosed() || shownCallId() != id)
                return;
            add(LoadCallRecordingEvent{id, kEndedRecordingAttempts});
        });
    } else if (type == "call_recording_available") {
        std::string id = *record;
        if (event.recording && !event.userCallDataId &&
            !(event.callData && event.callData->userCallDataId))
            id = event.recording->user_call_data_id.value_or("");
        Log::d("CallDetailsBloc: call_recording_available id=" + id);
        reportAppEvent("call details told of the recording " + id);
        // Only the fallback is stopped here. A timer left by call_ended keeps running until a
        // search succeeds, a new load or reset, or close().
        markRecordingLiveEventReceived();
        add(LoadCallRecordingEvent{id, kRecordingAttempts});
    }
}

// A recording that is already playable must not fall back to producing when the end of the call is
// announced late.
void CallDetailsBloc::onRecordingFound(CallRecordingFoundEvent, Emitter<CallDetailsState> emit) {
    if (shownCallId().empty() || state().recording == SectionStatus::ready)
        return;
    update(emit, [](CallDetailsState& s) { s.recording = SectionStatus::producing; });
}

// Arms a single later search in case no live event tells of the recording. Asking again replaces
// the running timer, so two never wait at once.
void CallDetailsBloc::onFallbackRecording(FetchFallbackCallRecordingEvent e,
                                          Emitter<CallDetailsState>) {
    if (_recordingLiveEventReceived || !_deps.clock)
        return;
    if (_fallbackTimer)
        _deps.clock->cancelTimer(*_fallbackTimer);
    const std::string id = e.cdrCallId;
    _fallbackTimer = _deps.clock->startTimer(kFallbackRecordingWait, [this, id] {
        _fallbackTimer.reset();
        // The order matters: a shown id that matches a non-empty id proves that state().call is
        // set, which the last test dereferences. The tests between them leave out a search that is
        // already planned or has already succeeded.
        if (isClosed() || shownCallId() != id || _recordingLiveEventReceived || _recordingTimer ||
            _recordingLoaded || state().audioUrl.value_or("") != "" || !state().call->isRecorded)
            return;
        Log::d("CallDetailsBloc: no live event told of the recording, asking again id=" + id);
        add(LoadCallRecordingEvent{id, kFallbackRecordingAttempts});
    });
}

// Looks once, without polling, whether the summary or transcription is done. The section is not
// set to loading, so a check that finds nothing leaves the page untouched. The set of ids lets one
// check per call run at a time; a second one for the same id returns at once.
QCoro::Task<> CallDetailsBloc::onStatusCheck(CheckSummaryTranscriptionStatusEvent e,
                                             Emitter<CallDetailsState> emit) {
    const std::string id = e.cdrCallId;
    if (id.empty() || shownCallId() != id || !_statusChecksInFlight.insert(id).second)
        co_return;
    // The generation and the rights are copied before the first wait, since a new load can replace
    // both while the answers are on their way.
    const unsigned generation = _generation;
    const bool summaryAsked = _rights.summaryAllowed();
    const bool transcriptionAsked = _rights.callTranscription;
    std::optional<HistoricalSummary> summary;
    std::optional<TranscriptionAnswer> transcription;
    try {
        // Both at once; each only for a user who has it.
        std::optional<QCoro::Task<std::optional<HistoricalSummary>>> summaryRead;
        std::optional<QCoro::Task<std::optional<TranscriptionAnswer>>> transcriptionRead;
        // QCoro tasks start when they are created, so making both before awaiting either lets the
        // two requests overlap.
        if (summaryAsked)
            summaryRead.emplace(_deps.data->getCallSummary(id, e.contactId));
        if (transcriptionAsked)
            transcriptionRead.emplace(_deps.data->getTranscription(id, true));
        if (summaryRead)
            summary = co_await std::move(*summaryRead);
        if (transcriptionRead)
            transcription = co_await std::move(*transcriptionRead);
    } catch (...) {
        // The emitter is asked before the member is touched. Releasing the id lets a later check
        // for this call try again; the error itself is dropped and the page keeps what it had.
        if (!emit.isDone())
            _statusChecksInFlight.erase(id);
        co_return;
    }
    if (emit.isDone())
        co_return;
    // The id is released before the generation is compared, so an outdated answer does not block
    // later checks of the same call.
    _statusChecksInFlight.erase(id);
    if (!current(emit, generation) || shownCallId() != id)
        co_return;
    const std::string summaryStatus =
        summary && summary->status ? summary->status->value.value_or("") : std::string();
    Log::d("CallDetailsBloc: Summary Status: " + summaryStatus);
    Log::d("CallDetailsBloc: Transcription Status: " +
           (transcription ? transcription->status : std::string()));
    reportAppEvent("call details statuses checked " + id);
    const std::string body = summary ? summary->summary.value_or("") : std::string();
    // Done means a finished status and some content. "COMPLETED" with an empty body does not
    // count, and neither does a body whose status is still "PENDING".
    const bool summaryDone = summary && completed(summaryStatus) && !body.empty();
    const bool transcriptionDone =
        transcription && completed(transcription->status) && !transcription->paragraphs.empty();
    if (!summaryDone && !transcriptionDone)
        co_return;
    // Only what is done is shown; what the page holds is never taken back by a check.
    update(emit, [&](CallDetailsState& s) {
        if (summaryDone) {
            s.summary = SectionStatus::ready;
            s.summaryText = body;
        }
        if (transcriptionDone) {
            s.paragraphs = transcription->paragraphs;
            s.transcription = SectionStatus::ready;
        }
    });
}

// A voicemail's address comes with the event, so there is no search: only its length is read
// before the player gets it. The same address that is already ready is not probed again.
QCoro::Task<> CallDetailsBloc::onVoicemailRecording(LoadVMRecordingEvent e,
                                                    Emitter<CallDetailsState> emit) {
    if (state().audioUrl == e.recordingUrl && state().recording == SectionStatus::ready)
        co_return;
    const unsigned generation = _generation;
    update(emit, [](CallDetailsState& s) { s.recording = SectionStatus::loading; });
    double seconds = 0;
    if (_deps.data) {
        auto probing = _deps.data->getWavDuration(e.recordingUrl);
        seconds = co_await std::move(probing);
    }
    if (emit.isDone() || !current(emit, generation))
        co_return;
    // Tells a pending fallback that the page already has something to play.
    _recordingLoaded = true;
    update(emit, [&](CallDetailsState& s) {
        s.recording = SectionStatus::ready;
        s.audioUrl = e.recordingUrl;
        s.recordingError.clear();
        // Zero stands for an unknown length, also when there is no data source, and leaves the
        // length already in the state alone.
        if (seconds > 0)
            s.audioDuration = seconds;
    });
}

// Lengths of zero or less are ignored, so they do not use up the one automatic request for the
// summary and transcription.
void CallDetailsBloc::onAudioDuration(UpdateAudioDurationEvent e, Emitter<CallDetailsState> emit) {
    if (shownCallId().empty() || e.seconds <= 0)
        return;
    update(emit, [&](CallDetailsState& s) { s.audioDuration = e.seconds; });
    // A recording that plays is what the summary and the transcription are made from: they are
    // asked for the first time its length is known, once per load.
    if (_summaryRequested)
        return;
    // Set before the events are added, so later length updates in the same load only change the
    // duration. onLoad clears it.
    _summaryRequested = true;
    const CallDetailsState& s = state();
    // Only a section at initial is asked for. loaded() marks it unavailable when the recording or
    // the user's right is missing, so those cases stop here without a second test of the rights.
    if (s.summary == SectionStatus::initial)
        add(RequestCallSummaryEvent{*s.call, _generation});
    if (s.transcription == SectionStatus::initial)
        add(LoadTranscriptionEvent{*s.call, _generation});
}

// Asks for the summary on demand, without waiting for a recording length. A section at unavailable
// may be asked for again, while one that is loading, producing or ready is left alone so that two
// polls do not run side by side.
void CallDetailsBloc::onAskSummary(AskCallSummaryEvent, Emitter<CallDetailsState>) {
    const CallDetailsState& s = state();
    if (!s.call || !_rights.summaryAllowed() || s.summary == SectionStatus::ready ||
        s.summary == SectionStatus::loading || s.summary == SectionStatus::producing)
        return;
    add(RequestCallSummaryEvent{*s.call, _generation});
}

// Follows the same rules as onAskSummary, but with the transcription's own right and section.
void CallDetailsBloc::onAskTranscription(AskTranscriptionEvent, Emitter<CallDetailsState>) {
    const CallDetailsState& s = state();
    if (!s.call || !_rights.callTranscription || s.transcription == SectionStatus::ready ||
        s.transcription == SectionStatus::loading || s.transcription == SectionStatus::producing)
        return;
    add(LoadTranscriptionEvent{*s.call, _generation});
}

// To be tested after each wait, before the state is changed. A load that started as generation 4
// is outdated once a reset has raised _generation to 5, even if the same call is opened again.
bool CallDetailsBloc::current(const Emitter<CallDetailsState>& emit, unsigned generation) const {
    return !emit.isDone() && generation == _generation;
}

// Copies the state as it is now, changes the copy and emits it. Because the copy is taken at this
// moment and not before a wait, sections that finish in between do not overwrite each other.
void CallDetailsBloc::update(const Emitter<CallDetailsState>& emit,
                             const std::function<void(CallDetailsState&)>& change) {
    auto next = state();
    change(next);
    emit(std::move(next));
}

// Raising the generation makes answers still on their way fail current(), so they cannot fill the
// emptied page.
void CallDetailsBloc::onReset(ResetCallDetailsEvent, Emitter<CallDetailsState> emit) {
    ++_generation;
    cancelRecordingTimers();
    emit(CallDetailsState{});
}

bool CallDetailsBloc::showsLinkedCall(const Json& arguments) const {
    const std::string id = text(arguments, "id");
    return flag(arguments, "isDeepLink") && !id.empty() && id == _linkedCallId && state().call;
}

QCoro::Task<> CallDetailsBloc::onLoad(LoadCallDetailsEvent e, Emitter<CallDetailsState> emit) {
    if (showsLinkedCall(e.arguments))
        co_return;
    const unsigned generation = ++_generation;
    _linkedCallId.clear();
    _summaryRequested = false;
    _recordingLoaded = false;
    _recordingLiveEventReceived = false;
    cancelRecordingTimers();
    const Json args = std::move(e.arguments);
    const std::string id = text(args, "id");
    _rights = _deps.rights ? _deps.rights() : CallDetailsRights{};
    emit(CallDetailsState{.status = CallDetailsStatus::loading, .rights = _rights});
    try {
        // A link names a call the user may not see: only the service's answer opens it.
        if (flag(args, "isDeepLink")) {
            Log::d("CallDetailsBloc: opening from deeplink id=" + id);
            // The id may name a direct call or a queue call: both are asked at once, and the
            // direct call wins.
            auto direct = _deps.data->getCallDetails(id);
            auto queued = _deps.data->getLinkedQueueCall(id);
            auto call = co_await std::move(direct);
            auto queueCall = co_await std::move(queued);
            if (emit.isDone() || !current(emit, generation))
                co_return;
            if (!call)
                call = std::move(queueCall);
            if (!call) {
                Log::d("CallDetailsBloc: access denied id=" + id);
                reportAppEvent("call details denied " + id);
                emit(CallDetailsState{.status = CallDetailsStatus::denied, .rights = _rights});
                co_return;
            }
            _linkedCallId = id;
            loaded(emit, *call, generation);
            co_return;
        }
        std::optional<Call> call;
        const Json callData =
            args.is_object() && args.contains("call_data") ? args.at("call_data") : Json();
        // A queue-list row lacks what the page shows (the voicemail): the interaction is read.
        const bool queueRow = flag(args, "isQueueCall") && isQueueCallMap(callData);
        const std::string interaction =
            queueRow ? callData.at("interactionId").get<std::string>() : std::string();
        if (!queueRow && !callData.is_null())
            call = callFromRouteMap(callData);
        // The service files a call's record a moment after it ended: a lookup that finds none
        // is made twice more, a second apart.
        const auto lookUp = [this, queueRow, interaction, id] {
            return queueRow ? _deps.data->getQueueCallDetails(interaction)
                            : _deps.data->getCallDetails(id);
        };
        if (!call) {
            auto pending = lookUp();
            call = co_await std::move(pending);
            for (int n = 1; !call && n <= kLoadRetries; ++n) {
                if (emit.isDone() || !current(emit, generation))
                    co_return;
                co_await delay(*_deps.clock, kRetryWait);
                if (emit.isDone() || !current(emit, generation))
                    co_return;
                Log::d("CallDetailsBloc: getCallDetails retry " + std::to_string(n) + "/" +
                       std::to_string(kLoadRetries) + " id=" + id);
                auto again = lookUp();
                call = co_await std::move(again);
            }
            if (emit.isDone() || !current(emit, generation))
                co_return;
        }
        if (!call) {
            Log::d("CallDetailsBloc: getCallDetails returned no call for id=" + id +
                   " after retries — emitting error");
            emit(CallDetailsState{.status = CallDetailsStatus::error, .errorMessage = kLoadError});
            co_return;
        }
        loaded(emit, *call, generation);
    } catch (...) {
        if (emit.isDone() || !current(emit, generation))
            co_return;
        emit(CallDetailsState{.status = CallDetailsStatus::error,
                              .errorMessage = describeException(std::current_exception())});
    }
}

// The page shows the call at once; each section then loads on its own.
void CallDetailsBloc::loaded(const Emitter<CallDetailsState>& emit, const Call& call,
                             unsigned generation) {
    // Nobody answered: the caller's voicemail is the recording, and there is no summary,
    // transcription or note of a conversation.
    if (abandonedQueueCall(call)) {
        // The address alone decides the section: without one the recording is unavailable at once
        // and no event is added.
        const std::string url = call.vmRecordingUrl.value_or("");
        emit(CallDetailsState{
            .status = CallDetailsStatus::loaded,
            .rights = _rights,
            .call = call,
            .recording = url.empty() ? SectionStatus::unavailable : SectionStatus::loading,
            .recordingError = url.empty() ? kNoRecording : "",
            .summary = SectionStatus::unavailable,
            .transcription = SectionStatus::unavailable,
            .note = SectionStatus::unavailable,
        });
        // The state is emitted before any event is added, since the section handlers look at the
        // shown call. Returning here also means that no AutoNote is read for an abandoned call.
        if (!url.empty())
            add(LoadVMRecordingEvent{call.id, url});
        return;
    }
    // The two are separate: an answered call without a recording still gets its note, but no
    // summary or transcription.
    const bool recording = recordingShown(call);
    const bool answered = !call.isMissed();
    // A summary or a transcription is asked of the service only for a user who has it.
    const bool summary = recording && _rights.summaryAllowed();
    const bool transcription = recording && _rights.callTranscription;
    emit(CallDetailsState{
        .status = CallDetailsStatus::loaded,
        .rights = _rights,
        .call = call,
        .recording = recording ? SectionStatus::loading : SectionStatus::unavailable,
        // Asked for once the player knows the recording's length (onAudioDuration).
        .summary = summary ? SectionStatus::initial : SectionStatus::unavailable,
        .transcription = transcription ? SectionStatus::initial : SectionStatus::unavailable,
        .note = answered ? SectionStatus::loading : SectionStatus::unavailable,
    });
    if (recording) {
        // The search starts at once, and the fallback only arms its timer. If this search finds
        // the recording, it cancels that timer.
        add(LoadCallRecordingEvent{call.id, kRecordingAttempts});
        add(FetchFallbackCallRecordingEvent{call.id});
    }
    // The generation travels with the event, so a note asked for by this load is dropped even if a
    // newer load begins before the handler runs.
    if (answered)
        add(LoadCallNoteEvent{call, generation});
    add(LoadAutoNoteEvent{});
}

// Searches for the recording's address a limited number of times. Several searches may overlap,
// started by the load, a live event or a timer, so each one has to respect what another has
// already found.
QCoro::Task<> CallDetailsBloc::onRecording(LoadCallRecordingEvent e,
                                           Emitter<CallDetailsState> emit) {
    if (shownCallId().empty())
        co_return;
    // A held address ends every later search.
    if (state().recording == SectionStatus::ready && !state().audioUrl.value_or("").empty())
        co_return;
    const unsigned generation = _generation;
    update(emit, [](CallDetailsState& s) { s.recording = SectionStatus::loading; });
    std::optional<std::string> url;
    // The wait comes only between attempts: with 3 attempts there are three requests and two
    // waits, and an address found at the second ends the loop. With 0 attempts nothing is asked
    // and the recording counts as not available.
    for (int left = e.attempts; left > 0 && !url; --left) {
        if (left < e.attempts) {
            co_await delay(*_deps.clock, kRecordingAttemptWait);
            if (emit.isDone() || !current(emit, generation))
                co_return;
        }
        auto pending = _deps.data->getCallRecordingUrl(e.cdrCallId);
        url = co_await std::move(pending);
        if (emit.isDone() || !current(emit, generation))
            co_return;
    }
    // The address is a time-limited access link: it is shown to the player, never logged.
    Log::d(std::string("CallDetailsBloc: recording ") + (url ? "found" : "not available") +
           " id=" + e.cdrCallId + " attempts=" + std::to_string(e.attempts));
    if (shownCallId().empty())
        co_return;
    reportAppEvent(std::string("call details recording ") + (url ? "found " : "not available ") +
                   e.cdrCallId);
    // Success ends the planned searches too. A failure leaves the timers alone, so a later search
    // can still find a recording that was stored slowly.
    if (url) {
        _recordingLoaded = true;
        cancelRecordingTimers();
    } else {
        _recordingLoaded = false;
    }
    update(emit, [&](CallDetailsState& s) {
        if (url) {
            s.recording = SectionStatus::ready;
            s.audioUrl = url;
            s.recordingError.clear();
        } else if (s.audioUrl.value_or("").empty()) {
            // A search that overlapped a successful one leaves its address playing.
            s.recording = SectionStatus::unavailable;
            s.recordingError = kNoRecording;
        }
    });
}

// Polls until the summary is no longer being produced, then decides between ready and unavailable.
// The lambda owns its copies of the ids because it is called again after waits.
QCoro::Task<> CallDetailsBloc::onSummary(RequestCallSummaryEvent e,
                                         Emitter<CallDetailsState> emit) {
    const auto contactId =
        e.call.contactMapping ? e.call.contactMapping->contactId : std::optional<std::string>();
    // A summary the status check has already brought is not asked again.
    auto polled = pollWhileProducing<std::optional<HistoricalSummary>>(
        emit, e.generation, &CallDetailsState::summary,
        [this, id = e.call.id, contactId] { return _deps.data->getCallSummary(id, contactId); },
        [](const std::optional<HistoricalSummary>& summary) {
            return summary && inProgress(summaryStatusOf(summary));
        });
    const auto answer = co_await std::move(polled);
    // The outer optional tells whether there is anything to apply. An answer that holds no summary
    // passes this test and makes the section unavailable below.
    if (!answer)
        co_return;
    const auto& summary = *answer;
    const std::string status = summaryStatusOf(summary);
    const std::string body = summary ? summary->summary.value_or("") : std::string();
    // A body with an empty status is accepted, as is one with "GENERATED". A body with any other
    // status, such as "FAILED", is not shown.
    const bool ready = summary && !body.empty() && (status.empty() || completed(status));
    update(emit, [&](CallDetailsState& s) {
        s.summary = ready ? SectionStatus::ready : SectionStatus::unavailable;
        s.summaryText = ready ? body : std::string();
        // The summary may carry the transcription when the service has no other.
        if (ready && s.rights.callTranscription && s.paragraphs.empty() &&
            !summary->paragraphs.empty()) {
            s.paragraphs = summary->paragraphs;
            // Marking the section ready also ends a transcription poll that is still running:
            // pollWhileProducing sees it after its next answer and gives up.
            s.transcription = SectionStatus::ready;
        }
    });
}

// Shared by the summary and the transcription; section names the state field to drive. It returns
// an answer only when the caller should apply it, and nullopt when the page has changed, the
// section is already ready or the polls ran out. The emitter is held by reference, so the caller
// has to await the task while its own emitter is alive.
template <class Answer>
QCoro::Task<std::optional<Answer>> CallDetailsBloc::pollWhileProducing(
    const Emitter<CallDetailsState>& emit, unsigned generation,
    SectionStatus CallDetailsState::*section, std::function<QCoro::Task<Answer>()> ask,
    std::function<bool(const Answer&)> producing) {
    if (!current(emit, generation) || state().*section == SectionStatus::ready)
        co_return std::nullopt;
    update(emit, [section](CallDetailsState& s) { s.*section = SectionStatus::loading; });
    // The first ask comes without a wait, and the bound is inclusive: if kProducingPolls were 5,
    // there would be up to six asks and five waits.
    for (int poll = 0; poll <= kProducingPolls; ++poll) {
        if (poll > 0) {
            co_await delay(*_deps.clock, kProducingPollWait);
            if (emit.isDone() || !current(emit, generation))
                co_return std::nullopt;
        }
        auto pending = ask();
        auto answer = co_await std::move(pending);
        if (emit.isDone() || !current(emit, generation))
            co_return std::nullopt;
        // The status check may have brought the section meanwhile: what the page holds stays.
        if (state().*section == SectionStatus::ready)
            co_return std::nullopt;
        // Anything not in progress ends the polling, an empty answer included. The caller decides
        // what it means for the section.
        if (!producing(answer))
            co_return std::optional<Answer>(std::move(answer));
        update(emit, [section](CallDetailsState& s) { s.*section = SectionStatus::producing; });
    }
    // Still being produced after the last poll: the page keeps saying so.
    co_return std::nullopt;
}

// Uses the same polling as onSummary, but the status matters only for going on; whether the
// section is ready depends on the paragraphs.
QCoro::Task<> CallDetailsBloc::onTranscription(LoadTranscriptionEvent e,
                                               Emitter<CallDetailsState> emit) {
    auto polled = pollWhileProducing<std::optional<TranscriptionAnswer>>(
        emit, e.generation, &CallDetailsState::transcription,
        [this, id = e.call.id] { return _deps.data->getTranscription(id, true); },
        [](const std::optional<TranscriptionAnswer>& answer) {
            return answer && inProgress(answer->status);
        });
    const auto polledAnswer = co_await std::move(polled);
    if (!polledAnswer)
        co_return;
    const auto& answer = *polledAnswer;
    // An answer marked as completed but without paragraphs has nothing to show and does not count
    // as ready.
    const bool ready = answer && !answer->paragraphs.empty();
    update(emit, [&](CallDetailsState& s) {
        if (ready) {
            s.paragraphs = answer->paragraphs;
            s.transcription = SectionStatus::ready;
        } else if (s.paragraphs.empty()) {
            s.transcription = SectionStatus::unavailable;
        }
    });
}

// Reads the note once, without polling or retries.
QCoro::Task<> CallDetailsBloc::onNote(LoadCallNoteEvent e, Emitter<CallDetailsState> emit) {
    // Notes are looked up by callId, while the recording, summary and transcription requests use
    // the call's id. The two must not be swapped.
    auto pending = _deps.data->getCallNotes(e.call.callId);
    const auto note = co_await std::move(pending);
    if (emit.isDone() || !current(emit, e.generation))
        co_return;
    // All the note fields are written together, so a missing note also clears the text, category
    // and creation time.
    update(emit, [&](CallDetailsState& s) {
        s.note = note ? SectionStatus::ready : SectionStatus::unavailable;
        s.noteText = note ? note->notes : std::string();
        s.noteCategory = note ? note->callCategory.value_or("") : std::string();
        s.noteCreated = note ? note->createdDateTime : std::string();
    });
}

// Needs a loaded call, whose id is copied before the wait because the state may change meanwhile.
// The status goes to loading first and is replaced only when the answer maps to one.
QCoro::Task<> CallDetailsBloc::onAutoNote(LoadAutoNoteEvent, Emitter<CallDetailsState> emit) {
    if (!_deps.getAutonote || state().status != CallDetailsStatus::loaded || !state().call)
        co_return;
    const unsigned generation = _generation;
    const std::string id = state().call->id;
    update(emit, [](CallDetailsState& s) { s.autoNoteStatus = AutoNoteStatus::loading; });
    auto pending = _deps.getAutonote(id);
    const auto note = co_await std::move(pending);
    if (emit.isDone() || !current(emit, generation))
        co_return;
    // No answer (none kept, or the read failed) offers a new request rather than a row that
    // waits for ever; an accepted note without text has nothing to show and stays loading.
    std::optional<AutoNoteStatus> status;
    // The accepted case is the only one that also needs text. A pending note gives pending and a
    // failed one gives error, whereas onNoteFromPanel maps both to initial.
    if (!note)
        status = AutoNoteStatus::initial;
    else if (note->isAccepted() && !note->autonote.value_or("").empty())
        status = AutoNoteStatus::accepted;
    else if (note->isPending())
        status = AutoNoteStatus::pending;
    else if (note->isRejected())
        status = AutoNoteStatus::rejected;
    else if (note->isGenerated())
        status = AutoNoteStatus::generated;
    else if (note->isNotFound())
        status = AutoNoteStatus::initial;
    else if (note->isFailed())
        status = AutoNoteStatus::error;
    Log::d("CallDetailsBloc: AI AutoNote id=" + id +
           " status=" + (note ? note->status.value_or("<none>") : std::string("<no answer>")));
    // An answer that matches none of the cases changes nothing: autoNote keeps its old value too.
    if (!status)
        co_return;
    update(emit, [&](CallDetailsState& s) {
        s.autoNote = note;
        s.autoNoteStatus = *status;
    });
}

// Stores the note only; autoNoteStatus stays as it was.
void CallDetailsBloc::onAutoNoteRequested(AutoNoteRequestedEvent e,
                                          Emitter<CallDetailsState> emit) {
    if (state().status != CallDetailsStatus::loaded || !state().call)
        return;
    update(emit, [&](CallDetailsState& s) { s.autoNote = std::move(e.note); });
}

// Takes over what the notes panel hands back, so no request is made. A missing note leaves the
// text on the page as it is, but a missing AutoNote does replace the held one and sets its status
// to initial.
void CallDetailsBloc::onNoteFromPanel(LoadNoteFromNotesBottomSheetEvent e,
                                      Emitter<CallDetailsState> emit) {
    if (shownCallId().empty())
        return;
    // Worked out before the update, because e.autoNote is moved into the state there and must not
    // be read afterwards.
    const auto status = !e.autoNote                 ? AutoNoteStatus::initial
                        : e.autoNote->isAccepted()  ? AutoNoteStatus::accepted
                        : e.autoNote->isRejected()  ? AutoNoteStatus::rejected
                        : e.autoNote->isGenerated() ? AutoNoteStatus::generated
                                                    : AutoNoteStatus::initial;
    update(emit, [&](CallDetailsState& s) {
        if (e.note) {
            s.noteText = e.note->notes;
            s.noteCategory = e.note->callCategory.value_or("");
            s.noteCreated = e.note->createdDateTime;
            s.note = SectionStatus::ready;
        }
        s.autoNote = std::move(e.autoNote);
        s.autoNoteStatus = status;
    });
}

QCoro::Task<> CallDetailsBloc::onEarlierCalls(LoadEarlierCallsEvent,
                                              Emitter<CallDetailsState> emit) {
    if (!state().call)
        co_return;
    if (!state().rights.earlierAllowed()) {
        update(emit, [](CallDetailsState& s) { s.earlier = SectionStatus::unavailable; });
        co_return;
    }
    const Call call = *state().call;
    const unsigned generation = _generation;
    update(emit, [](CallDetailsState& s) { s.earlier = SectionStatus::loading; });
    const auto contactId = call.contactId && !call.contactId->empty() ? call.contactId
                           : call.contactMapping ? call.contactMapping->contactId
                                                 : std::optional<std::string>();
    // The party is the callee whatever the direction (the caller is the user). The service keeps
    // its records' numbers in E.164, whatever form the call shows.
    auto number = call.calleePhoneNumber;
    if (number && !number->empty())
        number = PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(*number);
    auto pending = _deps.data->getHistoricalSummary(
        contactId, number,
        _deps.summaryUserIds ? _deps.summaryUserIds() : std::vector<std::string>{});
    const auto summaries = co_await std::move(pending);
    if (emit.isDone() || !current(emit, generation))
        co_return;
    std::vector<EarlierSummary> rows;
    for (const auto& s : summaries) {
        // The shown call is not one of its own earlier calls; empty entries show nothing.
        if (!s.summary || s.summary->empty() || (s.id && *s.id == call.id))
            continue;
        rows.push_back({s.id.value_or(""), s.createdAt == "null" ? std::string() : s.createdAt,
                        s.agent ? s.agent->fullName() : "", *s.summary});
    }
    // Newest first.
    std::stable_sort(
        rows.begin(), rows.end(),
        [](const EarlierSummary& a, const EarlierSummary& b) { return a.createdAt > b.createdAt; });
    update(emit, [&](CallDetailsState& s) {
        s.earlier = SectionStatus::ready;
        s.earlierCalls = std::move(rows);
    });
}

// Reads the text of the message left on an abandoned queue call. A second request is ignored while
// one is loading, but is allowed once that has ended.
QCoro::Task<> CallDetailsBloc::onVoicemail(LoadVoicemailTranscriptionEvent,
                                           Emitter<CallDetailsState> emit) {
    if (!state().call || !abandonedQueueCall(*state().call) ||
        state().voicemail == SectionStatus::loading)
        co_return;
    const Call call = *state().call;
    const unsigned generation = _generation;
    update(emit, [](CallDetailsState& s) { s.voicemail = SectionStatus::loading; });
    auto pending = _deps.data->getQueueVoicemail(call.interactionId.value_or(""));
    // This local hides the helper text() for the rest of the method.
    const auto text = co_await std::move(pending);
    if (emit.isDone() || !current(emit, generation))
        co_return;
    const auto paragraphs = text && !text->empty()
                                ? voicemailParagraphs(*text)
                                : std::optional<std::vector<TranscribedParagraph>>();
    Log::d("CallDetailsBloc: voicemail transcription " +
           (paragraphs ? std::to_string(paragraphs->size()) + " paragraphs"
                       : std::string("not available")) +
           " id=" + call.id);
    // The voicemail shares the paragraphs and the transcription section with answered calls.
    // loaded() set that section to unavailable, so it has to be made ready here; on failure only
    // the voicemail's own status changes.
    update(emit, [&](CallDetailsState& s) {
        if (paragraphs && !paragraphs->empty()) {
            s.paragraphs = *paragraphs;
            s.transcription = SectionStatus::ready;
            s.voicemail = SectionStatus::ready;
        } else {
            s.voicemail = SectionStatus::unavailable;
        }
    });
}

}  // namespace vennari::call_details
