// NotesCategoryBloc: the application-wide holder of the in-call notes panel. It keeps what the
// panel shows and what survives the panel being closed during a call: the call's categories
// and the chosen one, the typed note and its draft, and the call it belongs to. Saving after
// the call writes the note, the call's (or queue interaction's) category together and reports
// the outcome; a failed note save keeps the note, so nothing typed is lost.
//
// UI thread. Created by the signed-in session for the window's life; its ports outlive it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include "app/core/state/bloc.h"
#include "app/entities/models/auto_note.h"
#include "app/entities/models/note.h"
#include "app/utils/message_result.h"

namespace vennari::notes {

struct NoteCategory {
    std::string id;
    std::string name;
    std::optional<std::string> externalId;
    std::optional<std::string> entity;
    bool operator==(const NoteCategory&) const = default;
};

// An AI AutoNote template, as the panel offers it.
struct NoteTemplate {
    std::string id;
    std::string name;
    bool operator==(const NoteTemplate&) const = default;
};

// The outcome of the last apply, or of a hand-over to the call details.
struct NoteSaveOutcome {
    bool success = false;
    std::string message;
    // Nothing was saved: the panel closed after the call, and the call details take over the
    // call's AI AutoNote (and offer the rating the note's prompt stood in for).
    bool handedOver = false;
    bool operator==(const NoteSaveOutcome&) const = default;
};

struct NotesCategoryState {
    enum class Kind {
        CategoryInitial,
        CategoryLoaded,
        CategorySelected,
        NoteEntered,
        NoteSavingDraft,
        NoteSavingApplied,
        NoteSavedOrFailed,
    };
    Kind kind = Kind::CategoryInitial;
    std::vector<NoteCategory> categories;
    std::optional<NoteCategory> selected;
    std::optional<std::string> manualNote;
    std::optional<Note> draft;
    std::string sessionId;  // the call the note belongs to; empty: none yet
    bool isQueueCall = false;
    std::string interactionId;
    bool saving = false;
    std::optional<std::string> crmIntegrationName;
    std::optional<NoteSaveOutcome> outcome;
    std::string cdrCallId;  // the call record of the last save or hand-over
    std::vector<NoteTemplate> templates;
    std::optional<NoteTemplate> selectedTemplate;
    std::optional<AutoNote> autoNote;
    bool autoNoteDeleted = false;
    uint64_t saves = 0;  // counts applies, so that two equal outcomes are two states

    bool isManualNoteNotEmpty() const { return manualNote && !manualNote->empty(); }
    // A generated AI AutoNote waits for the user's decision.
    bool hasGeneratedAutoNote() const {
        return autoNote && autoNote->isGenerated() && !autoNoteDeleted;
    }
    bool operator==(const NotesCategoryState&) const = default;
};

class NotesCategoryBloc : public Cubit<NotesCategoryState> {
public:
    using Answer = MessageResult;
    struct Ports {
        std::function<QCoro::Task<std::vector<NoteCategory>>(std::optional<std::string> entity)>
            fetchCategories;
        std::function<QCoro::Task<Answer>(Note note, std::optional<std::string> categoryEntity,
                                          std::optional<std::string> categoryExternalId)>
            createNote;
        std::function<QCoro::Task<Answer>(std::string sessionId, std::string categoryName)>
            createCallCategory;
        std::function<QCoro::Task<Answer>(std::string categoryName, std::string interactionId)>
            createQueueCategory;
        std::function<void(const std::string& event, const nlohmann::ordered_json& properties)>
            track;
        std::function<void(const std::string& text)> toast;
        // The user's CRM contacts are restricted: no integration counts as Vincere.
        std::function<bool()> crmRestricted;
        std::function<QCoro::Task<std::vector<NoteTemplate>>()> fetchTemplates;
        std::function<QCoro::Task<std::optional<AutoNote>>(
            std::string templateId, std::string cdrCallId, std::optional<std::string> contactId)>
            createAutonote;
        std::function<QCoro::Task<Answer>(std::string text, std::string status,
                                          std::string cdrCallId)>
            updateAutonote;
    };

    static constexpr const char* kSaved = "Your note was saved successfully.";
    static constexpr const char* kNotSaved = "Sorry, this note can not be saved.";
    static constexpr const char* kSkipped = "No manual note provided. API call skipped.";
    static constexpr const char* kAutoNoteNotSaved = "AI AutoNote failed to save!";

    // `name` names the holder in its log lines: the desk-phone notes have a holder of their own.
    explicit NotesCategoryBloc(Ports ports, std::string name = "NotesCategoryBloc");

    bool isVincereIntegration() const;

    // The panel opens for a call: a note kept for another call is dropped, and the queue
    // interaction (empty for a direct call) is remembered for the category.
    void openFor(const std::string& sessionId, const std::string& interactionId);
    QCoro::Task<> fetchCategories(std::optional<std::string> entity,
                                  std::optional<std::string> crmIntegrationName);
    void selectCategory(const NoteCategory& category, const Note& note);
    void changeNote(const std::string& text, const Note& note);
    void saveDraft(const Note& note);
    // Saves note and category, and accepts a generated AI AutoNote with `editedAutoNote` (its
    // own text when none); the returned outcome is also the state's.
    QCoro::Task<NoteSaveOutcome> apply(Note note, std::string cdrCallId,
                                       std::optional<std::string> editedAutoNote = std::nullopt);
    // Loads the account's templates; the first is chosen when none is.
    QCoro::Task<> fetchTemplates();
    void selectTemplate(const NoteTemplate& chosen);
    // Asks the service for an AI AutoNote; the note comes later, through the poll.
    QCoro::Task<> generateAutoNote(std::string templateId, std::string cdrCallId,
                                   std::string contactId);
    void setAutoNote(const AutoNote& note);
    void reset();
    // The panel closed after the call without a save: the call details of `cdrCallId` are told
    // once, with the AI AutoNote the holder has (none once reset), so that they read it afresh;
    // the holder is reset after.
    void sendAutoNoteToCallDetails(const std::string& cdrCallId);

private:
    bool isVincere(const std::optional<std::string>& name) const;
    NotesCategoryState keepDraft(NotesCategoryState next, const Note& note) const;

    Ports _ports;
    std::string _name;
};

}  // namespace vennari::notes
