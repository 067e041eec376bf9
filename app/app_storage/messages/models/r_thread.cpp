#include "app/app_storage/messages/models/r_thread.h"

#include "app/app_storage/object_db/query.h"
#include "app/app_storage/object_db/record_fields.h"
#include "app/entities/models/sms_message.h"
#include "app/entities/models/thread.h"

namespace vennari {

using storage::RecordFields;

namespace {

const RecordFields<Thread, RThread>& threadFields() {
    using E = Thread;
    using R = RThread;
    static const auto f = RecordFields<E, R>()
                              .add(&E::id, &R::id)
                              .add(&E::name, &R::name)
                              .add(&E::unreadCount, &R::unreadCount)
                              .add(&E::updatedAt, &R::updatedAt)
                              .add(&E::lastMessage, &R::lastMessage)
                              .add(&E::contactId, &R::contactId)
                              .add(&E::contactName, &R::contactName)
                              .add(&E::messageId, &R::messageId)
                              .add(&E::paginationId, &R::paginationId)
                              .add(&E::phoneNumber, &R::phoneNumber);
    return f;
}

OptText storedReactions(const std::vector<MessageReaction>& reactions) {
    return sms_message_detail::encodeReactions(reactions);
}
std::vector<MessageReaction> entityReactions(const OptText& text) {
    return sms_message_detail::decodeReactions(text);
}

const RecordFields<SmsMessage, RMessage>& messageFields() {
    using E = SmsMessage;
    using R = RMessage;
    static const auto f =
        RecordFields<E, R>()
            .add(&E::messageId, &R::messageId)
            .add(&E::threadId, &R::threadId)
            .add(&E::userId, &R::userId)
            .add(&E::message, &R::message)
            .add(&E::messageDate, &R::messageDate)
            .add(&E::messageTime, &R::messageTime)
            .add(&E::name, &R::name)
            .add(&E::paginationId, &R::paginationId)
            .add(&E::isRead, &R::isRead)
            .add(&E::authorType, &R::authorType)
            .add(&E::contactId, &R::contactId)
            .add(&E::contactName, &R::contactName)
            .add(&E::reactions, &R::reactionsJson, storedReactions, entityReactions);
    return f;
}

}  // namespace

RThread toRThread(const Thread& thread) {
    return threadFields().toRecord(thread);
}

Thread fromRThread(const RThread& record) {
    return threadFields().toEntity(record);
}

RMessage toRMessage(const SmsMessage& message) {
    return messageFields().toRecord(message);
}

SmsMessage fromRMessage(const RMessage& record) {
    SmsMessage message = messageFields().toEntity(record);
    message.sendStatus = MessageSendStatus::sent;
    return message;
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
