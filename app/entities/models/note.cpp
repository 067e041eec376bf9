#include "app/entities/models/note.h"
#include "app/entities/models/auto_note.h"
#include "app/entities/models/auto_note_template.h"

namespace vennari {

using namespace json_fields;

Note Note::fromGraphql(const Json& m) {
    Note n;
    n.sessionId = reqText(m, "sessionId");
    n.callCategory = optText(m, "callCategory");
    n.notes = reqText(m, "notes");
    n.participantPhoneNumber = optText(m, "participantPhoneNumber");
    n.subject = optText(m, "subject");
    n.contactId = optText(m, "contactId");
    n.interactionType = optText(m, "interactionType").value_or("");
    const auto created = optText(m, "createdDateTime");
    DateTime at = nowDateTime();
    if (created) {
        const auto parsed = parseDateTime(*created);
        if (!parsed)
            throw JsonConversionError("\"createdDateTime\": not a date-time: " + *created);
        at = *parsed;
    }
    n.createdDateTime = toIso8601String(at);
    n.vennariUser = optText(m, "vennariUser");
    return n;
}

Json Note::toJson() const {
    Json m = Json::object();
    m["sessionId"] = sessionId;
    m["callCategory"] = orNull(callCategory);
    m["contactId"] = orNull(contactId);
    m["notes"] = notes;
    m["participantPhoneNumber"] = orNull(participantPhoneNumber);
    m["subject"] = orNull(subject);
    m["interactionType"] = interactionType;
    m["createdDateTime"] = createdDateTime;
    m["vennariUser"] = orNull(vennariUser);
    return m;
}

Note Note::copyWith(const NoteChanges& c) const {
    Note n = *this;
    if (c.callCategory)
        n.callCategory = c.callCategory;
    if (c.contactId)
        n.contactId = c.contactId;
    if (c.createdDateTime)
        n.createdDateTime = *c.createdDateTime;
    if (c.notes)
        n.notes = *c.notes;
    if (c.participantPhoneNumber)
        n.participantPhoneNumber = c.participantPhoneNumber;
    if (c.sessionId)
        n.sessionId = *c.sessionId;
    return n;
}

namespace {

// The eleven keys of an auto note, in the order they are written.
template <class F>
void eachAutoNoteField(AutoNote& a, F&& f) {
    f("userCallDataId", a.userCallDataId);
    f("accountId", a.accountId);
    f("templateId", a.templateId);
    f("transcriptId", a.transcriptId);
    f("contactId", a.contactId);
    f("status", a.status);
    f("autonote", a.autonote);
    f("createdBy", a.createdBy);
    f("createdOn", a.createdOn);
    f("updatedBy", a.updatedBy);
    f("updatedOn", a.updatedOn);
}

template <class F>
void eachTemplateField(AutoNoteTemplate& t, F&& f) {
    f("templateId", t.templateId);
    f("name", t.name);
    f("description", t.description);
    f("prompt", t.prompt);
    f("status", t.status);
    f("accountId", t.accountId);
    f("createdBy", t.createdBy);
    f("createdOn", t.createdOn);
    f("updatedBy", t.updatedBy);
    f("updatedOn", t.updatedOn);
    f("updatedByUserName", t.updatedByUserName);
}

}  // namespace

AutoNote AutoNote::fromJson(const Json& m) {
    AutoNote a;
    eachAutoNoteField(a, [&m](const char* key, OptText& field) { field = optText(m, key); });
    return a;
}

Json AutoNote::toJson() const {
    Json m = Json::object();
    AutoNote copy = *this;
    eachAutoNoteField(copy, [&m](const char* key, OptText& field) { putIfSet(m, key, field); });
    return m;
}

AutoNote AutoNote::copyWith(OptText newStatus) const {
    AutoNote a = *this;
    a.status = std::move(newStatus);
    return a;
}

bool AutoNote::is(std::string_view value) const {
    if (!status)
        return false;
    std::string s = *status;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s == value;
}

AutoNoteTemplate AutoNoteTemplate::fromJson(const Json& m) {
    AutoNoteTemplate t;
    eachTemplateField(t, [&m](const char* key, OptText& field) { field = optText(m, key); });
    return t;
}

Json AutoNoteTemplate::toJson() const {
    Json m = Json::object();
    AutoNoteTemplate copy = *this;
    eachTemplateField(copy, [&m](const char* key, OptText& field) { m[key] = orNull(field); });
    return m;
}

}  // namespace vennari
