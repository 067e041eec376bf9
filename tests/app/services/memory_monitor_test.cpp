// The memory monitor's sample line, its hourly schedule and its sleep and wake samples, on the
// fake clock with fake figures.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/core/state/delay.h"
#include "app/loggers/log_time.h"
#include "app/services/lifecycle_events.h"
#include "app/services/memory_monitor_service.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
constexpr uint64_t MiB = 1048576, GiB = 1073741824;

class FakeStats final : public platform::ProcessStats {
public:
    bool osFails = false;
    platform::ResidentMemory residentMemory() override { return {900 * MiB, 3 * GiB / 2}; }
    platform::OsResourceFigures osResources() override {
        if (osFails)
            throw std::runtime_error("GetGuiResources missing");
        platform::OsResourceFigures figures;
        figures.counters = platform::ProcessMemoryCounters{212 * MiB + MiB * 4 / 10, 5 * MiB, 4711};
        figures.handles = 812;
        figures.gdiObjects = 31;
        figures.userObjects = 27;
        figures.system = platform::SystemMemoryStatus{47, 17 * GiB / 2, 16 * GiB};
        return figures;
    }
};

class FakeTracker final : public DesktopLifecycleTracker {
public:
    ListenerId addEventListener(Listener listener) override {
        listeners.push_back(std::move(listener));
        return listeners.size();
    }
    void removeEventListener(ListenerId) override {}
    void report(DesktopLifecycleState state) {
        for (auto& listener : listeners)
            listener(state);
    }
    std::vector<std::function<void(DesktopLifecycleState)>> listeners;
};

class MemoryMonitorTest : public test::LogFixture {
protected:
    void SetUp() override {
        test::LogFixture::SetUp();
        auto stats = std::make_unique<FakeStats>();
        _stats = stats.get();
        monitor = std::make_unique<MemoryMonitorService>(clock, std::move(stats));
        monitor->setLifecycleTracker(&tracker);
    }
    void TearDown() override {
        monitor.reset();
        test::LogFixture::TearDown();
    }
    // Sample lines on the console so far, without the logger's prefix and time stamp.
    std::vector<std::string> samples() {
        drain();
        std::vector<std::string> found;
        for (const auto& line : consoleLines()) {
            auto at = line.find("MemoryMonitor: [");
            if (line.rfind(" APP_LOG ", 0) == 0 && at != std::string::npos)
                found.push_back(line.substr(at));
        }
        return found;
    }
    // Sets the wall clock to a local time of the fixture's day (hh:mm:ss).
    void setLocalTime(int hour, int minute, int second) {
        LocalDateTime target = toLocalDateTime(clock.now());
        target.hour = hour;
        target.minute = minute;
        target.second = second;
        target.microsecond = 0;
        clock.setWallOffset(Microseconds(0));
        clock.setWallOffset(fromLocalDateTime(target) - clock.now());
    }

    FakeTracker tracker;
    std::unique_ptr<MemoryMonitorService> monitor;
    FakeStats* _stats = nullptr;
};

const std::string kFigures =
    "rss=900.0MB peakRss=1.5GB private=212.4MB pagefile=5.0MB pageFaults=4711 handles=812 gdi=31 "
    "user=27 "
    "sysAvail=8.5GB/16.0GB load=47%";

TEST_F(MemoryMonitorTest, WritesAtStartThenFiveSecondsAfterEveryFullHour) {
    setLocalTime(9, 41, 10);
    monitor->start();
    monitor->start();  // a second start does nothing
    EXPECT_EQ(samples(),
              std::vector<std::string>{
                  "MemoryMonitor: [startup] " + kFigures +
                  " uptime=0d00h00m mkPlayers=0 mkCreated=0 calls=0 allCalls=0 sessions=0"});
    EXPECT_TRUE(
        consoleHas(" APP_LOG 2025-03-04 09:41:10.000 MemoryMonitor: started (hourly, aligned to "
                   "APP_ log rotation)"));
    advance(18min + 54s);  // 10:00:04
    EXPECT_EQ(samples().size(), 1u);
    advance(1s);  // 10:00:05
    auto lines = samples();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1],
              "MemoryMonitor: [periodic] " + kFigures +
                  " uptime=0d00h18m mkPlayers=0 mkCreated=0 calls=0 allCalls=0 sessions=0");
    EXPECT_TRUE(consoleHas(" APP_LOG 2025-03-04 10:00:05.000 " + lines[1]));
    advance(1h);  // 11:00:05
    lines = samples();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[2].find("[periodic]"), std::string::npos);
    EXPECT_NE(lines[2].find("uptime=0d01h18m"), std::string::npos);
}

TEST_F(MemoryMonitorTest, StartJustBeforeMidnightSchedulesFiveSecondsIntoTheNextDay) {
    setLocalTime(23, 59, 58);
    monitor->start();
    advance(6s);  // 00:00:04
    EXPECT_EQ(samples().size(), 1u);
    advance(1s);
    auto lines = samples();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(consoleHas(" APP_LOG 2025-03-05 00:00:05.000 " + lines[1]));
}

TEST_F(MemoryMonitorTest, SleepAndWakeEachWriteOneSample) {
    monitor->start();
    tracker.report(DesktopLifecycleState::sleep);
    tracker.report(DesktopLifecycleState::sleep);  // already asleep: nothing
    tracker.report(DesktopLifecycleState::active);
    auto lines = samples();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].rfind("MemoryMonitor: [sleep] rss=", 0), 0u);
    EXPECT_EQ(lines[2].rfind("MemoryMonitor: [wake] rss=", 0), 0u);
}

TEST_F(MemoryMonitorTest, InventoryItemsAndTheirErrors) {
    struct Case {
        const char* name;
        MemoryInventorySources sources;
        bool hang;
        std::string expected;
    };
    auto inventory = [](std::map<std::string, int64_t> map) {
        return [map]() -> QCoro::Task<std::map<std::string, int64_t>> { co_return map; };
    };
    std::vector<Case> cases;
    cases.push_back(
        {"all sources",
         {[] {
              return std::pair<int64_t, int64_t>{2, 9};
          },
          inventory({{"peerConnections", 1}, {"observers", 3}, {"renders", 2}}),
          [] {
              return CallCounts{1, 4, 2};
          }},
         false,
         " mkPlayers=2 mkCreated=9 rtcPc=1 rtcObs=3 rtcStreams=0 rtcTracks=0 rtcRenders=2 calls=1 "
         "allCalls=4 sessions=2"});
    cases.push_back({"empty inventory",
                     {nullptr, inventory({}), nullptr},
                     false,
                     " mkPlayers=0 mkCreated=0 calls=0 allCalls=0 sessions=0"});
    cases.push_back(
        {"failing sources",
         {[]() -> std::pair<int64_t, int64_t> { throw std::runtime_error("counters gone"); },
          []() -> QCoro::Task<std::map<std::string, int64_t>> {
              throw std::logic_error("no channel");
              co_return std::map<std::string, int64_t>{};
          },
          []() -> CallCounts { throw std::out_of_range("calls"); }},
         false,
         " mkError=counters gone rtcInvError=std::logic_error callsError=std::out_of_range"});
    cases.push_back(
        {"inventory never answers",
         {nullptr,
          [this]() -> QCoro::Task<std::map<std::string, int64_t>> {
              co_await delay(clock, std::chrono::hours(1));
              co_return std::map<std::string, int64_t>{{"peerConnections", 5}};
          },
          nullptr},
         true,
         " mkPlayers=0 mkCreated=0 rtcInvError=TimeoutException calls=0 allCalls=0 sessions=0"});
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor->setInventorySources(c.sources);
        const size_t before = samples().size();
        auto sampling = monitor->sample("periodic");
        if (c.hang) {
            advance(1900ms);
            EXPECT_EQ(samples().size(), before);
            advance(100ms);
        }
        auto lines = samples();
        ASSERT_EQ(lines.size(), before + 1);
        EXPECT_TRUE(lines.back().ends_with(c.expected)) << lines.back();
        if (c.hang)
            advance(std::chrono::hours(1));  // lets the abandoned request finish
    }
}

TEST_F(MemoryMonitorTest, FailingWindowsPartLeavesOneErrorItem) {
    _stats->osFails = true;
    auto sampling = monitor->sample("periodic");
    auto lines = samples();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(
        lines[0],
        "MemoryMonitor: [periodic] rss=900.0MB peakRss=1.5GB winStatsError=GetGuiResources missing "
        "mkPlayers=0 mkCreated=0 calls=0 allCalls=0 sessions=0");
}

TEST(MemoryMonitorFormatTest, BytesAndUptime) {
    EXPECT_EQ(MemoryMonitorService::formatBytes(900 * MiB), "900.0MB");
    EXPECT_EQ(MemoryMonitorService::formatBytes(GiB - 1), "1024.0MB");
    EXPECT_EQ(MemoryMonitorService::formatBytes(GiB), "1.0GB");
    EXPECT_EQ(MemoryMonitorService::formatBytes(17 * GiB / 2), "8.5GB");
    EXPECT_EQ(MemoryMonitorService::formatBytes(0), "0.0MB");
    EXPECT_EQ(MemoryMonitorService::formatUptime(5h + 7min + 59s), "0d05h07m");
    EXPECT_EQ(MemoryMonitorService::formatUptime(12 * 24h + 23h + 59min), "12d23h59m");
}

}  // namespace
}  // namespace vennari
