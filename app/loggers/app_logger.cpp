#include "app/loggers/app_logger.h"

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/loggers/log_console.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_redaction.h"
#include "app/loggers/log_time.h"

namespace vennari {
namespace {

LogLevel gMinFileLevel = LogLevel::all;

// Whether `text` holds the guard. Looked for from its dot, which log text holds far more rarely
// than the guard's first letter: this runs on every call.
bool guarded(std::string_view text) {
    constexpr size_t kDot = Log::kGuard.find('.');
    if (text.size() < Log::kGuard.size())
        return false;
    const char* at = text.data();
    const char* const end = text.data() + text.size();
    while (const char* dot = static_cast<const char*>(std::memchr(at, '.', size_t(end - at)))) {
        const size_t offset = size_t(dot - text.data());
        if (offset >= kDot && text.substr(offset - kDot, Log::kGuard.size()) == Log::kGuard)
            return true;
        at = dot + 1;
    }
    return false;
}

}  // namespace

Log& Log::logger() {
    static Log instance;
    return instance;
}

MyLogPrinter& Log::printer() {
    if (!_printer || _printerGeneration != MyLogPrinter::generation()) {
        _printer = &MyLogPrinter::get("APP", "APP_LOG");
        _printerGeneration = MyLogPrinter::generation();
    }
    return *_printer;
}

void Log::d(std::string_view text) {
    if (!guarded(text))
        logger().log(LogLevel::trace, text);
}

void Log::w(std::string_view text) {
    if (!guarded(text))
        logger().log(LogLevel::warning, text);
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
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        joined.push_back(text[i]);
    }
    logger().log(LogLevel::error, joined);
}

void Log::d(const QString& text) {
    d(std::string_view(text.toUtf8().toStdString()));
}
void Log::w(const QString& text) {
    w(std::string_view(text.toUtf8().toStdString()));
}
void Log::e(const QString& text) {
    e(std::string_view(text.toUtf8().toStdString()));
}

void Log::p(std::string_view text) {
    (void)guarded(text);
}

void Log::log(LogLevel level, std::string_view message) noexcept {
    try {
        std::optional<std::string> redacted = withoutAddressQueries(message);
        if (redacted)
            message = *redacted;
        // The time stamp is formatted once for both texts.
        const LogInstant now = logInstant(logClock().now());
        LogConsole& console = LogConsole::instance();
        console.buffer().appendLine(stampedHead(" APP_LOG ", now.stamp, " "), message);
        console.requestWrite();
        if (level >= gMinFileLevel)
            printer().write(stampedHead(" ", now.stamp, ", "), message, now.local);
    } catch (const std::exception& e) {
        try {
            LogConsole::instance().print(std::string("APP_LOG error ") + e.what());
        } catch (...) {
        }
    } catch (...) {
    }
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
