/*
 * Maps call notes, automatic notes and note templates between JSON and structs. One table per type
 * pairs each JSON key with a member and serves both reading and writing, so a row added or renamed
 * there changes both directions at once. The tables are shared and handed out as const; the
 * copyWith methods change a copy and leave the original as it was.
 */
#include "app/entities/models/note.h"
#include "app/entities/models/auto_note.h"
#include "app/entities/models/auto_note_template.h"
#include "app/entities/models/json_table.h"
#include "app/utils/optional_change.h"

namespace vennari {

namespace {

using namespace json_fields;
using namespace field;

// The creation time as ISO-8601 text; now when the record has none, a failure when unreadable.
void readCreated(const Json& m, const char* key, Note& n) {
    const auto created = optText(m, key);
    // The fallback is the time of reading, so reading one undated record twice can give two notes
    // that compare unequal, as equality covers createdDateTime.
    DateTime at = nowDateTime();
    if (created) {
        const auto parsed = parseDateTime(*created);
        // Unreadable text throws instead of falling back to now; otherwise a damaged time would
        // pass for a note just made.
        if (!parsed)
            throw JsonConversionError(std::string("\"") + key + "\": not a date-time: " + *created);
        at = *parsed;
    }
    // Rendered from the parsed value, not copied from the record, so the default and a given time
    // end up in the same form.
    n.createdDateTime = toIso8601String(at);
}

const JsonTable<Note>& noteTable() {
    // A function-local static is built on the first call, once even with several threads, and
    // needs no order of start-up between source files. The createdDateTime row has its own reader
    // because its member is a plain text that must be defaulted and checked.
    static const JsonTable<Note> t =
        JsonTable<Note>()
            .add("sessionId", &Note::sessionId, required)
            .add("callCategory", &Note::callCategory)
            .add("contactId", &Note::contactId)
            .add("notes", &Note::notes, required)
            .add("participantPhoneNumber", &Note::participantPhoneNumber)
            .add("subject", &Note::subject)
            .add("interactionType", &Note::interactionType)
            .add("createdDateTime", &Note::createdDateTime, 0, readCreated)
            .add("vennariUser", &Note::vennariUser);
    return t;
}

const JsonTable<AutoNote>& autoNoteTable() {
    using A = AutoNote;
    // Each row carries omitAbsent, unlike the rows of noteTable, whose absent values are written
    // as null.
    static const JsonTable<A> t = JsonTable<A>()
                                      .add("userCallDataId", &A::userCallDataId, omitAbsent)
                                      .add("accountId", &A::accountId, omitAbsent)
                                      .add("templateId", &A::templateId, omitAbsent)
                                      .add("transcriptId", &A::transcriptId, omitAbsent)
                                      .add("contactId", &A::contactId, omitAbsent)
                                      .add("status", &A::status, omitAbsent)
                                      .add("autonote", &A::autonote, omitAbsent)
                                      .add("createdBy", &A::createdBy, omitAbsent)
                                      .add("createdOn", &A::createdOn, omitAbsent)
                                      .add("updatedBy", &A::updatedBy, omitAbsent)
                                      .add("updatedOn", &A::updatedOn, omitAbsent);
    return t;
}

const JsonTable<AutoNoteTemplate>& autoNoteTemplateTable() {
    using A = AutoNoteTemplate;
    static const JsonTable<A> t = JsonTable<A>()
                                      .add("templateId", &A::templateId)
                                      .add("name", &A::name)
                                      .add("description", &A::description)
                                      .add("prompt", &A::prompt)
                                      .add("status", &A::status)
                                      .add("accountId", &A::accountId)
                                      .add("createdBy", &A::createdBy)
                                      .add("createdOn", &A::createdOn)
                                      .add("updatedBy", &A::updatedBy)
                                      .add("updatedOn", &A::updatedOn)
                                      .add("updatedByUserName", &A::updatedByUserName);
    return t;
}

}  // namespace

Note Note::fromGraphql(const Json& m) {
    return noteTable().read(m);
}

Json Note::toJson() const {
    return noteTable().write(*this);
}

Note Note::copyWith(const NoteChanges& c) const {
    // Subject, interactionType and vennariUser have no counterpart in NoteChanges and carry over
    // unchanged.
    Note n = *this;
    assignIfGiven(n.callCategory, c.callCategory);
    assignIfGiven(n.contactId, c.contactId);
    assignIfGiven(n.createdDateTime, c.createdDateTime);
    assignIfGiven(n.notes, c.notes);
    assignIfGiven(n.participantPhoneNumber, c.participantPhoneNumber);
    assignIfGiven(n.sessionId, c.sessionId);
    return n;
}

AutoNote AutoNote::fromJson(const Json& m) {
    return autoNoteTable().read(m);
}

Json AutoNote::toJson() const {
    return autoNoteTable().write(*this);
}

AutoNote AutoNote::copyWith(OptText newStatus) const {
    AutoNote a = *this;
    // Assigned without a check, unlike in Note::copyWith: passing no status clears the old one.
    a.status = std::move(newStatus);
    return a;
}

bool AutoNote::is(std::string_view value) const {
    if (!status)
        return false;
    // Only the stored status is lowered, so callers must pass lower case: a stored "DONE" matches
    // "done" but not "DONE". An absent status matches nothing, not even the empty text.
    std::string s = *status;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s == value;
}

AutoNoteTemplate AutoNoteTemplate::fromJson(const Json& m) {
    return autoNoteTemplateTable().read(m);
}

Json AutoNoteTemplate::toJson() const {
    return autoNoteTemplateTable().write(*this);
}

}  // namespace vennari
