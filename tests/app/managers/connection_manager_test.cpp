// The connectivity manager on the fake clock, with connectivity events from a test double and
// its DNS probes sent for real to a DNS server on a loopback port (or to a port where nothing
// listens). Every change is checked on the stream, at the application state holder and in the
// log, in order.
#include <gtest/gtest.h>

#include "app/managers/connection_manager.h"
#include "app/managers/network_util.h"
#include "platform/connectivity/dns_lookup.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/managers/manager_logs.h"
#include "tests/platform/connectivity/fake_connectivity.h"
#include "tests/platform/connectivity/loopback_dns.h"
#include "tests/support/closed_ports.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using platform::ConnectivityResult;
using Mode = test::LoopbackDns::Mode;

// Drives ConnectionManager through network changes and checks what it publishes, when, and what it
// logs. start() wires the manager to a fake clock, a connectivity double and a counted real DNS
// lookup, and records its two outputs in streamEvents and appEvents. Tests then alternate
// report(), which delivers an interface change without moving time, with run(), which moves time
// in small steps. Both end in settle(), which waits until the probes sent are answered, so fake
// time does not overtake the network. The last test calls NetworkUtil directly.
constexpr const char* kProbeHost = "probe.vennari.test";

// The real lookup, counted, so the test can wait until every probe sent has its answer.
class CountingLookup final : public platform::DnsLookup {
public:
    explicit CountingLookup(std::string server) : _inner(platform::makeDnsLookup(server)) {}
    void lookup(const std::string& host, std::chrono::milliseconds timeout, Done done) override {
        // Counted before the query goes out, so started stays ahead of finished for as long as an
        // answer is due.
        ++*_started;
        // The callback holds its own reference to the counter, so an answer that arrives after
        // this object is gone still has a live integer to increment.
        _inner->lookup(host, timeout, [finished = _finished, done = std::move(done)](Answer a) {
            ++*finished;
            done(std::move(a));
        });
    }
    std::shared_ptr<int> _started = std::make_shared<int>(0);
    std::shared_ptr<int> _finished = std::make_shared<int>(0);

private:
    std::unique_ptr<platform::DnsLookup> _inner;
};

class ConnectionManagerTest : public test::LogFixture {
protected:
    void TearDown() override {
        // The manager's callbacks push into streamEvents and appEvents, which are declared after
        // it and would be destroyed before it. Dropping it here ends it while the whole fixture
        // still stands.
        manager.reset();
        test::LogFixture::TearDown();
    }

    // Takes the DNS server as "address:port". A test may call it again for a new manager: the
    // counters, platform and subscription are replaced, but the event lists keep what they hold.
    void start(const std::string& server) {
        ConnectionManager::Dependencies deps;
        deps.clock = &clock;
        auto connectivity = std::make_unique<test::FakeConnectivity>();
        // Taken before the move: the double is handed over with the dependencies, so this pointer
        // is good only as long as its new owner.
        platform = connectivity.get();
        deps.connectivity = std::move(connectivity);
        auto lookup = std::make_unique<CountingLookup>(server);
        started = lookup->_started;
        finished = lookup->_finished;
        deps.dns = std::move(lookup);
        deps.probeHost = kProbeHost;
        deps.desktopAsleep = [this] { return asleep; };
        manager = ConnectionManager::create(std::move(deps));
        manager->setAppBloc([this](bool online) { appEvents.push_back(online); });
        subscription = manager->connectionStream().listen(
            [this](const bool& online) { streamEvents.push_back(online); });
        settle();
    }
    // Lets queued answers and probes on the wire finish.
    void settle() {
        // The first pass lets queued work start its lookups before the counters are compared; the
        // last runs what the answers queued. The 10 s are real time.
        QCoreApplication::processEvents();
        EXPECT_TRUE(test::waitUntil([&] { return *started == *finished; }, 10s));
        QCoreApplication::processEvents();
    }
    // Moves the fake clock in half seconds, letting every probe finish between steps.
    void run(Microseconds span) {
        // The last step is cut to what is left: run(300ms) is one step of 300 ms, run(1s) two of
        // 500 ms. A single long jump could pass several timer ticks before the first probe's
        // answer is handled.
        for (Microseconds done{0}; done < span; done += 500ms) {
            clock.advance(std::min<Microseconds>(500ms, span - done));
            settle();
        }
    }
    void report(ConnectivityResult result) {
        platform->report({result});
        settle();
    }
    // Gives the lines from the start of the test on, prefix included, not just those since the
    // last call.
    std::vector<std::string> managerLines() {
        drain();
        return test::linesFrom(consoleLines(), "ConnectionManager: ");
    }
    int count(const std::string& line) {
        const auto lines = managerLines();
        return int(std::count(lines.begin(), lines.end(), line));
    }
    std::vector<std::string> linesStartingWith(const std::string& start) {
        std::vector<std::string> found;
        for (const auto& line : managerLines())
            if (line.rfind(start, 0) == 0)
                found.push_back(line);
        return found;
    }

    test::LoopbackDns dns;
    test::FakeConnectivity* platform = nullptr;
    std::shared_ptr<int> started, finished;
    bool asleep = false;
    std::unique_ptr<ConnectionManager> manager;
    Subscription subscription;
    std::vector<bool> streamEvents;
    std::vector<bool> appEvents;
};

TEST_F(ConnectionManagerTest, StartingOnAWorkingNetworkPublishesNothing) {
    start(dns.server());
    run(6s);
    EXPECT_TRUE(manager->hasInternet());
    EXPECT_TRUE(manager->hasNetworkInterface());
    EXPECT_TRUE(streamEvents.empty());
    EXPECT_EQ(dns.asked, std::vector<std::string>{kProbeHost});  // one probe, then the check stops
    EXPECT_EQ(platform->listenerCount(), 1u);
}

// Losing the interface is enough to go offline, but getting one back is not enough to go online.
// With wifi reported at 0 s, it is processed at 1 s and probed at 3 s, and only an answer to that
// probe publishes true.
TEST_F(ConnectionManagerTest, GoesOfflineAndComesBackOnlyWhenTheProbeIsAnswered) {
    struct Case {
        const char* name;
        bool serverListens;
        std::vector<bool> events;
    };
    const std::vector<Case> cases = {
        {"probe answered on loopback", true, {false, true}},
        {"probe sent to nothing", false, {false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        streamEvents.clear();
        appEvents.clear();
        dns.mode = Mode::answer;
        start(c.serverListens ? dns.server()
                              : "127.0.0.1:" + std::to_string(test::closedUdpPort()));
        run(4s);  // initial check done, following changes
        report(ConnectivityResult::none);
        run(1s);
        EXPECT_FALSE(manager->hasInternet());
        EXPECT_FALSE(manager->hasNetworkInterface());
        EXPECT_EQ(streamEvents, std::vector<bool>{false});

        report(ConnectivityResult::wifi);
        run(1s);  // debounced
        EXPECT_TRUE(manager->hasNetworkInterface());
        EXPECT_EQ(streamEvents, std::vector<bool>{false});  // no second "offline"
        run(2s);                                            // the first 2 s probe
        EXPECT_EQ(streamEvents, c.events);
        EXPECT_EQ(appEvents, c.events);
        EXPECT_EQ(manager->hasInternet(), c.serverListens);
        run(10s);
        EXPECT_EQ(streamEvents, c.events) << "each change is published once";
        // Wifi was processed 12 s ago, which fits 2 s ticks at 2, 4, 6, 8, 10 and 12 s. Offline
        // has lasted at least 13 s, which fits retry ticks at 5 and 10 s.
        if (!c.serverListens) {
            // Both probes go on while nothing answers.
            EXPECT_GE(linesStartingWith("ConnectionManager: connectionCheck Interval tick ").size(),
                      6u);
            EXPECT_GE(linesStartingWith("ConnectionManager: Offline retry tick ").size(), 2u);
        }
        // start() creates the new manager before its assignment drops the old one, so without this
        // reset two managers would share the clock for a while.
        manager.reset();
    }
}

// The last report stays none throughout, so the way back online comes from the 5 s retry alone.
// Counted from that report, offline is published at 1 s and ticks fall at 6, 11 and 16 s. The
// server starts answering at 12 s, so the third tick is the one that succeeds.
TEST_F(ConnectionManagerTest, OfflineRetryFindsTheNetworkOnceTheHostResolves) {
    start(dns.server());
    run(4s);
    dns.mode = Mode::noSuchName;
    report(ConnectivityResult::none);
    run(12s);
    EXPECT_EQ(streamEvents, std::vector<bool>{false});
    dns.mode = Mode::answer;
    run(5s);
    EXPECT_EQ(streamEvents, (std::vector<bool>{false, true}));
    const auto lines = managerLines();
    const std::vector<std::string> expected = {
        "ConnectionManager: _updateConnectionStatus false",
        "ConnectionManager: Starting offline retry timer (every 5s)",
        "ConnectionManager: Offline retry tick 1",
        "ConnectionManager: checking probe.vennari.test",
        "ConnectionManager: Offline retry tick 2",
        "ConnectionManager: checking probe.vennari.test",
        "ConnectionManager: Offline retry tick 3",
        "ConnectionManager: checking probe.vennari.test",
        "ConnectionManager: probe.vennari.test answered",
        "ConnectionManager: Offline retry detected connectivity restored",
        "ConnectionManager: _updateConnectionStatus true",
    };
    auto from = std::find(lines.begin(), lines.end(), expected.front());
    ASSERT_NE(from, lines.end());
    EXPECT_EQ(std::vector<std::string>(from, lines.end()), expected);
    // Room for three more ticks, at 21, 26 and 31 s, if the timer were still running.
    run(15s);
    EXPECT_EQ(count("ConnectionManager: Offline retry tick 4"), 0) << "the retry stops online";
}

// The double starts on wifi. A new interface counts as a loss although the DNS server answers
// throughout: false follows the 1 s debounce, and true comes with the probe 2 s later.
TEST_F(ConnectionManagerTest, AnInterfaceChangeWhileOnlineForcesOneOfflineOnlineCycle) {
    start(dns.server());
    run(4s);
    report(ConnectivityResult::ethernet);
    run(1s);
    EXPECT_EQ(streamEvents, std::vector<bool>{false});
    EXPECT_EQ(count("ConnectionManager: network interface changed wifi → ethernet while online "
                    "— forcing reconnect cycle to rebuild SIP transport and recover media"),
              1);
    run(2s);
    EXPECT_EQ(streamEvents, (std::vector<bool>{false, true}));
    // The same interface again, or "other", is no change of interface.
    report(ConnectivityResult::ethernet);
    report(ConnectivityResult::other);
    run(4s);
    EXPECT_EQ(streamEvents, (std::vector<bool>{false, true}));
}

// The reports come at 0, 300 and 600 ms. Each arrival is logged as ConnectivityResult, but only
// the last reaches _processConnectivity. The first wifi in both lists is from start-up, and wifi
// after wifi is no change, so nothing is published.
TEST_F(ConnectionManagerTest, OnlyTheLastEventWithinASecondIsProcessed) {
    start(dns.server());
    run(4s);
    report(ConnectivityResult::none);
    run(300ms);
    report(ConnectivityResult::mobile);
    run(300ms);
    report(ConnectivityResult::wifi);
    run(2s);
    EXPECT_EQ(linesStartingWith("ConnectionManager: _processConnectivity "),
              (std::vector<std::string>{"ConnectionManager: _processConnectivity wifi",
                                        "ConnectionManager: _processConnectivity wifi"}));
    EXPECT_EQ(linesStartingWith("ConnectionManager: ConnectivityResult "),
              (std::vector<std::string>{"ConnectionManager: ConnectivityResult wifi",
                                        "ConnectionManager: ConnectivityResult none",
                                        "ConnectionManager: ConnectivityResult mobile",
                                        "ConnectionManager: ConnectivityResult wifi"}));
    EXPECT_TRUE(streamEvents.empty());
}

// A none that arrives during sleep leaves both getters true, so the test has to report it again
// after waking to go offline.
TEST_F(ConnectionManagerTest, WhileAsleepNoneIsOnlyRecordedAndRetriesWait) {
    start(dns.server());
    run(4s);
    asleep = true;
    report(ConnectivityResult::none);
    run(2s);
    EXPECT_TRUE(manager->hasInternet());
    EXPECT_TRUE(manager->hasNetworkInterface());
    EXPECT_TRUE(streamEvents.empty());

    // Offline, then asleep: the 5 s retry skips its ticks until the desktop wakes.
    asleep = false;
    report(ConnectivityResult::none);
    run(1s);
    EXPECT_EQ(streamEvents, std::vector<bool>{false});
    asleep = true;
    // Offline has just begun, so ticks fall due at 5, 10 and 15 s and pass without a probe or a
    // log line. They still count: the first tick after waking, at 20 s, is number 4.
    const size_t asked = dns.asked.size();
    run(16s);
    EXPECT_EQ(dns.asked.size(), asked);
    EXPECT_TRUE(linesStartingWith("ConnectionManager: Offline retry tick ").empty());
    asleep = false;
    run(5s);
    EXPECT_EQ(linesStartingWith("ConnectionManager: Offline retry tick "),
              std::vector<std::string>{"ConnectionManager: Offline retry tick 4"});
    EXPECT_EQ(streamEvents, (std::vector<bool>{false, true}));
}

// Setting current without a report delivers no event, so only an explicit query can find the loss.
// checkConnection() makes one, and its result still waits out the 1 s debounce.
TEST_F(ConnectionManagerTest, AManualCheckRunsThroughTheDebounceAndTheProbes) {
    start(dns.server());
    run(4s);
    platform->current = {ConnectivityResult::none};
    const int checksBefore = platform->checks;
    test::runTask(manager->checkConnection());
    EXPECT_EQ(platform->checks, checksBefore + 1);
    EXPECT_TRUE(streamEvents.empty()) << "debounced";
    run(1s);
    EXPECT_EQ(streamEvents, std::vector<bool>{false});
    EXPECT_EQ(count("ConnectionManager: manual checkConnection() called"), 1);
}

// The probe settings are static and outlive this test, so the saved ones go back at the end.
// EXPECT carries on after a failure, which lets the restore be reached.
TEST_F(ConnectionManagerTest, HasNetworkAsksTheProbeHostThroughTheSettings) {
    const ProbeSettings saved = NetworkUtil::probeSettings();
    struct Case {
        const char* name;
        Mode mode;
        bool listening;
        bool expected;
    };
    for (const Case& c : {Case{"answered", Mode::answer, true, true},
                          Case{"no such name", Mode::noSuchName, true, false},
                          Case{"nothing listening", Mode::answer, false, false}}) {
        SCOPED_TRACE(c.name);
        dns.mode = c.mode;
        NetworkUtil::setProbeSettings(
            {kProbeHost,
             c.listening ? dns.server() : "127.0.0.1:" + std::to_string(test::closedUdpPort())});
        EXPECT_EQ(test::runTask(NetworkUtil::hasNetwork(), 10s), c.expected);
    }
    // A server text that is no address gives false, the same as no answer, and not an exception.
    NetworkUtil::setProbeSettings({kProbeHost, "not a server"});
    EXPECT_FALSE(test::runTask(NetworkUtil::hasNetwork(), 10s));
    NetworkUtil::setProbeSettings(saved);
}

}  // namespace
}  // namespace vennari
