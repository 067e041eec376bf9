/*
 * Compares the process's own memory and resource figures, read through createProcessStats(), with
 * changes the tests make themselves: a 64 MiB block that is written to and, outside Windows, ten
 * temporary files. The figures are checked against bounds and not exact values, since the rest of
 * the process moves them too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/process_stats/process_stats.h"

namespace {

TEST(ProcessStatsTest, ResidentMemoryFollowsWhatTheProcessTouches) {
    auto stats = vennari::platform::createProcessStats();
    const auto before = stats->residentMemory();
    EXPECT_GT(before.current, 1u << 20);
    EXPECT_GE(before.peak, before.current);
    constexpr size_t kBlock = 64u << 20;
    auto block = std::make_unique<char[]>(kBlock);
    std::memset(block.get(), 1, kBlock);
    const auto after = stats->residentMemory();
    // A quarter of the block is left as slack for pages that come and go elsewhere, so growth of
    // 48 MiB is enough.
    EXPECT_GE(after.current, before.current + kBlock * 3 / 4);
    EXPECT_GE(after.peak, after.current);
}

TEST(ProcessStatsTest, OsFiguresAreConsistent) {
    auto stats = vennari::platform::createProcessStats();
    const auto figures = stats->osResources();
    ASSERT_TRUE(figures.counters);
    ASSERT_TRUE(figures.system);
    EXPECT_GT(figures.system->totalPhysical, figures.system->availablePhysical);
    EXPECT_LE(figures.system->loadPercent, 100u);
    ASSERT_TRUE(figures.handles);
#if defined(_WIN32)
    // Under wine private bytes, page faults and the handle count read 0; the graphics-object
    // counts are there.
    EXPECT_TRUE(figures.gdiObjects && figures.userObjects);
#else
    EXPECT_GT(figures.counters->privateBytes, 0u);
    EXPECT_GT(figures.counters->pageFaults, 0u);
    std::vector<std::FILE*> files;
    for (int i = 0; i < 10; ++i)
        files.push_back(std::tmpfile());
    // Needs a second snapshot, as `figures` still holds the count from before the files were
    // opened.
    EXPECT_GE(*stats->osResources().handles, *figures.handles + 10);
    for (auto* file : files)
        std::fclose(file);
#endif
}

}  // namespace
