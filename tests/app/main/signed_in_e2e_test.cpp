// The real application binary signed in against a sandbox-like world on this process's own
// ports: the identity server, the GraphQL endpoint holding the sandbox's fixture company, and
// kamailio with the fixture's SIP accounts over secure WebSocket on a certificate of its own,
// rtpengine between the application's WebRTC audio and plain RTP, and two baresip far ends: the
// fixture's caller and 2000, which answers. After the sign-in in the binary's web view the user is
// fetched from the GraphQL endpoint (as its request log shows), the fetched user's SIP account
// registers and the home screen shows. The screens are then worked through their objectNames
// (the binary's UI test driver): 2000 is dialled on the dial pad and hung up from the in-call
// screen, and the caller's call is answered from the inbound view; a call that rings at SIGTERM
// still exits 0. On a desktop (Xvfb and openbox) the real window is measured while links from a
// second start open and close the assistant panel: 390 wide, 838 while the panel is open.
// With a headset's sink beside the speaker: the first launch takes the sound server's default,
// the call's AUDIO panel moves the call to the headset (the far end's tone leaves the speaker's
// monitor for the headset's), an outside level change right after is put back, the headset
// unloaded mid-call falls back to the speaker and is taken again when it returns, and the ring
// test is heard on the chosen device only (sox on the sinks' monitors). A network cut mid-call
// (a mocked NetworkManager and a silenced probe name server) plays the reconnection ping, heard
// on the speaker's monitor. With the registrar's service side (its JSON-RPC), the number picked
// in the caller-ID sheet is on the next INVITE, and a supervisor's call carries the session's
// headers. The call-participant feed, automatic recording and consent reach the service; an
// exported post-call summary opens in headless Chromium as text that runs nothing.

#include <algorithm>
#include <cmath>
#include <functional>

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>
#include <QUrl>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "app/features/audio_settings/data/audio_settings_prefs.h"
#include "app/features/network_assessment/presentation/network_assessment_face.h"
#include "app/services/appsync_ws_client.h"
#include "platform/device_info/device_info.h"
#include "platform/preferences/preference_store.h"
#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/log_store_world.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/app/main/x11_desktop.h"
#include "tests/support/dbusmock_world.h"
#include "tests/support/dns_answerer.h"
#include "tests/support/qt_wait.h"
#include "tests/support/runtime_folder.h"
#include "tests/support/tcp_proxy.h"
#include "tests/support/world_scripts.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

// The seconds a call has lasted as `item` shows them (the call screen's timer "01:05", the
// header badge's "ON HOLD · 00:12"), or -1 while it shows no time.
int shownCallSeconds(test::UiDriver driver, const QString& item) {
    static const QRegularExpression time(R"((?:(\d+):)?(\d\d):(\d\d)$)");
    const auto shown = time.match(driver.ask("text " + item));
    if (!shown.hasMatch())
        return -1;
    return shown.captured(1).toInt() * 3600 + shown.captured(2).toInt() * 60 +
           shown.captured(3).toInt();
}
// Once the call has lasted `seconds` by its own clock on `item`: the length of call a test
// listens to. False after `limit`, as for a call that ended or stopped counting. Looked at again
// at the driver's own pace (a text the item never shows is asked for once), not in a busy loop
// that would keep the application's loop answering.
bool callLasted(test::UiDriver driver, int seconds, std::chrono::milliseconds limit,
                const QString& item = "callTimerText") {
    return test::waitUntil(
        [&] {
            if (shownCallSeconds(driver, item) >= seconds)
                return true;
            driver.ui("text " + item, "text " + item + " -", 1ms);
            return false;
        },
        limit);
}

TEST_F(SignedInApplication, FetchesTheUserRegistersShowsHomeAndTakesACall) {
    start();
    signIn();
    if (HasFatalFailure())
        return;

    // The session's log names the build, the platform, its locale and the process first.
    const QRegularExpression init(
        R"(AppBloc: Init → Vennari \d+\.\d+\.\d+\(\d+\) \[linux \| \S+\] PID: \[(\d+)\])");
    const auto initLine = init.match(QString::fromUtf8(out));
    ASSERT_TRUE(initLine.hasMatch()) << out.constData();
    EXPECT_EQ(initLine.captured(1).toLongLong(), app.processId());

    // The fetched user's SIP account registers, and readiness shows the dial pad.
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    EXPECT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    EXPECT_TRUE(waitForEvent("call layer started demo", 1s)) << out.constData();
    EXPECT_TRUE(waitForEvent("backup credentials saved", 1s)) << out.constData();
    // log is the behaviour: no credential in what the console shows
    EXPECT_FALSE(out.contains("sandbox-demo")) << "the SIP password reached the console";

    // The user fetch reached the GraphQL endpoint for the token's user, with the access token.
    const QJsonArray requests =
        QJsonDocument::fromJson(curl({localUrl("http", port::kGraphQL, "/__requests")})).array();
    bool fetched = false;
    for (const auto& value : requests) {
        const QJsonObject request = value.toObject();
        const QJsonObject body =
            QJsonDocument::fromJson(request["body"].toString().toUtf8()).object();
        if (!body["query"].toString().contains("userV2"))
            continue;
        fetched = true;
        EXPECT_EQ(body["variables"].toObject()["id"].toString(), "user-1");
        EXPECT_FALSE(request["headers"].toObject()["x-access-token"].toString().isEmpty());
    }
    EXPECT_TRUE(fetched) << "no user fetch among " << requests.size() << " requests";

    // The registration is routable: the fixture's caller reaches the application.
    const QString target = "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s))
        << callerLog().toStdString();
    ASSERT_TRUE(control("dial", target));
    EXPECT_TRUE(waitForEvent("call incoming", 15s)) << out.constData();
    EXPECT_TRUE(test::waitUntil([&] { return callerLog().contains("180 Ringing"); }, 10s))
        << callerLog().toStdString();

    // SIGTERM while the call rings: the call layer ends before the toolkit, and the exit is clean.
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << out.constData();
}

TEST_F(SignedInApplication, DialsTheFarEndFromTheDialPadAndHangsUpFromTheCallScreen) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();

    // 2000 on the dial pad, as a person types it, then the call button.
    ASSERT_TRUE(shows("numberField", "")) << out.constData();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.constData();
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("callButton"));

    // The call goes out through kamailio and rtpengine; 2000 answers and the call is up.
    EXPECT_TRUE(reportedSince(before, "calling sips:2000")) << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(before, "call confirmed")) << out.mid(before).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.constData();
    EXPECT_TRUE(shows("callerName", "Ext: 2000")) << out.constData();

    // Digits typed on the call's keypad go to the far end as touch tones, and the pad shows them.
    ASSERT_TRUE(tap("actionKeypad"));
    const qsizetype tones = out.size();
    ASSERT_TRUE(ui("type inCallTonePad 5#", "typed inCallTonePad")) << out.constData();
    EXPECT_TRUE(shows("tonesSent", "5#")) << out.constData();
    // baresip reports each tone it receives: "received DTMF: '5' (duration=100)".
    const auto heard = [&] {
        QString keys;
        const QString log = peerLog("farend");
        const QString mark = "received DTMF: '";
        for (qsizetype at = log.indexOf(mark); at >= 0; at = log.indexOf(mark, at + 1))
            keys += log.at(at + mark.size());
        return keys;
    };
    EXPECT_TRUE(test::waitUntil([&] { return heard() == "5#"; }, 10s))
        << heard().toStdString() << "\n"
        << peerLog("farend").toStdString() << out.mid(tones).constData();

    // Hung up from the call screen: BYE, and the dial pad again.
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    EXPECT_TRUE(shows("numberField", "")) << out.constData();
    EXPECT_TRUE(waitForEvent("call ended", 10s)) << out.mid(up).constData();
}

// Recorded from the call screen: the details page gets the call as recorded, so its assistant row
// is live (the post-call work counts the same call as recorded).
TEST_F(SignedInApplication, ACallRecordedFromTheCallScreenReachesItsDetailsAsRecorded) {
    // The call records, and the service's answers to the recording requests.
    for (const char* fixture : {"call_details.json", "assistant.json"})
        curl({"-XPOST", "--data-binary",
              "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/" + fixture,
              localUrl("http", port::kGraphQL, "/__data")});
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("actionRecord", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(reportedSince(before, "recording signal recording_started"))
        << out.mid(before).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(up).constData();
    // The row waits for the results; it is never made inert on the way.
    EXPECT_TRUE(reportedMatching(up, "assistant row analyzing \\S+").hasMatch())
        << out.mid(up).constData();
    EXPECT_FALSE(reportedMatching(up, "assistant row inert .*", 0ms).hasMatch())
        << out.mid(up).constData();
}

// A call the service keeps a record of: once it is hung up, the window shows its details.
TEST_F(SignedInApplication, AHungUpCallOpensItsDetails) {
    curl({"-XPOST", "--data-binary",
          "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
              "/scripts/world/sandbox/fixtures/call_details.json",
          localUrl("http", port::kGraphQL, "/__data")});
    start();
    signIn();
    if (HasFatalFailure())
        return;
    const qsizetype dialled = out.size();
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    // Hung up once the service has given the call its record ids: before that the call has no
    // record and no details open.
    ASSERT_TRUE(reportedMatching(dialled, "call ids .*").hasMatch())
        << out.mid(dialled).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(waitForEvent("call ended", 10s)) << out.mid(up).constData();
    EXPECT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(up).constData();
    EXPECT_TRUE(reportedSince(up, "call details shown")) << out.mid(up).constData();
    // Not recorded: the assistant's row offers a View that does nothing and asks nothing.
    EXPECT_TRUE(shows("callDetailsAssistantView", "View")) << out.mid(up).constData();
    EXPECT_TRUE(reportedSince(up, "assistant row inert missed=false recorded=false"))
        << out.mid(up).constData();
    EXPECT_FALSE(reportedMatching(up, "assistant row analyzing .*", 0ms).hasMatch())
        << out.mid(up).constData();
}

// A user whose company asks for a rating after every call: a poor rating offers the network
// assessment, which runs its page in the binary's hidden web view against the sandbox's echo
// service (scripts/world/sandbox/assessment.js): the page measures the link and grades it, a
// clean loopback link well and one that drops and delays the echoes worse; against no server the
// page's failing start ends in the outside program's view, which says the program is not available
// on this system, and closing the running test asks first.
class SignedInWithCallRatings : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) {
            settings["callFeedbackPrompt"] = QJsonObject{{"enabled", true},
                                                         {"enabledForCallsOverNDuration", false},
                                                         {"showFeedbackLater", false}};
            // With the CRM's contacts, and notes kept in the CRM, the notes panel does not take the
            // rating's place after a call.
            settings["accessToCRMContacts"] = true;
            settings["crmLocationForNotesInSoftphone"] = "CRM";
        });
        QJsonObject company = fixture["company"].toObject();
        QJsonObject companySettings = company["settings"].toObject();
        companySettings["callFeedbackPrompt"] = true;
        company["settings"] = companySettings;
        fixture["company"] = company;
    }
    void TearDown() override {
        for (QProcess* helper : {&server, &sink}) {
            if (helper->state() != QProcess::NotRunning) {
                helper->terminate();
                helper->waitForFinished(5000);
            }
        }
        SignedInApplication::TearDown();
    }
    bool sinkUp() {
        return curl({localUrl("http", port::kSandboxSink, "/__received")}).startsWith("[");
    }
    // The sandbox's analytics sink on this test's port, for the next start() to send to.
    void startSink() {
        sink.setProcessChannelMode(QProcess::MergedChannels);
        sink.start("node",
                   {qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/sink.js",
                    "--port", portText(port::kSandboxSink), "--folder", sinkFolder()});
        ASSERT_TRUE(sink.waitForStarted(5000));
        ASSERT_TRUE(test::waitUntil([&] { return sinkUp(); }, 10s)) << sink.readAll().constData();
        overrides.insert("VENNARI_ANALYTICS_HOST", localUrl("http", port::kSandboxSink, "/"));
    }
    QString sinkFolder() const { return world.path() + "/sink"; }
    // Signed in with the call records and the sink up, for a rating to reach it.
    void signInBesideTheSink() {
        callRecords();
        startSink();
        if (HasFatalFailure())
            return;
        start();
        signIn();
    }
    // The properties of the last analytics event `event` the sink received, once it has one
    // (15 s at most; empty if none came).
    QJsonObject tracked(const QString& event) {
        QJsonObject properties;
        test::waitUntil(
            [&] {
                for (const auto& value :
                     QJsonDocument::fromJson(
                         curl({localUrl("http", port::kSandboxSink, "/__received")}))
                         .array()) {
                    const QJsonObject entry = value.toObject();
                    if (entry["path"].toString() != "/v1/track")
                        continue;
                    QFile file(sinkFolder() + "/" + entry["file"].toString());
                    if (!file.open(QIODevice::ReadOnly))
                        continue;
                    const QJsonObject body = QJsonDocument::fromJson(file.readAll()).object();
                    if (body["event"].toString() == event)
                        properties = body["properties"].toObject();
                }
                return !properties.isEmpty();
            },
            15s);
        return properties;
    }
    // The echo service, playing a link that delays everything it sends by `delayMs` and drops
    // `lossPct` percent of the echoes.
    void startTestServer(int delayMs = 0, int lossPct = 0) {
        server.setProcessChannelMode(QProcess::MergedChannels);
        server.start("node", {qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                                  "/scripts/world/sandbox/assessment.js",
                              "--port", portText(port::kAssessment), "--delay-ms",
                              QString::number(delayMs), "--loss-pct", QString::number(lossPct)});
        ASSERT_TRUE(server.waitForStarted(5000));
        ASSERT_TRUE(test::waitUntil(
            [&] {
                serverOut += server.readAll();
                return serverOut.contains("READY");
            },
            10s))
            << serverOut.constData();
    }
    // A call to 2000 (whose record the service knows), hung up, then two stars submitted on the
    // rating sheet, with the issue tags and the comment given.
    void rateACallPoorly(const QStringList& tags = {}, const QString& comment = {}) {
        const qsizetype calling = out.size();
        callTheFarEnd();
        if (HasFatalFailure())
            return;
        // The sheet rates a call the service has a record of: its ids come with the answer to
        // the call's participant record, which on a loaded machine can come after the answer.
        ASSERT_TRUE(reportedSince(calling, "call rating ready", 15s))
            << out.mid(calling).constData();
        ASSERT_TRUE(tap("hangupButton"));
        // The driver takes no tap while the panel slides up, or grows to show the tags.
        ASSERT_TRUE(shows("ratingLabel", " ", 15s)) << out.constData();
        ASSERT_TRUE(tap("ratingStar2"));
        ASSERT_TRUE(shows("ratingLabel", "2/5 stars")) << out.constData();
        for (const QString& tag : tags)
            ASSERT_TRUE(tap("ratingTag_" + tag)) << tag.toStdString();
        if (!comment.isEmpty()) {
            ASSERT_TRUE(ui("type ratingComment " + comment, "typed ratingComment"));
        }
        EXPECT_TRUE(grabAtRest(tags.isEmpty() ? "assessment_rating" : "rating_with_tags"));
        ASSERT_TRUE(tap("ratingSubmit"));
        ASSERT_TRUE(shows("modalTitle", "Thank you for the feedback!")) << out.constData();
        EXPECT_TRUE(grab("assessment_offer"));
    }
    void callRecords() {
        curl({"-XPOST", "--data-binary",
              "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/call_details.json",
              localUrl("http", port::kGraphQL, "/__data")});
    }
    // Runs the offered assessment to its results, which it screenshots as `shot`; the results
    // as they reached the analytics sink (the sink started before the binary).
    QJsonObject runTheAssessment(const QString& shot) {
        const qsizetype offered = out.size();
        if (!tap("modalButton_1")) {  // Run Assessment
            ADD_FAILURE() << "no Run Assessment";
            return {};
        }
        EXPECT_TRUE(ui("text assessmentSheet", "text assessmentSheet", 15s))
            << out.mid(offered).constData();
        if (!shows("assessmentStatus", "Assessing...", 30s)) {
            ADD_FAILURE() << (serverOut + server.readAll() + out.mid(offered)).constData();
            return {};
        }
        if (!shows("copyAssessmentResults", "Copy results to clipboard", 60s)) {
            ADD_FAILURE() << out.mid(offered).constData();
            return {};
        }
        const QJsonObject results = tracked("network_assessment_completed");
        EXPECT_FALSE(results.isEmpty()) << out.mid(offered).constData();
        EXPECT_TRUE(results["network_assessment_session_id"].toString().startsWith("WFH_"))
            << QJsonDocument(results).toJson().constData();
        EXPECT_TRUE(grab(shot));
        return results;
    }
    // A figure of the results ("round_trip_ms" of "network_assessment_round_trip_ms"); NaN if
    // absent.
    static double figure(const QJsonObject& results, const QString& key) {
        return results["network_assessment_" + key].toDouble(std::nan(""));
    }
    static std::string shown(const QJsonObject& results) {
        return QJsonDocument(results).toJson().toStdString();
    }
    bool dotShown(notes::NetworkAssessmentFace::Grade grade) {
        const QString dot = "gradeDot_" + QString::number(grade);
        return ui("text " + dot, "text " + dot, 1s);
    }
    // The version a rating names: the version with its build number in brackets, no blank.
    static std::string ratedAppVersion() {
        const auto package = platform::packageInfo();
        return package.version + "(" + package.buildNumber + ")";
    }
    QProcess server;
    QByteArray serverOut;
    // The sandbox's analytics sink, once a test started it.
    QProcess sink;
};

TEST_F(SignedInWithCallRatings, APoorRatingRunsTheNetworkAssessmentToItsResults) {
    callRecords();
    startTestServer();
    startSink();
    if (HasFatalFailure())
        return;
    overrides.insert("VENNARI_ASSESSMENT_SERVER", localUrl("ws", port::kAssessment, "/assessment"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    rateACallPoorly();
    if (HasFatalFailure())
        return;
    const QJsonObject results = runTheAssessment("assessment_results");
    ASSERT_FALSE(results.isEmpty());
    // A clean loopback link: every echo came back at once, and every figure is graded good.
    EXPECT_EQ(results["network_assessment_result"].toString(), "pass") << shown(results);
    EXPECT_EQ(figure(results, "outbound_packet_loss_pct"), 0) << shown(results);
    EXPECT_EQ(figure(results, "inbound_packet_loss_pct"), 0) << shown(results);
    EXPECT_LT(figure(results, "round_trip_ms"), 50) << shown(results);
    EXPECT_GE(figure(results, "inbound_measurement_score"), 4.0) << shown(results);
    EXPECT_GT(figure(results, "downstream_capacity_mbps"), 1) << shown(results);
    EXPECT_TRUE(dotShown(notes::NetworkAssessmentFace::GradeGood));
    EXPECT_FALSE(dotShown(notes::NetworkAssessmentFace::GradePoor));
    // Closing the results asks nothing.
    ASSERT_TRUE(tap("closeAssessment"));
    EXPECT_TRUE(test::waitUntil(
        [&] { return !ui("text assessmentSheet", "text assessmentSheet", 1s); }, 10s));
}

// The same test over a link that delays everything by 80 ms and drops one echo in ten: the page
// measures the loss and the round trip, and the loss and the inbound MOS are graded poor.
TEST_F(SignedInWithCallRatings, ALossySlowLinkGradesWorseThanACleanOne) {
    callRecords();
    startTestServer(80, 10);
    startSink();
    if (HasFatalFailure())
        return;
    overrides.insert("VENNARI_ASSESSMENT_SERVER", localUrl("ws", port::kAssessment, "/assessment"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    rateACallPoorly();
    if (HasFatalFailure())
        return;
    const QJsonObject results = runTheAssessment("assessment_results_lossy");
    ASSERT_FALSE(results.isEmpty());
    EXPECT_EQ(results["network_assessment_result"].toString(), "fail") << shown(results);
    EXPECT_NEAR(figure(results, "inbound_packet_loss_pct"), 10, 0.5) << shown(results);
    EXPECT_EQ(figure(results, "outbound_packet_loss_pct"), 0) << shown(results);
    EXPECT_GE(figure(results, "round_trip_ms"), 80) << shown(results);
    EXPECT_LT(figure(results, "inbound_measurement_score"), 3.6) << shown(results);
    EXPECT_LT(figure(results, "overall_score"), 3.6) << shown(results);
    EXPECT_TRUE(dotShown(notes::NetworkAssessmentFace::GradePoor));
}

// The rating leaves as one analytics event, which the sandbox's sink receives with the stars,
// both tags and the comment, for the call that was rated.
TEST_F(SignedInWithCallRatings, TwoStarsWithTagsAndACommentReachTheAnalyticsSink) {
    signInBesideTheSink();
    if (HasFatalFailure())
        return;
    rateACallPoorly({"Echo issues", "Call drops"}, "Echo on every word");
    if (HasFatalFailure())
        return;

    const QJsonObject rated = tracked("call_quality_feedback_submitted");
    ASSERT_FALSE(rated.isEmpty()) << out.right(3000).constData();
    EXPECT_EQ(rated["feedback_score"].toInt(), 2);
    EXPECT_EQ(rated["issue_tags"].toArray(), (QJsonArray{"Echo issues", "Call drops"}));
    EXPECT_EQ(rated["comment"].toString(), "Echo on every word");
    EXPECT_FALSE(rated["call_id"].toString().isEmpty());
    EXPECT_EQ(rated["from_call_details"].toBool(true), false);
    EXPECT_EQ(rated["network_test_run"].toBool(true), false);
    EXPECT_EQ(rated["app_version"].toString().toStdString(), ratedAppVersion());
}

// The header of the call's details rates the call as the sheet after the hang-up does, naming
// the same version.
TEST_F(SignedInWithCallRatings, TheCallDetailsHeaderRatesTheCallWithTheSameVersion) {
    signInBesideTheSink();
    if (HasFatalFailure())
        return;
    const qsizetype calling = out.size();
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(reportedSince(calling, "call rating ready", 15s)) << out.mid(calling).constData();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(shows("ratingLabel", " ", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("ratingSkip"));
    ASSERT_TRUE(ui("text ratingLabel", "none ratingLabel", 10s));
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.right(3000).constData();
    atRest();  // the skipped sheet slides away
    ASSERT_TRUE(tap("callDetailsFeedback"));
    ASSERT_TRUE(shows("ratingLabel", " ", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("ratingStar5"));
    ASSERT_TRUE(shows("ratingLabel", "5/5 stars")) << out.right(3000).constData();
    ASSERT_TRUE(tap("ratingSubmit"));

    const QJsonObject rated = tracked("call_quality_feedback_submitted");
    ASSERT_FALSE(rated.isEmpty()) << out.right(3000).constData();
    EXPECT_EQ(rated["feedback_score"].toInt(), 5);
    EXPECT_EQ(rated["app_version"].toString().toStdString(), ratedAppVersion());
    EXPECT_TRUE(rated["from_call_details"].toBool()) << QJsonDocument(rated).toJson().constData();
}

TEST_F(SignedInWithCallRatings, WithoutATestServerTheAssessmentEndsAtTheUnavailableProgram) {
    callRecords();
    // Nothing listens there: the page's start fails.
    overrides.insert("VENNARI_ASSESSMENT_SERVER", localUrl("ws", port::kAssessment, "/assessment"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    rateACallPoorly();
    if (HasFatalFailure())
        return;
    const qsizetype offered = out.size();
    ASSERT_TRUE(tap("modalButton_1"));
    ASSERT_TRUE(
        reportedMatching(offered, "assessment page error The test server cannot be reached.*", 30s)
            .hasMatch())
        << out.mid(offered).constData();
    // Closing the running test asks first; Cancel keeps it.
    ASSERT_TRUE(tap("closeAssessment"));
    ASSERT_TRUE(shows("modalTitle", "Stop the assessment?")) << out.mid(offered).constData();
    EXPECT_TRUE(grab("assessment_abort"));
    ASSERT_TRUE(tap("modalButton_0"));
    ASSERT_TRUE(shows("nativeAppMessage",
                      "The MyConnection Server app is not available on this system.", 40s))
        << out.mid(offered).constData();
    EXPECT_TRUE(grab("assessment_native_app"));
    EXPECT_FALSE(ui("tap nativeAppAction", "tapped nativeAppAction", 1s));  // nothing to start here
}

// A user with conversations signs out: what was synchronised to the machine's files (the
// threads with their last message) is gone from them once the sign-out has ended, so the next
// person at the machine cannot read it.
class SignedInWithConversations : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override { addConversations(fixture); }
};

TEST_F(SignedInWithConversations, SigningOutLeavesNoMessageInTheDataFolder) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    const QByteArray message = "Can we move the demo to Thursday?";
    ASSERT_TRUE(test::waitUntil([&] { return homeHolds(message); }, 30s))
        << "the conversations were never stored";
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("sideMenuButton"));
    ASSERT_TRUE(tap("menuLogOut"));
    // A tap on the row while the menu still slides may miss it: the row again until the
    // question shows.
    ASSERT_TRUE(openThenTap("menuLogOut", "logoutDialogConfirm"));
    ASSERT_TRUE(reportedSince(before, "sign-in shown", 30s)) << out.mid(before).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !homeHolds(message); }, 10s))
        << "the signed-out user's messages are still in the data folder";
}

// A reply published on the real-time feed while the user has that conversation open shows in
// it within seconds, as the sender's message.
TEST_F(SignedInWithConversations, AReplyPublishedLiveShowsInTheOpenConversation) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadRow_ch-bo", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";
    EXPECT_FALSE(tap("messageBubble_live-bo-1", 1s));

    const QString text = "On my way, see you at three";
    receiveSms("live-bo-1", "ch-bo", "+14155550102", text);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(shows("messageText_live-bo-1", text, 5s)) << out.right(3000).constData();
    EXPECT_TRUE(grabAtRest("messages_app_live_reply")) << out.right(3000).constData();
}

// A message the service published on the real-time feed while its conversation was closed is
// there when the conversation opens, and stays once the service's first page has come: the
// service keeps what it publishes.
TEST_F(SignedInWithConversations, AMessagePublishedWhileItsConversationWasClosedStaysWhenItOpens) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;
    const QString text = "Running ten minutes late";
    receiveSms("live-bo-2", "ch-bo", "+14155550102", text);
    if (HasFatalFailure())
        return;
    const auto pages = [&] {
        int count = 0;
        for (const auto& value :
             QJsonDocument::fromJson(curl({localUrl("http", port::kGraphQL, "/__requests")}))
                 .array())
            if (value.toObject()["body"].toString().contains("threadMessages"))
                ++count;
        return count;
    };
    const int before = pages();
    ASSERT_TRUE(tap("tab_MESSAGES"));
    const qsizetype opened = out.size();
    ASSERT_TRUE(tap("threadRow_ch-bo", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(test::waitUntil([&] { return pages() > before; }, 20s))
        << "the conversation's first page was never asked for";
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";
    // What is checked is that the message is still there once the first page is merged in.
    ASSERT_TRUE(reportedSince(opened, "conversation first page merged ch-bo", 20s))
        << out.mid(opened).constData();
    EXPECT_TRUE(shows("messageText_live-bo-2", text, 5s)) << out.right(3000).constData();
}

// A British user on a machine set up for the US: the user's own locale, not the machine's,
// decides which country a national number is in, so 020 7946 0123 goes out as +44.
class SignedInAsABritishUser : public SignedInApplication {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) { settings["locale"] = "en-GB"; });
        // The sandbox's voicemail drops, their recordings at this test's media service.
        QFile drops(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                    "/scripts/world/sandbox/fixtures/voicemail_drops.json");
        ASSERT_TRUE(drops.open(QIODevice::ReadOnly));
        QByteArray text = drops.readAll();
        text.replace("https://127.0.0.1:7051/",
                     localUrl("https", port::kSandboxMedia, "/").toUtf8());
        fixture["voicemailDrops"] = QJsonDocument::fromJson(text).object()["voicemailDrops"];
        // A recorded call, whose recording is the media service's sample.
        fixture["callLogs"] = QJsonArray{QJsonObject{{"id", "ucd-recorded"},
                                                     {"call_id", "call-recorded"},
                                                     {"vennari_user_id", "user-1"},
                                                     {"user_name", "Alex Agent"},
                                                     {"contact_name", "Elena Garcia"},
                                                     {"contact_number", "+14155561227"},
                                                     {"direction", "outbound"},
                                                     {"call_type", "external"},
                                                     {"duration", 60},
                                                     {"is_missed_call", false},
                                                     {"is_recorded", true},
                                                     {"recording_duration", 60},
                                                     {"created_on", "2026-12-15T00:59:00.000Z"},
                                                     {"answered_on", "2026-12-15T00:59:00.000Z"}}};
        fixture["demoRecordingUrl"] =
            localUrl("https", port::kSandboxMedia, "/files/samples/call-recording.wav");
    }
};

TEST_F(SignedInAsABritishUser, DialsANationalNumberInTheUsersCountry) {
    overrides.insert("LANG", "en_US.UTF-8");
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    for (const char digit : QByteArray("02079460123"))
        ASSERT_TRUE(tap(QString("keypadKey_") + digit)) << digit;
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("callButton"));
    EXPECT_TRUE(reportedSince(before, "calling sips:+442079460123")) << out.mid(before).constData();
}

// The CONTACTS tab's actions reach the real call layer and the conversation route: a contact's
// Call dials its number through kamailio, its Message opens its conversation, and a colleague's
// voicemail action dials "*" and the extension.
TEST_F(SignedInApplication, CallsAndMessagesFromTheContactsTab) {
    // The sandbox's contacts and colleagues, and the user's own contact on the far end.
    ASSERT_TRUE(postContactsWithTheFarEnd());

    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();

    ASSERT_TRUE(tap("tab_CONTACTS"));
    const qsizetype before = out.size();
    // Each of these taps leaves the page, so a repeat of the command may find its row gone:
    // what the application does is what tells.
    tap("contactCall_demo-far", 20s);
    EXPECT_TRUE(reportedSince(before, "calling sips:2000")) << out.mid(before).constData();
    EXPECT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    EXPECT_TRUE(shows("numberField", "")) << out.constData();

    // The call state holder ignores a call asked for within 2 s of its last action (the hang-up
    // above) and the keypad shows: the colleague's voicemail is asked for again until it goes out.
    const qsizetype voicemail = out.size();
    EXPECT_TRUE(test::waitUntil(
        [&] {
            tap("tab_CONTACTS");
            tap("contactsTab_colleagues");
            tap("colleagueVoicemail_demo-t1");
            return reportedSince(voicemail, "calling sips:*201", 3s);
        },
        30s))
        << out.mid(voicemail).constData();
    ASSERT_TRUE(tap("tab_CONTACTS"));
    const qsizetype message = out.size();
    tap("contactMessage_demo-c3", 20s);
    EXPECT_TRUE(reportedSince(message, "page /messages/message-details"))
        << out.mid(message).constData();
}

// The desktop's address book on the session bus the application uses (the keyring's):
// Evolution Data Server with 62 generated contacts, of which 61 have a name. Sixty of them (all
// but the one whose only number is a work number, which the import does not take) are ticked
// letter by letter through the A to Z strip and imported as private contacts in two requests;
// the one without a phone number is refused and the result card says so.
class SignedInWithAnAddressBook : public SignedInApplication {
protected:
    void SetUp() override {
        SignedInApplication::SetUp();
        test::runWorldScript("addressbook", {"start", world.path() + "/addressbook", "62", bus});
    }
    void TearDown() override {
        SignedInApplication::TearDown();
        QProcess::execute(test::worldScript("addressbook"),
                          {"stop", world.path() + "/addressbook"});
    }
};

// The address book's service stops (its factory ends, and the bus has no service file to start
// it again): Import contacts says the address book cannot be read, and the application stays up
// and goes on.
TEST_F(SignedInWithAnAddressBook, WithItsServiceStoppedTheImportSaysSoAndTheApplicationGoesOn) {
    QFile pids(world.path() + "/addressbook/pids");
    ASSERT_TRUE(pids.open(QIODevice::ReadOnly));
    const QStringList started =
        QString::fromLatin1(pids.readAll()).simplified().split(' ', Qt::SkipEmptyParts);
    ASSERT_FALSE(started.isEmpty());
    // The source registry, then the address-book factory: the factory goes.
    QProcess::execute("kill", {started.last()});
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_CONTACTS", 30s)) << out.constData();
    ASSERT_TRUE(tap("contactsImportButton")) << out.constData();
    EXPECT_TRUE(shows("importContactsEmpty", "The address book cannot be read.", 60s))
        << out.right(3000).constData();
    EXPECT_TRUE(grab("import_contacts_address_book_stopped"));
    EXPECT_EQ(app.state(), QProcess::Running);
    // Escape puts the panel away, and the application goes on: the keypad takes a key.
    ASSERT_TRUE(ui("keys Escape", "pressed Escape")) << out.right(3000).constData();
    EXPECT_TRUE(ui("text importContactsEmpty", "none importContactsEmpty", 10s));
    ASSERT_TRUE(tap("tab_KEYPAD", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("keypadKey_2", 15s)) << out.right(3000).constData();
    EXPECT_TRUE(shows("numberField", "2", 10s)) << out.right(3000).constData();
    EXPECT_EQ(app.state(), QProcess::Running);
}

TEST_F(SignedInWithAnAddressBook, ImportsSixtyAddressBookContactsAndTellsTheRefusedOne) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_CONTACTS", 30s)) << out.constData();
    ASSERT_TRUE(tap("contactsImportButton")) << out.constData();
    // The rows of each first letter, as scripts/world/addressbook-fill.py makes them: fixed
    // contacts under A (and a company without a name, not listed), then generated ones whose
    // first names run from A to Z.
    std::map<char, QStringList> byLetter;
    byLetter['A'] << "fixed-nophone"
                  << "fixed-uk";
    for (int n = 0; n < 58; ++n)
        byLetter[char('A' + n % 26)] << QString("gen-%1").arg(n, 4, 10, QChar('0'));
    ASSERT_TRUE(shows("importContactRow_fixed-nophone", "", 30s) || tap("importLetter_A", 30s))
        << out.constData();
    int ticked = 0;
    for (const auto& [letter, ids] : byLetter) {
        ASSERT_TRUE(tap(QString("importLetter_") + letter)) << letter;
        // The list has moved to the letter: a row tapped while it scrolls is not the one named.
        ASSERT_TRUE(atRest()) << letter;
        for (const QString& id : ids) {
            ASSERT_TRUE(tap("importContactRow_" + id)) << id.toStdString();
            ++ticked;
        }
    }
    EXPECT_EQ(ticked, 60);
    EXPECT_TRUE(grab("signed_in_import_ticked"));
    ASSERT_TRUE(tap("importContactsNext"));
    ASSERT_TRUE(tap("importSheetImport", 15s)) << out.constData();
    EXPECT_TRUE(shows("importResultText",
                      "Could not import 1 contact(s) as mandatory fields were missing.", 30s))
        << out.constData();
    EXPECT_TRUE(grab("signed_in_import_result_card"));
}

TEST_F(SignedInApplication, AnswersTheCallerFromTheInboundView) {
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s))
        << callerLog().toStdString();

    // The side menu left open on the dial pad does not hide the call that rings in: it closes,
    // and the answer button takes the tap (an open menu's veil would take it instead).
    ASSERT_TRUE(tap("sideMenuButton")) << out.constData();
    ASSERT_TRUE(shows("sideMenuName", "Alex Agent")) << out.constData();
    ASSERT_TRUE(atRest());
    const qsizetype before = out.size();
    const QString target = "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
    ASSERT_TRUE(control("dial", target));
    EXPECT_TRUE(reportedSince(before, "call incoming")) << out.mid(before).constData();
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(before, "call confirmed")) << out.mid(before).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.constData();

    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    EXPECT_TRUE(shows("numberField", "")) << out.constData();
}

// The same world with the application on a desktop (Xvfb and openbox), where its real window is
// measured: links reach it from a second start, as the desktop hands them over.
class SignedInOnADesktop : public SignedInApplication {
protected:
    void SetUp() override {
        if (const QString missing = test::X11Desktop::missingTool(); !missing.isEmpty())
            GTEST_SKIP() << missing.toStdString() << " is not installed (scripts/packages.txt)";
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        overrides.insert("HOME", home.path());
        ASSERT_TRUE(desktop.start(overrides));
        // Its own runtime folder: a second start hands its link to this test's instance only.
        vennari::test::makeRuntimeFolder(home.filePath("runtime"));
        overrides.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    }
    void TearDown() override {
        if (_portal)
            QProcess::execute(test::worldScript("portal"), {"stop", world.path() + "/portal"});
        SignedInApplication::TearDown();
        desktop.stop();
    }
    // Starts the desktop's portal (its file dialogs) on the bus the application already uses
    // (the keyring's), stopped at the test's end; skips the test where it is not installed.
    void startPortal() {
        for (const char* program :
             {"/usr/libexec/xdg-desktop-portal", "/usr/libexec/xdg-desktop-portal-gtk"})
            if (!QFile::exists(program))
                GTEST_SKIP() << program << " is not installed (scripts/packages.txt)";
        test::runWorldScript("portal",
                             {"start", world.path() + "/portal", overrides.value("DISPLAY"), bus});
        _portal = true;
    }
    // Picks `path` in the file dialog titled `title` once it shows and has settled (the desktop's
    // dialog takes keys only then): the path is typed into its location field (again while the
    // dialog is still up, three times at most) until `picked` holds. Once the dialog has gone
    // with the path, what the application does with the file may take a while on a loaded
    // machine: that is waited for, not typed again. False when no dialog showed or nothing was
    // picked; the test's output then says which.
    bool pickInFileDialog(const QString& title, const QString& path,
                          const std::function<bool()>& picked) {
        const auto visibleDialog = [&] {
            return desktop.run("xdotool", {"search", "--onlyvisible", "--name", title})
                .split('\n', Qt::SkipEmptyParts)
                .value(0);
        };
        QString dialog;
        if (!test::waitUntil(
                [&] {
                    dialog = visibleDialog();
                    return !dialog.isEmpty();
                },
                20s)) {
            std::fprintf(stderr, "no dialog titled \"%s\" showed within 20 s\n", qPrintable(title));
            return false;
        }
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!desktop.settled(dialog, 20s)) {
                std::fprintf(stderr, "the file dialog did not settle (try %d)\n", attempt + 1);
                return false;
            }
            // Keys go to the window with the focus: on a loaded machine the dialog has not
            // always taken it when the activation returned, and the path went elsewhere.
            QString focused;
            const bool focus = test::waitUntil(
                [&] {
                    desktop.run("xdotool", {"windowactivate", "--sync", dialog});
                    focused = desktop.run("xdotool", {"getactivewindow"}).trimmed();
                    return focused == dialog;
                },
                10s);
            if (!focus) {
                std::fprintf(stderr,
                             "the file dialog %s did not take the focus (try %d): %s has it\n",
                             qPrintable(dialog), attempt + 1, qPrintable(focused));
                continue;
            }
            desktop.run("xdotool", {"key", "ctrl+l"});
            desktop.run("xdotool", {"type", path});
            desktop.run("xdotool", {"key", "Return"});
            const auto gone = [&] { return visibleDialog() != dialog; };
            if (test::waitUntil([&] { return picked() || gone(); }, 10s) && picked())
                return true;
            if (gone()) {
                if (test::waitUntil(picked, 30s))
                    return true;
                std::fprintf(stderr,
                             "the file dialog closed on try %d, and nothing was picked within "
                             "30 s after\n",
                             attempt + 1);
                return false;
            }
            std::fprintf(stderr, "the file dialog was still up 10 s after try %d\n", attempt + 1);
        }
        return false;
    }

    // A recorded call of 15:11 with Elena Garcia that began at 00:59:00 UTC: a row of the user's
    // call log, or, with `interaction`, of the queue log, taken in that queue interaction.
    void postEarlierRecordedCall(const QString& interaction = {}) {
        curl({"-XPOST", "--data-binary",
              "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/call_details.json",
              localUrl("http", port::kGraphQL, "/__data")});
        QJsonObject row = elenaGarciaCallRow();
        const char* log = "callLogs";
        if (!interaction.isEmpty()) {
            log = "queueLogs";
            row["user_call_data_id"] = row.take("id");
            row["interaction_id"] = interaction;
            row["queue_id"] = "queue-support";
            row["queue_name"] = "Support";
            row["queue_number"] = "+14155550199";
            row["active_agents"] = QJsonArray{"user-1"};
        }
        curl({"-XPOST", "--data-binary",
              QString::fromUtf8(QJsonDocument(QJsonObject{{log, QJsonArray{row}}}).toJson()),
              localUrl("http", port::kGraphQL, "/__data")});
    }
    // Waits (bounded) until the window has `width` and those limits; false when it never has.
    bool windowBecomes(const QString& window, int width, const test::WindowLimits& limits,
                       std::chrono::milliseconds limit = 15s) {
        return test::waitUntil(
            [&] {
                out += app.readAll();
                last = desktop.geometry(window);
                return last.width == width && desktop.limits(window) == limits;
            },
            limit);
    }
    std::string seen(const QString& window) {
        return std::to_string(last.width) + "x" + std::to_string(last.height) + ", " +
               desktop.normalHints(window).toStdString();
    }

    test::X11Desktop desktop;
    test::WindowGeometry last;

private:
    bool _portal = false;
};

constexpr test::WindowLimits kNarrow{390, 700, 390, 10000};
constexpr test::WindowLimits kWide{838, 700, 838, 10000};

// A dial link's number keeps its "+": the call goes to +15550100, not to a national number
// with the user's country code put in front of it.
TEST_F(SignedInOnADesktop, ADialLinkCallsTheNumberWithItsPlus) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    const qsizetype linked = out.size();
    openLink("vennari://dial?number=+15550100");
    EXPECT_TRUE(reportedSince(linked, "calling sips:+15550100")) << out.mid(linked).constData();
}

// Closing the window hides it and the application runs on; a call that rings then brings the
// window back on the keypad's ringing view, whatever page the window was closed on.
TEST_F(SignedInOnADesktop, ACallRingingWhileTheWindowIsClosedBringsItBackOnTheRingingView) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(test::waitUntil([&] { return !desktop.visibleWindow().isEmpty(); }, 10s));
    ASSERT_TRUE(tap("chromeButton_close"));
    ASSERT_TRUE(test::waitUntil([&] { return desktop.visibleWindow().isEmpty(); }, 10s))
        << "closing did not hide the window";
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s))
        << callerLog().toStdString();
    const qsizetype closed = out.size();
    ASSERT_TRUE(
        control("dial", "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1"));
    ASSERT_TRUE(reportedSince(closed, "call incoming", 15s)) << out.mid(closed).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !desktop.visibleWindow().isEmpty(); }, 10s))
        << "the ring did not bring the window back";
    // Its answers too, and what the call, the window and the pages did since the close: the
    // feeds' log lines would hide them in the output's tail.
    static const QRegularExpression told(
        "^vennari: |DesktopInboundCallManager|ForegroundRestore|WindowManager|Navigation|"
        "CallBloc|ringtone|Ringtone");
    EXPECT_TRUE(shows("answerCallButton", "")) << linesMatching(out, closed, told).constData();
    EXPECT_TRUE(grab("a_ring_brings_the_closed_window_back_on_the_call"));
}

// The assistant's panel restored on the recorded call with Elena Garcia from its details, with
// the length and the end the details page had (00:59:00 and 15:11 later).
constexpr const char* kRestoredElenaGarciaCall =
    "assistant restored gen-ucd-372 duration=911 ended=2026-12-15T01:14:11.*";

// A recorded call's details opened by a link: the assistant's row finds the call's post-call
// summary at the service, and its View opens the assistant's side panel on that call: after
// the call, with its summary, its length and its sentiment; its length and end reach the panel.
// Opened again, it is on the call again.
TEST_F(SignedInOnADesktop, ARecordedCallsDetailsOpenTheAssistantOnItsResults) {
    postEarlierRecordedCall();
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    // The service has the call's summary (no executed plan: that read answers with an error).
    ASSERT_TRUE(reportedMatching(linked, "assistant row ready gen-ucd-372 .*", 20s).hasMatch())
        << out.mid(linked).constData();
    EXPECT_TRUE(
        reportedSince(linked, "assistant row ready gen-ucd-372 summary=CallSummaryAiInsightsFound"))
        << out.mid(linked).constData();
    EXPECT_TRUE(shows("callDetailsAssistantView", "View")) << out.mid(linked).constData();
    EXPECT_TRUE(grab("call_details_e2e_assistant_ready"));
    const qsizetype viewed = out.size();
    ASSERT_TRUE(tap("callDetailsAssistantView"));
    EXPECT_TRUE(reportedMatching(viewed,
                                 "assistant asked for contact=\\S* phone=\\+14155561227 "
                                 "cdr=gen-ucd-372")
                    .hasMatch())
        << out.mid(viewed).constData();
    EXPECT_TRUE(reportedSince(viewed, "assistant opened")) << out.mid(viewed).constData();
    // Its length and its end (00:59:00 and 15:11 later) as the details page had them.
    EXPECT_TRUE(reportedMatching(viewed, kRestoredElenaGarciaCall, 15s).hasMatch())
        << out.mid(viewed).constData();
    // The panel is after that call, not before one.
    EXPECT_TRUE(shows("insightsHint", "Ask Zaderarid after the call…", 15s))
        << out.mid(viewed).constData();
    EXPECT_TRUE(ui("contains postCallSummaryText Elena asked for the renewal quote",
                   "contains postCallSummaryText yes", 20s))
        << out.mid(viewed).constData();
    EXPECT_TRUE(shows("postCallDurationValue", "15:11")) << out.mid(viewed).constData();
    EXPECT_TRUE(ui("contains postCallSentimentValue 78", "contains postCallSentimentValue yes"))
        << out.mid(viewed).constData();
    EXPECT_TRUE(grabAtRest("call_details_e2e_assistant_opened"));

    // Closed and opened again from the same details: the same call's results.
    ASSERT_TRUE(tap("insightsClose")) << out.mid(viewed).constData();
    ASSERT_TRUE(reportedSince(viewed, "assistant closed", 10s)) << out.mid(viewed).constData();
    const qsizetype again = out.size();
    ASSERT_TRUE(tap("callDetailsAssistantView", 15s)) << out.mid(again).constData();
    EXPECT_TRUE(reportedMatching(again, kRestoredElenaGarciaCall, 15s).hasMatch())
        << out.mid(again).constData();
    EXPECT_TRUE(ui("contains postCallSummaryText Elena asked for the renewal quote",
                   "contains postCallSummaryText yes", 20s))
        << out.mid(again).constData();
    EXPECT_TRUE(shows("postCallDurationValue", "15:11")) << out.mid(again).constData();
}

// A finished queue call's details opened by a link: View opens the assistant's side panel on
// that call, and the call's record id, length, end and queue interaction reach the panel, which
// asks the service for the call's results by that interaction.
TEST_F(SignedInOnADesktop, AQueueCallsDetailsOpenTheAssistantOnThatCallsInteraction) {
    postEarlierRecordedCall("int-gen-372");
    signInOnHome();
    if (HasFatalFailure())
        return;
    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "QUEUE CALL DETAILS", 15s))
        << out.mid(linked).constData();
    ASSERT_TRUE(reportedMatching(linked, "assistant row ready gen-ucd-372 .*", 20s).hasMatch())
        << out.mid(linked).constData();
    ASSERT_TRUE(shows("callDetailsAssistantView", "View")) << out.mid(linked).constData();
    // The reads of the call's results that name its interaction: the details page's own so far.
    const auto readsByTheInteraction = [&] {
        size_t reads = 0;
        const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
        for (const char* operation : {"callSummaryAiInsights", "callAiInsights"})
            for (const auto& body : sentOperations(requests, operation))
                reads += QJsonDocument(body).toJson().contains("int-gen-372") ? 1 : 0;
        return reads;
    };
    const size_t readByThePage = readsByTheInteraction();
    const qsizetype viewed = out.size();
    ASSERT_TRUE(tap("callDetailsAssistantView"));
    // The party is the caller, not the agent who took the call from the queue.
    EXPECT_TRUE(reportedMatching(viewed,
                                 "assistant asked for contact=\\S* phone=\\+14155561227 "
                                 "cdr=gen-ucd-372")
                    .hasMatch())
        << out.mid(viewed).constData();
    EXPECT_TRUE(reportedMatching(viewed, kRestoredElenaGarciaCall, 15s).hasMatch())
        << out.mid(viewed).constData();
    EXPECT_TRUE(test::waitUntil([&] { return readsByTheInteraction() > readByThePage; }, 15s))
        << "reads by the interaction: " << readByThePage << " before View, "
        << readsByTheInteraction() << " after\n"
        << out.mid(viewed).constData();
    EXPECT_TRUE(ui("contains postCallSummaryText Elena asked for the renewal quote",
                   "contains postCallSummaryText yes", 20s))
        << out.mid(viewed).constData();
    EXPECT_TRUE(grabAtRest("call_details_e2e_queue_call_assistant_opened"));
}

// A recorded call's details opened by a link: Request on its AI AutoNote row offers the
// account's templates, the page waits while the service writes the note with the one chosen,
// and the review's Accept keeps the note for that call as the editor holds it; the accepted
// note then opens in the slide-up panel.
TEST_F(SignedInOnADesktop, ARecordedCallsAutoNoteIsRequestedReviewedAndAccepted) {
    postEarlierRecordedCall();
    // The account's AI AutoNote templates, and the call's recording address.
    curl({"-XPOST", "--data-binary",
          "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
              "/scripts/world/sandbox/fixtures/assistant.json",
          localUrl("http", port::kGraphQL, "/__data")});
    signInOnHome();
    if (HasFatalFailure())
        return;
    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(shows("callDetailsAutoNoteButton", "Request", 20s)) << out.mid(linked).constData();
    EXPECT_TRUE(grab("call_details_e2e_autonote_request"));
    ASSERT_TRUE(tap("callDetailsAutoNotePill"));
    ASSERT_TRUE(shows("autoNoteTemplateName_1", "Support call", 15s))
        << out.mid(linked).constData();
    ASSERT_TRUE(tap("autoNoteTemplate_1"));

    const auto created = sent("createAutonote");
    ASSERT_EQ(created.size(), 1u) << out.mid(linked).constData();
    const QJsonObject request = created.front()["variables"].toObject()["input"].toObject();
    EXPECT_EQ(request["templateId"].toString(), "tpl-support");
    EXPECT_EQ(request["userCallDataId"].toString(), "gen-ucd-372");

    // The service answers "pending" first, then the written note: the review opens.
    ASSERT_TRUE(shows("autoNoteAccept", "Accept", 30s)) << out.mid(linked).constData();
    ASSERT_TRUE(
        ui("contains autoNoteEditor Elena wants the revised quote", "contains autoNoteEditor yes"));
    EXPECT_TRUE(grab("call_details_e2e_autonote_review"));
    ASSERT_TRUE(tap("autoNoteAccept"));
    const auto updates = sent("updateAutonote");
    ASSERT_EQ(updates.size(), 1u) << out.mid(linked).constData();
    const QJsonObject decision = updates.front()["variables"].toObject()["input"].toObject();
    EXPECT_EQ(decision["status"].toString(), "accepted");
    EXPECT_EQ(decision["userCallDataId"].toString(), "gen-ucd-372");
    // The note went through the editor and back unchanged: bold runs and the bullet line.
    EXPECT_EQ(decision["autonote"].toString(),
              "**Summary**\nElena wants the revised quote for 12 seats before the renewal.\n"
              "**Next steps**\n• Send the revised quote by Thursday");

    // Kept: the row reads the accepted note, and View opens it to read.
    ASSERT_TRUE(shows("callDetailsAutoNoteButton", "View", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(tap("callDetailsAutoNotePill"));
    ASSERT_TRUE(ui("contains autoNoteEditor Send the revised quote by Thursday",
                   "contains autoNoteEditor yes", 15s))
        << out.mid(linked).constData();
    EXPECT_TRUE(grabAtRest("call_details_e2e_autonote_panel"));
}

// During a live call, Make Call on an earlier call's details adds a call beside it and never
// resets the live one: no BYE goes out for it, and it is still there to be hung up.
TEST_F(SignedInOnADesktop, MakeCallOnCallDetailsDuringALiveCallKeepsThatCall) {
    postEarlierRecordedCall();
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    // A make-call within 2 s of the last one is taken for a double tap and dropped: the live
    // call, dialled before it was up, has lasted 3 s by its own clock.
    ASSERT_TRUE(callLasted(test::UiDriver(app, out), 3, 15s, "headerCallBadgeDetail"))
        << logTail(out.mid(linked)).constData();
    const qsizetype tapped = out.size();
    ASSERT_TRUE(tap("callDetailsMakeCall"));
    // The participant's call goes out beside the live one ...
    ASSERT_TRUE(reportedSince(tapped, "calling sips:+14155561227")) << out.mid(tapped).constData();
    // ... which is neither hung up nor ended meanwhile: the participant's own call ends (the
    // sandbox's registrar knows no such number and answers 404), and the live one is left.
    ASSERT_TRUE(reportedSince(tapped, "calls left 1", 15s)) << out.mid(tapped).constData();
    EXPECT_FALSE(test::holdsEvent(out, "hung up", tapped)) << out.mid(tapped).constData();
    EXPECT_FALSE(test::holdsEvent(out, "calls left 0", tapped)) << out.mid(tapped).constData();
    EXPECT_TRUE(test::holdsEvent(out, "active call CallStateEnum.CONFIRMED live", tapped))
        << out.mid(tapped).constData();
    // The call screen never went back to the dial pad's first state.
    EXPECT_FALSE(test::holdsEvent(out, "call screen CallInitialState", tapped))
        << out.mid(tapped).constData();
}

// A click-to-call with a saved plan (the browser's dial link) opens the assistant panel, kept
// open once the call starts: the real window grows from 390 to 838 at the height it had, with
// its limits raised to 838, and stays so while the answered call is up. A link that takes the
// user elsewhere closes the panel, and the window goes back to 390 with its usual limits.
TEST_F(SignedInOnADesktop, ADialLinkWithAPlanWidensTheWindowTo838AndClosingThePanelNarrowsIt) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();
    QString window;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            window = desktop.visibleWindow();
            return !window.isEmpty();
        },
        10s));
    ASSERT_TRUE(windowBecomes(window, 390, kNarrow)) << seen(window);
    const test::WindowGeometry before = desktop.geometry(window);

    // The sandbox's assistant answers prompts from its own fixture.
    QProcess curl;
    curl.start("curl", {"-s", "-m", "5", "-XPOST", "--data-binary",
                        "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                            "/scripts/world/sandbox/fixtures/assistant.json",
                        QString("http://127.0.0.1:%1/__data").arg(test::e2ePort(port::kGraphQL))});
    ASSERT_TRUE(curl.waitForFinished(10000));
    ASSERT_TRUE(curl.readAllStandardOutput().contains("assistant"));

    const qsizetype linked = out.size();
    openLink("vennari://dial?number=" + kFarEnd + "&callPlanId=demo-contact-1");
    EXPECT_TRUE(
        reportedMatching(linked, "assistant asked for contact=demo-contact-1 .*").hasMatch())
        << out.mid(linked).constData();
    ASSERT_TRUE(windowBecomes(window, 838, kWide)) << seen(window) << out.mid(linked).constData();
    EXPECT_EQ(last.height, before.height);
    EXPECT_TRUE(reportedSince(linked, "assistant opened")) << out.mid(linked).constData();
    // The panel is drawn in the new space with the contact's saved plan in its form; once the
    // form is closed, the banner tracks the plan and a prompt sent during the call gets its
    // answer from the sandbox's assistant.
    EXPECT_TRUE(shows("callPlanSave", "Update Call Plan", 15s)) << out.mid(linked).constData();
    EXPECT_TRUE(grab("assistant_e2e_plan_form"));
    ASSERT_TRUE(tap("callPlanClose"));
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Active", 15s) ||
                shows("callPlanBannerTitle", "Call Plan"))
        << out.mid(linked).constData();
    EXPECT_TRUE(shows("insightsHint", "Ask Zaderarid during the call…", 15s) ||
                shows("insightsHint", "Ask Zaderarid Anything about this contact"))
        << out.mid(linked).constData();
    EXPECT_TRUE(grab("assistant_e2e_dial_link_panel"));
    ASSERT_TRUE(tap("promptChip_summary"));
    ASSERT_TRUE(tap("insightsSend"));
    EXPECT_TRUE(shows("replyCardTitle", "Full Conversation History", 15s))
        << out.mid(linked).constData();
    EXPECT_TRUE(grab("assistant_e2e_prompt_answer"));

    // The link's call goes out and 2000 answers: the panel asked to stay open, so it does.
    EXPECT_TRUE(reportedSince(linked, "calling sips:2000")) << out.mid(linked).constData();
    EXPECT_TRUE(reportedSince(linked, "assistant kept open for the call"))
        << out.mid(linked).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.constData();
    EXPECT_TRUE(windowBecomes(window, 838, kWide)) << seen(window);

    // Beside another tab the panel shares the window with a column the user drags wider, up to
    // 520; back on the keypad the column is 390 again.
    ASSERT_TRUE(tap("tab_CALLS"));
    EXPECT_TRUE(ui("width appColumn", "width appColumn 390")) << out.mid(linked).constData();
    ASSERT_TRUE(ui("drag panelDragHandle 80", "dragged panelDragHandle"));
    EXPECT_TRUE(ui("width appColumn", "width appColumn 470"));
    EXPECT_TRUE(ui("width insightsPanel", "width insightsPanel 362"));
    EXPECT_TRUE(grab("assistant_e2e_beside_calls"));
    ASSERT_TRUE(ui("drag panelDragHandle 200", "dragged panelDragHandle"));
    EXPECT_TRUE(ui("width appColumn", "width appColumn 520"));
    ASSERT_TRUE(tap("tab_KEYPAD"));
    EXPECT_TRUE(ui("width appColumn", "width appColumn 390"));
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.constData();

    // Another link takes the user elsewhere and closes the panel: 390 again, at the same height.
    const qsizetype closing = out.size();
    openLink("vennari://missed_calls");
    EXPECT_TRUE(reportedSince(closing, "assistant dismissed for a link"))
        << out.mid(closing).constData();
    ASSERT_TRUE(windowBecomes(window, 390, kNarrow))
        << seen(window) << out.mid(closing).constData();
    EXPECT_EQ(last.height, before.height);
    EXPECT_TRUE(reportedSince(closing, "assistant closed")) << out.mid(closing).constData();

    // The call is still up and is hung up from the call screen; the window stays narrow.
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    EXPECT_TRUE(shows("numberField", "")) << out.constData();
    EXPECT_EQ(desktop.geometry(window).width, 390);
    EXPECT_EQ(desktop.limits(window), kNarrow) << seen(window);

    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0) << out.constData();
}

// During a call to 2000 with the contact's plan, the assistant beside the call screen answers a
// question about the plan with its tracker card; the call screen's AI ASSIST tile opens the
// historical summary of 2000's earlier calls over the call column.
TEST_F(SignedInOnADesktop, InACallTheAssistantTracksThePlanAndAiAssistShowsEarlierSummaries) {
    for (const char* fixture : {"assistant.json", "call_details.json"}) {
        QProcess curl;
        curl.start("curl", {"-s", "-m", "5", "-XPOST", "--data-binary",
                            "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                                "/scripts/world/sandbox/fixtures/" + fixture,
                            localUrl("http", port::kGraphQL, "/__data")});
        ASSERT_TRUE(curl.waitForFinished(10000)) << fixture;
    }
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    QString window;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            window = desktop.visibleWindow();
            return !window.isEmpty();
        },
        10s));

    const qsizetype linked = out.size();
    openLink("vennari://dial?number=" + kFarEnd + "&callPlanId=demo-contact-1");
    ASSERT_TRUE(windowBecomes(window, 838, kWide)) << seen(window) << out.mid(linked).constData();
    ASSERT_TRUE(shows("callPlanSave", "Update Call Plan", 15s)) << out.mid(linked).constData();
    // The form shows while the panel still opens; a tap then is not the close button's.
    ASSERT_TRUE(reportedSince(linked, "assistant opened")) << out.mid(linked).constData();
    ASSERT_TRUE(tap("callPlanClose"));
    EXPECT_TRUE(reportedSince(linked, "calling sips:2000")) << out.mid(linked).constData();
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 15s)) << out.mid(linked).constData();
    EXPECT_TRUE(shows("callPlanBannerTitle", "Call Plan · Active", 15s))
        << out.mid(linked).constData();
    // The header says the call is live, and the strip under it runs the call's time.
    EXPECT_TRUE(shows("insightsStatusPillText", "LIVE")) << out.mid(linked).constData();
    ASSERT_TRUE(shows("liveContextStrip", ""));
    EXPECT_TRUE(ui("contains contextStripDuration 00:00", "contains contextStripDuration no", 15s))
        << "the call's time never ran";

    // A question about the plan: the sandbox's assistant answers with the tracked plan.
    const qsizetype asked = out.size();
    ASSERT_TRUE(ui("type insightsInput how is my call plan going?", "typed insightsInput"))
        << out.mid(linked).constData();
    ASSERT_TRUE(tap("insightsSend"));
    EXPECT_TRUE(shows("callPlanTrackerTitle", "Your Call Plan · Dana Reyes", 15s))
        << out.mid(asked).constData();
    EXPECT_TRUE(shows("callPlanTrackerCoverage", "50%")) << out.mid(asked).constData();
    // The card's entrance and its bar's growth have run before the frame is kept.
    EXPECT_TRUE(grabAtRest("assistant_e2e_live_call_plan_tracker"));

    // The call screen's AI ASSIST: the earlier summaries of 2000, newest first.
    const qsizetype assist = out.size();
    ASSERT_TRUE(tap("actionAiAssist"));
    EXPECT_TRUE(shows("historicalSummaryText",
                      "Checked the new line with the test desk: audio clear both ways, no "
                      "follow-up needed.",
                      15s))
        << out.mid(assist).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_ai_assist_historical_summary"));

    ASSERT_TRUE(tap("cAppBarCloseButton"));
    // The sheet slides down before the hang-up button under it can be reached.
    atRest();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// After a recorded call to 2000 with the contact's plan, hung up with the assistant beside it:
// the panel waits on the call's post-call results, which the service delivers only on the
// real-time feeds. The SIP edge's call events file the call's row of the call log.
class SignedInForPostCallResults : public SignedInOnADesktop {
protected:
    bool withCallRecords() const override { return true; }
    // The assistant's fixtures, and for every ended call a record (and so an id) with a
    // recording and no results yet: those come only on the feeds. Then signed in with the feeds
    // live.
    void signInWithTheFeeds() {
        curl({"-XPOST", "--data-binary",
              "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/assistant.json",
              localUrl("http", port::kGraphQL, "/__data")});
        const QJsonObject records{
            {"callDetails",
             QJsonObject{{"recordLiveCalls", true},
                         {"liveRecord", QJsonObject{{"recordingUrl",
                                                     "https://127.0.0.1/recordings/live.wav"}}}}}};
        ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                          QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact)),
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("callDetails"));
        startRealtimeSimulator();
        start();
        signIn();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
        ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
        ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    }
    // The call by a dial link with the plan, recorded from the call screen's RECORD and hung up
    // once the service has started the recording; `cdr` is the record id the post-call chain
    // then waits on.
    void hangUpARecordedCall(QString& cdr) {
        const qsizetype linked = out.size();
        openLink("vennari://dial?number=" + kFarEnd + "&callPlanId=demo-contact-1");
        ASSERT_TRUE(shows("callPlanSave", "Update Call Plan", 15s)) << out.mid(linked).constData();
        // The form shows while the panel still opens; a tap then is not the close button's.
        ASSERT_TRUE(reportedSince(linked, "assistant opened")) << out.mid(linked).constData();
        ASSERT_TRUE(tap("callPlanClose"));
        ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 15s))
            << out.mid(linked).constData();
        const qsizetype recording = out.size();
        ASSERT_TRUE(tap("actionRecord"));
        ASSERT_TRUE(reportedSince(recording, "recording started manually", 15s))
            << out.mid(recording).constData();
        // The recording starts on the call's own id; the record id comes from the service's
        // query for the call's ids, which a loaded machine answers later. A call ended before it
        // came has no record to wait on, and starts no post-call chain.
        ASSERT_TRUE(reportedMatching(linked, "call ids \\S* ucd-live-.*", 20s).hasMatch())
            << out.mid(linked).constData();
        // Two seconds of call at least: the service files a call's length in whole seconds, and
        // one under half a second has none (shown "--:--" wherever its length is drawn).
        ASSERT_TRUE(test::waitUntil(
            [&] {
                for (const char* at : {"00:02", "00:03", "00:04", "00:05"})
                    if (shows("callTimerText", at, 1ms))
                        return true;
                return false;
            },
            15s))
            << out.mid(linked).constData();
        hungUp = out.size();
        ASSERT_TRUE(tap("hangupButton"));
        ASSERT_TRUE(reportedSince(hungUp, "hung up")) << out.mid(hungUp).constData();
        cdr = reportedMatching(hungUp, "post-call chain (\\S+)", 30s).captured(1);
        ASSERT_FALSE(cdr.isEmpty()) << out.mid(hungUp).constData();
    }
    // The service's results for the call, in the order it publishes them: the transcription's
    // end, the executed plan, and the summary with `summary` and `actionItems`.
    void publishResults(const QString& cdr, const QString& summary, const QJsonArray& actionItems) {
        const QJsonObject ids{{"customerId", "customer-1"}, {"userId", "user-1"}};
        const auto with = [&](QJsonObject event) {
            for (const QString& key : ids.keys())
                event[key] = ids[key];
            return event;
        };
        const std::vector<std::pair<QString, QJsonObject>> results{
            {"callTranscriptionCreated", with({{"userCallDataId", cdr},
                                               {"contactId", "demo-contact-1"},
                                               {"status", "COMPLETED"}})},
            {"callAiInsightExecuted",
             with({{"user_call_data_id", cdr},
                   {"contact_id", "demo-contact-1"},
                   {"plan_result", QJsonObject{{"plan_coverage", 75},
                                               {"covered_topics", QJsonArray{"Seat count"}},
                                               {"open_items", QJsonArray{"Per-seat pricing"}}}}})},
            {"callAiInsightSummary",
             with({{"user_call_data_id", cdr},
                   {"contact_id", "demo-contact-1"},
                   {"status", "COMPLETED"},
                   {"summary", QJsonObject{{"content", summary}}},
                   {"sentiment", QJsonObject{{"score", 80}, {"summary", "Positive"}}},
                   {"action_items", actionItems}})},
        };
        for (const auto& result : results) {
            const QJsonObject answer = publish(result.first, result.second);
            ASSERT_FALSE(answer.contains("errors"))
                << result.first.toStdString() << ": " << QJsonDocument(answer).toJson().constData();
        }
    }
    qsizetype hungUp = 0;  // where the output stood when the call was hung up
};

// Once the transcription's end, the executed plan and the summary are published for the call,
// the panel's post-call summary shows them.
TEST_F(SignedInForPostCallResults, AfterARecordedCallThePublishedResultsFillItsPostCallSummary) {
    signInWithTheFeeds();
    if (HasFatalFailure())
        return;
    QString cdr;
    hangUpARecordedCall(cdr);
    if (HasFatalFailure())
        return;
    const qsizetype up = hungUp;
    // The chain names the call it waits on; nothing has been published for it yet.
    ASSERT_TRUE(shows("postCallProgressTitle", "Your Call Insights are being generated", 15s))
        << out.mid(up).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_waiting"));
    EXPECT_FALSE(ui("text postCallSummaryText", "text postCallSummaryText", 1s));

    const QString summary = "Dana agreed to the team plan for 40 seats; pricing goes out Friday.";
    publishResults(cdr, summary, QJsonArray{"Send the per-seat pricing"});
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(shows("postCallSummaryText", summary, 15s)) << out.mid(up).constData();
    // The panel heard the word that the call's insights were executed, and read them again.
    EXPECT_TRUE(reportedSince(up, "assistant refreshing insights " + cdr))
        << out.mid(up).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_summary"));

    // The call was recorded with a plan: its plan went to the service once, for this call, and
    // the published plan result fills the call-plan tab.
    int saves = 0;
    for (const QJsonObject& body : sentOperations(
             curl({localUrl("http", port::kGraphQL, "/__requests")}), "saveCallAiInsights"))
        saves += body["variables"].toObject()["input"].toObject()["user_call_data_id"] == cdr;
    EXPECT_EQ(saves, 1) << out.mid(up).constData();
    ASSERT_TRUE(tap("postCallTabPlan"));
    EXPECT_TRUE(shows("postCallCoverageValue", "75%")) << out.mid(up).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_plan_tab"));
}

// The panel taken away by a link while the call's results are still on their way, and opened
// again from the contact's row within the half hour: it comes back on that call and waits on its
// results, which then fill it; "Go to Call Details" leaves the panel for that call's page, which
// says so when the service has not filed the call and shows it once filed; the page's View opens
// the panel on the call again.
TEST_F(SignedInForPostCallResults, APanelOpenedAgainAfterTheCallResumesItAndLeadsToItsDetails) {
    ASSERT_TRUE(postContactsWithTheFarEnd());
    signInWithTheFeeds();
    if (HasFatalFailure())
        return;
    QString cdr;
    hangUpARecordedCall(cdr);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(shows("postCallProgressTitle", "Your Call Insights are being generated", 15s))
        << out.mid(hungUp).constData();
    // A link that only brings the window forward takes the panel away too.
    const qsizetype away = out.size();
    openLink("vennari://ui_foreground");
    ASSERT_TRUE(reportedSince(away, "assistant dismissed for a link")) << out.mid(away).constData();
    ASSERT_TRUE(reportedSince(away, "assistant closed", 10s)) << out.mid(away).constData();

    const qsizetype again = out.size();
    // The call's notes came up at its end: put away first.
    if (shows("notesCancel", "Cancel", 8s)) {
        ASSERT_TRUE(tap("notesCancel"));
        ASSERT_TRUE(ui("text slideUpBarrier", "none slideUpBarrier", 5s));
    }
    ASSERT_TRUE(tap("tab_CONTACTS"));
    ASSERT_TRUE(tap("contactInsights_demo-far", 20s)) << out.mid(again).constData();
    ASSERT_TRUE(reportedSince(again, "assistant opened", 20s)) << out.mid(again).constData();
    // The same call again, after it: its results are awaited, not a fresh panel.
    EXPECT_TRUE(reportedSince(again, "post-call chain " + cdr, 20s)) << out.mid(again).constData();
    EXPECT_TRUE(shows("insightsStatusPillText", "ANALYZING", 15s)) << out.mid(again).constData();
    EXPECT_TRUE(shows("postCallProgressTitle", "Your Call Insights are being generated", 15s))
        << out.mid(again).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_resumed"));

    const QString summary = "Fara agreed to the pilot; the contract goes out Monday.";
    publishResults(cdr, summary, QJsonArray{"Send the contract"});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(shows("postCallSummaryText", summary, 15s)) << out.mid(again).constData();
    ASSERT_TRUE(shows("insightsGoToCallDetails", "Go to Call Details", 15s))
        << out.mid(again).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_footer_details"));

    // /note after the call: the notes panel opens on the panel's call with the typed text, and
    // its note is saved for that call.
    const qsizetype noted = out.size();
    ASSERT_TRUE(ui("type insightsInput /note Send the contract on Monday", "typed insightsInput"));
    ASSERT_TRUE(tap("insightsSend"));
    ASSERT_TRUE(reportedSince(noted, "assistant note command contact=demo-far"))
        << out.mid(noted).constData();
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << out.mid(noted).constData();
    EXPECT_TRUE(ui("contains notesField Send the contract on Monday", "contains notesField yes"))
        << out.mid(noted).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_slash_note"));
    ASSERT_TRUE(tap("notesPrimary"));
    EXPECT_TRUE(
        reportedMatching(noted, "\\S+ saved note=yes autonote=\\S+ cdr=" + cdr, 15s).hasMatch())
        << out.mid(noted).constData();
    const auto notes =
        sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), "createNote");
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back()["variables"].toObject()["input"].toObject()["notes"],
              "Send the contract on Monday");
    EXPECT_TRUE(
        test::waitUntil([&] { return !ui("text notesPrimary", "text notesPrimary", 1s); }, 10s));

    // The sandbox filed the call's row of the call log, as the service does for a call the user
    // placed. Taken away for a while, as by a service that has not filed the call yet.
    const QJsonObject filed =
        QJsonDocument::fromJson(curl({"-XPOST", "--data-binary", "{}",
                                      localUrl("http", port::kGraphQL, "/__call-logs")}))
            .object();
    const QJsonArray rows = filed["callLogs"].toArray();
    ASSERT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QJsonValue& row) {
        return row["id"] == cdr && row["direction"] == "outbound" &&
               row["contact_number"] == kFarEnd;
    })) << QJsonDocument(filed).toJson().constData();
    ASSERT_TRUE(postData(QJsonObject{{"callLogs", QJsonArray{}}}).contains("callLogs"));

    const qsizetype details = out.size();
    ASSERT_TRUE(tap("insightsGoToCallDetails"));
    EXPECT_TRUE(reportedSince(details, "assistant closed", 10s)) << out.mid(details).constData();
    // The call's page, asked for by the call's record id: a call the service does not know ends
    // the spinner with the page's notice and its Retry.
    EXPECT_TRUE(reportedSince(details, "page /calls/call-details")) << out.mid(details).constData();
    EXPECT_TRUE(reportedSince(details, "call details found no row " + cdr))
        << out.mid(details).constData();
    ASSERT_TRUE(
        shows("callDetailsErrorText", "Unable to load call details. Please try again.", 20s))
        << out.mid(details).constData();
    EXPECT_TRUE(ui("text callDetailsSpinner", "none callDetailsSpinner"))
        << out.mid(details).constData();
    EXPECT_TRUE(ui("text insightsPanel", "none insightsPanel", 10s))
        << out.mid(details).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_go_to_call_details_not_filed"));

    // Once filed, Retry shows that call.
    ASSERT_TRUE(postData(QJsonObject{{"callLogs", rows}}).contains("callLogs"));
    ASSERT_TRUE(tap("callDetailsRetry"));
    EXPECT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(details).constData();
    EXPECT_TRUE(shows("callDetailsIdentifier", "Call ID: " + cdr, 15s))
        << out.mid(details).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_go_to_call_details"));

    // The page's View opens the panel on that call again, read from the service, which keeps
    // what it published: its summary, its length, its sentiment.
    const QJsonObject stored{
        {"callInsights",
         QJsonObject{{cdr, QJsonObject{{"user_call_data_id", cdr},
                                       {"plan_result", QJsonObject{{"plan_coverage", 75}}}}}}},
        {"summaries",
         QJsonObject{{cdr, QJsonObject{{"user_call_data_id", cdr},
                                       {"summary", QJsonObject{{"content", summary}}},
                                       {"sentiment", QJsonObject{{"score", 80}}},
                                       {"action_items", QJsonArray{"Send the contract"}}}}}}};
    ASSERT_TRUE(postData(QJsonObject{{"assistant", stored}}).contains("assistant"));
    ASSERT_TRUE(shows("callDetailsAssistantView", "View", 20s)) << out.mid(details).constData();
    const qsizetype viewed = out.size();
    ASSERT_TRUE(tap("callDetailsAssistantView"));
    EXPECT_TRUE(reportedMatching(viewed, "assistant restored " + cdr + " .*", 15s).hasMatch())
        << out.mid(viewed).constData();
    EXPECT_TRUE(shows("postCallSummaryText", summary, 15s)) << out.mid(viewed).constData();
    // The call's own length (a few seconds; on loaded cores it may pass ten).
    EXPECT_TRUE(ui("contains postCallDurationValue 00:", "contains postCallDurationValue yes"))
        << out.mid(viewed).constData();
    EXPECT_TRUE(shows("postCallSentimentValue", "80 Positive")) << out.mid(viewed).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_call_details_view_again"));
}

// The conversation summary corrected in the panel: EDIT opens it in an editor, SAVE sends the
// correction to the service once, for the call, and the panel shows it with no second EDIT.
TEST_F(SignedInForPostCallResults, TheCorrectedSummaryReachesTheServiceOnceAndShows) {
    signInWithTheFeeds();
    if (HasFatalFailure())
        return;
    QString cdr;
    hangUpARecordedCall(cdr);
    if (HasFatalFailure())
        return;
    const QString summary = "Dana agreed to the team plan for 40 seats.";
    // The service keeps the summary it publishes: the correction replaces that one.
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/assistant.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject area = QJsonDocument::fromJson(file.readAll()).object()["assistant"].toObject();
    QJsonObject summaries = area["summaries"].toObject();
    summaries[cdr] = QJsonObject{{"user_call_data_id", cdr},
                                 {"status", "COMPLETED"},
                                 {"summary", QJsonObject{{"content", summary}}}};
    area["summaries"] = summaries;
    ASSERT_TRUE(
        curl({"-XPOST", "--data-binary",
              QString::fromUtf8(
                  QJsonDocument(QJsonObject{{"assistant", area}}).toJson(QJsonDocument::Compact)),
              localUrl("http", port::kGraphQL, "/__data")})
            .contains("assistant"));
    publishResults(cdr, summary, QJsonArray{"Send the per-seat pricing"});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(shows("postCallSummaryText", summary, 15s)) << out.mid(hungUp).constData();

    ASSERT_TRUE(tap("postCallEditSummary"));
    // Typed where the editor's caret stands: at the start of the summary.
    ASSERT_TRUE(
        ui("type postCallSummaryEditor Pricing goes out Friday.", "typed postCallSummaryEditor"));
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_summary_editing"));
    ASSERT_TRUE(tap("postCallEditSummary"));
    const QString corrected = "Pricing goes out Friday." + summary;
    EXPECT_TRUE(shows("postCallSummaryText", corrected, 15s)) << out.mid(hungUp).constData();
    const auto edits = [&] {
        return sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                              "updateCallSummaryAiInsight");
    };
    ASSERT_TRUE(test::waitUntil([&] { return !edits().empty(); }, 10s));
    // Once: no second request comes, and the panel offers no second correction.
    EXPECT_TRUE(ui("text postCallEditSummary", "none postCallEditSummary", 10s));
    const auto sent = edits();
    ASSERT_EQ(sent.size(), 1u);
    const QJsonObject input = sent[0]["variables"].toObject()["input"].toObject();
    EXPECT_EQ(input["user_call_data_id"].toString(), cdr);
    EXPECT_EQ(input["content"].toString(), corrected);
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_summary_corrected"));
}

// Chromium on PATH, started headless with a profile of its own: its command line for `page`
// with `what` ("--dump-dom", "--screenshot=<file>"). Root (a container) needs its sandbox off.
// Saves through the desktop's save dialog titled `title` (an xdotool name pattern) as `target`;
// true once the file is there. The dialog takes keys once it has settled (its file list and the
// name's selection drawn): the name is typed then, and again while the dialog is still up and the
// file has not come, three times at most.
bool saveInTheDesktopDialog(test::X11Desktop& desktop, const QString& title,
                            const QString& target) {
    const auto visibleDialog = [&] {
        return desktop.run("xdotool", {"search", "--onlyvisible", "--name", title})
            .split('\n', Qt::SkipEmptyParts)
            .value(0);
    };
    QString dialog;
    if (!test::waitUntil(
            [&] {
                dialog = visibleDialog();
                return !dialog.isEmpty();
            },
            20s)) {
        ADD_FAILURE() << "no save dialog named " << title.toStdString();
        return false;
    }
    bool saved = false;
    for (int attempt = 0; attempt < 3 && !saved; ++attempt) {
        if ((attempt > 0 && visibleDialog() != dialog) || !desktop.settled(dialog, 20s))
            break;
        desktop.run("xdotool", {"windowactivate", "--sync", dialog});
        desktop.run("xdotool", {"key", "ctrl+a"});
        desktop.run("xdotool", {"type", target});
        desktop.run("xdotool", {"key", "Return"});
        saved = test::waitUntil([&] { return QFileInfo(target).size() > 0; }, 10s);
    }
    return saved || test::waitUntil([&] { return QFileInfo(target).size() > 0; }, 10s);
}

QStringList headlessChromium(const QString& profile, const QString& what, const QString& page) {
    QStringList arguments{"--headless",
                          "--disable-gpu",
                          "--no-first-run",
                          "--disable-background-networking",
                          "--disable-component-update",
                          "--disable-sync",
                          "--user-data-dir=" + profile,
                          "--virtual-time-budget=3000",
                          "--window-size=800,1000"};
    if (::geteuid() == 0)
        arguments << "--no-sandbox";
    return arguments << what << QUrl::fromLocalFile(page).toString();
}

// Summary texts the service took from a call's words, with markup in them: the export writes
// them as text, so the browser shows them and runs nothing of them.
const QString kHostileSummary = QStringLiteral(
    "Dana asked about <script>document.documentElement.dataset.ran='script'</script> tags "
    "and <img src=x onerror=\"document.documentElement.dataset.ran='onerror'\"> images.");
const QString kHostileActionItem =
    QStringLiteral("Send <b onmouseover=\"alert(1)\">pricing</b> & terms");

// The summary exported to an HTML page through the desktop's save dialog (the file chooser
// portal on the application's session bus, its GTK dialog on the X desktop), then opened in
// Chromium headless: the page holds the summary and the action item as the text they were, and
// neither the script nor the image's error handler ran.
TEST_F(SignedInForPostCallResults, TheExportedSummaryOpensInABrowserAsTextThatRunsNothing) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/packages.txt)";
    startPortal();
    if (IsSkipped() || HasFatalFailure())
        return;
    signInWithTheFeeds();
    if (HasFatalFailure())
        return;
    QString cdr;
    hangUpARecordedCall(cdr);
    if (HasFatalFailure())
        return;
    publishResults(cdr, kHostileSummary, QJsonArray{kHostileActionItem});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(shows("postCallSummaryText", kHostileSummary, 15s)) << out.mid(hungUp).constData();
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_markup_as_text"));

    // At the overview's foot, below the summary's sections.
    ASSERT_TRUE(ui("reveal postCallExportOverview", "revealed postCallExportOverview"));
    ASSERT_TRUE(tap("postCallExportOverview"));
    const QString target = world.path() + "/exported-overview.html";
    ASSERT_TRUE(saveInTheDesktopDialog(desktop, "Call Overview", target))
        << out.mid(hungUp).constData();

    QTemporaryDir profile;
    QProcess browser;
    browser.start(chromium, headlessChromium(profile.path(), "--dump-dom", target));
    ASSERT_TRUE(browser.waitForFinished(60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    ASSERT_TRUE(dom.contains("</body>")) << browser.readAllStandardError().constData();
    // The texts as text: the markup in them escaped, so it made no element.
    EXPECT_TRUE(dom.contains("Dana asked about &lt;script&gt;document.documentElement.dataset.ran"))
        << dom.toStdString();
    EXPECT_TRUE(dom.contains("&lt;img src=x onerror=")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("Send &lt;b onmouseover=")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<script")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<img")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("data-ran")) << dom.toStdString();

    const QString shot = shots() + "/assistant_e2e_export_in_chromium.png";
    QFile::remove(shot);
    QProcess picture;
    picture.start(chromium, headlessChromium(profile.path(), "--screenshot=" + shot, target));
    ASSERT_TRUE(picture.waitForFinished(60000));
    EXPECT_TRUE(QFile::exists(shot)) << picture.readAllStandardError().constData();
}

// An answer of the assistant whose text carries markup, asked in the panel of a contact: its
// card's Copy says "Copied" and puts the card's title and text on the desktop's clipboard, and
// its Export saves the card's page through the desktop's save dialog; Chromium headless shows
// the page with the answer as text and runs nothing of it. Both actions reach the analytics sink
// with the card, and the question with the contact's history.
TEST_F(SignedInOnADesktop, AnAnswersCardIsCopiedAndExportedAsAPageThatRunsNothing) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    if (chromium.isEmpty())
        GTEST_SKIP() << "chromium is not installed (scripts/packages.txt)";
    startPortal();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString sinkFolder = world.path() + "/sink";
    QProcess sink;
    sink.setProcessChannelMode(QProcess::MergedChannels);
    sink.start("node",
               {qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/sink.js",
                "--port", portText(port::kSandboxSink), "--folder", sinkFolder});
    ASSERT_TRUE(sink.waitForStarted(5000));
    const auto stopSink = qScopeGuard([&] {
        sink.terminate();
        sink.waitForFinished(5000);
    });
    ASSERT_TRUE(test::waitUntil(
        [&] { return curl({localUrl("http", port::kSandboxSink, "/__received")}).startsWith("["); },
        10s));
    overrides.insert("VENNARI_ANALYTICS_HOST", localUrl("http", port::kSandboxSink, "/"));

    ASSERT_TRUE(postContactsWithTheFarEnd());
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/assistant.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject area = QJsonDocument::fromJson(file.readAll()).object()["assistant"].toObject();
    QJsonObject prompts = area["prompts"].toObject();
    prompts["hostile"] = QJsonObject{{"reply", QJsonObject{{"answer", kHostileSummary}}}};
    area["prompts"] = prompts;
    // The contact's history: four calls in the report, the last one logged two days ago.
    area["reports"] = QJsonObject{
        {"demo-far", QJsonObject{{"data", QJsonArray{QJsonObject{{"contact_id", "demo-far"},
                                                                 {"contact_name", "Fara End"},
                                                                 {"total_count", 4},
                                                                 {"avg_sentiment", 72},
                                                                 {"sentiment_count", 4}}}},
                                 {"totalCount", 1}}}};
    const QJsonArray logged{QJsonObject{
        {"id", "far-log-1"},
        {"vennari_user_id", "user-1"},
        {"contact_id", "demo-far"},
        {"contact_name", "Fara End"},
        {"direction", "outbound"},
        {"created_on", QDateTime::currentDateTimeUtc().addDays(-2).toString(Qt::ISODate)}}};
    ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                      QString::fromUtf8(
                          QJsonDocument(QJsonObject{{"assistant", area}, {"callLogs", logged}})
                              .toJson(QJsonDocument::Compact)),
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("assistant"));
    signInOnHome();
    if (HasFatalFailure())
        return;

    ASSERT_TRUE(tap("tab_CONTACTS"));
    const qsizetype opened = out.size();
    ASSERT_TRUE(tap("contactInsights_demo-far", 20s)) << out.mid(opened).constData();
    ASSERT_TRUE(reportedSince(opened, "assistant opened", 20s)) << out.mid(opened).constData();
    ASSERT_TRUE(ui("type insightsInput any hostile words?", "typed insightsInput"));
    ASSERT_TRUE(tap("insightsSend"));
    ASSERT_TRUE(shows("replyCardActionLabel_0_0", "Copy", 15s)) << out.mid(opened).constData();
    EXPECT_TRUE(shows("replyCardActionLabel_0_1", "Export"));
    EXPECT_TRUE(grabAtRest("assistant_e2e_card_actions"));
    ASSERT_TRUE(tap("replyCardAction_0_0"));
    EXPECT_TRUE(shows("replyCardActionLabel_0_0", "Copied", 3s));
    EXPECT_TRUE(grab("assistant_e2e_card_copied"));
    // On the desktop's clipboard: the card's title and its text, as the desktop's paste key
    // puts them into the panel's input.
    ASSERT_TRUE(tap("insightsInput"));
    desktop.run("xdotool", {"key", "ctrl+v"});
    EXPECT_TRUE(ui("contains insightsInput " + kHostileSummary, "contains insightsInput yes", 5s))
        << out.mid(opened).constData();
    EXPECT_TRUE(ui("contains insightsInput Zaderarid", "contains insightsInput yes"));
    EXPECT_TRUE(grab("assistant_e2e_card_copy_pasted"));
    // Emptied again: the grown input would cover the card's Export.
    desktop.run("xdotool", {"key", "ctrl+a", "BackSpace"});
    ASSERT_TRUE(ui("contains insightsInput Dana", "contains insightsInput no", 5s));

    ASSERT_TRUE(tap("replyCardAction_0_1"));
    const QString target = world.path() + "/exported-card.html";
    ASSERT_TRUE(saveInTheDesktopDialog(desktop, "^Zaderarid$", target))
        << out.mid(opened).constData();

    QTemporaryDir profile;
    QProcess browser;
    browser.start(chromium, headlessChromium(profile.path(), "--dump-dom", target));
    ASSERT_TRUE(browser.waitForFinished(60000));
    const QString dom = QString::fromUtf8(browser.readAllStandardOutput());
    ASSERT_TRUE(dom.contains("</body>")) << browser.readAllStandardError().constData();
    EXPECT_TRUE(dom.contains("<div class=\"pin\">Kestra</div>")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("Dana asked about &lt;script&gt;document.documentElement.dataset.ran"))
        << dom.toStdString();
    EXPECT_TRUE(dom.contains("&lt;img src=x onerror=")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<script")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("<img")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("data-ran")) << dom.toStdString();
    const QString shot = shots() + "/assistant_e2e_card_export_in_chromium.png";
    QFile::remove(shot);
    QProcess picture;
    picture.start(chromium, headlessChromium(profile.path(), "--screenshot=" + shot, target));
    ASSERT_TRUE(picture.waitForFinished(60000));
    EXPECT_TRUE(QFile::exists(shot)) << picture.readAllStandardError().constData();

    // The sink's events of the two actions, with the card they took, and the question's with
    // what the panel knew of the contact.
    QStringList actions;
    QJsonObject asked;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            actions.clear();
            for (const auto& value :
                 QJsonDocument::fromJson(
                     curl({localUrl("http", port::kSandboxSink, "/__received")}))
                     .array()) {
                const QJsonObject entry = value.toObject();
                if (entry["path"].toString() != "/v1/track")
                    continue;
                QFile sent(sinkFolder + "/" + entry["file"].toString());
                if (!sent.open(QIODevice::ReadOnly))
                    continue;
                const QJsonObject body = QJsonDocument::fromJson(sent.readAll()).object();
                const QJsonObject properties = body["properties"].toObject();
                if (body["event"].toString() == "Ask RE Vuvoruzov Query Submitted")
                    asked = properties;
                if (body["event"].toString() != "Insight Prompt Answer Copy/Export")
                    continue;
                actions << properties["action"].toString() + "|" +
                               properties["card_title"].toString() + "|" +
                               properties["contact_id"].toString();
            }
            return actions.size() >= 2;
        },
        20s))
        << actions.join(", ").toStdString();
    EXPECT_EQ(actions, (QStringList{"copy|Zaderarid|demo-far", "export||demo-far"}));
    // The question's event with the contact's history as the panel showed it.
    EXPECT_EQ(asked["contact_id"], "demo-far");
    EXPECT_EQ(asked["pageSource"], "kestraInsightsPanel");
    EXPECT_EQ(asked["call_total"], "1 call · 3 months");
    EXPECT_EQ(asked["last_contact"], "2 days ago");
    EXPECT_EQ(asked["sentiment_label"], "Positive");
    EXPECT_EQ(asked["sentiment_value"], 72);
    EXPECT_FALSE(asked.contains("call_id")) << "no call: none is named";
}

// A desk with the built-in speaker (the sound server's default) and a headset beside it, each a
// null sink whose monitor tells what it plays.
class SignedInWithAHeadset : public SignedInApplication {
protected:
    static constexpr const char* kSpeaker = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    static constexpr const char* kHeadset = "jabra_evolve_65";
    SignedInWithAHeadset() {
        soundDevices = {
            "--sink",   QString(kSpeaker) + "=Built-in Audio Analog Stereo",
            "--sink",   QString(kHeadset) + "=Speakers (Jabra Evolve 65)",
            "--source", "alsa_input.pci-0000_00_1f.3.analog-stereo=Built-in Audio Analog Stereo"};
        // Its own runtime folder: another test's instance would take this start over.
        overrides.insert("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")));
        // ICE on loopback, where the relay listens, so the far end's tone reaches the sinks.
        overrides.insert("VENNARI_ICE_LOCAL_ADDRESSES", "127.0.0.1");
    }
    QString pactl(const QStringList& arguments) {
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulseServer);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start("pactl", arguments);
        process.waitForFinished(10000);
        return QString::fromUtf8(process.readAll());
    }
    void unplugHeadset() {
        for (const QString& line : pactl({"list", "short", "modules"}).split('\n'))
            if (line.contains(QString("sink_name=") + kHeadset))
                pactl({"unload-module", line.section('\t', 0, 0)});
    }
    void plugHeadset() {
        pactl({"load-module", "module-null-sink", QString("sink_name=") + kHeadset, "rate=44100",
               "sink_properties=\"device.description='Speakers (Jabra Evolve 65)'\""});
    }
    double speakerVolume() {
        // "Volume: front-left: 52429 /  80% / ...": the first percentage.
        const QString text = pactl({"get-sink-volume", kSpeaker});
        const int percent = text.indexOf('%');
        return percent < 0 ? -1 : text.left(percent).section(' ', -1).toDouble() / 100;
    }
    // The RMS amplitude and rough frequency of two seconds of each sink's monitor, recorded
    // together.
    std::vector<std::pair<double, double>> heard(const QStringList& sinks) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulseServer);
        std::vector<std::unique_ptr<QProcess>> records;
        for (const QString& sink : sinks) {
            records.push_back(std::make_unique<QProcess>());
            records.back()->setProcessEnvironment(env);
            records.back()->setStandardOutputFile(world.path() + "/" + sink + ".raw");
            records.back()->start("timeout", {"2", "parecord", "-d", sink + ".monitor", "--raw",
                                              "--format=s16le", "--channels=1", "--rate=8000"});
        }
        std::vector<std::pair<double, double>> sounds;
        for (qsizetype i = 0; i < sinks.size(); ++i) {
            records[size_t(i)]->waitForFinished(10000);
            QProcess stat;
            stat.start("sox", {"-t", "raw", "-r", "8000", "-e", "signed", "-b", "16", "-c", "1",
                               world.path() + "/" + sinks[i] + ".raw", "-n", "stat"});
            stat.waitForFinished(10000);
            const QString text = QString::fromUtf8(stat.readAllStandardError());
            const auto value = [&](const QString& label) {
                for (const QString& line : text.split('\n'))
                    if (line.startsWith(label))
                        return line.section(':', 1).trimmed().toDouble();
                return 0.0;
            };
            sounds.emplace_back(value("RMS     amplitude"), value("Rough   frequency"));
        }
        return sounds;
    }
    static bool loud(std::pair<double, double> sound) { return sound.first > 0.01; }
    static bool quiet(std::pair<double, double> sound) { return sound.first < 0.001; }
    // Whether the far end's tone (440 Hz) is heard on `sink` and nothing on `silent` (when
    // given), measured on their monitors.
    bool farEndHeardOn(const char* sink, const char* silent, std::chrono::milliseconds limit) {
        return test::waitUntil(
            [&] {
                QStringList sinks{sink};
                if (silent)
                    sinks << silent;
                const auto sound = heard(sinks);
                out += app.readAll();
                lastHeard = QString("far end on %1: RMS %2, %3 Hz")
                                .arg(sink)
                                .arg(sound[0].first)
                                .arg(sound[0].second);
                if (silent)
                    lastHeard += QString("; on %1: RMS %2").arg(silent).arg(sound[1].first);
                const bool tone = loud(sound[0]) && sound[0].second > 380 && sound[0].second < 500;
                return tone && (!silent || quiet(sound[1]));
            },
            limit);
    }
    QString lastHeard;  // what the last look at the sound server found, for a failure's message
    // The sink the application's stream `media` plays on ("" when it has none).
    QString streamSink(const QString& media) {
        QString index;
        for (const QString& block : pactl({"list", "sink-inputs"}).split("Sink Input #"))
            if (block.contains("media.name = \"" + media + "\""))
                for (const QString& line : block.split('\n'))
                    if (line.trimmed().startsWith("Sink:"))
                        index = line.section(':', 1).trimmed();
        for (const QString& line : pactl({"list", "short", "sinks"}).split('\n'))
            if (!index.isEmpty() && line.section('\t', 0, 0) == index)
                return line.section('\t', 1, 1);
        return {};
    }
    // Whether, since `from`, the call layer has moved the call's output to `sink` and the call's
    // tones play there.
    bool callAudioOn(qsizetype from, const char* sink, std::chrono::milliseconds limit) {
        return test::waitUntil(
            [&] {
                out += app.readAll();
                lastHeard = "tones on " + streamSink("DTMF tone");
                return test::holdsEvent(out, QString("call audio output ") + sink, from) &&
                       streamSink("DTMF tone") == sink;
            },
            limit);
    }
    // The first audio settings record the application stored, or an empty object.
    QJsonObject firstStoredRecord() {
        return QJsonDocument::fromJson(
                   reportedMatching(0, "audio settings stored (.*)").captured(1).toUtf8())
            .object();
    }
};

TEST_F(SignedInWithAHeadset, MovesTheCallToTheHeadsetAndBackAndRingsOnTheChosenDevice) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    // The first launch takes the sound server's own default.
    EXPECT_TRUE(
        reportedSince(0,
                      "audio defaults output \"Built-in Audio Analog Stereo\" input "
                      "\"Built-in Audio Analog Stereo\" ring \"Built-in Audio Analog Stereo\""))
        << out.constData();
    // The record it created: the system's devices at 0.8, no separate ring device.
    const QJsonObject record = firstStoredRecord();
    for (const char* key : {"outputDevice", "ringDevice", "inputDevice", "previousOutputDevice",
                            "previousInputDevice"})
        EXPECT_EQ(record[key].toString(), "Built-in Audio Analog Stereo") << key;
    for (const char* key : {"inputVolume", "outputVolume", "ringVolume"})
        EXPECT_EQ(record[key].toDouble(), 0.8) << key;
    EXPECT_EQ(record["useSeparateRingDevice"], QJsonValue(false));
    EXPECT_EQ(record["isBluetooth"], QJsonValue(false));
    EXPECT_FALSE(record.contains("userPreferredOutputDevice")) << "nothing chosen by the user yet";
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s))
        << peerLog("farend").toStdString();

    // 2000 answers; the call plays on the speaker the first launch chose: its tone is heard
    // there and not on the headset, and the call's own tones play there too.
    ASSERT_TRUE(shows("numberField", "")) << out.constData();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.constData();
    const qsizetype dialled = out.size();
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 30s)) << out.constData();
    EXPECT_TRUE(callAudioOn(dialled, kSpeaker, 20s)) << lastHeard.toStdString();
    EXPECT_TRUE(farEndHeardOn(kSpeaker, kHeadset, 20s)) << lastHeard.toStdString();

    // The call's AUDIO panel moves it to the headset at once, and right after the switch an
    // outside change of the level is put back.
    ASSERT_TRUE(tap("actionAudio"));
    const qsizetype chosen = out.size();
    ASSERT_TRUE(openThenTap("outputDeviceSelector", "dropdownOption_1")) << out.constData();
    ASSERT_TRUE(
        reportedMatching(chosen, "output volume guard armed \\(user selected output.*").hasMatch())
        << out.mid(chosen).constData();
    ASSERT_TRUE(reportedMatching(chosen, "call devices set output .*").hasMatch())
        << out.mid(chosen).constData();
    const double kept = speakerVolume();
    ASSERT_GT(std::abs(kept - 0.3), 0.05);
    pactl({"set-sink-volume", kSpeaker, "30%"});
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(speakerVolume() - kept) < 0.011; }, 6s))
        << speakerVolume() << " " << out.mid(chosen).constData();
    EXPECT_TRUE(callAudioOn(chosen, kHeadset, 20s)) << lastHeard.toStdString();
    EXPECT_TRUE(farEndHeardOn(kHeadset, kSpeaker, 20s)) << lastHeard.toStdString();

    // Unplugged mid-call: the call falls back to the speaker, and returns once it is back.
    const qsizetype unplugged = out.size();
    unplugHeadset();
    EXPECT_TRUE(reportedSince(unplugged, "audio fallback output \"Built-in Audio Analog Stereo\""))
        << out.mid(unplugged).constData();
    EXPECT_TRUE(callAudioOn(unplugged, kSpeaker, 15s)) << lastHeard.toStdString();
    EXPECT_TRUE(farEndHeardOn(kSpeaker, nullptr, 15s)) << lastHeard.toStdString();
    const qsizetype plugged = out.size();
    plugHeadset();
    EXPECT_TRUE(callAudioOn(plugged, kHeadset, 30s)) << lastHeard.toStdString();
    EXPECT_TRUE(farEndHeardOn(kHeadset, kSpeaker, 15s)) << lastHeard.toStdString();
    ASSERT_TRUE(grab("audio_settings_e2e_panel_in_call"));
    // The panel closes from its header and slides down; the call is hung up once the button
    // under it takes the tap.
    ASSERT_TRUE(tap("cAppBarCloseButton"));
    ASSERT_TRUE(test::waitUntil(
        [&] {
            tap("hangupButton", 1s);
            return shows("numberField", "", 1s);
        },
        20s))
        << out.constData();

    // The ring test on the headset: heard there, not on the speaker.
    ASSERT_TRUE(tap("sideMenuButton")) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return tap("settingsRow_audio", 1s); }, 20s));
    // The page slides in: its list is opened until its second row can be chosen.
    ASSERT_TRUE(openThenTap("ringDeviceSelector", "dropdownOption_1")) << out.constData();
    // The test rings for a few seconds: started again while it is not heard yet.
    std::vector<std::pair<double, double>> ring;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const qsizetype from = out.size();
            tap("ringTestButton");
            // The event follows the tap's answer: waited for, or the next tap would stop the
            // ring it reports.
            if (!reportedSince(from, "ring test playing on Speakers (Jabra Evolve 65)", 3s))
                return false;
            ring = heard({kHeadset, kSpeaker});
            return loud(ring[0]) && quiet(ring[1]);
        },
        30s))
        << "ring RMS " << (ring.empty() ? -1 : ring[0].first) << ": " << out.constData();
}

}  // namespace
}  // namespace vennari

namespace vennari {
namespace {

TEST_F(SignedInApplication, TheSideMenuSetsPresenceSavesCallSettingsAndSignsOut) {
    signInOnHome();
    if (HasFatalFailure())
        return;

    // The menu with the fetched user, and their own presence set to Busy at the service.
    ASSERT_TRUE(tap("sideMenuButton")) << out.constData();
    ASSERT_TRUE(shows("sideMenuName", "Alex Agent")) << out.constData();
    // The company the service's user record names, under the name.
    ASSERT_TRUE(shows("sideMenuCompany", "Example Test Co")) << out.constData();
    // The menu slides in: a tap on the chooser before it is there is lost, so it is tapped
    // until its list opens.
    ASSERT_TRUE(openThenTap("presenceStatusPill", "presenceStatusChoice1")) << out.constData();
    const auto graphqlRequests = [&] {
        return curl({localUrl("http", port::kGraphQL, "/__requests")});
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            for (const auto& body : sentOperations(graphqlRequests(), "updateUserPresenceStatus"))
                if (body["variables"].toObject()["input"].toArray().at(0).toObject()["status"] ==
                    "busy")
                    return true;
            return false;
        },
        10s));

    // Call settings: the desk phone for click-to-call, saved with the exact input.
    ASSERT_TRUE(tap("settingsRow_callSettings"));
    ASSERT_TRUE(openThenTap("dropdownField", "dropdownOption_0")) << out.constData();
    const qsizetype saving = out.size();
    ASSERT_TRUE(tap("callSettingsSave"));
    QJsonObject saved;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto bodies = sentOperations(graphqlRequests(), "updateUserCallActivity");
            if (!bodies.empty())
                saved = bodies.back()["variables"].toObject()["input"].toObject();
            return !bodies.empty();
        },
        10s));
    EXPECT_EQ(QJsonDocument(saved).toJson(QJsonDocument::Compact),
              R"({"alwaysForward":{"enabled":false,"externalPhoneNumber":""},)"
              R"("autoAnswer":false,"c2cOutboundCallDevice":"DESKPHONE",)"
              R"("ifBusyForward":{"enabled":false,"externalPhoneNumber":""}})");

    // The saved settings take the user back home once the service has answered (on loaded
    // cores that comes well after the request); there the menu signs out after its question.
    ASSERT_TRUE(reportedSince(saving, "page /vuruzev", 30s)) << out.mid(saving).constData();
    const qsizetype before = out.size();
    ASSERT_TRUE(test::waitUntil(
        [&] {
            return tap("logoutDialogConfirm", 1s) ||
                   ((tap("menuLogOut", 1s) ||
                     (tap("sideMenuButton", 1s) && tap("menuLogOut", 6s))) &&
                    tap("logoutDialogConfirm", 6s));
        },
        40s))
        << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(before, "page /logout")) << out.mid(before).constData();
}

// A colleague's client, subscribed to the company's presence feed on the real-time simulator,
// sees the user's Busy from the side menu as it is set: the sandbox publishes each presence
// change there, as the service does.
TEST_F(SignedInApplication, AColleagueSeesThePresenceSetInTheMenuLive) {
    const QString simulatorDir = world.path() + "/appsync";
    test::runWorldScript("appsync/appsync",
                         {"start", simulatorDir, portText(port::kAppSync), kApiKey});
    const auto stopSimulator = qScopeGuard([&] {
        QProcess::execute(test::worldScript("appsync/appsync"), {"stop", simulatorDir});
    });
    ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                      QString(R"({"realtimePublish":{"url":"%1","apiKey":"%2"}})")
                          .arg(localUrl("http", port::kAppSync, "/graphql"), kApiKey),
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("realtimePublish"));

    // The colleague: the real-time protocol over a socket of its own.
    const std::string endpoint = localUrl("ws", port::kAppSync, "/graphql/realtime").toStdString();
    QWebSocket colleague;
    QStringList frames;
    QObject::connect(&colleague, &QWebSocket::textMessageReceived,
                     [&](const QString& frame) { frames << frame; });
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({"graphql-ws"});
    colleague.open(QNetworkRequest(QUrl(QString::fromStdString(
                       AppSyncSubscriptionClient::realtimeApiUrl(endpoint, kApiKey)))),
                   options);
    ASSERT_TRUE(
        test::waitUntil([&] { return colleague.state() == QAbstractSocket::ConnectedState; }, 10s));
    colleague.sendTextMessage(QString::fromStdString(
        AppSyncSubscriptionClient::connectionInitMessage(endpoint, kApiKey)));
    const auto received = [&](const char* part) {
        return test::waitUntil(
            [&] {
                for (const QString& frame : frames)
                    if (frame.contains(part))
                        return true;
                return false;
            },
            10s);
    };
    ASSERT_TRUE(received("connection_ack")) << frames.join('\n').toStdString();
    const std::string host = AppSyncSubscriptionClient::endpointHost(endpoint);
    colleague.sendTextMessage(QString::fromStdString(AppSyncSubscriptionClient::startMessage(
        "colleague",
        "subscription P($customerId: String) { presenceSubscription(customerId: $customerId) "
        "{ userId status } }",
        nlohmann::ordered_json{{"customerId", "customer-1"}}, "", host, kApiKey)));
    ASSERT_TRUE(received("start_ack")) << frames.join('\n').toStdString();

    signInOnHome();
    if (HasFatalFailure())
        return;
    frames.clear();
    ASSERT_TRUE(tap("sideMenuButton")) << out.constData();
    ASSERT_TRUE(openThenTap("presenceStatusPill", "presenceStatusChoice1")) << out.constData();
    ASSERT_TRUE(received(R"("status":"busy")")) << frames.join('\n').toStdString();
    bool seen = false;
    for (const QString& frame : frames) {
        const auto message = QJsonDocument::fromJson(frame.toUtf8()).object();
        if (message["type"] != "data" || message["id"] != "colleague")
            continue;
        const auto event =
            message["payload"].toObject()["data"].toObject()["presenceSubscription"].toObject();
        seen = seen || (event["userId"] == "user-1" && event["status"] == "busy");
    }
    EXPECT_TRUE(seen) << frames.join('\n').toStdString();
    ASSERT_TRUE(grab("settings_app_presence_busy"));
    colleague.close();
}

// The rest of the menu's road: diagnostic logging switched on from the open menu (Ctrl+D) and
// set to the warning level on the developer options page, so the next mutation reaches the log
// file and no query does; always-forward to an external number saved with the exact input and
// still on after a restart; then sign-out from the menu and sign-in again.
TEST_F(SignedInApplication, LoggingForwardingAcrossARestartAndSigningOutAndInAgain) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    // The menu stays open under a page it opened; after a restart it is opened again. Its rows
    // take taps once it has slid in, which on loaded cores takes more than a second.
    const auto openMenuRow = [&](const QString& row) { return openThenTap("sideMenuButton", row); };

    // Ctrl+D on the open menu lists DEVELOPER OPTIONS; the page shows logging on.
    switchLoggingOn("WARN");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(grab("settings_app_developer_options"));
    ASSERT_TRUE(tap("cAppBarBack"));
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s));

    // Always-forward to an external number.
    ASSERT_TRUE(openMenuRow("settingsRow_callSettings")) << out.constData();
    ASSERT_TRUE(tap("alwaysForwardSwitch")) << out.constData();
    ASSERT_TRUE(tap("alwaysForwardType"));
    ASSERT_TRUE(tap("dropdownOption_0"));
    ASSERT_TRUE(ui("type alwaysForwardNumber 2025550143", "typed alwaysForwardNumber"));
    ASSERT_TRUE(grab("settings_app_forwarding_on"));
    ASSERT_TRUE(tap("callSettingsSave"));
    const auto graphqlRequests = [&] {
        return curl({localUrl("http", port::kGraphQL, "/__requests")});
    };
    QJsonObject saved;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto bodies = sentOperations(graphqlRequests(), "updateUserCallActivity");
            if (!bodies.empty())
                saved = bodies.back()["variables"].toObject()["input"].toObject();
            return !bodies.empty();
        },
        10s));
    const QJsonObject forward = saved["alwaysForward"].toObject();
    EXPECT_TRUE(forward["enabled"].toBool()) << QJsonDocument(saved).toJson().constData();
    // The number goes as the field shows it, in its country's mask.
    EXPECT_EQ(forward["externalPhoneNumber"].toString(), "+1 (202) 555-0143");
    EXPECT_TRUE(forward.contains("type")) << "a forwarding that is on says its type";
    EXPECT_FALSE(saved["ifBusyForward"].toObject().contains("type"));

    // The mutation is in the application's log file at the warning level; no query is.
    const auto logText = [&] {
        QByteArray text;
        QDirIterator files(home.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            // The application's hourly log files: "APP" and the hour.
            if (QFileInfo(file).fileName().startsWith("APP") && file.open(QIODevice::ReadOnly))
                text += file.readAll();
        }
        return text;
    };
    QByteArray logged;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            logged = logText();
            return logged.contains("GraphQL Mutation: mutation") &&
                   logged.contains("updateUserCallActivity");
        },
        15s))
        << "no logged mutation in the files under " << home.path().toStdString();
    EXPECT_FALSE(logged.contains("GraphQL Query:"));

    // A restart signs in by itself and shows the forwarding still on, with its number.
    ASSERT_NO_FATAL_FAILURE(restartSignedIn());
    ASSERT_TRUE(openMenuRow("settingsRow_callSettings")) << out.constData();
    ASSERT_TRUE(shows("alwaysForwardNumber", "+1 (202) 555-0143", 15s)) << out.constData();
    ASSERT_TRUE(grab("settings_app_forwarding_after_restart"));
    ASSERT_TRUE(tap("cAppBarBack"));
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s));

    // Sign-out from the menu, then the sign-in page again and the home screen after it.
    qsizetype before = out.size();
    ASSERT_TRUE(openMenuRow("menuLogOut"));
    // A tap on the row while the menu still slides may miss it: the row again until the
    // question shows.
    ASSERT_TRUE(openThenTap("menuLogOut", "logoutDialogConfirm")) << out.mid(before).constData();
    ASSERT_TRUE(reportedSince(before, "page /logout")) << out.mid(before).constData();
    ASSERT_TRUE(reportedSince(before, "page /login", 30s)) << out.mid(before).toStdString();
    // The sign-in reads its own output: the earlier sign-in's lines are in `out`.
    QByteArray again;
    ASSERT_TRUE(test::signInAsTheDemoUser(app, again, test::e2ePort(port::kDevTools)))
        << again.constData();
    before = out.size();
    out += again;
    EXPECT_TRUE(reportedSince(before, "page /vuruzev", 60s)) << out.mid(before).toStdString();
}

// Emergency addresses from the side menu: one added through the address search and the form,
// made active at the service, still the active one after a restart; a choice the service
// refuses leaves it active and says so.
TEST_F(SignedInApplication, AnEmergencyAddressFoundBySearchBecomesActiveAndStaysSoAfterARestart) {
    const QString fixtures = qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                             "/scripts/world/sandbox/fixtures/emergency.json";
    ASSERT_TRUE(curl({"-XPOST", "--data-binary", "@" + fixtures,
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("locations"));
    signInOnHome();
    if (HasFatalFailure())
        return;
    const auto openAddresses = [&] {
        return openThenTap("sideMenuButton", "settingsRow_emergency") &&
               waitForEvent("page /settings/emergency-information", 10s);
    };
    ASSERT_TRUE(openAddresses()) << out.constData();
    ASSERT_TRUE(shows("activeLocationName", "Head office")) << out.constData();

    ASSERT_TRUE(tap("addNewAddress"));
    ASSERT_TRUE(ui("type searchInput San Jose", "typed searchInput"));
    ASSERT_TRUE(tap("addressSuggestion_0", 15s)) << out.constData();
    ASSERT_TRUE(shows("pickedTitle", "200 E Santa Clara St,  San Jose"));
    ASSERT_TRUE(grab("emergency_app_search_picked"));
    ASSERT_TRUE(tap("addAddressDetails"));
    ASSERT_TRUE(shows("address1Input", "200 E Santa Clara St")) << out.constData();
    ASSERT_TRUE(ui("type addressTitleInput Home office", "typed addressTitleInput"));
    ASSERT_TRUE(tap("phoneDropdownField"));
    ASSERT_TRUE(tap("phoneOption_0"));
    ASSERT_TRUE(tap("stateChoiceDropdown"));
    ASSERT_TRUE(tap("dropdownOption_5"));  // California
    ASSERT_TRUE(tap("countryChoiceDropdown"));
    ASSERT_TRUE(tap("dropdownOption_0"));
    ASSERT_TRUE(grab("emergency_app_form"));
    ASSERT_TRUE(tap("emergencySave"));

    // Back on the list: the new address, made the active one.
    ASSERT_TRUE(shows("locationName_2", "Home office", 15s))
        << "running " << (app.state() == QProcess::Running) << " exit " << app.exitCode() << " "
        << curl({localUrl("http", port::kGraphQL, "/__requests")}).right(1500).constData();
    ASSERT_TRUE(tap("locationName_2"));
    ASSERT_TRUE(shows("activeLocationName", "Home office", 15s)) << out.constData();
    const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
    const auto created = sentOperations(requests, "createLocation");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(QJsonDocument(created[0]["variables"].toObject()["input"].toObject())
                  .toJson(QJsonDocument::Compact),
              R"({"address1":"200 E Santa Clara St","address2":"","city":"San Jose",)"
              R"("country":"US","e911Number":"+15550100102","isE911":true,"name":"Home office",)"
              R"("postalCode":"95113","state":"CA","type":"USER"})");
    ASSERT_TRUE(grab("emergency_app_list"));

    // A restart signs in by itself and shows the same active address.
    ASSERT_NO_FATAL_FAILURE(restartSignedIn());
    ASSERT_TRUE(openAddresses()) << out.constData();
    ASSERT_TRUE(shows("activeLocationName", "Home office", 15s)) << out.constData();

    // An edit left with Discard: the list shows again, loaded, not the form's state.
    ASSERT_TRUE(tap("editLocation_2"));
    ASSERT_TRUE(tap("emergencyDiscard")) << out.constData();
    ASSERT_TRUE(shows("activeLocationName", "Home office", 15s)) << out.constData();

    // The service refuses the next choice: the old one stays active, and the user is told.
    ASSERT_TRUE(curl({"-XPOST", "--data-binary", R"({"rejectLocationChoice":true})",
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("rejectLocationChoice"));
    ASSERT_TRUE(tap("locationName_0"));
    ASSERT_TRUE(shows("toastMessage", "Your emergency address was not changed. Please try again."))
        << out.constData();
    ASSERT_TRUE(shows("activeLocationName", "Home office"));
    ASSERT_TRUE(grab("emergency_app_refused"));
}

// The user's picture, picked in the profile editor through the desktop's file chooser (the
// portal's GTK dialog on the X desktop) and saved: after a restart the side menu's header and
// the profile page draw it (the sandbox keeps it as a data address, as it answers the fetch).
TEST_F(SignedInOnADesktop, APictureSavedInTheProfileEditorShowsInTheMenuAndProfileAfterARestart) {
    startPortal();
    if (IsSkipped() || HasFatalFailure())
        return;
    // A picture of the user's own: a green disc on white, so the screenshots show it plainly.
    const QString picture = world.path() + "/me.png";
    {
        QImage image(96, 96, QImage::Format_RGB32);
        image.fill(Qt::white);
        for (int y = 0; y < 96; ++y)
            for (int x = 0; x < 96; ++x)
                if ((x - 48) * (x - 48) + (y - 48) * (y - 48) < 40 * 40)
                    image.setPixelColor(x, y, QColor("#00aa7b"));
        ASSERT_TRUE(image.save(picture));
    }
    signInOnHome();
    if (HasFatalFailure())
        return;
    const auto openProfile = [&] {
        return test::waitUntil(
                   [&] {
                       return tap("sideMenuProfileTap", 1s) ||
                              (tap("sideMenuButton", 1s) && tap("sideMenuProfileTap", 4s));
                   },
                   30s) &&
               waitForEvent("page /profile", 10s);
    };
    // No picture yet: the header's placeholder, the profile's initials.
    ASSERT_TRUE(test::waitUntil([&] { return tap("sideMenuButton", 1s); }, 20s));
    ASSERT_TRUE(ui("width sideMenuAvatar_placeholder", "width sideMenuAvatar_placeholder 60"))
        << out.constData();
    ASSERT_TRUE(openProfile()) << out.constData();
    ASSERT_TRUE(ui("width profileAvatar_initials", "width profileAvatar_initials 80"));

    ASSERT_TRUE(tap("btnEditProfile"));
    ASSERT_TRUE(tap("profilePictureBox")) << out.constData();
    // Picked: the editor shows the picture.
    ASSERT_TRUE(pickInFileDialog("Profile picture", picture, [&] {
        return ui("width profilePicture", "width profilePicture 164", 1s);
    })) << out.constData();
    ASSERT_TRUE(grab("settings_app_profile_picture_picked"));
    ASSERT_TRUE(tap("navigateModalAction"));
    // The editor closes once the picture and then the names are saved.
    ASSERT_TRUE(ui("width profilePictureBox", "none profilePictureBox", 20s)) << out.constData();
    const auto pictures =
        sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), "updateUserImage");
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_EQ(pictures[0]["variables"].toObject()["input"].toObject()["fileType"], "image/png");

    // A restart signs in by itself; the header and the profile draw the saved picture.
    ASSERT_NO_FATAL_FAILURE(restartSignedIn());
    ASSERT_TRUE(test::waitUntil([&] { return tap("sideMenuButton", 1s); }, 20s));
    ASSERT_TRUE(ui("width sideMenuAvatar_picture", "width sideMenuAvatar_picture 60", 15s))
        << out.constData();
    ASSERT_TRUE(grabAtRest("settings_app_menu_picture_after_restart"));
    ASSERT_TRUE(openProfile()) << out.constData();
    ASSERT_TRUE(ui("width profileAvatar_picture", "width profileAvatar_picture 80", 15s))
        << out.constData();
    ASSERT_TRUE(grab("settings_app_profile_picture_after_restart"));
}

// With logging on at INFO, a greeting uploaded from a file (picked in the desktop's dialog) goes
// to the service inline, and none of its bytes is in the application's log files: the
// operation's line names its variables' sizes only.
TEST_F(SignedInOnADesktop, AnUploadedGreetingIsInNoLogFileWithLoggingOn) {
    startPortal();
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString greeting = world.path() + "/greeting.mp3";
    QProcess ffmpeg;
    ffmpeg.setProcessChannelMode(QProcess::MergedChannels);
    ffmpeg.start("ffmpeg", {"-loglevel", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:duration=2", "-q:a", "9", "-y", greeting});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAll().constData();
    QFile mp3(greeting);
    ASSERT_TRUE(mp3.open(QIODevice::ReadOnly));
    const QByteArray inline64 = mp3.readAll().toBase64();
    signInOnHome();
    if (HasFatalFailure())
        return;
    switchLoggingOn("INFO");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("cAppBarBack"));
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s));
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_voicemail")) << out.constData();
    ASSERT_TRUE(waitForEvent("page /voicemail", 10s)) << out.constData();
    ASSERT_TRUE(openThenTap("greetingSource", "dropdownOption_1")) << out.constData();
    ASSERT_TRUE(tap("greetingUpload")) << out.constData();
    std::vector<QJsonObject> uploads;
    ASSERT_TRUE(pickInFileDialog("Upload voicemail", greeting, [&] {
        uploads.clear();
        for (const QJsonObject& body : sentOperations(
                 curl({localUrl("http", port::kGraphQL, "/__requests")}), "updateUserPermissions"))
            if (body["variables"].toObject()["input"].toObject()["voicemail"].toObject().contains(
                    "audioFile"))
                uploads.push_back(body);
        return !uploads.empty();
    })) << out.right(3000).constData();
    EXPECT_EQ(uploads[0]["variables"]
                  .toObject()["input"]
                  .toObject()["voicemail"]
                  .toObject()["audioFile"]
                  .toString()
                  .toLatin1(),
              inline64)
        << "the greeting went inline";
    // The operation is logged, its file is not (a part of it would do to be found).
    QByteArray logged;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            logged.clear();
            const QDir support(home.path() + "/.local/share/Vennari");
            for (const QString& name : support.entryList({"APP_*", "SIP_*"}, QDir::Files))
                if (QFile file(support.filePath(name)); file.open(QIODevice::ReadOnly))
                    logged += file.readAll();
            return logged.contains("updateUserPermissions");
        },
        15s))
        << "logging at INFO wrote no line of the upload";
    EXPECT_FALSE(logged.contains(inline64.mid(inline64.size() / 2, 64)))
        << "the greeting's bytes are in a log file";
    EXPECT_TRUE(shows("greetingDelete", "Delete", 30s)) << out.right(3000).constData();
    EXPECT_TRUE(grab("voicemail_greeting_app_uploaded_with_logging_on"));
}

// The machine going to sleep and waking (a mocked logind's PrepareForSleep, which the runner
// hears) makes the memory monitor write its "sleep" and "wake" samples.
TEST_F(SignedInApplication, SleepAndWakeEachWriteAMemorySample) {
    const QByteArray sessionBefore = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray systemBefore = qgetenv("DBUS_SYSTEM_BUS_ADDRESS");
    const QByteArray sessionIdBefore = qgetenv("XDG_SESSION_ID");
    const auto restoreEnvironment = qScopeGuard([&] {
        for (const auto& [name, value] : {std::pair{"DBUS_SESSION_BUS_ADDRESS", sessionBefore},
                                          std::pair{"DBUS_SYSTEM_BUS_ADDRESS", systemBefore},
                                          std::pair{"XDG_SESSION_ID", sessionIdBefore}})
            if (value.isEmpty())
                qunsetenv(name);
            else
                qputenv(name, value);
    });
    test::DbusMockWorld logind;
    // Its system bus and session for the binary; the session bus stays the keyring's.
    for (const char* name : {"DBUS_SYSTEM_BUS_ADDRESS", "XDG_SESSION_ID"})
        overrides.insert(name, logind.environment().value(name));
    start();
    // log is the behaviour: the memory report is lines support reads
    ASSERT_TRUE(waitFor("MemoryMonitor: [startup]", 60s)) << out.constData();
    // The runner watches once the application is up; a sleep sent before it would be lost, so
    // it is sent again until its sample shows.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            logind.prepareForSleep(true);
            // log is the behaviour: the report's sample at the sleep
            return waitFor("MemoryMonitor: [sleep]", 2s);
        },
        30s))
        << out.constData();
    const qsizetype asleep = out.size();
    logind.prepareForSleep(false);
    // log is the behaviour: the report's sample at the wake
    ASSERT_TRUE(wroteSince(asleep, "MemoryMonitor: [wake]")) << out.mid(asleep).constData();
    // log is the behaviour: the report holds one sample a change
    EXPECT_EQ(out.count("MemoryMonitor: [sleep]"), 1) << "the tracker reports changes only";
}

// Voicemail drops from the side menu: the sandbox's drops listed, a text-to-speech drop made
// with its preview and saved at the service, and listed after the save.
TEST_F(SignedInApplication, AVoicemailDropIsPreviewedSavedAndListed) {
    const QString fixtures = qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                             "/scripts/world/sandbox/fixtures/voicemail_drops.json";
    ASSERT_TRUE(curl({"-XPOST", "--data-binary", "@" + fixtures,
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("voicemailDrops"));
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_voicemail")) << out.constData();
    ASSERT_TRUE(waitForEvent("page /voicemail", 10s)) << out.constData();
    // The page opens on its GREETING tab.
    ASSERT_TRUE(tap("voicemailDropTabHeader")) << out.constData();
    ASSERT_TRUE(tap("addDrop", 15s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /voicemail/add-edit-voicemail-drop", 10s));
    ASSERT_TRUE(ui("type dropNameInput Callback", "typed dropNameInput"));
    ASSERT_TRUE(ui("type dropMessageArea Sorry I missed you", "typed dropMessageArea"));
    ASSERT_TRUE(tap("dropGeneratePreview"));
    // Save is enabled once the service's preview is there.
    ASSERT_TRUE(shows("dropDeletePreview", "Delete", 15s)) << out.constData();
    ASSERT_TRUE(grab("voicemail_drop_app_preview"));
    ASSERT_TRUE(tap("dropSave"));
    const auto requests = [&] { return curl({localUrl("http", port::kGraphQL, "/__requests")}); };
    QJsonObject created;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto bodies = sentOperations(requests(), "createVoicemailDrop");
            if (!bodies.empty())
                created = bodies.back()["variables"].toObject()["input"].toObject();
            return !bodies.empty();
        },
        15s))
        << out.right(3000).constData();
    EXPECT_EQ(created["fileName"].toString(), "Callback");
    EXPECT_EQ(created["extensionType"].toString(), "TTS");
    EXPECT_EQ(created["ttsContent"].toString(), "Sorry I missed you");
    ASSERT_TRUE(waitForEvent("page /voicemail", 10s));
    ASSERT_TRUE(test::waitUntil(
        [&] { return sentOperations(requests(), "listUserVoiceMailDrop").size() >= 2; }, 15s));
    ASSERT_TRUE(grab("voicemail_drop_app_list"));
}

// A voicemail greeting recorded for ten seconds from the sound server's microphone and saved:
// the media service receives the recording with the user's token and converts it to an MP3 of
// about ten seconds, the service stores the converted key as the user's greeting, and the tab
// then plays it.
TEST_F(SignedInApplication, ARecordedGreetingIsConvertedByTheMediaServiceAndSaved) {
    startMediaService();
    if (HasFatalFailure())
        return;
    const QString media = mediaWorld;
    const QString base = overrides.value("VENNARI_MEDIA_BASE_URL");
    const QString ca = overrides.value("VENNARI_MEDIA_CA_FILE");
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_voicemail")) << out.constData();
    ASSERT_TRUE(waitForEvent("page /voicemail", 10s)) << out.constData();
    ASSERT_TRUE(openThenTap("greetingSource", "dropdownOption_2")) << out.constData();
    ASSERT_TRUE(tap("greetingStartRecording")) << out.constData();
    // Ten seconds of microphone are the recording's length, the test's input: counted in the
    // sound server's own samples, by a recording of the same microphone started after the
    // application's.
    QProcess beside;
    QProcessEnvironment sound = QProcessEnvironment::systemEnvironment();
    sound.insert("PULSE_SERVER", pulseServer);
    beside.setProcessEnvironment(sound);
    beside.start("parecord", {"-d", "@DEFAULT_SOURCE@", "--raw", "--format=s16le", "--channels=1",
                              "--rate=8000"});
    constexpr qint64 kTenSeconds = 10 * 8000 * 2;
    qint64 heard = 0;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            heard += beside.readAllStandardOutput().size();
            return heard >= kTenSeconds;
        },
        60s))
        << heard << " bytes of microphone\n"
        << beside.readAllStandardError().constData();
    beside.kill();
    beside.waitForFinished(5000);
    ASSERT_TRUE(tap("greetingStopRecording")) << out.constData();
    ASSERT_TRUE(grab("voicemail_greeting_app_stopped"));
    // For a failure: what the recorder, the media service and the greeting's holder said, what
    // the recorder's line last showed, and the media service's own log (a refused conversion
    // says why there).
    const auto said = [&] {
        QByteArray kept;
        for (const QByteArray& line : out.split('\n'))
            if (line.contains("Audio recorder") || line.contains("MediaService") ||
                line.contains("VoicemailGreeting") || line.contains("greetingRecorderLine"))
                kept = kept.right(6000) + line + '\n';
        QFile log(media + "/media.log");
        if (log.open(QIODevice::ReadOnly))
            kept += "media service:\n" + log.readAll().right(3000);
        return kept;
    };
    // Save is there once the recorder has ended its file, which a busy machine takes seconds to
    // do; it is tapped once, as a person would, and the saved greeting then shows.
    ASSERT_TRUE(shows("greetingRecorderLine", "Recording ready to save", 30s))
        << said().constData();
    ASSERT_TRUE(tap("greetingSaveRecording")) << said().constData();
    ASSERT_TRUE(shows("greetingDelete", "Delete", 60s)) << said().constData();
    ASSERT_TRUE(grab("voicemail_greeting_app_recorded"));

    const auto received =
        QJsonDocument::fromJson(curl({"--cacert", ca, base + "/__received"})).array();
    QStringList paths;
    QString converted;
    for (const auto& value : received) {
        const QJsonObject entry = value.toObject();
        paths << entry["path"].toString();
        EXPECT_TRUE(entry["token"].toBool()) << entry["path"].toString().toStdString();
        if (entry["path"].toString() == "/media/convert")
            converted = entry["converted"].toString();
    }
    EXPECT_EQ(paths, (QStringList{"/media/voicemail/greetings/wav", "/media/convert"}));
    ASSERT_FALSE(converted.isEmpty());
    QProcess probe;
    probe.start(test::privateTool("ffprobe"), {"-v", "error", "-show_entries", "format=duration",
                                               "-of", "csv=p=0", media + "/stored/" + converted});
    ASSERT_TRUE(probe.waitForFinished(20000));
    const double seconds = probe.readAllStandardOutput().trimmed().toDouble();
    EXPECT_GT(seconds, 8.0);
    EXPECT_LT(seconds, 13.0);
    const auto saved = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                      "updateUserPermissions");
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(saved.back()["variables"]
                  .toObject()["input"]
                  .toObject()["voicemail"]
                  .toObject()["s3Key"]
                  .toString(),
              converted);
}

// A conversation worked through the real binary against the sandbox: a thread opened from the
// MESSAGES tab, a message sent and a reaction to a message (the sandbox receives each with the
// exact variables), a message deleted through its menu; then a conversation link opened on the
// desktop finds the user's own thread and opens it.
class SignedInWithConversationsOnADesktop : public SignedInOnADesktop {
protected:
    void adjustCompany(QJsonObject& fixture) override { addConversations(fixture); }
    QByteArray requests() { return curl({localUrl("http", port::kGraphQL, "/__requests")}); }
    // The variables of the newest request of `operation` once one came; empty when none did.
    QJsonObject lastVariables(const QString& operation, std::size_t atLeast) {
        QJsonObject variables;
        test::waitUntil(
            [&] {
                const auto bodies = sentOperations(requests(), operation);
                if (bodies.size() < atLeast)
                    return false;
                variables = bodies.back()["variables"].toObject();
                return true;
            },
            15s);
        return variables;
    }
};

TEST_F(SignedInWithConversationsOnADesktop, SendsReactsDeletesAndOpensTheUsersThreadByLink) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(tap("threadRow_ch-bo", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(waitForEvent("page /messages/message-details", 10s));
    ASSERT_TRUE(shows("messagesTitle", "Bo Lin")) << out.right(3000).constData();
    ASSERT_TRUE(tap("messageBubble_bo-1", 20s)) << "the conversation's messages never showed";

    // A message typed and sent: the sandbox's sendChannelMessage has the channel and the text.
    ASSERT_TRUE(ui("type messagesInput See you at three", "typed messagesInput"));
    ASSERT_TRUE(tap("messagesSend"));
    const QJsonObject sent = lastVariables("sendChannelMessage", 1);
    EXPECT_EQ(
        sent,
        (QJsonObject{{"input", QJsonObject{{"channelId", "ch-bo"}, {"text", "See you at three"}}}}))
        << QJsonDocument(sent).toJson().constData();

    // A reaction to the user's own message goes out as the reaction's text to that message.
    ASSERT_TRUE(ui("menu messageBubble_bo-1", "menu opened messageBubble_bo-1"));
    ASSERT_TRUE(grab("messages_app_menu"));
    ASSERT_TRUE(tap("messagesMenuEmoji_0"));
    const QJsonObject reacted = lastVariables("sendChannelMessage", 2);
    const QJsonObject reaction = reacted["input"].toObject();
    EXPECT_EQ(reaction["channelId"].toString(), "ch-bo");
    EXPECT_TRUE(reaction["text"].toString().contains("Thanks, the quote is attached"))
        << QJsonDocument(reacted).toJson().constData();
    // Named after the user, so the thread's preview does not give it to the other party.
    EXPECT_TRUE(reaction["text"].toString().startsWith("Alex Agent reacted "))
        << QJsonDocument(reacted).toJson().constData();

    // A message deleted through its menu and the confirmation. The list may still be moving
    // after the reaction, so a tap that missed is taken again.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            ui("menu messageBubble_bo-1", "menu opened messageBubble_bo-1", 2s);
            tap("messagesMenuAction_Delete", 2s);
            return tap("messagesDialogDelete", 2s);
        },
        30s))
        << out.right(3000).constData();
    const QJsonObject deleted = lastVariables("deleteChannelMessages", 1);
    EXPECT_EQ(deleted, (QJsonObject{{"input", QJsonObject{{"messageIds", QJsonArray{"bo-1"}},
                                                          {"channelId", "ch-bo"}}}}))
        << QJsonDocument(deleted).toJson().constData();
    EXPECT_TRUE(test::waitUntil([&] { return !tap("messageBubble_bo-1", 1s); }, 10s))
        << "the deleted message is still shown";
    ASSERT_TRUE(grab("messages_app_conversation"));

    // Back on the keypad, a link to the other conversation opens the user's own thread.
    ASSERT_TRUE(tap("messagesBack"));
    ASSERT_TRUE(tap("tab_KEYPAD"));
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s));
    const qsizetype linked = out.size();
    openLink("vennari://conversations?channelId=ch-ann");
    EXPECT_TRUE(reportedSince(linked, "page /messages/message-details"))
        << out.mid(linked).constData();
    EXPECT_TRUE(shows("messagesTitle", "Ann Lee")) << out.mid(linked).constData();
    EXPECT_FALSE(sentOperations(requests(), "smsLogsV2").empty())
        << "the link's conversation was not checked with the service";
    ASSERT_TRUE(grab("messages_app_linked_thread"));
}

// A user without SMS permission is refused the MESSAGES tab and a conversation link with the
// same words, and no conversation page opens.
class SignedInWithoutSms : public SignedInWithConversationsOnADesktop {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        addConversations(fixture);
        changeUserSettings(fixture, [](QJsonObject& settings) { settings["sms"] = false; });
        // The sandbox's voicemail drops, their recordings at this test's media service.
        QFile drops(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                    "/scripts/world/sandbox/fixtures/voicemail_drops.json");
        ASSERT_TRUE(drops.open(QIODevice::ReadOnly));
        QByteArray text = drops.readAll();
        text.replace("https://127.0.0.1:7051/",
                     localUrl("https", port::kSandboxMedia, "/").toUtf8());
        fixture["voicemailDrops"] = QJsonDocument::fromJson(text).object()["voicemailDrops"];
        // A recorded call, whose recording is the media service's sample.
        fixture["callLogs"] = QJsonArray{QJsonObject{{"id", "ucd-recorded"},
                                                     {"call_id", "call-recorded"},
                                                     {"vennari_user_id", "user-1"},
                                                     {"user_name", "Alex Agent"},
                                                     {"contact_name", "Elena Garcia"},
                                                     {"contact_number", "+14155561227"},
                                                     {"direction", "outbound"},
                                                     {"call_type", "external"},
                                                     {"duration", 60},
                                                     {"is_missed_call", false},
                                                     {"is_recorded", true},
                                                     {"recording_duration", 60},
                                                     {"created_on", "2026-12-15T00:59:00.000Z"},
                                                     {"answered_on", "2026-12-15T00:59:00.000Z"}}};
        fixture["demoRecordingUrl"] =
            localUrl("https", port::kSandboxMedia, "/files/samples/call-recording.wav");
    }
};

TEST_F(SignedInWithoutSms, TheMessagesTabAndAConversationLinkAreRefused) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("tab_MESSAGES"));
    EXPECT_TRUE(shows("toastMessage", "You do not have permission to send messages."))
        << out.mid(before).constData();
    ASSERT_TRUE(grab("messages_app_refused"));
    openLink("vennari://conversations?channelId=ch-ann");
    EXPECT_TRUE(shows("toastMessage", "You do not have permission to send messages."));
    // Links are taken in turn: once the next one's page is up, the refused one has been handled.
    const qsizetype next = out.size();
    openLink("vennari://call_details?id=no-such-call");
    ASSERT_TRUE(reportedSince(next, "page /calls/call-details", 20s)) << out.mid(next).constData();
    for (const char* page : {"page /messages", "page /messages/message-details"})
        EXPECT_FALSE(test::holdsEvent(out, page, before)) << out.mid(before).constData();
}

// DEVELOPER OPTIONS of the running application: Ctrl+D in the open side menu lists the page, its
// buttons open the SIP and the app log viewers, each a window process of its own driven through
// its own pipe (ui_test_driver.h); the SIP viewer shows the real registration's messages, the app
// viewer a line appended to the live log and, opened again, a 50 MB log; the seven-day download
// writes a zip that Python's zipfile reads, deflated, without the file just past the week and
// without the registration's digest response.
class SignedInWithDeveloperOptions : public SignedInApplication {
protected:
    void SetUp() override {
        SignedInApplication::SetUp();
        pipes = world.path() + "/windows";
        QDir().mkpath(pipes);
        overrides.insert("VENNARI_UI_TEST_WINDOWS", pipes);
        support = home.path() + "/.local/share/Vennari";
        QDir().mkpath(support);
    }
    test::UiDriver window(long long id) { return test::UiDriver(app, out, id, pipes); }
    // The newest file of a kind in the support folder, as the viewers pick it.
    QString newest(const QString& kind) const {
        const auto files = QDir(support).entryInfoList({kind + "_*"}, QDir::Files, QDir::Time);
        return files.isEmpty() ? QString() : files.first().filePath();
    }
    void writeAged(const QString& name, const QByteArray& text, std::chrono::hours age) {
        QFile file(support + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        ASSERT_TRUE(file.flush());  // else the close's write dates the file now
        const QDateTime when = QDateTime::currentDateTime().addSecs(-age.count() * 3600);
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    QString pipes;
    QString support;
};

TEST_F(SignedInWithDeveloperOptions, OpenBothViewersOnTheLiveLogsAndDownloadTheWeek) {
    using std::chrono::hours;
    const QDateTime now = QDateTime::currentDateTime();
    const QString inside = "APP_" + now.addDays(-6).toString("yyyy_MM_dd") + "_09";
    const QString past = "APP_" + now.addDays(-8).toString("yyyy_MM_dd") + "_09";
    writeAged(inside, " six days ago, Main: inside the week\n", hours(24 * 6));
    writeAged(past, " eight days ago, Main: past the week\n", hours(24 * 7 + 1));

    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 10s)) << out.constData();
    // The registration's digest answer, as the SIP log holds it.
    QString response;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile sip(newest("SIP"));
            if (!sip.open(QIODevice::ReadOnly))
                return false;
            const auto match =
                QRegularExpression(R"re(Authorization: Digest [^\r\n]*response="(\w+)")re")
                    .match(QString::fromUtf8(sip.readAll()));
            response = match.captured(1);
            return !response.isEmpty();
        },
        15s));

    ASSERT_TRUE(tap("sideMenuButton"));
    ASSERT_TRUE(ui("keys Ctrl+D", "pressed Ctrl+D"));
    ASSERT_TRUE(tap("settingsRow_developer"));
    ASSERT_TRUE(waitForEvent("page /settings/developer-options", 10s)) << out.constData();
    ASSERT_TRUE(grab("developer_options_app"));

    // The SIP viewer: the registration's request and its challenge.
    ASSERT_TRUE(tap("viewSipLogsButton"));
    auto sipViewer = window(1);
    ASSERT_TRUE(sipViewer.shows("logViewerTitle", "SIP LOG", 30s)) << out.constData();
    EXPECT_TRUE(sipViewer.holds("logText", "REGISTER sip:", 10s));
    EXPECT_TRUE(sipViewer.holds("logText", "401 Unauthorized"));
    ASSERT_TRUE(
        sipViewer.ui("grab log_viewer_sip_app_window", "grabbed log_viewer_sip_app_window"));

    // The app viewer follows the live file: an appended line shows on its next read.
    ASSERT_TRUE(tap("viewAppLogsButton"));
    auto appViewer = window(2);
    ASSERT_TRUE(appViewer.shows("logViewerTitle", "APP LOG", 30s)) << out.constData();
    ASSERT_TRUE(appViewer.holds("logText", "AppBloc"));
    {
        QFile live(newest("APP"));
        ASSERT_TRUE(live.open(QIODevice::Append));
        live.write(" e2e, Test: a line appended to the live log\n");
    }
    QElapsedTimer appended;
    appended.start();
    ASSERT_TRUE(appViewer.holds("logText", "Test: a line appended to the live log", 10s));
    std::printf("appended line shown after %lld ms\n", (long long)appended.elapsed());
    ASSERT_TRUE(
        appViewer.ui("grab log_viewer_app_app_window", "grabbed log_viewer_app_app_window"));

    // The viewers write no log of their own into the main window's file.
    {
        QFile live(newest("APP"));
        ASSERT_TRUE(live.open(QIODevice::ReadOnly));
        EXPECT_EQ(live.readAll().count("===== APP LOG |"), 1) << live.fileName().toStdString();
    }

    // A 50 MB log, the newest file: the viewer opens on its end.
    const QString big = support + "/APP_" + now.toString("yyyy_MM_dd") + "_00";
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray line = QByteArray(" 50 MB log, Filler: ") + QByteArray(80, 'f') + "\n";
        for (qint64 written = 0; written < 50LL * 1024 * 1024; written += line.size())
            file.write(line);
        file.write(" 50 MB log, Test: the last line\n");
        ASSERT_TRUE(file.flush());
        ASSERT_TRUE(file.setFileTime(now.addSecs(3600), QFileDevice::FileModificationTime));
    }
    QElapsedTimer opening;
    opening.start();
    ASSERT_TRUE(tap("viewAppLogsButton"));
    auto bigViewer = window(3);
    ASSERT_TRUE(bigViewer.holds("logText", "Test: the last line", 60s)) << out.constData();
    std::printf("50 MB log shown after %lld ms\n", (long long)opening.elapsed());
    QFile::remove(big);

    // The week's download.
    ASSERT_TRUE(tap("downloadLogsButton"));
    const QString zip = home.path() + "/Downloads/logs_7_days.zip";
    ASSERT_TRUE(test::waitUntil([&] { return QFile::exists(zip); }, 30s)) << out.constData();
    ASSERT_TRUE(shows("developerOptionsMessageText",
                      "Logs for the last 7 days have been downloaded to your Downloads folder.",
                      10s))
        << out.constData();
    QProcess python;
    python.start("python3", {"-c", R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        text = z.read(info).decode("utf-8", "replace")
        print(info.filename, info.compress_type == zipfile.ZIP_DEFLATED,
              sys.argv[2] in text, "Authorization: Digest ***" in text)
)",
                             zip, response});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
    std::map<QString, QStringList> entries;
    for (const QString& line : QString::fromUtf8(python.readAllStandardOutput()).split('\n'))
        if (!line.isEmpty())
            entries[line.section(' ', 0, 0)] = line.section(' ', 1).split(' ');
    EXPECT_TRUE(entries.count(inside)) << "the file inside the week";
    EXPECT_FALSE(entries.count(past)) << "the file just past the week";
    EXPECT_FALSE(entries.count(QFileInfo(big).fileName()));
    bool maskedSip = false;
    for (const auto& [name, facts] : entries) {
        EXPECT_EQ(facts.value(0), "True") << name.toStdString() << " is deflated";
        EXPECT_EQ(facts.value(1), "False") << name.toStdString() << " holds the digest response";
        maskedSip = maskedSip || (name.startsWith("SIP_") && facts.value(2) == "True");
    }
    EXPECT_TRUE(maskedSip) << "no SIP log with its Authorization masked";
    ASSERT_TRUE(grab("developer_options_app_downloaded"));

    // The viewers are windows of the application: they end with it.
    QProcess children;
    children.start("pgrep", {"-P", QString::number(app.processId()), "-f", "multi_window"});
    ASSERT_TRUE(children.waitForFinished(5000));
    const QStringList viewers =
        QString::fromUtf8(children.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(viewers.size(), 3);
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    const auto running = [](const QString& pid) {
        QFile command("/proc/" + pid + "/cmdline");  // empty for a process that has ended
        return command.open(QIODevice::ReadOnly) && !command.readAll().isEmpty();
    };
    EXPECT_TRUE(
        test::waitUntil([&] { return std::none_of(viewers.begin(), viewers.end(), running); }, 10s))
        << viewers.join(' ').toStdString();
}

TEST_F(SignedInWithALogStore, FinishedHoursGoOutOnceMaskedAndRefusalsAreTriedAgainLater) {
    const QString day = QDateTime::currentDateTime().addDays(-1).toString("yyyy_MM_dd");
    const QString app10 = "APP_" + day + "_10", app11 = "APP_" + day + "_11",
                  sip10 = "SIP_" + day + "_10";
    const QByteArray appText = " " + day.toLatin1() + " 10:04:05.1, Main: start-up complete\n";
    const QByteArray digest = R"(response="5f3c9e1d7a")";
    writeLog(app10, appText);
    writeLog(app11, " " + day.toLatin1() + " 11:00:00.0, Main: still here\n");
    writeLog(sip10,
             "→ REGISTER sip:sandbox.test SIP/2.0\r\n"
             "Authorization: Digest username=\"1001\", realm=\"sandbox\", nonce=\"n\", " +
                 digest + "\r\nContent-Length: 0\r\n");
    ASSERT_TRUE(storeGet("/__received") == "[]");
    ASSERT_TRUE(curl({"--cacert", store + "/cert.pem", "-XPOST", "--data-binary",
                      QString(R"({"%1":[503],"%2":[403]})").arg(sip10, app11),
                      localUrl("https", port::kSandboxLogStore, "/__answers")})
                    .contains(sip10.toUtf8()));

    // The first sign-in's cycle runs before the user's SIP account is known, which every
    // presigned address names: the files wait for the next cycle.
    start();
    signIn();
    if (HasFatalFailure())
        return;
    const QByteArray skipped = "SIP upload skipped (no signed URL, will retry): " + sip10.toUtf8();
    // log is the behaviour: support reads why a log file was not sent
    ASSERT_TRUE(waitFor(skipped.constData(), 30s)) << out.constData();
    // log is the behaviour: support reads why no upload address was asked for
    EXPECT_TRUE(out.contains("Presigned URL skipped: SIP credentials unavailable"));
    ASSERT_TRUE(waitForEvent("backup credentials saved", 30s)) << out.constData();
    EXPECT_EQ(storeGet("/__received"), "[]");
    const auto restart = [&] { restartSignedIn(); };
    // A restart signs in by itself, with the stored account: the cycle sends the files. The
    // kinds go one after the other, oldest file first: once the SIP log is in, the cycle's
    // application logs are done.
    restart();
    if (HasFatalFailure())
        return;
    const auto done = [&](const QString& name) {
        return test::waitUntil(
            [&] {
                const auto tried = attempts()[name];
                return !tried.empty() && tried.back() == 200;
            },
            60s);
    };
    ASSERT_TRUE(done(sip10)) << out.constData();
    auto seen = attempts();
    EXPECT_EQ(seen[app10], std::vector<int>{200});
    EXPECT_EQ(seen[app11], std::vector<int>{403}) << "a refusal is not retried in its cycle";
    EXPECT_EQ(seen[sip10], (std::vector<int>{503, 200})) << "an unavailable store is retried";
    // log is the behaviour: support reads which upload failed
    ASSERT_TRUE(waitFor(("APP upload failed: " + app11).toUtf8().constData(), 10s));
    // log is the behaviour: support reads which upload is retried
    EXPECT_TRUE(out.contains(("Retrying upload for " + sip10).toUtf8()));
    for (const auto& [name, statuses] : seen)
        EXPECT_FALSE(name.contains(QDate::currentDate().toString("yyyy_MM_dd")) &&
                     name.endsWith(QTime::currentTime().toString("_hh")))
            << "the hour in progress went out: " << name.toStdString();
    EXPECT_EQ(storeGet("/files/" + app10), appText);
    const QByteArray sent = storeGet("/files/" + sip10);
    EXPECT_TRUE(sent.contains("Authorization: Digest ***\r\n")) << sent.constData();
    EXPECT_FALSE(sent.contains("5f3c9e1d7a")) << sent.constData();
    // log is the behaviour: no upload credential in what the console shows
    EXPECT_FALSE(out.contains("signature=")) << "a presigned address reached the console";

    // At the next start's cycle the refused file goes out; the others are not sent again.
    restart();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(done(app11)) << out.constData();
    seen = attempts();
    EXPECT_EQ(seen[app10], std::vector<int>{200});
    EXPECT_EQ(seen[sip10], (std::vector<int>{503, 200}));
    EXPECT_EQ(seen[app11], (std::vector<int>{403, 200}));
    for (const auto& [name, statuses] : seen)
        EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1) << name.toStdString();
}

// A spoken voicemail drop made on the drops page, then dropped into a call to 2000 from the
// call screen: the service names the call, the drop picker plays it, and 2000 hears the spoken
// message where it heard only the user's silent microphone before (sox on what 2000 received).
TEST_F(SignedInApplication, ASpokenDropDroppedIntoACallIsHeardByTheFarEnd) {
    curl({"-XPOST", "--data-binary",
          "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
              "/scripts/world/sandbox/fixtures/call_details.json",
          localUrl("http", port::kGraphQL, "/__data")});
    ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                      "{\"rtpengineNg\": \"127.0.0.1:" + portText(port::kRtpengineNg) + "\"}",
                      localUrl("http", port::kGraphQL, "/__data")})
                    .contains("rtpengineNg"));
    startMediaService();
    if (HasFatalFailure())
        return;
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_voicemail")) << out.constData();
    ASSERT_TRUE(waitForEvent("page /voicemail", 10s)) << out.constData();
    ASSERT_TRUE(tap("voicemailDropTabHeader")) << out.constData();
    // No drops yet: the empty list's own add button.
    ASSERT_TRUE(tap("addDropEmpty", 15s)) << out.constData();
    ASSERT_TRUE(ui("type dropNameInput Callback", "typed dropNameInput"));
    ASSERT_TRUE(ui("type dropMessageArea Hello, this is Sam from the sandbox. Please call me back.",
                   "typed dropMessageArea"));
    ASSERT_TRUE(tap("dropGeneratePreview"));
    ASSERT_TRUE(shows("dropDeletePreview", "Delete", 20s)) << out.right(3000).constData();
    const qsizetype saved = out.size();
    ASSERT_TRUE(tap("dropSave"));
    ASSERT_TRUE(reportedSince(saved, "page /voicemail", 20s)) << out.right(3000).constData();
    // Back to the side menu the page came from, and out of it to the keypad.
    ASSERT_TRUE(test::waitUntil([&] { return tap("cAppBarBack", 1s); }, 10s));
    ASSERT_TRUE(tap("sideMenuOutside", 10s)) << out.right(3000).constData();
    ASSERT_TRUE(ui("text sideMenuBarrier", "none sideMenuBarrier", 5s));
    // The panel has slid away: a key tapped meanwhile would land on its rows.
    ASSERT_TRUE(atRest());
    ASSERT_TRUE(shows("numberField", "", 15s)) << out.right(3000).constData();

    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.right(3000).constData();
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    // The control shows once the service has named the call.
    ASSERT_TRUE(tap("dropVoicemailButton", 15s)) << out.right(3000).constData();
    // The row's Drop shows under the pointer or after a tap of the row.
    ASSERT_TRUE(tap("voicemailDropSheetRow", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(shows("voicemailDropSheetDrop", "Drop"));
    ASSERT_TRUE(grab("voicemail_drop_app_in_call_picker"));
    const qsizetype dropped = out.size();
    ASSERT_TRUE(tap("voicemailDropSheetDrop"));
    const auto played = [&] {
        return sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                              "playVoicemailDrop");
    };
    ASSERT_TRUE(test::waitUntil([&] { return !played().empty(); }, 10s))
        << out.mid(dropped).constData();
    EXPECT_TRUE(
        played().back()["variables"].toObject()["input"].toObject()["callId"].toString().startsWith(
            "sbx-call-"));
    // The message lasts about four seconds, and the call stays up past its end: the relay says
    // when it has played the drop to its end and given the call the user's audio back.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const auto drops =
                QJsonDocument::fromJson(curl({"-XPOST", "--data-binary", "{}",
                                              localUrl("http", port::kGraphQL, "/__played-drops")}))
                    .array();
            return !drops.isEmpty() && drops.last()["played"].toBool();
        },
        30s))
        << out.mid(dropped).right(3000).constData();
    ASSERT_TRUE(grab("voicemail_drop_app_dropped"));
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(waitForEvent("call ended", 10s));

    // What 2000 received while the call carried sound: the user's microphone is silent here, so
    // speech in it is the drop (2000 writes its file while packets come, and once the call ends).
    std::vector<double> levels;
    const auto spoken = [&] {
        return std::count_if(levels.begin(), levels.end(), [](double l) { return l > 0.02; });
    };
    test::waitUntil(
        [&] {
            const QString folder = world.path() + "/farend/received/";
            for (const QString& file : QDir(folder).entryList({"*-dec.wav"}, QDir::Files))
                levels = levelsPerSecond(folder + file);
            return spoken() >= 2;
        },
        10s);
    QString shown;
    for (double level : levels)
        shown += QString::number(level, 'f', 4) + " ";
    EXPECT_GE(spoken(), 2) << "levels per second: " << shown.toStdString();
}

// The world with a microphone that hears a steady tone, as scripts/run gives the sandbox: the
// sound server's own sine source, which delivers its samples in two-second blocks.
class SignedInWithAToneMicrophone : public SignedInApplication {
protected:
    SignedInWithAToneMicrophone() {
        soundDevices = {"--sink", "speaker=Speaker", "--tone-source", "microphone"};
        // ICE on loopback, where the relay listens.
        overrides.insert("VENNARI_ICE_LOCAL_ADDRESSES", "127.0.0.1");
    }
    // The seconds of `peer`'s file of what it decoded from the application (closed at the
    // call's end) in which the tone is heard, as "t" and "." per second. The file is read again
    // until `wanted` seconds hold the tone: on loaded cores the peer takes the BYE, and closes
    // the file, well after the application sent it, and a file still being written reads short.
    QString heardSeconds(const QString& peer, int wanted, int& toned, double& lasted) {
        std::vector<double> levels;
        const auto count = [&] {
            toned = 0;
            for (double level : levels)
                toned += level > 0.02;
            return toned;
        };
        test::waitUntil(
            [&] {
                const QString folder = world.path() + "/" + peer + "/received/";
                for (const QString& file : QDir(folder).entryList({"*-dec.wav"}, QDir::Files))
                    levels = levelsPerSecond(folder + file);
                return !levels.empty() && count() >= wanted;
            },
            15s);
        QString map;
        for (double level : levels)
            map += level > 0.02 ? 't' : '.';
        count();
        lasted = double(levels.size());
        return map;
    }
    // The relay's count of the packets each side sent in the last call it closed (its final
    // statistics, one RTP line per side).
    std::vector<long> relayedPackets() {
        std::vector<long> counts;
        test::waitUntil(
            [&] {
                QFile file(world.path() + "/rtpengine/rtpengine.log");
                if (!file.open(QIODevice::ReadOnly))
                    return false;
                const QString log = QString::fromUtf8(file.readAll());
                const qsizetype last = log.lastIndexOf("Final packet stats");
                if (last < 0)
                    return false;
                counts.clear();
                static const QRegularExpression line(R"(-- Port .*, SSRC \w+, (\d+) p,)");
                for (const QString& text : log.mid(last).split('\n'))
                    if (const auto m = line.match(text); m.hasMatch() && !text.contains("RTCP"))
                        counts.push_back(m.captured(1).toLong());
                return counts.size() == 2;
            },
            10s);
        return counts;
    }
    // The far end heard the microphone for the whole call, and both ways carried as much.
    void expectHeardForTheWholeCall(const QString& peer, double callSeconds) {
        int toned = 0;
        double lasted = 0;
        const QString map = heardSeconds(peer, int(callSeconds) - 3, toned, lasted);
        EXPECT_GE(toned, int(callSeconds) - 3)
            << "of a call of " << callSeconds << " s, " << peer.toStdString() << " heard "
            << map.toStdString();
        const auto counts = relayedPackets();
        ASSERT_EQ(counts.size(), 2u);
        // Within a tenth, or two seconds' worth in a short call: each side starts sending at
        // its own step of the set-up.
        EXPECT_NEAR(double(counts[0]), double(counts[1]),
                    std::max(0.1 * double(std::max(counts[0], counts[1])), 100.0))
            << "the relay's packets each way: " << counts[0] << " and " << counts[1];
    }
};

// A minute's call to 2000: what 2000 decoded holds the microphone's tone for the whole minute,
// and the relay carried as many packets from the application as from 2000.
TEST_F(SignedInWithAToneMicrophone, ACallToTheFarEndCarriesTheMicrophoneForItsWholeMinute) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));
    ASSERT_TRUE(shows("numberField", "")) << out.constData();
    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.constData();
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    QElapsedTimer call;
    call.start();
    ASSERT_TRUE(callLasted(test::UiDriver(app, out), 60, 90s)) << logTail(out).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    const double seconds = call.elapsed() / 1000.0;
    // The watchdog saw the flow as it was (its reports come before the hang-up's).
    EXPECT_FALSE(test::holdsEvent(out, "outbound audio stalled")) << out.constData();
    expectHeardForTheWholeCall("farend", seconds);
}

// The caller's call answered from the inbound view and kept for a minute: the caller hears the
// microphone for the whole call, and the relay carried as much each way.
TEST_F(SignedInWithAToneMicrophone, AnAnsweredCallCarriesTheMicrophoneForTheWholeCall) {
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s));
    const QString target = "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
    ASSERT_TRUE(control("dial", target));
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    QElapsedTimer call;
    call.start();
    ASSERT_TRUE(callLasted(test::UiDriver(app, out), 60, 90s)) << logTail(out).constData();
    ASSERT_TRUE(tap("hangupButton"));
    const double seconds = call.elapsed() / 1000.0;
    expectHeardForTheWholeCall("caller", seconds);
}

// The media relay restarts during a call to 2000 while the signalling stays up, forgetting the
// call's media session: the call screen says the call is reconnecting, the call stays up and its
// audio comes back through an ICE restart: 2000 hears the microphone before and after the
// restart, and the restarted relay carries as much each way. (A relay still away when the ICE
// restart goes out gets it refused, which ends the call with 500 "Media Renegotiation Failed".)
TEST_F(SignedInWithAToneMicrophone, AMediaRelayRestartDuringACallBringsTheAudioBackBothWays) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_NO_FATAL_FAILURE(callTheFarEnd());
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << logTail(out).constData();
    test::UiDriver ui(app, out);
    // Seconds of the call with the relay up, counted once the call shows it recovered (the
    // wait after the restart is the call's last seconds), and how many of those 2000 must
    // hear: on a loaded machine the audio has come back up to 3.2 s after the screen said so.
    constexpr int kBefore = 6, kAfter = 12, kHeardAfter = kAfter - 5;
    ASSERT_TRUE(callLasted(ui, kBefore, 30s)) << logTail(out).constData();
    const qsizetype before = out.size();
    restartRelay();
    // The loss is met by an ICE restart, whether the ICE agent saw it (an immediate restart) or
    // the call found its media dead (shown as RECONNECTING... until the audio flows again). An
    // agent's restart into a relay that is already back can be over before the media counts
    // as dead, so the reconnecting status is not asked for; when shown, it is pictured. Told
    // by the application, as it can be over between two looks at the screen; the failure
    // says what the call did meanwhile.
    static const QRegularExpression told(
        "^vennari: event (call|ice|hung)|CallManager|RTCSession|Reconnect|ICE|PeerConnection");
    ASSERT_TRUE(reportedSince(before, "ice restart", 30s))
        << linesMatching(out, before, told).constData();
    if (reportedSince(before, "call status RECONNECTING...", 0ms)) {
        EXPECT_TRUE(grab("relay_restart_reconnecting"));
    }
    ASSERT_TRUE(ui.shows("callStatusLabel", "CALL IN PROGRESS", 40s))
        << linesMatching(out, before, told).constData();
    EXPECT_TRUE(grab("relay_restart_recovered"));
    EXPECT_FALSE(reportedSince(before, "call ended", 0ms)) << logTail(out.mid(before)).constData();
    const int recovered = shownCallSeconds(ui, "callTimerText");
    ASSERT_GE(recovered, kBefore) << logTail(out.mid(before)).constData();
    ASSERT_TRUE(callLasted(ui, recovered + kAfter, 30s)) << logTail(out.mid(before)).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    // 2000 heard the microphone with the relay up: before and after the restart (the moments
    // the relay was away leave no samples in what it decoded).
    int toned = 0;
    double lasted = 0;
    const QString map = heardSeconds("farend", kBefore + kHeardAfter, toned, lasted);
    EXPECT_GE(toned, kBefore + kHeardAfter) << "2000 heard " << map.toStdString();
    EXPECT_TRUE(map.endsWith(QString(kHeardAfter, 't'))) << "2000 heard " << map.toStdString();
    // What the restarted relay carried after the last restart, each way.
    const auto counts = relayedPackets();
    ASSERT_EQ(counts.size(), 2u);
    for (long count : counts)
        EXPECT_GE(count, kHeardAfter * 50)
            << "the relay's packets: " << counts[0] << " and " << counts[1];
    EXPECT_NEAR(double(counts[0]), double(counts[1]),
                0.1 * double(std::max(counts[0], counts[1])) + 100.0);
}

// The call header answers and declines a call away from the keypad: on the CALLS tab and on
// the profile page (outside the shell) 2001's call shows its caller in the header; answered
// there, it carries the microphone to 2001 and both ways through the relay for the whole call,
// and hangs up there; the next ring declined there is refused (603) and ends at 2001.
TEST_F(SignedInWithAToneMicrophone, TheCallHeaderAnswersAndDeclinesOnAnotherTabAndOutsideTheShell) {
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s));
    const QString target = "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
    // This world's caller sends no display name: the call is with its extension.
    const QString caller = company["caller"].toObject()["username"].toString();
    test::UiDriver ui(app, out);

    struct Place {
        const char* name;
        std::function<bool()> go;
        const char* item;  // an item of the place's page, and what it holds
        const char* holds;
    };
    const Place places[] = {
        {"the CALLS tab", [&] { return tap("tab_CALLS"); }, "callsPageTitle", "CALLS"},
        {"the profile page",
         [&] { return tap("tab_KEYPAD") && tap("sideMenuButton") && tap("sideMenuProfileTap"); },
         "profileName", "Alex"},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        const auto onPage = [&](std::chrono::milliseconds limit) {
            return ui.holds(place.item, place.holds, limit);
        };
        ASSERT_TRUE(place.go()) << out.constData();
        ASSERT_TRUE(onPage(15s)) << out.constData();

        // Answered from the header: the call is up and the page stays where it was.
        qsizetype before = out.size();
        ASSERT_TRUE(control("dial", target));
        ASSERT_TRUE(ui.holds("headerCallBadgeName", caller, 15s)) << out.mid(before).constData();
        EXPECT_TRUE(shows("headerCallBadgeDetail", "INCOMING CALL")) << out.mid(before).constData();
        ASSERT_TRUE(tap("callBadge_accept")) << out.mid(before).constData();
        ASSERT_TRUE(reportedSince(before, "call confirmed")) << out.mid(before).constData();
        QElapsedTimer call;
        call.start();
        EXPECT_TRUE(onPage(5s)) << "the page went away on answering";
        EXPECT_TRUE(ui.ui("text callBadge_hangup", "text callBadge_hangup", 5s));
        ASSERT_TRUE(callLasted(ui, 12, 30s, "headerCallBadgeDetail")) << logTail(out).constData();
        const qsizetype up = out.size();
        ASSERT_TRUE(tap("callBadge_hangup"));
        const double seconds = call.elapsed() / 1000.0;
        EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
        expectHeardForTheWholeCall("caller", seconds);
        // The post-call sheets go before the next ring.
        ASSERT_TRUE(ui.ui("text headerCallBadgeName", "none headerCallBadgeName", 15s));
        ui.tap("notesCancel", 5s);
        ASSERT_TRUE(onPage(3s) || (place.go() && onPage(15s))) << out.constData();

        // Declined from the header: refused at once, and the call ends at 2001.
        before = out.size();
        const qsizetype callerBefore = callerLog().size();
        ASSERT_TRUE(control("dial", target));
        ASSERT_TRUE(ui.holds("headerCallBadgeName", caller, 15s)) << out.mid(before).constData();
        ASSERT_TRUE(tap("callBadge_decline")) << out.mid(before).constData();
        EXPECT_TRUE(
            test::waitUntil([&] { return callerLog().mid(callerBefore).contains("603"); }, 10s))
            << callerLog().mid(callerBefore).toStdString();
        EXPECT_TRUE(ui.ui("text headerCallBadgeName", "none headerCallBadgeName", 10s));
    }
}

// The starts, in seconds from the recording's start, of the bursts of `hertz` in a recording
// of mono 16-bit samples at 16 kHz: the first 20 ms window whose amplitude at that frequency
// (Goertzel over a Hann window, 1 for a full-scale sine) passes `threshold` after at least half
// a second below it. `loudest` is the highest amplitude seen.
std::vector<double> toneBursts(const QByteArray& raw, double hertz, double threshold,
                               double& loudest) {
    constexpr int kRate = 16000, kWindow = 320;
    const auto* samples = reinterpret_cast<const int16_t*>(raw.constData());
    const qsizetype count = raw.size() / qsizetype(sizeof(int16_t));
    const double coefficient = 2 * std::cos(2 * M_PI * hertz / kRate);
    std::vector<double> starts;
    double lastLoud = -1;
    loudest = 0;
    for (qsizetype at = 0; at + kWindow <= count; at += kWindow) {
        double s1 = 0, s2 = 0, gain = 0;
        for (int n = 0; n < kWindow; ++n) {
            const double hann = 0.5 - 0.5 * std::cos(2 * M_PI * n / (kWindow - 1));
            gain += hann;
            const double s0 = samples[at + n] / 32768.0 * hann + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        const double amplitude =
            2 * std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2)) / gain;
        loudest = std::max(loudest, amplitude);
        const double time = double(at) / kRate;
        if (amplitude < threshold)
            continue;
        if (lastLoud < 0 || time - lastLoud > 0.5)
            starts.push_back(time);
        lastLoud = time;
    }
    return starts;
}

// `seconds` of `sink`'s monitor on the sound server `server`: mono 16-bit samples at 16 kHz.
QByteArray recordMonitor(const QString& server, const QString& sink, int seconds) {
    QProcess record;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("PULSE_SERVER", server);
    record.setProcessEnvironment(env);
    record.start("timeout", {QString::number(seconds), "parecord", "-d", sink + ".monitor", "--raw",
                             "--format=s16le", "--channels=1", "--rate=16000"});
    record.waitForFinished((seconds + 10) * 1000);
    return record.readAllStandardOutput();
}

// The network as the application sees it: the desktop's report (NetworkManager, a mock on the
// application's own system bus, which the desktop's network information reads) and the
// reachability probe's name server (one of the test's own, which a cut network silences). And a
// speaker whose monitor tells what the application plays.
class SignedInWhenTheNetworkDrops : public SignedInApplication {
protected:
    static constexpr const char* kSpeaker = "speaker";
    SignedInWhenTheNetworkDrops() : dns(test::e2ePort(port::kProbeDns), "127.0.0.1") {
        soundDevices = {"--sink", QString(kSpeaker) + "=Speaker", "--source",
                        "microphone=Microphone"};
        // ICE on loopback, where the relay listens, so the far end's tone reaches the speaker.
        overrides.insert("VENNARI_ICE_LOCAL_ADDRESSES", "127.0.0.1");
        overrides.insert("VENNARI_NETWORK_PROBE_HOST", "probe.example.test");
        overrides.insert("VENNARI_NETWORK_PROBE_DNS", "127.0.0.1:" + portText(port::kProbeDns));
    }
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        for (const QByteArray& line :
             test::runWorldScript("dbusmock",
                                  {"start", world.path() + "/dbusmock", "networkmanager"})
                 .split('\n'))
            if (line.startsWith("DBUS_SYSTEM_BUS_ADDRESS="))
                systemBus = QString::fromLatin1(line.mid(int(sizeof("DBUS_SYSTEM_BUS_ADDRESS"))));
        ASSERT_FALSE(systemBus.isEmpty());
        overrides.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus);
    }
    void TearDown() override {
        SignedInApplication::TearDown();
        QProcess::execute(test::worldScript("dbusmock"), {"stop", world.path() + "/dbusmock"});
    }
    // The network cut or back: NetworkManager's global state (connected to the internet, or
    // disconnected), and the probe's name server answering or not.
    void network(bool connected) {
        if (connected)
            dns.answer();
        else
            dns.silence();
        QProcess send;
        send.start("dbus-send",
                   {"--bus=" + systemBus, "--print-reply", "--dest=org.freedesktop.NetworkManager",
                    "/org/freedesktop/NetworkManager",
                    "org.freedesktop.DBus.Mock.SetGlobalConnectionState",
                    connected ? "uint32:70" : "uint32:20"});
        ASSERT_TRUE(send.waitForFinished(10000));
        ASSERT_EQ(send.exitCode(), 0) << send.readAllStandardError().constData();
    }
    // `seconds` of the speaker's monitor.
    QByteArray speakerMonitor(int seconds) { return recordMonitor(pulseServer, kSpeaker, seconds); }
    // The sound server's playback streams, for a failure's message.
    QString streams() {
        QProcess list;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulseServer);
        list.setProcessEnvironment(env);
        list.start("pactl", {"list", "sink-inputs"});
        list.waitForFinished(10000);
        return QString::fromUtf8(list.readAllStandardOutput());
    }
    test::DnsAnswerer dns;
    QString systemBus;
};

// The network drops mid-call: while the desktop reports it gone, the reconnection ping (80 ms
// of 2 kHz) plays every 2.5 s on the speaker, heard on its monitor; once the network is back
// the ping stops and the call goes on, the far end heard as before.
TEST_F(SignedInWhenTheNetworkDrops, ThePingPlaysEveryTwoAndAHalfSecondsUntilTheCallRecovers) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));
    ASSERT_TRUE(shows("numberField", "")) << out.constData();
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 15s)) << out.constData();
    double loudest = 0;
    // Connected: no ping.
    EXPECT_TRUE(toneBursts(speakerMonitor(3), 2000, 0.02, loudest).empty())
        << "2 kHz before the cut, at most " << loudest;

    const qsizetype cut = out.size();
    network(false);
    ASSERT_TRUE(reportedSince(cut, "offline", 20s)) << out.mid(cut).constData();
    std::vector<double> pings;
    // The recording starts anywhere in the ping's period: eight seconds hold three pings.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            pings = toneBursts(speakerMonitor(8), 2000, 0.02, loudest);
            return pings.size() >= 3;
        },
        40s))
        << pings.size() << " pings, loudest 2 kHz " << loudest
        << "; streams: " << streams().toStdString()
        << (out += app.readAll(), out.mid(cut).constData());
    for (size_t i = 1; i < pings.size(); ++i)
        EXPECT_NEAR(pings[i] - pings[i - 1], 2.5, 0.2) << "between ping " << i << " and the next";
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.mid(cut).constData();
    EXPECT_TRUE(grab("call_e2e_network_cut_pinging"));

    const qsizetype back = out.size();
    network(true);
    ASSERT_TRUE(reportedSince(back, "online", 20s)) << out.mid(back).constData();
    // The ping stops: a recording that holds none, while the far end's tone still plays.
    double farEnd = 0;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QByteArray heard = speakerMonitor(4);
            toneBursts(heard, 440, 0.01, farEnd);
            return toneBursts(heard, 2000, 0.02, loudest).empty() && farEnd > 0.01;
        },
        20s))
        << "loudest 2 kHz " << loudest << ", far end's 440 Hz " << farEnd;
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << out.mid(back).constData();
    EXPECT_TRUE(grab("call_e2e_network_back"));
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// A speaker whose monitor tells what the application plays, and the sandbox's voicemails.
class SignedInWithASpeaker : public SignedInApplication {
protected:
    static constexpr const char* kSpeaker = "speaker";
    SignedInWithASpeaker() {
        soundDevices = {"--sink", QString(kSpeaker) + "=Speaker", "--source",
                        "microphone=Microphone"};
    }
    void adjustCompany(QJsonObject& fixture) override {
        QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                   "/scripts/world/sandbox/fixtures/history.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray history = file.readAll();
        fixture["voicemails"] = QJsonDocument::fromJson(history).object()["voicemails"];
        // The queue calls, among them one that nobody took, with the caller's voicemail at this
        // test's media service.
        history.replace("https://127.0.0.1:7051/",
                        localUrl("https", port::kSandboxMedia, "/").toUtf8());
        fixture["queueLogs"] = QJsonDocument::fromJson(history).object()["queueLogs"];
        // An uploaded greeting at the media service (started by the test that plays it).
        QJsonObject users = fixture["users"].toObject();
        QJsonObject user = users["user-1"].toObject();
        user["voicemail"] = QJsonObject{
            {"enabled", true},
            {"type", "AUDIO"},
            {"audioLink", localUrl("https", port::kSandboxMedia, "/files/samples/voicemail-2.mp3")},
            {"voicemailToEmailAble", false}};
        users["user-1"] = user;
        fixture["users"] = users;
        // The sandbox's voicemail drops, their recordings at this test's media service.
        QFile drops(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                    "/scripts/world/sandbox/fixtures/voicemail_drops.json");
        ASSERT_TRUE(drops.open(QIODevice::ReadOnly));
        QByteArray text = drops.readAll();
        text.replace("https://127.0.0.1:7051/",
                     localUrl("https", port::kSandboxMedia, "/").toUtf8());
        fixture["voicemailDrops"] = QJsonDocument::fromJson(text).object()["voicemailDrops"];
        // A recorded call, whose recording is the media service's sample.
        fixture["callLogs"] = QJsonArray{QJsonObject{{"id", "ucd-recorded"},
                                                     {"call_id", "call-recorded"},
                                                     {"vennari_user_id", "user-1"},
                                                     {"user_name", "Alex Agent"},
                                                     {"contact_name", "Elena Garcia"},
                                                     {"contact_number", "+14155561227"},
                                                     {"direction", "outbound"},
                                                     {"call_type", "external"},
                                                     {"duration", 60},
                                                     {"is_missed_call", false},
                                                     {"is_recorded", true},
                                                     {"recording_duration", 60},
                                                     {"created_on", "2026-12-15T00:59:00.000Z"},
                                                     {"answered_on", "2026-12-15T00:59:00.000Z"}}};
        fixture["demoRecordingUrl"] =
            localUrl("https", port::kSandboxMedia, "/files/samples/call-recording.wav");
    }
    // Taps the shown player's play button until it fetches its recording (the button takes a
    // tap once the player has its link), then waits until the speaker's monitor hears it and
    // the player has run to its end; `what` names the player for a failure.
    void playsToItsEnd(const char* what) {
        SCOPED_TRACE(what);
        const qsizetype from = out.size();
        ASSERT_TRUE(test::waitUntil(
            [&] {
                return tap("audioPlayerToggle", 5s) &&
                       reportedMatching(from, "audio fetched .*", 3s).hasMatch();
            },
            30s))
            << out.mid(from).constData();
        double loudest = 0;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                loudest = std::max(loudest, heard(1));
                return loudest > 0.01;
            },
            20s))
            << "RMS " << loudest << "\n"
            << out.mid(from).constData();
        QString time;
        EXPECT_TRUE(test::waitUntil(
            [&] {
                time = playerTime();
                const auto halves = time.split(" / ");
                return halves.size() == 2 && halves[0] == halves[1] && halves[1] != "00:00";
            },
            30s))
            << time.toStdString() << "\n"
            << out.mid(from).constData();
    }
    // The RMS amplitude (1 for a full-scale square) of `seconds` of the speaker's monitor.
    double heard(int seconds) {
        const QByteArray raw = recordMonitor(pulseServer, kSpeaker, seconds);
        const auto* samples = reinterpret_cast<const qint16*>(raw.constData());
        const qsizetype count = raw.size() / 2;
        double sum = 0;
        for (qsizetype i = 0; i < count; ++i)
            sum += double(samples[i]) * samples[i];
        return count > 0 ? std::sqrt(sum / double(count)) / 32768.0 : 0;
    }
    // The time the shown player shows ("00:01 / 00:04"), or an empty text while none shows;
    // asked at the driver's own pace (a text it never shows is asked for once first).
    QString playerTime() {
        const QString prefix = "text audioPlayerTime ";
        test::UiDriver driver(app, out);
        driver.ui("text audioPlayerTime", "text audioPlayerTime -", 1ms);
        const QString answer = driver.ask("text audioPlayerTime");
        return answer.startsWith(prefix) ? answer.mid(prefix.size()).trimmed() : QString();
    }
};

// An opened voicemail, a recorded call's details, an abandoned queue call's voicemail, the user's
// uploaded greeting and a voicemail drop's details play the media service's recordings from the
// links the service gives: the speaker's monitor hears each, and each player runs to its end (its
// time reads its length twice).
TEST_F(SignedInWithASpeaker, EachPlayerPlaysItsRecordingToItsEndOnTheSpeaker) {
    startMediaService();
    if (HasFatalFailure())
        return;
    const QJsonObject links{{"storage-demo-3", localUrl("https", port::kSandboxMedia,
                                                        "/files/samples/voicemail-1.mp3")}};
    ASSERT_TRUE(postData({{"voicemailLinks", links}}).contains("voicemailLinks"));
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(tap("callsTab_voicemail", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("voicemailRowSummary_vm-demo-3", 20s)) << out.right(3000).constData();
    playsToItsEnd("a voicemail");
    EXPECT_TRUE(grab("voicemail_played_e2e"));
    if (HasFatalFailure())
        return;
    // The delete question covers the page and its tab bar: a tap on another tab only puts the
    // question away, and the calls page stays.
    ASSERT_TRUE(tap("deleteVoicemail_vm-demo-3", 10s)) << out.right(3000).constData();
    ASSERT_TRUE(shows("cancelDeleteVoicemail", "Cancel", 10s)) << out.right(3000).constData();
    EXPECT_TRUE(grab("voicemail_delete_question_e2e"));
    ASSERT_TRUE(tap("tab_CONTACTS"));
    EXPECT_FALSE(tap("cancelDeleteVoicemail", 1s)) << "the question stayed";

    // A recorded call's details, from its row in the history.
    ASSERT_TRUE(tap("callsTab_direct"));
    ASSERT_TRUE(tap("callRowSummary_call-recorded", 20s)) << out.right(3000).constData();
    ASSERT_TRUE(tap("detailsAction_call-recorded", 10s)) << out.right(3000).constData();
    ASSERT_TRUE(reportedMatching(0, "call details recording found .+", 20s).hasMatch())
        << out.right(3000).constData();
    playsToItsEnd("a call's recording");
    EXPECT_TRUE(grab("call_recording_played_e2e"));
    if (HasFatalFailure())
        return;

    // An abandoned queue call's details play the voicemail the caller left.
    ASSERT_TRUE(tap("callDetailsBack")) << out.right(3000).constData();
    ASSERT_TRUE(tap("callsTab_queues", 10s)) << out.right(3000).constData();
    // A queue row is keyed by its interaction.
    const QString queueRow = "int-demo-2";
    ASSERT_TRUE(tap("callRowSummary_" + queueRow, 20s)) << out.right(3000).constData();
    const qsizetype queueCall = out.size();
    ASSERT_TRUE(tap("detailsAction_" + queueRow, 10s)) << out.right(3000).constData();
    playsToItsEnd("a queue call's voicemail");
    EXPECT_TRUE(
        reportedMatching(queueCall, "audio fetched \\S*/files/samples/queue-voicemail.wav", 1s)
            .hasMatch())
        << out.mid(queueCall).constData();
    EXPECT_TRUE(grab("queue_voicemail_played_e2e"));
    if (HasFatalFailure())
        return;

    // The user's uploaded greeting, on the voicemail settings' greeting tab.
    ASSERT_TRUE(tap("tab_KEYPAD"));
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_voicemail")) << out.constData();
    ASSERT_TRUE(waitForEvent("page /voicemail", 10s)) << out.constData();
    playsToItsEnd("the greeting");
    EXPECT_TRUE(grab("greeting_played_e2e"));
    if (HasFatalFailure())
        return;

    // A voicemail drop's details, from its tile's menu.
    ASSERT_TRUE(tap("voicemailDropTabHeader")) << out.constData();
    ASSERT_TRUE(openThenTap("dropMenuButton", "dropViewDetails")) << out.constData();
    playsToItsEnd("a voicemail drop");
    EXPECT_TRUE(grab("voicemail_drop_played_e2e"));
}

// The registrar puts the calling number the service holds for a user on that user's INVITEs, as
// the service's SIP edge does; the far ends log every SIP message they receive.
class SignedInWithCallerIdAtTheEdge : public SignedInApplication {
protected:
    void adjustPeers(QProcessEnvironment& env) override {
        env.insert("KAMAILIO_SERVICE_RPC", "1");
        env.insert("BARESIP_SIP_TRACE", "1");
    }
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        // The dial pad's Audio Setup banner has tests of its own; here it would cover the
        // caller-ID box whenever the audio settings' defaults are written before the dial pad
        // looks at them, as on starved cores.
        const QString support = home.path() + "/.local/share/Vennari";
        ASSERT_TRUE(QDir().mkpath(support));
        platform::openPlainPreferences((support + "/preferences.bin").toStdString())
            ->set(AudioSettingsPrefs::kBannerKey, platform::PreferenceValue(true));
        const QJsonObject edge{{"callerIdRpc", localUrl("http", port::kKamailioApp + 1, "/RPC")}};
        ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                          QString::fromUtf8(QJsonDocument(edge).toJson(QJsonDocument::Compact)),
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("callerIdRpc"));
    }
    // The P-Asserted-Identity of each INVITE 2000 has received, in order.
    QStringList assertedAtTheFarEnd() const {
        QStringList found;
        bool invite = false;
        for (const QString& line : peerLog("farend").split('\n')) {
            if (line.startsWith("INVITE sip"))
                invite = true;
            else if (line.trimmed().isEmpty())
                invite = false;
            else if (invite && line.startsWith("P-Asserted-Identity:", Qt::CaseInsensitive))
                found << line.section(':', 1).trimmed();
        }
        return found;
    }
};

// The caller-ID sheet on the dial pad lists the user's numbers; the one picked becomes the
// user's default at the service, and the next call goes out with it: 2000 receives the INVITE
// with that number as its P-Asserted-Identity.
TEST_F(SignedInWithCallerIdAtTheEdge, TheNumberPickedInTheCallerIdSheetIsOnTheNextInvite) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(test::waitUntil([&] { return peerLog("farend").contains("200 OK"); }, 10s));
    ASSERT_TRUE(shows("numberField", "")) << out.constData();
    ASSERT_TRUE(tap("callerIdButton"));
    // The sheet slides up with the user's numbers, by name: Main line (the default), Sales.
    ASSERT_TRUE(tap("callerIdRow_1", 15s)) << out.right(3000).constData();
    const auto sent = [&] {
        return sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                              "updateUserDDI");
    };
    ASSERT_TRUE(test::waitUntil([&] { return !sent().empty(); }, 15s))
        << out.right(3000).constData();
    const QString chosen = sent()
                               .back()["variables"]
                               .toObject()["input"]
                               .toObject()["settings"]
                               .toObject()["defaultOutboundCallerId"]
                               .toString();
    EXPECT_EQ(chosen, "+15550100102");
    // The pick closes the sheet, and the selector above the number names it at once.
    ASSERT_TRUE(ui("text callerIdSheet", "none callerIdSheet", 10s)) << out.right(3000).constData();
    EXPECT_TRUE(shows("callerIdName", "Sales")) << out.right(3000).constData();
    // log is the behaviour: the view engine reports a failing handler of the sheet only there
    EXPECT_FALSE(out.contains("CallerIdSheet.qml")) << out.constData();
    EXPECT_TRUE(grabAtRest("dial_e2e_caller_id_chosen"));
    // The call below is the next one after the service has answered the pick.
    const auto answered = [&] {
        for (const auto& value :
             QJsonDocument::fromJson(curl({localUrl("http", port::kGraphQL, "/__requests")}))
                 .array()) {
            const QJsonObject request = value.toObject();
            if (request["body"].toString().contains("updateUserDDI(input:") &&
                request["answered"].toBool())
                return true;
        }
        return false;
    };
    ASSERT_TRUE(test::waitUntil(answered, 15s)) << out.right(3000).constData();

    for (const char* key : {"keypadKey_2", "keypadKey_0", "keypadKey_0", "keypadKey_0"})
        ASSERT_TRUE(tap(key)) << key;
    ASSERT_TRUE(shows("numberField", "2000")) << out.right(3000).constData();
    ASSERT_TRUE(tap("callButton"));
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.right(3000).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !assertedAtTheFarEnd().isEmpty(); }, 10s))
        << peerLog("farend").toStdString();
    EXPECT_EQ(assertedAtTheFarEnd().value(0), "<sip:" + chosen + "@127.0.0.1>")
        << peerLog("farend").toStdString();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// The service's side of a supervisor's session: the registrar marks the call the service places
// to the supervisor with the session's headers (set through its JSON-RPC, as the service's SIP
// edge does), and the caller far end (2001) is that leg, playing 1 kHz: the agent's call as the
// service hands it to the supervisor. A stopMWB the GraphQL endpoint accepts hangs that leg up.
// The supervisor's microphone hears 440 Hz, the speaker's monitor tells what the supervisor hears.
class SignedInAsASupervisor : public SignedInApplication {
protected:
    static constexpr const char* kSpeaker = "speaker";
    // Where the service's leg plays what it receives (baresip stops writing its received file at
    // the first re-INVITE of a call).
    static constexpr const char* kServiceLeg = "serviceleg";
    SignedInAsASupervisor() {
        soundDevices = {"--sink",        QString(kSpeaker) + "=Speaker",
                        "--sink",        QString(kServiceLeg) + "=Service leg",
                        "--tone-source", "microphone"};
        overrides.insert("VENNARI_ICE_LOCAL_ADDRESSES", "127.0.0.1");
    }
    void adjustPeers(QProcessEnvironment& env) override { env.insert("KAMAILIO_SERVICE_RPC", "1"); }
    void adjustCaller(QProcessEnvironment& env) override {
        env.insert("BARESIP_TONE_HZ", "1000");
        env.insert("BARESIP_PLAYER", "alsa,pulse");
        env.insert("PULSE_SERVER", pulseServer);
        env.insert("PULSE_SINK", kServiceLeg);
    }
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        const QJsonObject leg{{"mwbServiceLeg", "127.0.0.1:" + portText(port::kCaller + 2)}};
        ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                          QString::fromUtf8(QJsonDocument(leg).toJson(QJsonDocument::Compact)),
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("mwbServiceLeg"));
    }
    // A JSON-RPC command to the registrar; its answer.
    QJsonObject edge(const QString& method, const QJsonArray& params) {
        const QJsonObject call{
            {"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", 1}};
        return QJsonDocument::fromJson(
                   curl({"-XPOST", "--data-binary",
                         QString::fromUtf8(QJsonDocument(call).toJson(QJsonDocument::Compact)),
                         localUrl("http", port::kKamailioApp + 1, "/RPC")}))
            .object();
    }
    // The amplitude of `hertz` in `seconds` of `sink`'s monitor.
    double heardOn(const char* sink, double hertz, int seconds = 2) {
        double loudest = 0;
        toneBursts(recordMonitor(pulseServer, sink, seconds), hertz, 1, loudest);
        return loudest;
    }
};

// The service calls the supervisor with the session's headers; answered, the call screen shows
// MONITOR, WHISPER and BARGE with the announced mode lit. Each tap switches the session at the
// service (modifyMWB with the session's ids), the red button ends it there (stopMWB), and the
// service's hang-up of its leg ends the call. Through every mode the supervisor hears the
// service's leg and the leg receives the supervisor's microphone: the sandbox has no bridge that
// mixes the agent's call, so who hears the supervisor in each mode is the service's to decide and
// is not measured here.
TEST_F(SignedInAsASupervisor, SwitchesMonitorWhisperBargeAtTheServiceAndEndsTheSessionThere) {
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s))
        << callerLog().toStdString();

    const QJsonObject marked =
        edge("htable.sets",
             {"invitehdrs", "demo", "X-Mwb-Mode: MWB-M\r\nX-Mwb-Destcallid: agent-call-7\r\n"});
    ASSERT_FALSE(marked.contains("error")) << QJsonDocument(marked).toJson().constData();
    const qsizetype before = out.size();
    ASSERT_TRUE(control("dial", "sip:demo@127.0.0.1"));
    // The edge's headers make it the supervisor's call: the mode tiles below show for it, and
    // the session requests name its destination call.
    ASSERT_TRUE(reportedSince(before, "call incoming")) << out.mid(before).constData();
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.mid(before).constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.mid(before).constData();

    struct Mode {
        const char* name;
        const char* shot;
    };
    const Mode modes[] = {
        {"MONITOR", "mwb_e2e_monitor"}, {"WHISPER", "mwb_e2e_whisper"}, {"BARGE", "mwb_e2e_barge"}};
    QStringList expected;
    for (const Mode& mode : modes) {
        const QString tile = QString("mwbMode_") + mode.name;
        if (QString(mode.name) != "MONITOR") {
            ASSERT_TRUE(tap(tile)) << out.right(3000).constData();
            expected << QString(mode.name) + " user-1/agent-call-7";
            EXPECT_TRUE(
                test::waitUntil([&] { return supervisorSessionRequests() == expected; }, 10s))
                << supervisorSessionRequests().join(", ").toStdString();
        }
        EXPECT_TRUE(shows(tile, "")) << out.right(3000).constData();
        // The supervisor hears the service's leg, and the leg the supervisor's microphone.
        EXPECT_TRUE(test::waitUntil([&] { return heardOn(kSpeaker, 1000) > 0.01; }, 10s))
            << mode.name << ": the service's leg is not heard";
        EXPECT_TRUE(test::waitUntil([&] { return heardOn(kServiceLeg, 440) > 0.01; }, 10s))
            << mode.name << ": the supervisor does not reach the service's leg";
        EXPECT_TRUE(grabAtRest(mode.shot));
    }

    const qsizetype ended = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    expected << "stop BARGE user-1/agent-call-7";
    EXPECT_TRUE(test::waitUntil([&] { return supervisorSessionRequests() == expected; }, 10s))
        << supervisorSessionRequests().join(", ").toStdString();
    // The service hangs its leg up: the BYE comes from there, none from this end before the end.
    EXPECT_TRUE(reportedSince(ended, "call ended", 15s)) << out.mid(ended).constData();
    EXPECT_FALSE(test::holdsEvent(out, "hung up", ended)) << out.mid(ended).constData();
    EXPECT_TRUE(shows("numberField", "", 15s)) << out.mid(ended).constData();
}

// A merge of two calls at the sandbox's SIP edge, whose conference bridge (scripts/world/
// conference) mixes them: the user calls 2000 (660 Hz), adds 2001 (1 kHz) and merges. Each far
// end plays what it decodes into a sink of its own, as baresip stops writing its received file
// at a re-INVITE; the user's microphone hears 440 Hz and the speaker's monitor tells what the
// user hears.
class SignedInMergingTwoCalls : public SignedInApplication {
protected:
    static constexpr const char* kSpeaker = "speaker";
    static constexpr const char* kFarEar = "farear";
    static constexpr const char* kCallerEar = "callerear";
    static constexpr double kUserHz = 440, kFarHz = 660, kCallerHz = 1000;
    // A tone heard is at a tenth of full scale and more (the far ends play theirs at a half); one
    // not heard leaks from the others, at a few hundredths as the mix starts.
    static constexpr double kPresent = 0.1, kAbsent = 0.08;
    SignedInMergingTwoCalls() {
        soundDevices = {"--sink",        QString(kSpeaker) + "=Speaker",
                        "--sink",        QString(kFarEar) + "=2000 hears",
                        "--sink",        QString(kCallerEar) + "=2001 hears",
                        "--tone-source", "microphone"};
        overrides.insert("VENNARI_ICE_LOCAL_ADDRESSES", "127.0.0.1");
    }
    void adjustPeers(QProcessEnvironment& env) override {
        // The bridge stands between the registrar and the relay, as the sandbox starts it.
        auto bridge = env;
        bridge.insert("CONFERENCE_NG_PORT", portText(port::kConference));
        bridge.insert("CONFERENCE_RTPENGINE_NG", "127.0.0.1:" + portText(port::kRtpengineNg));
        test::runWorldScript("conference", {"start", world.path() + "/conference"}, bridge);
        env.insert("KAMAILIO_RTPENGINE_NG", "127.0.0.1:" + portText(port::kConference));
        env.insert("KAMAILIO_JOIN_REFER", "1");
        env.insert("BARESIP_PLAYER", "alsa,pulse");
        env.insert("PULSE_SERVER", pulseServer);
    }
    void adjustCaller(QProcessEnvironment& env) override {
        env.insert("BARESIP_TONE_HZ", QString::number(kCallerHz));
        env.insert("PULSE_SINK", kCallerEar);
    }
    void adjustFarEnd(QProcessEnvironment& env) override {
        env.insert("BARESIP_TONE_HZ", QString::number(kFarHz));
        env.insert("PULSE_SINK", kFarEar);
    }
    void TearDown() override {
        SignedInApplication::TearDown();
        QProcess::execute(test::worldScript("conference"), {"stop", world.path() + "/conference"});
    }
    // What each sink played over the same `seconds`: for each tone, its amplitude in the second
    // it was weakest and in the one it was strongest (and every second's, to show).
    struct Heard {
        std::map<double, double> weakest, strongest;
        std::string seconds;
    };
    std::map<QString, Heard> heardOn(const QStringList& sinks, int seconds) {
        std::vector<std::unique_ptr<QProcess>> recorders;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("PULSE_SERVER", pulseServer);
        for (const QString& sink : sinks) {
            auto& record = recorders.emplace_back(std::make_unique<QProcess>());
            record->setProcessEnvironment(env);
            // A file each: recorders waited for one after another would fill their pipes.
            record->setStandardOutputFile(world.path() + "/" + sink + ".raw");
            record->start("timeout", {QString::number(seconds), "parecord", "-d", sink + ".monitor",
                                      "--raw", "--format=s16le", "--channels=1", "--rate=16000"});
        }
        std::map<QString, Heard> heard;
        for (qsizetype i = 0; i < sinks.size(); ++i) {
            recorders[size_t(i)]->waitForFinished((seconds + 10) * 1000);
            QFile file(world.path() + "/" + sinks[i] + ".raw");
            const QByteArray raw = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            Heard& h = heard[sinks[i]];
            constexpr qsizetype kSecond = 16000 * 2;
            for (qsizetype at = 0; at + kSecond <= raw.size(); at += kSecond) {
                h.seconds += "|";
                for (double hertz : {kUserHz, kFarHz, kCallerHz}) {
                    double loudest = 0;
                    toneBursts(raw.mid(at, kSecond), hertz, 1, loudest);
                    const bool first = at == 0;
                    h.weakest[hertz] = first ? loudest : std::min(h.weakest[hertz], loudest);
                    h.strongest[hertz] = first ? loudest : std::max(h.strongest[hertz], loudest);
                    h.seconds += " " + std::to_string(int(hertz)) + " Hz " +
                                 QString::number(loudest, 'f', 3).toStdString();
                }
            }
        }
        return heard;
    }
    // From two calls up (the first on hold, `added` the one the user talks on) through the merge:
    // before it they are not mixed; after it, every second, each far end hears the user and the
    // other far end, not itself, and the user hears both far ends.
    void mergeAndListen(const char* heldEar, double heldHz, const char* addedEar, double addedHz) {
        // Two calls, not mixed: the added party hears the user alone, the held one none of it.
        auto heard = heardOn({heldEar, addedEar}, 3);
        EXPECT_GT(heard[addedEar].weakest[kUserHz], kPresent) << heard[addedEar].seconds;
        EXPECT_LT(heard[addedEar].strongest[heldHz], kAbsent) << heard[addedEar].seconds;
        EXPECT_LT(heard[heldEar].strongest[addedHz], kAbsent) << heard[heldEar].seconds;

        const qsizetype merging = out.size();
        ASSERT_TRUE(tap("mergeCallButton", 20s)) << logTail(out).constData();
        ASSERT_TRUE(waitForEvent("calls merged", 20s)) << out.mid(merging).constData();
        ASSERT_TRUE(test::waitUntil([&] { return conferenceLog().contains("conference: "); }, 10s))
            << conferenceLog().constData();
        // The call screen lists the merged call's parties.
        EXPECT_TRUE(test::UiDriver(app, out).holds("callerConferenceLine_0", "200", 15s))
            << logTail(out).constData();
        EXPECT_TRUE(grab(QString("merged_call_adding_") + addedEar));
        // Every second of the merged call: each far end hears the user and the other far end, not
        // itself; the user hears both far ends.
        heard = heardOn({kFarEar, kCallerEar, kSpeaker}, 8);
        const struct {
            const char* sink;
            double hears[2];
            double notItself;
        } parties[] = {{kFarEar, {kUserHz, kCallerHz}, kFarHz},
                       {kCallerEar, {kUserHz, kFarHz}, kCallerHz},
                       {kSpeaker, {kFarHz, kCallerHz}, kUserHz}};
        for (const auto& party : parties) {
            const Heard& h = heard[party.sink];
            EXPECT_GE(std::count(h.seconds.begin(), h.seconds.end(), '|'), 7) << party.sink;
            for (double hertz : party.hears)
                EXPECT_GT(h.weakest.at(hertz), kPresent)
                    << party.sink << " misses " << hertz << " Hz: " << h.seconds;
            EXPECT_LT(h.strongest.at(party.notItself), kAbsent)
                << party.sink << " hears itself: " << h.seconds;
        }
    }
    // Once `sink` plays the tone `hertz` (two seconds of it listened to at a time, up to
    // `limit`): the call's audio reaches that party.
    bool hears(const char* sink, double hertz, std::chrono::milliseconds limit = 20s) {
        return test::waitUntil(
            [&] {
                const Heard heard = heardOn({sink}, 2)[sink];
                const auto loudest = heard.strongest.find(hertz);
                return loudest != heard.strongest.end() && loudest->second > kPresent;
            },
            limit);
    }
    QByteArray conferenceLog() const {
        QFile file(world.path() + "/conference/conference.log");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

// Before the merge 2000 (on hold) hears no 2001; after it each far end hears the user and the
// other far end and not itself, and the user hears both far ends.
TEST_F(SignedInMergingTwoCalls, AfterAMergeEachPartyHearsTheOtherTwo) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(hears(kFarEar, kUserHz)) << "2000 never heard the user";
    addToTheCall("2001");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("Call established: "); }, 20s))
        << callerLog().toStdString();
    ASSERT_TRUE(hears(kCallerEar, kUserHz)) << "2001 never heard the user";
    mergeAndListen(kFarEar, kFarHz, kCallerEar, kCallerHz);
    EXPECT_EQ(callerLog().count("session closed"), 0) << callerLog().toStdString();

    // 2000 hangs up: the call left goes on, every second of it heard both ways (its far end's
    // stream had been the mix's since the merge, and must not stop when the mix has one call).
    const qsizetype leaving = out.size();
    ASSERT_TRUE(controlAnswer("hangup", "", port::kFarEnd)) << "2000 did not hang up";
    ASSERT_TRUE(test::waitUntil(
        [&] { return conferenceLog().contains("left the conference (1 left)"); }, 10s))
        << conferenceLog().constData();
    const auto heard = heardOn({kSpeaker, kCallerEar}, 6);
    EXPECT_GT(heard.at(kSpeaker).weakest.at(kCallerHz), kPresent) << heard.at(kSpeaker).seconds;
    EXPECT_LT(heard.at(kSpeaker).strongest.at(kFarHz), kAbsent) << heard.at(kSpeaker).seconds;
    EXPECT_GT(heard.at(kCallerEar).weakest.at(kUserHz), kPresent) << heard.at(kCallerEar).seconds;
    EXPECT_TRUE(test::UiDriver(app, out).holds("callStatusLabel", "CALL IN PROGRESS", 5s))
        << "the call left did not stay up: " << out.mid(leaving).constData();
}

// 2001's call answered, then 2000 added and merged: a call the user answered is mixed as well.
TEST_F(SignedInMergingTwoCalls, AnAnsweredCallMergedWithAPlacedOneIsMixedToo) {
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s));
    const QString target = "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
    ASSERT_TRUE(control("dial", target));
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.constData();
    ASSERT_TRUE(hears(kCallerEar, kUserHz)) << "2001 never heard the user";
    addToTheCall("2000");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        test::waitUntil([&] { return peerLog("farend").contains("Call established: "); }, 20s))
        << peerLog("farend").toStdString();
    ASSERT_TRUE(hears(kFarEar, kUserHz)) << "2000 never heard the user";
    mergeAndListen(kCallerEar, kCallerHz, kFarEar, kFarHz);
}

// The service's answers to the recording and consent requests, a record at the service for
// every call, and the real-time simulator for the call-participant feed.
class SignedInWithRecordingAnswers : public SignedInApplication {
protected:
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                   "/scripts/world/sandbox/fixtures/assistant.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject fixture = QJsonDocument::fromJson(file.readAll()).object();
        QJsonObject answers = fixture["answers"].toObject();
        answers["saveCallRecordingConsent"] =
            QJsonObject{{"success", true}, {"errors", QJsonArray{}}};
        fixture["answers"] = answers;
        // Every call gets its record (and so its id) at the service.
        fixture["callDetails"] = QJsonObject{{"recordLiveCalls", true}};
        ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                          QString::fromUtf8(QJsonDocument(fixture).toJson(QJsonDocument::Compact)),
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("answers"));
        startRealtimeSimulator();
    }
    // The variables' inputs of the requests for `operation` the GraphQL endpoint has received.
    std::vector<QJsonObject> inputsOf(const QString& operation) {
        std::vector<QJsonObject> inputs;
        for (const QJsonObject& body :
             sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), operation))
            inputs.push_back(body["variables"].toObject()["input"].toObject());
        return inputs;
    }
    // A new party of the user's call, as the service announces it on the call-participant feed.
    void announceParty(const QString& eventType, const QJsonValue& consent) {
        const QJsonObject answer =
            publish("callParticipantCreated", {{"id", "participant-" + eventType},
                                               {"customerId", "customer-1"},
                                               {"userId", "user-1"},
                                               {"eventType", eventType},
                                               {"consentGranted", consent}});
        ASSERT_FALSE(answer.contains("errors")) << QJsonDocument(answer).toJson().constData();
    }
};

// The company of `fixture` asks the caller's consent to record.
void askConsentToRecord(QJsonObject& fixture) {
    QJsonObject company = fixture["company"].toObject();
    QJsonObject settings = company["settings"].toObject();
    settings["callRecordingConsent"] =
        QJsonObject{{"enabled", true}, {"message", "This call may be recorded. Do you agree?"}};
    company["settings"] = settings;
    fixture["company"] = company;
}

// A company that asks the caller's consent to record.
class SignedInWithRecordingConsent : public SignedInWithRecordingAnswers {
protected:
    void adjustCompany(QJsonObject& fixture) override { askConsentToRecord(fixture); }
    // Signed in, the outside caller's call answered on the dial pad, up to its consent question
    // on screen and in place. `before`: where the output stood when the call was dialled.
    void answerUpToTheConsentQuestion(qsizetype& before) {
        signInOnTheDialPad();
        if (HasFatalFailure())
            return;
        before = out.size();
        ASSERT_TRUE(control("dial", "sip:demo@127.0.0.1"));
        ASSERT_TRUE(tap("answerCallButton", 15s)) << out.mid(before).constData();
        ASSERT_TRUE(ui("contains consentMessage This call may be recorded. Do you agree?",
                       "contains consentMessage yes", 15s))
            << out.mid(before).constData();
        // The banner slides down over the call screen before its buttons are where they are drawn;
        // the consent is then given before the call's record comes.
        ASSERT_TRUE(atRestIn("consentBanner")) << out.mid(before).constData();
    }
};

// A user whose calls are recorded without asking.
class SignedInWithAutomaticRecording : public SignedInWithRecordingAnswers {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) {
            settings["autoCallRecording"] = QJsonObject{{"enabled", true}};
        });
        // The sandbox's voicemail drops, their recordings at this test's media service.
        QFile drops(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                    "/scripts/world/sandbox/fixtures/voicemail_drops.json");
        ASSERT_TRUE(drops.open(QIODevice::ReadOnly));
        QByteArray text = drops.readAll();
        text.replace("https://127.0.0.1:7051/",
                     localUrl("https", port::kSandboxMedia, "/").toUtf8());
        fixture["voicemailDrops"] = QJsonDocument::fromJson(text).object()["voicemailDrops"];
        // A recorded call, whose recording is the media service's sample.
        fixture["callLogs"] = QJsonArray{QJsonObject{{"id", "ucd-recorded"},
                                                     {"call_id", "call-recorded"},
                                                     {"vennari_user_id", "user-1"},
                                                     {"user_name", "Alex Agent"},
                                                     {"contact_name", "Elena Garcia"},
                                                     {"contact_number", "+14155561227"},
                                                     {"direction", "outbound"},
                                                     {"call_type", "external"},
                                                     {"duration", 60},
                                                     {"is_missed_call", false},
                                                     {"is_recorded", true},
                                                     {"recording_duration", 60},
                                                     {"created_on", "2026-12-15T00:59:00.000Z"},
                                                     {"answered_on", "2026-12-15T00:59:00.000Z"}}};
        fixture["demoRecordingUrl"] =
            localUrl("https", port::kSandboxMedia, "/files/samples/call-recording.wav");
    }
};

// The user's call to 2000 records by itself: once the service has named the call (its ids
// resolved), the recording is asked for that call, and the call screen shows REC.
TEST_F(SignedInWithAutomaticRecording, TheCallStartsRecordingOnceItsIdsResolve) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    const auto named = reportedMatching(0, "call ids (\\S+) \\S*");
    ASSERT_TRUE(named.hasMatch()) << out.right(3000).constData();
    const QString lumora = named.captured(1);
    ASSERT_TRUE(waitForEvent("recording started automatically", 15s))
        << out.right(3000).constData();
    // Asked once, after the ids, for the call they name.
    EXPECT_LT(test::eventAt(out, named.captured(0)),
              test::eventAt(out, "recording started automatically"));
    const auto starts = inputsOf("startCallRecording");
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0]["callId"].toString(), lumora)
        << QJsonDocument(starts[0]).toJson().constData();
    EXPECT_TRUE(grabAtRest("call_e2e_automatic_recording"));
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// The consent question reaches the user wherever they are: a call answered on the call settings
// page (outside the shell) from its header, then a new party's question is drawn over the page
// and answered there.
TEST_F(SignedInWithRecordingConsent, TheConsentQuestionIsAnsweredOverAPageOutsideTheShell) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    ASSERT_TRUE(openThenTap("sideMenuButton", "settingsRow_callSettings"))
        << out.right(3000).constData();
    ASSERT_TRUE(waitForEvent("page /settings/call-settings", 15s)) << out.right(3000).constData();
    // 2001 calls while the page shows; the call is answered from its header there.
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s));
    const qsizetype dialled = out.size();
    ASSERT_TRUE(
        control("dial", "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1"));
    ASSERT_TRUE(tap("callBadge_accept", 15s)) << out.mid(dialled).constData();
    ASSERT_TRUE(reportedSince(dialled, "call confirmed")) << out.mid(dialled).constData();
    const qsizetype attended = out.size();
    announceParty("attended", QJsonValue::Null);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ui("contains consentMessage This call may be recorded. Do you agree?",
                   "contains consentMessage yes", 15s))
        << out.mid(attended).constData();
    EXPECT_TRUE(grabAtRest("call_e2e_consent_question_over_a_page"));
    ASSERT_TRUE(tap("consentConfirmed"));
    EXPECT_TRUE(test::waitUntil([&] { return !inputsOf("saveCallRecordingConsent").empty(); }, 15s))
        << out.mid(attended).constData();
    // Still on the page, and the call is ended from its header there.
    EXPECT_FALSE(reportedSince(attended, "page /vuruzev", 1s));
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("callBadge_hangup")) << out.mid(attended).constData();
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// The call-participant feed during a call: an attended transfer's new party, whose consent nobody
// has asked yet, brings the consent question on screen; the user's yes is saved for the call and
// starts its recording. A conference party who declined, as the service reports it, stops the
// recording.
TEST_F(SignedInWithRecordingConsent, AnnouncedPartiesAskTheirConsentAndStartOrStopTheRecording) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 15s)) << out.right(3000).constData();
    const qsizetype attended = out.size();
    announceParty("attended", QJsonValue::Null);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(reportedSince(attended, "call participant announced"))
        << out.mid(attended).constData();
    ASSERT_TRUE(ui("contains consentMessage This call may be recorded. Do you agree?",
                   "contains consentMessage yes", 15s))
        << out.mid(attended).constData();
    EXPECT_TRUE(grabAtRest("call_e2e_participant_consent_question"));
    ASSERT_TRUE(tap("consentConfirmed"));
    EXPECT_TRUE(test::waitUntil([&] { return !inputsOf("saveCallRecordingConsent").empty(); }, 15s))
        << out.mid(attended).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !inputsOf("startCallRecording").empty(); }, 15s))
        << out.mid(attended).constData();
    const auto consent = inputsOf("saveCallRecordingConsent");
    ASSERT_EQ(consent.size(), 1u);
    EXPECT_EQ(consent[0]["consentGranted"], QJsonValue(true));
    EXPECT_FALSE(consent[0]["userCallDataId"].toString().isEmpty())
        << "saved for no call record: " << QJsonDocument(consent[0]).toJson().constData();
    EXPECT_TRUE(grabAtRest("call_e2e_participant_consent_recording"));

    const qsizetype declined = out.size();
    announceParty("conference", false);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(reportedSince(declined, "recording stopped for a declined consent"))
        << out.mid(declined).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !inputsOf("stopCallRecording").empty(); }, 15s))
        << out.mid(declined).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// An outside caller (the fixture's contact number), whose call the service files a moment after
// it has started: its record, and so its id, comes 2.5 s late.
class SignedInWithAnOutsideCallerToAsk : public SignedInWithRecordingConsent {
protected:
    void adjustCaller(QProcessEnvironment& env) override {
        env.insert("BARESIP_USER", company["caller"].toObject()["contactNumber"].toString());
        env.insert("BARESIP_REGINT", "0");
    }
    void SetUp() override {
        SignedInWithRecordingConsent::SetUp();
        if (HasFatalFailure())
            return;
        // The record comes late, yet within the two seconds the application waits for it after
        // an answer: a yes given any time before it is saved with its id.
        const QJsonObject late{
            {"callDetails", QJsonObject{{"recordLiveCalls", true},
                                        {"recordDelays", QJsonArray{1800, 1800, 1800}}}}};
        ASSERT_TRUE(curl({"-XPOST", "--data-binary",
                          QString::fromUtf8(QJsonDocument(late).toJson(QJsonDocument::Compact)),
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("callDetails"));
    }
};

// The consent question comes with the answered call; a yes given at once, before the service has
// the call's record, is saved once the record's id arrives (not skipped), with that id, and the
// recording starts.
TEST_F(SignedInWithAnOutsideCallerToAsk, AConsentGivenBeforeTheRecordIdIsSavedOnceItArrives) {
    qsizetype before = 0;
    answerUpToTheConsentQuestion(before);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(grab("call_e2e_consent_question_at_answer"));
    const qsizetype asked = out.size();
    ASSERT_TRUE(tap("consentConfirmed", 10s)) << out.mid(before).constData();
    EXPECT_TRUE(reportedSince(asked, "consent answered YES", 5s)) << out.mid(asked).constData();
    const QRegularExpression named("call ids .*");
    // Answered before the call was named.
    EXPECT_FALSE(test::matchEvent(out, named, before).hasMatch()) << out.mid(before).constData();
    EXPECT_TRUE(reportedMatching(0, named.pattern()).hasMatch()) << out.mid(before).constData();
    ASSERT_TRUE(test::waitUntil([&] { return !inputsOf("saveCallRecordingConsent").empty(); }, 15s))
        << out.mid(before).constData();
    const auto consent = inputsOf("saveCallRecordingConsent");
    ASSERT_EQ(consent.size(), 1u);
    EXPECT_EQ(consent[0]["consentGranted"], QJsonValue(true));
    EXPECT_TRUE(consent[0]["userCallDataId"].toString().startsWith("ucd-live-"))
        << QJsonDocument(consent[0]).toJson().constData();
    EXPECT_TRUE(reportedMatching(before, "consent saved ucd-live-.*").hasMatch())
        << out.mid(before).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !inputsOf("startCallRecording").empty(); }, 15s))
        << out.mid(before).constData();
    EXPECT_TRUE(grabAtRest("call_e2e_consent_saved_after_record"));
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// The outside caller's call, filed at once, with the SIP edge taking a merge's join REFER as the
// service does.
class SignedInMergingAfterAConsent : public SignedInWithRecordingConsent {
protected:
    void adjustCaller(QProcessEnvironment& env) override {
        env.insert("BARESIP_USER", company["caller"].toObject()["contactNumber"].toString());
        env.insert("BARESIP_REGINT", "0");
    }
    void adjustPeers(QProcessEnvironment& env) override { env.insert("KAMAILIO_JOIN_REFER", "1"); }
};

// The outside caller agrees to be recorded; the user adds 2000 and merges: the merged call keeps
// the answer, every leg records on it, nothing is stopped and the question is not asked again.
TEST_F(SignedInMergingAfterAConsent, TheMergedCallKeepsTheConsentAndGoesOnRecording) {
    qsizetype before = 0;
    answerUpToTheConsentQuestion(before);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("consentConfirmed", 10s)) << out.mid(before).constData();
    ASSERT_TRUE(test::waitUntil([&] { return !inputsOf("startCallRecording").empty(); }, 20s))
        << out.mid(before).constData();
    EXPECT_TRUE(grabAtRest("call_e2e_recording_before_merge"));

    addToTheCall("2000");
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        test::waitUntil([&] { return peerLog("farend").contains("Call established: "); }, 20s))
        << peerLog("farend").toStdString();
    // Both calls named by the service, and a person's look at the screen.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            out += app.readAll();
            int named = 0;
            for (const QByteArray& line : out.split('\n'))
                named += line.startsWith("vennari: event call ids sbx-call-");
            return named >= 2;
        },
        15s))
        << logTail(out).constData();
    const qsizetype merging = out.size();
    ASSERT_TRUE(tap("mergeCallButton", 20s)) << logTail(out).constData();
    ASSERT_TRUE(waitForEvent("calls merged", 20s)) << out.mid(merging).constData();
    EXPECT_TRUE(reportedSince(merging, "recording started on merge"))
        << out.mid(merging).constData();
    EXPECT_TRUE(test::UiDriver(app, out).holds("callerConferenceLine_0", "2000", 15s))
        << logTail(out).constData();
    EXPECT_TRUE(grabAtRest("call_e2e_merged_after_consent"));
    EXPECT_FALSE(ui("contains recordingFailure could not", "contains recordingFailure yes", 2s))
        << out.mid(merging).constData();
    EXPECT_FALSE(reportedSince(merging, "recording stopped for a declined consent", 0ms))
        << out.mid(merging).constData();
    EXPECT_TRUE(inputsOf("stopCallRecording").empty());
    for (const QJsonObject& consent : inputsOf("saveCallRecordingConsent"))
        EXPECT_EQ(consent["consentGranted"], QJsonValue(true))
            << QJsonDocument(consent).toJson().constData();
    EXPECT_FALSE(ui("contains consentMessage This call may be recorded. Do you agree?",
                    "contains consentMessage yes", 2s))
        << "the question came back after the merge";
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// A recorded call with the contact's plan, in a company that asks for consent: the party agrees,
// the recording starts, then a party joining the conference declines, as the service reports on
// the call-participant feed. The recording stops and the call is marked: after the hang-up the
// assistant's post-call chain sends no plan for insights, and the call's row in CALLS opens
// details that say the consent was declined (the service's row carries the saved answer).
class SignedInDecliningAfterAPlan : public SignedInForPostCallResults {
protected:
    void adjustCompany(QJsonObject& fixture) override { askConsentToRecord(fixture); }
    // A new party of the call, as the service announces it on the call-participant feed.
    void announceParty(const QString& eventType, const QJsonValue& consent) {
        const QJsonObject answer =
            publish("callParticipantCreated", {{"id", "participant-" + eventType},
                                               {"customerId", "customer-1"},
                                               {"userId", "user-1"},
                                               {"eventType", eventType},
                                               {"consentGranted", consent}});
        ASSERT_FALSE(answer.contains("errors")) << QJsonDocument(answer).toJson().constData();
    }
    std::vector<QJsonObject> requests(const char* operation) {
        return sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}), operation);
    }
};

TEST_F(SignedInDecliningAfterAPlan, ADeclinedConsentMarksTheCallAndNoInsightsAreAskedForIt) {
    signInWithTheFeeds();
    if (HasFatalFailure())
        return;
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/assistant.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject answers = QJsonDocument::fromJson(file.readAll()).object()["answers"].toObject();
    answers["saveCallRecordingConsent"] = QJsonObject{{"success", true}, {"errors", QJsonArray{}}};
    ASSERT_TRUE(postData({{"answers", answers}}).contains("answers"));

    const qsizetype linked = out.size();
    openLink("vennari://dial?number=" + kFarEnd + "&callPlanId=demo-contact-1");
    ASSERT_TRUE(shows("callPlanSave", "Update Call Plan", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(reportedSince(linked, "assistant opened")) << out.mid(linked).constData();
    ASSERT_TRUE(tap("callPlanClose"));
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(reportedMatching(linked, "call ids \\S* ucd-live-.*", 20s).hasMatch())
        << out.mid(linked).constData();

    // The attended party agrees: the answer is saved and the recording starts.
    const qsizetype asked = out.size();
    announceParty("attended", QJsonValue::Null);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(ui("contains consentMessage This call may be recorded. Do you agree?",
                   "contains consentMessage yes", 15s))
        << out.mid(asked).constData();
    ASSERT_TRUE(atRestIn("consentBanner")) << out.mid(asked).constData();
    ASSERT_TRUE(tap("consentConfirmed"));
    ASSERT_TRUE(test::waitUntil([&] { return !requests("startCallRecording").empty(); }, 15s))
        << out.mid(asked).constData();

    // A conference party declines: the recording stops and the call is marked.
    const qsizetype declined = out.size();
    announceParty("conference", false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(reportedSince(declined, "recording stopped for a declined consent"))
        << out.mid(declined).constData();
    EXPECT_TRUE(test::waitUntil([&] { return !requests("stopCallRecording").empty(); }, 15s))
        << out.mid(declined).constData();
    EXPECT_TRUE(grabAtRest("call_e2e_consent_declined_stops_the_recording"));

    hungUp = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(reportedSince(hungUp, "hung up")) << out.mid(hungUp).constData();
    const QString cdr = reportedMatching(hungUp, "post-call chain (\\S+)", 30s).captured(1);
    ASSERT_FALSE(cdr.isEmpty()) << out.mid(hungUp).constData();
    // The call's end runs no plan for it, and once its transcription is done the panel's chain
    // does not save the plan either.
    EXPECT_TRUE(
        reportedSince(hungUp, "post-call work unrecorded for a declined consent " + cdr, 30s))
        << out.mid(hungUp).constData();
    const QJsonObject transcribed =
        publish("callTranscriptionCreated", {{"customerId", "customer-1"},
                                             {"userId", "user-1"},
                                             {"userCallDataId", cdr},
                                             {"contactId", "demo-contact-1"},
                                             {"status", "COMPLETED"}});
    ASSERT_FALSE(transcribed.contains("errors")) << QJsonDocument(transcribed).toJson().constData();
    EXPECT_TRUE(
        reportedMatching(hungUp,
                         "insights save skipped " + cdr + " reason=recording-consent-denied.*", 30s)
            .hasMatch())
        << out.mid(hungUp).constData();
    EXPECT_FALSE(ui("text postCallSummaryText", "text postCallSummaryText", 1s));
    EXPECT_TRUE(grabAtRest("assistant_e2e_post_call_consent_declined"));

    // The call's row in CALLS opens details that carry the answer.
    const QString platformId =
        test::matchEvent(out, QRegularExpression("call ids (\\S+) \\S*"), linked).captured(1);
    // The notes panel the call's end opened goes first.
    bool gone = false;
    for (int i = 0; i < 5 && !gone; ++i)
        gone = tap("notesCancel", 3s) && ui("text slideUpBarrier", "none slideUpBarrier", 3s);
    ASSERT_TRUE(gone) << out.mid(hungUp).constData();
    bool listed = false;
    for (int i = 0; i < 10 && !listed; ++i)
        listed = tap("tab_CALLS", 3s) && tap("callRowSummary_" + platformId, 3s);
    ASSERT_TRUE(listed) << out.mid(hungUp).constData();
    ASSERT_TRUE(tap("detailsAction_" + platformId)) << out.mid(hungUp).constData();
    // "CALL RECORDING UNAVAILABLE" beside "Consent declined".
    EXPECT_TRUE(ui("text callDetailsConsentDeclined", "text callDetailsConsentDeclined", 15s))
        << out.mid(hungUp).constData();
    EXPECT_FALSE(ui("text callDetailsPlayer", "text callDetailsPlayer", 1s));
    EXPECT_TRUE(grabAtRest("call_details_e2e_consent_declined"));
    // The skip above was the decision; the details page's reads came to the sandbox after it,
    // so an insights request sent at the decision would be there before them.
    for (const QJsonObject& body : requests("saveCallAiInsights"))
        EXPECT_NE(body["variables"].toObject()["input"].toObject()["user_call_data_id"], cdr)
            << "insights were asked for a call whose party declined";
}

// The demo user's desk phone (the sandbox's deskphone.js) calls a CRM contact: the softphone
// learns of the call only through the live feed. While it runs, the card "Call in progress on
// desk phone" stands over the window and its notes icon opens the desk-phone notes; the draft
// typed there comes back when the call has ended and the notes open by themselves, and Apply
// saves the note for the desk-phone call, with its category.
class SignedInWithNoteCategories : public SignedInApplication {
protected:
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        // The categories and the AI AutoNote templates of the sandbox.
        curl({"-XPOST", "--data-binary",
              "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/assistant.json",
              localUrl("http", port::kGraphQL, "/__data")});
    }
    // The service's record of the call to 2000, which its end is handled by.
    void callRecords() {
        curl({"-XPOST", "--data-binary",
              "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/call_details.json",
              localUrl("http", port::kGraphQL, "/__data")});
    }
    // A call to 2000 that the service has given its record ids: the notes open by themselves
    // only after a call with a record, and a loaded machine answers the query for the ids
    // later, so a call hung up before it has none.
    void callTheFarEndWithItsRecord() {
        const qsizetype dialled = out.size();
        callTheFarEnd();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(reportedMatching(dialled, "call ids sbx-call-1 \\S*", 20s).hasMatch())
            << out.mid(dialled).constData();
    }
    // With the service's record of the call to 2000: signed in, and that call up with its ids.
    void signInAndCallTheFarEndWithItsRecord() {
        callRecords();
        start();
        signIn();
        if (HasFatalFailure())
            return;
        callTheFarEndWithItsRecord();
    }
    // The last note the service was sent, as its input.
    QJsonObject sentNote() {
        std::vector<QJsonObject> notes;
        test::waitUntil(
            [&] {
                notes = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                       "createNote");
                return !notes.empty();
            },
            15s);
        return notes.empty() ? QJsonObject()
                             : notes.back()["variables"].toObject()["input"].toObject();
    }
};

// A call to 2000 hung up, and a note typed in the notes panel that follows; then 2001 calls and
// is answered from the header: the panel stays with the typed note, which Apply then saves for
// the first call.
TEST_F(SignedInWithNoteCategories, AcceptingTheNextCallFromTheHeaderKeepsTheNoteTypedAfterTheLast) {
    callRecords();
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 30s));
    callTheFarEndWithItsRecord();
    if (HasFatalFailure())
        return;
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    ASSERT_TRUE(ui("type notesField Wants a callback", "typed notesField"));

    const QString target = "sip:" + company["caller"].toObject()["calls"].toString() + "@127.0.0.1";
    const QString caller = company["caller"].toObject()["username"].toString();
    const qsizetype before = out.size();
    ASSERT_TRUE(control("dial", target));
    test::UiDriver driver(app, out);
    ASSERT_TRUE(driver.holds("headerCallBadgeName", caller, 15s)) << out.mid(before).constData();
    ASSERT_TRUE(tap("callBadge_accept")) << out.mid(before).constData();
    ASSERT_TRUE(reportedSince(before, "call confirmed")) << out.mid(before).constData();
    atRest();  // the answered call's screen has taken its place
    EXPECT_TRUE(shows("notesField", "Wants a callback")) << out.mid(before).constData();
    EXPECT_TRUE(grab("notes_kept_over_an_answered_call"));
    ASSERT_TRUE(tap("notesPrimary"));
    EXPECT_EQ(sentNote()["notes"].toString(), "Wants a callback") << out.mid(before).constData();
    // The saved note's notice lies over the header for its 4 s; once it has gone, the call is
    // hung up there.
    ASSERT_TRUE(ui("text toastCard", "text toastCard", 10s)) << out.mid(before).constData();
    ASSERT_TRUE(ui("text toastCard", "none toastCard", 10s)) << out.mid(before).constData();
    const qsizetype second = out.size();
    ASSERT_TRUE(tap("callBadge_hangup", 10s));
    EXPECT_TRUE(reportedSince(second, "hung up")) << out.mid(second).constData();
}

// A softphone call to 2000 ends, and the notes panel (the user keeps notes in the softphone)
// slides up by itself: the note typed there, with the category chosen, reaches the service as
// one createNote and one createCallCategory for that call.
TEST_F(SignedInWithNoteCategories, ANoteWrittenAfterASoftphoneCallIsSavedWithItsCategory) {
    signInAndCallTheFarEndWithItsRecord();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << out.constData();
    ASSERT_TRUE(shows("notesCategoryLabel", "CATEGORY", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    ASSERT_TRUE(ui("type notesField Asked for a call back on Monday", "typed notesField"));
    ASSERT_TRUE(tap("dropdownField"));
    ASSERT_TRUE(tap("dropdownOption_1"));  // Renewal
    EXPECT_TRUE(grab("notes_softphone_after_call"));
    const qsizetype applied = out.size();
    ASSERT_TRUE(tap("notesPrimary"));
    ASSERT_TRUE(reportedMatching(applied, "NotesCategoryBloc saved note=yes .*").hasMatch())
        << out.mid(applied).constData();

    // The call's id is the one of the service's record of it.
    const QJsonObject note = sentNote();
    const QString session = "sbx-call-1";
    EXPECT_EQ(note, (QJsonObject{{"sessionId", session},
                                 {"interactionType", "CallNotes"},
                                 {"callCategory", "Renewal"},
                                 {"subject", "Call Note"},
                                 {"contactId", ""},
                                 {"notes", "Asked for a call back on Monday"},
                                 {"participantPhoneNumber", "2000"},
                                 {"callCategoryEntity", "Contact"}}))
        << QJsonDocument(note).toJson().constData();
    const auto categories = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                           "createCallCategory");
    ASSERT_EQ(categories.size(), 1u);
    EXPECT_EQ(categories.front()["variables"].toObject()["input"].toObject(),
              (QJsonObject{{"category_name", "Renewal"}, {"call_id", session}}))
        << QJsonDocument(categories.front()).toJson().constData();
    // Saved: the panel goes.
    EXPECT_TRUE(
        test::waitUntil([&] { return !ui("text notesPrimary", "text notesPrimary", 1s); }, 10s));
}

// The service behind the softphone (the sandbox's callsOutliveLegs): a call to 2000, whom no
// directory knows, is hung up while the service's call goes on, and only then does the service
// publish it, in progress, with the CRM contact it matched the number to. The note typed in the
// panel that followed the call names no contact of its own: it is filed under the live call's.
class SignedInWhileTheServiceIsBehind : public SignedInWithNoteCategories {
protected:
    bool withCallRecords() const override { return true; }
    QJsonObject sandbox(const char* path) {
        return QJsonDocument::fromJson(
                   curl({"-XPOST", "--data-binary", "{}", localUrl("http", port::kGraphQL, path)}))
            .object();
    }
    // Whether the service has filed the call's row in the call log.
    bool rowFiled(const QString& recordId) {
        for (const auto& row : sandbox("/__call-logs")["callLogs"].toArray())
            if (row.toObject()["id"].toString() == recordId)
                return true;
        return false;
    }
};

TEST_F(SignedInWhileTheServiceIsBehind, ANoteAfterTheLegEndedIsFiledUnderTheLiveCallsContact) {
    callRecords();
    startRealtimeSimulator();
    if (HasFatalFailure())
        return;
    const QJsonObject contact{{"contactId", "demo-c2"}, {"contactName", "Bruno Baker"}};
    ASSERT_TRUE(
        postData(QJsonObject{{"realtimePublish",
                              QJsonObject{{"url", localUrl("http", port::kAppSync, "/graphql")},
                                          {"apiKey", kApiKey}}},
                             {"callsOutliveLegs", true},
                             {"liveContacts", QJsonObject{{kFarEnd, contact}}}})
            .contains("liveContacts"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(feedsLive()) << logTail(out).constData();
    callTheFarEndWithItsRecord();
    if (HasFatalFailure())
        return;
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(reportedSince(up, "hung up")) << logTail(out.mid(up)).constData();
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << logTail(out.mid(up)).constData();
    atRest();  // the panel slides up

    // The leg has ended, the service's call has not: no row yet. The service catches up: the
    // live feed lists the user's call in progress.
    const QString record = "ucd-live-sbx-call-1";
    EXPECT_FALSE(rowFiled(record));
    const qsizetype behind = out.size();
    ASSERT_EQ(sandbox("/__announce-calls")["calls"].toArray(), QJsonArray{"sbx-call-1"});
    ASSERT_TRUE(reportedSince(behind, "live feed holds the user's call sbx-call-1", 20s))
        << logTail(out.mid(behind)).constData();

    ASSERT_TRUE(ui("type notesField Call back about the quote", "typed notesField"));
    const qsizetype applied = out.size();
    ASSERT_TRUE(tap("notesPrimary"));
    ASSERT_TRUE(reportedMatching(applied, "NotesCategoryBloc saved note=yes .*").hasMatch())
        << logTail(out.mid(applied)).constData();
    const QJsonArray notes = sandbox("/__notes")["notes"].toArray();
    ASSERT_EQ(notes.size(), 1) << QJsonDocument(notes).toJson().constData();
    const QJsonObject note = notes.first().toObject();
    const auto field = [&](const char* key) { return note[key].toString().toStdString(); };
    EXPECT_EQ(field("sessionId"), "sbx-call-1");
    EXPECT_EQ(field("contactId"), "demo-c2") << "not the live call's contact";
    EXPECT_EQ(field("participantPhoneNumber"), kFarEnd.toStdString());
    EXPECT_EQ(field("notes"), "Call back about the quote");

    // The service's call ends when the test says: its end reaches the call history, its row is
    // filed.
    const qsizetype ending = out.size();
    ASSERT_EQ(sandbox("/__end-calls")["ended"].toArray(), QJsonArray{"sbx-call-1"});
    EXPECT_TRUE(reportedSince(ending, "call history took the ended call sbx-call-1 " + record, 20s))
        << logTail(out.mid(ending)).constData();
    EXPECT_TRUE(rowFiled(record));
}

// A user whose company asks for a rating after every call and who keeps notes in the softphone:
// the notes panel comes first after a call, and once its note is saved the call's details show
// that note and the rating sheet follows.
class SignedInWithBothPrompts : public SignedInWithNoteCategories {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) {
            settings["callFeedbackPrompt"] = QJsonObject{{"enabled", true},
                                                         {"enabledForCallsOverNDuration", false},
                                                         {"showFeedbackLater", false}};
        });
        QJsonObject company = fixture["company"].toObject();
        QJsonObject companySettings = company["settings"].toObject();
        companySettings["callFeedbackPrompt"] = true;
        company["settings"] = companySettings;
        fixture["company"] = company;
    }
};

TEST_F(SignedInWithBothPrompts, TheRatingFollowsTheNoteSavedAfterTheCall) {
    signInAndCallTheFarEndWithItsRecord();
    if (HasFatalFailure())
        return;
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(up).constData();
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << out.mid(up).constData();
    ASSERT_TRUE(shows("notesCategoryLabel", "CATEGORY", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    // The header offers the rating too.
    EXPECT_TRUE(shows("callDetailsFeedback", "", 1s) ||
                ui("text callDetailsFeedback", "text callDetailsFeedback", 1s));
    ASSERT_TRUE(ui("type notesField Quote sent, follow up on Friday", "typed notesField"));
    const qsizetype applied = out.size();
    ASSERT_TRUE(tap("notesPrimary"));
    ASSERT_TRUE(reportedMatching(applied, "call details note saved .*", 15s).hasMatch())
        << out.mid(applied).constData();
    // The sheet slides up over the page, which shows the saved note beneath it.
    ASSERT_TRUE(shows("ratingLabel", " ", 15s)) << out.mid(applied).constData();
    EXPECT_TRUE(shows("callDetailsNoteText", "Quote sent, follow up on Friday"))
        << out.mid(applied).constData();
    EXPECT_TRUE(ui("text notesPrimary", "none notesPrimary", 10s));
    EXPECT_TRUE(grabAtRest("call_details_rating_after_the_note"));
    // Later: the page with the saved note.
    ASSERT_TRUE(tap("ratingSkip"));
    ASSERT_TRUE(ui("text ratingLabel", "none ratingLabel", 10s));
    EXPECT_TRUE(grabAtRest("call_details_note_after_the_rating"));
}

// A recorded softphone call ends: the notes panel waits for the recording, then generates the
// AI AutoNote from the chosen template; the user edits it in the editor, and Apply accepts the
// edited text for that call, which the call's details then open to read.
TEST_F(SignedInWithNoteCategories, AnAutoNoteIsAcceptedAfterAnEdit) {
    signInAndCallTheFarEndWithItsRecord();
    if (HasFatalFailure())
        return;
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("actionRecord"));
    ASSERT_TRUE(reportedSince(up, "recording started manually")) << out.mid(up).constData();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    ASSERT_TRUE(shows("autoNoteGenerate", "Generate AI AutoNote", 15s));
    EXPECT_TRUE(grab("auto_note_ready"));
    // Generate works once the recording is known to the service. The button hides while a
    // note is asked for, so the service's requests are read whether or not a tap was taken: a
    // loaded machine's request reaches the service after the tap has returned.
    const qsizetype generate = out.size();
    const auto asked = [&] {
        return !sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                               "createAutonote")
                    .empty();
    };
    ASSERT_TRUE(test::waitUntil(
        [&] {
            if (asked())
                return true;
            tap("autoNoteGenerate", 1s);
            return asked();
        },
        20s))
        << out.constData();
    // The sandbox's generated note, in the editor.
    const QString generated =
        "## Summary\nDana wants per-seat pricing for 40 seats before Friday.\n\n"
        "## Next steps\n- Send the contract draft";
    ASSERT_TRUE(
        ui("contains autoNoteField Dana wants per-seat pricing", "contains autoNoteField yes", 30s))
        << out.mid(generate).constData();
    EXPECT_TRUE(grab("auto_note_generated"));

    // The edit goes in where the editor's cursor stands: at its start.
    ASSERT_TRUE(ui("type autoNoteField Agreed on 38 seats.", "typed autoNoteField"));
    const QString edited = "Agreed on 38 seats." + generated;
    ASSERT_TRUE(
        ui("contains autoNoteField Agreed on 38 seats.## Summary", "contains autoNoteField yes"));
    EXPECT_TRUE(grab("auto_note_edited"));
    const qsizetype applied = out.size();
    ASSERT_TRUE(tap("notesPrimary"));
    ASSERT_TRUE(reportedMatching(applied, "\\S+ saved note=\\S+ autonote=yes .*").hasMatch())
        << out.mid(applied).constData();

    std::vector<QJsonObject> updates;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            updates = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                     "updateAutonote");
            return !updates.empty();
        },
        10s));
    ASSERT_EQ(updates.size(), 1u);
    const QJsonObject input = updates.front()["variables"].toObject()["input"].toObject();
    EXPECT_EQ(input["status"].toString(), "accepted");
    EXPECT_EQ(input["autonote"].toString(), edited);
    EXPECT_EQ(input["userCallDataId"].toString(), "ucd-live-sbx-call-1");

    // The service keeps the note as accepted: the call's details offer it to read, not to
    // review again, with the edit in it.
    const QJsonObject row{
        {"id", "ucd-live-sbx-call-1"},
        {"call_id", "sbx-call-1"},
        {"vennari_user_id", "user-1"},
        {"user_name", "Avery Agent"},
        {"contact_number", "2000"},
        {"direction", "outbound"},
        {"call_type", "external"},
        {"duration", 5},
        {"is_missed_call", false},
        {"is_recorded", true},
        {"recording_duration", 5},
        {"created_on", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)},
        {"answered_on", QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs)}};
    curl({"-XPOST", "--data-binary",
          QString::fromUtf8(QJsonDocument(QJsonObject{{"callLogs", QJsonArray{row}}}).toJson()),
          localUrl("http", port::kGraphQL, "/__data")});
    const qsizetype linked = out.size();
    QProcess second;
    auto env = appEnvironment;
    env.remove("VENNARI_UI_TEST_DRIVER");
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari",
                 {"vennari://call_details?id=ucd-live-sbx-call-1"});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(20000)) << second.readAll().constData();
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(shows("callDetailsAutoNoteButton", "View", 20s)) << out.mid(linked).constData();
    ASSERT_TRUE(tap("callDetailsAutoNotePill"));
    EXPECT_TRUE(
        ui("contains autoNoteEditor Agreed on 38 seats.", "contains autoNoteEditor yes", 15s))
        << out.mid(linked).constData();
    EXPECT_TRUE(ui("text autoNoteAccept", "none autoNoteAccept")) << "offered for review again";
    EXPECT_TRUE(grabAtRest("auto_note_accepted_details"));
}

class SignedInWithADeskPhone : public SignedInWithNoteCategories {
protected:
    void SetUp() override {
        SignedInWithNoteCategories::SetUp();
        if (HasFatalFailure())
            return;
        test::runWorldScript("appsync/appsync", {"start", world.path() + "/appsync",
                                                 portText(port::kAppSync), kApiKey});
    }
    void TearDown() override {
        if (deskPhone.state() != QProcess::NotRunning) {
            deskPhone.terminate();
            deskPhone.waitForFinished(5000);
        }
        SignedInApplication::TearDown();
        QProcess::execute(test::worldScript("appsync/appsync"),
                          {"stop", world.path() + "/appsync"});
    }
    // The desk phone's call lasts until endDeskPhoneCall: what the test does during the call
    // takes as long as the machine makes it, so no fixed length of call fits every run.
    void startDeskPhone() {
        deskPhone.setProcessChannelMode(QProcess::MergedChannels);
        deskPhone.start(
            "node",
            {qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/deskphone.js",
             "--appsync-port", portText(port::kAppSync), "--api-key", kApiKey, "--appsync-log",
             world.path() + "/appsync/appsync.log", "--after", "2", "--hold", "input"});
        ASSERT_TRUE(deskPhone.waitForStarted(5000));
    }
    void endDeskPhoneCall() { deskPhone.write("end\n"); }
    QByteArray deskPhoneLog() {
        deskPhoneOut += deskPhone.readAll();
        return deskPhoneOut;
    }
    QProcess deskPhone;
    QByteArray deskPhoneOut;
};

TEST_F(SignedInWithADeskPhone, TheCallShowsItsCardAndItsNoteIsSavedAfterIt) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    // The calls' list is open when the call ends, as a user who watches it has it.
    ASSERT_TRUE(tap("tab_CALLS"));
    startDeskPhone();
    ASSERT_TRUE(shows("deskPhoneCardTitle", "Call in progress on desk phone", 40s))
        << deskPhoneLog().constData() << out.right(3000).constData();
    EXPECT_TRUE(shows("deskPhoneCardParty", "Alice Archer"));
    EXPECT_TRUE(grab("desk_phone_card"));

    // During the call: the card's notes keep a draft.
    ASSERT_TRUE(tap("deskPhoneCardNotes"));
    ASSERT_TRUE(shows("notesPrimary", "Save Draft", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(shows("notesCategoryLabel", "CATEGORY", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    ASSERT_TRUE(ui("type notesField Wants the renewal terms", "typed notesField"));
    ASSERT_TRUE(tap("dropdownField"));
    ASSERT_TRUE(tap("dropdownOption_1"));  // Renewal
    EXPECT_TRUE(grab("desk_phone_notes_during_call"));
    ASSERT_TRUE(tap("notesPrimary"));
    // Save Draft closes the panel: its barrier goes with it.
    EXPECT_TRUE(ui("text slideUpBarrier", "none slideUpBarrier", 5s))
        << out.right(3000).constData();

    // The call ends: the card goes, and the notes open by themselves with the draft.
    endDeskPhoneCall();
    ASSERT_TRUE(test::waitUntil([&] { return deskPhoneLog().contains("the call has ended"); }, 40s))
        << deskPhoneLog().constData();
    ASSERT_TRUE(shows("notesPrimary", "Apply", 15s)) << out.right(3000).constData();
    EXPECT_TRUE(shows("notesField", "Wants the renewal terms"));
    EXPECT_FALSE(ui("text deskPhoneCardTitle", "text deskPhoneCardTitle", 1s));
    EXPECT_TRUE(grabAtRest("desk_phone_notes_after_call"));
    ASSERT_TRUE(tap("notesPrimary"));
    const QJsonObject note = sentNote();
    EXPECT_TRUE(note["sessionId"].toString().startsWith("desk-"))
        << note["sessionId"].toString().toStdString();
    EXPECT_EQ(note["notes"].toString(), "Wants the renewal terms");
    EXPECT_EQ(note["callCategory"].toString(), "Renewal");
    EXPECT_EQ(note["contactId"].toString(), "demo-c1");
    EXPECT_TRUE(reportedMatching(0, "DeskPhoneBloc saved .*").hasMatch())
        << logTail(out).constData();

    // The call's row in the history, the newest, gives the length the call lasted (it was up
    // for the notes above, several seconds), not 0s, and its direction.
    const QString row = "callRow_" + note["sessionId"].toString();
    ASSERT_TRUE(ui("text " + row, "text " + row, 20s)) << out.right(3000).constData();
    EXPECT_FALSE(shows("callRowLength", "0s", 2s));
    const QString length = test::UiDriver(app, out).ask("text callRowLength");
    EXPECT_TRUE(length.startsWith("text callRowLength ") && length.endsWith("s") &&
                !length.endsWith(" 0s"))
        << length.toStdString();
    // The desk phone placed the call.
    EXPECT_TRUE(shows("callRowSubtitle", "Outbound Direct"));
}

// How the softphone call's own notes are closed after it: Cancel, or Apply with a typed note,
// whose closing takes several steps (the panel's dismissal, then the call details page's).
struct NotesClosing {
    const char* name;
    const char* note;  // typed before the button, when set
    const char* button;
};

void PrintTo(const NotesClosing& closing, std::ostream* os) {
    *os << closing.name;
}

class SignedInWithADeskPhoneBesideACall : public SignedInWithADeskPhone,
                                          public testing::WithParamInterface<NotesClosing> {};

// A desk-phone call that ends while a softphone call is up leaves that call's screen clear:
// its notes wait until the softphone call has ended and that call's own notes have been closed,
// and then stay up.
TEST_P(SignedInWithADeskPhoneBesideACall, ItsNotesWaitForTheSoftphoneCallBesideIt) {
    signInAndCallTheFarEndWithItsRecord();
    if (HasFatalFailure())
        return;
    startDeskPhone();
    ASSERT_TRUE(shows("deskPhoneCardTitle", "Call in progress on desk phone", 40s))
        << deskPhoneLog().constData() << out.right(3000).constData();
    EXPECT_TRUE(grab("desk_phone_card_over_a_softphone_call"));
    const qsizetype ended = out.size();
    endDeskPhoneCall();
    ASSERT_TRUE(test::waitUntil([&] { return deskPhoneLog().contains("the call has ended"); }, 40s))
        << deskPhoneLog().constData();
    // The card goes once the live feed has taken the call's end (and held its notes).
    ASSERT_TRUE(ui("text deskPhoneCardTitle", "none deskPhoneCardTitle", 20s))
        << out.mid(ended).constData();
    EXPECT_FALSE(ui("text notesPrimary", "text notesPrimary", 3s)) << "a panel covers the call";
    EXPECT_TRUE(grabAtRest("desk_phone_ended_beside_a_softphone_call"));

    // The softphone call ends: its own notes come first, then the desk phone's.
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
    ASSERT_TRUE(shows("cAppBarCloseTitle", "NOTES", 15s)) << out.mid(up).constData();
    EXPECT_TRUE(shows("notesPrimary", "Apply"));
    atRest();  // the panel slides up
    // The user takes a few seconds over the call's notes: the calls have long settled when the
    // panel is closed.
    // fixed wait: the time a user reads the panel is what the case is about
    test::waitUntil([] { return false; }, 4s);
    const NotesClosing closing = GetParam();
    if (closing.note) {
        ASSERT_TRUE(ui(QString("type notesField ") + closing.note, "typed notesField"));
    }
    ASSERT_TRUE(tap(closing.button));
    ASSERT_TRUE(shows("cAppBarCloseTitle", "DESK PHONE NOTES", 15s)) << out.mid(up).constData();
    EXPECT_TRUE(shows("notesPrimary", "Apply"));
    EXPECT_TRUE(grabAtRest(QString("desk_phone_notes_after_the_softphone_call_") + closing.name));
    // Nothing left of the closing puts them away a moment later.
    // fixed wait: what is checked is that nothing happens in this time
    test::waitUntil([] { return false; }, 3s);
    EXPECT_TRUE(shows("cAppBarCloseTitle", "DESK PHONE NOTES", 1s)) << out.mid(up).constData();
}

INSTANTIATE_TEST_SUITE_P(ClosedBy, SignedInWithADeskPhoneBesideACall,
                         testing::Values(NotesClosing{"cancel", nullptr, "notesCancel"},
                                         NotesClosing{"apply", "Wants a callback", "notesPrimary"}),
                         [](const testing::TestParamInfo<NotesClosing>& info) {
                             return std::string(info.param.name);
                         });

// A desk-phone agent whose company asks for consent stays on the dial pad: the desk-phone
// call's consent question is drawn over the pad, and the answer taken there is saved.
class SignedInWithADeskPhoneAskingConsent : public SignedInWithADeskPhone {
protected:
    void adjustCompany(QJsonObject& fixture) override { askConsentToRecord(fixture); }
};

TEST_F(SignedInWithADeskPhoneAskingConsent, TheConsentQuestionIsAnsweredOnTheDialPad) {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
               "/scripts/world/sandbox/fixtures/assistant.json");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QJsonObject answers = QJsonDocument::fromJson(file.readAll()).object()["answers"].toObject();
    answers["saveCallRecordingConsent"] = QJsonObject{{"success", true}, {"errors", QJsonArray{}}};
    ASSERT_TRUE(postData({{"answers", answers}}).contains("answers"));
    signInOnTheDialPad();
    if (HasFatalFailure())
        return;
    startDeskPhone();
    ASSERT_TRUE(ui("contains consentMessage This call may be recorded. Do you agree?",
                   "contains consentMessage yes", 40s))
        << deskPhoneLog().constData() << out.right(3000).constData();
    EXPECT_TRUE(ui("text numberField", "text numberField")) << "the dial pad is still shown";
    // The question covers the top of the pad: the menu button is not drawn over it.
    EXPECT_TRUE(ui("text sideMenuButton", "none sideMenuButton", 5s));
    EXPECT_TRUE(grabAtRest("desk_phone_consent_over_the_dial_pad"));
    ASSERT_TRUE(tap("consentConfirmed", 10s));
    std::vector<QJsonObject> saved;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            saved = sentOperations(curl({localUrl("http", port::kGraphQL, "/__requests")}),
                                   "saveCallRecordingConsent");
            return !saved.empty();
        },
        15s))
        << out.right(3000).constData();
    if (!saved.empty()) {
        EXPECT_EQ(saved[0]["variables"].toObject()["input"].toObject()["consentGranted"],
                  QJsonValue(true));
    }
    // The answered banner shrinks away with its announcement, then is gone.
    EXPECT_TRUE(ui("contains consentMessage This call may be recorded. Do you agree?",
                   "none consentMessage", 2s))
        << "the question stayed after its answer";
    EXPECT_TRUE(ui("text sideMenuButton", "text sideMenuButton", 5s)) << "the menu button is back";
    endDeskPhoneCall();
    EXPECT_TRUE(test::waitUntil([&] { return deskPhoneLog().contains("the call has ended"); }, 40s))
        << deskPhoneLog().constData();
}

// During a softphone call the NOTES tile's panel keeps a draft: Save Draft closes the panel.
TEST_F(SignedInWithNoteCategories, SaveDraftDuringACallClosesTheNotesPanel) {
    start();
    signIn();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(tap("actionNotes", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(shows("notesPrimary", "Save Draft", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(shows("notesCategoryLabel", "CATEGORY", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    ASSERT_TRUE(ui("type notesField Asked for a quote", "typed notesField"));
    ASSERT_TRUE(tap("dropdownField"));
    ASSERT_TRUE(tap("dropdownOption_1"));
    ASSERT_TRUE(tap("notesPrimary"));
    EXPECT_TRUE(ui("text slideUpBarrier", "none slideUpBarrier", 5s))
        << out.right(3000).constData();
    EXPECT_TRUE(grabAtRest("softphone_notes_draft_saved"));
    EXPECT_TRUE(ui("text slideUpBarrier", "none slideUpBarrier", 1s))
        << out.right(3000).constData();
    // Opened again at once, the draft is there, and a second Save Draft closes it too.
    ASSERT_TRUE(tap("actionNotes", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(shows("notesField", "Asked for a quote", 15s)) << out.right(3000).constData();
    atRest();  // the panel slides up
    ASSERT_TRUE(tap("notesPrimary"));
    EXPECT_TRUE(ui("text slideUpBarrier", "none slideUpBarrier", 5s))
        << out.right(3000).constData();
    ASSERT_TRUE(tap("hangupButton"));
}

// An outside caller from a number that two CRM contacts share (the sandbox's contact call,
// SANDBOX_CONTACT_CALL=1): its baresip registers nowhere, so the INVITE's From names the number,
// and the user may see the CRM's contacts. The call shows the number's default contact; during
// it VIEW CONTACT's CRM SYNC CONTACT lists both, and Select makes the other one the number's
// default: the service is told the new default and the call's contact, and the live call
// takes the chosen name.
class SignedInWithACrmContactCalling : public SignedInApplication {
protected:
    SignedInWithACrmContactCalling() {
        // Its own runtime folder: another test's instance would take this start over.
        overrides.insert("XDG_RUNTIME_DIR", test::makeRuntimeFolder(home.filePath("runtime")));
    }
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) {
            settings["accessToCRMContacts"] = true;
            // The contact's CRM record would open in a browser at the answer: nothing here takes
            // it.
            settings["crmOpenDeeplinkWhenCallingInSoftphoneV2"] =
                QJsonObject{{"inbound", false}, {"outbound", false}};
        });
    }
    void adjustCaller(QProcessEnvironment& env) override {
        env.insert("BARESIP_USER", company["caller"].toObject()["contactNumber"].toString());
        env.insert("BARESIP_REGINT", "0");
    }
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        // The sandbox's contacts, and a record (so an id) for every call.
        for (const char* fixture : {"contacts.json", "call_details.json"})
            curl({"-XPOST", "--data-binary",
                  "@" + qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                      "/scripts/world/sandbox/fixtures/" + fixture,
                  localUrl("http", port::kGraphQL, "/__data")});
    }
};

TEST_F(SignedInWithACrmContactCalling, CrmSyncDuringTheCallMakesTheOtherContactTheDefault) {
    const QString number = company["caller"].toObject()["contactNumber"].toString();
    ASSERT_EQ(number, "+15550101") << "the number Alice and Ezra Archer share (contacts.json)";
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();
    // VIEW CONTACT is the sheet of a contact in the local store: the contact list, once seen,
    // stores its rows.
    ASSERT_TRUE(tap("tab_CONTACTS"));
    ASSERT_TRUE(ui("text contactRow_demo-c5", "text contactRow_demo-c5", 20s)) << out.constData();
    ASSERT_TRUE(tap("tab_KEYPAD"));
    ASSERT_TRUE(shows("numberField", "")) << out.constData();

    const qsizetype before = out.size();
    ASSERT_TRUE(control("dial", "sip:demo@127.0.0.1"));
    EXPECT_TRUE(reportedSince(before, "call incoming")) << out.mid(before).constData();
    ASSERT_TRUE(tap("answerCallButton", 15s)) << out.mid(before).constData();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS", 15s)) << out.mid(before).constData();
    // The number's default at the service is the first of its contacts.
    ASSERT_TRUE(shows("callerName", "Alice Archer", 15s)) << out.mid(before).constData();
    EXPECT_TRUE(grab("crm_sync_e2e_call_from_contact"));

    ASSERT_TRUE(tap("callerInfoButton"));
    ASSERT_TRUE(shows("callContactName", "Alice Archer")) << out.mid(before).constData();
    EXPECT_TRUE(grabAtRest("crm_sync_e2e_view_contact"));
    // The call's record id is what the mapping names: wait for it before the panel opens.
    ASSERT_TRUE(reportedMatching(before, "call ids \\S* ucd-live-.*", 20s).hasMatch())
        << out.mid(before).constData();
    ASSERT_TRUE(tap("callContactSync"));
    ASSERT_TRUE(ui("text defaultContactUsed_demo-c1",
                   "text defaultContactUsed_demo-c1 CURRENTLY USED", 15s))
        << out.mid(before).constData();
    ASSERT_TRUE(ui("text defaultContactRow_demo-c5", "text defaultContactRow_demo-c5", 5s))
        << out.mid(before).constData();
    EXPECT_TRUE(grabAtRest("crm_sync_e2e_default_contact_panel"));

    const qsizetype chosen = out.size();
    ASSERT_TRUE(tap("defaultContactSelect_demo-c5"));
    EXPECT_TRUE(shows("callerName", "Ezra Archer", 20s)) << out.mid(chosen).constData();
    EXPECT_TRUE(grabAtRest("crm_sync_e2e_call_after_sync"));

    const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
    const auto defaults = sentOperations(requests, "setDefaultContact");
    ASSERT_EQ(defaults.size(), 1u);
    const QJsonObject chosenDefault = defaults[0]["variables"].toObject()["input"].toObject();
    EXPECT_EQ(chosenDefault["id"].toString(), "demo-c5");
    EXPECT_EQ(chosenDefault["phoneNumber"].toString(), number);
    std::vector<QJsonObject> mappings;
    for (const QJsonObject& body : sentOperations(requests, "saveContactMapping"))
        if (body["variables"].toObject()["input"].toObject()["contactId"] == "demo-c5")
            mappings.push_back(body["variables"].toObject()["input"].toObject());
    ASSERT_EQ(mappings.size(), 1u) << requests.constData();
    EXPECT_TRUE(mappings[0]["callId"].toString().startsWith("ucd-live-"))
        << mappings[0]["callId"].toString().toStdString();
    EXPECT_EQ(mappings[0]["firstName"].toString(), "Ezra");
    EXPECT_EQ(mappings[0]["lastName"].toString(), "Archer");

    // Opened again, the sheet names the chosen contact.
    ASSERT_TRUE(tap("callerInfoButton"));
    EXPECT_TRUE(shows("callContactName", "Ezra Archer")) << out.mid(chosen).constData();
    ASSERT_TRUE(tap("callContactClose"));
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(up, "hung up")) << out.mid(up).constData();
}

// The real-time connection cut by the network: every feed ends, the reconnects are refused for a
// while, and a call logged at the service meanwhile (its live event never came) shows in the
// call history once the feeds are back, with no tab switch.
TEST_F(SignedInUnderFaults, ACallLoggedWhileTheLiveFeedWasCutShowsOnceTheFeedsAreBack) {
    startRealtimeSimulator();
    test::TcpProxy proxy(test::e2ePort(port::kRealtimeProxy), test::e2ePort(port::kAppSync));
    overrides.insert("VENNARI_GRAPHQL_REALTIME_ENDPOINT",
                     localUrl("ws", port::kRealtimeProxy, "/graphql/realtime"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.constData();
    ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    // "live" is logged once the twelve feeds' streams are bound; their sockets open after that,
    // each through the proxy, and the cut below must end every one of them.
    ASSERT_TRUE(test::waitUntil([&] { return proxy.open() >= 12; }, 30s))
        << "connections open through the proxy: " << proxy.open() << " (carried "
        << proxy.accepted() << ")\n"
        << out.right(3000).constData();
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(ui("text callRow_call-demo-1", "text callRow_call-demo-1", 20s))
        << out.right(3000).constData();

    const qsizetype before = out.size();
    proxy.cut();
    ASSERT_TRUE(reportedSince(before, "feed ended", 20s)) << out.mid(before).constData();
    // A call logged while the feeds are down, newest first as the service lists them.
    QJsonArray calls = company["callLogs"].toArray();
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    calls.prepend(QJsonObject{{"id", "ucd-during-cut"},
                              {"call_id", "call-during-cut"},
                              {"vennari_user_id", "user-1"},
                              {"user_name", "Avery Agent"},
                              {"user_number", "+14155550100"},
                              {"contact_name", "Casey Cut"},
                              {"contact_number", "+14155551099"},
                              {"direction", "inbound"},
                              {"call_type", "external"},
                              {"duration", 42},
                              {"is_missed_call", false},
                              {"is_recorded", false},
                              {"created_on", now},
                              {"answered_on", now}});
    ASSERT_TRUE(graphql("/__data", QJsonObject{{"callLogs", calls}}).contains("callLogs"));
    // At least one reconnect is refused before the network comes back.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            out += app.readAll();
            return test::countEvents(out, "feeds reconnect requested", before) >= 2;
        },
        30s))
        << out.mid(before).constData();
    EXPECT_FALSE(ui("text callRow_call-during-cut", "text callRow_call-during-cut", 1s));
    const int fetchesBefore = requestsFor("callLogs");

    proxy.restore();
    ASSERT_TRUE(reportedSince(before, "feeds reopened", 60s)) << out.mid(before).constData();
    EXPECT_TRUE(ui("text callRow_call-during-cut", "text callRow_call-during-cut", 20s))
        << out.right(3000).constData();
    EXPECT_GT(requestsFor("callLogs"), fetchesBefore);
    EXPECT_TRUE(grab("calls_app_after_feed_cut"));
}

// The service refuses the access token while the application still counts it valid, and the
// identity server no longer knows the refresh token (restarted: its grants are gone): the
// requests in flight are refused together, one refresh is asked for and refused, and the user is
// signed out once, every sign-out step running one time.
TEST_F(SignedInUnderFaults, ARefusedTokenWhoseRefreshIsRefusedSignsOutOnce) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    test::runWorldScript("oidc/oidc", oidcStart(world.path() + "/oidc"));
    ASSERT_FALSE(graphql("/__expire-seen", QJsonObject{{"every", true}}).isEmpty());
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(reportedSince(before, "token refused", 30s)) << out.mid(before).constData();
    ASSERT_TRUE(reportedSince(before, "page /logout", 30s)) << out.mid(before).constData();
    const QByteArray since = out.mid(before);
    EXPECT_EQ(test::countEvents(since, "signing out"), 1) << since.constData();
    EXPECT_EQ(test::countEvents(since, "token refused") + test::countEvents(since, "token expired"),
              1)
        << since.constData();
    EXPECT_TRUE(grab("signed_out_after_a_refused_refresh"));
}

// The same refusal during a call: the call goes on (no BYE is sent, the far end keeps hearing
// us), the sign-out waits for the user's own hang-up, and the sign-in page then says why the user
// was signed out.
TEST_F(SignedInUnderFaults, ARefusedRefreshDuringACallSignsOutAfterItAndSaysWhy) {
    signInOnHome();
    if (HasFatalFailure())
        return;
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    test::runWorldScript("oidc/oidc", oidcStart(world.path() + "/oidc"));
    ASSERT_FALSE(graphql("/__expire-seen", QJsonObject{{"every", true}}).isEmpty());
    const qsizetype before = out.size();
    // The call history asks the service, which refuses the token: a refresh is asked for.
    ASSERT_TRUE(tap("tab_CALLS"));
    ASSERT_TRUE(reportedSince(before, "token refused", 30s)) << out.mid(before).constData();
    ASSERT_TRUE(reportedSince(before, "sign-out waits for the call", 10s))
        << out.mid(before).constData();
    const qsizetype refused = out.size();
    // Five seconds of the call by its own timer, with no sign-out meanwhile (the sign-out after
    // the hang-up, below, shows that one would have been seen).
    ASSERT_TRUE(tap("tab_KEYPAD"));
    ASSERT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << logTail(out).constData();
    EXPECT_TRUE(callGoesOnFor(5)) << logTail(out).constData();
    out += app.readAll();
    const QByteArray during = out.mid(refused);
    EXPECT_FALSE(test::holdsEvent(during, "signing out")) << during.constData();
    EXPECT_FALSE(test::holdsEvent(during, "hung up")) << "the call was ended\n"
                                                      << during.constData();
    EXPECT_FALSE(peerLog("farend").contains("session closed")) << peerLog("farend").toStdString();
    EXPECT_TRUE(shows("callStatusLabel", "CALL IN PROGRESS")) << logTail(out).constData();
    EXPECT_TRUE(grab("a_call_survives_a_refused_refresh"));

    // The user hangs up; then the sign-out runs, once, and the sign-in page says why.
    const qsizetype hungUp = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    EXPECT_TRUE(reportedSince(hungUp, "hung up")) << out.mid(hungUp).constData();
    ASSERT_TRUE(reportedSince(hungUp, "signing out", 30s)) << out.mid(hungUp).constData();
    EXPECT_TRUE(shows("loginNoticeText",
                      "You were signed out because your session could not be renewed. Please "
                      "sign in again.",
                      30s))
        << logTail(out).constData();
    EXPECT_EQ(test::countEvents(out, "signing out", before), 1);
    EXPECT_TRUE(grab("signed_out_after_the_call_saying_why"));
}

// SIGKILL while the first message sync waits on the service for its second batch: at the next
// start the sync goes on by itself (the Messages page is not opened again) and every
// conversation's messages end up stored.
TEST_F(SignedInUnderFaults, AFirstMessageSyncKilledMidWayCompletesAtTheNextStart) {
    // Three more conversations, older than the fixture's, for a second batch.
    QJsonArray threads = company["threads"].toArray();
    QJsonObject messages = company["messages"].toObject();
    for (int i = 1; i <= 3; ++i) {
        const QString id = QString("ch-late-%1").arg(i);
        const QString text = QString("Late conversation %1 says hello").arg(i);
        const QString at = QString("2026-11-0%1T08:00:00.000Z").arg(i);
        threads.append(QJsonObject{{"id", id},
                                   {"name", QString("Late %1").arg(i)},
                                   {"contactName", QString("Late %1").arg(i)},
                                   {"phoneNumber", QString("+1415555090%1").arg(i)},
                                   {"unreadCount", 0},
                                   {"updatedAt", at},
                                   {"lastMessage", QString("Late %1").arg(i)}});
        messages[id] = QJsonArray{QJsonObject{{"messageId", id + "-1"},
                                              {"message", text},
                                              {"date", at},
                                              {"time", "08:00:00.000Z"},
                                              {"paginationId", "p-" + id + "-1"},
                                              {"authorType", "CUSTOMER"},
                                              {"isRead", true}}};
    }
    // The first batch answers at once; the second one waits longer than the test does.
    ASSERT_TRUE(
        graphql("/__data",
                QJsonObject{{"threads", threads},
                            {"messages", messages},
                            {"delays", QJsonObject{{"threadMessages",
                                                    QJsonArray{0, 0, 0, 120000, 120000, 120000}}}}})
            .contains("delays"));
    signInOnHome();
    if (HasFatalFailure())
        return;
    // The first sync begins once the list of conversations is first shown.
    ASSERT_TRUE(tap("tab_MESSAGES"));
    ASSERT_TRUE(waitForEvent("message sync started full", 30s)) << out.right(3000).constData();
    ASSERT_TRUE(test::waitUntil([&] { return requestsFor("threadMessages") >= 4; }, 30s))
        << out.right(3000).constData();
    ASSERT_TRUE(test::waitUntil([&] { return homeHolds("Hi, this is Ann from Lee & Co."); }, 15s))
        << "the first batch was never stored";
    // The conversations whose answers are still held back are not stored yet.
    QStringList waiting;
    ASSERT_TRUE(test::waitUntil(
        [&] {
            QFile log(world.path() + "/graphql/graphql.log");
            waiting.clear();
            if (log.open(QIODevice::ReadOnly))
                for (const QByteArray& line : log.readAll().split('\n'))
                    if (line.contains("waits 120000 ms"))
                        waiting << QString::fromUtf8(line.split(' ').value(4));
            return waiting.size() == 3;
        },
        15s))
        << waiting.join(' ').toStdString();
    int lateWaiting = 0;
    for (const QString& id : waiting)
        if (id.startsWith("ch-late-")) {
            ++lateWaiting;
            EXPECT_FALSE(
                homeHolds(QString("Late conversation %1 says hello").arg(id.mid(8)).toUtf8()));
        }
    ASSERT_GT(lateWaiting, 0) << waiting.join(' ').toStdString();
    app.kill();
    ASSERT_TRUE(app.waitForFinished(10000));
    EXPECT_EQ(app.exitStatus(), QProcess::CrashExit);

    out.clear();
    test::UiDriver::restarted(app);
    start();
    ASSERT_TRUE(waitForEvent("page /vuruzev", 60s)) << out.constData();
    ASSERT_TRUE(waitForEvent("message sync resumed", 30s)) << out.constData();
    ASSERT_TRUE(waitForEvent("message sync done", 60s)) << out.right(3000).constData();
    for (int i = 1; i <= 3; ++i)
        EXPECT_TRUE(test::waitUntil(
            [&] { return homeHolds(QString("Late conversation %1 says hello").arg(i).toUtf8()); },
            15s))
            << "conversation " << i << " was never stored";
}

// A restart on a disk that is full to the last byte: the application comes up signed in with
// what its files hold, says in words that the disk is full and what is not saved, and goes on.
TEST_F(SignedInUnderFaults, ARestartOnAFullDiskTellsTheUserWhatIsNotSavedAndGoesOn) {
    // A mount namespace and a tmpfs need the right to mount (root, or a user namespace).
    if (QProcess::execute("unshare", {"-m", "sh", "-c", "mount -t tmpfs -o size=64k tmpfs /mnt"}) !=
        0)
        GTEST_SKIP() << "no mount namespace with a tmpfs can be made here";
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        test::waitUntil([&] { return homeHolds("Can we move the demo to Thursday?"); }, 30s));
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));

    onAFullDisk();
    out.clear();
    test::UiDriver::restarted(app);
    start();
    // The files open with what they hold, though the disk has no room for their logs' index
    // files: still signed in, the stored conversations shown, and the first save that fails
    // brings the notice that says the disk is full and what is not saved.
    ASSERT_TRUE(test::UiDriver(app, out).holds("toastMessage", "The disk is full", 60s))
        << out.right(5000).constData();
    EXPECT_TRUE(waitForEvent("page /vuruzev", 30s)) << out.right(5000).constData();
    EXPECT_TRUE(
        test::waitUntil([&] { return homeHolds("Can we move the demo to Thursday?"); }, 30s));
    // log is the behaviour: no data-loss line for what was in fact saved
    EXPECT_FALSE(out.contains("cannot be saved: kept in memory")) << out.right(5000).constData();
    EXPECT_TRUE(test::UiDriver(app, out).holds("toastMessage", "cannot be saved", 1s) ||
                test::UiDriver(app, out).holds("toastMessage", "not being saved", 1s));
    // log is the behaviour: support reads that the disk was full
    EXPECT_TRUE(out.contains("Main: the disk is full") || out.contains("cannot be saved: kept in"))
        << out.right(5000).constData();
    EXPECT_TRUE(grab("app_full_disk_notice"));
    ASSERT_TRUE(tap("toastAction"));
    // It goes on (it answers after the tap), and ends cleanly.
    EXPECT_FALSE(test::UiDriver(app, out).ask("frames").isNull()) << out.right(3000).constData();
    EXPECT_EQ(app.state(), QProcess::Running);
    app.terminate();
    ASSERT_TRUE(app.waitForFinished(15000));
    EXPECT_EQ(app.exitCode(), 0) << out.right(3000).constData();
}

}  // namespace
}  // namespace vennari
