/*
 * Gathers console lines in _buffer and has the writer thread print them one batch at a time.
 * print() appends and calls requestWrite(), which posts the batch; its completion returns through
 * the event loop to onWritten(), which keeps the storage for reuse and starts the next batch. Text
 * printed while _writing is set waits for that. handOver() posts what is left without a
 * completion.
 */
#include "app/loggers/log_console.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstring>

#include "app/loggers/log_environment.h"
#include "app/loggers/log_writer.h"

namespace vennari {

LogConsole& LogConsole::instance() {
    static LogConsole console;
    return console;
}

void LogConsole::print(std::string_view text) {
    _buffer.append(text);
    _buffer.push_back('\n');
    requestWrite();
}

void LogConsole::requestWrite() {
    // Completions come back through the event loop: without one, text waits in the buffer.
    if (_writing || _buffer.empty() || !QCoreApplication::instance())
        return;
    _writing = true;
    LogBuffer batch;
    batch.swap(_buffer);
    // The emptied storage of an earlier batch becomes the new buffer, so its room is used again.
    _buffer.swap(_spare);
    LogWriter::instance().post([batch = std::move(batch)]() mutable {
        printNow(batch.view());
        std::fflush(stdout);
        // Clearing keeps the capacity but drops the text, which would otherwise be printed again
        // with the next batch.
        batch.clear();
        postToLoop([batch = std::move(batch)]() mutable {
            LogConsole::instance().onWritten(std::move(batch));
        });
    });
}

void LogConsole::onWritten(LogBuffer spare) {
    // Must come before requestWrite(), which returns at once while the flag is set and would leave
    // the text gathered meanwhile waiting.
    _writing = false;
    if (spare.capacity() > _spare.capacity())
        _spare = std::move(spare);
    requestWrite();
}

void LogConsole::handOver() {
    if (_buffer.empty())
        return;
    LogBuffer batch;
    batch.swap(_buffer);
    // Posted even while another batch is in flight and without an application object, since
    // nothing has to come back to the loop.
    LogWriter::instance().post([batch = std::move(batch)] {
        printNow(batch.view());
        std::fflush(stdout);
    });
}

void LogConsole::printNow(std::string_view text) {
    const LogEnvironment& environment = logEnvironment();
    if (environment.consoleLine) {
        cutIntoPieces(text, environment.consoleLine);
        return;
    }
    if (needsNoCutting(text)) {
        environment.consoleText(text);
        return;
    }
    std::string out;
    out.reserve(text.size() + 16);
    cutIntoPieces(text, [&out](std::string_view piece) {
        out.append(piece);
        out.push_back('\n');
    });
    environment.consoleText(out);
}

// True when every line of the batch already is one piece: none empty, none over 800 bytes, no
// carriage return, and a line feed at the end.
bool LogConsole::needsNoCutting(std::string_view text) {
    if (text.empty() || text.back() != '\n' || std::memchr(text.data(), '\r', text.size()))
        return false;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        // The search cannot fail, because the text was checked to end with a line feed.
        const char* feed = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
        const size_t length = size_t(feed - at);
        if (length == 0 || length > 800)
            return false;
        at = feed + 1;
    }
    return true;
}

void LogConsole::cutIntoPieces(std::string_view text,
                               const std::function<void(std::string_view)>& line) {
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = pos;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        // Pieces of at most 800 characters, never splitting a UTF-8 sequence. A line of at
        // most 800 bytes has at most 800 characters and needs no counting.
        size_t start = pos;
        if (end - pos > 800) {
            size_t characters = 0;
            for (size_t i = pos; i < end; ++i) {
                // UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a
                // character.
                const bool leads = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
                // The cut falls before the lead byte of the 801st character, so 1700 ASCII bytes
                // give pieces of 800, 800 and 100.
                if (leads && characters == 800) {
                    line(text.substr(start, i - start));
                    start = i;
                    characters = 0;
                }
                if (leads)
                    ++characters;
            }
        }
        // Empty lines give no piece, which also makes "\r\n" count as one break.
        if (end > start)
            line(text.substr(start, end - start));
        pos = end + 1;
    }
}

}  // namespace vennari
