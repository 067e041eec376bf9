// The recording control against the sandbox GraphQL endpoint (scripts/world/graphql): its
// requests go through the product's service client and link chain, and the endpoint records the
// exact variables of each; a refused or failing request ends as a failure, never as recording.
#include <gtest/gtest.h>

#include "app/features/dial/bloc/call_recording/call_recording_bindings.h"
#include "tests/app/features/dial/presentation/recording_fakes.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/qt_wait.h"

namespace vennari::dial::recording_test {
namespace {

using Json = nlohmann::ordered_json;
using Status = CallRecordingEnum;

namespace sandbox = test::graphql_sandbox;

// Both values tie the suite's steps together: start receives the world and the key, connectClient
// presents the same key, and stop names the same world.
constexpr const char* kKey = "call-recording-e2e-key";
constexpr const char* kWorld = "call-recording";

Json control(const std::string& path, const Json& body = Json::object()) {
    return sandbox::control(path, body);
}

// The recording mutations the endpoint received, in order: {name, variables}.
std::vector<std::pair<std::string, Json>> recordingRequests() {
    // The list filters and does not sort: stopCallRecording stands second here, yet the
    // start/pause/resume/stop test reads its stop last. Size checks on the result therefore count
    // recording mutations and leave out consent saves.
    return sandbox::requestsFor(
        {"startCallRecording", "stopCallRecording", "pauseCallRecording", "resumeCallRecording"});
}

// Builds one mutation's answer. A refusal is still a well-formed answer, with success false and a
// single BAD_REQUEST error; errors stays an array in both cases, and value is null even on
// success, so no recording id is handed back.
Json details(bool success) {
    return {
        {"__typename", "MutationCallRecordingDetails"},
        {"success", success},
        {"errors", success ? Json::array()
                           : Json::array({{{"code", "BAD_REQUEST"}, {"message", "not allowed"}}})},
        {"value", nullptr}};
}

// One endpoint serves the whole suite, while the bloc, the fakes and the client connection are set
// up anew for each test. The call, the user and the consent store are fakes; the recording service
// is the product's own, so its requests reach the endpoint.
class CallRecordingService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = sandbox::start(kWorld, kKey);
        // The process id in the script's output is the sign that the endpoint came up; otherwise
        // the output itself becomes the failure message.
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { sandbox::stop(kWorld); }
    void SetUp() override {
        // The tests count requests from zero, so the endpoint's log has to be cleared before the
        // bloc can send anything. An object in reply also shows that the endpoint answers.
        ASSERT_TRUE(control("/__reset").is_object());
        sandbox::connectClient(kKey, tokenSource);
        // The three ids differ so that a mix-up shows: events and calls.started use sip-1,
        // requests carry lumora-1 as callId, and consent saves carry cdr-1 as userCallDataId.
        CallInfo c;
        c.id = "sip-1";
        c.lumoraCallId = "lumora-1";
        c.cdrCallId = "cdr-1";
        c.remoteIdentity = "4915112345678";
        calls.call = c;
        bloc = std::make_unique<CallRecordingBloc>(
            CallRecordingBloc::Ports{&calls, &user, &service, &consent});
    }
    void TearDown() override {
        // The bloc is closed and destroyed before the client it sends through is disconnected. A
        // test may already have closed it, so close has to bear a second call.
        bloc->close();
        bloc.reset();
        sandbox::disconnectClient(tokenSource);
    }
    // Gives the four recording mutations the same outcome; consent saves are not covered and need
    // an answer of their own.
    void answer(bool success) {
        Json answers = Json::object();
        for (const char* name : {"startCallRecording", "stopCallRecording", "pauseCallRecording",
                                 "resumeCallRecording"})
            answers[name] = details(success);
        control("/__data", {{"answers", answers}});
    }
    // Yields false when the status is not reached within ten seconds, so callers wrap it in
    // ASSERT_TRUE to stop there.
    bool settlesIn(Status status) {
        return test::waitUntil([&] { return bloc->state().status == status; }, 10s);
    }

    sandbox::StaticToken tokenSource;
    FakeClock clock;
    FakeCalls calls;
    FakeUser user;
    // Built from clock, and so declared after it.
    FakeConsent consent{clock};
    // Qualified because the fixture has the same name and would hide the service class here.
    dial::CallRecordingService service;
    // Declared last and so destroyed first, before the members its ports point to.
    std::unique_ptr<CallRecordingBloc> bloc;
};

// The consent inputs the endpoint received, in order.
std::vector<Json> savedConsents() {
    std::vector<Json> saved;
    for (const auto& body : sandbox::requestBodies())
        if (body.is_object() &&
            body.value("query", std::string()).find("saveCallRecordingConsent(") !=
                std::string::npos)
            saved.push_back(body["variables"]["input"]);
    return saved;
}

TEST_F(CallRecordingService, StartPauseResumeAndStopSendTheCallsIds) {
    answer(true);
    user.consent = true;
    bloc->add(ChangeRecordingStateEvent{Status::RECORDING_NOT_STARTED});
    bloc->add(CallRecordingManualStartEvent{});
    ASSERT_TRUE(settlesIn(Status::RECORDING));
    EXPECT_EQ(calls.started, (std::vector<std::string>{"sip-1"}));
    bloc->add(CallRecordingPauseEvent{});
    // Waiting for the request count to grow (start 1, pause 2, resume 3, stop 4) before adding the
    // next event fixes the order in which the mutations arrive, which the comparison by index
    // below relies on.
    ASSERT_TRUE(test::waitUntil([] { return recordingRequests().size() == 2; }, 10s));
    bloc->add(CallRecordingResumeEvent{});
    ASSERT_TRUE(test::waitUntil([] { return recordingRequests().size() == 3; }, 10s));
    bloc->add(StopRecordingOnConsentDeniedEvent{"sip-1"});
    // The denial shows at once; the stop follows.
    ASSERT_TRUE(settlesIn(Status::DENIED));
    ASSERT_TRUE(test::waitUntil([] { return recordingRequests().size() == 4; }, 10s));

    const auto seen = recordingRequests();
    const std::vector<std::string> names = {"startCallRecording", "pauseCallRecording",
                                            "resumeCallRecording", "stopCallRecording"};
    ASSERT_EQ(seen.size(), names.size());
    // One expected input serves all four mutations. Objects of ordered_json compare in insertion
    // order, so the order of the keys here is part of the expectation.
    const Json input = {
        {"input", {{"recordingId", ""}, {"callId", "lumora-1"}, {"sipCallId", "sip-1"}}}};
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(seen[i].first, names[i]);
        EXPECT_EQ(seen[i].second, input) << seen[i].second.dump();
    }
}

TEST_F(CallRecordingService, ARefusedOrFailingStartIsAFailureNeverARecording) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // Two ways to fail: the endpoint answers with success false, or it is told to fail the
    // mutation itself. Both must end in the same state.
    const Case cases[] = {
        {"refused", [this] { answer(false); }},
        {"service error",
         [] {
             control("/__data", {{"fail", {"startCallRecording"}}});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The check for exactly one request holds per case, so the log is cleared for each; that
        // count also shows that a failed start is not sent again.
        ASSERT_TRUE(control("/__reset").is_object());
        c.arrange();
        bloc->add(ChangeRecordingStateEvent{Status::RECORDING_NOT_STARTED});
        bloc->add(CallRecordingManualStartEvent{});
        ASSERT_TRUE(
            test::waitUntil([&] { return bloc->state().failure == RecordingFailure::Start; }, 10s));
        EXPECT_EQ(bloc->state().status, Status::RECORDING_NOT_STARTED);
        EXPECT_TRUE(calls.started.empty());
        EXPECT_EQ(recordingRequests().size(), 1u);
        // The next case waits for failure to equal Start; a failure left over from this one would
        // end that wait at once.
        bloc->add(ResetEvent{});
    }
}

// The consent answers of the banner as the service stores them: yes starts recording, no is
// stored as declined; each names the call, its party and the token's user and customer.
TEST_F(CallRecordingService, ConsentAnswersAreSavedWithTheCallAndItsParty) {
    Json answers = {{"saveCallRecordingConsent", {{"success", true}}}};
    answers["startCallRecording"] = details(true);
    control("/__data", {{"answers", answers}});
    user.consent = true;
    calls.call->participants = {{{"firstName", "Ada"},
                                 {"lastName", "Lovelace"},
                                 {"id", "contact-9"},
                                 {"participantType", "Contact"},
                                 {"formattedPhoneNumber", "+49 151 12345678"}}};
    ServiceRecordingConsent saver;
    bloc = std::make_unique<CallRecordingBloc>(
        CallRecordingBloc::Ports{&calls, &user, &service, &saver});
    bloc->add(SaveCallConsentEvent{"sip-1", true});
    bloc->add(StartRecordingOnConsentEvent{"sip-1"});
    // The grant's save and the start both mark the call recorded; the denial waits for both, so
    // that it does not meet a start still in flight (that race has its own test, without a
    // service).
    ASSERT_TRUE(test::waitUntil([&] { return calls.started.size() == 2; }, 10s));
    ASSERT_TRUE(settlesIn(Status::RECORDING));
    bloc->add(SaveCallConsentEvent{"sip-1", false});
    ASSERT_TRUE(settlesIn(Status::DENIED));

    const std::vector<Json> saved = savedConsents();
    ASSERT_EQ(saved.size(), 2u);
    for (std::size_t i = 0; i < saved.size(); ++i) {
        SCOPED_TRACE(saved[i].dump());
        EXPECT_EQ(saved[i].value("consentGranted", Json()), i == 0);
        EXPECT_EQ(saved[i].value("callId", ""), "lumora-1");
        EXPECT_EQ(saved[i].value("userCallDataId", ""), "cdr-1");
        EXPECT_EQ(saved[i].value("contactId", ""), "contact-9");
        EXPECT_EQ(saved[i].value("contactName", ""), "Ada Lovelace");
        EXPECT_EQ(saved[i].value("contactNumber", ""), "+49 151 12345678");
        EXPECT_EQ(saved[i].value("userId", ""), "user-1");
        EXPECT_EQ(saved[i].value("customerId", ""), "cust-1");
        EXPECT_FALSE(saved[i].contains("interactionId")) << "not a queue call";
    }
}

// An answer given before the service named the call's record is saved once the record id
// arrives; a queue call (its "X-Queue-Name") is saved at once by its interaction id, and an
// interaction id alone does not make a call a queue call.
TEST_F(CallRecordingService, AnEarlyConsentIsSavedOnceTheRecordIdArrives) {
    struct Case {
        const char* name;
        std::string queue, interaction;
        bool lateRecordId;
        Json callId, recordId, interactionId;  // null: not sent
    };
    const Case cases[] = {
        {"record id after a second", "", "", true, "lumora-1", "cdr-late", nullptr},
        {"queue call", "Support", "int-7", false, nullptr, nullptr, "int-7"},
        {"interaction id alone", "", "int-8", true, "lumora-1", "cdr-late", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(control("/__reset").is_object());
        control("/__data", {{"answers", {{"saveCallRecordingConsent", {{"success", true}}}}}});
        user.consent = true;
        // Removes the record id left by SetUp or by an earlier case; with it in place there would
        // be nothing to wait for.
        calls.call->cdrCallId = "";
        calls.call->queueName = c.queue;
        calls.call->queueInteractionId = c.interaction;
        // This saver is given the calls and the fake clock, so the test moves its waiting time by
        // hand.
        ServiceRecordingConsent saver(calls, clock);
        bloc = std::make_unique<CallRecordingBloc>(
            CallRecordingBloc::Ports{&calls, &user, &service, &saver});
        bloc->add(SaveCallConsentEvent{"sip-1", false});
        if (c.lateRecordId) {
            // Two steps make one second without a record id and nothing may be sent. The id is
            // then set, and the third step, at 1.5 seconds, has to find it on the call as it is
            // now.
            clock.advance(500ms);
            clock.advance(500ms);
            EXPECT_TRUE(savedConsents().empty()) << "nothing is saved without the record id";
            calls.call->cdrCallId = "cdr-late";
            clock.advance(500ms);
        }
        ASSERT_TRUE(test::waitUntil([&] { return savedConsents().size() == 1; }, 10s));
        const auto saved = savedConsents().front();
        SCOPED_TRACE(saved.dump());
        // An absent key reads as null and so matches the null entries of the case table: the queue
        // call sends int-7 without call or record id, while int-8 without a queue name is not
        // sent.
        EXPECT_EQ(saved.value("callId", Json()), c.callId);
        EXPECT_EQ(saved.value("userCallDataId", Json()), c.recordId);
        EXPECT_EQ(saved.value("interactionId", Json()), c.interactionId);
        EXPECT_EQ(saved.value("consentGranted", Json()), false);
        ASSERT_TRUE(settlesIn(Status::DENIED));
        // The saver lives for one pass of the loop but the bloc is a fixture member, so the bloc
        // is closed while its consent port still exists.
        bloc->close();
    }
}

}  // namespace
}  // namespace vennari::dial::recording_test
