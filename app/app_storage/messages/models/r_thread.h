// The threads file's RThread and the messages file's RMessage (generated: records/messages.h),
// with the entities' conversions both ways and the messages file's queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/generated/records/messages.h"
#include "app/app_storage/object_db/query.h"

namespace vennari {

struct Thread;
struct SmsMessage;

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
