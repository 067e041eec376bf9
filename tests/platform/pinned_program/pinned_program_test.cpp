// The pinned-program layer: a program runs only when its content matches the pinned hash. On
// Windows (under wine in CI) with a real test program and copies of it, one altered; on Linux,
// where no such program exists, every start is refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "platform/pinned_program/pinned_program.h"
#include "tests/support/poll.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vennari::platform {
namespace {

namespace fs = std::filesystem;

TEST(PinnedProgram, HashesCompareAsHexWithoutCase) {
    const std::string a(64, 'a');
    EXPECT_TRUE(sameSha256(a, std::string(64, 'A')));
    EXPECT_FALSE(sameSha256(a, std::string(64, 'b')));
    EXPECT_FALSE(sameSha256("", ""));
    EXPECT_FALSE(sameSha256(a, a.substr(1)));
}

#ifdef _WIN32

fs::path folder() {
    static const fs::path path = [] {
        auto dir = fs::temp_directory_path() /
                   ("pinned_program_test_" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(dir);
        return dir;
    }();
    return path;
}

fs::path childProgram() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(self).parent_path() / "pinned_child.exe";
}

bool ranWithin(const fs::path& program, std::chrono::seconds limit) {
    const fs::path marker = program.string() + ".ran";
    return vennari::test::pollUntil([&] { return fs::exists(marker); }, limit);
}

TEST(PinnedProgram, Sha256OfAKnownText) {
    auto programs = makePinnedPrograms();
    const fs::path file = folder() / "abc.txt";
    std::ofstream(file, std::ios::binary) << "abc";
    EXPECT_EQ(programs->sha256(file.string()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(programs->sha256((folder() / "missing.txt").string()), "");
}

TEST(PinnedProgram, RunsOnlyTheCopyThatMatchesThePinnedHash) {
    auto programs = makePinnedPrograms();
    ASSERT_TRUE(programs->supported());
    ASSERT_TRUE(fs::exists(childProgram())) << childProgram();
    const fs::path good = folder() / "good" / "thebcs.exe";
    const fs::path altered = folder() / "altered" / "thebcs.exe";
    fs::create_directories(good.parent_path());
    fs::create_directories(altered.parent_path());
    fs::copy_file(childProgram(), good, fs::copy_options::overwrite_existing);
    fs::copy_file(childProgram(), altered, fs::copy_options::overwrite_existing);
    std::ofstream(altered, std::ios::binary | std::ios::app) << '\0';  // still runs, other bytes
    const std::string pinned = programs->sha256(good.string());
    ASSERT_EQ(pinned.size(), 64u);
    ASSERT_NE(programs->sha256(altered.string()), pinned);

    // The search passes over a missing place and the altered copy.
    const auto found = findPinned(
        *programs, {(folder() / "none" / "thebcs.exe").string(), altered.string(), good.string()},
        pinned);
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, good.string());
    EXPECT_FALSE(findPinned(*programs, {good.string()}, ""));

    const auto refused = programs->startPinned(altered.string(), pinned);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("not the pinned program"), std::string::npos) << refused.error;
    EXPECT_FALSE(programs->startPinned(good.string(), "").ok);

    const auto started = programs->startPinned(good.string(), pinned);
    ASSERT_TRUE(started.ok) << started.error;
    EXPECT_GT(started.pid, 0);
    EXPECT_TRUE(ranWithin(good, std::chrono::seconds(20)));
    EXPECT_FALSE(ranWithin(altered, std::chrono::seconds(1)));
}

TEST(PinnedProgram, ProcessesByImageName) {
    auto programs = makePinnedPrograms();
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const std::string image = fs::path(self).filename().string();
    EXPECT_TRUE(programs->isRunning(image));
    EXPECT_FALSE(programs->isRunning("no_such_program_here.exe"));
    EXPECT_FALSE(programs->userProfile().empty());
}

#else

TEST(PinnedProgram, NothingStartsOnLinux) {
    auto programs = makePinnedPrograms();
    EXPECT_FALSE(programs->supported());
    const auto start = programs->startPinned("/bin/true", std::string(64, 'a'));
    EXPECT_FALSE(start.ok);
    EXPECT_EQ(start.error, "the program is not available on this system");
    EXPECT_FALSE(findPinned(*programs, {"/bin/true"}, std::string(64, 'a')));
    EXPECT_FALSE(programs->isRunning("thebcs.exe"));
}

#endif

}  // namespace
}  // namespace vennari::platform
