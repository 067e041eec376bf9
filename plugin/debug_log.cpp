/*
 * Sends each diagnostic line to the installed sink or, while that is empty, to the platform's
 * default output. One mutex covers both writing a line and replacing the sink.
 */
#include "plugin/debug_log.h"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace vennari_kit {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}
std::function<void(const std::string&)>& sink() {
    static std::function<void(const std::string&)> s;
    return s;
}

}  // namespace

void debugLine(const std::string& line) {
    // Held while the sink runs, so a sink must not call debugLine or setDebugLineSink: the mutex
    // is not recursive.
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(line);
        return;
    }
#ifdef _WIN32
    OutputDebugStringA((line + "\n").c_str());
#else
    std::fprintf(stderr, "%s\n", line.c_str());
#endif
}

void setDebugLineSink(std::function<void(const std::string&)> s) {
    std::lock_guard lock(sinkMutex());
    sink() = std::move(s);
}

}  // namespace vennari_kit
