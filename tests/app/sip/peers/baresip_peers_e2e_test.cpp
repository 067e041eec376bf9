// The call peers start and work together: rtpengine in userspace, kamailio relaying media
// through it, baresip registered at kamailio and answering a sipp call, with the caller's tone
// arriving at baresip through the relay; and an offer of WebRTC media from a WebSocket client
// reaching baresip as plain RTP, with the answer, and baresip's hold offer, coming back as
// WebRTC media.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QDir>
#include <QRegularExpression>
#include <algorithm>
#include <memory>

#include "app/sip/request_sender.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/outgoing_request.h"
#include "app/sip/transports/web_socket.h"
#include "app/sip/ua.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/sip/fakes.h"
#include "tests/app/sip/peers/world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::waitUntil;

// rtpengine, kamailio relaying media through it, and carol's baresip registered there.
class CallPeers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(rtpengine.start()) << rtpengine.output;
        ASSERT_TRUE(kamailio.start()) << kamailio.output;
        ASSERT_TRUE(baresip.start()) << baresip.output;
        ASSERT_TRUE(waitUntil(
            [&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; }, 10s))
            << baresip.file("baresip.log");
    }
    void TearDown() override {
        if (HasFailure())
            std::cerr << kamailio.file("kamailio.log").substr(0, 20000) << "\n"
                      << rtpengine.file("rtpengine.log") << "\n";
    }

    const int tcp = basePort(1), ws = basePort(2), ng = basePort(5);
    Peer rtpengine{
        "rtpengine",
        {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=" + rtpenginePort(0),
         "RTPENGINE_PORT_MAX=" + rtpenginePort(99)}};
    Peer kamailio{
        "kamailio",
        {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(ws),
         "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
         "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng)}};
    Peer baresip{"baresip",
                 {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp),
                  "BARESIP_SIP_PORT=" + QString::number(basePort(6)),
                  "BARESIP_CTRL_PORT=" + QString::number(basePort(8)),
                  "BARESIP_RTP_PORTS=" + baresipRtpPorts()}};
};

TEST_F(CallPeers, BaresipRegistersAndAnswersASippCallThroughRtpengine) {
    Sipp sipp(basePort(4), "127.0.0.1:" + QString::number(tcp));

    ASSERT_TRUE(sipp.start("call_to_carol.xml", {{"RELAY_PORT", rtpenginePortPattern()}},
                           {"-mi", "127.0.0.1", "-mp", QString::number(basePort(9))}))
        << sipp.output;
    ASSERT_TRUE(waitUntil([&] { return sipp.ended(); }, 20s));
    EXPECT_EQ(sipp.result(), 0) << sipp.diagnostics() << baresip.file("baresip.log");
    EXPECT_NE(baresip.file("baresip.log").find("Call established"), std::string::npos);

    // What baresip decoded from the relayed stream is the caller's 440 Hz tone.
    ASSERT_TRUE(baresip.stop());
    const auto received = QDir(baresip.dir + "/received").entryList({"*-dec.wav"});
    ASSERT_EQ(received.size(), 1) << baresip.file("baresip.log");
    const Tone tone = measure(baresip.dir + "/received/" + received.front());
    EXPECT_NEAR(tone.frequency, 440, 15);
    EXPECT_GT(tone.rms, 0.1);
}

// A browser-style offer: ICE, DTLS-SRTP, bundle and rtcp-mux, Opus and PCMU.
const char* const kWebRtcOffer =
    "v=0\r\n"
    "o=- 4611731400430051336 2 IN IP4 127.0.0.1\r\n"
    "s=-\r\n"
    "t=0 0\r\n"
    "a=group:BUNDLE 0\r\n"
    "m=audio 45000 UDP/TLS/RTP/SAVPF 111 0\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "a=candidate:1 1 UDP 2130706431 127.0.0.1 45000 typ host\r\n"
    "a=ice-ufrag:Vx7q\r\n"
    "a=ice-pwd:b2VlZjA5ZmYxZDQ0NDkwOGE1\r\n"
    "a=fingerprint:sha-256 "
    "4A:AD:B9:B1:3F:82:18:3B:54:02:12:DF:3E:5D:49:6B:19:E5:7C:AB:4A:AD:B9:B1:3F:82:18:3B:54:02:12:"
    "DF\r\n"
    "a=setup:actpass\r\n"
    "a=mid:0\r\n"
    "a=sendrecv\r\n"
    "a=rtcp-mux\r\n"
    "a=rtpmap:111 opus/48000/2\r\n"
    "a=rtpmap:0 PCMU/8000\r\n";

TEST_F(CallPeers, WebRtcOfferAnswerAndBaresipsHoldOfferAreBridgedToAndFromPlainRtp) {
    QtClock clock;
    FakeCalls calls;
    Settings s;
    auto socket = std::make_shared<RecordingSocket>(
        std::make_shared<SIPUAWebSocket>(clock, "ws://127.0.0.1:" + std::to_string(ws) + "/ws"));
    s.sockets = {socket};
    s.uri_text = "alice@127.0.0.1";
    s.password = "alicepw";
    s.transport_type = TransportType::WS;
    UA ua(clock, s, calls);
    int registered = 0;
    ua.on<EventRegistered>([&](const EventRegistered&) { ++registered; });
    ua.start();
    ASSERT_TRUE(waitUntil([&] { return registered == 1; }, 8s));

    OutgoingRequestParams params;
    params.call_id = "bridge-" + std::to_string(getpid());
    params.from_tag = "bridge-tag";
    params.cseq = 1;
    const std::vector<std::string> extra{"Contact: " + ua.contact.toString(),
                                         "Content-Type: application/sdp"};
    auto invite =
        std::make_shared<OutgoingRequest>(SipMethod::INVITE, URI("sip", "carol", "127.0.0.1"), &ua,
                                          params, &extra, std::string(kWebRtcOffer));
    auto handlers = std::make_shared<EventManager>();
    std::shared_ptr<IncomingResponse> answer;
    handlers->on<EventOnReceiveResponse>([&](const EventOnReceiveResponse& e) {
        if (e.response->status_code >= 200)
            answer = e.response;
    });
    auto sender = RequestSender::create(&ua, invite, handlers);
    sender->send();
    ASSERT_TRUE(waitUntil([&] { return answer != nullptr; }, 10s)) << baresip.file("baresip.log");
    ASSERT_EQ(answer->status_code, 200) << baresip.file("baresip.log");

    // Our side gets WebRTC media from the relay's ports, though baresip (no ICE or DTLS module
    // loaded) answered a plain RTP offer.
    const std::string sdp(answer->body());
    EXPECT_TRUE(QString::fromStdString(sdp).contains(
        QRegularExpression("m=audio " + rtpenginePortPattern() + " ")))
        << sdp;
    EXPECT_NE(sdp.find("UDP/TLS/RTP/SAVPF"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=ice-ufrag:"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=fingerprint:"), std::string::npos) << sdp;
    EXPECT_NE(sdp.find("a=rtcp-mux"), std::string::npos) << sdp;
    EXPECT_EQ(sdp.find(baresipRtpPorts().section('-', 0, 0).toStdString()), std::string::npos)
        << sdp;  // not baresip's own port

    // End the call in its dialog: ACK and BYE along the recorded route to baresip's contact.
    auto recorded = answer->getHeaders("record-route");
    std::reverse(recorded.begin(), recorded.end());
    std::string contact = std::string(answer->getHeader("contact").value_or(""));
    contact = contact.substr(contact.find('<') + 1, contact.find('>') - contact.find('<') - 1);
    auto target = URI::parse(contact);
    ASSERT_TRUE(target) << contact;
    OutgoingRequestParams inDialog = params;
    inDialog.route_set = recorded;
    inDialog.to_tag = answer->to_tag;
    auto none = std::make_shared<EventManager>();
    RequestSender::create(
        &ua, std::make_shared<OutgoingRequest>(SipMethod::ACK, *target, &ua, inDialog), none)
        ->send();
    ASSERT_TRUE(waitUntil(
        [&] { return baresip.file("baresip.log").find("Call established") != std::string::npos; },
        5s))
        << baresip.file("baresip.log");

    // baresip puts the call on hold: its plain offer reaches us as WebRTC media, sendonly.
    ASSERT_TRUE(control(basePort(8), "hold")) << baresip.file("baresip.log");
    ASSERT_TRUE(waitUntil([&] { return socket->receivedCount("INVITE ") == 1; }, 5s))
        << baresip.file("baresip.log");
    std::string reoffer;
    for (const auto& t : socket->received)
        if (t.rfind("INVITE ", 0) == 0)
            reoffer = t;
    EXPECT_NE(reoffer.find("a=sendonly"), std::string::npos) << reoffer;
    EXPECT_NE(reoffer.find("UDP/TLS/RTP/SAVPF"), std::string::npos) << reoffer;
    EXPECT_NE(reoffer.find("a=ice-ufrag:"), std::string::npos) << reoffer;
    EXPECT_NE(reoffer.find("a=fingerprint:"), std::string::npos) << reoffer;
    EXPECT_TRUE(QString::fromStdString(reoffer).contains(
        QRegularExpression("m=audio " + rtpenginePortPattern() + " ")))
        << reoffer;

    inDialog.cseq = 2;
    std::optional<int> byeAnswer;
    auto byeHandlers = std::make_shared<EventManager>();
    byeHandlers->on<EventOnReceiveResponse>([&](const EventOnReceiveResponse& e) {
        byeAnswer = static_cast<int>(*e.response->status_code);
    });
    auto bye = RequestSender::create(
        &ua, std::make_shared<OutgoingRequest>(SipMethod::BYE, *target, &ua, inDialog),
        byeHandlers);
    bye->send();
    ASSERT_TRUE(waitUntil([&] { return byeAnswer.has_value(); }, 5s))
        << baresip.file("baresip.log");
    // This user agent has no session to take the hold offer (it answers 481), after which
    // baresip may have ended the dialog itself.
    EXPECT_TRUE(*byeAnswer == 200 || *byeAnswer == 481) << *byeAnswer;
    EXPECT_TRUE(waitUntil(
        [&] { return baresip.file("baresip.log").find("session closed") != std::string::npos; },
        5s))
        << baresip.file("baresip.log");
    EXPECT_NE(
        baresip.file("baresip.log").find("audio tx pipeline:      aufile ---> sndfile ---> opus"),
        std::string::npos);
}

}  // namespace
}  // namespace vennari::sip::test
