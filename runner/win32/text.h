// Text conversions and the command line of the Windows runner.
#pragma once

#include <string>
#include <vector>

namespace vennari::runner::win32 {

// UTF-8 of a wide text; empty for a null or empty input and for one that cannot be converted
// (an unpaired surrogate, for example).
std::string toUtf8(const wchar_t* text);
// The process's command line split by the shell's rules, without the program name, each entry
// in UTF-8 (an entry that cannot be converted is empty). Empty when splitting fails.
std::vector<std::string> commandLineArguments();

}  // namespace vennari::runner::win32
