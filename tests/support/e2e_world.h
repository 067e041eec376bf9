// Ports and run folders of the end-to-end tests. ctest runs them several at a time (-j), each
// test case in a process of its own, so every peer and listener a test starts (kamailio, sipp,
// baresip, rtpengine, coturn, the OpenID provider, the GraphQL endpoint, an X server) takes its
// port from the block of this process's slot, and its files from a folder named after this
// process. See docs/e2e-tests.md.
#pragma once

#include <string>

namespace vennari::test {

// The layout of a slot's block of ports: each user has its own offsets, so two peers of one
// process never meet either. A new peer takes free offsets here.
namespace e2e_port {
inline constexpr int kSipPeers = 0;        // 0-15: the SIP peers' tests (peers/world.h basePort)
inline constexpr int kKamailioUa = 16;     // 16-18: kamailio of the registrar tests (tcp, ws, wss)
inline constexpr int kKamailioCalls = 20;  // 20-22: kamailio of the call tests (tcp, ws, wss)
inline constexpr int kOidc = 24;           // the OpenID provider of the sign-in tests
inline constexpr int kGraphQL = 25;        // the GraphQL endpoint of the sign-in tests
inline constexpr int kAppSync = 26;        // the real-time simulator (HTTP and its WebSocket)
inline constexpr int kBrowserExtension = 27;  // the browser extension's WebSocket server
inline constexpr int kDevTools = 34;          // the application binary's web engine debugging port
inline constexpr int kKamailioApp = 35;       // 35-37: kamailio of the application binary's tests
inline constexpr int kCaller = 38;            // 38-40: a baresip caller (sip, its tls, ctrl_tcp)
inline constexpr int kFarEnd = 41;            // 41-43: a baresip far end that answers (the same)
inline constexpr int kRtpengineNg = 44;       // rtpengine's control port
inline constexpr int kSandboxSink = 45;       // the sandbox's analytics and upload sink
inline constexpr int kAssessment = 46;        // the network assessment test server
inline constexpr int kSandboxMedia = 47;      // the sandbox's media service (voicemail uploads)
inline constexpr int kSandboxLogStore = 48;   // the sandbox's store of the hourly log uploads
inline constexpr int kRealtimeProxy = 49;     // a TCP proxy in front of the real-time simulator
inline constexpr int kProbeDns = 50;          // a DNS server the reachability probe asks (UDP)
inline constexpr int kSignInRedirect = 51;    // the sign-in screen's redirect listener
inline constexpr int kCallEvents = 52;        // the sandbox registrar's call events (evapi)
inline constexpr int kConference = 53;        // the conference bridge before rtpengine (UDP)
inline constexpr int kEdgeProxy = 54;  // a TCP proxy in front of the registrar's secure WebSocket
inline constexpr int kKamailioSecondEdge = 55;  // the registrar's second secure WebSocket port
inline constexpr int kTurn = 100;               // coturn: its listening port, then its relay ports
inline constexpr int kTurnRelayFirst = 101, kTurnRelayLast = 199;
inline constexpr int kRtpengineMediaFirst = 200, kRtpengineMediaLast = 299;
inline constexpr int kBaresipRtpFirst = 300, kBaresipRtpLast = 399;
}  // namespace e2e_port

// Slots: blocks of kE2ePortsPerSlot ports from kE2eFirstPort up to 19999. Below the kernel's
// ephemeral range (32768 and up), so no outgoing connection can hold a port before its peer
// binds it, and apart from the ports 20000 to 32767 that older clones' tests took by PID.
inline constexpr int kE2eFirstPort = 10000;
inline constexpr int kE2ePortsPerSlot = 400;
inline constexpr int kE2eSlots = 25;

// This process's slot, 0 to kE2eSlots - 1. Claimed at the first call with a lock on
// <tmp>/vennari-e2e-slots/<slot>.lock that the process holds until it ends (also when it
// crashes), so no two live test processes on the machine share a slot. Waits (up to 2 minutes)
// while every slot is taken; aborts the process when none came free.
int e2eSlot();

// Port `offset` (0 to kE2ePortsPerSlot - 1, see e2e_port) of this process's block.
int e2ePort(int offset);

// "<first>-<last>" of a range of this process's block, for peers that take a range of ports.
std::string e2ePortRange(int firstOffset, int lastOffset);

// A run folder of this process: <tmp>/vennari-<name>-<pid>. The world scripts' orphan reaping
// reads the owner's PID from that name, so a folder for a peer must keep this form. Not created.
std::string e2eFolder(const std::string& name);

}  // namespace vennari::test
