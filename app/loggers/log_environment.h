// What the loggers take from the platform, replaceable as a whole for tests. The defaults are
// the real clock, the per-user support folder, this build's package details and standard
// output. UI thread, except where a member says otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/clock.h"
#include "platform/device_info/device_info.h"

namespace vennari {

struct LogEnvironment {
    Clock* clock = nullptr;  // null: the real clock
    // Called on the writer thread; throws when there is no folder.
    std::function<std::string()> supportFolder;
    // Called on the writer thread; throws or returns nothing when unavailable.
    std::function<std::optional<platform::PackageInfo>()> packageInfo;
    // Called on the writer thread.
    std::function<std::string()> osVersion;
    // One console line, without its line end. Called on the writer thread only. When set, it
    // takes the place of consoleText.
    std::function<void(std::string_view)> consoleLine;
    // Console lines in bulk, each ended by a line feed. Called on the writer thread only.
    std::function<void(std::string_view)> consoleText;
};

// The environment in force; unset members take their defaults.
const LogEnvironment& logEnvironment();
Clock& logClock();
// logClock().now(), for the loggers' calls: the real clock is read without a virtual call.
WallTime logNow();
// Replaces the environment. Tests call it with every printer reset (MyLogPrinter::resetForTesting).
void setLogEnvironment(LogEnvironment environment);

}  // namespace vennari
