// The call state holder's recording-state signals and merge events, and the assistant's work at
// the end of a call, against the sandbox GraphQL endpoint (scripts/world/graphql): calls are
// driven through the call layer in memory, and every request goes through the product's service
// client and link chain, whose exact variables the endpoint records.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>
#include <array>

#include "app/features/assistant/data/ai_insights_graphql_data_source.h"
#include "app/features/assistant/data/post_call_insights_saver.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "app/features/dial/bloc/call/assistant_bindings.h"
#include "app/features/dial/bloc/call/service_recording_signals.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/services/client.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/app/features/assistant/data/memory_insight_records.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/graphql_settle.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using sip::CallDirectionEnum;
using namespace graphql_sandbox;

constexpr const char* kKey = "call-signals-e2e-key";
constexpr const char* kWorld = "call-signals";

// The inputs of the requests for one root field the endpoint received, in order.
std::vector<Json> inputsOf(const std::string& field) {
    std::vector<Json> inputs;
    for (const auto& body : requestBodies()) {
        if (!body.is_object() ||
            body.value("query", std::string()).find(field) == std::string::npos)
            continue;
        if (body.contains("variables") && body["variables"].contains("input"))
            inputs.push_back(body["variables"]["input"]);
    }
    return inputs;
}
// The barrier before a check that nothing more was sent (tests/support/graphql_settle.h).
void settle() {
    settleGraphQL([] { return requests(); });
}

std::vector<Json> participantEvents() {
    return inputsOf("createCallParticipant");
}

class CallBlocSignals : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = start(kWorld, kKey);
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { stop(kWorld); }
    void SetUp() override {
        ASSERT_TRUE(control("/__reset").is_object());
        connectClient(kKey, tokenSource);
        ExecutedCallPlanRegistry::resetForTesting(&QtClock::instance());
        AiInsightsGraphqlDataSource::resetSwitchesForTesting();
        control("/__data", {{"answers",
                             {{"createCallParticipant",
                               {{"id", "p1"}, {"callId", "lumora-c1"}, {"eventType", "x"}}}}}});
    }
    void TearDown() override {
        world.reset();
        assistant.reset();
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        disconnectClient(tokenSource);
    }
    // The holder with the service's sender in place of the recording one.
    void makeWorld() {
        world = std::make_unique<CallBlocWorld>();
        callbloc::CallBloc::Dependencies deps;
        deps.clock = &world->clock;
        deps.callLayer = &world->layer;
        deps.user = &world->user;
        deps.recordingSignals = &sender;
        deps.callIds = &callIds;
        deps.planRegistry = &planRegistry;
        if (assistant)
            deps.insightsSaver = assistant.get();
        deps.isLoggedIn = [] { return true; };
        world->bloc = std::make_unique<callbloc::CallBloc>(std::move(deps));
    }
    // Waits for `n` events, then for the barrier that an extra one would have come before.
    std::vector<Json> eventsAfterSending(std::size_t n) {
        std::vector<Json> events;
        waitUntil(
            [&] {
                events = participantEvents();
                return events.size() >= n;
            },
            10s);
        settle();
        return participantEvents();
    }

    StaticToken tokenSource;
    callbloc::ServiceRecordingSignals sender;
    callbloc::ServiceCallIds callIds;
    callbloc::AssistantPlanRegistry planRegistry;
    std::unique_ptr<callbloc::AssistantInsightsSaver> assistant;
    std::unique_ptr<CallBlocWorld> world;
};

// A recorded call signals once that recording has not started yet and once that it started;
// a call whose party refused consent ends with the signal for an unrecorded call, carrying the
// refusal. Each event names the user and customer of the access token.
TEST_F(CallBlocSignals, EachCallSignalsItsRecordingStateOnce) {
    makeWorld();
    auto& layer = world->layer;
    layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001", "cdr-1");
    layer.step("c1", sip::CallStateEnum::CONFIRMED);
    world->bloc->add(callbloc::CallRecordingStartedEvent{"c1"});
    world->bloc->add(callbloc::CallRecordingStartedEvent{"c1"});
    layer.get("c1").isRecorded = true;
    layer.end("c1");

    layer.newCall("c2", CallDirectionEnum::INBOUND, "+15551230002", "cdr-2");
    layer.step("c2", sip::CallStateEnum::CONFIRMED);
    layer.get("c2").recordingConsent = false;
    layer.get("c2").isRecorded = true;
    layer.end("c2");

    const auto events = eventsAfterSending(4);
    ASSERT_EQ(events.size(), 4u) << Json(events).dump(2);
    struct Expected {
        std::string eventType, callId, cdr, contactId;
        Json consent;
        bool recorded;
    };
    const std::vector<Expected> expected = {
        {"recording_not_started", "lumora-c1", "cdr-1", "contact-c1", nullptr, false},
        {"recording_started", "lumora-c1", "cdr-1", "contact-c1", nullptr, true},
        {"recording_not_started", "lumora-c2", "cdr-2", "contact-c2", nullptr, false},
        {"ended_not_recorded", "lumora-c2", "cdr-2", "contact-c2", false, false},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].eventType + " " + expected[i].callId);
        const auto& input = events[i];
        EXPECT_EQ(input.value("eventType", ""), expected[i].eventType);
        EXPECT_EQ(input.value("callId", ""), expected[i].callId);
        EXPECT_EQ(input.value("userCallDataId", ""), expected[i].cdr);
        EXPECT_EQ(input.value("contactId", ""), expected[i].contactId);
        EXPECT_EQ(input.value("consentGranted", Json()), expected[i].consent);
        EXPECT_EQ(input.value("recorded", false), expected[i].recorded);
        EXPECT_EQ(input.value("userId", ""), "user-1");
        EXPECT_EQ(input.value("customerId", ""), "cust-1");
    }
}

// Without a signed-in user's id in the token, nothing is sent.
TEST_F(CallBlocSignals, NothingIsSentWithoutAUserId) {
    tokenSource.value = token("", "cust-1");
    makeWorld();
    world->layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001", "cdr-1");
    world->layer.end("c1");
    EXPECT_TRUE(eventsAfterSending(0).empty());
}

// A call placed without a record id learns it from the service's call-id query, and the
// signals sent after that carry it.
TEST_F(CallBlocSignals, TheRecordIdComesFromTheService) {
    control("/__data",
            {{"answers",
              {{"myCallBySipOrLumoraCallId", {{"id", "cdr-from-service"}, {"callId", "lumora-c1"}}},
               {"createCallParticipant", {{"id", "p1"}}}}}});
    makeWorld();
    world->layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001");
    ASSERT_TRUE(
        waitUntil([&] { return world->layer.get("c1").cdrCallId == "cdr-from-service"; }, 10s));
    world->layer.end("c1");
    const auto events = eventsAfterSending(2);
    ASSERT_EQ(events.size(), 2u) << Json(events).dump(2);
    // The first signal went out as the call was first shown, before the id was known.
    EXPECT_EQ(events[0].value("eventType", ""), "recording_not_started");
    EXPECT_EQ(events[0].value("userCallDataId", "?"), "");
    EXPECT_EQ(events[1].value("eventType", ""), "ended_not_recorded");
    EXPECT_EQ(events[1].value("userCallDataId", ""), "cdr-from-service");
}

// Merging while the external party has refused recording: every leg's refusal reaches the
// service as a "conference" participant event, named by the leg's platform call id, its record
// id and the id of its first party.
TEST_F(CallBlocSignals, ADeclinedMergeSendsOneConferenceEventPerLeg) {
    makeWorld();
    world->user.recordUser = world->user.recordCompany = world->user.consentCompany = true;
    auto& layer = world->layer;
    layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001", "cdr-1");
    layer.newCall("c2", CallDirectionEnum::OUTBOUND, "2040", "cdr-2");
    layer.get("c1").recordingConsent = false;
    world->bloc->add(callbloc::OnMergeCallEvent{"c2"});
    std::vector<Json> conference;
    waitUntil(
        [&] {
            conference.clear();
            for (const auto& e : participantEvents())
                if (e.value("eventType", "") == "conference")
                    conference.push_back(e);
            return conference.size() >= 2;
        },
        10s);
    ASSERT_EQ(conference.size(), 2u) << Json(conference).dump(2);
    const std::vector<std::array<std::string, 3>> expected = {{"lumora-c2", "cdr-2", "contact-c2"},
                                                              {"lumora-c1", "cdr-1", "contact-c1"}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i][0]);
        EXPECT_EQ(conference[i].value("callId", ""), expected[i][0]);
        EXPECT_EQ(conference[i].value("userCallDataId", ""), expected[i][1]);
        EXPECT_EQ(conference[i].value("userId", ""), expected[i][2]);
        EXPECT_EQ(conference[i].value("consentGranted", Json()), Json(false));
        EXPECT_EQ(conference[i].value("customerId", ""), "cust-1");
    }
    EXPECT_TRUE(ExecutedCallPlanRegistry::instance().wasRecordingConsentDeniedForCall("cdr-1"));
    EXPECT_TRUE(ExecutedCallPlanRegistry::instance().wasRecordingConsentDeniedForCall("cdr-2"));
}

// A recorded call that ends goes to the assistant: the registry marks its recording and opens
// its summary edit, and the hang-up saver sends the contact's plan to the service as executed
// for that call once; an unrecorded call is marked so and sends no plan.
TEST_F(CallBlocSignals, TheAssistantRecordsEachEndedCall) {
    control("/__data", {{"assistant", {{"transcriptions", {{"cdr-1", "Completed"}}}}}});
    AiInsightsGraphqlDataSource source(QtClock::instance());
    const CallPlanFormData plan{.key = "contact-c1",
                                .callType = "sales",
                                .teach = "pricing",
                                .learn = "budget",
                                .desiredOutcome = "a demo",
                                .templateId = "t-1"};
    ASSERT_EQ(runTask(source.saveCallContactAiInsights(plan, "contact-c1"), 15s),
              SaveCallAiInsightsResult(SaveCallAiInsightsOk{"Saved", std::nullopt}));
    auto markers = std::make_unique<MemoryMarkers>();
    auto* markerLog = markers.get();
    PostCallInsightsSaver saver(
        {.clock = &QtClock::instance(),
         .dataSource = std::make_unique<AiInsightsGraphqlDataSource>(QtClock::instance()),
         .repository = std::make_unique<CallPlanRepositoryImpl>(QtClock::instance()),
         .markers = std::move(markers),
         .events = nullptr});
    assistant = std::make_unique<callbloc::AssistantInsightsSaver>(saver);
    makeWorld();
    auto& layer = world->layer;
    layer.newCall("c1", CallDirectionEnum::OUTBOUND, "+15551230001", "cdr-1");
    layer.step("c1", sip::CallStateEnum::CONFIRMED);
    layer.get("c1").isRecorded = true;
    layer.end("c1");
    layer.newCall("c2", CallDirectionEnum::OUTBOUND, "+15551230002", "cdr-2");
    layer.step("c2", sip::CallStateEnum::CONFIRMED);
    layer.end("c2");

    auto& registry = ExecutedCallPlanRegistry::instance();
    ASSERT_TRUE(waitUntil([&] { return registry.wasExecutedForCall("cdr-1"); }, 20s));
    EXPECT_TRUE(registry.wasRecordingStartedForCall("cdr-1"));
    EXPECT_TRUE(registry.canEditSummaryForCall("cdr-1"));
    EXPECT_TRUE(registry.didCallEndWithoutRecording("cdr-2"));
    EXPECT_FALSE(registry.wasRecordingStartedForCall("cdr-2"));
    settle();  // an extra save would have reached the endpoint by then
    const auto executed = inputsOf("saveCallAiInsights");
    ASSERT_EQ(executed.size(), 1u) << Json(executed).dump(2);
    EXPECT_EQ(executed[0].value("user_call_data_id", ""), "cdr-1");
    EXPECT_EQ(executed[0].value("contact_id", ""), "contact-c1");
    EXPECT_EQ(executed[0].value("vennari_user_id", ""), "user-1");
    ASSERT_EQ(markerLog->saved.size(), 1u);
    EXPECT_EQ(markerLog->saved[0].cdrCallId, "cdr-1");
    world.reset();
    assistant.reset();
}

}  // namespace
}  // namespace vennari::test
