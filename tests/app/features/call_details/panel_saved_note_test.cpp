// What the notes panel's states tell the call details page it saved: a saved typed note with
// its category, an accepted AI AutoNote with no note typed, and the states that saved nothing.
#include <gtest/gtest.h>

#include "app/features/call_details/presentation/call_details_binding.h"

namespace vennari {
namespace {

using notes::NotesCategoryBloc;
using notes::NotesCategoryState;

AutoNote autoNoteWith(const char* status) {
    AutoNote note;
    note.userCallDataId = std::string("cdr-1");
    note.status = std::string(status);
    note.autonote = std::string("## Summary");
    return note;
}

NotesCategoryState savedState(bool success, const char* message, std::optional<std::string> typed,
                              std::optional<AutoNote> autoNote) {
    NotesCategoryState state;
    state.kind = NotesCategoryState::Kind::NoteSavedOrFailed;
    state.sessionId = "call-1";
    state.outcome = notes::NoteSaveOutcome{success, message};
    state.manualNote = std::move(typed);
    state.autoNote = std::move(autoNote);
    state.selected = notes::NoteCategory{};
    state.selected->name = "Sales";
    return state;
}

TEST(PanelSavedNote, ASavedNoteOrAnAcceptedAutoNoteReachesThePageNothingElseDoes) {
    struct Case {
        const char* name;
        NotesCategoryState state;
        bool reported;
        std::optional<std::string> note;  // the note's text the page is given
        bool autoNote;
    };
    NotesCategoryState typing = savedState(true, "Note saved", std::string("Call back"), {});
    typing.kind = NotesCategoryState::Kind::CategoryInitial;
    const Case cases[] = {
        {"typed note saved", savedState(true, "Note saved", std::string("Call back"), {}), true,
         std::string("Call back"), false},
        {"only the AI AutoNote accepted",
         savedState(false, NotesCategoryBloc::kSkipped, std::nullopt, autoNoteWith("accepted")),
         true, std::nullopt, true},
        {"note skipped, AI AutoNote not accepted",
         savedState(false, NotesCategoryBloc::kSkipped, std::nullopt, autoNoteWith("generated")),
         false, std::nullopt, false},
        {"note refused, AI AutoNote accepted",
         savedState(false, NotesCategoryBloc::kNotSaved, std::string("Call back"),
                    autoNoteWith("accepted")),
         false, std::nullopt, false},
        {"still typing", typing, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto saved = panelSavedNoteOf(c.state);
        ASSERT_EQ(saved.has_value(), c.reported);
        if (!saved)
            continue;
        EXPECT_EQ(saved->sessionId, "call-1");
        ASSERT_EQ(saved->note.has_value(), c.note.has_value());
        if (c.note) {
            EXPECT_EQ(saved->note->notes, *c.note);
            EXPECT_EQ(saved->note->callCategory, std::optional<std::string>("Sales"));
            EXPECT_EQ(saved->note->sessionId, "call-1");
        }
        EXPECT_EQ(saved->autoNote.has_value() && saved->autoNote->isAccepted(), c.autoNote);
    }
}

}  // namespace
}  // namespace vennari
