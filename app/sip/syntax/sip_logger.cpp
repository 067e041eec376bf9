/*
 * Passes a log line either to the installed sink, along with the caller's source path, or to
 * standard error. The level methods receive the call place through a default argument, which is
 * evaluated where they are called, and they all meet in write. An installed sink also gets the
 * debug lines that the fallback drops.
 */
#include "app/sip/syntax/sip_logger.h"

#include <cstdio>

#include "app/sip/syntax/stack_trace_nj.h"

namespace vennari::sip {

void SipLogger::d(std::string_view text, SourceLocation here) const {
    write(SipLogLevel::Debug, text, here);
}
void SipLogger::w(std::string_view text, SourceLocation here) const {
    write(SipLogLevel::Warning, text, here);
}
void SipLogger::e(std::string_view text, SourceLocation here) const {
    write(SipLogLevel::Error, text, here);
}

SipLogger::Sink SipLogger::setSink(Sink sink) {
    Sink previous = std::move(_sink);
    _sink = std::move(sink);
    return previous;
}

void SipLogger::write(SipLogLevel level, std::string_view text, const SourceLocation& here) const {
    if (_sink) {
        const StackTraceNJ trace({here}, 0);
        const auto& frames = trace.frames();
        _sink(level, text,
              frames.empty() ? std::string_view() : std::string_view(frames.front().file));
        return;
    }
    if (level == SipLogLevel::Debug)
        return;
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stderr, "%s %.*s\n", level == SipLogLevel::Error ? "E" : "W",
                 static_cast<int>(text.size()), text.data());
}

SipLogger& sipLogger() {
    static SipLogger logger;
    return logger;
}

}  // namespace vennari::sip
