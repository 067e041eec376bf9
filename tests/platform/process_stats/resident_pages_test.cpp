/*
 * Checks which file mappings may have their resident pages dropped, first on hand-written smaps
 * text and then on live mappings of a temporary file. droppableMappings() works on text alone,
 * while dropResidentFilePages() acts on this process, so the live tests filter by their own file's
 * path and read the outcome back from /proc/self/smaps. The rule behind the cases is that pages
 * may go only if the file can supply the same bytes again.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/process_stats/resident_pages.h"

namespace {

using vennari::platform::droppableMappings;
using vennari::platform::dropResidentFilePages;
using vennari::platform::MappedRange;

// Lets each path through, so that the table of cases tests the mapping rules alone.
bool anyFile(std::string_view) {
    return true;
}

// One mapping's smaps entry: its header, then its fields.
std::string entry(const char* header, uint64_t rss, uint64_t anonymous = 0, uint64_t swap = 0,
                  uint64_t privateDirty = 0) {
    // Size stays at 64 kB whatever range the header gives, so expectations rest on the header and
    // the other fields. The closing newline lets entries be joined into a longer listing.
    return std::string(header) +
           "\nSize:                 64 kB\nRss:        " + std::to_string(rss) +
           " kB\nPss:         " + std::to_string(rss) +
           " kB\nPrivate_Dirty:  " + std::to_string(privateDirty) +
           " kB\nAnonymous:      " + std::to_string(anonymous) +
           " kB\nSwap:           " + std::to_string(swap) + " kB\nVmFlags: rd ex mr mw me sd\n";
}

TEST(ResidentPagesTest, OnlyReadOnlyFilePagesWithoutPrivateCopiesAreDroppable) {
    struct Case {
        const char* what;
        std::string smaps;
        std::vector<MappedRange> expected;
    };
    // The third expected value is Rss in bytes, not the length of the range: the first case spans
    // 65536 bytes but expects 40 * 1024 = 40960. A non-zero Anonymous or Swap means private copies
    // that the file could not restore, and rules the mapping out. Private_Dirty alone does not, as
    // such a page still belongs to the file.
    const std::vector<Case> cases = {
        {"a library's code",
         entry("7f0000000000-7f0000010000 r-xp 00001000 08:01 42   /usr/lib/libA.so.6", 40),
         {{0x7f0000000000, 0x7f0000010000, 40 * 1024, "/usr/lib/libA.so.6"}}},
        {"a path with blanks",
         entry("1000-3000 r--s 00000000 08:01 7   /data/my file.pak", 8),
         {{0x1000, 0x3000, 8 * 1024, "/data/my file.pak"}}},
        {"writable data", entry("1000-3000 rw-p 00000000 08:01 7   /usr/lib/libA.so", 8), {}},
        {"relocated read-only data (private copies)",
         entry("1000-3000 r--p 00000000 08:01 7   /usr/lib/libA.so", 8, 8),
         {}},
        {"a page swapped out",
         entry("1000-3000 r--p 00000000 08:01 7   /usr/lib/libA.so", 4, 0, 4),
         {}},
        {"the file's own page, not yet written back",
         entry("1000-3000 r--p 00000000 08:01 7   /usr/lib/libA.so", 4, 0, 0, 4),
         {{0x1000, 0x3000, 4 * 1024, "/usr/lib/libA.so"}}},
        {"nothing resident", entry("1000-3000 r-xp 00000000 08:01 7   /usr/lib/libA.so", 0), {}},
        {"anonymous memory", entry("1000-3000 r--p 00000000 00:00 0", 8), {}},
        {"a pseudo-file", entry("1000-3000 r-xp 00000000 00:00 0   [vdso]", 8), {}},
        {"a deleted file",
         entry("1000-3000 r-xp 00000000 08:01 7   /tmp/libA.so (deleted)", 8),
         {}},
        {"the second of two, after a kept one",
         entry("1000-3000 r--p 00000000 08:01 7   /usr/lib/libA.so", 8, 8) +
             entry("3000-5000 r-xp 00002000 08:01 7   /usr/lib/libA.so", 8),
         {{0x3000, 0x5000, 8 * 1024, "/usr/lib/libA.so"}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(droppableMappings(c.smaps, anyFile), c.expected) << c.what;
}

TEST(ResidentPagesTest, OnlyTheFilesAskedForAreDroppable) {
    const std::string smaps = entry("1000-3000 r-xp 00000000 08:01 7   /usr/lib/libWanted.so", 8) +
                              entry("3000-5000 r-xp 00000000 08:01 8   /usr/lib/libOther.so", 8);
    const auto found = droppableMappings(
        smaps, [](std::string_view path) { return path.ends_with("/libWanted.so"); });
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/usr/lib/libWanted.so");
}

// This process's resident bytes in the mapping that starts at `start`.
uint64_t residentAt(const void* start) {
    std::ifstream in("/proc/self/smaps");
    const std::string smaps((std::istreambuf_iterator<char>(in)), {});
    char key[32];
    // A header in smaps begins with the start address in lower-case hex without a prefix, then a
    // dash: 0x1000 is looked up as "1000-".
    std::snprintf(key, sizeof key, "%lx-", reinterpret_cast<unsigned long>(start));
    const size_t at = smaps.find(key);
    // An unknown start gives 0, the same as a mapping with nothing resident, so a test expecting 0
    // should first have seen a larger figure.
    if (at == std::string::npos)
        return 0;
    const size_t rss = smaps.find("\nRss:", at);
    // Skips the newline and "Rss:", five characters; stoull passes over the blanks and stops
    // before "kB", so "12 kB" gives 12288.
    return std::stoull(smaps.substr(rss + 5)) * 1024;
}

// Gives each test a fresh file of 64 pages of 4096 bytes, whose content can be recomputed from the
// offset alone.
class MappedFile : public ::testing::Test {
protected:
    void SetUp() override {
        // mkstemp replaces the six X's in place, so `_path` must be a writable array and
        // afterwards holds the real name.
        std::snprintf(_path, sizeof _path, "/tmp/resident_pages_testXXXXXX");
        _fd = ::mkstemp(_path);
        ASSERT_GE(_fd, 0);
        std::vector<char> bytes(kSize);
        // The product is cut to one byte: offset 37 gives 259, stored as 3. Neighbouring bytes
        // differ, so zeroed or shifted pages would show.
        for (size_t i = 0; i < kSize; ++i)
            bytes[i] = static_cast<char>(i * 7);
        ASSERT_EQ(::write(_fd, bytes.data(), kSize), static_cast<ssize_t>(kSize));
    }
    void TearDown() override {
        ::close(_fd);
        ::unlink(_path);
    }
    bool isThisFile(std::string_view path) const { return path == _path; }

    static constexpr size_t kSize = 64 * 4096;
    char _path[64] = {};
    int _fd = -1;
};

TEST_F(MappedFile, ReadOnlyPagesAreGivenBackAndReadTheSameAfterwards) {
    auto* bytes = static_cast<const char*>(::mmap(nullptr, kSize, PROT_READ, MAP_PRIVATE, _fd, 0));
    ASSERT_NE(bytes, MAP_FAILED);
    // One read per page is enough to fault it in, and volatile keeps the compiler from removing
    // reads whose result is unused.
    for (size_t i = 0; i < kSize; i += 4096)
        static_cast<void>(*static_cast<const volatile char*>(bytes + i));
    ASSERT_GE(residentAt(bytes), kSize / 2);
    const uint64_t dropped = dropResidentFilePages([this](auto path) { return isThisFile(path); });
    EXPECT_GE(dropped, kSize / 2);
    EXPECT_EQ(residentAt(bytes), 0u);
    // These reads fault the dropped pages in again from the file, which shows that the mapping
    // itself is still in place.
    for (size_t i = 0; i < kSize; ++i)
        ASSERT_EQ(bytes[i], static_cast<char>(i * 7)) << "at " << i;
    ::munmap(const_cast<char*>(bytes), kSize);
}

// As a library's relocated read-only data: written once, then made read-only.
TEST_F(MappedFile, PagesWrittenInAPrivateMappingAreKept) {
    auto* bytes =
        static_cast<char*>(::mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE, _fd, 0));
    ASSERT_NE(bytes, MAP_FAILED);
    // Writing to a private mapping copies the first page; the file keeps its own bytes, so this
    // 'x' exists in memory only.
    std::memset(bytes, 'x', 4096);
    // From here the permissions look like those of a droppable mapping, and just the private copy
    // tells them apart. Were it dropped, the reads below would find the file's 0, 7, 14 and so on.
    ASSERT_EQ(::mprotect(bytes, kSize, PROT_READ), 0);
    EXPECT_EQ(dropResidentFilePages([this](auto path) { return isThisFile(path); }), 0u);
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(bytes[i], 'x') << "at " << i;
    EXPECT_GT(residentAt(bytes), 0u);
    ::munmap(bytes, kSize);
}

}  // namespace
