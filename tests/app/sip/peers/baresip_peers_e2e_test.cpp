// The call peers start and work together: rtpengine in userspace, kamailio relaying media
// through it, baresip registered at kamailio and answering a sipp call, with the caller's tone
// arriving at baresip through the relay.
#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "tests/app/sip/peers/world.h"
#include "tests/support/qt_wait.h"

namespace vennari::sip::test {
namespace {

using namespace std::chrono_literals;
using vennari::test::waitUntil;

// sox's "stat" figures of a WAV file: rough frequency and RMS amplitude (0 when unreadable).
struct Tone {
  double frequency = 0;
  double rms = 0;
};
Tone measure(const QString& wav) {
  QProcess sox;
  sox.setProcessChannelMode(QProcess::MergedChannels);
  sox.start("sox", {wav, "-n", "stat"});
  if (!sox.waitForFinished(10000)) sox.kill();
  const QString out = QString::fromUtf8(sox.readAll());
  Tone tone;
  auto number = [&](const QString& label) {
    auto m = QRegularExpression(label + R"(:\s+([-0-9.]+))").match(out);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
  };
  tone.frequency = number("Rough\\s+frequency");
  tone.rms = number("RMS\\s+amplitude");
  return tone;
}

TEST(CallPeers, BaresipRegistersAndAnswersASippCallThroughRtpengine) {
  const int tcp = basePort(1), ng = basePort(5), baresipSip = basePort(6), baresipCtrl = basePort(8);
  Peer rtpengine("rtpengine", {"RTPENGINE_NG_PORT=" + QString::number(ng), "RTPENGINE_PORT_MIN=20000", "RTPENGINE_PORT_MAX=20099"});
  Peer kamailio("kamailio", {"KAMAILIO_TCP_PORT=" + QString::number(tcp), "KAMAILIO_WS_PORT=" + QString::number(basePort(2)),
                             "KAMAILIO_WSS_PORT=" + QString::number(basePort(3)), "KAMAILIO_RTPENGINE=1",
                             "KAMAILIO_RTPENGINE_NG=127.0.0.1:" + QString::number(ng)});
  Peer baresip("baresip", {"BARESIP_REGISTRAR=127.0.0.1:" + QString::number(tcp), "BARESIP_SIP_PORT=" + QString::number(baresipSip),
                           "BARESIP_CTRL_PORT=" + QString::number(baresipCtrl), "BARESIP_RTP_PORTS=21000-21099"});
  Sipp sipp(basePort(4), "127.0.0.1:" + QString::number(tcp));
  ASSERT_TRUE(rtpengine.start()) << rtpengine.output;
  ASSERT_TRUE(kamailio.start()) << kamailio.output;
  ASSERT_TRUE(baresip.start()) << baresip.output;
  ASSERT_TRUE(waitUntil([&] { return baresip.file("baresip.log").find("200 OK") != std::string::npos; }, 10s))
      << baresip.file("baresip.log");

  ASSERT_TRUE(sipp.start("call_to_carol.xml", {"-mi", "127.0.0.1", "-mp", QString::number(basePort(9))})) << sipp.output;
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

}  // namespace
}  // namespace vennari::sip::test
