// Helpers shared by the SMS state holders.
#pragma once

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/entities/models/sms_message.h"
#include "app/services/domain/service_errors.h"
#include "platform/clock/clock.h"

namespace vennari::sms_bloc {

inline int64_t ms(MonotonicTime d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The paginationId of the oldest row that has one.
inline std::optional<std::string> oldestPaginationId(const std::vector<SmsMessage>& rows) {
    const SmsMessage* oldest = nullptr;
    for (const auto& r : rows) {
        if (!r.paginationId || r.paginationId->empty())
            continue;
        if (!oldest || r.messageDate < oldest->messageDate ||
            (r.messageDate == oldest->messageDate && r.messageTime < oldest->messageTime))
            oldest = &r;
    }
    if (!oldest)
        return std::nullopt;
    return oldest->paginationId;
}

}  // namespace vennari::sms_bloc
