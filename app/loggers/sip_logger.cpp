/*
 * Turns SIP texts into log entries: dHeader() splits a text into lines and log() hands each to
 * log_entry::write, which gets the file printer through a callback to printer().
 */
#include "app/loggers/sip_logger.h"

#include <exception>

#include "app/loggers/log_console.h"
#include "app/loggers/log_entry.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/log_time.h"

namespace vennari::siplog {

Log& Log::logger() {
    static Log instance;
    return instance;
}

MyLogPrinter& Log::printer() {
    // The cached pointer holds for one printer generation; when the generation changes, the
    // printer is fetched again.
    if (!_printer || _printerGeneration != MyLogPrinter::generation()) {
        _printer = &MyLogPrinter::get("SIP");
        _printerGeneration = MyLogPrinter::generation();
    }
    return *_printer;
}

void Log::dHeader(std::string_view text) {
    if (text.find(kGuard) != std::string_view::npos)
        return;
    std::string piece;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find("\r\n", pos);
        piece.assign(1, ' ');
        piece.append(
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        // Empty lines are logged too: "A\r\n\r\nB" gives " A", " " and " B", and a closing CRLF
        // adds a last " ".
        log(piece);
        if (end == std::string_view::npos)
            break;
        pos = end + 2;
    }
}

void Log::log(std::string_view message) noexcept {
    log_entry::write(" SIP_LOG ", "SIP_LOG error ", message, true, [&] { return &printer(); });
}

std::string Log::removeLastCrLf(std::string_view text) {
    // Cuts one pair, wherever it stands: "A\r\nB" becomes "AB".
    size_t last = text.rfind("\r\n");
    if (last == std::string_view::npos)
        return std::string(text);
    std::string out(text.substr(0, last));
    out.append(text.substr(last + 2));
    return out;
}

void Log::printWrapped(std::string_view text) {
    LogConsole::instance().print(text);
}

}  // namespace vennari::siplog
