/*
 * Replaces the global operator new and delete with malloc and free, adding to two shared counters
 * on the way in; callers subtract readings taken before and after their work.
 */
#include "bench/sdp/alloc_counter.h"

#include <cstdlib>
#include <new>

namespace vennari::sdp_bench {
std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> allocatedBytes{0};
}  // namespace vennari::sdp_bench

void* operator new(std::size_t size) {
    vennari::sdp_bench::allocationCount.fetch_add(1, std::memory_order_relaxed);
    vennari::sdp_bench::allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    // malloc(0) may return null, which would wrongly end in bad_alloc here.
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
