#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/app_support_dir/app_support_dir.h"

namespace {

namespace fs = std::filesystem;

class AppSupportDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        _root = fs::temp_directory_path() / ("vennari-support-" + std::to_string(::getpid()));
        fs::create_directories(_root / "home");
        save("XDG_DATA_HOME", _xdg);
        save("HOME", _home);
    }
    void TearDown() override {
        restore("XDG_DATA_HOME", _xdg);
        restore("HOME", _home);
        fs::remove_all(_root);
    }
    static void save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            setenv(name, slot->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    fs::path _root;
    std::optional<std::string> _xdg, _home;
};

TEST_F(AppSupportDirTest, FollowsXdgDataHomeAndCreatesTheFolder) {
    setenv("XDG_DATA_HOME", (_root / "data").c_str(), 1);
    const std::string path = vennari::platform::appSupportDir().path();
    EXPECT_EQ(path, (_root / "data" / "Vennari").string());
    EXPECT_TRUE(fs::is_directory(path));
}

TEST_F(AppSupportDirTest, MissingOrRelativeXdgDataHomeFallsBackToTheHomeFolder) {
    setenv("HOME", (_root / "home").c_str(), 1);
    for (const char* xdg : {"", "relative/data"}) {
        setenv("XDG_DATA_HOME", xdg, 1);
        EXPECT_EQ(vennari::platform::appSupportDir().path(),
                  (_root / "home" / ".local/share/Vennari").string())
            << xdg;
    }
}

TEST_F(AppSupportDirTest, AFileInTheWayIsAClearError) {
    std::ofstream(_root / "blocked") << "x";
    setenv("XDG_DATA_HOME", (_root / "blocked").c_str(), 1);
    EXPECT_THROW(vennari::platform::appSupportDir().path(), std::runtime_error);
}

}  // namespace
