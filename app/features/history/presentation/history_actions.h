// What a call row's action bar hands on: the participant the call state holder dials, the
// conversation to open, the call-details page's and the contact page's extra maps. Stateless.
#pragma once

#include <optional>
#include <string>

#include "app/entities/models/call.h"
#include "app/entities/models/queue_call.h"
#include "app/entities/models/voicemail.h"
#include "app/graphql/json.h"

namespace vennari::history {

using graphql::Json;

// Call back from a direct row: a colleague for an internal call, else the mapped contact (or an
// unknown caller) on the callee's number. `now` stamps the colleague record.
Json directCallParticipant(const Call& call, DateTime now);
// Call back from a queue row: the mapped contact, else an unknown caller, on the contact number.
Json queueCallParticipant(const QueueCall& call);

// Call back from a voicemail: the mapped contact, an outside number (8 characters or more), else
// the colleague of that extension; none without a caller number.
std::optional<Json> voicemailParticipant(const Voicemail& voicemail, DateTime now);

// The conversation a row's Send Message opens: the number, the contact's id and name (empty
// when unknown).
struct ConversationOfRow {
    std::string number;
    std::string contactId;
    std::string contactName;
};
ConversationOfRow directCallConversation(const Call& call);
ConversationOfRow queueCallConversation(const QueueCall& call);
ConversationOfRow voicemailConversation(const Voicemail& voicemail);

// The call-details page's extra map for a row.
Json directCallDetailsExtra(const Call& call);
Json queueCallDetailsExtra(const QueueCall& call);

// The contact page's extra map of a row with a mapped contact; null without a contact id.
Json directCallContactExtra(const Call& call);
Json queueCallContactExtra(const QueueCall& call);

}  // namespace vennari::history
