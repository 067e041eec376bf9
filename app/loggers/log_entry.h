#pragma once
// The one way the application and SIP logs write an entry: on the console and in the log's
// file, the time stamp formatted once for both texts.
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "app/loggers/log_console.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/log_time.h"

namespace vennari::log_entry {

// The entry, its addresses' queries taken out when `redact`, on the console after `consoleTag`
// and in the file of the printer `file` gives (none: the console only). Never throws: a failure
// is said on the console after `failureTag` while the console still can.
template <class File>
void write(std::string_view consoleTag, const char* failureTag, std::string_view message,
           bool redact, File file) noexcept {
    try {
        std::optional<std::string> redacted;
        if (redact && (redacted = withoutAddressQueries(message)))
            message = *redacted;
        const LogInstant now = logInstant(logNow());
        LogConsole& console = LogConsole::instance();
        console.buffer().appendLine(stampedHead(consoleTag, now.stamp, " "), message);
        console.requestWrite();
        if (MyLogPrinter* printer = file())
            printer->write(stampedHead(" ", now.stamp, ", "), message, now.local);
    } catch (const std::exception& e) {
        try {
            LogConsole::instance().print(std::string(failureTag) + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
}

}  // namespace vennari::log_entry
