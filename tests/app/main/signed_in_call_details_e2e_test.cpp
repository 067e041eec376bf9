// The real application binary signed in against the sandbox world, a call's details opened by a
// link: what the page asks of the service follows the user's settings and role, and a link may
// name a queue call.

#include <ostream>

#include "tests/app/main/signed_in_world.h"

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

class SignedInCallDetails : public SignedInApplication,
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
    // The sandbox's call records, its queue calls, and a recorded call of the demo user with
    // Elena Garcia (gen-ucd-372) whose summary, transcription and earlier summaries it has.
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
        const QJsonObject row{{"id", "gen-ucd-372"},
                              {"call_id", "gen-call-372"},
                              {"vennari_user_id", "user-1"},
                              {"user_name", "Avery Agent"},
                              {"user_number", "+14155550100"},
                              {"contact_name", "Elena Garcia"},
                              {"contact_number", "+14155561227"},
                              {"direction", "outbound"},
                              {"call_type", "external"},
                              {"duration", 911},
                              {"is_missed_call", false},
                              {"is_recorded", true},
                              {"recording_duration", 911},
                              {"created_on", "2026-12-15T00:59:00.000Z"},
                              {"answered_on", "2026-12-15T00:59:00.000Z"}};
        ASSERT_TRUE(postData(QJsonObject{{"callLogs", QJsonArray{row}}, {"queueLogs", queueLogs}})
                        .contains("callLogs"));
    }
    // A link opened by a second start of the binary, which hands it to the running one.
    void openLink(const QString& link) {
        QProcess second;
        auto env = appEnvironment;
        env.remove("VENNARI_UI_TEST_DRIVER");
        second.setProcessEnvironment(env);
        second.setProcessChannelMode(QProcess::MergedChannels);
        second.start(qEnvironmentVariable("VENNARI_BINARY_DIR") + "/bin/vennari", {link});
        ASSERT_TRUE(second.waitForStarted(5000));
        ASSERT_TRUE(second.waitForFinished(20000)) << second.readAll().constData();
        EXPECT_EQ(second.exitCode(), 0) << second.readAll().constData();
    }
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
};

// A recorded call's details by a link: the summary and the transcription are asked of the
// service only for a user with those settings; "Earlier calls" goes out with the user's own id
// for a user who is not an agent, and with none for an agent (the service then limits the list).
// A link naming a queue call by its interaction id opens that call.
TEST_P(SignedInCallDetails, ThePageAsksOnlyWhatTheUserMaySee) {
    const DetailsUser& user = GetParam();
    postCalls();
    if (HasFatalFailure())
        return;
    start();
    signIn();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(waitFor("Router: STATE CHANGED → /vuruzev", 30s)) << out.constData();
    ASSERT_TRUE(waitFor("RegistrationStateEnum.REGISTERED", 30s)) << out.constData();

    const qsizetype linked = out.size();
    openLink("vennari://call_details?id=gen-ucd-372");
    ASSERT_TRUE(shows("callDetailsTitle", "CALL DETAILS", 15s)) << out.mid(linked).constData();
    ASSERT_TRUE(wroteSince(linked, "CallDetailsBloc: recording ", 20s))
        << out.mid(linked).constData();
    // The page's loads have been answered (the note is the last of them).
    ASSERT_TRUE(test::waitUntil([&] { return !received("findNoteBySessionId").empty(); }, 15s));
    QThread::msleep(1500);
    EXPECT_TRUE(grab(QString("call_details_e2e_rights_") + QString(user.name).toLower()));
    EXPECT_EQ(received("callSummary").empty(), !user.summarySettings)
        << out.mid(linked).constData();
    EXPECT_EQ(received("transcribe").empty(), !user.summarySettings) << out.mid(linked).constData();

    if (user.earlierUserId) {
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
    EXPECT_FALSE(wroteSince(queued, "CallDetailsBloc: access denied id=int-demo-1", 1s));
    EXPECT_TRUE(grab(QString("call_details_e2e_queue_link_") + QString(user.name).toLower()));
}

INSTANTIATE_TEST_SUITE_P(, SignedInCallDetails, ::testing::ValuesIn(kUsers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vennari
