/*
 * Drives one notes panel: it finds which call the panel was opened for, opens that call's notes in
 * the matching bloc, and turns the bloc's state and the call's progress into the labels, lists and
 * flags the view shows. build must find a request first; until then state() is null and the view's
 * actions do nothing. The AI AutoNote has its own phase beside the bloc's state: waiting for the
 * recording, ready, generating, then generated or failed. Saving, cancelling and closing lead to
 * the same dismiss hook, with a question first if a typed note would be lost. The waits are
 * coroutines that may outlast the panel, so they check that it still exists before touching it
 * again.
 */
#include "app/features/notes/presentation/notes_sheet_face.h"

#include <QPointer>
#include <QQmlEngine>
#include <exception>
#include <optional>
#include <vector>

#include "app/core/state/run_detached.h"
#include "app/features/notes/bloc/notes_category_bloc.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::notes {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// The names of a picker's options (templates or categories), in their order.
template <class Option>
QStringList optionNames(const std::vector<Option>& options) {
    QStringList names;
    for (const auto& option : options)
        names << qs(option.name);
    return names;
}

// Where the chosen option stands among the options; -1 for none or one no longer offered.
template <class Option>
int optionIndex(const std::vector<Option>& options, const std::optional<Option>& chosen) {
    if (!chosen)
        return -1;
    for (size_t i = 0; i < options.size(); ++i)
        if (options[i] == *chosen)
            return int(i);
    return -1;
}

}  // namespace

NotesSheetFace::NotesSheetFace(QObject* parent) : ScopedFace(parent) {}

// Both subscriptions call lambdas that hold `this`, so they must end before the object does.
NotesSheetFace::~NotesSheetFace() {
    _calls.cancel();
    _states.cancel();
}

// Reads the request once and keeps it for the panel's lifetime. With no request it stops before
// subscribing or loading anything, and the panel stays empty.
void NotesSheetFace::build(NotesScope&) {
    const auto& hooks = _scope->hooks();
    _request = hooks.request ? hooks.request() : std::nullopt;
    if (!_request)
        return;
    auto& holder = bloc();
    std::string interactionId = _request->interactionId;
    // A desk-phone request carries its own queue interaction id. For a softphone call it comes
    // from the current call instead, and is empty when there is none.
    if (!_request->deskPhone) {
        const auto call = hooks.currentCall ? hooks.currentCall() : std::nullopt;
        interactionId = call ? call->queueInteractionId : std::string();
    }
    // Comes before the read of manualNote below, so the starting text is what the bloc holds once
    // it has been opened for this call.
    holder.openFor(_request->sessionId, interactionId);
    const auto& manual = holder.state().manualNote;
    _startText = qs(manual ? ascii::trim(*manual) : std::string());
    _text = _startText;
    // The field may have read the text before the panel was complete.
    Q_EMIT startTextChanged();
    _states = holder.listen([this](const NotesCategoryState& next) {
        // A note the field did not type (the assistant's /note) replaces the field's text.
        if (next.kind == NotesCategoryState::Kind::NoteEntered) {
            const QString note = qs(next.manualNote.value_or(std::string()));
            // editNote sets _text before it tells the bloc, so the field's own typing compares
            // equal here and is not written back into the field. Only text from elsewhere gets
            // through.
            if (note != _text) {
                _startText = note;
                _text = note;
                Q_EMIT startTextChanged();
            }
        }
        Q_EMIT stateChanged();
    });
    runDetached(loadCategories());
    // Taken before subscribing, so that the first change is compared with how the call stood when
    // the panel opened.
    _wasConnected = connected();
    // The home screen keeps this panel when it comes up again for the same call after it
    // ended: the labels follow the call, and the recording wait starts once it is over.
    const auto& changes = _request->deskPhone ? hooks.deskPhoneChanges : hooks.callChanges;
    if (changes)
        _calls = changes([this] {
            // `ended` is true only on the change from connected to not connected, and only in the
            // Ready phase. Later changes find _wasConnected false, so they cannot start a second
            // wait for the same recording.
            const bool now = connected();
            const bool ended = _wasConnected && !now && autoNoteShown() && _aiPhase == Ready &&
                               !bloc().state().hasGeneratedAutoNote();
            // Once the call is over an AI AutoNote needs its recording: waited for, or, for a
            // call that was not recorded, not offered.
            if (ended && _request->isRecorded)
                runDetached(waitForRecording());
            else if (ended)
                _aiPhase = Unavailable;
            _wasConnected = now;
            Q_EMIT stateChanged();
        });
    if (autoNoteShown()) {
        // Picks the starting phase. A note already generated is shown at once; with no active
        // call, a recorded call waits for its recording and an unrecorded one is marked
        // unavailable. While a call is active the phase is left as it is. The templates are
        // fetched in each of these cases.
        const auto& held = holder.state();
        const bool active = callActive();
        if (held.hasGeneratedAutoNote()) {
            _aiPhase = Generated;
            _autoNoteText = qs(held.autoNote->autonote.value_or(""));
        } else if (!active && _request->isRecorded) {
            runDetached(waitForRecording());
        } else if (!active) {
            _aiPhase = Unavailable;
        }
        runDetached(holder.fetchTemplates());
    }
    Q_EMIT stateChanged();
}

// Which bloc is used depends only on the request, so a panel keeps to one bloc from build to its
// end.
NotesCategoryBloc& NotesSheetFace::bloc() const {
    return _request && _request->deskPhone ? _scope->deskPhoneBloc() : _scope->bloc();
}

// A call is still going on: the desk-phone call for its notes, else any softphone call.
bool NotesSheetFace::callActive() const {
    if (_request && _request->deskPhone)
        return connected();
    return _scope && _scope->hooks().hasActiveCalls && _scope->hooks().hasActiveCalls();
}

// A hook that is not set counts as not allowed, and a deleted AI AutoNote hides the whole section.
bool NotesSheetFace::autoNoteShown() const {
    const auto* s = state();
    return s && !s->autoNoteDeleted && _scope->hooks().autoNoteAllowed &&
           _scope->hooks().autoNoteAllowed();
}

NotesSheetFace::AutoNotePhase NotesSheetFace::autoNotePhase() const {
    return _aiPhase;
}

QString NotesSheetFace::autoNoteMessage() const {
    switch (_aiPhase) {
        case Waiting:
            return QStringLiteral("Retrieving call recording. Please wait...");
        case Unavailable:
            return QStringLiteral("Call recording could not be fetched. Please try again later.");
        case Failed:
            return QStringLiteral("Unable to generate AI AutoNote");
        default:
            return {};
    }
}

// The Ready phase also blocks a second request: generating moves the phase on, so this turns false
// until something sets it back.
bool NotesSheetFace::generateEnabled() const {
    return autoNoteShown() && _aiPhase == Ready && !callActive();
}

QStringList NotesSheetFace::templateNames() const {
    const auto* s = state();
    return s ? optionNames(s->templates) : QStringList();
}

int NotesSheetFace::templateIndex() const {
    const auto* s = state();
    return s ? optionIndex(s->templates, s->selectedTemplate) : -1;
}

void NotesSheetFace::chooseTemplate(int index) {
    const auto* s = state();
    // An index outside the list, such as the -1 that stands for no choice, is ignored.
    if (s && index >= 0 && index < int(s->templates.size()))
        bloc().selectTemplate(s->templates[size_t(index)]);
}

// Runs up to its first co_await as soon as it is called, so the phase is already Waiting when the
// caller goes on. Both callers emit stateChanged afterwards, which is why the early return below
// sends no signal itself.
QCoro::Task<> NotesSheetFace::waitForRecording() {
    QPointer<NotesSheetFace> self(this);
    _aiPhase = Waiting;
    if (!_scope->hooks().pollRecording) {
        _aiPhase = Unavailable;
        co_return;
    }
    const auto url = co_await _scope->hooks().pollRecording(_request->cdrCallId);
    // The panel can be closed during the wait, so members are reached through the guarded pointer
    // from here on.
    if (!self)
        co_return;
    // The phase is set only if it is still Waiting, so a change made during the wait is kept. The
    // exact answer "not_found" means unavailable; any other answer makes generating possible.
    if (self->_aiPhase == Waiting)
        self->_aiPhase = url == "not_found" ? Unavailable : Ready;
    Q_EMIT self->stateChanged();
}

void NotesSheetFace::generateAutoNote() {
    if (!generateEnabled())
        return;
    const auto* s = state();
    // No chosen template is sent as an empty id.
    const auto templateId = s->selectedTemplate ? s->selectedTemplate->id : std::string();
    // The create request and the wait start together; the wait tolerates reads of no note yet.
    runDetached(bloc().generateAutoNote(templateId, _request->cdrCallId, _request->contactId));
    runDetached(waitForAutoNote());
}

QCoro::Task<> NotesSheetFace::waitForAutoNote() {
    QPointer<NotesSheetFace> self(this);
    // Without a record id there is nothing to ask for, and a wait already under way is not
    // doubled. In these cases the phase stays as it was.
    if (_request->cdrCallId.empty() || _aiPhase == Generating || !_scope->hooks().pollAutonote)
        co_return;
    // Set before the wait starts, so the button is disabled while the note is being made.
    _aiPhase = Generating;
    Q_EMIT stateChanged();
    const auto note = co_await _scope->hooks().pollAutonote(_request->cdrCallId);
    if (!self)
        co_return;
    // A note counts only if one came back, it is marked as generated and its text is not empty. A
    // generated note with empty text therefore ends as Failed.
    if (note && note->isGenerated() && !note->autonote.value_or("").empty()) {
        // The bloc gets the note as well as the panel: acceptMode looks at the bloc's state, so
        // without this the button would not offer to accept the note.
        self->bloc().setAutoNote(*note);
        self->_autoNoteText = qs(*note->autonote);
        self->_aiPhase = Generated;
        Q_EMIT self->autoNoteTextChanged();
    } else {
        // Also a wait that ran out: a message, never a spinner for ever.
        self->_aiPhase = Failed;
    }
    Q_EMIT self->stateChanged();
}

// Edits are kept apart from the generated text and are taken only once there is a note to edit. A
// note the user leaves alone keeps _autoNoteEdit unset, which apply passes on as no edit.
void NotesSheetFace::editAutoNote(const QString& text) {
    if (_aiPhase == Generated)
        _autoNoteEdit = text;
}

// A failed phase overrides a generated note still held by the bloc, so the button does not offer
// to accept it.
bool NotesSheetFace::acceptMode() const {
    const auto* s = state();
    return s && s->hasGeneratedAutoNote() && _aiPhase != Failed;
}

// The gate for the rest of the class: null means that there is no scope or no request, and callers
// then return a neutral value or do nothing.
const NotesCategoryState* NotesSheetFace::state() const {
    return _scope && _request ? &bloc().state() : nullptr;
}

// Asks about this panel's own call, not about calls in general. A panel for session "A" is not
// connected while the current call is "B"; a request without a session id accepts any connected
// current call. Desk-phone panels rely on the desk-phone hook alone.
bool NotesSheetFace::connected() const {
    if (_scope && _request && _request->deskPhone)
        return _scope->hooks().deskPhoneCallInProgress && _scope->hooks().deskPhoneCallInProgress();
    if (!_scope || !_scope->hooks().currentCall)
        return false;
    const auto call = _scope->hooks().currentCall();
    // A panel still up for an ended call while the next call is connected is after its own
    // call: its note is saved for that call, never kept as the new call's draft.
    return call && call->connected &&
           (!_request || _request->sessionId.empty() || call->lumoraCallId == _request->sessionId);
}

QCoro::Task<> NotesSheetFace::loadCategories() {
    QPointer<NotesSheetFace> self(this);
    std::optional<std::string> name;
    // Only the lookup of the integration's name is guarded. If it throws, the load ends here and
    // no categories are fetched.
    try {
        if (_scope->hooks().crmIntegrationName)
            name = co_await _scope->hooks().crmIntegrationName();
    } catch (const std::exception& error) {
        Log::printWrapped(std::string("Error loading CRM configuration: ") + error.what());
        co_return;
    }
    // Both may have gone during the wait: the panel itself, or the scope it reads its hooks from.
    if (!self || !self->_scope)
        co_return;
    // Lowered before comparing, so the spelling's case does not matter. No integration gives an
    // empty name, which leaves the standard labels.
    auto lowered = QString::fromStdString(name.value_or("")).toLower();
    self->_isVincere = lowered == QLatin1String("vincere");
    // The request's entity wins. The current call is asked only for a softphone panel, since a
    // desk-phone call is not the one that hook describes.
    auto entity = self->_request->contactEntity;
    if (!entity && !self->_request->deskPhone) {
        const auto call =
            self->_scope->hooks().currentCall ? self->_scope->hooks().currentCall() : std::nullopt;
        if (call)
            entity = call->entity;
    }
    // Sent before the fetch, so the view hears of the integration without waiting for the list.
    Q_EMIT self->stateChanged();
    co_await self->bloc().fetchCategories(entity, name);
}

// The bloc's initial kind stands for loading; label and placeholder stay empty for that time, so
// the standard wording does not flash up before the integration is known.
bool NotesSheetFace::categoriesLoading() const {
    const auto* s = state();
    return s && s->kind == NotesCategoryState::Kind::CategoryInitial;
}

QString NotesSheetFace::categoryLabel() const {
    if (categoriesLoading())
        return {};
    return _isVincere ? QStringLiteral("Vincere Goals") : QStringLiteral("CATEGORY");
}

QString NotesSheetFace::categoryPlaceholder() const {
    if (categoriesLoading())
        return {};
    return _isVincere ? QStringLiteral("Select a goal") : QStringLiteral("Select a category");
}

QStringList NotesSheetFace::categoryNames() const {
    const auto* s = state();
    return s ? optionNames(s->categories) : QStringList();
}

int NotesSheetFace::categoryIndex() const {
    const auto* s = state();
    return s ? optionIndex(s->categories, s->selected) : -1;
}

// Tests connected() first, as save does, so the label matches what the button will do: during the
// call it keeps a draft, afterwards it sends the note.
QString NotesSheetFace::primaryLabel() const {
    if (connected())
        return QStringLiteral("Save Draft");
    return acceptMode() ? QStringLiteral("Accept and Save") : QStringLiteral("Apply");
}

bool NotesSheetFace::primaryEnabled() const {
    const auto* s = state();
    if (!s || s->saving)
        return false;
    // A typed note needs a category as well; an AI AutoNote that can be accepted is enough without
    // either.
    return (s->selected && s->isManualNoteNotEmpty()) || acceptMode();
}

bool NotesSheetFace::saving() const {
    const auto* s = state();
    return s && s->saving;
}

// The note of the current call: its ids and number, the chosen category and `text`.
Note NotesSheetFace::callNote(const std::string& text) const {
    Note note;
    const auto call = !_request->deskPhone && _scope->hooks().currentCall
                          ? _scope->hooks().currentCall()
                          : std::nullopt;
    if (_request->deskPhone) {
        note.sessionId = _request->sessionId;
        note.contactId = _request->contactId;
        note.participantPhoneNumber = _request->phoneNumber;
    } else if (call) {
        note.sessionId = call->lumoraCallId;
        note.contactId = call->contactId;
        note.participantPhoneNumber = call->phoneNumber;
    } else {
        // With no current call the contact and number are set to empty strings and the session id
        // is left alone; save puts the request's session id in afterwards.
        note.contactId = std::string();
        note.participantPhoneNumber = std::string();
    }
    const auto* s = state();
    note.callCategory = s && s->selected ? s->selected->name : std::string();
    note.notes = text;
    note.subject = "Call Note";
    note.interactionType = "CallNotes";
    return note;
}

void NotesSheetFace::chooseCategory(int index) {
    const auto* s = state();
    if (!s || index < 0 || index >= int(s->categories.size()))
        return;
    // A copy, not a reference: selectCategory gets it while changing the state that holds the list
    // it came from.
    const auto category = s->categories[size_t(index)];
    auto note = callNote(ascii::trim(_text.toStdString()));
    // callNote has filled in the category selected so far, so the new choice must overwrite it.
    note.callCategory = category.name;
    bloc().selectCategory(category, note);
    if (_scope->hooks().track)
        _scope->hooks().track("Select Notes Category", nlohmann::ordered_json::object());
}

// _text is set before the bloc is told, which lets the listener in build recognise the field's own
// typing. The bloc gets the text as typed, and the note beside it gets it trimmed. Typing also
// clears the last failure message.
void NotesSheetFace::editNote(const QString& text) {
    if (!state())
        return;
    _text = text;
    if (!_failure.isEmpty()) {
        _failure.clear();
        Q_EMIT stateChanged();
    }
    bloc().changeNote(text.toStdString(), callNote(ascii::trim(text.toStdString())));
}

void NotesSheetFace::save() {
    const auto* s = state();
    if (!s || !primaryEnabled())
        return;
    auto note = callNote(s->manualNote.value_or(""));
    note.sessionId = _request->sessionId;
    // During the call the note is only kept as a draft and the panel closes at once. Nothing is
    // sent, so there is no outcome to wait for.
    if (connected()) {
        bloc().saveDraft(note);
        leave();
        return;
    }
    // The bloc's session id comes first, and the request's fills in when the bloc has none.
    const std::string sessionId = s->sessionId.empty() ? _request->sessionId : s->sessionId;
    const auto [liveContact, liveNumber] = _scope->hooks().ownLiveCall
                                               ? _scope->hooks().ownLiveCall(sessionId)
                                               : std::pair<std::string, std::string>();
    // A draft names the contact only when it is this call's.
    const bool ownDraft = s->draft && (s->draft->sessionId.empty() || sessionId.empty() ||
                                       s->draft->sessionId == sessionId);
    // The contact is taken from the draft, then the request, then the user's own live call. If the
    // draft belongs to session "A" and the note to "B", the draft's contact is skipped and the
    // request's is used. A draft without a session id counts as this call's.
    std::string contactId;
    if (ownDraft && s->draft->contactId && !s->draft->contactId->empty())
        contactId = *s->draft->contactId;
    else if (!_request->contactId.empty())
        contactId = _request->contactId;
    else
        contactId = liveContact;
    const std::string number = !_request->phoneNumber.empty() ? _request->phoneNumber : liveNumber;
    const std::string category = s->selected ? s->selected->name : std::string();
    const std::string text = ascii::trim(_text.toStdString());
    Note applied;
    // An existing draft is the base, with the category, contact, text, number and session id of
    // this save put over it.
    if (s->draft) {
        applied = s->draft->copyWith({.callCategory = category,
                                      .contactId = contactId,
                                      .notes = text,
                                      .participantPhoneNumber = number,
                                      .sessionId = sessionId});
    } else {
        applied.sessionId = sessionId;
        applied.contactId = contactId;
        applied.notes = text;
        applied.participantPhoneNumber = number;
        applied.callCategory = category;
    }
    runDetached(apply(std::move(applied)));
}

QCoro::Task<> NotesSheetFace::apply(Note note) {
    QPointer<NotesSheetFace> self(this);
    // The old message goes before the new attempt, so a retry does not run under the last failure.
    _failure.clear();
    Q_EMIT stateChanged();
    std::optional<std::string> edited;
    if (_autoNoteEdit)
        edited = _autoNoteEdit->toStdString();
    const auto outcome =
        co_await bloc().apply(std::move(note), _request->cdrCallId, std::move(edited));
    if (!self)
        co_return;
    // A skipped save closes the panel just like a successful one. Otherwise the message is the one
    // about the AI AutoNote if the bloc reported that, and the general one for any other failure.
    if (outcome.success || outcome.message == NotesCategoryBloc::kSkipped) {
        if (self->_request->deskPhone && self->_scope->hooks().deskPhoneNoteSaved)
            self->_scope->hooks().deskPhoneNoteSaved();
        self->leave();
        co_return;
    }
    // The panel stays with the note typed and the AI AutoNote's edits, so the user can try again.
    self->_failure = QString::fromLatin1(outcome.message == NotesCategoryBloc::kAutoNoteNotSaved
                                             ? NotesCategoryBloc::kAutoNoteNotSaved
                                             : NotesCategoryBloc::kNotSaved);
    Q_EMIT self->stateChanged();
}

// False means that there was nothing to dismiss, so the caller has to close the panel itself. True
// is also returned when only the question about the typed note has been put up and the panel is
// still open.
bool NotesSheetFace::close() {
    if (!state() || !_scope || !_scope->hooks().dismiss)
        return false;
    leaveAsked();
    return true;
}

void NotesSheetFace::cancel() {
    if (!state())
        return;
    if (_scope->hooks().track)
        _scope->hooks().track("Cancel Notes", nlohmann::ordered_json::object());
    leaveAsked();
}

// Cancel and close: a note typed after the call is lost only once the user says so.
void NotesSheetFace::leaveAsked() {
    // While the call is connected there is no question, because the bloc keeps the note for the
    // next opening.
    if (!connected() && state()->isManualNoteNotEmpty()) {
        _confirmShown = true;
        Q_EMIT stateChanged();
        return;
    }
    confirmDiscard();
}

// Reached from the user's answer and also straight from leaveAsked when there is nothing to ask.
// The call is looked at again here, since it may have ended while the question was showing.
void NotesSheetFace::confirmDiscard() {
    if (!state())
        return;
    _confirmShown = false;
    // During a call the note, category and draft stay for the next opening. After it, the
    // call details take over the call's AI AutoNote.
    if (!connected()) {
        bloc().reset();
        bloc().sendAutoNoteToCallDetails(_request ? _request->cdrCallId : std::string());
    }
    leave();
}

void NotesSheetFace::keepNote() {
    _confirmShown = false;
    Q_EMIT stateChanged();
}

// Only asks for the panel to be dismissed; the subscriptions last until the object is destroyed.
void NotesSheetFace::leave() {
    if (_scope && _scope->hooks().dismiss)
        _scope->hooks().dismiss();
}

}  // namespace vennari::notes
