// The Linux gate with real processes: later starts (the probe beside this test) hand their link
// over, arrivals wait for the handler, a dead instance's claim is taken over, and a peer that
// sends an oversized frame is cut off.
#include <gtest/gtest.h>

#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include "platform/single_instance/link_frame.h"
#include "platform/single_instance/single_instance.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

TEST(LinkFrame, ReadsOneFrameAndNoMoreAndRejectsAnAnnouncedSizeOverTheLimit) {
    using Status = LinkFrameRead::Status;
    const std::string frame = encodeLinkFrame("vennari://voicemail");
    struct Case {
        std::string bytes;
        Status status;
        size_t consumed;
        std::string link;
    } cases[] = {
        {"", Status::NeedMore, 0, ""},
        {frame.substr(0, 3), Status::NeedMore, 0, ""},
        {frame.substr(0, frame.size() - 1), Status::NeedMore, 0, ""},
        {frame, Status::Complete, frame.size(), "vennari://voicemail"},
        {frame + "next", Status::Complete, frame.size(), "vennari://voicemail"},
        {encodeLinkFrame(""), Status::Complete, 4, ""},
        {std::string("\x00\x00\x01\x01", 4) + std::string(257, 'a'), Status::Invalid, 0, ""},
    };
    for (const auto& c : cases) {
        const auto read = readLinkFrame(c.bytes, 256);
        EXPECT_EQ(read.status, c.status) << c.bytes.size();
        EXPECT_EQ(read.consumed, c.consumed) << c.bytes.size();
        EXPECT_EQ(read.link, c.link) << c.bytes.size();
    }
}

struct LocalGate : ::testing::Test {
    QTemporaryDir folder;
    std::unique_ptr<InstanceGate> gate =
        createLocalInstanceGate("gate", folder.path().toStdString());
    std::vector<std::unique_ptr<QProcess>> probes;

    QProcess& startProbe(const std::string& link) {
        auto process = std::make_unique<QProcess>();
        process->start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/tests/single_instance_probe",
                       {"gate", folder.path(), QString::fromStdString(link)});
        EXPECT_TRUE(process->waitForStarted(5000));
        probes.push_back(std::move(process));
        return *probes.back();
    }
    // The probe's exit code once it ended (the loop runs meanwhile, so the gate can answer).
    int exitCodeOf(QProcess& probe, std::chrono::milliseconds limit = 15s) {
        if (!test::waitUntil([&] { return probe.state() == QProcess::NotRunning; }, limit))
            return -1;
        return probe.exitCode();
    }
    void TearDown() override {
        for (auto& probe : probes) {
            probe->kill();
            probe->waitForFinished(5000);
        }
    }
};

TEST_F(LocalGate, LaterStartsHandOverAndTheirLinksWaitForTheHandlerInOrder) {
    ASSERT_EQ(gate->claim(""), InstanceGate::Claim::First);
    EXPECT_EQ(exitCodeOf(startProbe("vennari://dial?number=1")), 0);
    EXPECT_EQ(exitCodeOf(startProbe("")), 0);
    EXPECT_EQ(exitCodeOf(startProbe("vennari://voicemail")), 0);

    std::vector<std::string> arrived;
    gate->setArrivalHandler([&](const std::string& link) { arrived.push_back(link); });
    EXPECT_EQ(arrived,
              (std::vector<std::string>{"vennari://dial?number=1", "", "vennari://voicemail"}));
    EXPECT_EQ(exitCodeOf(startProbe("vennari://calls/x/end")), 0);
    EXPECT_EQ(arrived.back(), "vennari://calls/x/end");
}

TEST_F(LocalGate, TheClaimOfAnInstanceThatDiedIsTakenOver) {
    auto& holder = startProbe("");
    QByteArray out;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            out += holder.readAllStandardOutput();
            return out.contains("first");
        },
        15s))
        << "state " << holder.state() << ", exit " << holder.exitCode() << ": "
        << holder.readAllStandardError().toStdString();
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(5000));
    EXPECT_EQ(gate->claim(""), InstanceGate::Claim::First);
    EXPECT_EQ(exitCodeOf(startProbe("vennari://voicemail")), 0);
}

TEST_F(LocalGate, AnInstanceThatHoldsTheClaimButNeverAnswersLetsTheStartRunOn) {
    QLockFile silent(folder.filePath("gate.lock"));
    ASSERT_TRUE(silent.tryLock(0));
    EXPECT_EQ(exitCodeOf(startProbe("vennari://voicemail"), 30s), 20);
}

TEST_F(LocalGate, AnOversizedFrameIsCutOffAndDeliversNothing) {
    ASSERT_EQ(gate->claim(""), InstanceGate::Claim::First);
    std::vector<std::string> arrived;
    gate->setArrivalHandler([&](const std::string& link) { arrived.push_back(link); });
    QLocalSocket peer;
    peer.connectToServer(folder.filePath("gate.socket"));
    ASSERT_TRUE(test::waitUntil([&] { return peer.state() == QLocalSocket::ConnectedState; }));
    uchar header[4];
    qToBigEndian<quint32>(1u << 30, header);
    peer.write(reinterpret_cast<const char*>(header), 4);
    peer.write(QByteArray(64, 'a'));
    EXPECT_TRUE(test::waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }));
    EXPECT_TRUE(arrived.empty());
    // The gate still serves the next start.
    EXPECT_EQ(exitCodeOf(startProbe("vennari://voicemail")), 0);
    EXPECT_EQ(arrived, std::vector<std::string>{"vennari://voicemail"});
}

}  // namespace
}  // namespace vennari::platform
