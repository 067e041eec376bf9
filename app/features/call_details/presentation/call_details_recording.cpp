// The page's recording row (with its download and the consent answer) and the note's row.
#include "app/features/call_details/presentation/call_details_faces.h"

#include <QPointer>
#include <QQmlEngine>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/core/state/run_detached.h"
#include "app/features/call_details/bloc/assistant_row_cubit.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/bloc/call_summary_feedback_repository.h"
#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/features/call_details/presentation/call_details_faces_support.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/call_details/presentation/historical_summary_face.h"
#include "app/features/history/presentation/history_actions.h"
#include "app/features/history/presentation/history_rows.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"
#include "app/utils/formatter.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/device_info/device_info.h"

namespace vennari::call_details {

namespace {
using faces_support::q;
using faces_support::sectionOf;
}  // namespace

bool CallDetailsFace::recordingShown() const {
    const auto* s = shown();
    // The voicemail shows while its length is read, and not at all without an address.
    if (s && s->call && abandonedQueueCall(*s->call))
        return s->recording != SectionStatus::unavailable;
    // The namespace is spelled out because the bare name would find this member function, which
    // takes no argument.
    return s && s->call && call_details::recordingShown(*s->call);
}

bool CallDetailsFace::abandoned() const {
    const auto* s = shown();
    return s && s->call && abandonedQueueCall(*s->call);
}

QString CallDetailsFace::recordingTitle() const {
    return abandoned() ? QStringLiteral("VOICEMAIL RECORDING") : QStringLiteral("CALL RECORDING");
}

// The order of the tests matters: abandoned() is true only with a state and a call, so what
// follows can dereference both. Any voicemail status but loading gives RowReady, so a read that
// ended without a transcription can be asked for again.
CallDetailsFace::RowStatus CallDetailsFace::voicemailStatus() const {
    const auto* s = shown();
    // The voicemail's address comes with the call; its transcription need not wait for the
    // recording's length.
    if (!abandoned() || !s->call->isQueueCall() || s->call->vmRecordingUrl.value_or("").empty())
        return RowUnavailable;
    return s->voicemail == SectionStatus::loading ? RowLoading : RowReady;
}

// Listens first and asks for the read last, so the loading state that starts it cannot be missed.
// The RowReady test also turns away a second request while a read is under way.
void CallDetailsFace::openVoicemailTranscription() {
    const auto* s = shown();
    if (!_bloc || !s || !s->call || voicemailStatus() != RowReady)
        return;
    _scope->track("View Transcription");
    // A copy, because the listener runs later, when the page's state may hold another call.
    const Call call = *s->call;
    // Reacts once, to the state that ends this read (the stream may copy its listener, so the
    // progress is kept outside it).
    auto progress = std::make_shared<int>(0);  // 1: read under way, 2: answered
    _voicemailRead = _bloc->listen([this, call, progress](const CallDetailsState& next) {
        // Progress never falls from 2 back to 1, so a later read cannot wake this listener. For
        // example, loading sets 1, ready sets 2 and opens the panel, and a further ready is
        // ignored.
        if (next.voicemail == SectionStatus::loading) {
            *progress = std::max(*progress, 1);
            return;
        }
        // At 0 this is a state from before the read, such as a new recording length, and must not
        // be taken for the answer.
        if (*progress != 1 || !_scope)
            return;
        *progress = 2;
        // The page moved on to another call before the read answered: nothing to tell.
        if (!next.call || next.call->id != call.id)
            return;
        if (next.voicemail == SectionStatus::ready && _scope->hooks().openPanel)
            _scope->hooks().openPanel(CallDetailsPanel::transcription, call);
        else if (_scope->hooks().toast)
            _scope->hooks().toast("Transcription is \r\nnot available");
    });
    _bloc->add(LoadVoicemailTranscriptionEvent{});
}

bool CallDetailsFace::consentDeclined() const {
    const auto* s = shown();
    return s && s->call && call_details::consentDeclined(*s->call);
}

CallDetailsFace::Section CallDetailsFace::recordingStatus() const {
    const auto* s = shown();
    return s ? sectionOf(s->recording) : SectionLoading;
}

QString CallDetailsFace::recordingLength() const {
    const auto* s = shown();
    // The cast drops a fraction: 65.9 seconds are formatted as 65, while 0.6 becomes 0 and gives
    // an empty string.
    const auto whole = s ? static_cast<std::int64_t>(s->audioDuration) : 0;
    if (whole <= 0)
        return {};
    return q(Formatter::timeLimitFormat(std::chrono::seconds(whole)));
}

QString CallDetailsFace::noteCategory() const {
    const auto* s = shown();
    return s && s->note == SectionStatus::ready ? q(ascii::trim(s->noteCategory)) : QString();
}

QString CallDetailsFace::noteTime() const {
    const auto* s = shown();
    if (!s || s->note != SectionStatus::ready || s->noteCreated.empty())
        return {};
    // An exception from the formatter must not leave this getter, so a time that cannot be
    // formatted reads as empty.
    try {
        return q(Formatter::dateTimeFormat(s->noteCreated, false));
    } catch (...) {
        return {};
    }
}

CallDetailsFace::Consent CallDetailsFace::consentAnswer() const {
    const auto* s = shown();
    // consentGranted has three readings, so its presence is tested before its value: unset gives
    // NoConsent, true ConsentReceived and false ConsentDeclined.
    if (!s || !s->call || !s->call->consentGranted)
        return NoConsent;
    return *s->call->consentGranted ? ConsentReceived : ConsentDeclined;
}

// download() and runDownload() dereference the hook, the call and the address on the strength of
// this test, so a condition dropped here is needed there.
bool CallDetailsFace::downloadOffered() const {
    const auto* s = shown();
    return _scope && _scope->hooks().downloadRecording && s && s->call &&
           s->recording == SectionStatus::ready && !s->audioUrl.value_or("").empty();
}

QString CallDetailsFace::downloadMessage() const {
    const auto* s = shown();
    const bool voicemail = s && s->call && abandonedQueueCall(*s->call);
    return QStringLiteral("Your ") +
           (voicemail ? QStringLiteral("voicemail") : QStringLiteral("call recording")) +
           QStringLiteral(" has been downloaded successfully.");
}

void CallDetailsFace::download() {
    if (!downloadOffered() || _downloadStatus == Downloading)
        return;
    const auto* s = shown();
    runDetached(runDownload(*s->audioUrl, s->call->id));
}

// The strings are taken by value so that the coroutine owns them; references into the page's state
// could dangle once the state changes.
QCoro::Task<> CallDetailsFace::runDownload(std::string url, std::string name) {
    // The face may be destroyed while the save is awaited. The pointer is null then, and no member
    // may be touched after the wait before it is checked.
    QPointer<CallDetailsFace> self(this);
    // Set before the wait, so download() ignores a second request while this one runs.
    _downloadStatus = Downloading;
    Q_EMIT stateChanged();
    auto saving = _scope->hooks().downloadRecording(std::move(url), std::move(name));
    const auto folder = co_await std::move(saving);
    if (!self)
        co_return;
    _downloadedFolder = folder.value_or("");
    // Success is the presence of a folder, not its text; none means failure, which is also told by
    // a toast.
    _downloadStatus = folder ? DownloadCompleted : DownloadFailed;
    if (!folder && _scope && _scope->hooks().toast)
        _scope->hooks().toast("The recording could not be downloaded.");
    Q_EMIT stateChanged();
}

void CallDetailsFace::showDownloadedFile() {
    if (_scope && _scope->hooks().showFolder)
        _scope->hooks().showFolder(_downloadedFolder);
    closeDownloadDialog();
}

void CallDetailsFace::closeDownloadDialog() {
    _downloadStatus = DownloadIdle;
    Q_EMIT stateChanged();
}

// Once the recording plays, its summary and transcription may be done: they are checked.
void CallDetailsFace::lengthKnown(double seconds) {
    const auto* s = shown();
    if (!_bloc || seconds <= 0 || !s || !s->call)
        return;
    // An abandoned queue call skips the summary check and only has its length passed on. A call
    // without a contact mapping is checked with no contact id.
    if (!abandonedQueueCall(*s->call)) {
        const auto& call = *s->call;
        _bloc->add(CheckSummaryTranscriptionStatusEvent{
            call.id, call.contactMapping ? call.contactMapping->contactId : std::nullopt});
    }
    _bloc->add(UpdateAudioDurationEvent{seconds});
}

QString CallDetailsFace::recordingError() const {
    const auto* s = shown();
    return s ? q(s->recordingError) : QString();
}

QString CallDetailsFace::audioUrl() const {
    const auto* s = shown();
    return s && s->audioUrl ? q(*s->audioUrl) : QString();
}

}  // namespace vennari::call_details
