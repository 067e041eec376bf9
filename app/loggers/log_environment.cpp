/*
 * Holds the one set of platform hooks the loggers use. Missing folder, package and version hooks
 * are filled in before a set is stored, so callers invoke them unchecked. The clock may stay null;
 * each reader then falls back to the real one.
 */
#include "app/loggers/log_environment.h"

#include <cstdio>

#include "platform/app_support_dir/app_support_dir.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

LogEnvironment withDefaults(LogEnvironment environment) {
    if (!environment.supportFolder)
        environment.supportFolder = [] { return platform::appSupportDir().path(); };
    if (!environment.packageInfo) {
        environment.packageInfo = []() -> std::optional<platform::PackageInfo> {
            return platform::packageInfo();
        };
    }
    if (!environment.osVersion)
        environment.osVersion = [] { return platform::operatingSystemVersion(); };
    // The default is given only when both console hooks are empty: a test that sets consoleLine
    // alone leaves consoleText empty, so printing code must check which one is set.
    if (!environment.consoleLine && !environment.consoleText) {
        environment.consoleText = [](std::string_view text) {
            std::fwrite(text.data(), 1, text.size(), stdout);
        };
    }
    return environment;
}

LogEnvironment& current() {
    static LogEnvironment environment = withDefaults({});
    return environment;
}

}  // namespace

const LogEnvironment& logEnvironment() {
    return current();
}

Clock& logClock() {
    Clock* clock = current().clock;
    return clock ? *clock : QtClock::instance();
}

WallTime logNow() {
    if (Clock* clock = current().clock)
        return clock->now();
    return systemWallTime();
}

void setLogEnvironment(LogEnvironment environment) {
    current() = withDefaults(std::move(environment));
}

}  // namespace vennari
