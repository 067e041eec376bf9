// A user agent on a fake socket and a virtual clock, with the scripted WebRTC layer: what the
// call-session tests drive. Messages the user agent sends are kept in order; the test answers
// them by hand.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/alice_settings.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/rtc_session/session_fakes.h"

namespace vennari::sip::test {

using namespace std::chrono_literals;

struct SessionRig {
    explicit SessionRig(bool sessionTimers = false, int iceGatheringTimeout = 800) {
        socket = std::make_shared<FakeSocket>("127.0.0.1", "WS");
        // Over WebSocket, as the client signs in to the service: the contact says transport=ws, as
        // Peer's requests expect.
        Settings s = aliceSettings(socket, TransportType::WS);
        s.session_timers = sessionTimers;
        s.ice_gathering_timeout = iceGatheringTimeout;
        s.no_answer_timeout = 62;
        s.sip_edge_url = "wss://edge.example.net/ws";
        ua = std::make_unique<UA>(clock, s, calls);
        ua->setWebRtcPlatform(&webrtc);
        ua->on<EventNewRTCSession>([this](const EventNewRTCSession& e) {
            sessions.push_back(e.session);
            if (onNewSession)
                onNewSession(*e.session);
        });
        ua->start();
        socket->open();
        clock.advance(10ms);
        socket->sent.clear();
    }

    // Nothing a test made may outlive it: the user agent stops (ending every call it still has),
    // what is in flight runs out, and then no session, dialog, transaction or timer is left. A
    // test that destroyed the user agent itself checks what is left on its own.
    ~SessionRig() {
        if (!ua)
            return;
        sessions.clear();
        onNewSession = nullptr;
        ua->stop();
        clock.advance(64s);
        EXPECT_EQ(ua->liveSessionCount(), 0u) << "a call session outlived the test";
        EXPECT_EQ(ua->sessionCount(), 0u);
        EXPECT_EQ(ua->dialogCount(), 0u);
        EXPECT_EQ(ua->transactionCount(), 0u);
        EXPECT_EQ(clock.pendingTimers(), 0u) << "a timer outlived the test";
    }

    // The messages sent whose first line starts with the text ("INVITE ", "SIP/2.0 180").
    std::vector<std::string> sent(const std::string& start) const {
        std::vector<std::string> out;
        for (const auto& m : socket->sent)
            if (m.rfind(start, 0) == 0)
                out.push_back(m);
        return out;
    }
    std::string last(const std::string& start) const {
        auto all = sent(start);
        return all.empty() ? std::string() : all.back();
    }
    void deliver(const std::string& text) { socket->deliver(text); }

    // Listens to every call event of a session and writes one line per event.
    void record(RTCSession& session) {
        session.on<EventCallProgress>([this](const EventCallProgress& e) {
            events.push_back("progress " + std::to_string(e.cause.status_code) + " " +
                             e.cause.cause);
        });
        session.on<EventCallAccepted>([this](const EventCallAccepted& e) {
            events.push_back("accepted " + toString(e.originator));
        });
        session.on<EventCallConfirmed>([this](const EventCallConfirmed& e) {
            events.push_back("confirmed " + toString(e.originator));
        });
        session.on<EventCallFailed>([this](const EventCallFailed& e) {
            events.push_back("failed " + toString(e.originator) + " " +
                             std::to_string(e.cause.status_code) + " " + e.cause.cause + " / " +
                             e.cause.reason_phrase);
        });
        session.on<EventCallEnded>([this](const EventCallEnded& e) {
            events.push_back("ended " + toString(e.originator) + " " +
                             std::to_string(e.cause.status_code) + " " + e.cause.cause + " / " +
                             e.cause.reason_phrase);
        });
        session.on<EventGetUserMediaFailed>(
            [this](const EventGetUserMediaFailed&) { events.push_back("getUserMediaFailed"); });
    }

    FakeClock clock;
    FakeCalls calls;
    FakeWebRtc webrtc;
    std::shared_ptr<FakeSocket> socket;
    std::unique_ptr<UA> ua;
    std::vector<std::shared_ptr<RTCSession>> sessions;
    std::function<void(RTCSession&)> onNewSession;
    std::vector<std::string> events;
};

// A response to one of our requests, with a body when given (Content-Type application/sdp).
inline std::string reply(const std::string& request, int code, const std::string& reason,
                         const std::string& body = {}, std::vector<std::string> extra = {},
                         const std::string& toTag = "bobtag") {
    std::string to = headerOf(request, "To");
    if (code > 100 && to.find(";tag=") == std::string::npos)
        to += ";tag=" + toTag;
    std::string out = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    out += "Via: " + headerOf(request, "Via") + "\r\n";
    out += "From: " + headerOf(request, "From") + "\r\n";
    out += "To: " + to + "\r\n";
    out += "Call-ID: " + headerOf(request, "Call-ID") + "\r\n";
    out += "CSeq: " + headerOf(request, "CSeq") + "\r\n";
    if (code > 100 && code < 300)
        out += "Contact: <sip:bob@10.0.0.2;transport=ws>\r\n";
    for (const auto& line : extra)
        out += line + "\r\n";
    if (!body.empty())
        out += "Content-Type: application/sdp\r\n";
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    return out;
}

// A request from bob to alice, out of or (with toTag) inside a dialog.
struct Peer {
    std::string callId = "call-1@bob";
    std::string fromTag = "bobtag";
    std::string toTag;  // alice's tag once known
    int cseq = 10;

    std::string request(const std::string& method, const std::string& body = {},
                        std::vector<std::string> extra = {},
                        std::optional<int> cseqOverride = std::nullopt,
                        const std::string& contentType = "application/sdp") const {
        const int n = cseqOverride.value_or(cseq);
        std::string out = method + " sip:alice@127.0.0.1;transport=ws SIP/2.0\r\n";
        out += "Via: SIP/2.0/WS 10.0.0.2;branch=z9hG4bK" + method + std::to_string(n) + "x" +
               std::to_string(++branches) + "\r\n";
        out += "Max-Forwards: 70\r\n";
        out += "From: <sip:bob@127.0.0.1>;tag=" + fromTag + "\r\n";
        out += "To: <sip:alice@127.0.0.1>" + (toTag.empty() ? std::string() : ";tag=" + toTag) +
               "\r\n";
        out += "Call-ID: " + callId + "\r\n";
        out += "CSeq: " + std::to_string(n) + " " +
               (method == "ACK" || method == "CANCEL" ? method : method) + "\r\n";
        if (method == "INVITE" || method == "NOTIFY")
            out += "Contact: <sip:bob@10.0.0.2;transport=ws>\r\n";
        for (const auto& line : extra)
            out += line + "\r\n";
        if (!body.empty() && !contentType.empty())
            out += "Content-Type: " + contentType + "\r\n";
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        return out;
    }
    mutable int branches = 0;
};

// The tag of the To header of a message text.
inline std::string toTagOf(const std::string& message) {
    const std::string to = headerOf(message, "To");
    auto pos = to.find(";tag=");
    if (pos == std::string::npos)
        return {};
    auto tag = to.substr(pos + 5);
    return tag.substr(0, tag.find(';'));
}

}  // namespace vennari::sip::test
