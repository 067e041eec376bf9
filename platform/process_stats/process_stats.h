// Memory and resource figures of this process and of the machine, for the memory monitor.
// Qt-free; any thread. Each reading is taken fresh.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace vennari::platform {

struct ResidentMemory {
    uint64_t current = 0;  // bytes resident now (the working set on Windows)
    uint64_t peak = 0;     // the most ever resident
};

struct ProcessMemoryCounters {
    uint64_t privateBytes = 0;
    uint64_t pagefileBytes = 0;
    uint64_t pageFaults = 0;
};

struct SystemMemoryStatus {
    uint32_t loadPercent = 0;
    uint64_t availablePhysical = 0;
    uint64_t totalPhysical = 0;
};

// The operating system's own resource figures. A part that cannot be read is left empty;
// graphics-object counts exist only on Windows.
struct OsResourceFigures {
    std::optional<ProcessMemoryCounters> counters;
    std::optional<uint64_t> handles;
    std::optional<uint64_t> gdiObjects;
    std::optional<uint64_t> userObjects;
    std::optional<SystemMemoryStatus> system;
};

class ProcessStats {
public:
    virtual ~ProcessStats() = default;
    // Throws std::runtime_error when the figures cannot be read.
    virtual ResidentMemory residentMemory() = 0;
    // Throws std::runtime_error when the operating system's interface is missing altogether.
    virtual OsResourceFigures osResources() = 0;
};

std::unique_ptr<ProcessStats> createProcessStats();

}  // namespace vennari::platform
