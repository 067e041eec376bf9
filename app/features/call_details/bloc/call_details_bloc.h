// CallDetailsBloc: the state of one opened call details page. It takes the call from the
// route's map (or fetches it by its id, with two retries a second apart), checks a link's call
// against what the service lets the user see, and then loads the call's sections: the
// recording's address, the AI summary and the transcription (both re-asked while the service
// is still producing them), the call note, and on request the summaries of earlier calls with
// the same contact. What the service refuses or does not have shows as unavailable; nothing is
// inferred beyond its answers.
//
// A recording is stored some time after its call ended, so a page opened at hang-up searches
// for it from three sides: at load, on the live-call feed's "call_ended" (10 s later) and
// "call_recording_available" events for the shown call, and 16 s after load when no live event
// came. An abandoned queue call's voicemail address comes with the call; only its length is
// read, from the WAV header.
//
// UI thread; owned by the page's face, which closes it when the page goes. The data source
// and the clock outlive it.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/bloc.h"
#include "app/core/state/broadcast_stream.h"
#include "app/core/state/subscription.h"
#include "app/entities/models/auto_note.h"
#include "app/entities/models/call.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/note.h"
#include "app/entities/models/transcribed_paragraph.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

namespace vennari::call_details {

class CallDetailsRemoteDatasource;

enum class CallDetailsStatus { initial, loading, loaded, error, denied };

// One section's progress: producing means the service is still working on it (a summary or
// transcription in progress); unavailable means it answered none, refused or failed.
enum class SectionStatus { initial, loading, producing, ready, unavailable };

// An earlier call's summary as the "Earlier calls" panel lists it.
struct EarlierSummary {
    std::string id;
    std::string createdAt;  // ISO-8601 text, or empty
    std::string agent;
    std::string summary;
    bool operator==(const EarlierSummary&) const = default;
};

// The call's AI AutoNote as the page offers it: being read, written on the service (pending),
// waiting for the user's review (generated), kept (accepted), deleted (rejected), or the
// service failed to write it (error). Initial: none yet, one can be asked for.
enum class AutoNoteStatus { initial, loading, pending, generated, accepted, rejected, error };

// What the user's and the company's settings and the plan let the page ask for and offer, read
// at each load (the AI AutoNote row reads its own rights). Nothing is granted by default.
struct CallDetailsRights {
    bool callSummary = false;           // the user's call-summary setting
    bool callTranscription = false;     // the user's call-transcription setting
    bool companySummary = false;        // the company's call summary is on
    bool summaryPlanRestricted = true;  // the plan lacks the call summary
    // The call's summary may be asked for and shown.
    bool summaryAllowed() const { return callSummary && !summaryPlanRestricted; }
    // Earlier calls' summaries may be asked for and shown.
    bool earlierAllowed() const { return summaryAllowed() && companySummary; }
    bool operator==(const CallDetailsRights&) const = default;
};

struct CallDetailsState {
    CallDetailsStatus status = CallDetailsStatus::initial;
    CallDetailsRights rights;
    std::optional<Call> call;
    std::optional<std::string> errorMessage;
    // Producing: a live event announced the recording, which is still being stored.
    SectionStatus recording = SectionStatus::initial;
    std::optional<std::string> audioUrl;
    // Why the recording is unavailable, once a search ended without one.
    std::string recordingError;
    // The recording's length in seconds, once known (0: not known).
    double audioDuration = 0;
    SectionStatus summary = SectionStatus::initial;
    std::string summaryText;
    SectionStatus transcription = SectionStatus::initial;
    std::vector<TranscribedParagraph> paragraphs;
    SectionStatus note = SectionStatus::initial;
    std::string noteText;
    std::string noteCategory;  // the note's call category, or empty
    std::string noteCreated;   // when the note was written, ISO-8601 text, or empty
    SectionStatus earlier = SectionStatus::initial;
    std::vector<EarlierSummary> earlierCalls;
    // An abandoned queue call's voicemail transcription: loading while it is read, ready once
    // its paragraphs are in `paragraphs`, unavailable when the service has none.
    SectionStatus voicemail = SectionStatus::initial;
    AutoNoteStatus autoNoteStatus = AutoNoteStatus::initial;
    std::optional<AutoNote> autoNote;
    bool operator==(const CallDetailsState&) const = default;
};

// The recording section shows: the call was answered, recorded, has a length, and its consent
// was not declined (a call with consent shows whether or not the company asks for it).
bool recordingShown(const Call& call);
// A queue call that nobody answered: its page shows the caller's voicemail instead.
bool abandonedQueueCall(const Call& call);
// Consent to record was asked and declined: the page says the recording is unavailable.
bool consentDeclined(const Call& call);

struct CallDetailsDeps {
    CallDetailsRemoteDatasource* data = nullptr;
    Clock* clock = nullptr;
    // The user ids whose earlier summaries the panel asks for (empty: the service decides).
    std::function<std::vector<std::string>()> summaryUserIds;
    // Reads the call's AI AutoNote by its record id; empty: the page has no AutoNote.
    std::function<QCoro::Task<std::optional<AutoNote>>(std::string cdrCallId)> getAutonote;
    // The user's rights as stored now; empty: none.
    std::function<CallDetailsRights()> rights;
    // The live-call feed and the signed-in user's id, whose events about the shown call start
    // a recording search; none: only the searches at load and after 16 s.
    BroadcastStream<graphql::LiveCallResult>* liveCalls = nullptr;
    std::function<std::string()> ownUserId;
};

// Events. The section events carry the load they belong to, so a late answer for a page that
// has moved on to another call is dropped.
struct LoadCallDetailsEvent {
    Json arguments;  // the route's map: {"id", "isDeepLink", "call_data", ...}
};
struct ResetCallDetailsEvent {};
struct LoadEarlierCallsEvent {};
// Reads the shown abandoned queue call's voicemail transcription; one read at a time.
struct LoadVoicemailTranscriptionEvent {};
// Asks for the shown call's recording address up to `attempts` times, 200 ms apart.
struct LoadCallRecordingEvent {
    std::string cdrCallId;
    int attempts = 0;
};
// A "call_ended" event told that the shown call's recording is being stored.
struct CallRecordingFoundEvent {};
// Arms the 16 s search that runs when no live event told of the recording.
struct FetchFallbackCallRecordingEvent {
    std::string cdrCallId;
};
// An abandoned queue call's voicemail: its address is shown, its length read from the header.
struct LoadVMRecordingEvent {
    std::string cdrCallId;
    std::string recordingUrl;
};
// Asks whether the shown call's summary and transcription are done (once the recording plays);
// one check per call at a time.
struct CheckSummaryTranscriptionStatusEvent {
    std::string cdrCallId;
    std::optional<std::string> contactId;
};
// The player learned the recording's length; the first time, the summary and the transcription
// are asked for.
struct UpdateAudioDurationEvent {
    double seconds = 0;
};
struct RequestCallSummaryEvent {
    Call call;
    unsigned generation = 0;
};
struct LoadTranscriptionEvent {
    Call call;
    unsigned generation = 0;
};
// The user asked for the shown call's summary (its row's Request): asked again unless it is
// there or on its way.
struct AskCallSummaryEvent {};
// The same for the transcription.
struct AskTranscriptionEvent {};
struct LoadCallNoteEvent {
    Call call;
    unsigned generation = 0;
};
// A note the notes panel saved, or the panel closed after the call without one: the call it
// was for (its platform call id, its record id), the note and the AI AutoNote the panel held.
struct PanelSavedNote {
    std::string sessionId;
    std::string cdrCallId;
    std::optional<Note> note;
    std::optional<AutoNote> autoNote;
};
// The notes panel saved the shown call's note: the page shows it (and the AI AutoNote the
// panel held) without asking the service.
struct LoadNoteFromNotesBottomSheetEvent {
    std::optional<Note> note;
    std::optional<AutoNote> autoNote;
};
// Reads the shown call's AI AutoNote again (after a request, a decision or a failed wait).
struct LoadAutoNoteEvent {};
// The note the service answered a request with becomes the call's, its status unchanged.
struct AutoNoteRequestedEvent {
    AutoNote note;
};

class CallDetailsBloc : public Bloc<CallDetailsState> {
public:
    static constexpr int kLoadRetries = 2;
    static constexpr int kRecordingAttempts = 2;          // at load and on "available"
    static constexpr int kEndedRecordingAttempts = 6;     // 10 s after "call_ended"
    static constexpr int kFallbackRecordingAttempts = 4;  // 16 s after load, no live event
    static constexpr auto kRecordingAttemptWait = std::chrono::milliseconds(200);
    static constexpr auto kEndedRecordingWait = std::chrono::seconds(10);
    static constexpr auto kFallbackRecordingWait = std::chrono::seconds(16);
    static constexpr const char* kNoRecording = "No recording available for this call";
    static constexpr int kProducingPolls = 5;
    static constexpr auto kRetryWait = std::chrono::seconds(1);
    static constexpr auto kProducingPollWait = std::chrono::seconds(10);
    static constexpr const char* kLoadError = "Unable to load call details. Please try again.";

    explicit CallDetailsBloc(CallDetailsDeps deps);
    ~CallDetailsBloc() override;
    // Stops the live feed and both recording timers.
    void close() override;

    // `arguments` are a link's to the call that a link opened and that shows now: loading them
    // reloads nothing, only the panel the link asks for opens (its page's work).
    bool showsLinkedCall(const Json& arguments) const;

private:
    QCoro::Task<> onLoad(LoadCallDetailsEvent e, Emitter<CallDetailsState> emit);
    void onReset(ResetCallDetailsEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onRecording(LoadCallRecordingEvent e, Emitter<CallDetailsState> emit);
    void onRecordingFound(CallRecordingFoundEvent e, Emitter<CallDetailsState> emit);
    void onFallbackRecording(FetchFallbackCallRecordingEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onVoicemailRecording(LoadVMRecordingEvent e, Emitter<CallDetailsState> emit);
    void onAudioDuration(UpdateAudioDurationEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onStatusCheck(CheckSummaryTranscriptionStatusEvent e,
                                Emitter<CallDetailsState> emit);
    void onLiveCall(const graphql::LiveCallResult& event);
    void markRecordingLiveEventReceived();
    void cancelRecordingTimers();
    // The shown call's record id, or empty.
    std::string shownCallId() const;
    QCoro::Task<> onSummary(RequestCallSummaryEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onTranscription(LoadTranscriptionEvent e, Emitter<CallDetailsState> emit);
    void onAskSummary(AskCallSummaryEvent e, Emitter<CallDetailsState> emit);
    void onAskTranscription(AskTranscriptionEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onNote(LoadCallNoteEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onEarlierCalls(LoadEarlierCallsEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onVoicemail(LoadVoicemailTranscriptionEvent e, Emitter<CallDetailsState> emit);
    QCoro::Task<> onAutoNote(LoadAutoNoteEvent e, Emitter<CallDetailsState> emit);
    void onAutoNoteRequested(AutoNoteRequestedEvent e, Emitter<CallDetailsState> emit);
    void onNoteFromPanel(LoadNoteFromNotesBottomSheetEvent e, Emitter<CallDetailsState> emit);
    // True while the holder is open and `generation` is still the page's load. A task resumed
    // after the holder died tests `emit.isDone()` first: a member call on it would be undefined.
    bool current(const Emitter<CallDetailsState>& emit, unsigned generation) const;
    // Emits the current state changed by `change`.
    void update(const Emitter<CallDetailsState>& emit,
                const std::function<void(CallDetailsState&)>& change);
    void loaded(const Emitter<CallDetailsState>& emit, const Call& call, unsigned generation);
    // Asks for a section of the page (`ask`) until its answer is no longer being produced, up
    // to kProducingPolls more times kProducingPollWait apart, the section saying "producing"
    // meanwhile. The last answer; none when the page moved on, the section was ready before or
    // became ready meanwhile, or it was still being produced after the last poll.
    template <class Answer>
    QCoro::Task<std::optional<Answer>> pollWhileProducing(
        const Emitter<CallDetailsState>& emit, unsigned generation,
        SectionStatus CallDetailsState::*section, std::function<QCoro::Task<Answer>()> ask,
        std::function<bool(const Answer&)> producing);

    CallDetailsDeps _deps;
    unsigned _generation = 0;
    CallDetailsRights _rights;  // as read at the last load
    // The id of the link whose call shows, once its load landed; cleared at each fresh load.
    std::string _linkedCallId;
    Subscription _liveCalls;
    // The recording search of the shown call; cleared at each fresh load.
    bool _recordingLoaded = false;
    bool _recordingLiveEventReceived = false;
    // The summary and transcription have been asked for since the recording's length is known.
    bool _summaryRequested = false;
    std::optional<Clock::TimerId> _recordingTimer;  // 10 s after "call_ended"
    std::optional<Clock::TimerId> _fallbackTimer;   // 16 s after load
    std::set<std::string> _statusChecksInFlight;
};

}  // namespace vennari::call_details
