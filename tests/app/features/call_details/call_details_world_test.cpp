// The call details' data source against the sandbox GraphQL endpoint (the schema's real engine
// checks every document): the call found by its record id or its platform id, a call the
// service does not return, the recording, summary, transcription and note of the sandbox's demo
// calls, a refusal, the earlier summaries of a number, and the record id a finished platform
// call gets. Signed out, nothing is asked.
#include <gtest/gtest.h>

#include <QFile>

#include "app/features/call_details/data/call_details_remote_datasource.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "tests/app/features/history/history_world.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using call_details::CallDetailsGraphqlDatasource;

// The path starts at VENNARI_SOURCE_DIR, so that variable must be set to the source tree for the
// fixtures to be found. A file that does not open is recorded with EXPECT, since a fatal ASSERT
// cannot be used in a function that returns a value.
Json sandboxFile(const QString& name) {
    QFile file(qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/sandbox/fixtures/" +
               name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return Json::parse(file.readAll().toStdString());
}

// The sandbox's own call records, over the demo user's generated calls.
Json sandboxCallDetails() {
    Json fixture = sandboxFile("call_details.json");
    // The whole callLogs entry is replaced, so the ids the tests use must agree between the two
    // files: gen-ucd-372 is both a key of the callDetails records and a row of the generated
    // calls.
    fixture["callLogs"] = sandboxFile("generated/demo.json")["callLogs"];
    return fixture;
}

// Adds nothing to HistoryWorld; the separate type gives these tests their own suite name while
// they use its load, context and variablesOf.
class CallDetailsWorld : public HistoryWorld {};

TEST_F(CallDetailsWorld, TheCallIsFoundByItsRecordIdOrItsPlatformIdOnly) {
    load(sandboxCallDetails());
    CallDetailsGraphqlDatasource data(context);
    // Both ids name one call, so each round expects the same pair back: asking with gen-call-372
    // still answers the record id gen-ucd-372.
    for (const char* id : {"gen-ucd-372", "gen-call-372"}) {
        const auto call = runTask(data.getCallDetails(id));
        ASSERT_TRUE(call) << id;
        EXPECT_EQ(call->id, "gen-ucd-372") << id;
        EXPECT_EQ(call->callId, "gen-call-372") << id;
        EXPECT_TRUE(call->isRecorded) << id;
        EXPECT_EQ(call->recordingDuration, 911.0) << id;
    }
    // An unknown id answers an empty optional. This is also the last request before the variables
    // are read, so sent.back() below belongs to it.
    EXPECT_FALSE(runTask(data.getCallDetails("ucd-of-another-user")));
    const auto sent = variablesOf("callLogs");
    ASSERT_FALSE(sent.empty());
    const Json filters = sent.back()["input"]["filter"]["dimensionFilters"];
    EXPECT_EQ(filters.size(), 2u);
    // The id is tried as either kind, one filter each. Joined by AND, a call would have to carry
    // the same value in both fields, and neither id above would match.
    EXPECT_EQ(filters[1]["logical_op"], "OR");
    EXPECT_EQ(sent.back()["input"]["pagination"]["rows"], 1);

    context.isLoggedIn = [] { return false; };
    CallDetailsGraphqlDatasource signedOut(context);
    // An empty answer alone would look like a call that was not found, so the number of requests
    // is compared before and after.
    const auto before = variablesOf("callLogs").size();
    EXPECT_FALSE(runTask(signedOut.getCallDetails("gen-ucd-372")));
    EXPECT_EQ(variablesOf("callLogs").size(), before) << "signed out asks nothing";
}

// A link's id may name a queue call by its interaction id or its platform call id: the queue
// logs are asked with all three ids joined by OR.
TEST_F(CallDetailsWorld, AQueueCallIsFoundByAnyOfItsIds) {
    Json fixture = sandboxCallDetails();
    fixture["queueLogs"] = sandboxFile("history.json")["queueLogs"];
    load(fixture);
    CallDetailsGraphqlDatasource data(context);
    // The first is the interaction id and the second the platform call id; both must lead to
    // interaction int-demo-1.
    for (const char* id : {"int-demo-1", "qcall-demo-1"}) {
        const auto call = runTask(data.getLinkedQueueCall(id));
        ASSERT_TRUE(call) << id;
        EXPECT_EQ(call->interactionId, "int-demo-1") << id;
        EXPECT_TRUE(call->isQueueCall()) << id;
    }
    EXPECT_FALSE(runTask(data.getLinkedQueueCall("int-of-another-user")));
    const auto sent = variablesOf("queueLogs");
    ASSERT_FALSE(sent.empty());
    const Json filters = sent.back()["input"]["filter"]["dimensionFilters"];
    // Checked fatally because the lines below read index 2.
    ASSERT_EQ(filters.size(), 3u);
    EXPECT_EQ(filters[2]["dimension"], "interaction_id");
    EXPECT_EQ(filters[2]["logical_op"], "OR");
    EXPECT_EQ(sent.back()["input"]["pagination"]["rows"], 1);
}

TEST_F(CallDetailsWorld, TheDemoCallsHaveTheirSummaryTranscriptionAndNote) {
    load(sandboxCallDetails());
    CallDetailsGraphqlDatasource data(context);
    const auto summary = runTask(data.getCallSummary("gen-ucd-372", std::nullopt));
    ASSERT_TRUE(summary);
    ASSERT_TRUE(summary->status);
    EXPECT_EQ(summary->status->value, "CallSummaryStatus.COMPLETED");
    // A missing summary text becomes an empty string here, so the check fails instead of reading
    // an empty optional.
    EXPECT_NE(summary->summary.value_or("").find("forty seats"), std::string::npos);

    const auto transcription = runTask(data.getTranscription("gen-ucd-372", true));
    ASSERT_TRUE(transcription);
    EXPECT_EQ(transcription->status, "COMPLETED");
    ASSERT_EQ(transcription->paragraphs.size(), 4u);
    EXPECT_EQ(transcription->paragraphs[1].speaker, 1);
    EXPECT_EQ(transcription->paragraphs[1].start, 4.2);
    // Sentences are optional in a paragraph, so their presence is checked before their count.
    ASSERT_TRUE(transcription->paragraphs[1].sentences);
    EXPECT_EQ(transcription->paragraphs[1].sentences->size(), 2u);

    // A transcription still being produced is an answer with its own status, not an empty
    // optional.
    const auto producing = runTask(data.getTranscription("gen-ucd-306", true));
    ASSERT_TRUE(producing);
    EXPECT_EQ(producing->status, "IN_PROGRESS");

    // Notes are looked up by the platform call id, while the summary and transcription above take
    // the record id.
    const auto note = runTask(data.getCallNotes("gen-call-372"));
    ASSERT_TRUE(note);
    EXPECT_EQ(note->notes, "Send the forty-seat quote before Friday.");
    const auto none = runTask(data.getCallNotes("gen-call-100"));
    ASSERT_TRUE(none) << "a call without a note answers an empty one";
    // The empty note still carries the id that was asked for.
    EXPECT_EQ(none->sessionId, "gen-call-100");
    EXPECT_EQ(none->notes, "");

    EXPECT_FALSE(runTask(data.getCallRecordingUrl("gen-ucd-100")));

    const auto earlier =
        runTask(data.getHistoricalSummary(std::nullopt, std::string("+14155551001"), {}));
    // Summaries of another number must not come back.
    for (const auto& s : earlier)
        EXPECT_EQ(s.remoteCallerIdNumber, "+14155551001");
}

TEST_F(CallDetailsWorld, RefusedReadsAnswerNone) {
    Json fixture = sandboxCallDetails();
    // The record is given a URL and read once successfully, so the empty answer after the second
    // load comes from the refusal and not from a missing recording.
    fixture["callDetails"]["records"]["gen-ucd-372"]["recordingUrl"] =
        "https://127.0.0.1:9/rec/gen-ucd-372.wav?X-Sig=1";
    CallDetailsGraphqlDatasource data(context);
    load(fixture);
    EXPECT_EQ(runTask(data.getCallRecordingUrl("gen-ucd-372")),
              "https://127.0.0.1:9/rec/gen-ucd-372.wav?X-Sig=1");
    // The refusals are listed by operation name, and the changed fixture is loaded again while the
    // same data source stays in use.
    fixture["callDetails"]["refused"] = {"getCallRecordingUrl", "callSummary",
                                         "findNoteBySessionId"};
    load(fixture);
    EXPECT_FALSE(runTask(data.getCallRecordingUrl("gen-ucd-372")));
    EXPECT_FALSE(runTask(data.getCallSummary("gen-ucd-372", std::nullopt)));
    EXPECT_FALSE(runTask(data.getCallNotes("gen-call-372")))
        << "a refused note is not an empty one";
}

TEST_F(CallDetailsWorld, AFinishedPlatformCallGetsItsRecordId) {
    load(sandboxCallDetails());
    // The query is sent directly rather than through the data source. The Json names the fields to
    // return, and noCache keeps a cached result from answering.
    auto answer = runTask(graphql::Query::myCallBySipOrLumoraCallId(
        graphql::InputCallHeaderInput({.direction = graphql::CallDirection::OUTBOUND,
                                       .lumoraCallId = std::string("lum-42"),
                                       .sipCallId = std::string("sip-42")}),
        Json{{"callId", true}, {"sipCallId", true}, {"id", true}},
        graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache})));
    ASSERT_TRUE(answer);
    // The record id is built on the lumoraCallId, not the sipCallId: lum-42 gives ucd-live-lum-42,
    // and callId is lum-42 as well.
    EXPECT_EQ(answer->id, "ucd-live-lum-42");
    EXPECT_EQ(answer->callId, "lum-42");
    // And that record has its summary.
    CallDetailsGraphqlDatasource data(context);
    const auto summary = runTask(data.getCallSummary("ucd-live-lum-42", std::nullopt));
    ASSERT_TRUE(summary);
    EXPECT_FALSE(summary->summary.value_or("").empty());
}

}  // namespace
}  // namespace vennari::test
