/*
 * Drives the notes panel through one state value that the methods copy, change and emit. `openFor`
 * ties the state to a call, `fetchCategories` and `fetchTemplates` fill the choices, and edits
 * keep a draft beside them. `apply` turns that state into up to three service writes and folds
 * their answers into one outcome, after which the state is reset or kept for another try.
 * Coroutines check a life token after waiting and read the state again, since it may have changed
 * meanwhile.
 */
#include "app/features/notes/bloc/notes_category_bloc.h"

#include <algorithm>
#include <cctype>

#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari::notes {

namespace {

// Contacts of these kinds have no CRM entity to ask categories for.
bool isLocalEntity(const std::optional<std::string>& entity) {
    // A missing kind counts as local too, so `fetchCategories` then passes none to its port.
    if (!entity)
        return true;
    const auto kind = ascii::lower(*entity);
    return kind == "local" || kind == "private" || kind == "unknown" || kind == "shared";
}

}  // namespace

// The base is initialised first and takes `name` while it is still whole; only then is it moved
// into `_name`.
NotesCategoryBloc::NotesCategoryBloc(Ports ports, std::string name)
    : Cubit(name, NotesCategoryState{}), _ports(std::move(ports)), _name(std::move(name)) {}

bool NotesCategoryBloc::isVincereIntegration() const {
    return isVincere(state().crmIntegrationName);
}

// The restriction wins over the name, which is compared without regard to case.
bool NotesCategoryBloc::isVincere(const std::optional<std::string>& name) const {
    if (_ports.crmRestricted && _ports.crmRestricted())
        return false;
    return name && ascii::lower(*name) == "vincere";
}

void NotesCategoryBloc::openFor(const std::string& sessionId, const std::string& interactionId) {
    auto next = state();
    // Only two different, non-empty ids mean another call. Held "A" and opened for "B", the state
    // starts over with just the integration name; held "A" and opened with "", the id and the
    // typed note stay.
    if (!sessionId.empty() && !next.sessionId.empty() && next.sessionId != sessionId) {
        Log::d(_name + ": a new call's notes; the note of " + next.sessionId + " is dropped");
        next = NotesCategoryState{};
        next.crmIntegrationName = state().crmIntegrationName;
    }
    if (!sessionId.empty())
        next.sessionId = sessionId;
    next.isQueueCall = !interactionId.empty();
    next.interactionId = interactionId;
    emit(std::move(next));
}

QCoro::Task<> NotesCategoryBloc::fetchCategories(std::optional<std::string> entity,
                                                 std::optional<std::string> crmIntegrationName) {
    auto token = lifeToken();
    const auto query = isLocalEntity(entity) ? std::nullopt : entity;
    std::vector<NoteCategory> categories;
    if (_ports.fetchCategories)
        categories = co_await _ports.fetchCategories(query);
    if (!token.alive())
        co_return;
    // Tests the argument, because the state may still hold an earlier integration name here.
    const bool vincere = isVincere(crmIntegrationName);
    auto next = state();
    next.kind = NotesCategoryState::Kind::CategoryLoaded;
    next.crmIntegrationName = crmIntegrationName;
    if (vincere)
        std::erase_if(categories, [](const NoteCategory& c) { return !c.entity; });
    next.categories = categories;
    // The draft's category wins if it is in the list, otherwise the first entry is taken. With
    // [Support, Sales], a draft of "Sales" selects Sales and a draft of "Billing" selects Support.
    // Without a draft category the first is chosen too, except for Vincere with no entity, where
    // nothing is preselected.
    next.selected.reset();
    const auto draftCategory = next.draft ? next.draft->callCategory : std::nullopt;
    if (draftCategory) {
        auto named = std::find_if(categories.begin(), categories.end(),
                                  [&](const NoteCategory& c) { return c.name == *draftCategory; });
        if (named != categories.end())
            next.selected = *named;
        else if (!categories.empty())
            next.selected = categories.front();
    } else if (!categories.empty() && !(!entity && vincere)) {
        next.selected = categories.front();
    }
    emit(std::move(next));
}

// A note without a session id belongs to no call, so the draft already held is left as it was.
NotesCategoryState NotesCategoryBloc::keepDraft(NotesCategoryState next, const Note& note) const {
    if (!note.sessionId.empty())
        next.draft = note;
    return next;
}

void NotesCategoryBloc::selectCategory(const NoteCategory& category, const Note& note) {
    auto next = state();
    next.kind = NotesCategoryState::Kind::CategorySelected;
    next.selected = category;
    emit(keepDraft(std::move(next), note));
}

void NotesCategoryBloc::changeNote(const std::string& text, const Note& note) {
    auto next = state();
    next.kind = NotesCategoryState::Kind::NoteEntered;
    // `apply` looks at `manualNote` to decide whether to write a note, but sends the note passed
    // to it, so callers must keep the two in step.
    next.manualNote = text;
    emit(keepDraft(std::move(next), note));
}

void NotesCategoryBloc::saveDraft(const Note& note) {
    auto next = state();
    next.kind = NotesCategoryState::Kind::NoteSavingDraft;
    if (_ports.track && !note.sessionId.empty())
        _ports.track("Save Notes Draft", nlohmann::ordered_json::object());
    emit(keepDraft(std::move(next), note));
}

QCoro::Task<NoteSaveOutcome> NotesCategoryBloc::apply(Note note, std::string cdrCallId,
                                                      std::optional<std::string> editedAutoNote) {
    auto token = lifeToken();
    auto saving = state();
    saving.kind = NotesCategoryState::Kind::NoteSavingApplied;
    saving.saving = true;
    // An outcome left by an earlier apply must not be read as the result of this one.
    saving.outcome.reset();
    emit(saving);
    if (_ports.track)
        _ports.track("Save Notes", nlohmann::ordered_json::object());
    Log::printWrapped(note.toJson().dump());
    const auto selected = saving.selected;
    const std::string categoryName = selected ? selected->name : std::string();
    // Both writes start before either is awaited.
    std::optional<QCoro::Task<Answer>> noteWrite;
    if (saving.isManualNoteNotEmpty() && _ports.createNote)
        noteWrite.emplace(_ports.createNote(note, selected ? selected->entity : std::nullopt,
                                            selected ? selected->externalId : std::nullopt));
    // A queue interaction's category is stored by interaction id, a direct call's by session id.
    // The answer only reaches the log; the outcome does not depend on it.
    std::optional<QCoro::Task<Answer>> categoryWrite;
    if (saving.isQueueCall && _ports.createQueueCategory)
        categoryWrite.emplace(_ports.createQueueCategory(categoryName, saving.interactionId));
    else if (!saving.isQueueCall && _ports.createCallCategory)
        categoryWrite.emplace(_ports.createCallCategory(note.sessionId, categoryName));
    std::optional<QCoro::Task<Answer>> autoNoteWrite;
    // `hasGeneratedAutoNote` also ensures that `autoNote` is set, which the dereference below
    // needs.
    if (saving.hasGeneratedAutoNote() && _ports.updateAutonote)
        autoNoteWrite.emplace(
            _ports.updateAutonote(editedAutoNote.value_or(saving.autoNote->autonote.value_or("")),
                                  "accepted", cdrCallId));
    Answer noteAnswer{false, kSkipped};
    if (noteWrite)
        noteAnswer = co_await std::move(*noteWrite);
    Answer categoryAnswer{false, ""};
    if (categoryWrite)
        categoryAnswer = co_await std::move(*categoryWrite);
    Answer autoNoteAnswer{false, "Ai AutoNote never generated or deleted after generate"};
    if (autoNoteWrite)
        autoNoteAnswer = co_await std::move(*autoNoteWrite);
    // With the holder gone its state must not be touched; the caller still learns how the note
    // write ended.
    if (!token.alive())
        co_return NoteSaveOutcome{noteAnswer.success, noteAnswer.message};
    Log::d(_name + ": Notes: " + noteAnswer.message + ", Call Category: " + categoryAnswer.message +
           ", AutoNote: " + autoNoteAnswer.message + " | cdrCallId=" + cdrCallId);
    reportAppEvent(_name + " saved note=" + (noteAnswer.success ? "yes" : "no") +
                   " autonote=" + (autoNoteAnswer.success ? "yes" : "no") + " cdr=" + cdrCallId);
    // Awaiting moved from the task but left the optional engaged, so an empty `noteWrite` still
    // means "never started", as distinct from a write that failed.
    const bool skipped = !noteWrite;
    if (autoNoteAnswer.success) {
        if (_ports.track)
            _ports.track("Save AI AutoNote", {{"pageSource", "notePanel"}});
        auto accepted = state();
        accepted.autoNote = accepted.autoNote->copyWith(std::string("accepted"));
        emit(std::move(accepted));
    }
    // A failed AI AutoNote accept keeps the note for another try, as a failed note does.
    const bool autoNoteFailed = autoNoteWrite && !autoNoteAnswer.success;
    NoteSaveOutcome outcome{noteAnswer.success, noteAnswer.message};
    auto next = state();
    next.kind = NotesCategoryState::Kind::NoteSavedOrFailed;
    next.saving = false;
    next.outcome = outcome;
    next.cdrCallId = cdrCallId;
    ++next.saves;
    // Goes out before `reset`, which clears the outcome; listeners would otherwise not see it.
    emit(next);
    // A stored note without an AutoNote failure resets and shows the saved toast; a skipped note
    // resets silently. If the note fails, the state stays and only that failure is shown, even
    // when the AutoNote failed as well. If just the AutoNote fails, its own toast is shown and the
    // block below adjusts what is kept.
    if ((noteAnswer.success || skipped) && !autoNoteFailed) {
        reset();
        if (noteAnswer.success && _ports.toast)
            _ports.toast(kSaved);
    } else if (!noteAnswer.success && !skipped && _ports.toast) {
        _ports.toast(kNotSaved);
    } else if (autoNoteFailed && _ports.toast) {
        _ports.toast(kAutoNoteNotSaved);
    }
    if (autoNoteFailed && (noteAnswer.success || skipped)) {
        outcome = {false, kAutoNoteNotSaved};
        // The note is stored: another try sends only the AI AutoNote.
        auto kept = state();
        // With no manual note the next `apply` does not call `createNote`, so the same note is not
        // stored twice.
        kept.manualNote.reset();
        kept.draft.reset();
        kept.outcome = outcome;
        emit(std::move(kept));
    }
    co_return outcome;
}

QCoro::Task<> NotesCategoryBloc::fetchTemplates() {
    auto token = lifeToken();
    std::vector<NoteTemplate> templates;
    if (_ports.fetchTemplates)
        templates = co_await _ports.fetchTemplates();
    if (!token.alive())
        co_return;
    auto next = state();
    // Must run before the list is moved from below. A template already chosen stays chosen, even
    // if the new list lacks it.
    if (!templates.empty() && !next.selectedTemplate)
        next.selectedTemplate = templates.front();
    next.templates = std::move(templates);
    emit(std::move(next));
}

void NotesCategoryBloc::selectTemplate(const NoteTemplate& chosen) {
    auto next = state();
    next.selectedTemplate = chosen;
    emit(std::move(next));
}

QCoro::Task<> NotesCategoryBloc::generateAutoNote(std::string templateId, std::string cdrCallId,
                                                  std::string contactId) {
    auto token = lifeToken();
    if (_ports.track)
        _ports.track("Request AI AutoNote", {{"pageSource", "notePanel"}});
    Log::d("[" + _name + "] GenerateAutonoteEvent | cdrCallId=" + cdrCallId);
    if (!_ports.createAutonote)
        co_return;
    // An empty contact id is passed on as none.
    std::optional<std::string> contact;
    if (!contactId.empty())
        contact = contactId;
    auto creating = _ports.createAutonote(std::move(templateId), std::move(cdrCallId), contact);
    const auto created = co_await std::move(creating);
    if (!token.alive() || !created)
        co_return;
    // The poll's answer wins over the created (pending) note.
    if (!state().autoNote)
        setAutoNote(*created);
}

void NotesCategoryBloc::setAutoNote(const AutoNote& note) {
    auto next = state();
    next.autoNote = note;
    emit(std::move(next));
}

void NotesCategoryBloc::reset() {
    // The integration name and templates outlast a call, so they are carried over; the call id,
    // categories, draft and AutoNote are not. The `saves` count must carry on too: restarted at 0,
    // a later save could repeat an earlier count.
    NotesCategoryState next;
    next.crmIntegrationName = state().crmIntegrationName;
    next.templates = state().templates;
    next.saves = state().saves;
    emit(std::move(next));
}

void NotesCategoryBloc::sendAutoNoteToCallDetails(const std::string& cdrCallId) {
    auto next = state();
    next.kind = NotesCategoryState::Kind::NoteSavedOrFailed;
    next.saving = false;
    // `success` is false because nothing was written; `handedOver` is what tells this apart from a
    // failed save. The AutoNote is still in the state emitted here and is gone after the reset.
    next.outcome = NoteSaveOutcome{.success = false, .message = {}, .handedOver = true};
    next.cdrCallId = cdrCallId;
    ++next.saves;
    emit(std::move(next));
    // Told once: a later change (the next call's panel) must not hand it over again.
    reset();
}

}  // namespace vennari::notes
