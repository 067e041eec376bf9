// Console output of the loggers: the loop appends, the writer thread prints. Lines are cut
// into pieces of at most 800 characters at line breaks and at that length; empty lines print
// nothing. UI thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/loggers/log_buffer.h"

namespace vennari {

class LogConsole {
public:
    static LogConsole& instance();

    void print(std::string_view text);
    // The same text buffer, for callers that build an entry in place; end it with '\n'.
    LogBuffer& buffer() { return _buffer; }
    void requestWrite();
    bool idle() const { return !_writing && _buffer.empty(); }
    // Exit path: hands the buffer to the writer at once, whatever is in flight.
    void handOver();

    // Prints `text` through the environment's console line in wrapped pieces. Writer thread.
    static void printNow(std::string_view text);

private:
    LogConsole() = default;
    static bool needsNoCutting(std::string_view text);
    static void cutIntoPieces(std::string_view text,
                              const std::function<void(std::string_view)>& line);
    void onWritten(LogBuffer spare);

    LogBuffer _buffer;
    LogBuffer _spare;
    bool _writing = false;
};

}  // namespace vennari
