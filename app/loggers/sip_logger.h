// The SIP message log: every SIP message the WebSocket transport sends or receives, one entry
// per text line, on the console and always in the hourly "SIP_" log file. Addresses are written
// without their query.
//
// Process-wide; UI thread only.
#pragma once

#include <string>
#include <string_view>

namespace vennari {
class MyLogPrinter;
}

namespace vennari::siplog {

class Log {
public:
    // A text that holds this file name is not logged.
    static constexpr std::string_view kGuard = "sip_logger.cpp";

    static Log& logger();

    // Logs each CRLF-separated line of `text` as its own entry, with a leading blank.
    void dHeader(std::string_view text);
    // Writes one entry; the file printer has accepted it when this returns. Never fails.
    void log(std::string_view message) noexcept;

    // The text without its last CRLF pair (what follows the pair is kept).
    static std::string removeLastCrLf(std::string_view text);
    static void printWrapped(std::string_view text);

private:
    Log() = default;
    MyLogPrinter& printer();

    MyLogPrinter* _printer = nullptr;
    uint64_t _printerGeneration = 0;
};

}  // namespace vennari::siplog
