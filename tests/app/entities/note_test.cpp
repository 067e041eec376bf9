/*
 * Checks the JSON forms of call notes, auto notes and note templates, which treat absent values
 * differently. A note and a template keep their keys and write null, while an auto note leaves
 * absent keys out. The checks on dumped text also fix the key order, so moving a field in the
 * writer fails them.
 */
#include <gtest/gtest.h>

#include "app/entities/models/auto_note.h"
#include "app/entities/models/auto_note_template.h"
#include "app/entities/models/note.h"

namespace vennari {
namespace {

TEST(NoteTest, JsonAndCopy) {
    const Note n{
        .sessionId = "s-1", .notes = "Call back", .createdDateTime = "2024-03-05T19:07:00.000Z"};
    // The unset interactionType is written as an empty string, not null like the other unset
    // fields.
    EXPECT_EQ(n.toJson().dump(),
              R"({"sessionId":"s-1","callCategory":null,"contactId":null,"notes":"Call back",)"
              R"("participantPhoneNumber":null,"subject":null,"interactionType":"",)"
              R"("createdDateTime":"2024-03-05T19:07:00.000Z","vennariUser":null})");
    const Note changed = n.copyWith({.callCategory = "Sales", .notes = "Done"});
    EXPECT_EQ(changed.callCategory, "Sales");
    EXPECT_EQ(changed.notes, "Done");
    EXPECT_EQ(changed.sessionId, "s-1");
    EXPECT_NE(changed, n);
}

TEST(NoteTest, FromServiceRecord) {
    const Note n = Note::fromGraphql(Json{{"sessionId", "s-1"},
                                          {"notes", "Hi"},
                                          {"interactionType", "CallNotes"},
                                          {"createdDateTime", "2024-03-05T19:07:00Z"},
                                          {"vennariUser", "Ann"},
                                          {"callCategoryExternalId", "ignored"}});
    EXPECT_EQ(n.interactionType, "CallNotes");
    // The time is parsed and written again, which adds the milliseconds the record lacked.
    EXPECT_EQ(n.createdDateTime, "2024-03-05T19:07:00.000Z");
    EXPECT_EQ(n.vennariUser, "Ann");
    const Note bare = Note::fromGraphql(Json{{"sessionId", "s-2"}, {"notes", ""}});
    EXPECT_EQ(bare.interactionType, "");
    EXPECT_EQ(bare.toJson()["interactionType"], "");
    // A record without createdDateTime still yields a note whose time can be parsed, whereas a
    // missing sessionId throws.
    EXPECT_TRUE(parseDateTime(bare.createdDateTime));
    EXPECT_THROW(Note::fromGraphql(Json{{"notes", "x"}}), JsonConversionError);
}

TEST(AutoNoteTest, SparseJsonAndStatuses) {
    const AutoNote a = AutoNote::fromJson(Json{{"status", "Accepted"}, {"autonote", "Summary"}});
    EXPECT_EQ(a.toJson().dump(), R"({"status":"Accepted","autonote":"Summary"})");
    EXPECT_EQ(AutoNote::fromJson(a.toJson()), a);
    EXPECT_TRUE(a.isAccepted());
    EXPECT_FALSE(a.isPending());
    // The lower-case text with a space is not taken for the NOT_FOUND status.
    EXPECT_FALSE(a.copyWith("not found").isNotFound());
    EXPECT_TRUE(a.copyWith("NOT_FOUND").isNotFound());
    const AutoNote none;
    // Without a status all six checks are false, so "not pending" does not mean that a note was
    // generated.
    EXPECT_FALSE(none.isPending() || none.isGenerated() || none.isFailed() || none.isAccepted() ||
                 none.isRejected() || none.isNotFound());
    EXPECT_THROW(AutoNote::fromJson(Json{{"status", 1}}), JsonConversionError);
}

TEST(AutoNoteTemplateTest, EveryKeyAlways) {
    const AutoNoteTemplate t =
        AutoNoteTemplate::fromJson(Json{{"templateId", "tp-1"}, {"name", "Default"}});
    const Json j = t.toJson();
    // Two keys were read but eleven are written, the unset ones included.
    EXPECT_EQ(j.size(), 11u);
    EXPECT_TRUE(j["description"].is_null());
    EXPECT_EQ(j.begin().key(), "templateId");
    EXPECT_EQ((--j.end()).key(), "updatedByUserName");
}

}  // namespace
}  // namespace vennari
