// The leftover-process clean-up over a fake process table: what it ends and what it leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <stdexcept>

#include "app/main/startup_cleanup.h"

namespace vennari {
namespace {

using platform::ProcessEntry;

class FakeTable final : public platform::ProcessTable {
public:
    std::vector<ProcessEntry> entries;
    std::vector<int64_t> killed;
    bool fail = false;
    std::vector<ProcessEntry> list() override {
        if (fail)
            throw std::runtime_error("cannot read /proc");
        return entries;
    }
    bool kill(int64_t pid) override {
        killed.push_back(pid);
        return true;
    }
    int64_t currentPid() const override { return 100; }
};

const std::string& image(size_t i) {
    return leftoverImageNames().at(i);
}

struct CleanupCase {
    const char* name;
    std::vector<ProcessEntry> entries;
    std::vector<int64_t> killed;
};

void PrintTo(const CleanupCase& c, std::ostream* out) {
    *out << c.name;
}

class Cleanup : public ::testing::TestWithParam<CleanupCase> {};

TEST_P(Cleanup, EndsOnlyLeftoversOfThisUser) {
    const auto& c = GetParam();
    FakeTable table;
    table.entries = c.entries;
    table.entries.push_back({100, 1, "vennari", true});  // this process
    ensureCleanStartup(table);
    EXPECT_EQ(table.killed, c.killed);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, Cleanup,
    ::testing::Values(
        CleanupCase{"NothingRunning", {{7, 1, "bash", true}}, {}},
        // Killed in list order: the first name's processes first.
        CleanupCase{"TwoLeftoversInListOrder",
                    {{30, 1, image(3), true}, {20, 1, image(0), true}},
                    {20, 30}},
        CleanupCase{"AnotherUsersProcessStays", {{20, 1, image(0), false}}, {}},
        // A name that only contains a listed one is another program.
        CleanupCase{"NoSubstringMatches",
                    {{20, 1, image(0) + "-static", true}, {21, 1, "my" + image(1), true}},
                    {}},
        // The running application's own helpers, also grandchildren, are in use.
        CleanupCase{
            "OwnHelpersStay",
            {{200, 100, image(3), true}, {300, 200, image(0), true}, {400, 1, image(0), true}},
            {400}},
        CleanupCase{"NeverItself", {{100, 1, image(2), true}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Cleanup, AnUnreadableListEndsTheCleanupQuietly) {
    FakeTable table;
    table.fail = true;
    EXPECT_NO_THROW(ensureCleanStartup(table));
    EXPECT_TRUE(table.killed.empty());
}

#if !defined(_WIN32)
// The machine's own table over a folder laid out as /proc: a process whose files cannot be read
// (it ended between the look at its folder and the read) is listed without its details, and
// the processes after it are still listed.
TEST(LinuxProcessTable, AnEntryThatCannotBeReadDoesNotEndTheList) {
    char pattern[] = "/tmp/proc-table-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path root(pattern);
    // Reading a folder fails as reading the stat file of an ended process does.
    std::filesystem::create_directories(root / "41" / "stat");
    std::filesystem::create_directories(root / "42");
    std::ofstream(root / "42" / "stat") << "42 (ffprobe) S 7 42 42 0 -1\n";
    std::ofstream(root / "42" / "comm") << "ffprobe\n";
    std::filesystem::create_directories(root / "self-like");  // not a process

    std::vector<ProcessEntry> entries;
    EXPECT_NO_THROW(entries = platform::makeProcessTableAt(root.string())->list());
    std::filesystem::remove_all(root);
    std::sort(entries.begin(), entries.end(),
              [](const ProcessEntry& a, const ProcessEntry& b) { return a.pid < b.pid; });
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].pid, 41);
    EXPECT_EQ(entries[0].parentPid, 0);
    EXPECT_EQ(entries[1].pid, 42);
    EXPECT_EQ(entries[1].parentPid, 7);
    EXPECT_EQ(entries[1].imageName, "ffprobe");
    EXPECT_TRUE(entries[1].ownUser);
}
#endif

}  // namespace
}  // namespace vennari
