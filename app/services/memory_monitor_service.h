// MemoryMonitorService: writes one line of process and machine memory figures, handle counts
// and an inventory of live media, WebRTC and call objects into the application log at start,
// five seconds after every full hour (just after the hourly log rotation) and when the machine
// goes to sleep or wakes up.
//
// Process-wide singleton, created on first use; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/liveness.h"
#include "platform/clock/clock.h"
#include "platform/process_stats/process_stats.h"

namespace vennari {

class DesktopLifecycleTracker;

struct CallCounts {
    int64_t liveCalls = 0;
    int64_t allCalls = 0;
    int64_t sessions = 0;
};

// Where the inventory comes from. Each source may throw; a missing one counts as zero (the
// WebRTC inventory: as not offered).
struct MemoryInventorySources {
    // Media players alive now and ever created.
    std::function<std::pair<int64_t, int64_t>()> mediaPlayers;
    // The WebRTC layer's native objects by name; empty where the platform does not offer it.
    std::function<QCoro::Task<std::map<std::string, int64_t>>()> nativeInventory;
    std::function<CallCounts()> calls;
};

class MemoryMonitorService {
public:
    static MemoryMonitorService& instance();
    static void setInstanceForTesting(std::unique_ptr<MemoryMonitorService> service);

    MemoryMonitorService(Clock& clock, std::unique_ptr<platform::ProcessStats> stats);
    ~MemoryMonitorService();

    // Wiring by the owners of the figures; call before start().
    void setInventorySources(MemoryInventorySources sources) { _sources = std::move(sources); }
    void setLifecycleTracker(DesktopLifecycleTracker* tracker) { _tracker = tracker; }

    // Starts the monitor; later calls do nothing.
    void start();

    // One sample line, written through Log.d.
    QCoro::Task<> sample(std::string reason);

    // 212.4MB below 1 GiB, else 1.3GB.
    static std::string formatBytes(uint64_t bytes);
    // 0d05h07m.
    static std::string formatUptime(Microseconds uptime);

private:
    void scheduleNextHourly();
    void onLifecycle(int state);
    QCoro::Task<std::string> inventoryItems();

    Clock& _clock;
    std::unique_ptr<platform::ProcessStats> _stats;
    MemoryInventorySources _sources;
    DesktopLifecycleTracker* _tracker = nullptr;
    Clock::TimerId _timer = 0;
    bool _started = false;
    std::optional<WallTime> _startTime;
    bool _subscribed = false;
    std::optional<int> _lastLifecycleState;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
