/*
 * Replaces the global operator new and delete with counting versions and reads corpus messages for
 * the benchmarks. The new operators hand the size and the caller's address to count, then take
 * memory from malloc or aligned_alloc; the deletes give it back with free. The counters run for
 * the whole process and are not reset here, so a benchmark reads them before and after its work
 * and subtracts.
 */
#include "bench/sip/bench_messages.h"

#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

namespace vennari::sip::bench {

std::atomic<std::size_t> allocationCount{0};
std::atomic<std::size_t> allocatedBytes{0};
std::atomic<bool> recordAsked{false};
AskedAllocation asked[kAskedKept];
std::atomic<std::size_t> askedCount{0};

namespace {

// Runs inside operator new, so it must not allocate: that would call it again without end.
void count(std::size_t size, void* caller) {
    allocationCount.fetch_add(1, std::memory_order_relaxed);
    allocatedBytes.fetch_add(size, std::memory_order_relaxed);
    if (recordAsked.load(std::memory_order_relaxed)) {
        // The fetch_add gives each thread its own slot. The count goes on past the array's end:
        // 300 recorded allocations fill 256 entries and leave 44 known only by number.
        const std::size_t i = askedCount.fetch_add(1, std::memory_order_relaxed);
        if (i < kAskedKept)
            asked[i] = {size, caller};
    }
}

}  // namespace

std::string corpusMessage(const char* fileName) {
    std::ifstream in(std::string(VENNARI_SIP_CORPUS_DIR) + "/" + fileName, std::ios::binary);
    if (!in)
        throw std::runtime_error(std::string("missing corpus message ") + fileName);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace vennari::sip::bench

// Counting allocator: every heap allocation of the process goes through here.
void* operator new(std::size_t size) {
    // Taken here rather than in count, where it would name operator new instead of its caller.
    vennari::sip::bench::count(size, __builtin_return_address(0));
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    vennari::sip::bench::count(size, __builtin_return_address(0));
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
// Over-aligned requests count too (a polymorphic memory resource asks the heap this way).
void* operator new(std::size_t size, std::align_val_t align) {
    vennari::sip::bench::count(size, __builtin_return_address(0));
    const auto a = static_cast<std::size_t>(align);
    // The size is rounded up to a multiple of the alignment: 100 bytes aligned to 64 take 128,
    // though 100 are counted.
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return operator new(size, align);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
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
