// The notes state holder: which categories are asked for and which one is chosen, the draft
// kept during a call, and saving note and category together, with its outcomes.
#include <gtest/gtest.h>

#include "app/features/notes/bloc/notes_category_bloc.h"
#include "tests/app/features/notes/notes_fakes.h"
#include "tests/support/qt_wait.h"

namespace vennari::notes {
namespace {

using test::callNote;
using test::NotesWorld;
using vennari::test::runTask;
using Kind = NotesCategoryState::Kind;

TEST(NotesCategoryBloc, AsksForTheEntitysCategoriesAndChoosesOne) {
    struct Case {
        const char* name;
        std::optional<std::string> entity;
        std::optional<std::string> integration;
        std::optional<std::string> wantQuery;
        std::vector<std::string> wantNames;
        std::optional<std::string> wantSelected;
    };
    const std::vector<std::string> all = {"Sales", "Renewal", "Support"};
    const std::vector<std::string> withEntity = {"Sales", "Support"};
    const Case cases[] = {
        {"contact entity", "CONTACT", "Bullhorn", "CONTACT", all, "Sales"},
        {"local contact queries without entity", "Local", "Bullhorn", std::nullopt, all, "Sales"},
        {"shared contact in any case", "sHaReD", std::nullopt, std::nullopt, all, "Sales"},
        {"Vincere keeps categories with an entity", "CANDIDATE", "VINCERE", "CANDIDATE", withEntity,
         "Sales"},
        {"Vincere without entity chooses none", std::nullopt, "vincere", std::nullopt, withEntity,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesWorld world;
        NotesCategoryBloc bloc(world.ports());
        EXPECT_EQ(bloc.state().kind, Kind::CategoryInitial);
        runTask(bloc.fetchCategories(c.entity, c.integration));
        ASSERT_EQ(world.categoryQueries.size(), 1u);
        EXPECT_EQ(world.categoryQueries[0], c.wantQuery);
        std::vector<std::string> names;
        for (const auto& category : bloc.state().categories)
            names.push_back(category.name);
        EXPECT_EQ(names, c.wantNames);
        EXPECT_EQ(bloc.state().selected ? std::optional(bloc.state().selected->name) : std::nullopt,
                  c.wantSelected);
        EXPECT_NE(bloc.state().kind, Kind::CategoryInitial);
    }
}

TEST(NotesCategoryBloc, RestrictedCrmContactsAreNeverVincere) {
    NotesWorld world;
    world.restricted = true;
    NotesCategoryBloc bloc(world.ports());
    runTask(bloc.fetchCategories(std::nullopt, "Vincere"));
    EXPECT_FALSE(bloc.isVincereIntegration());
    EXPECT_EQ(bloc.state().categories.size(), 3u);
    ASSERT_TRUE(bloc.state().selected);
    EXPECT_EQ(bloc.state().selected->name, "Sales");
}

TEST(NotesCategoryBloc, KeepsTheDraftOfACallAndItsCategoryOnReload) {
    NotesWorld world;
    NotesCategoryBloc bloc(world.ports());
    bloc.openFor("call-1", "");
    runTask(bloc.fetchCategories("CONTACT", std::nullopt));
    auto note = callNote("Wants a quote");
    note.callCategory = "Support";
    bloc.selectCategory(bloc.state().categories[2], note);
    bloc.changeNote("Wants a quote", note);
    EXPECT_EQ(bloc.state().kind, Kind::NoteEntered);
    ASSERT_TRUE(bloc.state().draft);
    EXPECT_EQ(*bloc.state().draft, note);
    bloc.saveDraft(note);
    EXPECT_EQ(world.events, std::vector<std::string>{"Save Notes Draft"});

    // The panel opens again for the same call: the draft's category is chosen again.
    bloc.openFor("call-1", "");
    runTask(bloc.fetchCategories("CONTACT", std::nullopt));
    EXPECT_EQ(bloc.state().manualNote, "Wants a quote");
    ASSERT_TRUE(bloc.state().selected);
    EXPECT_EQ(bloc.state().selected->name, "Support");

    // A note without a call id is no draft.
    NotesCategoryBloc other(world.ports());
    other.changeNote("x", callNote("x", ""));
    EXPECT_FALSE(other.state().draft);
}

TEST(NotesCategoryBloc, AnotherCallsPanelStartsWithoutTheOldNote) {
    NotesWorld world;
    NotesCategoryBloc bloc(world.ports());
    bloc.openFor("call-1", "");
    bloc.changeNote("old", callNote("old"));
    bloc.openFor("call-2", "queue-7");
    EXPECT_FALSE(bloc.state().manualNote);
    EXPECT_FALSE(bloc.state().draft);
    EXPECT_EQ(bloc.state().sessionId, "call-2");
    EXPECT_TRUE(bloc.state().isQueueCall);
}

TEST(NotesCategoryBloc, ApplySavesNoteAndCategoryThenResets) {
    NotesWorld world;
    NotesCategoryBloc bloc(world.ports());
    bloc.openFor("call-1", "");
    runTask(bloc.fetchCategories("CONTACT", std::nullopt));
    bloc.changeNote("Wants a quote", callNote("Wants a quote"));
    auto note = callNote("Wants a quote");
    note.callCategory = "Sales";
    const auto outcome = runTask(bloc.apply(note, "cdr-1"));
    EXPECT_TRUE(outcome.success);
    ASSERT_EQ(world.notes.size(), 1u);
    EXPECT_EQ(world.notes[0].note, note);
    EXPECT_EQ(world.notes[0].entity, "Contact");
    EXPECT_EQ(world.notes[0].externalId, "ext-1");
    EXPECT_EQ(world.callCategories,
              (std::vector<std::pair<std::string, std::string>>{{"call-1", "Sales"}}));
    EXPECT_EQ(world.toasts, std::vector<std::string>{NotesCategoryBloc::kSaved});
    EXPECT_EQ(world.events, std::vector<std::string>{"Save Notes"});
    EXPECT_EQ(bloc.state().kind, Kind::CategoryInitial);
    EXPECT_FALSE(bloc.state().manualNote);
    EXPECT_TRUE(bloc.state().categories.empty());
    EXPECT_FALSE(bloc.state().saving);
}

TEST(NotesCategoryBloc, ApplyOutcomes) {
    struct Case {
        const char* name;
        std::string text;
        NotesCategoryBloc::Answer answer;
        bool queue;
        bool wantNoteWrite;
        std::vector<std::string> wantToasts;
        bool wantKept;  // the typed note stays in the holder
    };
    const Case cases[] = {
        {"no typed note skips the note write", "", {true, ""}, false, false, {}, false},
        {"a failed note keeps the note",
         "Call back",
         {false, "network down"},
         false,
         true,
         {NotesCategoryBloc::kNotSaved},
         true},
        {"a queue call saves the queue category",
         "Call back",
         {true, "ok"},
         true,
         true,
         {NotesCategoryBloc::kSaved},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotesWorld world;
        world.noteAnswer = c.answer;
        NotesCategoryBloc bloc(world.ports());
        bloc.openFor("call-1", c.queue ? "interaction-9" : "");
        runTask(bloc.fetchCategories("CONTACT", std::nullopt));
        bloc.changeNote(c.text, callNote(c.text));
        const auto outcome = runTask(bloc.apply(callNote(c.text), "cdr-1"));
        EXPECT_EQ(world.notes.size(), c.wantNoteWrite ? 1u : 0u);
        EXPECT_EQ(world.toasts, c.wantToasts);
        if (c.queue) {
            EXPECT_TRUE(world.callCategories.empty());
            EXPECT_EQ(
                world.queueCategories,
                (std::vector<std::pair<std::string, std::string>>{{"Sales", "interaction-9"}}));
        }
        if (!c.wantNoteWrite) {
            EXPECT_EQ(outcome.message, NotesCategoryBloc::kSkipped);
        }
        EXPECT_EQ(bloc.state().isManualNoteNotEmpty(), c.wantKept);
        if (c.wantKept) {
            EXPECT_EQ(bloc.state().kind, Kind::NoteSavedOrFailed);
            EXPECT_EQ(bloc.state().selected->name, "Sales");
        }
    }
}

}  // namespace
}  // namespace vennari::notes
