// A reader over a captured call trace, for the logger to name its caller. C++ has no portable
// stack capture, so a trace is the list of source locations the caller collected (most recent
// first); the reader gives the same frames, skip and formatting as for any other trace.
#pragma once

#include <optional>
#include <source_location>
#include <string>
#include <vector>

namespace vennari::sip {

struct Stackframe {
  std::string file;  // the frame's source path
  int line = 0;
};

class StackTraceNJ {
public:
  StackTraceNJ(std::vector<std::source_location> trace, int skip);
  // A trace of one frame: the place that called this.
  static std::vector<std::source_location> current(std::source_location here = std::source_location::current()) {
    return {here};
  }

  // Read on first use, then kept.
  const std::vector<Stackframe>& frames() const;
  // "file:line" of the first ten frames at most (the file's last path segment), joined by a
  // line feed; none when there is no frame.
  std::optional<std::string> formatStackTrace() const;
  std::string toString() const { return formatStackTrace().value_or(std::string()); }

private:
  std::vector<std::source_location> _trace;
  int _skip;
  mutable std::optional<std::vector<Stackframe>> _frames;
};

}  // namespace vennari::sip
