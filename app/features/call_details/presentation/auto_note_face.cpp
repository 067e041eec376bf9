/*
 * Drives the AI AutoNote row of a call and the sheets it opens: template choice, note review or
 * reading, and the failure notice. What the row shows is worked out on demand from the followed
 * bloc's state, the two rights hooks and _generating. A request runs through tapRow,
 * loadTemplates, chooseTemplate, pick and request, which has the note created, polls for it and
 * opens the review; accept or confirmRemove then sends the decision, and finish has the bloc read
 * the note again. The service calls are detached coroutines, so after a wait they test that the
 * face lives and still shows what they began with.
 */
#include "app/features/call_details/presentation/auto_note_face.h"

#include <QQmlEngine>
#include <QTextDocument>
#include <utility>

#include "app/components/row_list_model.h"
#include "app/core/state/delay.h"
#include "app/core/state/run_detached.h"
#include "app/features/call_details/bloc/call_details_bloc.h"
#include "app/features/call_details/presentation/auto_note_document.h"
#include "app/features/call_details/presentation/call_details_scope.h"
#include "app/features/notes/bloc/auto_note_polls.h"
#include "app/loggers/app_logger.h"

namespace vennari::call_details {
namespace {

QString noteQ(const std::string& text) {
    return QString::fromStdString(text);
}

// An absent note and a note without a text both read as empty, so callers need to test only for
// emptiness.
std::string noteTextOf(const std::optional<AutoNote>& note) {
    return note ? note->autonote.value_or("") : std::string();
}

}  // namespace

AutoNoteFace::AutoNoteFace(QObject* parent)
    : ScopedFace(parent), _templateRows({"name", "selected"}) {}

AutoNoteFace::~AutoNoteFace() {
    // Following stops first because its callback captures this face.
    _followed.stop();
    // The waits end with nothing once their owner goes.
    _polls.reset();
}

void AutoNoteFace::complete() {
    _scope = engineScope<CallDetailsScope>();
    // Without the autoNotes hook _polls stays null, and request() then returns before it asks for
    // anything.
    if (_scope)
        if (const auto& use = _scope->hooks().autoNotes)
            _polls = std::make_unique<notes::AutoNotePolls>(
                _scope->clock(), notes::AutoNotePolls::Ports{use->getAutonote, use->recordingUrl});
    _followed.start(_scope, this, [this] { Q_EMIT stateChanged(); });
    // A panel opens its note only here and only when the call is already loaded, so setPanel(true)
    // has to come earlier. Only an accepted note's text is handed over; for another status the
    // empty text makes openNote() read the note from the service.
    if (_panel && _scope && shown()) {
        const auto* s = shown();
        openNote(_scope->autoNotePanelMode(), s->autoNote && s->autoNote->isAccepted()
                                                  ? noteTextOf(s->autoNote)
                                                  : std::string());
    }
}

void AutoNoteFace::setPanel(bool panel) {
    if (panel == _panel)
        return;
    _panel = panel;
    Q_EMIT stateChanged();
}

// Null until the bloc has loaded a call, so a non-null result also guarantees that call is set.
// The pointer leads into the bloc's own state: use it at once and ask again after a wait, as the
// coroutines below do through callId().
const CallDetailsState* AutoNoteFace::shown() const {
    return _followed && _followed->state().status == CallDetailsStatus::loaded &&
                   _followed->state().call
               ? &_followed->state()
               : nullptr;
}

std::string AutoNoteFace::callId() const {
    const auto* s = shown();
    return s ? s->call->id : std::string();
}

// True implies that _scope is set and shown() is not null; the row methods rely on this when they
// dereference both.
bool AutoNoteFace::offered() const {
    return _scope && _scope->hooks().autoNotes && shown();
}

// Reads _scope unchecked, so callers test offered() first. A hook that is not set counts as a
// right not given.
bool AutoNoteFace::allRights() const {
    const auto& hooks = _scope->hooks();
    return hooks.autoNoteFeature && hooks.autoNoteFeature() && hooks.recordingFeature &&
           hooks.recordingFeature();
}

// The call's recording is known and has a length.
bool AutoNoteFace::recordingReady() const {
    const auto* s = shown();
    return s && s->recording == SectionStatus::ready && recordingShown(*s->call);
}

// An empty label means no button. While _generating is set, the accepted, generated, initial and
// rejected statuses lose theirs to the spinner, but a pending note keeps "Pending".
QString AutoNoteFace::rowButton() const {
    const auto* s = shown();
    if (!offered())
        return {};
    const auto status = s->autoNoteStatus;
    if (!allRights())
        return status == AutoNoteStatus::accepted ? QStringLiteral("View")
                                                  : QStringLiteral("Request");
    switch (status) {
        case AutoNoteStatus::loading:
        case AutoNoteStatus::error:
            return {};
        case AutoNoteStatus::pending:
            return QStringLiteral("Pending");
        case AutoNoteStatus::accepted:
        case AutoNoteStatus::generated:
            return _generating ? QString() : QStringLiteral("View");
        default:
            return _generating ? QString() : QStringLiteral("Request");
    }
}

// A label does not mean the row can be tapped: after a rejection the row reads "Request" yet stays
// disabled. With the rights, both viewing and requesting need an answered call with a ready
// recording; without them, only an accepted note opens.
bool AutoNoteFace::rowEnabled() const {
    const auto* s = shown();
    if (!offered())
        return false;
    const auto status = s->autoNoteStatus;
    const bool missed = s->call->isMissed();
    if (!allRights())
        return status == AutoNoteStatus::accepted && !missed;
    switch (status) {
        case AutoNoteStatus::loading:
        case AutoNoteStatus::pending:
        case AutoNoteStatus::error:
        case AutoNoteStatus::rejected:
            return false;
        default:
            return !missed && recordingReady() && !_generating;
    }
}

bool AutoNoteFace::rowBusy() const {
    const auto* s = shown();
    if (!offered() || !allRights())
        return false;
    if (s->autoNoteStatus == AutoNoteStatus::loading)
        return true;
    // Pending has its own label and error its own notice, so neither spins. A generated note does
    // spin while _generating lasts, that is, until its review sheet has closed.
    return _generating && s->autoNoteStatus != AutoNoteStatus::pending &&
           s->autoNoteStatus != AutoNoteStatus::error;
}

bool AutoNoteFace::rowFailed() const {
    const auto* s = shown();
    return offered() && allRights() && s->autoNoteStatus == AutoNoteStatus::error;
}

void AutoNoteFace::track(const char* event) {
    if (_scope)
        _scope->track(event);
}

void AutoNoteFace::toast(const std::string& text) {
    if (_scope && _scope->hooks().toast)
        _scope->hooks().toast(text);
}

void AutoNoteFace::openAccepted() {
    const auto* s = shown();
    if (!s || !_scope->hooks().openPanel)
        return;
    // The mode is stored before the panel opens because a panel face reads it from the scope in
    // complete().
    _scope->setAutoNotePanelMode("view");
    _scope->hooks().openPanel(CallDetailsPanel::autoNote, *s->call);
}

void AutoNoteFace::tapRow() {
    const auto* s = shown();
    // The row lies under an open sheet: a tap that reaches it is not meant for it.
    if (!rowEnabled() || !s || _sheet != SheetNone)
        return;
    const auto status = s->autoNoteStatus;
    const bool noteText = !noteTextOf(s->autoNote).empty();
    // rowEnabled() has let only the accepted status through here, so the toast covers an accepted
    // note that is missing or has no text.
    if (!allRights()) {
        // Without the rights only an accepted note can be read.
        if (s->autoNote && s->autoNote->isAccepted() && noteText)
            openAccepted();
        else
            toast(kUnableToView);
        return;
    }
    if (_generating)
        return;
    if (status == AutoNoteStatus::accepted || status == AutoNoteStatus::generated) {
        if (!noteText) {
            toast(kUnableToView);
            return;
        }
        track("View AI AutoNote");
        if (status == AutoNoteStatus::accepted) {
            openAccepted();
        } else {
            // Makes finish() reload the note, since the review may have changed its status.
            _reloadOnFinish = true;
            openNote("create", noteTextOf(s->autoNote));
        }
        return;
    }
    // The sheet opens empty and clears the last choice; _selected at -1 is what lets
    // chooseTemplate() take a new one.
    _sheet = SheetTemplates;
    _selected = -1;
    _templateList.clear();
    _templateRows.setRows({});
    Q_EMIT stateChanged();
    runDetached(loadTemplates());
}

void AutoNoteFace::showFailure() {
    if (!rowFailed())
        return;
    _sheet = SheetError;
    Q_EMIT stateChanged();
}

QCoro::Task<> AutoNoteFace::loadTemplates() {
    QPointer<AutoNoteFace> self(this);
    const auto& use = _scope->hooks().autoNotes;
    _templatesLoading = true;
    Q_EMIT stateChanged();
    auto pending = use->fetchTemplates();
    auto list = co_await std::move(pending);
    // The answer is dropped when the user has closed the sheet meanwhile.
    if (!self || self->_sheet != SheetTemplates)
        co_return;
    self->_templateList = std::move(list);
    std::vector<RowListModel::Row> rows;
    // Rows keep the order of _templateList, so a row's index is also its template's index in
    // chooseTemplate() and pick().
    for (std::size_t i = 0; i < self->_templateList.size(); ++i)
        rows.push_back({{"key", QString::number(i)},
                        {"name", noteQ(self->_templateList[i].name.value_or(""))},
                        {"selected", false}});
    self->_templateRows.setRows(std::move(rows));
    self->_templatesLoading = false;
    Q_EMIT self->stateChanged();
}

void AutoNoteFace::chooseTemplate(int index) {
    // One choice per opened sheet: once pick() has set _selected, further taps are refused.
    if (_sheet != SheetTemplates || _templatesLoading || _selected >= 0 || index < 0 ||
        index >= int(_templateList.size()))
        return;
    runDetached(pick(index));
}

QCoro::Task<> AutoNoteFace::pick(int index) {
    QPointer<AutoNoteFace> self(this);
    // Set before the first wait. A QCoro task runs at once up to there, so a second tap already
    // finds the choice made.
    _selected = index;
    auto rows = _templateRows.rows();
    rows[std::size_t(index)]["selected"] = true;
    _templateRows.setRows(std::move(rows));
    Q_EMIT stateChanged();
    // The mark shows a moment before the sheet goes.
    co_await delay(_scope->clock(), kPickDelay);
    // This test must come before the list is indexed: reopening the sheet clears _templateList and
    // sets _selected back to -1.
    if (!self || self->_sheet != SheetTemplates || self->_selected != index)
        co_return;
    const AutoNoteTemplate chosen = self->_templateList[std::size_t(index)];
    self->_sheet = SheetNone;
    Q_EMIT self->stateChanged();
    runDetached(self->request(chosen));
}

QCoro::Task<> AutoNoteFace::request(AutoNoteTemplate chosen) {
    QPointer<AutoNoteFace> self(this);
    const std::string id = callId();
    if (id.empty() || !_polls)
        co_return;
    track("Request AI AutoNote");
    Log::d("CallDetailsScreen: AI AutoNote requested id=" + id +
           " template=" + chosen.templateId.value_or("<none>"));
    auto pending =
        _scope->hooks().autoNotes->createAutonote(chosen.templateId.value_or(""), id, std::nullopt);
    const auto created = co_await std::move(pending);
    // _generating is not set yet, so leaving here needs no clean-up.
    if (!self || self->callId() != id)
        co_return;
    if (created)
        self->_followed->add(AutoNoteRequestedEvent{*created});
    // Also a request the service answered with nothing: the wait tells how it ended.
    self->_generating = true;
    Q_EMIT self->stateChanged();
    auto waited = self->_polls->pollAutonote(id);
    const auto note = co_await std::move(waited);
    if (!self)
        co_return;
    // _generating belongs to the face, not to one call. Left set, it would hide the button of the
    // call that shows now.
    if (self->callId() != id) {
        self->_generating = false;
        Q_EMIT self->stateChanged();
        co_return;
    }
    if (note && note->isGenerated() && !noteTextOf(note).empty()) {
        Log::d("CallDetailsScreen: AI AutoNote generated id=" + id);
        self->_followed->add(AutoNoteRequestedEvent{*note});
        // The row keeps its spinner until the review sheet has closed.
        self->_reloadOnFinish = true;
        // The emptiness test above also proves that autonote holds a value, so it can be
        // dereferenced.
        self->openNote("create", *note->autonote);
        co_return;
    }
    Log::d("CallDetailsScreen: AI AutoNote not generated id=" + id);
    self->toast(kUnableToGenerate);
    self->_generating = false;
    // Has the bloc read the note again, so the row shows the status the service now gives instead
    // of a guess.
    self->_followed->add(LoadAutoNoteEvent{});
    Q_EMIT self->stateChanged();
}

void AutoNoteFace::openNote(std::string mode, std::string text) {
    _sheet = SheetNote;
    // Any mode text other than "create" and "fromDeeplink" opens the note for reading. Only
    // NoteCreate lets accept() and remove() act.
    _noteMode = mode == "create"         ? NoteCreate
                : mode == "fromDeeplink" ? NoteFromDeeplink
                                         : NoteView;
    // The sheet keeps the id it was opened for, so a decision goes to that call even if the page
    // moves to another.
    _noteCallId = callId();
    _noteText = std::move(text);
    _confirmShown = false;
    _saving = false;
    _documentFilled = false;
    fillDocument();
    Q_EMIT stateChanged();
    if (_noteText.empty())
        runDetached(fetchNote());
}

// A sheet opened without a text reads the call's note, whatever its status.
QCoro::Task<> AutoNoteFace::fetchNote() {
    QPointer<AutoNoteFace> self(this);
    if (!_scope || !_scope->hooks().autoNotes || _noteCallId.empty())
        co_return;
    const std::string id = _noteCallId;
    _noteLoading = true;
    Q_EMIT stateChanged();
    auto pending = _scope->hooks().autoNotes->getAutonote(id);
    const auto note = co_await std::move(pending);
    // An answer for a closed sheet or for another call's note is dropped.
    if (!self || self->_sheet != SheetNote || self->_noteCallId != id)
        co_return;
    if (!noteTextOf(note).empty()) {
        self->_noteText = noteTextOf(note);
        self->fillDocument();
    }
    self->_noteLoading = false;
    Q_EMIT self->stateChanged();
}

void AutoNoteFace::setDocument(QQuickTextDocument* document) {
    if (document == _document)
        return;
    _document = document;
    // A new document starts empty, so the text has to be written again.
    _documentFilled = false;
    fillDocument();
    Q_EMIT documentChanged();
}

// The text and the document may arrive in either order, so openNote(), fetchNote() and
// setDocument() each call this and the one that completes the pair fills it. _documentFilled stops
// a second write, which would overwrite the user's edits.
void AutoNoteFace::fillDocument() {
    if (_documentFilled || !_document || !_document->textDocument() || _noteText.empty())
        return;
    _documentFilled = true;
    writeNote(*_document->textDocument(), _noteText);
}

// Until the document is filled it says nothing about the note, so the stored text stands in;
// otherwise an empty text would be sent.
std::string AutoNoteFace::editedText() const {
    if (_documentFilled && _document && _document->textDocument())
        return readNote(*_document->textDocument());
    return _noteText;
}

void AutoNoteFace::accept() {
    if (_sheet != SheetNote || _noteMode != NoteCreate || _saving || _noteText.empty())
        return;
    track("Save AI AutoNote");
    runDetached(decide("accepted"));
}

// Only asks for confirmation; confirmRemove() sends the rejection. Unlike accept(), it also works
// on a note without a text.
void AutoNoteFace::remove() {
    if (_sheet != SheetNote || _noteMode != NoteCreate || _saving)
        return;
    _confirmShown = true;
    Q_EMIT stateChanged();
}

void AutoNoteFace::keepNote() {
    _confirmShown = false;
    Q_EMIT stateChanged();
}

void AutoNoteFace::confirmRemove() {
    if (!_confirmShown)
        return;
    _confirmShown = false;
    track("Delete AI AutoNote");
    runDetached(decide("rejected"));
}

QCoro::Task<> AutoNoteFace::decide(std::string status) {
    QPointer<AutoNoteFace> self(this);
    const std::string id = _noteCallId;
    // While this is set, accept(), remove(), cancel() and close() do nothing, so the sheet stays
    // until the answer is there.
    _saving = true;
    Q_EMIT stateChanged();
    // The text is read from the document before the wait and goes along with a rejection too.
    auto pending = _scope->hooks().autoNotes->updateAutonote(editedText(), status, id);
    const auto answer = co_await std::move(pending);
    if (!self)
        co_return;
    const bool accepting = status == "accepted";
    Log::d("CallDetailsScreen: AI AutoNote " + status + " id=" + id +
           " success=" + (answer.success ? "true" : "false"));
    if (accepting)
        self->toast(answer.success ? "AI AutoNote saved successfully!"
                                   : "AI AutoNote failed to save!");
    else
        self->toast(answer.success ? "AI AutoNote deleted successfully!"
                                   : "AI AutoNote failed to delete, please try again!");
    self->_saving = false;
    // The sheet closes after a failed answer as well; the toast has told the result.
    if (self->_sheet == SheetNote && self->_noteCallId == id)
        self->finish(true);
}

void AutoNoteFace::cancel() {
    if (_sheet != SheetNote || _saving)
        return;
    finish(true);
}

void AutoNoteFace::close() {
    if (_sheet == SheetNone || _saving)
        return;
    // A note opened for reading has nothing to reload, so it bypasses finish() and asks the page
    // to dismiss the panel.
    if (_sheet == SheetNote && _noteMode != NoteCreate) {
        _sheet = SheetNone;
        Q_EMIT stateChanged();
        if (_scope && _scope->hooks().dismissPanel)
            _scope->hooks().dismissPanel();
        return;
    }
    // False for the template and error sheets, so closing them leaves _generating and
    // _reloadOnFinish as they are.
    finish(_sheet == SheetNote);
}

// The sheet goes; a review's end reloads the call's note and ends the page's wait.
void AutoNoteFace::finish(bool noteSheet) {
    _sheet = SheetNone;
    _confirmShown = false;
    _selected = -1;
    if (noteSheet && _reloadOnFinish) {
        _reloadOnFinish = false;
        _generating = false;
        // When the page has moved to another call, the reload is skipped, as the event would read
        // that call's note.
        if (_followed && shown() && callId() == _noteCallId)
            _followed->add(LoadAutoNoteEvent{});
    }
    Q_EMIT stateChanged();
}

void AutoNoteFace::copy() {
    if (!_documentFilled || !_document || !_document->textDocument() || !_scope ||
        !_scope->hooks().copyText)
        return;
    // Copies what the document holds now, unsaved edits included, as plain text without the bold
    // formatting.
    _scope->hooks().copyText(_document->textDocument()->toPlainText().toStdString());
    toast("AI note copied to clipboard.");
}

}  // namespace vennari::call_details
