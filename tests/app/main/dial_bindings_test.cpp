// What a call taken or declined from the header leaves up of the open panel.
#include <gtest/gtest.h>

#include "app/features/dial/presentation/dial_binding.h"

namespace vennari {
namespace {

TEST(DialBindings, AnAnswerFromTheHeaderKeepsANoteTheUserTyped) {
    using K = AppStateKind;
    const struct {
        AppStateKind open;
        bool declining;
        bool noteTyped;
        bool kept;
    } cases[] = {
        // Accept: the previous call's notes stay while they hold a typed note, else close.
        {K::ShowAddNote, false, true, true},
        {K::ShowDeskPhoneNotePanel, false, true, true},
        {K::ShowAddNote, false, false, false},
        // The ringing call's badge recorded over the notes panel.
        {K::BadgeDialog, false, true, true},
        {K::BadgeDialog, false, false, false},
        {K::ShowKeyboardCall, false, true, false},
        // Decline: the note panels and a badge's dialog stay, typed or not.
        {K::ShowAddNote, true, false, true},
        {K::ShowDeskPhoneNotePanel, true, false, true},
        {K::BadgeDialog, true, false, true},
        {K::ShowAdd2Call, true, true, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(headerAnswerKeepsPanel(c.open, c.declining, c.noteTyped), c.kept)
            << int(c.open) << " declining " << c.declining << " typed " << c.noteTyped;
}

}  // namespace
}  // namespace vennari
