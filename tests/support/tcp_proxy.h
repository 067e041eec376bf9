// A TCP proxy of the tests' own between a process under test and one of its peers on this
// machine, for the faults of a real network: cut() ends every open connection and refuses new
// ones, stall() keeps the connections open but carries no byte either way, restore() carries
// again. Runs on a thread of its own, so a test that blocks does not stall the traffic.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vennari::test {

class TcpProxy {
public:
    // Listens on 127.0.0.1:listenPort and forwards each connection to 127.0.0.1:targetPort.
    // Throws std::runtime_error when the port cannot be bound.
    TcpProxy(int listenPort, int targetPort);
    ~TcpProxy();
    TcpProxy(const TcpProxy&) = delete;
    TcpProxy& operator=(const TcpProxy&) = delete;

    // Every open connection ends (both sides see the other one close) and new connections
    // are closed as soon as they are accepted, until restore().
    void cut();
    // The connections stay open but nothing is read from either side, until restore().
    void stall();
    void restore();

    // Connections carried since the start, and those open now.
    int accepted() const { return _accepted; }
    int open() const;

private:
    enum class Mode { carry, cut, stall };
    struct Pair {
        int client = -1;
        int server = -1;
    };
    void run();
    void wake();
    void closeAll();

    int _listen = -1;
    int _wake[2] = {-1, -1};
    int _target;
    std::atomic<Mode> _mode{Mode::carry};
    std::atomic<bool> _stop{false};
    std::atomic<int> _accepted{0};
    mutable std::mutex _lock;
    std::vector<Pair> _pairs;
    std::thread _thread;
};

}  // namespace vennari::test
