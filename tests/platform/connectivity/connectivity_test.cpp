// Host-name lookups against a DNS server on a loopback port and the system's resolver, and the
// platform's connectivity answer.
#include <gtest/gtest.h>

#include <optional>

#include "platform/connectivity/connectivity.h"
#include "platform/connectivity/dns_lookup.h"
#include "tests/platform/connectivity/loopback_dns.h"
#include "tests/support/closed_ports.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

// Runs one lookup to its end and hands back the answer, or nullopt when none came. The callback
// writes to a local by reference, so the 10 s wait has to outlast the lookup's own timeout; the
// tests here pass at most 5 s.
std::optional<DnsLookup::Answer> lookup(DnsLookup& resolver, const std::string& host,
                                        std::chrono::milliseconds timeout) {
    std::optional<DnsLookup::Answer> answer;
    resolver.lookup(host, timeout, [&](DnsLookup::Answer a) { answer = std::move(a); });
    // Looked at before the wait, so an answer given inside lookup() is told apart from one given
    // on a later turn.
    EXPECT_FALSE(answer) << "answered inside the call";
    test::waitUntil([&] { return answer.has_value(); }, 10s);
    return answer;
}

TEST(DnsLookupTest, AnswersFromTheServerItIsPointedAt) {
    test::LoopbackDns dns;
    struct Case {
        const char* name;
        test::LoopbackDns::Mode mode;
        std::string server;
        std::vector<std::string> addresses;
        // "*" takes whatever error comes, as long as it is neither empty nor "timed out".
        std::string error;
    };
    const std::vector<Case> cases = {
        {"answered", test::LoopbackDns::Mode::answer, dns.server(), {"192.0.2.7"}, ""},
        {"no such name", test::LoopbackDns::Mode::noSuchName, dns.server(), {}, "no such name"},
        {"server silent", test::LoopbackDns::Mode::silent, dns.server(), {}, "timed out"},
        {"nothing listening",
         test::LoopbackDns::Mode::answer,
         "127.0.0.1:" + std::to_string(test::closedUdpPort()),
         {},
         "*"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The server reads its mode when it serves a question, so it is set before the lookup
        // starts.
        dns.mode = c.mode;
        auto resolver = makeDnsLookup(c.server);
        const auto answer = lookup(*resolver, "probe.example.test", 300ms);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->addresses, c.addresses);
        if (c.error == "*") {
            EXPECT_FALSE(answer->error.empty());
            // A closed port has to be told apart from a server that stays silent, so running into
            // the 300 ms is not accepted here.
            EXPECT_NE(answer->error, "timed out");
        } else {
            EXPECT_EQ(answer->error, c.error);
        }
    }
    // Three of the four rows point at this server. It notes a name before it looks at its mode, so
    // the silent row counts too, and a question sent twice would make the list longer.
    EXPECT_EQ(dns.asked, std::vector<std::string>(3, "probe.example.test"));
}

TEST(DnsLookupTest, TheSystemResolverAnswersLocalNamesAndRefusesInvalidOnes) {
    auto resolver = makeDnsLookup();
    const auto local = lookup(*resolver, "localhost", 5s);
    ASSERT_TRUE(local);
    EXPECT_TRUE(local->error.empty()) << local->error;
    EXPECT_FALSE(local->addresses.empty());
    // ".invalid" never resolves (RFC 6761).
    const auto invalid = lookup(*resolver, "vennari-probe.invalid", 5s);
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(invalid->addresses.empty());
    EXPECT_FALSE(invalid->error.empty());
}

TEST(DnsLookupTest, ALookupOfADestroyedResolverNeverAnswers) {
    test::LoopbackDns dns;
    bool answered = false;
    {
        // The resolver goes at the end of this block with its lookup still open. The server is in
        // its answering mode, so a reply to a question already sent would come during the wait
        // below.
        auto resolver = makeDnsLookup(dns.server());
        resolver->lookup("probe.example.test", 1s, [&](DnsLookup::Answer) { answered = true; });
    }
    EXPECT_FALSE(test::waitUntil([&] { return answered; }, 300ms));
}

TEST(DnsLookupTest, RefusesAServerThatIsNotAnAddressAndPort) {
    // In turn: no port, a name in place of an address, port zero, and a port that is not a number.
    for (const std::string server : {"127.0.0.1", "localhost:53", "127.0.0.1:0", "127.0.0.1:x"})
        EXPECT_THROW(makeDnsLookup(server), std::invalid_argument) << server;
    // An IPv6 address needs its brackets to set it apart from the port. Nothing is looked up, so
    // no server has to listen there.
    EXPECT_NO_THROW(makeDnsLookup("[::1]:53"));
}

TEST(ConnectivityTest, AnswersTheCurrentConnectionOnALaterTurn) {
    auto connectivity = makeConnectivity();
    std::optional<Connectivity::Results> results;
    connectivity->checkConnectivity([&](Connectivity::Results r) { results = std::move(r); });
    EXPECT_FALSE(results);
    // Which connections come back depends on the machine, so the test asks only that there is at
    // least one.
    ASSERT_TRUE(test::waitUntil([&] { return results.has_value(); }));
    ASSERT_FALSE(results->empty());
}

}  // namespace
}  // namespace vennari::platform
