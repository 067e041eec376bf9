/*
 * Moves voicemails between JSON and the struct through one shared table that pairs each key with a
 * member. Reading and writing both walk that table, so a key added there takes effect in both
 * directions at once. The remaining methods derive a copy with a settled read flag and the name
 * parts of the linked contact.
 */
#include "app/entities/models/voicemail.h"

#include "app/entities/models/call.h"
#include "app/entities/models/json_table.h"

namespace vennari {

namespace {

using namespace field;

// The table is a function-local static: it is built on the first call and the same object serves
// each later read and write. A new field of the struct needs a row here, or it is neither read nor
// written.
const JsonTable<Voicemail>& voicemailTable() {
    using V = Voicemail;
    static const JsonTable<V> t = JsonTable<V>()
                                      .requiredFirst()
                                      .add("id", &V::id, required)
                                      .add("userId", &V::userId, required)
                                      .add("customerId", &V::customerId, required)
                                      .add("isRead", &V::isRead)
                                      .add("isDeleted", &V::isDeleted)
                                      .add("callerId", &V::callerId)
                                      .add("callerIdName", &V::callerIdName)
                                      .add("number", &V::number)
                                      .add("numberName", &V::numberName)
                                      .add("emailSent", &V::emailSent, truncated)
                                      .add("emailError", &V::emailError, truncated)
                                      .add("accessKey", &V::accessKey)
                                      .add("storageId", &V::storageId)
                                      .add("transcribed", &V::transcribed)
                                      .add("fileSize", &V::fileSize, truncated)
                                      .add("duration", &V::duration, required | truncated)
                                      .add("transcribedText", &V::transcribedText)
                                      .add("enabled", &V::enabled)
                                      .add("text", &V::text)
                                      .add("type", &V::type)
                                      .add("audioLink", &V::audioLink)
                                      .add("voicemailToEmailAble", &V::voicemailToEmailAble)
                                      .add("createdAt", &V::createdAt, required)
                                      .add("updatedAt", &V::updatedAt, required)
                                      .add("contactMapping", &V::contactMapping);
    return t;
}

}  // namespace

Voicemail Voicemail::fromJson(const Json& m) {
    return voicemailTable().read(m);
}

Json Voicemail::toJson() const {
    return voicemailTable().write(*this);
}

Voicemail Voicemail::copyWith(std::optional<bool> read) const {
    Voicemail v = *this;
    // The result holds a value even when neither side had one. A voicemail with an unset flag
    // therefore comes back as false, and that copy no longer compares equal to its source.
    v.isRead = read ? *read : isRead.value_or(false);
    return v;
}

NameParts Voicemail::getContactName() const {
    // The mapping is handed over as an optional, so a voicemail without a contact is left to
    // contactNameParts to handle.
    return contactNameParts(contactMapping);
}

}  // namespace vennari
