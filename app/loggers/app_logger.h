// Log: the application logger every component writes through, with its name as the prefix
// ("Router: ...", "[AppBloc] ..."). Each entry goes to the console and, from the minimum file
// level on, to the hourly "APP_" log file. Calls cost a few hundred nanoseconds on the loop:
// all I/O runs on the log writer thread. Addresses are written without their query.
//
// Process-wide; UI thread only.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vennari {

class MyLogPrinter;

// In ascending order; `all` serves only as a minimum.
enum class LogLevel { all = 0, trace = 1, warning = 2, error = 3 };

class Log {
public:
    // A text that holds this (the loggers' own file names, as in a stack trace) is not logged.
    static constexpr std::string_view kGuard = "logger.cpp";

    static Log& logger();

    static void d(std::string_view text);
    static void d(const char* text) { d(std::string_view(text)); }
    static void d(const QString& text);
    static void w(std::string_view text);
    static void w(const char* text) { w(std::string_view(text)); }
    static void w(const QString& text);
    // CRLF pairs become single line feeds.
    static void e(std::string_view text);
    static void e(const char* text) { e(std::string_view(text)); }
    static void e(const QString& text);
    // Writes nothing: for lines muted in the shipped application.
    static void p(std::string_view text);
    static void p(const char* text) { p(std::string_view(text)); }
    static void p(const QString&) {}

    void log(LogLevel level, std::string_view message) noexcept;
    static void printWrapped(std::string_view text);

    static void setMinFileLevel(LogLevel level);
    static LogLevel minFileLevel();
    // The developer logging level by name: INFO: every entry reaches the file; WARN: warnings
    // and errors; anything else (ERROR, NONE): errors only.
    static void applyDeveloperLoggingLevel(std::string_view levelName);

private:
    Log() = default;
    MyLogPrinter& printer();
    // log(), for a caller that has looked for "://" in the message already.
    void entry(LogLevel level, std::string_view message, bool mayHoldAddress) noexcept;

    MyLogPrinter* _printer = nullptr;
    uint64_t _printerGeneration = 0;
};

// Exit path: writes everything the loggers still hold and waits until it is on disk. Safe to
// call more than once.
void flushLogsAtExit();

}  // namespace vennari
