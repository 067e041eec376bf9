// The SIP stack's logger: one line per call at debug, warning or error level. Lines go to a
// replaceable sink (tests capture them; the application forwards them to its log); by default
// warnings and errors go to standard error and debug lines are dropped.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include "app/sip/syntax/stack_trace_nj.h"

namespace vennari::sip {

enum class SipLogLevel { Debug, Warning, Error };

class SipLogger {
public:
    using Sink = std::function<void(SipLogLevel, std::string_view line, std::string_view place)>;

    void d(std::string_view text, SourceLocation here = SourceLocation::current()) const;
    void w(std::string_view text, SourceLocation here = SourceLocation::current()) const;
    void e(std::string_view text, SourceLocation here = SourceLocation::current()) const;

    // Replaces the sink; an empty sink restores the default. Returns the previous one.
    Sink setSink(Sink sink);

private:
    void write(SipLogLevel level, std::string_view text, const SourceLocation& here) const;
    Sink _sink;
};

// The shared logger of the SIP stack (used on its event loop only).
SipLogger& sipLogger();

}  // namespace vennari::sip
