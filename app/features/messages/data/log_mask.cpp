/*
 * Shortens message texts, phone numbers and ids for log lines.
 */
#include "app/features/messages/data/log_mask.h"

#include "app/loggers/app_logger.h"

namespace vennari::sms_log {

std::string text(std::string_view value) {
    return "<text:" + std::to_string(value.size()) + ">";
}

std::string number(std::string_view value) {
    // "1234" gives "***" and "12345" gives "***45"; two digits of a shorter number would reveal
    // half or more.
    if (value.size() <= 4)
        return "***";
    return "***" + std::string(value.substr(value.size() - 2));
}

std::string idPrefix(std::string_view id, size_t n) {
    return std::string(id.substr(0, std::min(n, id.size())));
}

}  // namespace vennari::sms_log
