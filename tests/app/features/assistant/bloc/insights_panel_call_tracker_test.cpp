// The assistant panel's call tracking on the fake clock: the call state holder's own states for
// a call that is answered and hung up, or hung up while ringing; states fed in for merges,
// moves between calls, conferences in flight; the duration lookup's back-off; the wait for the
// plan's load; and the lifecycle memory that a reopened panel reads.
#include "app/features/assistant/bloc/insights_panel_call_tracker.h"

#include <gtest/gtest.h>

#include <set>

#include "app/core/state/delay.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "tests/app/features/dial/bloc/call/call_bloc_fakes.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace panel_tracker_test {

using namespace std::chrono_literals;
using callbloc::CallInfo;
using callbloc::CallState;
using Json = nlohmann::ordered_json;

constexpr const char* kNumber = "+15551230001";

// The call layer's extra facts for the fake layer's calls.
struct PanelCalls final : PanelCallSource {
    explicit PanelCalls(test::FakeCallLayer& l) : layer(&l) {}
    std::vector<CallInfo> liveCalls() const override {
        auto calls = layer->stack;
        calls.insert(calls.end(), extra.begin(), extra.end());
        return calls;
    }
    std::optional<WallTime> startedAt(const CallInfo& c) const override {
        const auto found = started.find(c.id);
        return found == started.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<WallTime> mergedAt(const CallInfo& c) const override {
        const auto found = merged.find(c.id);
        return found == merged.end() ? std::nullopt : std::optional(found->second);
    }
    bool isMerging(const CallInfo& c) const override { return merging.count(c.id) != 0; }

    test::FakeCallLayer* layer;
    std::vector<CallInfo> extra;  // live calls the call state holder has not shown
    std::map<std::string, WallTime> started;
    std::map<std::string, WallTime> merged;
    std::set<std::string> merging;
};

class FakeService final : public AiInsightsGraphqlDataSource {
public:
    explicit FakeService(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}
    QCoro::Task<std::optional<int64_t>> fetchCallDurationSeconds(std::string) override {
        durationAskedAt.push_back(_clock->monotonic());
        const auto n = durationAskedAt.size();
        co_return n == durationFrom ? std::optional<int64_t>(serviceDuration) : std::nullopt;
    }
    QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string contactId) override {
        Clock* clock = _clock;
        auto wait = planLoadTakes;
        co_await delay(*clock, wait);
        co_return CallContactPlanFetch{
            CallPlanFormData{.key = contactId, .callType = "sales", .teach = "pricing"}};
    }
    QCoro::Task<TranscriptionStatus> checkTranscription(std::string) override {
        auto status = transcription;
        co_return status;
    }
    QCoro::Task<CallSummaryAiInsightsFetch> fetchCallSummaryAiInsights(
        std::string cdrCallId, std::optional<std::string>) override {
        summaryReads.push_back(cdrCallId);
        if (summaryMissingFor.count(cdrCallId))
            co_return CallSummaryAiInsightsFetch{
                CallSummaryAiInsightsFetch::Kind::notFound, {}, ""};
        graphql::CallSummaryAiInsightsResult row;
        row.user_call_data_id = cdrCallId;
        row.summary.emplace();
        row.summary->content = "They agreed a demo.";
        co_return CallSummaryAiInsightsFetch{CallSummaryAiInsightsFetch::Kind::found, row, ""};
    }
    // No plan ran for these calls.
    QCoro::Task<CallAiInsightsFetch> fetchCallAiInsights(std::string,
                                                         std::optional<std::string>) override {
        co_return CallAiInsightsFetch{};
    }
    QCoro::Task<std::optional<std::string>> fetchCallRecordingUrl(std::string) override {
        co_return std::optional<std::string>("https://recordings.invalid/1");
    }
    QCoro::Task<std::optional<CallLogsHistoricalSignalsResult>>
    fetchCallLogsHistoricalSignalsResult(std::string, int, bool) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<ReportSentimentTotals>> fetchSentimentAndTotalCallsReport(
        std::string) override {
        co_return std::nullopt;
    }

    std::vector<MonotonicTime> durationAskedAt;
    std::vector<std::string> summaryReads;
    std::set<std::string> summaryMissingFor;  // calls whose summary the service has not written
    size_t durationFrom = 1000;               // the attempt that answers
    int64_t serviceDuration = 61;
    Microseconds planLoadTakes = 1s;
    TranscriptionStatus transcription = TranscriptionStatus::pending;
};

class Records final : public KestraAiInsightRepository {
public:
    KestraAiInsightRecord save(const KestraAiInsightRecord& r) override {
        saved.push_back(r);
        return r;
    }
    std::optional<KestraAiInsightRecord> getByCdrCallIdSync(const std::string& id) override {
        for (const auto& r : saved)
            if (r.cdrCallId == id)
                return r;
        return std::nullopt;
    }
    std::vector<KestraAiInsightRecord> saved;
};

CallInfo liveCall(std::string id, std::string cdr, std::vector<Json> parties) {
    CallInfo c;
    c.id = std::move(id);
    c.cdrCallId = std::move(cdr);
    c.lumoraCallId = "lumora-" + c.id;
    c.participants = std::move(parties);
    return c;
}

class PanelTrackerTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        CallLifecycleMemory::instance().resetForTesting();
        HistoricalSignalsCubit::resetSharedForTesting();
        ExecutedCallPlanRegistry::resetForTesting(&world.clock);
        open("contact-c1", kNumber);
    }
    void TearDown() override {
        feed.cancel();
        tracker.reset();
        plan.reset();
        history.reset();
        postCall.reset();
        world.clock.runOutTimers();
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        CallLifecycleMemory::instance().resetForTesting();
        LogFixture::TearDown();
    }
    // A panel for this contact, following the call state holder.
    void open(std::string contactId, std::string number) {
        feed.cancel();
        tracker.reset();
        postCall = std::make_unique<PostCallSummaryCubit>(world.clock, service, nullptr);
        plan = std::make_unique<CallPlanCubit>(
            contactId, service, number, std::make_unique<CallPlanRepositoryImpl>(world.clock));
        history = std::make_unique<HistoricalSignalsCubit>(world.clock, contactId, service, number);
        tracker = std::make_unique<InsightsPanelCallTracker>(
            contactId, number,
            InsightsPanelCallTracker::Dependencies{
                .clock = &world.clock,
                .calls = &calls,
                .postCall = postCall.get(),
                .callPlan = plan.get(),
                .history = history.get(),
                .dataSource = service,
                .insightRecords = &records,
                .userId = [] { return std::string("u-1"); },
                .track = [this](const std::string&, const std::string& event,
                                const KestraAnalytics::Fields&) { events.push_back(event); }});
        tracker->applyCallState(world.bloc->state(), true);
        feed = world.bloc->listen([this](const CallState& s) {
            seen.push_back(s);
            tracker->applyCallState(s);
        });
        emitted = 0;
        counting = tracker->listen([this](const InsightsPanelCallState&) { ++emitted; });
    }
    void later(Microseconds d) { world.clock.advance(d); }
    bool logged(const std::string& text) {
        drain();
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    const InsightsPanelCallState& panel() const { return tracker->state(); }
    // The call the holder shows, answered at the current time.
    void answeredCall(const std::string& session = "c1", const std::string& cdrCallId = "cdr-1") {
        world.layer.newCall(session, sip::CallDirectionEnum::OUTBOUND, kNumber, cdrCallId);
        // The panel's contact is the party of every session here.
        world.layer.get(session).participants = {test::partyJson(kNumber, "contact-c1")};
        world.layer.step(session, sip::CallStateEnum::PROGRESS);
        calls.started[session] = world.clock.now();
        world.layer.step(session, sip::CallStateEnum::ACCEPTED);
        world.layer.step(session, sip::CallStateEnum::CONFIRMED);
    }
    // A few seconds of talk, the hang-up, and time for the post-call chain to answer.
    void talkAndHangUp(const std::string& session) {
        later(5s);
        world.layer.end(session);
        ASSERT_TRUE(panel().callEnded);
        later(3s);
    }
    std::optional<CallLifecycleMemory::Record> memory() const {
        return CallLifecycleMemory::instance().recordFor(normalizePhoneKey(kNumber));
    }
    CallState showing(const CallInfo& call, std::vector<CallInfo> others = {}) {
        others.insert(others.begin(), call);
        return CallState::inCall(CallState::Kind::Connected, call.participants.front(),
                                 call.participants, call, others, call.state, world.clock.now());
    }
    CallState idle() { return CallState::initial({}, world.clock.now()); }

    test::CallBlocWorld world;
    PanelCalls calls{world.layer};
    std::shared_ptr<FakeService> service = std::make_shared<FakeService>(world.clock);
    Records records;
    std::vector<std::string> events;
    std::vector<CallState> seen;
    std::unique_ptr<PostCallSummaryCubit> postCall;
    std::unique_ptr<CallPlanCubit> plan;
    std::unique_ptr<HistoricalSignalsCubit> history;
    std::unique_ptr<InsightsPanelCallTracker> tracker;
    Subscription feed;
    Subscription counting;
    int emitted = 0;
};

TEST_F(PanelTrackerTest, AnAnsweredCallEndsIntoThePostCallChainWithTheTimerDuration) {
    answeredCall();
    ASSERT_TRUE(panel().isLive);
    EXPECT_EQ(panel().connectedAt, calls.started["c1"]);
    EXPECT_EQ(panel().cdrCallId, "cdr-1");
    EXPECT_EQ(memory()->cdrCallId, std::optional<std::string>("cdr-1"));
    EXPECT_FALSE(memory()->endedAt);

    later(50s);  // the wall clock runs on; the call timer says 42
    tracker->noteTimerSeconds(42);
    const auto firstAfterEnd = seen.size();
    world.layer.end("c1");
    ASSERT_TRUE(panel().callEnded);
    ASSERT_GT(seen.size(), firstAfterEnd);
    EXPECT_FALSE(panel().isLive);
    EXPECT_EQ(panel().durationSeconds, std::optional<int64_t>(42));
    EXPECT_EQ(panel().endedAt, seen[firstAfterEnd].timestamp);
    EXPECT_EQ(memory()->endedAt, panel().endedAt);
    EXPECT_EQ(memory()->durationSeconds, std::optional<int64_t>(42));
    EXPECT_TRUE(ExecutedCallPlanRegistry::instance().canEditSummaryForCall("cdr-1"));
    // The plan holder never loaded, so nothing holds the chain up: the pipeline runs for the call.
    EXPECT_TRUE(
        logged("[PostCallSummary] startPostCallChain resolved cdrCallId=cdr-1 "
               "awaitTimedOut=false"));
    EXPECT_EQ(postCall->cdrCallId(), "cdr-1");
    EXPECT_NE(postCall->state().kind, PostCallSummaryState::Kind::idle);
    // And the call log is asked for the duration.
    EXPECT_EQ(service->durationAskedAt.size(), 1u);
}

// The panel stays open over two calls with the contact: the first call's summary comes in
// while the second call runs, and the second call's end brings its own summary instead of
// leaving the first one's on screen; each summary's record is kept under its own call.
TEST_F(PanelTrackerTest, TheNextCallsEndBringsItsOwnSummaryNotTheLastOne) {
    service->transcription = TranscriptionStatus::completed;
    service->summaryMissingFor = {"cdr-1"};
    answeredCall();
    talkAndHangUp("c1");
    ASSERT_EQ(postCall->cdrCallId(), "cdr-1");
    ASSERT_EQ(postCall->state().kind, PostCallSummaryState::Kind::polling);

    answeredCall("c2", "cdr-2");
    ASSERT_TRUE(panel().isLive);
    ASSERT_EQ(panel().cdrCallId, "cdr-2");
    // The first call's summary is written while the second call runs.
    service->summaryMissingFor.clear();
    later(3s);
    ASSERT_EQ(postCall->state().kind, PostCallSummaryState::Kind::loaded);
    ASSERT_EQ(records.saved.size(), 1u);
    EXPECT_EQ(records.saved[0].cdrCallId, "cdr-1") << "the summary shown is the first call's";

    talkAndHangUp("c2");
    EXPECT_EQ(postCall->cdrCallId(), "cdr-2");
    ASSERT_EQ(postCall->state().kind, PostCallSummaryState::Kind::loaded);
    ASSERT_TRUE(postCall->state().summary);
    EXPECT_EQ(postCall->state().summary->user_call_data_id, std::optional<std::string>("cdr-2"));
    ASSERT_EQ(records.saved.size(), 2u);
    EXPECT_EQ(records.saved[1].cdrCallId, "cdr-2");
}

TEST_F(PanelTrackerTest, ACallHungUpWhileRingingLeavesNoTrace) {
    world.layer.newCall("c1", sip::CallDirectionEnum::OUTBOUND, kNumber, "cdr-1");
    world.layer.step("c1", sip::CallStateEnum::PROGRESS);
    ASSERT_TRUE(panel().isLive);
    ASSERT_TRUE(memory());
    world.layer.end("c1");
    EXPECT_FALSE(panel().isLive);
    EXPECT_FALSE(panel().callEnded);
    EXPECT_EQ(panel().cdrCallId, "");
    EXPECT_FALSE(memory());
    EXPECT_EQ(postCall->state().kind, PostCallSummaryState::Kind::idle);
    EXPECT_TRUE(service->durationAskedAt.empty());
}

TEST(PanelCallMatching, AParticipantMatchesByIdOrByPhoneKey) {
    struct Case {
        const char* what;
        Json participant;
        std::string contactId;
        std::string phoneKey;
        bool matches;
    };
    const auto key = normalizePhoneKey("+1 (555) 123-0001");
    for (const auto& c : std::vector<Case>{
             {"own id", {{"id", " c-9 "}}, "c-9", "", true},
             {"data id", {{"data", {{"id", "c-9"}}}}, "c-9", "", true},
             {"data contactId without id", {{"data", {{"contactId", "c-9"}}}}, "c-9", "", true},
             {"data id wins over contactId",
              {{"data", {{"id", "c-2"}, {"contactId", "c-9"}}}},
              "c-9",
              "",
              false},
             {"number with blanks and dashes", {{"number", "+1 555-123 0001"}}, "", key, true},
             {"other number", {{"number", "+15559990000"}}, "c-9", key, false},
             {"no keys", {{"id", "c-9"}, {"number", "+15551230001"}}, "", "", false},
         }) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(InsightsPanelCallTracker::participantMatchesContact(c.participant, c.contactId,
                                                                      c.phoneKey),
                  c.matches);
    }
}

TEST_F(PanelTrackerTest, AMergedConferenceCountsFromTheMergeAndSkipsTheLookup) {
    auto call = liveCall("c1", "cdr-1", {test::partyJson(kNumber, "contact-c1")});
    calls.started["c1"] = world.clock.now();
    calls.merged["c1"] = world.clock.now() + 20s;
    later(30s);
    tracker->applyCallState(showing(call));
    ASSERT_EQ(panel().mergedAt, calls.merged["c1"]);
    later(75s);
    tracker->applyCallState(idle());
    ASSERT_TRUE(panel().callEnded);
    EXPECT_EQ(panel().durationSeconds, std::optional<int64_t>(85));  // merge to end
    EXPECT_TRUE(memory()->durationFromMerge);
    EXPECT_TRUE(tracker->durationResolved());
    later(60s);
    EXPECT_TRUE(service->durationAskedAt.empty());
}

TEST_F(PanelTrackerTest, TheContactLeftInAnotherCallKeepsThePanelLiveOnThatCall) {
    const auto party = test::partyJson(kNumber, "contact-c1");
    auto leg = liveCall("c1", "cdr-1", {party});
    auto conference = liveCall("c2", "cdr-2", {test::partyJson("+15550000002"), party});
    conference.isInConference = true;
    calls.started["c1"] = world.clock.now();
    tracker->applyCallState(showing(leg, {conference}));
    ASSERT_EQ(panel().cdrCallId, "cdr-1");
    // The leg has gone; the conference still holds the contact.
    tracker->applyCallState(showing(conference));
    EXPECT_TRUE(panel().isLive);
    EXPECT_FALSE(panel().callEnded);
    EXPECT_EQ(panel().cdrCallId, "cdr-2");
    EXPECT_TRUE(logged("[Zaderarid] remapped call-plan CDR cdr-1 → cdr-2 (conferenced=true)"));
    EXPECT_EQ(memory()->cdrCallId, std::optional<std::string>("cdr-2"));
    EXPECT_EQ(postCall->state().kind, PostCallSummaryState::Kind::idle);
}

TEST_F(PanelTrackerTest, TheDurationLookupBacksOffAndKeepsTheTimerValueWhenTheLogHasNone) {
    answeredCall();
    tracker->noteTimerSeconds(42);
    const auto endedAt = world.clock.monotonic();
    world.layer.end("c1");
    later(60s);
    ASSERT_EQ(service->durationAskedAt.size(), 12u);
    std::vector<int64_t> waits;
    for (size_t i = 1; i < service->durationAskedAt.size(); ++i)
        waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                            service->durationAskedAt[i] - service->durationAskedAt[i - 1])
                            .count());
    EXPECT_EQ(waits, (std::vector<int64_t>{800, 1600, 2400, 3200, 4000, 4000, 4000, 4000, 4000,
                                           4000, 4000}));
    EXPECT_EQ(service->durationAskedAt.back() - endedAt, 36s);
    EXPECT_EQ(panel().durationSeconds, std::optional<int64_t>(42));
    EXPECT_TRUE(
        logged("[CallDuration] gave up cdrCallId=cdr-1 after 12 attempts — keeping "
               "current value (42)"));
}

TEST_F(PanelTrackerTest, TheCallLogsDurationReplacesTheTimersOnce) {
    service->durationFrom = 3;
    answeredCall();
    tracker->noteTimerSeconds(42);
    world.layer.end("c1");
    later(60s);
    EXPECT_EQ(service->durationAskedAt.size(), 3u);
    EXPECT_EQ(panel().durationSeconds, std::optional<int64_t>(61));
    EXPECT_EQ(memory()->durationSeconds, std::optional<int64_t>(61));
    EXPECT_TRUE(tracker->durationResolved());
}

TEST_F(PanelTrackerTest, AMergeInFlightDefersTheChainAndTheContactTurningUpKeepsThePanelLive) {
    answeredCall();
    tracker->noteTimerSeconds(5);
    // Another call is being merged while the contact's leg ends.
    auto anchor = liveCall("c2", "cdr-2", {test::partyJson("+15550000002")});
    calls.extra = {anchor};
    calls.merging.insert("c2");
    world.layer.end("c1");
    ASSERT_TRUE(panel().callEnded);
    EXPECT_TRUE(logged("startPostCallChain deferred — conference attempt in flight"));
    later(1200ms);
    // The contact has been absorbed into the anchor.
    calls.extra.front().participants.push_back(test::partyJson(kNumber, "contact-c1"));
    later(600ms);
    world.clock.advance(0ms);
    EXPECT_TRUE(
        logged("startPostCallChain aborted (pre-await) — call still active "
               "requestedCdrId=cdr-1 liveCdrId=cdr-2"));
    EXPECT_TRUE(panel().isLive);
    EXPECT_FALSE(panel().callEnded);
    EXPECT_EQ(panel().cdrCallId, "cdr-2");
    EXPECT_EQ(memory()->cdrCallId, std::optional<std::string>("cdr-2"));
    EXPECT_FALSE(memory()->endedAt);
    EXPECT_EQ(postCall->state().kind, PostCallSummaryState::Kind::idle);
}

TEST_F(PanelTrackerTest, TheChainWaitsForALoadingPlanAtMostThreeSeconds) {
    struct Case {
        std::string session;
        Microseconds loadTakes;
        const char* resolved;
    };
    for (const auto& c : {Case{"c1", 1s,
                               "awaitTimedOut=false planState=CallPlanLoaded planResolved=true "
                               "planKey=contact-c1"},
                          Case{"c2", 10s,
                               "awaitTimedOut=true planState=CallPlanLoading "
                               "planResolved=false planKey=null"}}) {
        SCOPED_TRACE(c.resolved);
        service->planLoadTakes = c.loadTakes;
        open("contact-c1", kNumber);
        answeredCall(c.session);
        (void)plan->load();
        world.layer.end(c.session);
        later(2900ms);
        EXPECT_EQ(logged(c.resolved), c.loadTakes < 2900ms);
        later(200ms);
        EXPECT_TRUE(logged(c.resolved));
        EXPECT_EQ(postCall->cdrCallId(), "cdr-1");
        later(10s);
    }
}

TEST_F(PanelTrackerTest, TheSameCallStateTwiceChangesNothing) {
    answeredCall();
    const auto before = emitted;
    tracker->applyCallState(world.bloc->state());
    tracker->applyCallState(world.bloc->state());
    EXPECT_EQ(emitted, before);
}

TEST_F(PanelTrackerTest, AClosedPanelStopsItsChainSilently) {
    answeredCall();
    calls.extra = {liveCall("c2", "cdr-2", {test::partyJson("+15550000002")})};
    calls.merging.insert("c2");
    world.layer.end("c1");
    tracker->close();
    later(10s);
    EXPECT_FALSE(logged("startPostCallChain resolved"));
    EXPECT_EQ(postCall->state().kind, PostCallSummaryState::Kind::idle);
    // The duration lookup stopped too, after at most the attempt in flight.
    EXPECT_LE(service->durationAskedAt.size(), 1u);
}

TEST_F(PanelTrackerTest, AfterTheCallTheBodyFollowsThePostCallPipeline) {
    struct Case {
        std::string session;
        bool recorded;
        PanelMode before;
        PostCallSummaryState::Kind pipeline;
        PanelMode after;
    };
    for (const auto& c : {Case{"c1", true, PanelMode::results, PostCallSummaryState::Kind::polling,
                               PanelMode::postCallSummary},
                          Case{"c2", false, PanelMode::postCallSummary,
                               PostCallSummaryState::Kind::notRecorded, PanelMode::results}}) {
        SCOPED_TRACE(c.session);
        open("contact-c1", kNumber);
        answeredCall(c.session);
        tracker->noteTimerSeconds(3);
        if (c.recorded)
            ExecutedCallPlanRegistry::instance().markRecordingStartedForCall("cdr-1");
        else
            ExecutedCallPlanRegistry::instance().markCallEndedWithoutRecording("cdr-1");
        tracker->setMode(c.before);
        world.layer.end(c.session);
        later(1s);
        EXPECT_EQ(postCall->state().kind, c.pipeline);
        EXPECT_EQ(panel().mode, c.after);
        ExecutedCallPlanRegistry::resetForTesting(&world.clock);
    }
}

TEST_F(PanelTrackerTest, AConnectedCallWithAnAuthoredPlanIsReported) {
    (void)plan->load();
    later(2s);
    ASSERT_TRUE(tracker->hasAuthoredCallPlan());
    answeredCall();
    EXPECT_EQ(events, std::vector<std::string>{"Connected Calls With Call Plan"});
}

TEST_F(PanelTrackerTest, LoadedResultsAreKeptLocallyOnceForTheCall) {
    service->transcription = TranscriptionStatus::completed;
    service->restoreSessionId("session-4");
    ExecutedCallPlanRegistry::instance().markRecordingStartedForCall("cdr-1");
    answeredCall();
    tracker->noteTimerSeconds(8);
    world.layer.end("c1");
    later(5s);
    ASSERT_EQ(postCall->state().kind, PostCallSummaryState::Kind::loaded);
    EXPECT_EQ(panel().mode, PanelMode::postCallSummary);
    ASSERT_EQ(records.saved.size(), 1u);
    EXPECT_EQ(records.saved[0].cdrCallId, "cdr-1");
    EXPECT_EQ(records.saved[0].aiSessionId, std::optional<std::string>("session-4"));
    EXPECT_EQ(records.saved[0].contactId, std::optional<std::string>("contact-c1"));
    EXPECT_EQ(records.saved[0].phoneNumber, std::optional<std::string>(kNumber));
    EXPECT_TRUE(
        logged("[KestraAiInsightCache] persisted cdrCallId=cdr-1 sessionId=session-4 "
               "fromExistingRow=false"));
}

TEST_F(PanelTrackerTest, TrackingFromHoldersTakesTheDisplayedCallUnlessOneIsGiven) {
    answeredCall();
    std::vector<std::optional<std::string>> callIds;
    auto record = [&](const std::string&, const std::string&, const KestraAnalytics::Fields& f) {
        callIds.push_back(f.cdrCallId);
    };
    const KestraHolders holders{world.bloc.get(), history.get(), postCall.get(), plan.get()};
    KestraStateAnalytics::track(holders, "Template Selected", "contact-c1", {}, record);
    KestraStateAnalytics::track(holders, "Template Selected", "contact-c1",
                                {.cdrCallId = "cdr-given"}, record);
    KestraStateAnalytics::track({}, "Template Selected", "contact-c1", {}, record);
    EXPECT_EQ(callIds,
              (std::vector<std::optional<std::string>>{"cdr-1", "cdr-given", std::nullopt}));
}

// Opened from an ended call's details: the saved record brings the call back (its assistant
// session, its length and end as the details know them), and the summary is fetched for it.
TEST_F(PanelTrackerTest, APastCallsDetailsOpenThePanelOnThatCallsSavedResults) {
    const WallTime ended = world.clock.now() - 2h;
    records.saved.push_back({"cdr-past", "session-9", "contact-c1", kNumber, ended + 5min});
    ExecutedCallPlanRegistry::instance().openSummaryEditWindow("cdr-past");
    const PanelPastCall past{"cdr-past", 911, "int-7", ended};
    tracker->seedFromLifecycleMemory(true);
    ASSERT_TRUE(tracker->restoreFromSavedRecord(past));
    EXPECT_TRUE(panel().callEnded);
    EXPECT_FALSE(panel().isLive);
    EXPECT_EQ(panel().cdrCallId, "cdr-past");
    EXPECT_EQ(panel().endedAt, ended);
    EXPECT_EQ(panel().durationSeconds, std::optional<int64_t>(911));
    EXPECT_EQ(panel().mode, PanelMode::postCallSummary);
    EXPECT_EQ(service->sessionId(), std::optional<std::string>("session-9"));
    EXPECT_EQ(postCall->cdrCallId(), "cdr-past");
    // No edit grant was stamped for it: the summary is read-only.
    EXPECT_FALSE(ExecutedCallPlanRegistry::instance().canEditSummaryForCall("cdr-past"));
    later(1s);
    EXPECT_EQ(postCall->state().kind, PostCallSummaryState::Kind::loaded);
    EXPECT_EQ(panel().mode, PanelMode::postCallSummary);
    // The same call again does nothing; a new open of it restores it again.
    EXPECT_FALSE(tracker->restoreFromSavedRecord(past));
    tracker->reopen(past);
    EXPECT_TRUE(
        logged("[Zaderarid] Repeated open token for contact-c1/+15551230001 → "
               "resetting panel chrome freshPreCallOpen=false"));
    EXPECT_EQ(panel().mode, PanelMode::postCallSummary);
    EXPECT_EQ(panel().cdrCallId, "cdr-past");
    // Opened afresh for the contact, the panel is before a call again.
    tracker->reopen(std::nullopt);
    EXPECT_FALSE(panel().callEnded);
    EXPECT_EQ(panel().cdrCallId, "");
    EXPECT_EQ(panel().mode, PanelMode::results);
    EXPECT_FALSE(memory());
}

// The service's word that a call's insights were executed: the tracked call's results are read
// again for it; a word with a failure, another call's word and a word without a call read
// nothing.
TEST_F(PanelTrackerTest, TheTrackedCallsExecutedInsightsAreReadAgain) {
    tracker->onCallAiInsightExecuted("cdr-past", "");
    EXPECT_TRUE(
        logged("[CallAiInsightExecuted] panel ignored event eventCdr=cdr-past "
               "trackedCdr=<none>"));
    const WallTime ended = world.clock.now() - 1h;
    records.saved.push_back({"cdr-past", "session-9", "contact-c1", kNumber, ended});
    ASSERT_TRUE(tracker->restoreFromSavedRecord({"cdr-past", 60, "int-7", ended}));
    later(2min);  // the restore's own reads are over
    ASSERT_EQ(postCall->state().kind, PostCallSummaryState::Kind::loaded);
    struct Case {
        const char* id;
        const char* message;
        bool reads;
        const char* line;
    };
    for (const Case& c :
         {Case{"cdr-other", "", false,
               "[CallAiInsightExecuted] panel ignored event eventCdr=cdr-other "
               "trackedCdr=cdr-past"},
          Case{"cdr-past", " Transcription failed ", false,
               "[CallAiInsightExecuted] panel skipping refresh cdrCallId=cdr-past "
               "pipeline-error=\"Transcription failed\" (terminal — no backup polling)"},
          Case{"  ", "", false, nullptr},
          Case{" cdr-past ", "", true,
               "[CallAiInsightExecuted] panel refreshing insights cdrCallId=cdr-past "
               "(socket-triggered)"}}) {
        SCOPED_TRACE(std::string(c.id) + "|" + c.message);
        service->summaryReads.clear();
        tracker->onCallAiInsightExecuted(c.id, c.message);
        later(5s);
        EXPECT_EQ(!service->summaryReads.empty(), c.reads);
        for (const auto& read : service->summaryReads)
            EXPECT_EQ(read, "cdr-past");
        if (c.line) {
            EXPECT_TRUE(logged(c.line));
        }
        EXPECT_EQ(postCall->state().kind, PostCallSummaryState::Kind::loaded);
        EXPECT_EQ(panel().cdrCallId, "cdr-past");
    }
}

TEST_F(PanelTrackerTest, APastCallWithoutASavedRecordLeavesThePanelAsItWas) {
    ExecutedCallPlanRegistry::instance().grantPostCallDetailsEdit("cdr-none");
    EXPECT_FALSE(tracker->restoreFromSavedRecord({"cdr-none", 30, std::nullopt, std::nullopt}));
    EXPECT_EQ(panel(), InsightsPanelCallState{});
    EXPECT_TRUE(logged("[KestraRestoreFromDetails] post-call edit grant honored"));
    EXPECT_TRUE(logged("no saved record for cdrCallId=cdr-none — skipping restore"));
    // The grant was used up.
    EXPECT_FALSE(ExecutedCallPlanRegistry::instance().consumePostCallDetailsEditGrant("cdr-none"));
}

// A panel closed by something else than its X after the contact's call and opened again
// resumes that call for thirty minutes, unless its results were delivered or its plan ran, or
// it opens for a call being placed with a plan, which forgets the ended call.
TEST_F(PanelTrackerTest, AReopenedPanelResumesTheContactsCallForThirtyMinutes) {
    struct Case {
        const char* what;
        Microseconds after;
        bool saved;
        bool executed;
        bool resumed;
        bool freshCall = false;
    };
    for (const auto& c : {Case{"at once", 1s, false, false, true},
                          Case{"thirty minutes on", 30min, false, false, true},
                          Case{"a moment later", 30min + 1s, false, false, false},
                          Case{"results delivered", 1s, true, false, false},
                          Case{"plan executed", 1s, false, true, false},
                          Case{"a call placed with its plan", 1s, false, false, false, true}}) {
        SCOPED_TRACE(c.what);
        records.saved.clear();
        ExecutedCallPlanRegistry::resetForTesting(&world.clock);
        CallLifecycleMemory::instance().resetForTesting();
        CallLifecycleMemory::instance().recordEnded("cdr-1", "contact-c1", 42, world.clock.now(),
                                                    "int-1", normalizePhoneKey(kNumber),
                                                    world.clock.now());
        if (c.saved)
            records.saved.push_back({"cdr-1", "s-1", "contact-c1", kNumber, world.clock.now()});
        if (c.executed)
            ExecutedCallPlanRegistry::instance().markExecutedForCall("cdr-1");
        later(c.after);
        open("contact-c1", kNumber);
        if (c.freshCall)
            tracker->forgetRememberedEnd();
        else
            tracker->seedFromLifecycleMemory(false);
        EXPECT_EQ(panel().callEnded, c.resumed);
        EXPECT_EQ(panel().cdrCallId, c.resumed ? "cdr-1" : "");
        EXPECT_EQ(panel().durationSeconds, c.resumed ? std::optional<int64_t>(42) : std::nullopt);
        EXPECT_EQ(panel().interactionId, c.resumed ? "int-1" : "");
        // A skipped memory is forgotten; a resumed one starts the call's post-call chain.
        EXPECT_EQ(memory().has_value(), c.resumed || c.after > 30min);
        EXPECT_EQ(postCall->cdrCallId(), c.resumed ? "cdr-1" : "");
        world.clock.runOutTimers();
    }
}

TEST_F(PanelTrackerTest, AContactStillInACallWinsOverTheRememberedEnd) {
    CallLifecycleMemory::instance().recordEnded("cdr-0", "contact-c1", 10, world.clock.now(),
                                                std::nullopt, normalizePhoneKey(kNumber),
                                                world.clock.now());
    calls.extra.push_back(liveCall("c9", "cdr-9", {test::partyJson(kNumber, "contact-c1")}));
    tracker->seedFromLifecycleMemory(false);
    EXPECT_TRUE(panel().isLive);
    EXPECT_FALSE(panel().callEnded);
    EXPECT_EQ(panel().cdrCallId, "cdr-9");
    EXPECT_FALSE(memory());
}

TEST(CallLifecycleMemoryTest, AnEndedCallIsResumableForThirtyMinutesAndKeepsEarlierValues) {
    auto& memory = CallLifecycleMemory::instance();
    memory.resetForTesting();
    const WallTime start(std::chrono::seconds(1'700'000'000));
    memory.recordActive("cdr-1", "c-1", "int-1", "+1555");
    memory.recordEnded(std::nullopt, std::nullopt, 42, std::nullopt, std::nullopt, "+1555", start);
    const auto ended = memory.recordFor("+1555");
    ASSERT_TRUE(ended);
    EXPECT_EQ(*ended, (CallLifecycleMemory::Record{"c-1", "cdr-1", "int-1", start, 42, false}));
    EXPECT_TRUE(memory.recentEndFor("+1555", start + 30min));
    EXPECT_FALSE(memory.recentEndFor("+1555", start + 30min + 1s));
    // A live record is never resumable; an empty key writes nothing.
    memory.recordActive(std::nullopt, std::nullopt, std::nullopt, "+1555");
    EXPECT_FALSE(memory.recentEndFor("+1555", start));
    EXPECT_EQ(memory.recordFor("+1555")->cdrCallId, std::optional<std::string>("cdr-1"));
    memory.recordActive("cdr-x", "c-x", "i-x", "");
    EXPECT_FALSE(memory.recordFor(""));
    memory.clear("+1555");
    EXPECT_FALSE(memory.recordFor("+1555"));
}

}  // namespace panel_tracker_test
}  // namespace vennari
