// The browser extension's side for the bridge's tests: the world's WebSocket client
// (scripts/world/browser-extension/client, python3-websockets) driven line by line, and the
// main side's manager over a worker whose fake clock the test moves on the worker's thread.
#pragma once

#include <QProcess>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/managers/browser_extension_manager.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/support/e2e_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

using Json = nlohmann::ordered_json;

class ExtensionClient {
public:
    explicit ExtensionClient(int port) {
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start(QString::fromLocal8Bit(std::getenv("VENNARI_SOURCE_DIR")) +
                           "/scripts/world/browser-extension/client",
                       {"--port", QString::number(port)});
        EXPECT_TRUE(_process.waitForStarted(5000));
    }
    ~ExtensionClient() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(2000);
    }
    void command(const Json& command) {
        _process.write(QByteArray::fromStdString(command.dump() + "\n"));
    }
    // The first event not taken before that `match` accepts, taken; nothing after `timeout`.
    std::optional<Json> next(const std::function<bool(const Json&)>& match,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::optional<Json> found;
        // The condition may be asked again after it held: it takes one event only.
        waitUntil(
            [&] {
                if (found)
                    return true;
                read();
                for (auto it = _events.begin(); it != _events.end(); ++it)
                    if (match(*it)) {
                        found = *it;
                        _events.erase(it);
                        return true;
                    }
                return false;
            },
            timeout);
        return found;
    }
    std::optional<Json> next(const std::string& event, const std::string& id) {
        return next([&](const Json& e) { return e["event"] == event && e.value("id", "") == id; });
    }
    std::optional<Json> connect(const std::string& id, std::optional<std::string> origin) {
        command({{"op", "connect"}, {"id", id}, {"origin", origin ? Json(*origin) : Json()}});
        return next([&](const Json& e) {
            return e.value("id", "") == id &&
                   (e["event"] == "open" || e["event"] == "refused" || e["event"] == "failed");
        });
    }
    void send(const std::string& id, const Json& frame) {
        command({{"op", "send"}, {"id", id}, {"text", frame.dump()}});
    }
    // Frames `id` received so far, not yet taken.
    std::vector<Json> frames(const std::string& id) {
        read();
        std::vector<Json> found;
        for (const auto& e : _events)
            if (e["event"] == "frame" && e["id"] == id)
                found.push_back(Json::parse(e["text"].get<std::string>()));
        return found;
    }

private:
    void read() {
        _buffer += _process.readAllStandardOutput();
        for (auto end = _buffer.indexOf('\n'); end >= 0; end = _buffer.indexOf('\n')) {
            _events.push_back(Json::parse(_buffer.left(end).toStdString()));
            _buffer.remove(0, end + 1);
        }
    }
    QProcess _process;
    QByteArray _buffer;
    std::vector<Json> _events;
};

// The main side on this process's slot port, its worker on a fake clock of its own.
class ExtensionWorld : public LogFixture {
protected:
    int port = e2ePort(e2e_port::kBrowserExtension);
    FakeClock* workerClock = nullptr;  // lives on the worker thread; move it with advanceWorker
    std::unique_ptr<BrowserExtensionManager> manager;
    // The extensions this world's server lets in.
    std::vector<std::string> allowedOrigins{"chrome-extension://id",
                                            "Chrome-Extension://ABCDEFGHIJKLMNOP",
                                            "moz-extension://6b1c1a0e-0000-4000-8000-000000000000"};
    std::vector<Json> received;  // frames on the manager's stream
    Subscription subscription;

    void TearDown() override {
        subscription.cancel();
        manager.reset();
        LogFixture::TearDown();
    }
    void makeManager() {
        BrowserExtensionManager::Environment environment;
        environment.clock = &clock;
        environment.port = uint16_t(port);
        environment.allowedOrigins = allowedOrigins;
        environment.workerClock = [this] {
            auto made = std::make_unique<FakeClock>(WallTime(std::chrono::seconds(kStartSeconds)));
            workerClock = made.get();
            return made;
        };
        manager = std::make_unique<BrowserExtensionManager>(std::move(environment));
        subscription =
            manager->messageStream().listen([this](const Json& f) { received.push_back(f); });
    }
    // Starts the server and waits until it listens.
    void startListening() {
        makeManager();
        manager->startServer();
        ASSERT_TRUE(logged("Browser extension WebSocket server running on 127.0.0.1:" +
                           std::to_string(port)));
    }
    bool logged(const std::string& line) {
        return waitUntil(
            [&] {
                for (const auto& l : consoleLines())
                    if (l.find(line) != std::string::npos)
                        return true;
                return false;
            },
            std::chrono::seconds(10));
    }
    void advanceWorker(Microseconds step) {
        manager->runOnWorkerForTesting([this, step] { workerClock->advance(step); });
    }
    // Waits until a frame whose data carries `marker` as "n" has reached the main side: every
    // frame sent before it on the same connection has been handled by then.
    bool arrived(int marker) {
        return waitUntil([&] {
            for (const auto& f : received)
                if (f.contains("data") && f["data"].value("n", -1) == marker)
                    return true;
            return false;
        });
    }
    static Json action(const std::string& type, int marker = -1) {
        Json data = {{"actionType", type}};
        if (marker >= 0)
            data["n"] = marker;
        return {{"data", data}};
    }
    int count(const std::string& actionType) {
        int n = 0;
        for (const auto& f : received)
            if (f.contains("data") && f["data"].value("actionType", "") == actionType)
                ++n;
        return n;
    }
};

}  // namespace vennari::test
