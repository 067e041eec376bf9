// Counts heap allocations of the whole process (a replaced global operator new).
#pragma once

#include <atomic>
#include <cstddef>

namespace vennari::sdp_bench {
extern std::atomic<std::size_t> allocationCount;
}
