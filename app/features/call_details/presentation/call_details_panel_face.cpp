// The transcription, summary and earlier-calls panels over the page's state holder.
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
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"
#include "app/utils/date_time_text.h"
#include "app/utils/formatter.h"
#include "app/utils/phone_number_formatter.h"
#include "platform/device_info/device_info.h"

namespace vennari::call_details {

namespace {
using faces_support::paragraphTime;
using faces_support::q;
using faces_support::sentenceText;
using faces_support::speakerLine;
}  // namespace

// --- The panels ------------------------------------------------------------------------

CallDetailsPanelFace::CallDetailsPanelFace(QObject* parent)
    : ScopedFace(parent),
      _paragraphs({"speaker", "time", "body"}),
      _earlier({"date", "timeAndAgent", "summary"}) {}

// Teardown cancels the timer before following stops; the timer's callback and the refresh callback
// both hold a bare this, so neither may outlive the panel.
CallDetailsPanelFace::~CallDetailsPanelFace() {
    // A panel closed while a confirmation runs: the feedback is stored, the next panel shows it.
    endConfirmation();
    _followed.stop();
}

// Drops the timer and the two pending fields together, so a pending answer is never left without
// the call it belongs to. Calling it with nothing pending changes nothing. It emits no signal; a
// caller that needs the face to update calls refresh itself.
void CallDetailsPanelFace::endConfirmation() {
    if (_confirmation && _scope)
        _scope->clock().cancelTimer(*_confirmation);
    _confirmation.reset();
    _pending.clear();
    _pendingCallId.clear();
}

// Finds the scope and follows the page's state holder, so that refresh runs on the holder's
// changes. Until then _scope may be null, which is why the other methods test it before use.
void CallDetailsPanelFace::complete() {
    _scope = engineScope<CallDetailsScope>();
    _followed.start(_scope, this, [this] { refresh(); });
}

// The kind decides which rows refresh builds and which section status reads, so a change rebuilds
// at once instead of waiting for the next state. A confirmation under way survives the switch, and
// its timer goes on.
void CallDetailsPanelFace::setKind(const QString& kind) {
    if (kind == _kind)
        return;
    _kind = kind;
    refresh();
}

// A non-null result means the state has a call, and callers rely on that to dereference s->call
// unchecked. The pointer leads into the holder's own state, so use it within one method and don't
// store it.
const CallDetailsState* CallDetailsPanelFace::shown() const {
    return _followed && _followed->state().call ? &_followed->state() : nullptr;
}

// Rebuilds everything from the current state. Both row lists start empty and _feedback is cleared,
// so whatever the current kind doesn't fill shows nothing left over from the previous kind or
// call.
void CallDetailsPanelFace::refresh() {
    const auto* s = shown();
    std::vector<history::Row> paragraphs;
    std::vector<history::Row> earlier;
    _feedback.clear();
    if (s) {
        if (_kind == QLatin1String("transcription")) {
            int index = 0;
            for (const auto& p : s->paragraphs) {
                history::Row row;
                row.insert("key", QString::number(index++));
                row.insert("speaker", q(speakerLine(p)));
                // On screen the time counts from the call's creation, unlike copy, which counts
                // from the answer. A call created at 14:05:10 local time with a paragraph starting
                // at 62.7 s shows 14:06:12, since the fraction is cut off.
                row.insert("time", q(paragraphTime(s->call->createdAt, p)));
                row.insert("body", q(sentenceText(p)));
                paragraphs.push_back(std::move(row));
            }
        } else if (_kind == QLatin1String("earlier")) {
            int index = 0;
            for (const auto& e : s->earlierCalls) {
                history::Row row;
                // An entry without an id takes its position as key. The index advances for entries
                // with an id too, so an id-less entry in third place gets "2" whatever stands
                // before it.
                row.insert("key", e.id.empty() ? QString::number(index) : q(e.id));
                ++index;
                const auto lines = historicalSummaryLines(historicalSummaryOf(e));
                row.insert("date", q(lines.date));
                row.insert("timeAndAgent", q(lines.timeAndAgent));
                row.insert("summary", q(lines.summary));
                earlier.push_back(std::move(row));
            }
        } else if (_kind == QLatin1String("summary") && _scope) {
            // The feedback being confirmed is stored already; it shows as given once its
            // confirmation has run. Another call's panel ends it.
            if (!_pending.isEmpty() && _pendingCallId != s->call->id)
                endConfirmation();
            // While an answer is being confirmed _feedback stays empty, although the store already
            // holds it.
            if (_pending.isEmpty())
                readStoredFeedback(s->call->id);
        }
    } else {
        endConfirmation();
    }
    // Both lists are replaced before the signal, so whoever reacts to stateChanged reads rows,
    // feedback and count that agree.
    _paragraphs.setRows(std::move(paragraphs));
    _earlier.setRows(std::move(earlier));
    Q_EMIT stateChanged();
}

bool CallDetailsPanelFace::voicemail() const {
    const auto* s = shown();
    return s && s->call && _kind == QLatin1String("transcription") && abandonedQueueCall(*s->call);
}

namespace {
constexpr faces_support::ShownByStatus<CallDetailsPanelFace::Status> panelStatus{
    .initial = CallDetailsPanelFace::Loading,
    .loading = CallDetailsPanelFace::Loading,
    .producing = CallDetailsPanelFace::Producing,
    .ready = CallDetailsPanelFace::Ready,
    .unavailable = CallDetailsPanelFace::Unavailable};
}  // namespace

// None stands for no call or an unknown kind; a section whose loading hasn't begun reads as
// Loading.
CallDetailsPanelFace::Status CallDetailsPanelFace::status() const {
    const auto* s = shown();
    if (!s)
        return None;
    if (_kind == QLatin1String("summary"))
        return panelStatus(s->summary);
    if (_kind == QLatin1String("transcription"))
        return panelStatus(s->transcription);
    if (_kind == QLatin1String("earlier"))
        return panelStatus(s->earlier);
    return None;
}

QString CallDetailsPanelFace::summaryText() const {
    const auto* s = shown();
    return s ? q(s->summaryText) : QString();
}

// A summary panel counts 0, because refresh fills the paragraphs for the transcription kind only.
int CallDetailsPanelFace::count() const {
    return _kind == QLatin1String("earlier") ? _earlier.count() : _paragraphs.count();
}

// Takes one answer per call: _feedback blocks a second once the first shows as given, _pending
// blocks it during the confirmation, and saveOnce decides when another view was quicker.
void CallDetailsPanelFace::giveFeedback(bool positive) {
    const auto* s = shown();
    if (!s || !_scope || _kind != QLatin1String("summary") || !_feedback.isEmpty() ||
        !_pending.isEmpty())
        return;
    const Call& c = *s->call;
    CallSummaryFeedbackRecord record;
    record.cdrCallId = c.id;
    record.feedback =
        positive ? CallSummaryFeedbackValue::positive : CallSummaryFeedbackValue::negative;
    record.callId = c.callId;
    // The signed-in user's id wins; without the hook, or when it returns an empty id, the call's
    // own userId is recorded.
    const std::string own = _scope->hooks().ownUserId ? _scope->hooks().ownUserId() : "";
    record.userId = own.empty() ? c.userId : std::optional<std::string>(own);
    // An empty contactId counts as missing: "" with a mapping records the mapping's contactId, and
    // "" without one records nothing.
    record.contactId = c.contactId && !c.contactId->empty() ? c.contactId
                       : c.contactMapping                   ? c.contactMapping->contactId
                                                            : std::nullopt;
    record.interactionId = c.interactionId;
    record.savedAt = _scope->clock().now();
    CallSummaryFeedbackRepository store(_scope->storage());
    bool saved = false;
    try {
        saved = store.saveOnce(record);
    } catch (...) {
        // Not stored: the thumbs stay as they were, to be given again.
        Log::d("[CallSummaryFeedback] step=save-failed cdrCallId=" + c.id +
               " error=" + errorText(std::current_exception()));
        return;
    }
    if (!saved) {
        // Given meanwhile from another view of the call: that one shows, nothing is reported.
        Log::d("[CallSummaryFeedback] step=ui-blocked-already-saved cdrCallId=" + c.id);
        readStoredFeedback(c.id);
    } else {
        // Tracked only after a save that took effect, so a refused or failed one reports nothing.
        const auto package = platform::packageInfo();
        _scope->track("call_summary_feedback",
                      summaryFeedbackProperties(c, positive, own, package.versionWithBuild()));
        // Stored: confirmed for a moment before it shows as given.
        _pending = QString::fromLatin1(feedbackName(record.feedback));
        _pendingCallId = c.id;
        _confirmation = _scope->clock().startTimer(kConfirmation, [this] {
            // The timer has already fired, so its handle is dropped first; otherwise
            // endConfirmation would cancel a timer that is no longer running. With _pending
            // cleared, the refresh then reads the answer from the store.
            _confirmation.reset();
            endConfirmation();
            refresh();
        });
    }
    refresh();
}

// A failed read leaves _feedback as it was, which is empty when refresh calls, so the thumbs show
// as not given. It emits nothing itself; refresh does.
void CallDetailsPanelFace::readStoredFeedback(const std::string& cdrCallId) {
    try {
        CallSummaryFeedbackRepository store(_scope->storage());
        if (const auto stored = store.getByCdrCallIdSync(cdrCallId))
            _feedback = QString::fromLatin1(feedbackName(stored->feedback));
    } catch (...) {
        Log::d("[CallSummaryFeedback] step=load-failed cdrCallId=" + cdrCallId +
               " error=" + errorText(std::current_exception()));
    }
}

// Copies what the current kind shows, and does nothing when there is no call, no copy hook or no
// text to copy.
void CallDetailsPanelFace::copy() {
    const auto* s = shown();
    if (!s || !_scope || !_scope->hooks().copyText)
        return;
    // The copy's notice waits for its "Ok" (or 4 s).
    const auto told = [this](const std::string& text) {
        if (_scope->hooks().notice)
            _scope->hooks().notice(text);
        else if (_scope->hooks().toast)
            _scope->hooks().toast(text);
    };
    if (_kind == QLatin1String("summary") && !s->summaryText.empty()) {
        _scope->hooks().copyText(s->summaryText);
        told("Summary copied to the clipboard");
    } else if (_kind == QLatin1String("transcription") && !s->paragraphs.empty()) {
        // Each paragraph's time counts from when the call was answered; a call without an
        // answer time counts from 00:00:00, so the times read as offsets into the recording
        // rather than as clock times the call never had.
        DateTime start = fromLocalCivil({.year = 2000, .month = 1, .day = 1});
        // An answer time that doesn't parse keeps the midnight base as well.
        if (s->call->answeredAt)
            if (const auto answered = parseDateTime(*s->call->answeredAt))
                start = *answered;
        _scope->hooks().copyText(transcriptionText(s->paragraphs, start));
        told("Transcription copied to the clipboard");
    } else if (_kind == QLatin1String("earlier") && s->earlier == SectionStatus::ready) {
        // Readiness is tested here, not the list, so a ready section without earlier calls is
        // still copied and announced.
        _scope->hooks().copyText(earlierCallsText(s->earlierCalls));
        told("Historical summary copied to the clipboard");
    }
}

}  // namespace vennari::call_details
