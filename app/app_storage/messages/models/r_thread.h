// The threads file's RThread (one SMS conversation) and the messages file's RMessage (one
// message of any conversation), with the entities' conversions both ways. The two files are
// independent: a message names its conversation by threadId only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/object_db/query.h"
#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct Thread;
struct SmsMessage;

struct RThread {
    using Text = std::optional<std::string>;

    std::string id;
    std::string name;
    int64_t unreadCount = 0;
    std::optional<storage::Timestamp> updatedAt;
    Text lastMessage;
    Text contactId;
    Text contactName;
    Text messageId;
    Text paginationId;
    Text phoneNumber;

    static const storage::Schema<RThread>& schema();
    friend bool operator==(const RThread&, const RThread&) = default;
};

struct RMessage {
    using Text = std::optional<std::string>;

    std::string messageId;
    std::string threadId;
    std::string userId;
    std::string message;
    storage::Timestamp messageDate{};
    storage::Timestamp messageTime{};
    Text name;
    Text paginationId;
    bool isRead = false;
    Text authorType;
    Text contactId;
    Text contactName;
    Text reactionsJson;

    static const storage::Schema<RMessage>& schema();
    friend bool operator==(const RMessage&, const RMessage&) = default;
};

RThread toRThread(const Thread& thread);
Thread fromRThread(const RThread& record);
// Reactions become reactionsJson (absent for none); the send status is not stored.
RMessage toRMessage(const SmsMessage& message);
// Every stored message reads back as sent; unreadable reactions read as none.
SmsMessage fromRMessage(const RMessage& record);

// The queries the SMS feature runs on the messages file: one conversation by messageDate and
// then messageTime (ascending, or newest first), and the messages whose text holds a search
// text in any letter case, newest first (the search text is a bound argument, matched
// literally).
storage::Query conversationQuery(const std::string& threadId, bool ascending = true);
storage::Query messageSearchQuery(const std::string& text);

}  // namespace vennari
