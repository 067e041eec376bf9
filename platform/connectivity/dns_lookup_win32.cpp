/*
 * Resolves host names with blocking Winsock calls, one detached thread for each lookup, raced by a
 * timer on the owner's loop window. The worker touches only copies and shared objects and posts
 * its answer back through the window's poster. Answer and time-out both go through finish(), which
 * runs on the loop's thread alone, so the state they share needs no lock. When the resolver is
 * destroyed its window goes too: the timer is killed and a late answer is dropped, though the
 * worker may still be running.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "platform/connectivity/dns_lookup.h"
#include "platform/connectivity/dns_message.h"
#include "platform/connectivity/loop_window_win32.h"

namespace vennari::platform {
namespace {

struct Server {
    // Large enough for either address family; `length` is the size of the one in use, and zero
    // means that no address was parsed.
    sockaddr_storage address{};
    int length = 0;
};

std::string addressText(const sockaddr* address) {
    // INET6_ADDRSTRLEN fits the longest text of both families. The buffer starts zeroed, so
    // another family gives an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

std::string socketError(int code) {
    switch (code) {
        // Winsock reports an ICMP "port unreachable" on a UDP socket as a connection reset, so
        // both codes get the same text.
        case WSAECONNRESET:
        case WSAECONNREFUSED:
            return "connection refused";  // the server's port is unreachable
        case WSAETIMEDOUT:
            return "timed out";
        default:
            return "socket error " + std::to_string(code);
    }
}

// Blocking; runs on a worker thread.
DnsLookup::Answer askSystem(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the same address can be listed once for each type; asking for one
    // keeps the list free of such repeats.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    DnsLookup::Answer answer;
    // On failure there is no list to free, so returning early leaks nothing.
    if (const int error = getaddrinfo(host.c_str(), nullptr, &hints, &list); error != 0) {
        answer.error = "lookup failed: " + std::to_string(error);
        return answer;
    }
    for (addrinfo* entry = list; entry; entry = entry->ai_next)
        answer.addresses.push_back(addressText(entry->ai_addr));
    freeaddrinfo(list);
    return answer;
}

// Blocking, bounded by `timeout`; runs on a worker thread.
DnsLookup::Answer askServer(const Server& server, const std::string& host,
                            std::chrono::milliseconds timeout, uint16_t id) {
    const std::vector<uint8_t> query = dns::query(id, host);
    if (query.empty())
        return {{}, "not a host name"};
    SOCKET fd = socket(server.address.ss_family, SOCK_DGRAM, IPPROTO_UDP);
    if (fd == INVALID_SOCKET)
        return {{}, socketError(WSAGetLastError())};
    // Windows takes this option as a DWORD of milliseconds. A recv that hears nothing for that
    // long fails with WSAETIMEDOUT, which socketError turns into "timed out".
    const DWORD wait = DWORD(timeout.count());
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
    DnsLookup::Answer answer{{}, "timed out"};
    if (connect(fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0 ||
        send(fd, reinterpret_cast<const char*>(query.data()), int(query.size()), 0) < 0) {
        answer.error = socketError(WSAGetLastError());
    } else {
        char datagram[1500];
        // Datagrams that answer another question are passed over, but at most 16 are read, so a
        // stream of them cannot hold the thread for ever.
        for (int round = 0; round < 16; ++round) {
            const int got = recv(fd, datagram, sizeof datagram, 0);
            if (got < 0) {
                answer.error = socketError(WSAGetLastError());
                break;
            }
            answer = dns::parse(id, reinterpret_cast<const uint8_t*>(datagram), size_t(got));
            if (answer.error != dns::kNotOurs)
                break;
        }
    }
    closesocket(fd);
    return answer;
}

class Win32DnsLookup final : public DnsLookup {
public:
    explicit Win32DnsLookup(std::optional<Server> server) : _server(std::move(server)) {
        WSADATA data;
        // Winsock counts its users in the process: only a successful start may be matched by a
        // WSACleanup, so the outcome is kept for the destructor.
        _winsock = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~Win32DnsLookup() override {
        if (_winsock)
            WSACleanup();
    }

    void lookup(const std::string& host, std::chrono::milliseconds timeout, Done done) override {
        // Whichever comes first, the worker's answer or the time-out, answers; both arrive
        // through the loop, so never inside this call.
        auto state = std::make_shared<State>();
        // The timer's closure and the worker share this state, so it lives until the later of the
        // two has let go of it.
        state->done = std::move(done);
        _window.postAfter(timeout, [state] { finish(*state, {{}, "timed out"}); });
        const auto id = uint16_t(std::random_device()() & 0xffff);
        // Everything is captured by value and `this` is not, so the thread may outlive the
        // resolver. The poster is shared and drops the post once the window is gone.
        std::thread([poster = _window.poster(), state, host, timeout, id, server = _server] {
            Answer answer = server ? askServer(*server, host, timeout, id) : askSystem(host);
            poster->post([state, answer = std::move(answer)]() mutable {
                finish(*state, std::move(answer));
            });
        }).detach();
    }

private:
    struct State {
        Done done;
        bool finished = false;
    };
    static void finish(State& state, Answer answer) {
        // Both contenders arrive here one after the other on the loop's thread; the second finds
        // the flag set and does nothing.
        if (state.finished)
            return;
        state.finished = true;
        // After a time-out the worker may hold the state until its blocking call returns. Moving
        // the callback out frees what it captured as soon as it has run.
        auto done = std::move(state.done);
        done(std::move(answer));
    }

    std::optional<Server> _server;
    bool _winsock = false;
    LoopWindow _window;
};

}  // namespace

std::unique_ptr<DnsLookup> makeDnsLookup(const std::string& server) {
    if (server.empty())
        return std::make_unique<Win32DnsLookup>(std::nullopt);
    Server parsed;
    const auto colon = server.rfind(':');
    int port = 0;
    if (colon != std::string::npos) {
        std::string host = server.substr(0, colon);
        const std::string portText = server.substr(colon + 1);
        // Digits only and at most five of them, so stoi can neither throw nor overflow. Other text
        // leaves the port at 0, which is refused below.
        if (!portText.empty() && portText.find_first_not_of("0123456789") == std::string::npos &&
            portText.size() <= 5)
            port = std::stoi(portText);
        if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&parsed.address);
            if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) == 1) {
                v6->sin6_family = AF_INET6;
                // The cast may wrap before the range is checked, 70000 becoming 4464, but the
                // check below uses the unwrapped number and throws.
                v6->sin6_port = htons(uint16_t(port));
                parsed.length = sizeof(sockaddr_in6);
            }
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&parsed.address);
            if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
                v4->sin_family = AF_INET;
                v4->sin_port = htons(uint16_t(port));
                parsed.length = sizeof(sockaddr_in);
            }
        }
    }
    if (parsed.length == 0 || port <= 0 || port > 65535)
        throw std::invalid_argument("a DNS server is an address and a port: " + server);
    return std::make_unique<Win32DnsLookup>(parsed);
}

}  // namespace vennari::platform
