// The process's resident memory, for the benchmarks that print it beside their timings.
#pragma once

#include <fstream>
#include <string>

namespace vennari::bench {

// VmRSS of this process in kB (0 where /proc cannot be read).
inline long residentKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key)
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
    return 0;
}

}  // namespace vennari::bench
