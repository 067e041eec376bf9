// A DNS server of the tests' own on 127.0.0.1 (UDP): it answers every query for an A record with
// one address, as a reachable network's resolver does, and while silenced it answers nothing, as
// a cut network leaves a query to time out. Runs on a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace vennari::test {

class DnsAnswerer {
public:
    // Listens on 127.0.0.1:port and answers `address` (dotted IPv4) for every name. Throws
    // std::runtime_error when the port cannot be bound.
    DnsAnswerer(int port, const std::string& address);
    ~DnsAnswerer();
    DnsAnswerer(const DnsAnswerer&) = delete;
    DnsAnswerer& operator=(const DnsAnswerer&) = delete;

    void silence() { _silent = true; }
    void answer() { _silent = false; }
    // Queries answered since the start.
    int answered() const { return _answered; }

private:
    void run();

    int _socket = -1;
    int _wake[2] = {-1, -1};
    unsigned char _address[4] = {};
    std::atomic<bool> _silent{false};
    std::atomic<bool> _stop{false};
    std::atomic<int> _answered{0};
    std::thread _thread;
};

}  // namespace vennari::test
