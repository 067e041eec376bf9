// The real application binary signed in against the sandbox world, a call's details opened by a
// link: what the page asks of the service follows the user's settings and role, and a link may
// name a queue call. And a recorded call's details opened at hang-up, before the service has
// stored its recording: the recording shows once the service announces it, without a reload.

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <ostream>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace vennari::signed_in;
using namespace std::chrono_literals;
namespace port = test::e2e_port;

// Who the demo user is, and what the page then asks of the service.
struct DetailsUser {
    const char* name;
    const char* role;
    bool summarySettings;  // the user's call-summary and call-transcription settings
    // The user ids "Earlier calls" goes out with; null: the row asks for nothing.
    const char* earlierUserId;
};

void PrintTo(const DetailsUser& user, std::ostream* os) {
    *os << user.name;
}

const DetailsUser kUsers[] = {
    {"AnAgentWithoutTheSettings", "AGENT", false, nullptr},
    {"AnAgentWithTheSettings", "AGENT", true, ""},
    {"ASupervisorWithTheSettings", "SUPERVISOR", true, "user-1"},
};

// The GraphQL bodies the sandbox received whose document calls `field` (its own name, not
// a longer one that starts with it), oldest first.
std::vector<QJsonObject> received(const QString& field) {
    const QRegularExpression call("\\b" + field + "\\s*\\(");
    std::vector<QJsonObject> bodies;
    const QByteArray requests = curl({localUrl("http", port::kGraphQL, "/__requests")});
    for (const auto& value : QJsonDocument::fromJson(requests).array()) {
        const QJsonObject body =
            QJsonDocument::fromJson(value.toObject()["body"].toString().toUtf8()).object();
        if (call.match(body["query"].toString()).hasMatch())
            bodies.push_back(body);
    }
    return bodies;
}

// The sandbox's call records, its queue calls, and a recorded call of the demo user with
// Elena Garcia (gen-ucd-372) whose summary, transcription and earlier summaries it has.
class SignedInWithCallRows : public SignedInApplication {
protected:
    void postCalls() {
        const QString fixtures =
            qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/fixtures/";
        ASSERT_TRUE(curl({"-XPOST", "--data-binary", "@" + fixtures + "call_details.json",
                          localUrl("http", port::kGraphQL, "/__data")})
                        .contains("callDetails"));
        QFile history(fixtures + "history.json");
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QJsonArray queueLogs =
            QJsonDocument::fromJson(history.readAll()).object()["queueLogs"].toArray();
        const QJsonObject row = elenaGarciaCallRow();
        ASSERT_TRUE(postData(QJsonObject{{"callLogs", QJsonArray{row}}, {"queueLogs", queueLogs}})
                        .contains("callLogs"));
    }
};

class SignedInCallDetails : public SignedInWithCallRows,
                            public ::testing::WithParamInterface<DetailsUser> {
protected:
    void adjustCompany(QJsonObject& fixture) override {
        QJsonObject users = fixture["users"].toObject();
        QJsonObject user = users["user-1"].toObject();
        user["role"] = GetParam().role;
        QJsonObject settings = user["userSettings"].toObject();
        for (const char* setting : {"callSummary", "callTranscription"})
            settings[setting] = QJsonObject{{"enabled", GetParam().summarySettings}};
        user["userSettings"] = settings;
        users["user-1"] = user;
        fixture["users"] = users;
    }
};

// A recorded call's details by a link: once its recording plays, the summary and the
// transcription are asked of the service only for a user with those settings; "Earlier calls" goes
// out with the user's own id for a user who is not an agent, and with none for an agent (the
// service then limits the list). A link naming a queue call by its interaction id opens that call.
TEST_P(SignedInCallDetails, ThePageAsksOnlyWhatTheUserMaySee) {
    const DetailsUser& user = GetParam();
    postCalls();
    if (HasFatalFailure())
        return;
    // The recorded row plays the media service's sample recording.
    startMediaService();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(
        postData(QJsonObject{{"demoRecordingUrl", localUrl("https", port::kSandboxMedia,
                                                           "/files/samples/call-recording.wav")}})
            .contains("demoRecordingUrl"));
    signInOnHome();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitForEvent("registered", 30s)) << out.constData();

    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(
        reportedMatching(linked, "call details recording (found|not available) gen-ucd-372", 20s)
            .hasMatch())
        << out.mid(linked).constData();
    // The page's loads have been answered (the note is the last of them), and the recording
    // plays, so the player knows its length (the status check is then logged for every user).
    ASSERT_TRUE(test::waitUntil([&] { return !received("findNoteBySessionId").empty(); }, 15s));
    ASSERT_TRUE(tap("audioPlayerToggle", 20s)) << out.mid(linked).constData();
    ASSERT_TRUE(reportedSince(linked, "call details statuses checked gen-ucd-372", 20s))
        << out.mid(linked).constData();
    EXPECT_TRUE(grabAtRest(QString("call_details_e2e_rights_") + QString(user.name).toLower()));
    EXPECT_EQ(received("callSummary").empty(), !user.summarySettings)
        << out.mid(linked).constData();
    EXPECT_EQ(received("transcribe").empty(), !user.summarySettings) << out.mid(linked).constData();

    if (user.earlierUserId) {
        // Below the playing recording: brought into the window first.
        ASSERT_TRUE(ui("reveal callDetailsEarlierRowView", "revealed callDetailsEarlierRowView"));
        ASSERT_TRUE(tap("callDetailsEarlierRowView")) << out.mid(linked).constData();
        std::vector<QJsonObject> lists;
        test::waitUntil([&] { return !(lists = received("callSummaryList")).empty(); }, 15s);
        ASSERT_EQ(lists.size(), 1u) << out.mid(linked).constData();
        // The filter is the one variable of the query.
        const QJsonObject variables = lists.front()["variables"].toObject();
        ASSERT_EQ(variables.size(), 1) << QJsonDocument(variables).toJson().constData();
        const QJsonObject filter = variables.begin()->toObject();
        ASSERT_TRUE(filter.contains("userIds")) << QJsonDocument(filter).toJson().constData();
        const QJsonArray ids = filter["userIds"].toArray();
        if (*user.earlierUserId) {
            ASSERT_EQ(ids.size(), 1);
            EXPECT_EQ(ids[0].toString(), user.earlierUserId);
        } else {
            EXPECT_TRUE(ids.isEmpty()) << QJsonDocument(ids).toJson().constData();
        }
    } else {
        EXPECT_TRUE(shows("callDetailsEarlierRowStatus", "Not available"));
        EXPECT_TRUE(received("callSummaryList").empty());
    }

    const qsizetype queued = out.size();
    openLink("vennari://call_details?id=int-demo-1");
    EXPECT_TRUE(shows("callDetailsTitle", "QUEUE CALL DETAILS", 15s))
        << out.mid(queued).constData();
    // The title is drawn once the page has its call: by then a refusal would have been reported.
    EXPECT_FALSE(test::holdsEvent(out, "call details denied int-demo-1", queued))
        << out.mid(queued).constData();
    EXPECT_TRUE(grab(QString("call_details_e2e_queue_link_") + QString(user.name).toLower()));
}

// A link to the call whose details show, asking for its summary, opens the summary panel over
// the same page; the very same link again, once the panel was closed, opens it again. Neither
// loads the page afresh.
TEST_F(SignedInWithCallRows, ALinkToTheCallShownOpensItsPanelOverTheSamePage) {
    postCalls();
    if (HasFatalFailure())
        return;
    signInOnHome();
    if (HasFatalFailure())
        return;
    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    for (int time = 1; time <= 2; ++time) {
        openLink("vennari://call_details?id=gen-ucd-372&call_summary=true");
        ASSERT_TRUE(shows("cAppBarCloseTitle", "SUMMARY", 15s)) << "link " << time << "\n"
                                                                << out.mid(linked).constData();
        if (time == 1) {
            EXPECT_TRUE(grabAtRest("call_details_e2e_linked_again_summary"));
        }
        ASSERT_TRUE(tap("cAppBarCloseButton"));
        ASSERT_TRUE(ui("text cAppBarCloseTitle", "none cAppBarCloseTitle")) << time;
    }
    EXPECT_EQ(test::countEvents(out, "call details shown", linked), 1)
        << out.mid(linked).constData();
}

// The sandbox's SIP edge tells the GraphQL endpoint of its calls (scripts/world/sandbox/
// callevents.js), which files their records and publishes their live events, as the service.
class SignedInWithCallRecords : public SignedInApplication {
protected:
    // Notes kept in the CRM: no notes panel comes up over the page after the call.
    void adjustCompany(QJsonObject& fixture) override {
        changeUserSettings(fixture, [](QJsonObject& settings) {
            settings["accessToCRMContacts"] = true;
            settings["crmLocationForNotesInSoftphone"] = "CRM";
        });
    }
    bool withCallRecords() const override { return true; }
};

// A recorded call to 2000, hung up: its details open at once, while the sandbox takes 8 s to
// store the recording (as the service takes its time). The page says there is none yet; when
// the live feed announces it, the page finds it and its player plays it, on the same page.
// Once the player knows the recording's length (as it plays) the summary is asked for: its row
// goes from a greyed Request to a spinner while the service looks it up (6 s here) to View,
// which opens it.
TEST_F(SignedInWithCallRecords, AHungUpCallsRecordingShowsOnItsOpenDetailsOnceStored) {
    QFile fixture(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                  "/scripts/world/sandbox/fixtures/call_details.json");
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    QJsonObject records = QJsonDocument::fromJson(fixture.readAll()).object();
    QJsonObject details = records["callDetails"].toObject();
    details["recordingDelayMs"] = 8000;
    details["summaryDelayMs"] = 6000;
    records["callDetails"] = details;
    ASSERT_TRUE(postData(records).contains("callDetails"));
    // The recording requests' answers, without the fixed recording address: the only one is
    // the sandbox's own, once stored.
    QFile assistant(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                    "/scripts/world/sandbox/fixtures/assistant.json");
    ASSERT_TRUE(assistant.open(QIODevice::ReadOnly));
    QJsonObject answers = QJsonDocument::fromJson(assistant.readAll()).object();
    QJsonObject fixed = answers["answers"].toObject();
    fixed.remove("getCallRecordingUrl");
    answers["answers"] = fixed;
    ASSERT_TRUE(postData(answers).contains("answers"));
    startMediaService();
    if (HasFatalFailure())
        return;
    startRealtimeSimulator();
    ASSERT_TRUE(
        postData(QJsonObject{{"realtimePublish",
                              QJsonObject{{"url", localUrl("http", port::kAppSync, "/graphql")},
                                          {"apiKey", kApiKey}}}})
            .contains("realtimePublish"));
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(feedsLive()) << out.right(3000).constData();
    const qsizetype dialled = out.size();
    callTheFarEnd();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(reportedMatching(dialled, "call ids .*").hasMatch())
        << out.mid(dialled).constData();
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("actionRecord", 15s)) << out.right(3000).constData();
    ASSERT_TRUE(reportedSince(before, "recording started manually")) << out.mid(before).constData();
    // A few seconds of recording, the length the player then shows.
    ASSERT_TRUE(callGoesOnFor(3)) << logTail(out).constData();
    const qsizetype up = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(up).constData();
    // Asked before the service stored it: none yet.
    ASSERT_TRUE(shows("callDetailsRecordingMissing", "No recording available for this call", 15s))
        << out.mid(up).constData();
    EXPECT_TRUE(grab("call_details_e2e_recording_not_stored_yet"));
    EXPECT_TRUE(shows("callDetailsSummaryRowView", "Request")) << out.mid(up).constData();
    EXPECT_TRUE(received("callSummary").empty()) << "nothing asked yet";
    // What the sandbox said of the call's record, for a failure.
    const auto sandboxSaid = [&] {
        QFile log(world.path() + "/graphql/graphql.log");
        QByteArray kept;
        if (log.open(QIODevice::ReadOnly))
            for (const QByteArray& line : log.readAll().split('\n'))
                if (line.contains("callrecords.js") || line.contains("publish"))
                    kept += line.left(300) + '\n';
        return kept;
    };
    // Announced on the live feed once stored; the open page asks again and finds it.
    ASSERT_TRUE(
        reportedMatching(up, "call details told of the recording ucd-live-.*", 30s).hasMatch())
        << logTail(out.mid(up)).constData() << sandboxSaid().constData()
        << callEvents.readAll().constData();
    ASSERT_TRUE(reportedMatching(up, "call details recording found ucd-live-.*", 10s).hasMatch())
        << out.mid(up).constData();
    ASSERT_TRUE(ui("text callDetailsRecordingMissing", "none callDetailsRecordingMissing", 10s));
    ASSERT_TRUE(tap("audioPlayerToggle", 10s)) << out.mid(up).constData();
    // The player knows the recording's length once it plays: the summary is being looked up,
    // the row's spinner in place of its button.
    EXPECT_TRUE(ui("text callDetailsSummaryRowView", "none callDetailsSummaryRowView", 10s))
        << out.mid(up).constData();
    EXPECT_TRUE(grab("call_details_e2e_summary_asked"));
    EXPECT_TRUE(test::UiDriver(app, out).holds("audioPlayerTime", "00:01 /", 20s))
        << out.mid(up).constData();
    EXPECT_TRUE(grab("call_details_e2e_recording_found_and_playing"));
    // Downloaded into the Downloads folder by the call's record id.
    ASSERT_TRUE(tap("callDetailsDownload")) << out.mid(up).constData();
    ASSERT_TRUE(shows("callDetailsDownloadTitle", "Download Complete", 30s))
        << out.mid(up).constData();
    EXPECT_TRUE(grab("call_details_e2e_recording_downloaded"));
    EXPECT_TRUE(QFileInfo(home.path() + "/Downloads/ucd-live-sbx-call-1.wav").size() > 0)
        << out.mid(up).constData();
    ASSERT_TRUE(tap("callDetailsDownloadCancel"));
    EXPECT_TRUE(ui("text callDetailsDownloadTitle", "none callDetailsDownloadTitle", 10s));
    ASSERT_TRUE(shows("callDetailsSummaryRowView", "View", 30s)) << out.mid(up).constData();
    EXPECT_TRUE(grab("call_details_e2e_summary_view"));
    ASSERT_TRUE(tap("callDetailsSummaryRowView"));
    EXPECT_TRUE(test::UiDriver(app, out).holds("callSummaryText", "The caller checked the line"))
        << out.mid(up).constData();
    EXPECT_TRUE(grab("call_details_e2e_summary_panel"));
    // The same page all along.
    EXPECT_EQ(test::countEvents(out, "call details shown", up), 1) << out.mid(up).constData();
}

INSTANTIATE_TEST_SUITE_P(, SignedInCallDetails, ::testing::ValuesIn(kUsers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vennari
