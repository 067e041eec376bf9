// A test fixture for everything that logs: fake clock at 2025-03-04 09:59:58 local time (the
// zone is fixed at UTC+3, so that local and universal time differ), a temporary support folder,
// fixed package details, and the console captured line by line.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock/fake_clock.h"

namespace vennari::test {

class LogFixture : public ::testing::Test {
protected:
    static constexpr int64_t kStartSeconds = 1741071598;  // 2025-03-04 06:59:58 UTC

    LogFixture();
    void SetUp() override;
    void TearDown() override;

    // Waits until every printer and the console have nothing left to write.
    void drain();
    std::vector<std::string> consoleLines();
    bool consoleHas(const std::string& line);
    std::string folder() const;
    std::string path(const std::string& name) const;
    static std::string readFile(const std::string& path);
    static std::vector<std::string> readLines(const std::string& path);
    // Moves the fake clock, letting the loop run between steps.
    void advance(std::chrono::microseconds step);

    FakeClock clock{WallTime(std::chrono::seconds(kStartSeconds))};
    QTemporaryDir dir;

private:
    struct Console {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Console> _console = std::make_shared<Console>();
};

}  // namespace vennari::test
