// The threads file's RThread and the messages file's RMessage (generated with their entity
// mappings: records/messages.h) and the messages file's queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/app_storage/generated/records/messages.h"
#include "app/app_storage/object_db/query.h"

namespace vennari {

struct SmsMessage;

// RThread and RMessage convert to and from their entities by the generated mapping
// (toRThread, toRMessage, toEntity()); reactions become reactionsJson, absent for none. Its step
// that every stored message reads back as sent (the send status is not stored):
void markSent(const RMessage& record, SmsMessage& message);

// The queries the SMS feature runs on the messages file: one conversation by messageDate and
// then messageTime (ascending, or newest first), and the messages whose text holds a search
// text in any letter case, newest first (the search text is a bound argument, matched
// literally).
storage::Query conversationQuery(const std::string& threadId, bool ascending = true);
storage::Query messageSearchQuery(const std::string& text);

}  // namespace vennari
