// Counts heap allocations of the whole process and the bytes they ask for (a replaced global
// operator new; the allocator's own headers not counted).
#pragma once

#include <atomic>
#include <cstddef>

namespace vennari::sdp_bench {
extern std::atomic<std::size_t> allocationCount;
extern std::atomic<std::size_t> allocatedBytes;
}  // namespace vennari::sdp_bench
