// Diagnostics of the tone players: one line per event ("RingPlayer: ...", "DTMF: ..."), to the
// debugger output on Windows and to standard error elsewhere. Any thread.
#pragma once

#include <functional>
#include <string>

namespace vennari_kit {

// Writes `line` and a newline.
void debugLine(const std::string& line);

// Tests read the lines through this; an empty function restores the default output.
void setDebugLineSink(std::function<void(const std::string&)> sink);

}  // namespace vennari_kit
