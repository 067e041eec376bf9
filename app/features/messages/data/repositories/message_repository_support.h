// What the message repository shares across the files it is split into: its log helpers and
// the conversation page fetch that the synchronisation's backfill also runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/features/messages/data/repositories/message_repository_impl.h"
#include "app/services/domain/service_errors.h"
#include "platform/clock/clock.h"

namespace vennari::message_repository_detail {

inline std::string dq(const std::string& value) {
    return "\"" + value + "\"";
}

inline int64_t millis(MonotonicTime d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// One page of a conversation from the service, stored; rows the page proves gone are pruned.
QCoro::Task<ThreadMessagesResult> fetchThreadMessages(MessageRepositoryParts p,
                                                      std::string threadId,
                                                      GetThreadMessagesArgs args);

}  // namespace vennari::message_repository_detail
