// What the call layer's end-to-end tests build the call manager from: a connectivity manager over
// a scripted platform and DNS (the test takes the network away and gives it back), a desktop
// power tracker the test drives, and a listener that records every registration, transport and
// call change with the clock's time.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/managers/connection_manager.h"
#include "app/managers/credentials_manager.h"
#include "app/services/lifecycle_events.h"
#include "app/sip/call_layer/call_manager.h"
#include "app/sip/transactions/transactions.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "platform/connectivity/dns_lookup.h"
#include "tests/platform/connectivity/fake_connectivity.h"

namespace vennari::sip::test {

// Answers the reachability probe from `reachable`, on a later loop turn.
class ScriptedDns final : public platform::DnsLookup {
public:
    explicit ScriptedDns(std::shared_ptr<bool> reachable) : _reachable(std::move(reachable)) {}
    void lookup(const std::string&, std::chrono::milliseconds, Done done) override {
        Answer answer;
        if (*_reachable)
            answer.addresses = {"127.0.0.1"};
        else
            answer.error = "unreachable";
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [done = std::move(done), answer] { done(answer); },
            Qt::QueuedConnection);
    }

private:
    std::shared_ptr<bool> _reachable;
};

class DrivenTracker final : public DesktopLifecycleTracker {
public:
    ListenerId addEventListener(Listener listener) override {
        _listeners[++_next] = std::move(listener);
        return _next;
    }
    void removeEventListener(ListenerId id) override { _listeners.erase(id); }
    DesktopLifecycleState desktopState() const override { return state; }
    void set(DesktopLifecycleState s) {
        state = s;
        auto copy = _listeners;
        for (auto& [id, listener] : copy)
            listener(s);
    }
    size_t listenerCount() const { return _listeners.size(); }
    DesktopLifecycleState state = DesktopLifecycleState::active;

private:
    std::map<ListenerId, Listener> _listeners;
    ListenerId _next = 0;
};

struct Recorder final : CallManagerListener {
    struct Entry {
        std::string what;
        MonotonicTime at;
        std::optional<ErrorCause> cause;
    };
    explicit Recorder(Clock& clock) : clock(clock) {}
    void registrationStateChanged(const RegistrationState& s) override {
        entries.push_back({toString(s.state), clock.monotonic(), s.cause});
    }
    void transportStateChanged(const TransportState& s) override {
        entries.push_back({toString(s.state), clock.monotonic(), s.cause});
    }
    void callStateChanged(Call& call, const CallManagerState& s) override {
        entries.push_back({toString(s.state), clock.monotonic(), s.cause});
        if (onCall)
            onCall(call, s);
    }
    int count(const std::string& what) const {
        int n = 0;
        for (const auto& e : entries)
            n += e.what == what;
        return n;
    }
    // True while the newest transport change is a connection attempt that has not ended.
    bool transportConnecting() const {
        for (auto e = entries.rbegin(); e != entries.rend(); ++e)
            if (e->what.rfind("TransportStateEnum.", 0) == 0)
                return e->what == "TransportStateEnum.CONNECTING";
        return false;
    }
    std::vector<MonotonicTime> times(const std::string& what) const {
        std::vector<MonotonicTime> out;
        for (const auto& e : entries)
            if (e.what == what)
                out.push_back(e.at);
        return out;
    }
    Clock& clock;
    std::vector<Entry> entries;
    std::function<void(Call&, const CallManagerState&)> onCall;
};

// One call manager with its own connectivity and power state.
struct CallLayerRig {
    explicit CallLayerRig(Clock& clock, webrtc::WebRtcPlatform* webrtc = nullptr,
                          CallReconnectionPlayer* ping = nullptr)
        : clock(clock), recorder(clock) {
        ConnectionManager::Dependencies c;
        c.clock = &clock;
        auto platform = std::make_unique<vennari::test::FakeConnectivity>();
        connectivity = platform.get();
        c.connectivity = std::move(platform);
        c.dns = std::make_unique<ScriptedDns>(reachable);
        c.probeHost = "probe.vennari.test";
        c.desktopAsleep = [this] { return tracker.state == DesktopLifecycleState::sleep; };
        connection = ConnectionManager::create(std::move(c));
        CallManager::Dependencies d;
        d.clock = &clock;
        d.webrtc = webrtc;
        d.connection = connection.get();
        d.lifecycle = &tracker;
        d.ping = ping;
        d.isLoggedIn = [] { return true; };
        d.backupCredentials = [this]() -> QCoro::Task<std::optional<BackupCredentials>> {
            co_return backup;
        };
        d.backupCredentialInfo = []() -> QCoro::Task<std::string> { co_return "test"; };
        d.settings.stunHosts = {};
        d.settings.pcConfigExtra = {
            {"localAddresses", nlohmann::ordered_json::array({"127.0.0.1"})}};
        manager = CallManager::create(std::move(d));
        manager->addListener(&recorder);
        manager->setAppEvents({[this] { app.push_back("online"); },
                               [this] { app.push_back("restored"); },
                               [this](std::optional<std::string> message) {
                                   app.push_back("failed" + (message ? ": " + *message : ""));
                               }});
    }
    ~CallLayerRig() {
        if (manager)
            manager->removeListener(&recorder);
        manager.reset();
        connection.reset();
    }
    // The network goes away (or comes back): the platform reports it and the probe follows.
    void setOnline(bool online) {
        *reachable = online;
        connectivity->report(
            {online ? platform::ConnectivityResult::ethernet : platform::ConnectivityResult::none});
    }

    Clock& clock;
    std::shared_ptr<bool> reachable = std::make_shared<bool>(true);
    vennari::test::FakeConnectivity* connectivity = nullptr;
    std::unique_ptr<ConnectionManager> connection;
    DrivenTracker tracker;
    std::optional<BackupCredentials> backup;
    Recorder recorder;
    std::vector<std::string> app;
    std::unique_ptr<CallManager> manager;
};

// For tests whose far end answers in real time while the call layer runs on a fake clock: the
// answer is real time away however fast the clock runs (a loaded machine's peer takes seconds),
// and a clock that ran on meanwhile would fire the timers the answer stops. While a request of
// the manager's awaits its final answer, await() handles events with the clock standing still
// but for the transport's 1 ms write steps (50 ms at most per request), for up to 5 s of real
// time per request, so that a request the far end leaves unanswered still lets the timers after
// it run.
class AwaitedAnswers {
public:
    explicit AwaitedAnswers(FakeClock& clock) : _clock(clock) {}
    // Until no request awaits its answer or `condition` holds.
    void await(CallManager& manager, const std::function<bool()>& condition) {
        using namespace std::chrono_literals;
        for (Held* held = awaited(manager); held && !condition(); held = awaited(manager)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            20);
            if (held->moved < 50ms && !condition()) {
                _clock.advance(1ms);
                held->moved += 1ms;
            }
        }
    }

private:
    struct Held {
        QElapsedTimer since;  // real time
        Microseconds moved{0};
    };
    // The request without a final answer yet that the clock stands still for, if any.
    Held* awaited(CallManager& manager) {
        UA* ua = manager.ua();
        if (!ua)
            return nullptr;
        for (const char* kind : {"InviteClientTransaction", "NonInviteClientTransaction"})
            for (const auto& t : ua->transactionBag()->getAll(kind)) {
                if (t->state != TransactionState::CALLING && t->state != TransactionState::TRYING &&
                    t->state != TransactionState::PROCEEDING)
                    continue;
                auto [held, fresh] = _held.try_emplace(t->id);
                if (fresh)
                    held->second.since.start();
                if (!held->second.since.hasExpired(5000))
                    return &held->second;
            }
        return nullptr;
    }

    FakeClock& _clock;
    std::map<std::string, Held> _held;  // by transaction
};

}  // namespace vennari::sip::test
