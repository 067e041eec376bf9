// Giving back the resident pages of mapped files this process no longer runs, such as a library
// that cannot be unloaded once used. Only pages the file itself can give again are dropped: a
// mapping that cannot be written and holds no private copy of a page (as a library's relocated
// read-only data does) reads the same from the file afterwards, at the cost of a page fault when
// next touched. Qt-free; any thread. Does nothing where the system has no such interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vennari::platform {

struct MappedRange {
    uintptr_t start = 0;
    uintptr_t end = 0;
    uint64_t residentBytes = 0;
    std::string path;

    bool operator==(const MappedRange&) const = default;
};

// The mappings of `smaps` (the text of /proc/<pid>/smaps) whose file `wanted` accepts and whose
// pages may be dropped: not writable, no private copies of pages, some pages resident.
std::vector<MappedRange> droppableMappings(std::string_view smaps,
                                           const std::function<bool(std::string_view)>& wanted);

// Drops the resident pages of this process's droppable mappings of the files `wanted` accepts;
// the resident bytes they held before.
uint64_t dropResidentFilePages(const std::function<bool(std::string_view)>& wanted);

// Gives the allocator's free memory back to the system (glibc's malloc_trim): what a screen that
// went freed stays resident otherwise, as the heap gives back only its free top. Costs a walk of
// the heap (milliseconds); nothing where the allocator has no such call.
void releaseFreedHeap();

}  // namespace vennari::platform
