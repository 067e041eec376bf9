/*
 * Gathers process figures and an inventory of live objects into one log line per sample. start()
 * takes the first sample, listens to the sleep and wake tracker and arms a one-shot timer that
 * re-arms itself; each of these triggers runs sample() detached, which awaits inventoryItems() and
 * appends the result. The coroutines hold a token of _life and check it after a wait before they
 * go on, since the service may be gone by then.
 */
#include "app/services/memory_monitor_service.h"
#include "app/core/state/liveness.h"

#include <cxxabi.h>

#include <cstdio>
#include <exception>
#include <typeinfo>

#include "app/core/state/run_detached.h"
#include "app/core/state/while_alive.h"
#include "app/loggers/app_logger.h"
#include "app/loggers/log_time.h"
#include "app/services/lifecycle_events.h"
#include "app/services/with_timeout.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {

constexpr Microseconds kInventoryTimeout = std::chrono::seconds(2);

// The kind of an error as its type's name, for the inventory's error items.
std::string errorKind(const std::exception& error) {
    int status = 0;
    // The demangler allocates the name with malloc, hence std::free. On failure it returns null,
    // the raw type name is used instead, and freeing null does nothing.
    char* name = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    std::string kind = status == 0 && name ? name : typeid(error).name();
    std::free(name);
    return kind;
}

// The space goes in front, so a run of items can be appended to a line as it is; sample() relies
// on this when it adds the inventory.
void addItem(std::string& line, const std::string& item) {
    line.push_back(' ');
    line.append(item);
}

}  // namespace

MemoryMonitorService& MemoryMonitorService::instance() {
    return lazyInstance<MemoryMonitorService>([] {
        return std::make_unique<MemoryMonitorService>(QtClock::instance(),
                                                      platform::createProcessStats());
    });
}

void MemoryMonitorService::setInstanceForTesting(std::unique_ptr<MemoryMonitorService> service) {
    instanceSlot<MemoryMonitorService>() = std::move(service);
}

MemoryMonitorService::MemoryMonitorService(Clock& clock,
                                           std::unique_ptr<platform::ProcessStats> stats)
    : _clock(clock), _stats(std::move(stats)) {}

MemoryMonitorService::~MemoryMonitorService() {
    // Coroutines still waiting see the cleared flag and stop. The timer's callback captures this
    // with no such check, so a pending timer has to be cancelled as well; id 0 means none is
    // armed.
    _life->exists = false;
    if (_timer)
        _clock.cancelTimer(_timer);
}

void MemoryMonitorService::start() {
    if (_started)
        return;
    _started = true;
    _startTime = _clock.now();
    // The callback captures this and the tracker may outlast the service, so the callback is
    // wrapped with the life token.
    if (!_subscribed && _tracker) {
        _subscribed = true;
        _tracker->addEventListener(whileAlive(
            LifeToken(_life), [this](DesktopLifecycleState state) { onLifecycle(int(state)); }));
    }
    runDetached(sample("startup"));
    scheduleNextHourly();
    Log::d("MemoryMonitor: started (hourly, aligned to APP_ log rotation)");
}

// The first report always leads to a sample, as _lastLifecycleState starts empty. Any state other
// than sleep is logged as a wake.
void MemoryMonitorService::onLifecycle(int state) {
    // The tracker reports changes only; a repeated state is dropped here as well.
    if (_lastLifecycleState == state)
        return;
    _lastLifecycleState = state;
    runDetached(
        sample(DesktopLifecycleState(state) == DesktopLifecycleState::sleep ? "sleep" : "wake"));
}

// At 14:20:00 the target is 15:00:05, a wait of 40 minutes and 5 seconds. The wait is worked out
// afresh from the wall clock each time, so delays do not add up. The five seconds also keep a
// timer that fires slightly early inside the new hour; fired before it, the same hour would be
// sampled twice.
void MemoryMonitorService::scheduleNextHourly() {
    const WallTime now = _clock.now();
    LocalDateTime next = toLocalDateTime(now);
    next.hour += 1;  // mktime carries into day, month and year
    next.minute = 0;
    next.second = 5;
    next.microsecond = 0;
    const Microseconds wait = fromLocalDateTime(next) - now;
    _timer = _clock.startTimer(wait, [this] {
        // The id is spent once the timer fires, so it is cleared before other code runs.
        _timer = 0;
        runDetached(sample("periodic"));
        scheduleNextHourly();
    });
}

std::string MemoryMonitorService::formatBytes(uint64_t bytes) {
    constexpr double kMiB = 1048576.0, kGiB = 1073741824.0;
    char text[32];
    // 536870912 bytes print as 512.0MB and 1610612736 as 1.5GB. The unit is chosen before
    // rounding, so one byte below 1 GiB prints as 1024.0MB.
    if (double(bytes) < kGiB) {
        std::snprintf(text, sizeof text, "%.1fMB", double(bytes) / kMiB);
    } else {
        std::snprintf(text, sizeof text, "%.1fGB", double(bytes) / kGiB);
    }
    return text;
}

std::string MemoryMonitorService::formatUptime(Microseconds uptime) {
    // Seconds are cut off, not rounded. 1747 minutes give 1 day, 29 % 24 = 5 hours and 7 minutes:
    // 1d05h07m.
    const int64_t minutes = std::chrono::duration_cast<std::chrono::minutes>(uptime).count();
    char text[48];
    std::snprintf(text, sizeof text, "%lldd%02lldh%02lldm", (long long)(minutes / 1440),
                  (long long)(minutes / 60 % 24), (long long)(minutes % 60));
    return text;
}

// Each source has its own try block, so one that throws costs only its own items and leaves an
// error item in their place.
QCoro::Task<std::string> MemoryMonitorService::inventoryItems() {
    std::string items;
    try {
        auto [alive, created] =
            _sources.mediaPlayers ? _sources.mediaPlayers() : std::pair<int64_t, int64_t>{0, 0};
        addItem(items, "mkPlayers=" + std::to_string(alive));
        addItem(items, "mkCreated=" + std::to_string(created));
    } catch (const std::exception& e) {
        addItem(items, std::string("mkError=") + e.what());
    }
    if (_sources.nativeInventory) {
        // Taken before the wait, because _life cannot be reached through this once the service is
        // destroyed.
        LifeToken token(_life);
        try {
            auto request = withTimeout(_clock, _sources.nativeInventory(), kInventoryTimeout);
            std::optional<std::map<std::string, int64_t>> inventory = co_await request;
            // _sources is read again further down, so a destroyed service ends the coroutine here;
            // sample() then discards the partial items.
            if (!token.alive())
                co_return items;
            // No value means the wait timed out. An empty map is a valid answer with nothing to
            // list, and adds no items.
            if (!inventory) {
                addItem(items, "rtcInvError=TimeoutException");
            } else if (!inventory->empty()) {
                // A name missing from the map is written as 0, so the five items appear together.
                auto count = [&](const char* key) {
                    auto it = inventory->find(key);
                    return std::to_string(it == inventory->end() ? 0 : it->second);
                };
                addItem(items, "rtcPc=" + count("peerConnections"));
                addItem(items, "rtcObs=" + count("observers"));
                addItem(items, "rtcStreams=" + count("localStreams"));
                addItem(items, "rtcTracks=" + count("localTracks"));
                addItem(items, "rtcRenders=" + count("renders"));
            }
        } catch (const std::exception& e) {
            if (!token.alive())
                co_return items;
            addItem(items, "rtcInvError=" + errorKind(e));
        }
    }
    try {
        CallCounts counts = _sources.calls ? _sources.calls() : CallCounts{};
        addItem(items, "calls=" + std::to_string(counts.liveCalls));
        addItem(items, "allCalls=" + std::to_string(counts.allCalls));
        addItem(items, "sessions=" + std::to_string(counts.sessions));
    } catch (const std::exception& e) {
        addItem(items, "callsError=" + errorKind(e));
    }
    co_return items;
}

QCoro::Task<> MemoryMonitorService::sample(std::string reason) {
    LifeToken token(_life);
    try {
        std::string line = "MemoryMonitor: [" + reason + "]";
        // A throw here reaches the outer handler and replaces the whole line with a failure
        // message, unlike the figures below.
        const platform::ResidentMemory resident = _stats->residentMemory();
        addItem(line, "rss=" + formatBytes(resident.current));
        addItem(line, "peakRss=" + formatBytes(resident.peak));
        // A failure in this block only adds an error item; what is already in the line stays.
        // Figures that are not available are left out, not shown as zero.
        try {
            const platform::OsResourceFigures figures = _stats->osResources();
            if (figures.counters) {
                addItem(line, "private=" + formatBytes(figures.counters->privateBytes));
                addItem(line, "pagefile=" + formatBytes(figures.counters->pagefileBytes));
                addItem(line, "pageFaults=" + std::to_string(figures.counters->pageFaults));
            }
            if (figures.handles)
                addItem(line, "handles=" + std::to_string(*figures.handles));
            if (figures.gdiObjects)
                addItem(line, "gdi=" + std::to_string(*figures.gdiObjects));
            if (figures.userObjects)
                addItem(line, "user=" + std::to_string(*figures.userObjects));
            if (figures.system) {
                addItem(line, "sysAvail=" + formatBytes(figures.system->availablePhysical) + "/" +
                                  formatBytes(figures.system->totalPhysical));
                addItem(line, "load=" + std::to_string(figures.system->loadPercent) + "%");
            }
        } catch (const std::exception& e) {
            addItem(line, std::string("winStatsError=") + e.what());
        }
        // Empty until start() has run, so a sample requested earlier carries no uptime.
        if (_startTime)
            addItem(line, "uptime=" + formatUptime(_clock.now() - *_startTime));
        auto inventory = inventoryItems();
        std::string items = co_await inventory;
        if (!token.alive())
            co_return;
        line.append(items);
        Log::d(line);
    } catch (const std::exception& e) {
        if (!token.alive())
            co_return;
        Log::d(std::string("MemoryMonitor: sample failed: ") + e.what());
    }
}

}  // namespace vennari
