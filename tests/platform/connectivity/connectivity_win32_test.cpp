// The Windows lookups and connectivity, with a DNS server on a loopback port served by a thread
// of the test; answers come through the thread's message loop, which the test pumps.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "platform/connectivity/connectivity.h"
#include "platform/connectivity/dns_lookup.h"
#include "tests/support/poll.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

// Dispatches this thread's messages and tests the condition, again and again until it holds or the
// time is up. Without the pumping the answers would stay in the queue, as they are delivered
// through the message loop. The return value tells whether the condition was met.
bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    return vennari::test::pollUntil(
        [&] {
            MSG message;
            // Empties the queue before the condition is tested, since any one of the messages may
            // carry the answer. The null window takes messages for all windows of this thread and
            // those posted to the thread itself.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            return condition();
        },
        timeout);
}

// Keeps Winsock started for a scope. Startups are counted per process, so this pair does not
// disturb one made elsewhere. It has to be declared before the first socket of a test, so that it
// is also the last to go.
struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// The port stays zero in the cleared address, so the system picks a free one; portOf() reads it
// back. The caller closes the socket.
SOCKET boundUdp() {
    SOCKET fd = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return fd;
}

// The port comes back in network byte order, hence the ntohs.
int portOf(SOCKET fd) {
    sockaddr_in address{};
    int length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    return ntohs(address.sin_port);
}

// Answers each question with 192.0.2.7, with "no such name", or not at all.
class LoopbackDns {
public:
    enum class Mode { answer, noSuchName, silent };
    // Set by the test's thread and read by the server's, hence atomic.
    std::atomic<Mode> mode{Mode::answer};

    LoopbackDns() : _fd(boundUdp()), _thread([this] { serve(); }) {}
    // The order matters: the thread has to have left serve() before its socket is closed. The join
    // takes about one receive timeout at most, as the loop looks at the flag after each.
    ~LoopbackDns() {
        _stop = true;
        _thread.join();
        closesocket(_fd);
    }
    std::string server() const { return "127.0.0.1:" + std::to_string(portOf(_fd)); }

private:
    void serve() {
        // In milliseconds. Without a timeout recvfrom would block until the next question, and the
        // destructor's join with it.
        const DWORD wait = 50;
        setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);
        while (!_stop) {
            char query[512];
            sockaddr_in from{};
            int fromLength = sizeof from;
            const int got = recvfrom(_fd, query, sizeof query, 0,
                                     reinterpret_cast<sockaddr*>(&from), &fromLength);
            // A timeout gives -1, which this also catches; 12 bytes is the length of a DNS header.
            // In silent mode the question is read and dropped.
            if (got < 12 || mode == Mode::silent)
                continue;
            // Steps over the name, where each label is a length byte and its text and a zero byte
            // ends it. For "probe.example.test" that is 6 + 8 + 5 bytes, so end goes from 12 to
            // 31.
            int end = 12;
            while (end < got && query[end] != 0)
                end += 1 + static_cast<unsigned char>(query[end]);
            // Header and question go back as they came, so the reply carries the question's id.
            // The 5 bytes are the name's closing zero, the type and the class: 36 bytes in all for
            // the name above.
            std::string reply(query, size_t(end + 5));
            const bool answer = mode == Mode::answer;
            // Marks the message as a response. In the next byte 0x80 says that recursion is
            // available, and 0x83 adds response code 3, no such name.
            reply[2] = char(0x81);
            reply[3] = char(answer ? 0x80 : 0x83);
            // The low byte of the answer count, which has to agree with whether the record below
            // is appended.
            reply[7] = char(answer ? 1 : 0);
            if (answer) {
                // 16 bytes: a pointer to the name at offset 12, type A, class IN, 60 seconds to
                // live, a length of 4 and the address 192.0.2.7.
                const char record[] = {char(0xc0), 12, 0, 1, 0,         1, 0, 0,
                                       0,          60, 0, 4, char(192), 0, 2, 7};
                reply.append(record, sizeof record);
            }
            sendto(_fd, reply.data(), int(reply.size()), 0, reinterpret_cast<sockaddr*>(&from),
                   fromLength);
        }
    }

    // Members are initialised in this order. The thread starts serving at once and uses both the
    // socket and the flag, so it has to stay last.
    SOCKET _fd;
    std::atomic<bool> _stop{false};
    std::thread _thread;
};

// Pumps messages until the lookup has answered, and returns nullopt if it has not within 10 s.
// That wait has to be longer than the timeout passed in, because the callback writes to a local of
// this function.
std::optional<DnsLookup::Answer> lookup(DnsLookup& resolver, const std::string& host,
                                        std::chrono::milliseconds timeout) {
    std::optional<DnsLookup::Answer> answer;
    resolver.lookup(host, timeout, [&](DnsLookup::Answer a) { answer = std::move(a); });
    EXPECT_FALSE(answer) << "answered inside the call";
    pumpUntil([&] { return answer.has_value(); }, 10s);
    return answer;
}

TEST(Win32DnsLookupTest, AnswersFromTheServerItIsPointedAt) {
    // Before the server, so that its socket is opened after the startup and closed before the
    // cleanup.
    Winsock winsock;
    LoopbackDns dns;
    // Binding and closing a socket yields a port number that was free a moment ago, for the row
    // where nothing listens.
    SOCKET closed = boundUdp();
    const std::string nothing = "127.0.0.1:" + std::to_string(portOf(closed));
    closesocket(closed);
    struct Case {
        const char* name;
        LoopbackDns::Mode mode;
        std::string server;
        std::vector<std::string> addresses;
        std::string error;  // "*": any error
    };
    const std::vector<Case> cases = {
        {"answered", LoopbackDns::Mode::answer, dns.server(), {"192.0.2.7"}, ""},
        {"no such name", LoopbackDns::Mode::noSuchName, dns.server(), {}, "no such name"},
        {"server silent", LoopbackDns::Mode::silent, dns.server(), {}, "timed out"},
        {"nothing listening", LoopbackDns::Mode::answer, nothing, {}, "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dns.mode = c.mode;
        auto resolver = makeDnsLookup(c.server);
        const auto answer = lookup(*resolver, "probe.example.test", 300ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->addresses, c.addresses);
        if (c.error == "*") {
            EXPECT_FALSE(answer->error.empty());
        } else {
            EXPECT_EQ(answer->error, c.error);
        }
    }
}

TEST(Win32DnsLookupTest, TheSystemResolverAnswersLocalhost) {
    // No Winsock object here, as the test opens no socket of its own.
    auto resolver = makeDnsLookup();
    const auto local = lookup(*resolver, "localhost", 5s);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->error.empty()) << local->error;
    EXPECT_FALSE(local->addresses.empty());
}

TEST(Win32DnsLookupTest, ALookupOfADestroyedResolverNeverAnswers) {
    Winsock winsock;
    LoopbackDns dns;
    // With a silent server the one thing left to report is the 200 ms timeout, which falls due
    // after the resolver has gone. The 500 ms of pumping below outlast it.
    dns.mode = LoopbackDns::Mode::silent;
    bool answered = false;
    {
        auto resolver = makeDnsLookup(dns.server());
        resolver->lookup("probe.example.test", 200ms, [&](DnsLookup::Answer) { answered = true; });
    }
    EXPECT_FALSE(pumpUntil([&] { return answered; }, 500ms));
}

TEST(Win32DnsLookupTest, RefusesAServerThatIsNotAnAddressAndPort) {
    for (const std::string server : {"127.0.0.1", "localhost:53", "127.0.0.1:0", "127.0.0.1:x"})
        EXPECT_THROW(makeDnsLookup(server), std::invalid_argument) << server;
    EXPECT_NO_THROW(makeDnsLookup("[::1]:53"));
}

TEST(Win32ConnectivityTest, AnswersTheCurrentConnectionThroughTheLoop) {
    auto connectivity = makeConnectivity();
    std::optional<Connectivity::Results> results;
    connectivity->checkConnectivity([&](Connectivity::Results r) { results = std::move(r); });
    // Checked before any message is pumped: the answer may not come inside the call.
    EXPECT_FALSE(results);
    ASSERT_TRUE(pumpUntil([&] { return results.has_value(); }, 5s));
    EXPECT_FALSE(results->empty());
}

}  // namespace
}  // namespace vennari::platform
