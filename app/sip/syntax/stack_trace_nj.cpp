/*
 * Turns captured source locations into frames and formats them as text. The constructor only
 * stores its arguments; frames converts them on first use into a mutable cache, which
 * formatStackTrace reads too.
 */
#include "app/sip/syntax/stack_trace_nj.h"

namespace vennari::sip {

StackTraceNJ::StackTraceNJ(std::vector<SourceLocation> trace, int skip)
    : _trace(std::move(trace)), _skip(skip) {}

const std::vector<Stackframe>& StackTraceNJ::frames() const {
    if (!_frames) {
        _frames.emplace();
        // A negative skip counts as 0, and a skip at or past the end leaves the list empty.
        for (std::size_t i = _skip > 0 ? static_cast<std::size_t>(_skip) : 0; i < _trace.size();
             ++i)
            _frames->push_back(
                Stackframe{_trace[i].file_name(), static_cast<int>(_trace[i].line())});
    }
    return *_frames;
}

std::optional<std::string> StackTraceNJ::formatStackTrace() const {
    const auto& all = frames();
    if (all.empty())
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < all.size() && i < 10; ++i) {
        if (i)
            out += '\n';
        const auto slash = all[i].file.find_last_of("/\\");
        out += slash == std::string::npos ? all[i].file : all[i].file.substr(slash + 1);
        out += ':';
        out += std::to_string(all[i].line);
    }
    return out;
}

}  // namespace vennari::sip
