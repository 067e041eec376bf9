// The reader of the browser extension's text frames (parseExtensionFrame), apart from the server
// thread: it needs only the JSON parser, so that the fuzz target of the reader builds without the
// managers and Qt's sockets.
#include <stdexcept>
#include <string>

#include "app/managers/browser_extension_server_isolate.h"

namespace vennari {

WorkerMessage parseExtensionFrame(const std::string& text) {
    bool tooDeep = false;
    WorkerMessage frame;
    try {
        frame = WorkerMessage::parse(text,
                                     [&](int depth, WorkerMessage::parse_event_t, WorkerMessage&) {
                                         if (depth > BrowserExtensionServerRunner::kMaxFrameDepth)
                                             tooDeep = true;
                                         return !tooDeep;
                                     });
    } catch (const WorkerMessage::parse_error& e) {
        // The parser's own text quotes the input, which may hold a token: only the position.
        throw std::runtime_error("the text is not JSON (at byte " + std::to_string(e.byte) + ")");
    } catch (const WorkerMessage::exception&) {
        // A number too large for a double ("1E400") fails outside the syntax errors, and its
        // text quotes the number.
        throw std::runtime_error("the text holds a number out of range");
    }
    if (tooDeep)
        throw std::runtime_error("the JSON is nested too deeply");
    if (!frame.is_object())
        throw std::runtime_error("the frame is not a JSON object");
    if (frame.contains("data") && !frame["data"].is_object())
        throw std::runtime_error("\"data\" is not an object");
    return frame;
}

}  // namespace vennari
