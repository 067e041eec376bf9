// A reader over a captured call trace, for the logger to name its caller. C++ has no portable
// stack capture, so a trace is the list of source locations the caller collected (most recent
// first); the reader gives the same frames, skip and formatting as for any other trace.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vennari::sip {

// The place of a call, as SourceLocation gives it. SourceLocation itself is not
// available to clang 14 with libstdc++ 12 (the sanitizer build), so this is the same two
// fields from the same compiler built-ins.
struct SourceLocation {
    static constexpr SourceLocation current(const char* file = __builtin_FILE(),
                                            unsigned line = __builtin_LINE()) {
        return SourceLocation{file, line};
    }
    constexpr const char* file_name() const { return _file; }
    constexpr unsigned line() const { return _line; }

    const char* _file = "";
    unsigned _line = 0;
};

struct Stackframe {
    std::string file;  // the frame's source path
    int line = 0;
};

class StackTraceNJ {
public:
    StackTraceNJ(std::vector<SourceLocation> trace, int skip);
    // A trace of one frame: the place that called this.
    static std::vector<SourceLocation> current(SourceLocation here = SourceLocation::current()) {
        return {here};
    }

    // Read on first use, then kept.
    const std::vector<Stackframe>& frames() const;
    // "file:line" of the first ten frames at most (the file's last path segment), joined by a
    // line feed; none when there is no frame.
    std::optional<std::string> formatStackTrace() const;
    std::string toString() const { return formatStackTrace().value_or(std::string()); }

private:
    std::vector<SourceLocation> _trace;
    int _skip;
    mutable std::optional<std::vector<Stackframe>> _frames;
};

}  // namespace vennari::sip
