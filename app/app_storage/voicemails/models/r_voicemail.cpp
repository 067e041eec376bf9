/*
 * Ties the members of the voicemails file's two record types to their stored property names, one
 * schema per type, which the file's opening code passes on through info().
 */
#include "app/app_storage/voicemails/models/r_voicemail.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

// The quoted names are what the file stores and the member pointers are what the code uses, so a
// member can be renamed freely while a changed text names another property.
const storage::Schema<RVoicemail>& RVoicemail::schema() {
    using R = RVoicemail;
    // The static is built on the first call, once even if threads race for it, and lives until the
    // process ends, so the returned reference stays valid. Only id is marked as a primary key.
    static const storage::Schema<R> s = storage::Schema<R>("RVoicemail")
                                            .add("id", &R::id, storage::Key::primary)
                                            .add("userId", &R::userId)
                                            .add("customerId", &R::customerId)
                                            .add("isRead", &R::isRead)
                                            .add("isDeleted", &R::isDeleted)
                                            .add("callerId", &R::callerId)
                                            .add("callerIdName", &R::callerIdName)
                                            .add("number", &R::number)
                                            .add("numberName", &R::numberName)
                                            .add("emailSent", &R::emailSent)
                                            .add("emailError", &R::emailError)
                                            .add("accessKey", &R::accessKey)
                                            .add("storageId", &R::storageId)
                                            .add("transcribed", &R::transcribed)
                                            .add("fileSize", &R::fileSize)
                                            .add("duration", &R::duration)
                                            .add("transcribedText", &R::transcribedText)
                                            .add("createdAt", &R::createdAt)
                                            .add("updatedAt", &R::updatedAt)
                                            .add("contactId", &R::contactId)
                                            .add("contactName", &R::contactName);
    return s;
}

// Neither property is marked as a key here, so the schema itself does not say that a contactId
// occurs once.
const storage::Schema<RContactMapping>& RContactMapping::schema() {
    using R = RContactMapping;
    static const storage::Schema<R> s = storage::Schema<R>("RContactMapping")
                                            .add("contactId", &R::contactId)
                                            .add("contactName", &R::contactName);
    return s;
}

}  // namespace vennari
