#include "app/app_storage/messages/models/r_thread.h"

#include "app/app_storage/object_db/query.h"
#include "app/entities/models/sms_message.h"

namespace vennari {

void markSent(const RMessage&, SmsMessage& message) {
    message.sendStatus = MessageSendStatus::sent;
}

storage::Query conversationQuery(const std::string& threadId, bool ascending) {
    storage::Query query;
    query.equals("threadId", threadId)
        .sortBy("messageDate", ascending)
        .sortBy("messageTime", ascending);
    return query;
}

storage::Query messageSearchQuery(const std::string& text) {
    storage::Query query;
    query.contains("message", text).sortBy("messageDate", false);
    return query;
}

}  // namespace vennari
