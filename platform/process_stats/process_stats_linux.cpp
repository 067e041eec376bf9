// Figures from /proc: status for resident memory and swap, stat for page faults, fd for open
// descriptors (the Linux counterpart of kernel handles), smaps_rollup for private memory and
// meminfo for the machine.
#include <dirent.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/process_stats/process_stats.h"

namespace vennari::platform {
namespace {

// Value in bytes of a "Key:   123 kB" line, summed over all keys that match.
std::optional<uint64_t> readKb(const char* file, std::initializer_list<const char*> keys) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::string line;
    std::optional<uint64_t> total;
    while (std::getline(in, line)) {
        for (const char* key : keys) {
            std::string prefix = std::string(key) + ":";
            if (line.rfind(prefix, 0) != 0)
                continue;
            uint64_t kb = std::stoull(line.substr(prefix.size()));
            total = total.value_or(0) + kb * 1024;
        }
    }
    return total;
}

std::optional<uint64_t> pageFaults() {
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The command name may hold blanks and parentheses: fields start after the last ')'.
    auto close = text.rfind(')');
    if (close == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(close + 1));
    std::string field;
    uint64_t minor = 0, major = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 10)
            minor = std::stoull(field);
        if (index == 12) {
            major = std::stoull(field);
            return minor + major;
        }
    }
    return std::nullopt;
}

std::optional<uint64_t> openDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir)
        return std::nullopt;
    uint64_t count = 0;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count > 0 ? count - 1 : 0;  // less the descriptor of the listing itself
}

class LinuxProcessStats final : public ProcessStats {
public:
    ResidentMemory residentMemory() override {
        auto current = readKb("/proc/self/status", {"VmRSS"});
        auto peak = readKb("/proc/self/status", {"VmHWM"});
        if (!current || !peak)
            throw std::runtime_error("cannot read /proc/self/status");
        return {*current, *peak};
    }

    OsResourceFigures osResources() override {
        OsResourceFigures figures;
        auto privateBytes = readKb("/proc/self/smaps_rollup", {"Private_Clean", "Private_Dirty"});
        auto swap = readKb("/proc/self/status", {"VmSwap"});
        auto faults = pageFaults();
        if (privateBytes && faults)
            figures.counters = ProcessMemoryCounters{*privateBytes, swap.value_or(0), *faults};
        figures.handles = openDescriptors();
        auto total = readKb("/proc/meminfo", {"MemTotal"});
        auto available = readKb("/proc/meminfo", {"MemAvailable"});
        if (total && available && *total > 0) {
            double used = double(*total - std::min(*available, *total)) * 100.0 / double(*total);
            figures.system = SystemMemoryStatus{uint32_t(std::lround(used)), *available, *total};
        }
        return figures;
    }
};

}  // namespace

std::unique_ptr<ProcessStats> createProcessStats() {
    return std::make_unique<LinuxProcessStats>();
}

}  // namespace vennari::platform
