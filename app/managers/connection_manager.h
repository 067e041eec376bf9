// ConnectionManager: one online/offline fact for the whole application, from the platform's
// connectivity events and its own DNS probes of the probe host. Publishes every change of
// `hasInternet` on `connectionStream` and to the application state holder, and keeps probing
// while offline until the network answers again.
//
// Process-wide, created on first use, lives until the process ends; UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/liveness.h"
#include "platform/clock/clock.h"
#include "platform/connectivity/connectivity.h"

namespace vennari::platform {
class DnsLookup;
}

namespace vennari {

class ConnectionManager {
public:
    // What a manager is built from; the instance uses the real clock and platform and the
    // desktop lifecycle tracker.
    struct Dependencies {
        Clock* clock = nullptr;
        std::unique_ptr<platform::Connectivity> connectivity;
        std::unique_ptr<platform::DnsLookup> dns;
        std::string probeHost;
        std::function<bool()> desktopAsleep;
    };
    // Receives each change: true for AppOnlineModeEvent, false for AppOfflineModeEvent.
    using AppModeTarget = std::function<void(bool online)>;

    static ConnectionManager& instance();
    static std::unique_ptr<ConnectionManager> create(Dependencies dependencies);
    static void setInstanceForTesting(std::unique_ptr<ConnectionManager> manager);

    ~ConnectionManager();

    bool hasInternet() const { return _hasInternet; }
    bool hasNetworkInterface() const { return _hasNetworkInterface; }
    BroadcastStream<bool>& connectionStream() { return _connectionStream; }
    // Set by the application state holder when it is created.
    void setAppBloc(AppModeTarget target) { _appBloc = std::move(target); }

    // Asks the platform for the current connectivity and handles it as an event.
    QCoro::Task<> checkConnection();

private:
    explicit ConnectionManager(Dependencies dependencies);

    void checkInitialConnectivity();
    void connectionListener(platform::Connectivity::Results results);
    void processConnectivity(platform::Connectivity::Results results);
    void startConnectionCheck();
    QCoro::Task<> connectionCheckTick(uint64_t generation, int tick);
    QCoro::Task<bool> checkHttpEndpoint();
    void updateConnectionStatus(bool online);
    void startOfflineRetry();
    QCoro::Task<> offlineRetryTick(int tick);
    void stopOfflineRetry();

    // A repeating timer on the clock. Each start is a new generation: the ticks of an older
    // one, and probes they started, no longer act.
    struct Periodic {
        uint64_t generation = 0;
        Clock::TimerId timer = 0;
        bool running = false;
    };
    void startPeriodic(Periodic& periodic, Microseconds period, std::function<void(int)> onTick);
    void schedulePeriodic(Periodic& periodic, uint64_t generation, Microseconds period, int tick,
                          std::function<void(int)> onTick);
    void stopPeriodic(Periodic& periodic);
    bool asleep() const { return _desktopAsleep && _desktopAsleep(); }
    LifeToken token() const { return LifeToken(_life); }

    Dependencies _deps;
    bool _hasInternet = true;
    bool _hasNetworkInterface = true;
    BroadcastStream<bool> _connectionStream;
    AppModeTarget _appBloc;
    std::function<bool()> _desktopAsleep;
    std::optional<platform::ConnectivityResult> _lastResult;

    Clock::TimerId _followTimer = 0;
    std::shared_ptr<void> _followHandle;
    Clock::TimerId _debounceTimer = 0;
    Periodic _check;
    Periodic _retry;
    std::shared_ptr<HolderLife> _life = std::make_shared<HolderLife>();
};

}  // namespace vennari
