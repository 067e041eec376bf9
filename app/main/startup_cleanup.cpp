#include "app/main/startup_cleanup.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>

#include "app/loggers/app_logger.h"

namespace vennari {
namespace {

bool sameImage(const std::string& a, const std::string& b) {
#if defined(_WIN32)
    // Windows file names ignore case.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
#else
    return a == b;
#endif
}

// This process and every process below it: its own helpers are not leftovers.
std::set<int64_t> ownFamily(const std::vector<platform::ProcessEntry>& entries, int64_t self) {
    std::set<int64_t> family{self};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& e : entries)
            if (!family.count(e.pid) && family.count(e.parentPid) && e.pid != e.parentPid) {
                family.insert(e.pid);
                grew = true;
            }
    }
    return family;
}

}  // namespace

const std::vector<std::string>& leftoverImageNames() {
#if defined(_WIN32)
    static const std::vector<std::string> names = {"ffmpeg.exe", "ffplay.exe", "ffprobe.exe",
                                                   "webrtc_audio_process.exe"};
#else
    static const std::vector<std::string> names = {"ffmpeg", "ffplay", "ffprobe",
                                                   "webrtc_audio_process"};
#endif
    return names;
}

void ensureCleanStartup(platform::ProcessTable& processes) {
    try {
        auto entries = processes.list();
        auto family = ownFamily(entries, processes.currentPid());
        for (const auto& name : leftoverImageNames()) {
            std::vector<int64_t> leftovers;
            for (const auto& e : entries)
                if (e.ownUser && !family.count(e.pid) && sameImage(e.imageName, name))
                    leftovers.push_back(e.pid);
            if (leftovers.empty())
                continue;
            Log::d("[Startup cleanup] Vennari Found leftover process: " + name);
            for (auto pid : leftovers)
                processes.kill(pid);
            Log::d("[Startup cleanup] Vennari Killed leftover: " + name);
        }
    } catch (const std::exception& e) {
        Log::d(std::string("[Startup] Vennari Cleanup error: ") + e.what());
    } catch (...) {
        Log::d("[Startup] Vennari Cleanup error: unknown error");
    }
}

}  // namespace vennari
