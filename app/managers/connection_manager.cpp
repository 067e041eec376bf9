/*
 * Turns platform connectivity events into one online flag, confirmed by DNS probes. An event waits
 * out a debounce, then either marks the application offline (no connection, desktop awake) or
 * starts a 2 s check that repeats until a probe succeeds. The verdicts meet in
 * updateConnectionStatus, which publishes a change and starts or stops the 5 s offline retry. Both
 * repeating timers are chains of one-shot timers guarded by a generation number, and callbacks
 * test a life token before they touch the manager, because they can arrive after its destruction.
 */
#include "app/managers/connection_manager.h"

#include "app/core/state/run_detached.h"
#include "app/loggers/app_events.h"
#include "app/loggers/app_logger.h"
#include "app/managers/desktop_app_lifecycle_tracker.h"
#include "app/managers/dns_await.h"
#include "app/managers/network_util.h"
#include "platform/clock_qt/qt_clock.h"
#include "platform/connectivity/dns_lookup.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using platform::ConnectivityResult;

// Events are followed from 3 s after construction; until then the constructor's own query supplies
// the state.
constexpr Microseconds kFollowDelay = 3s;
constexpr Microseconds kDebounce = 1s;
constexpr Microseconds kCheckPeriod = 2s;
constexpr Microseconds kRetryPeriod = 5s;
// Longer than kCheckPeriod, so check probes can overlap: one sent at 2 s may still be waiting when
// the next go out at 4 s and 6 s, and gives up at 7 s.
constexpr std::chrono::milliseconds kProbeTimeout = 5s;

std::string nameOf(ConnectivityResult result) {
    return std::string(platform::connectivityName(result));
}

// Only the first entry counts; an empty list means no connection.
ConnectivityResult firstOf(const platform::Connectivity::Results& results) {
    return results.empty() ? ConnectivityResult::none : results.front();
}

// Limits the forced reconnect cycle to moves between these three; a change to or from another
// value does not trigger it.
bool isInterface(ConnectivityResult result) {
    return result == ConnectivityResult::wifi || result == ConnectivityResult::mobile ||
           result == ConnectivityResult::ethernet;
}

}  // namespace

ConnectionManager& ConnectionManager::instance() {
    return lazyInstance<ConnectionManager>([] {
        Dependencies deps;
        deps.clock = &QtClock::instance();
        deps.connectivity = platform::makeConnectivity();
        deps.dns = NetworkUtil::makeProbeLookup();
        deps.probeHost = NetworkUtil::probeSettings().host;
        deps.desktopAsleep = [] {
            return DesktopAppLifecycleTracker::currentDesktopState() ==
                   DesktopLifecycleState::sleep;
        };
        return create(std::move(deps));
    });
}

std::unique_ptr<ConnectionManager> ConnectionManager::create(Dependencies dependencies) {
    return std::unique_ptr<ConnectionManager>(new ConnectionManager(std::move(dependencies)));
}

void ConnectionManager::setInstanceForTesting(std::unique_ptr<ConnectionManager> manager) {
    instanceSlot<ConnectionManager>() = std::move(manager);
}

// `_deps` is declared before `_desktopAsleep`, so it is already filled when the latter copies from
// it; the parameter itself has been moved from by then.
ConnectionManager::ConnectionManager(Dependencies dependencies)
    : _deps(std::move(dependencies)), _desktopAsleep(_deps.desktopAsleep) {
    auto life = token();
    _followTimer = _deps.clock->startTimer(kFollowDelay, [this, life] {
        if (!life.alive())
            return;
        _followHandle = _deps.connectivity->onConnectivityChanged(
            [this, life](platform::Connectivity::Results results) {
                if (life.alive())
                    connectionListener(std::move(results));
            });
    });
    checkInitialConnectivity();
}

ConnectionManager::~ConnectionManager() {
    // Comes first, so that a probe still suspended finds the holder gone when it resumes and
    // returns without touching members.
    _life->exists = false;
    _deps.clock->cancelTimer(_followTimer);
    _deps.clock->cancelTimer(_debounceTimer);
    stopPeriodic(_check);
    stopPeriodic(_retry);
    _connectionStream.close();
}

void ConnectionManager::checkInitialConnectivity() {
    auto life = token();
    _deps.connectivity->checkConnectivity([this, life](platform::Connectivity::Results results) {
        if (life.alive())
            connectionListener(std::move(results));
    });
}

void ConnectionManager::connectionListener(platform::Connectivity::Results results) {
    Log::d("ConnectionManager: ConnectivityResult " + nameOf(firstOf(results)));
    // Each event restarts the wait, so a burst is handled once, by its last event: events at 0 ms
    // and 400 ms lead to one processConnectivity call at 1400 ms.
    _deps.clock->cancelTimer(_debounceTimer);
    auto life = token();
    _debounceTimer = _deps.clock->startTimer(kDebounce, [this, life, results] {
        if (life.alive())
            processConnectivity(results);
    });
}

void ConnectionManager::processConnectivity(platform::Connectivity::Results results) {
    const ConnectivityResult result = firstOf(results);
    Log::d("ConnectionManager: _processConnectivity " + nameOf(result));
    if (result == ConnectivityResult::none) {
        // Recorded even while asleep, so when wifi follows, the previous value is not an interface
        // and no reconnect cycle is forced.
        _lastResult = result;
        // Asleep, interfaces go down as a matter of course; the wake-up check settles it.
        if (!asleep()) {
            _hasNetworkInterface = false;
            updateConnectionStatus(false);
        }
        return;
    }
    _hasNetworkInterface = true;
    if (_hasInternet && _lastResult && *_lastResult != result && isInterface(*_lastResult) &&
        isInterface(result)) {
        Log::d(
            "ConnectionManager: network interface changed " + nameOf(*_lastResult) + " → " +
            nameOf(result) +
            " while online — forcing reconnect cycle to rebuild SIP transport and recover media");
        // Going from wifi to ethernet, listeners get false now and true once a probe succeeds. The
        // check's first probe goes out 2 s later, ahead of the retry's first at 5 s.
        updateConnectionStatus(false);
    }
    // Assigned after the comparison above, which needs the previous value.
    _lastResult = result;
    startConnectionCheck();
}

void ConnectionManager::startConnectionCheck() {
    // Replaces a check already running, so probing counts from the latest processed event: an
    // event at 0 s is processed at 1 s and first probed at 3 s.
    startPeriodic(_check, kCheckPeriod, [this](int tick) {
        Log::d("ConnectionManager: connectionCheck Interval tick " + std::to_string(tick));
        runDetached(connectionCheckTick(_check.generation, tick));
    });
}

QCoro::Task<> ConnectionManager::connectionCheckTick(uint64_t generation, int) {
    auto life = token();
    const bool online = co_await checkHttpEndpoint();
    if (!life.alive())
        co_return;
    updateConnectionStatus(online);
    // The generation may have moved on during the await; stopping then would end a newer check. A
    // failed probe leaves the check running for its next tick.
    if (online && _check.generation == generation)
        stopPeriodic(_check);
}

// No HTTP request is made: name resolution alone decides, and one non-empty address is enough for
// true.
QCoro::Task<bool> ConnectionManager::checkHttpEndpoint() {
    const std::string host = _deps.probeHost;
    Log::d("ConnectionManager: checking " + host);
    auto life = token();
    const auto answer = co_await lookupHost(*_deps.dns, host, kProbeTimeout);
    // This false is no verdict; both callers test their own token before using it.
    if (!life.alive())
        co_return false;
    for (const auto& address : answer.addresses) {
        if (!address.empty()) {
            Log::d("ConnectionManager: " + host + " answered");
            co_return true;
        }
    }
    co_return false;
}

void ConnectionManager::updateConnectionStatus(bool online) {
    // The flag starts as true, so a first successful probe publishes nothing. The return also
    // protects the retry timer: failed checks arrive about every 2 s, and restarting a 5 s timer
    // each time would keep it from firing.
    if (online == _hasInternet)
        return;
    // Set before publishing, so a listener that reads hasInternet() sees the new value.
    _hasInternet = online;
    _connectionStream.add(online);
    Log::d(std::string("ConnectionManager: _updateConnectionStatus ") +
           (online ? "true" : "false"));
    reportAppEvent(online ? "online" : "offline");
    if (_appBloc)
        _appBloc(online);
    if (online) {
        stopOfflineRetry();
    } else {
        startOfflineRetry();
    }
}

void ConnectionManager::startOfflineRetry() {
    Log::d("ConnectionManager: Starting offline retry timer (every 5s)");
    startPeriodic(_retry, kRetryPeriod, [this](int tick) {
        // The timer runs on through sleep without probing, so after waking the next tick, at most
        // 5 s away, probes again.
        if (asleep())
            return;
        Log::d("ConnectionManager: Offline retry tick " + std::to_string(tick));
        runDetached(offlineRetryTick(tick));
    });
}

QCoro::Task<> ConnectionManager::offlineRetryTick(int) {
    auto life = token();
    const bool online = co_await checkHttpEndpoint();
    if (!life.alive() || !online)
        co_return;
    Log::d("ConnectionManager: Offline retry detected connectivity restored");
    // Also ends the retry timer; if the connection check was faster, this changes nothing.
    updateConnectionStatus(true);
}

void ConnectionManager::stopOfflineRetry() {
    stopPeriodic(_retry);
}

// Ends once the platform's answer is handed to the debounce, so hasInternet() may still hold the
// old value when the caller resumes.
QCoro::Task<> ConnectionManager::checkConnection() {
    Log::d("ConnectionManager: manual checkConnection() called");
    auto life = token();
    auto results = std::make_shared<std::optional<platform::Connectivity::Results>>();
    struct Awaiter {
        platform::Connectivity& connectivity;
        std::shared_ptr<std::optional<platform::Connectivity::Results>> results;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> waiter) {
            connectivity.checkConnectivity(
                [waiter, results = results](platform::Connectivity::Results answer) {
                    *results = std::move(answer);
                    // Continues the coroutine inside the platform's callback; the answer has to be
                    // stored before, since the code after co_await reads it.
                    waiter.resume();
                });
        }
        void await_resume() const noexcept {}
    };
    Awaiter checked{*_deps.connectivity, results};
    co_await checked;
    if (!life.alive() || !*results)
        co_return;
    connectionListener(std::move(**results));
}

void ConnectionManager::startPeriodic(Periodic& periodic, Microseconds period,
                                      std::function<void(int)> onTick) {
    // Stopping first raises the generation, so callbacks of the previous run no longer match: the
    // first start runs as generation 1, a direct restart as 2.
    stopPeriodic(periodic);
    periodic.running = true;
    schedulePeriodic(periodic, periodic.generation, period, 1, std::move(onTick));
}

void ConnectionManager::schedulePeriodic(Periodic& periodic, uint64_t generation,
                                         Microseconds period, int tick,
                                         std::function<void(int)> onTick) {
    auto life = token();
    periodic.timer = _deps.clock->startTimer(
        period, [this, life, &periodic, generation, period, tick, onTick = std::move(onTick)] {
            // The token is tested first because `periodic` refers to a member of the manager and
            // must not be read once that is gone.
            if (!life.alive() || periodic.generation != generation)
                return;
            // The next tick is due whatever this one does, as with a periodic timer; a tick
            // that stops the timer cancels it again.
            schedulePeriodic(periodic, generation, period, tick + 1, onTick);
            onTick(tick);
        });
}

void ConnectionManager::stopPeriodic(Periodic& periodic) {
    _deps.clock->cancelTimer(periodic.timer);
    periodic.timer = 0;
    periodic.running = false;
    ++periodic.generation;
}

}  // namespace vennari
