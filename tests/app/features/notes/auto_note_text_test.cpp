// The AI AutoNote's two text forms: the editor's document written out as the stored text, and
// the stored text read into document operations, with the cases where they do not mirror.
#include <gtest/gtest.h>

#include "app/features/notes/domain/auto_note_text.h"

namespace vennari::notes {
namespace {

using Json = nlohmann::ordered_json;

Json plain(const char* text) {
    return Json{{"insert", text}};
}
Json bold(const char* text) {
    return Json{{"insert", text}, {"attributes", {{"b", true}}}};
}
Json bulletEnd(const char* text = "\n") {
    return Json{{"insert", text}, {"attributes", {{"block", "ul"}}}};
}

TEST(AutoNoteText, DocumentsWriteOutAsStoredText) {
    struct Case {
        const char* name;
        Json ops;
        std::string expected;
    };
    const Case cases[] = {
        {"a bold line and a bullet item",
         Json::array({bold("Summary"), plain("\n"), plain("Send the quote"), bulletEnd()}),
         "**Summary**\n• Send the quote"},
        {"two bullet items",
         Json::array({plain("Quote"), bulletEnd(), plain("Contract"), bulletEnd()}),
         "• Quote\n• Contract"},
        {"a bullet end holding several newlines ends one line",
         Json::array({plain("Intro\nItem"), bulletEnd("\n\n"), plain("After")}),
         "Intro\n• Item\nAfter"},
        {"a bullet item first in the document", Json::array({plain("Only"), bulletEnd()}),
         "• Only"},
        {"a bold run across a line break keeps one pair",
         Json::array({bold("one\ntwo"), plain("\n")}), "**one\ntwo**"},
        {"embedded objects and other attributes",
         Json::array({Json{{"insert", {{"image", "x.png"}}}},
                      Json{{"insert", "Red"}, {"attributes", {{"color", "#f00"}, {"i", true}}}},
                      Json{{"insert", "no"}, {"attributes", {{"b", false}}}}, plain("\n")}),
         "Redno"},
        {"only white space", Json::array({plain("  \n\t\n")}), ""},
        {"not a list", Json::object(), ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toMarkdown(c.ops), c.expected) << c.name;
}

TEST(AutoNoteText, StoredTextReadsAsLinesOfPlainAndBoldInserts) {
    struct Case {
        const char* name;
        std::string text;
        Json expected;
    };
    const Case cases[] = {
        {"plain then a bold word", "Agreed on **38** seats",
         Json::array({plain("Agreed on "), bold("38"), plain(" seats"), plain("\n")})},
        {"two bold spans", "**A** and **B**",
         Json::array({bold("A"), plain(" and "), bold("B"), plain("\n")})},
        {"a text ending in a newline has one more, empty line", "One\n",
         Json::array({plain("One"), plain("\n"), plain("\n")})},
        {"a carriage return stays in its line", "a\r\nb",
         Json::array({plain("a\r"), plain("\n"), plain("b"), plain("\n")})},
        {"a lone pair stays text", "x ** y", Json::array({plain("x ** y"), plain("\n")})},
        {"an opening pair without its close", "**open and **shut** end",
         Json::array({bold("open and "), plain("shut** end"), plain("\n")})},
        {"four asterisks add no text", "a****b",
         Json::array({plain("a"), plain("b"), plain("\n")})},
        {"a bold run never crosses a line", "**one\ntwo**",
         Json::array({plain("**one"), plain("\n"), plain("two**"), plain("\n")})},
        {"bullets come back as plain lines", "• Quote",
         Json::array({plain("• Quote"), plain("\n")})},
        {"the empty text", "", Json::array({plain("\n")})},
    };
    for (const auto& c : cases)
        EXPECT_EQ(markdownToRichText(c.text), c.expected) << c.name;
}

TEST(AutoNoteText, AStoredNoteSurvivesTheRoundTrip) {
    const std::string stored = "**Summary**\nDana wants **40** seats.\n• Send the quote";
    EXPECT_EQ(toMarkdown(markdownToRichText(stored)), stored);
}

}  // namespace
}  // namespace vennari::notes
