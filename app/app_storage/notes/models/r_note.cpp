#include "app/app_storage/notes/models/r_note.h"

#include "app/app_storage/object_db/database.h"

namespace vennari {

const storage::Schema<RNote>& RNote::schema() {
    using R = RNote;
    static const storage::Schema<R> s =
        storage::Schema<R>("RNote")
            .add("sessionId", &R::sessionId, storage::Key::primary)
            .add("callId", &R::callId)
            .add("callCategory", &R::callCategory)
            .add("participantId", &R::participantId)
            .add("notes", &R::notes)
            .add("participantPhoneNumber", &R::participantPhoneNumber)
            .add("subject", &R::subject)
            .add("interactionType", &R::interactionType)
            .add("createdDateTime", &R::createdDateTime)
            .add("vennariUser", &R::vennariUser)
            .add("contactId", &R::contactId);
    return s;
}

}  // namespace vennari
