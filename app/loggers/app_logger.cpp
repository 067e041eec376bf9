/*
 * Takes a text from the static calls to the console and the log file: d, w and e drop guarded
 * texts, and entry() hands the rest to log_entry::write with a callback that yields the file
 * printer. The singleton caches that printer, while the minimum file level is a global shared by
 * all calls.
 */
#include "app/loggers/app_logger.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/loggers/log_console.h"
#include "app/loggers/log_entry.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/log_time.h"

namespace vennari {
namespace {

LogLevel gMinFileLevel = LogLevel::all;

bool guarded(std::string_view text) {
    return logTextMarks(text, Log::kGuard).guarded;
}

}  // namespace

Log& Log::logger() {
    static Log instance;
    return instance;
}

MyLogPrinter& Log::printer() {
    // The cached pointer holds only for the generation it was fetched in; once the generation
    // moves on, the printer is looked up again.
    if (!_printer || _printerGeneration != MyLogPrinter::generation()) {
        _printer = &MyLogPrinter::get("APP", "APP_LOG");
        _printerGeneration = MyLogPrinter::generation();
    }
    return *_printer;
}

void Log::d(std::string_view text) {
    // One scan gives both marks, and the address mark travels on so that entry() need not have the
    // text searched again.
    const LogTextMarks marks = logTextMarks(text, kGuard);
    if (!marks.guarded)
        logger().entry(LogLevel::trace, text, marks.address);
}

void Log::w(std::string_view text) {
    const LogTextMarks marks = logTextMarks(text, kGuard);
    if (!marks.guarded)
        logger().entry(LogLevel::warning, text, marks.address);
}

void Log::e(std::string_view text) {
    if (guarded(text))
        return;
    if (text.find("\r\n") == std::string_view::npos) {
        logger().log(LogLevel::error, text);
        return;
    }
    std::string joined;
    joined.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a "\r" directly before "\n" is dropped: "a\r\nb\rc" becomes "a\nb\rc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        joined.push_back(text[i]);
    }
    logger().log(LogLevel::error, joined);
}

void Log::d(const QString& text) {
    // The temporary string lives until the call returns, so the view stays valid for its whole
    // use.
    d(std::string_view(text.toUtf8().toStdString()));
}
void Log::w(const QString& text) {
    w(std::string_view(text.toUtf8().toStdString()));
}
void Log::e(const QString& text) {
    e(std::string_view(text.toUtf8().toStdString()));
}

void Log::p(std::string_view text) {
    (void)text;
}

void Log::log(LogLevel level, std::string_view message) noexcept {
    // Nothing has scanned the message here, so true is the answer that cannot miss an address.
    entry(level, message, true);
}

void Log::entry(LogLevel level, std::string_view message, bool mayHoldAddress) noexcept {
    // Below the minimum level the callback gives null instead of a printer, so the level limits
    // the file alone.
    log_entry::write(" APP_LOG ", "APP_LOG error ", message, mayHoldAddress,
                     [&] { return level >= gMinFileLevel ? &printer() : nullptr; });
}

void Log::printWrapped(std::string_view text) {
    LogConsole::instance().print(text);
}

void Log::setMinFileLevel(LogLevel level) {
    gMinFileLevel = level;
}
LogLevel Log::minFileLevel() {
    return gMinFileLevel;
}

void Log::applyDeveloperLoggingLevel(std::string_view levelName) {
    if (levelName == "INFO") {
        gMinFileLevel = LogLevel::all;
    } else if (levelName == "WARN") {
        gMinFileLevel = LogLevel::warning;
    } else {
        gMinFileLevel = LogLevel::error;
    }
}

void flushLogsAtExit() {
    MyLogPrinter::flushAllBlocking();
    std::fflush(stdout);
}

}  // namespace vennari
