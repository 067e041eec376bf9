// A supervisor's session started from a campaign's running call in the signed-in binary, against
// the sandbox's service: once its GraphQL endpoint accepts initiateMWB it has the SIP edge's far
// end (2001, standing for the service's side) call the supervisor, the INVITE marked at the edge
// with the session's mode and destination call, as the service places a supervisor's call, and
// tells the session on the live-call feed with the monitored agent. Answered, the call screen
// shows the mode tiles and names the agent; the red button ends the session at the service,
// which hangs its leg up. Driven through the binary's UI test driver.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/app/main/app_binary_driver.h"
#include "tests/app/main/signed_in_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::signed_in {
namespace {

class SignedInAsASupervisorOnACampaign : public SignedInApplication {
protected:
    // The demo user as a supervisor, with the sandbox's campaigns (a running call among them).
    void adjustCompany(QJsonObject& fixture) override {
        setUserRole(fixture, "SUPERVISOR");
        QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") +
                   "/scripts/world/sandbox/fixtures/history.json");
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject history = QJsonDocument::fromJson(file.readAll()).object();
        for (const char* key : {"campaigns", "campaignCalls", "campaignUpcoming"})
            fixture[key] = history[key];
        // The running call's live call, a colleague's, as the sandbox's running-call.js makes it.
        fixture["liveCalls"] =
            QJsonArray{QJsonObject{{"id", "rec-camp-call-demo-3"},
                                   {"callId", "camp-call-demo-3"},
                                   {"userId", "user-campaign-agent"},
                                   {"customerId", "customer-1"},
                                   {"status", "IN_PROGRESS"},
                                   {"direction", "OUTBOUND"},
                                   {"callType", "external"},
                                   {"phoneType", "softphone"},
                                   {"callerPhoneNumber", "+14155550150"},
                                   {"calleeName", "Tomas Berg"},
                                   {"calleePhoneNumber", "+14155553004"},
                                   {"campaignId", "camp-demo-1"},
                                   {"campaignName", "December renewals"},
                                   {"user", QJsonObject{{"id", "user-campaign-agent"},
                                                        {"firstName", "Avery"},
                                                        {"lastName", "Agent"},
                                                        {"role", "AGENT"}}}}};
    }
    void adjustPeers(QProcessEnvironment& env) override { env.insert("KAMAILIO_SERVICE_RPC", "1"); }
    void SetUp() override {
        SignedInApplication::SetUp();
        if (HasFatalFailure())
            return;
        // Where the service's side places its call, and where it publishes the session's events.
        const QJsonObject service{
            {"mwbCallOut", QJsonObject{{"rpc", localUrl("http", port::kKamailioApp + 1, "/RPC")},
                                       {"leg", "127.0.0.1:" + portText(port::kCaller + 2)}}},
            {"realtimePublish", QJsonObject{{"url", localUrl("http", port::kAppSync, "/graphql")},
                                            {"apiKey", kApiKey}}}};
        ASSERT_TRUE(postData(service).contains("mwbCallOut"));
    }
};

TEST_F(SignedInAsASupervisorOnACampaign, AWhisperChosenOnARunningCallBringsTheServicesCall) {
    signInOnTheLiveFeeds();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(test::waitUntil([&] { return callerLog().contains("200 OK"); }, 10s))
        << callerLog().toStdString();

    ASSERT_TRUE(tap("tab_CAMPAIGNS")) << logTail(out).constData();
    ASSERT_TRUE(tap("campaignRowOpen_camp-demo-1", 15s)) << logTail(out).constData();
    ASSERT_TRUE(tap("campaignCallMenu_camp-call-demo-3", 15s)) << logTail(out).constData();
    const qsizetype before = out.size();
    ASSERT_TRUE(tap("campaignCallWhisper_camp-call-demo-3")) << logTail(out).constData();

    // The service's call comes, marked as the supervisor's session in the chosen mode.
    ASSERT_TRUE(reportedSince(before, "call incoming")) << out.mid(before).constData();
    EXPECT_EQ(supervisorSessionRequests(), QStringList{"initiate WHISPER user-1/camp-call-demo-3"});
    ASSERT_TRUE(tap("callBadge_accept")) << out.mid(before).constData();
    ASSERT_TRUE(waitForEvent("call confirmed", 15s)) << out.mid(before).constData();
    ASSERT_TRUE(tap("tab_KEYPAD"));
    EXPECT_TRUE(shows("mwbMode_WHISPER", "")) << out.mid(before).constData();
    // The service's live-call event of the session names the agent of the call it is on.
    EXPECT_TRUE(shows("callerName", "Avery Agent", 15s)) << out.mid(before).constData();
    EXPECT_TRUE(grabAtRest("mwb_e2e_from_a_campaign"));

    // The red button ends the session at the service, in the mode and for the call the service's
    // INVITE named; the service's hang-up of its leg ends the call, with no BYE from this end.
    const qsizetype ended = out.size();
    ASSERT_TRUE(tap("hangupButton"));
    const QStringList expected{"initiate WHISPER user-1/camp-call-demo-3",
                               "stop WHISPER user-1/camp-call-demo-3"};
    EXPECT_TRUE(test::waitUntil([&] { return supervisorSessionRequests() == expected; }, 10s))
        << supervisorSessionRequests().join(", ").toStdString();
    EXPECT_TRUE(reportedSince(ended, "call ended", 15s)) << out.mid(ended).constData();
    EXPECT_FALSE(test::holdsEvent(out, "hung up", ended)) << out.mid(ended).constData();
}

}  // namespace
}  // namespace vennari::signed_in
