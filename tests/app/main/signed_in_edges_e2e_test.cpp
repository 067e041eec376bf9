// The signed-in binary at the edges of what the services send, each edge made by a switch of
// the sandbox: the GraphQL endpoint answers a page of the call log with 20,000 rows where the
// application asked for 500, and the real-time simulator sends a feed's event under an id that no
// subscription has. The page shows the 500 asked for while the window goes on answering; the
// stray frame is dropped with its log line and shows nothing, and the next event on the feed's
// own id shows.

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <cstdio>

#include "app/services/appsync_ws_client.h"
#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_recovery_world.h"
#include "tests/support/qt_wait.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

// A line of /proc/<pid>/status in kB ("VmRSS", "VmHWM"), or -1 when it cannot be read.
qint64 statusKb(qint64 pid, const QByteArray& key) {
    QFile status(QString("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key + ":"))
            return line.mid(key.size() + 1).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// The service answers the call log's page of 500 with 20,000 rows. The answer is cut to the 500
// asked for while it is read, with a log line; the CALLS tab lists those 500 and no more; and
// while the answer is made, sent and taken in, the window answers a tap and a reading.
TEST_F(SignedInUnderFaults, AnAnswerOf20000RowsToAPageOf500ListsThe500AndTheWindowGoesOnAnswering) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(graphql("/__data", QJsonObject{{"overrun", QJsonObject{{"callLogs", 20000}}}})
                    .contains("overrun"));
    const qint64 residentBefore = statusKb(app.processId(), "VmRSS");
    const int fetched = requestsFor("callLogs");
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(test::waitUntil([&] { return requestsFor("callLogs") > fetched; }, 20s))
        << out.mid(before).constData();
    // The large answer is on its way: the window answers meanwhile.
    EXPECT_TRUE(tap("directSearch"));
    EXPECT_TRUE(shows("callsPageTitle", "CALLS"));

    EXPECT_TRUE(ui("count callListView", "count callListView 500", 60s))
        << out.mid(before).right(3000).constData();
    EXPECT_TRUE(reportedSince(before, "answer cut callLogs 20000 500", 5s))
        << out.mid(before).right(3000).constData();
    QFile log(world.path() + "/graphql/graphql.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("history.js: callLogs answers 20000 rows to a page of 500"))
        << "the sandbox did not answer more rows than were asked for";
    // The page begins with the service's newest call.
    EXPECT_TRUE(ui("text callRow_call-demo-5", "text callRow_call-demo-5", 10s))
        << out.right(3000).constData();
    EXPECT_TRUE(shows("callsPageTitle", "CALLS"));
    // Memory for the record only: its targets are the benchmark's.
    RecordProperty("resident_kb_before", std::to_string(residentBefore));
    RecordProperty("resident_kb_after", std::to_string(statusKb(app.processId(), "VmRSS")));
    RecordProperty("resident_kb_peak", std::to_string(statusKb(app.processId(), "VmHWM")));
    EXPECT_TRUE(grab("calls_app_page_of_500_from_20000"));
}

// A reply on the conversation feed sent under an id that is no subscription's: the feed's socket
// drops the frame with its log line and the open conversation shows nothing of it; the next reply,
// under the subscription's own id, shows there.
TEST_F(SignedInUnderFaults, AFrameUnderAnIdOfNoSubscriptionIsDroppedAndTheFeedsOwnEventStillShows) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadRow_ch-bo", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";

    const auto reply = [](const QString& id, const QString& text) {
        return inboundSms(id, "ch-bo", "+14155550102", text);
    };
    const auto strayFrames = [&](bool on) {
        return curl({"-XPOST", "-H", "content-type: application/json", "--data-binary",
                     on ? R"({"on":true})" : R"({"on":false})",
                     localUrl("http", port::kAppSync, "/__stray")});
    };

    ASSERT_TRUE(strayFrames(true).contains(R"("stray":true)"));
    const qsizetype before = out.size();
    const QJsonObject stray =
        publish("channelMessageSubscription", reply("live-stray-1", "Sent under nobody's id"));
    ASSERT_FALSE(stray.contains("errors")) << QJsonDocument(stray).toJson().constData();
    QFile simulatorLog(realtimeWorld + "/appsync.log");
    ASSERT_TRUE(test::waitUntil(
        [&] {
            simulatorLog.close();
            return simulatorLog.open(QIODevice::ReadOnly) &&
                   simulatorLog.readAll().contains("STRAY data ");
        },
        10s))
        << "the simulator sent no stray frame";
    // The feed's socket names the frame's id in its drop line.
    const QRegularExpression dropped(
        R"(AppSyncWS: data frame for another subscription dropped [^\n]* id="stray-)");
    EXPECT_TRUE(test::waitUntil(
        [&] {
            out += app.readAll();
            return dropped.match(QString::fromUtf8(out.mid(before))).hasMatch();
        },
        15s))
        << out.mid(before).constData();

    ASSERT_TRUE(strayFrames(false).contains(R"("stray":false)"));
    const QString text = "On my way, see you at three";
    const QJsonObject own = publish("channelMessageSubscription", reply("live-bo-1", text));
    ASSERT_FALSE(own.contains("errors")) << QJsonDocument(own).toJson().constData();
    EXPECT_TRUE(shows("messageText_live-bo-1", text, 10s)) << out.mid(before).constData();
    // The stray frame came first on the same socket: had it been taken as the feed's, its reply
    // would show by now.
    EXPECT_TRUE(ui("text messageText_live-stray-1", "none messageText_live-stray-1"))
        << out.mid(before).constData();
    EXPECT_TRUE(grab("messages_app_stray_frame_dropped"));
}

// The registrar restarts between calls: the application registers again at once (the attempt
// that finds it not listening yet is followed by the back-off, not by the 20 s time-out), and a
// call tapped as soon as the connection drops waits for the registration, saying so, and connects.
TEST_F(SignedInApplication,
       ARegistrarRestartBetweenCallsRegistersAgainAndACallTappedMeanwhileGoes) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.constData();

    const qsizetype before = out.size();
    restartKamailio();
    const QDateTime back = QDateTime::currentDateTime();
    ASSERT_TRUE(reportedSince(before, "sip transport lost", 10s)) << out.mid(before).constData();
    // The call is tapped while the registration is not back yet.
    ASSERT_TRUE(tap("callButton"));
    EXPECT_TRUE(reportedSince(before, "registered", 10s)) << out.mid(before).constData();
    // How soon is the soak benchmark's to judge (no timed assertions here); printed.
    std::printf("registered again %lld ms after the registrar's return\n",
                static_cast<long long>(back.msecsTo(answered200At(out, before, "REGISTER"))));
    EXPECT_TRUE(reportedSince(before, "call confirmed", 20s))
        << out.mid(before).right(6000).constData();
    // Registered again and connected: a time-out of the registration would have come before.
    EXPECT_FALSE(test::holdsEvent(out, "registration timed out", before))
        << out.mid(before).right(6000).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.mid(before).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up", 10s)) << out.mid(up).constData();
    EXPECT_TRUE(reportedSince(up, "call ended", 10s)) << out.mid(up).constData();
}

// The registrar is away and the application has lost its registration when a call is placed:
// the call clears what was pending and waits for the registration, saying so. Once the
// registrar is back the application registers first and only then invites: in the restarted
// registrar's log its REGISTER comes before its INVITE, and the call connects.
TEST_F(SignedInApplication, ACallPlacedWhileTheRegistrarIsAwayRegistersFirstOnceItIsBack) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.constData();

    const QString folder = world.path() + "/kamailio";
    const qsizetype before = out.size();
    QProcess::execute(test::worldScript("kamailio"), {"stop", folder});
    ASSERT_TRUE(reportedSince(before, "sip transport lost", 10s)) << out.mid(before).constData();
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(reportedSince(before, "pending calls cleared")) << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(before, "call waits for the registration"))
        << out.mid(before).constData();
    test::runWorldScript("kamailio", {"start", folder}, kamailioEnvironment);
    ASSERT_TRUE(reportedSince(before, "call confirmed", 20s))
        << out.mid(before).right(6000).constData();

    // The application's requests reach the registrar over secure WebSocket; the far ends' over
    // TCP. The log holds the restarted registrar's lines only.
    QFile log(folder + "/kamailio.log");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString lines = QString::fromUtf8(log.readAll());
    const QRegularExpression registerLine(R"( in REGISTER \d+ \S+ from wss:)");
    const QRegularExpression inviteLine(R"( in INVITE \d+ \S+ from wss:)");
    const qsizetype registered = lines.indexOf(registerLine);
    const qsizetype invited = lines.indexOf(inviteLine);
    ASSERT_GE(registered, 0) << lines.toStdString();
    ASSERT_GE(invited, 0) << lines.toStdString();
    EXPECT_LT(registered, invited) << lines.toStdString();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.mid(before).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(waitForEvent("call ended", 10s)) << out.mid(up).constData();
}

}  // namespace
}  // namespace vennari
