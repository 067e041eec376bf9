// Fakes of the notes state holder's ports: categories and writes answered from fields the test
// sets, every request and analytics event recorded.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/features/notes/bloc/notes_category_bloc.h"

namespace vennari::notes::test {

// Answers the notes state holder's ports from plain fields and writes down what it was asked, so a
// test can set a reply, act, then read the requests back. The callbacks from ports() read the
// fields when called, so an answer changed between two saves takes effect on the second. They
// point back at this object, which must stay in place and outlive the holders using them. Two
// holders built from one world share its answers and records.
struct NotesWorld {
    struct NoteWrite {
        Note note;
        std::optional<std::string> entity;
        std::optional<std::string> externalId;
    };
    // The order counts: the panel tests choose by position, so index 2 is Support, and index 0,
    // the one saved when nothing is chosen, is Sales.
    std::vector<NoteCategory> categories = {
        {"cat-1", "Sales", "ext-1", "Contact"},
        {"cat-2", "Renewal", std::nullopt, std::nullopt},
        {"cat-3", "Support", "ext-3", "Candidate"},
    };
    NotesCategoryBloc::Answer noteAnswer{true, "Note saved"};
    bool restricted = false;
    std::vector<std::optional<std::string>> categoryQueries;
    // Holds attempts, not successes: a write is added before the answer is given, so one refused
    // save and one good retry leave two entries.
    std::vector<NoteWrite> notes;
    std::vector<std::pair<std::string, std::string>> callCategories;   // (session, name)
    std::vector<std::pair<std::string, std::string>> queueCategories;  // (name, interaction)
    std::vector<std::string> events;
    std::vector<std::string> toasts;

    NotesCategoryBloc::Ports ports() {
        NotesCategoryBloc::Ports p;
        p.fetchCategories =
            [this](std::optional<std::string> entity) -> QCoro::Task<std::vector<NoteCategory>> {
            categoryQueries.push_back(entity);
            auto answer = categories;  // a member would be moved out
            co_return answer;
        };
        p.createNote =
            [this](
                Note note, std::optional<std::string> entity,
                std::optional<std::string> externalId) -> QCoro::Task<NotesCategoryBloc::Answer> {
            notes.push_back({std::move(note), std::move(entity), std::move(externalId)});
            auto answer = noteAnswer;
            co_return answer;
        };
        p.createCallCategory = [this](std::string session,
                                      std::string name) -> QCoro::Task<NotesCategoryBloc::Answer> {
            callCategories.emplace_back(std::move(session), std::move(name));
            // Category writes succeed whatever noteAnswer says, so a test can fail the note alone.
            co_return NotesCategoryBloc::Answer{true, "true"};
        };
        p.createQueueCategory =
            [this](std::string name,
                   std::string interaction) -> QCoro::Task<NotesCategoryBloc::Answer> {
            queueCategories.emplace_back(std::move(name), std::move(interaction));
            co_return NotesCategoryBloc::Answer{true, "true"};
        };
        // Keeps the event's name and drops its properties, so tests can check names and their
        // order but not what was sent along.
        p.track = [this](const std::string& event, const nlohmann::ordered_json&) {
            events.push_back(event);
        };
        p.toast = [this](const std::string& text) { toasts.push_back(text); };
        p.crmRestricted = [this] { return restricted; };
        return p;
    }
};

// A note of call "call-1" as the panel builds it.
inline Note callNote(std::string text, std::string session = "call-1") {
    Note note;
    note.sessionId = std::move(session);
    note.notes = std::move(text);
    note.contactId = "contact-1";
    note.participantPhoneNumber = "+14155550100";
    note.subject = "Call Note";
    note.interactionType = "CallNotes";
    return note;
}

}  // namespace vennari::notes::test
