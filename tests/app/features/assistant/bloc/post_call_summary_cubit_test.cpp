// The post-call chain on the fake clock against a stand-in for the service: the transcription
// wait, the single save shared with the hang-up saver, the polls, their limits, and that every
// chain ends even when the service never answers.
#include "app/features/assistant/bloc/post_call_summary_cubit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

#include "app/core/state/delay.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace post_call_summary_test {

using namespace std::chrono_literals;
using Kind = PostCallSummaryState::Kind;
using Stage = PostCallSummaryStage;

// Long enough, in fake time, to stand for an answer that never comes.
constexpr auto kNever = std::chrono::hours(24);

// The script entries for the transcription check. throws ends the check with an exception after
// its short delay, while hangs stays unanswered for a whole fake day, so a chain that gets past it
// has its own limit.
enum class Check { pending, completed, failed, throws, hangs };

// Builds a service row whose content sits in the nested summary part. The optional error lets one
// row carry both a text and a refusal such as TRANSCRIPT_EMPTY.
graphql::CallSummaryAiInsightsResult summaryRow(std::string cdrCallId, std::string text,
                                                std::optional<std::string> error = {}) {
    graphql::CallSummaryAiInsightsResult row;
    row.user_call_data_id = std::move(cdrCallId);
    row.summary = graphql::CallSummaryAiInsightsSummary{};
    row.summary->content = std::move(text);
    row.error = std::move(error);
    return row;
}

// The template name is padded with blanks on purpose: tests compare the shown name with plain
// "Discovery", so the padding must not reach the screen.
graphql::CallAiInsightsResult insightsRow(std::string cdrCallId) {
    graphql::CallAiInsightsResult row;
    row.user_call_data_id = std::move(cdrCallId);
    row.created_on = "2025-03-04T07:00:00Z";
    row.plan_result = graphql::CallAiInsightsResultDetails{};
    row.plan_result->plan_coverage = 80;
    row.call_plan_template_name = " Discovery ";
    return row;
}

// Each answer is scripted through the public fields below, and each request is counted or recorded
// before any waiting. The counters therefore show what was asked, even when the answer never
// arrives. Answers take a few fake milliseconds, so a test must advance the clock to see them.
class FakeService final : public AiInsightsGraphqlDataSource {
public:
    explicit FakeService(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}

    QCoro::Task<TranscriptionStatus> checkTranscription(std::string) override {
        ++checks;
        // An empty script means pending. The answer is copied here, before the pop and before the
        // wait, so a later change to the script cannot alter a check already under way.
        const Check next = checkAnswers.empty() ? Check::pending : checkAnswers.front();
        // The last entry stays in the queue and repeats. With {pending, failed} the first check is
        // pending and the second and later ones are failed; a single {pending} answers pending for
        // ever.
        if (checkAnswers.size() > 1)
            checkAnswers.pop_front();
        // The clock pointer is copied into the coroutine's own frame. After the wait only locals
        // are read, so the coroutine does not depend on the service object, which fresh() may have
        // replaced by then.
        Clock* clock = _clock;
        co_await delay(*clock, 10ms);
        switch (next) {
            case Check::completed:
                co_return TranscriptionStatus::completed;
            case Check::failed:
                co_return TranscriptionStatus::failed;
            case Check::throws:
                throw std::runtime_error("socket closed");
            // After a day the answer would be pending, but no test runs the clock that far, so in
            // practice the check stays open.
            case Check::hangs:
                co_await delay(*clock, kNever);
                break;
            case Check::pending:
                break;
        }
        co_return TranscriptionStatus::pending;
    }
    // There is no delay here, so the link is answered without fake time passing; only the count of
    // asks matters to most tests.
    QCoro::Task<std::optional<std::string>> fetchCallRecordingUrl(std::string) override {
        ++recordingAsks;
        auto url = recordingUrl;  // a copy: the answer is moved out
        co_return url;
    }
    QCoro::Task<SaveCallAiInsightsResult> saveCallAiInsights(CallPlanFormData,
                                                             std::string cdrCallId, std::string,
                                                             std::optional<std::string>,
                                                             std::optional<std::string>) override {
        // Recorded before the wait, so a save that hangs still counts as sent and the once-only
        // tests count requests rather than answers.
        savedCalls.push_back(cdrCallId);
        Clock* clock = _clock;
        auto answer = saveAnswer;
        // The 50ms is longer than the 20ms of a summary fetch. A summary fetched beside the save
        // is therefore answered first, which the early-summary test relies on.
        co_await delay(*clock, saveHangs ? kNever : std::chrono::milliseconds(50));
        co_return answer;
    }
    QCoro::Task<CallAiInsightsFetch> fetchCallAiInsights(std::string,
                                                         std::optional<std::string>) override {
        ++insightFetches;
        Clock* clock = _clock;
        // The count has already been raised, so insightsReadyAt = 1 finds the row on the first
        // fetch. The tests use 1'000 to mean never, as no chain asks that often.
        const bool ready = insightFetches >= insightsReadyAt;
        auto answer = ready ? CallAiInsightsFetch{CallAiInsightsFetch::Kind::found, insights, ""}
                            : CallAiInsightsFetch{};
        co_await delay(*clock, 20ms);
        co_return answer;
    }
    QCoro::Task<CallSummaryAiInsightsFetch> fetchCallSummaryAiInsights(
        std::string, std::optional<std::string>) override {
        ++summaryFetches;
        Clock* clock = _clock;
        const bool ready = summaryFetches >= summaryReadyAt;
        // The row is copied at the time of the request. Changing summary or summaryReadyAt in a
        // test affects only later fetches, not one already waiting.
        auto answer =
            ready ? CallSummaryAiInsightsFetch{CallSummaryAiInsightsFetch::Kind::found, summary, ""}
                  : CallSummaryAiInsightsFetch{};
        // Evaluated before the coroutine suspends, so it uses this fetch's own number.
        // summaryHangsFrom = 1 makes every fetch hang, the first included.
        co_await delay(*clock, summaryFetches >= summaryHangsFrom ? kNever : 20ms);
        co_return answer;
    }

    QCoro::Task<UpdateCallSummaryAiInsightResult> updateCallSummaryAiInsight(
        std::string cdrCallId, std::string content,
        std::optional<std::string> interactionId) override {
        updates.push_back(cdrCallId + "|" + content + "|" + interactionId.value_or("<none>"));
        Clock* clock = _clock;
        auto answer = updateAnswer;
        co_await delay(*clock, 20ms);
        co_return answer;
    }

    std::vector<std::string> updates;
    UpdateCallSummaryAiInsightResult updateAnswer = UpdateCallSummaryAiInsightOk{"Updated"};
    std::deque<Check> checkAnswers{Check::completed};
    int checks = 0;
    std::optional<std::string> recordingUrl = "https://recordings.invalid/1";
    int recordingAsks = 0;
    // The second value is the template name the save echoes back. It is the fall-back name when a
    // later event brings only a blank one.
    SaveCallAiInsightsResult saveAnswer = SaveCallAiInsightsOk{"ok", "Discovery"};
    bool saveHangs = false;
    std::vector<std::string> savedCalls;
    int insightFetches = 0;
    int insightsReadyAt = 1;  // the fetch number from which the row is there
    graphql::CallAiInsightsResult insights = insightsRow("cdr-1");
    int summaryFetches = 0;
    int summaryReadyAt = 1;
    // So high that no chain reaches it, which leaves hanging switched off unless a test lowers it.
    int summaryHangsFrom = 1'000'000;
    graphql::CallSummaryAiInsightsResult summary = summaryRow("cdr-1", "They agreed a demo.");
};

// Tests push events straight into stream, and several check the state right after add() without
// advancing the clock, so they need the cubit to react during that call. Set live before start():
// it decides between waiting for events and polling.
class FakeEvents final : public CallPlanEventSource {
public:
    BroadcastStream<CallPlanEvent>& callPlanEvents() override { return stream; }
    bool transcriptionEventsLive() const override { return live; }
    BroadcastStream<CallPlanEvent> stream;
    bool live = false;
};

// Stores the answer where a plain test function can poll for it. An empty optional means not
// answered yet, which a bare bool could not tell apart from a refusal. The target must outlive the
// task.
QCoro::Task<> keep(QCoro::Task<bool> task, std::optional<bool>* out) {
    *out = co_await std::move(task);
}

const CallPlanFormData kPlan{.key = "c-1", .callType = "sales", .teach = "pricing"};

// Holds one cubit with its fake service, events and the shared registry. Time moves only through
// advance(), so every wait and limit of a chain is exact and takes no real time.
class PostCallSummaryTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        fresh();
    }
    // A new holder, service and registry, for each case of a table.
    void fresh() {
        // The old cubit goes first, as its chain may still be using the registry and service that
        // are replaced next. The events source and the tracked list are not renewed, so live keeps
        // its value between the cases of a table.
        cubit.reset();
        ExecutedCallPlanRegistry::resetForTesting(&clock);
        service = std::make_shared<FakeService>(clock);
        cubit = std::make_unique<PostCallSummaryCubit>(
            clock, service, &events, nullptr,
            [this](const std::string& contactId, const std::string& event,
                   const KestraAnalytics::Fields& fields) {
                // Flattens a tracked event to contact|event|call|extra, with the extra fields as
                // JSON text, so that an event without extras ends in {}.
                tracked.push_back(contactId + "|" + event + "|" + fields.cdrCallId.value_or("") +
                                  "|" + fields.extra.dump());
            });
        // Without this mark the plan is not saved: the chain skips it with
        // reason=recording-never-started. Only cdr-1 is marked, so tests with other call ids start
        // unrecorded.
        registry().markRecordingStartedForCall("cdr-1");
    }
    void TearDown() override {
        cubit.reset();
        // The registry is a single instance that outlives the fixture, so it must let go of the
        // fixture's clock here, after the cubit that uses it is gone.
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        LogFixture::TearDown();
    }
    ExecutedCallPlanRegistry& registry() { return ExecutedCallPlanRegistry::instance(); }

    // The returned task is dropped and the chain goes on as time is advanced. The fixed c-1 comes
    // back as the contact in tracked, and i-1 as the interaction in updates.
    void start(std::string cdrCallId = "cdr-1", std::optional<CallPlanFormData> plan = kPlan) {
        (void)cubit->start(std::move(cdrCallId), std::move(plan), "u-1", "c-1", "i-1");
    }
    // Runs fake time until the chain has ended (bounded); false when it never did.
    bool settle(std::chrono::seconds limit = 600s) {
        // The state is looked at before each step, so a chain that has already ended costs no
        // time. The default 600s allows 6000 steps of 100ms, far beyond the roughly 40s that
        // twenty polls take.
        for (auto spent = 0ms; spent < limit; spent += 100ms) {
            if (!cubit->isRunning())
                return true;
            advance(100ms);
        }
        return !cubit->isRunning();
    }
    const PostCallSummaryState& shown() const { return cubit->state(); }
    // The summary edit's answer, fake time running until it came (bounded).
    bool edit(std::string text) {
        std::optional<bool> answer;
        // A refusal decided without the service is there at once and needs no time. A sent edit is
        // answered after 20ms, well inside the bound of 100 steps of 10ms.
        auto task = keep(cubit->updateSummaryContent(std::move(text)), &answer);
        for (int i = 0; i < 100 && !answer; ++i)
            advance(10ms);
        EXPECT_TRUE(answer.has_value());
        return answer.value_or(false);
    }
    bool logged(const std::string& text) {
        drain();
        for (const auto& line : consoleLines())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
    // Only kind and call id are set; each test adds the status, message or summary that matters to
    // it.
    static CallPlanEvent event(CallPlanEvent::Kind kind, std::string cdrCallId = "cdr-1") {
        CallPlanEvent e;
        e.kind = kind;
        e.cdrCallId = std::move(cdrCallId);
        return e;
    }

    // Declared before cubit, which holds a pointer to it. Members are destroyed in reverse order,
    // so the cubit goes first.
    FakeEvents events;
    std::vector<std::string> tracked;
    std::shared_ptr<FakeService> service;
    std::unique_ptr<PostCallSummaryCubit> cubit;
};

// With live off the chain asks for the recording link once, then checks at the start and after two
// waits. A throwing check uses up one of these three instead of ending the chain, while a failed
// status ends it at once with its own message.
TEST_F(PostCallSummaryTest, PollingModeChecksTheTranscriptionThreeTimesAtMost) {
    struct Case {
        std::deque<Check> answers;
        int checks;
        Kind kind;
        std::string message;
    };
    for (const Case& c : {
             Case{{Check::pending},
                  3,
                  Kind::failed,
                  PostCallSummaryCubit::kTranscriptionUnavailableMessage},
             // A check that throws counts toward the two ticks.
             Case{{Check::pending, Check::throws, Check::pending},
                  3,
                  Kind::failed,
                  PostCallSummaryCubit::kTranscriptionUnavailableMessage},
             Case{{Check::pending, Check::pending, Check::completed}, 3, Kind::loaded, ""},
             Case{{Check::pending, Check::failed},
                  2,
                  Kind::failed,
                  PostCallSummaryCubit::kTranscriptionFailedMessage},
         }) {
        // The counters are compared with exact numbers and a loaded cubit refuses a new start, so
        // each case needs its own service and cubit.
        fresh();
        SCOPED_TRACE(testing::PrintToString(c.checks) + " " + c.message);
        service->checkAnswers = c.answers;
        start();
        ASSERT_TRUE(settle());
        EXPECT_EQ(service->recordingAsks, 1);
        EXPECT_EQ(service->checks, c.checks);
        EXPECT_EQ(shown().kind, c.kind);
        EXPECT_EQ(shown().message, c.message);
    }
}

// The first check goes out at once and the others about five seconds apart: at 4.9s there is still
// one, at 5.2s two and at 10.3s three. The third pending answer fails the chain without a further
// wait.
TEST_F(PostCallSummaryTest, PollingModeWaitsFiveSecondsBetweenChecks) {
    service->checkAnswers = {Check::pending};
    start();
    advance(100ms);
    EXPECT_EQ(shown().kind, Kind::polling);
    EXPECT_EQ(shown().stage, Stage::transcribing);
    EXPECT_EQ(service->checks, 1);
    advance(4800ms);
    EXPECT_EQ(service->checks, 1);
    advance(300ms);
    EXPECT_EQ(service->checks, 2);
    advance(5100ms);
    EXPECT_EQ(service->checks, 3);
    EXPECT_EQ(shown().kind, Kind::failed);
}

// The link is asked for before the first check, so without a usable one the chain ends with checks
// still at 0.
TEST_F(PostCallSummaryTest, MissingRecordingLinkFailsBeforeAnyStatusCheck) {
    service->recordingUrl = "";
    start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown().kind, Kind::failed);
    EXPECT_EQ(shown().message, PostCallSummaryCubit::kRecordingNotReadyMessage);
    EXPECT_EQ(service->checks, 0);
}

TEST_F(PostCallSummaryTest, EventModeContinuesOnTheTranscriptionEvent) {
    events.live = true;
    // Event mode still makes one check at the start, in case the transcription is already done.
    // Answering pending forces the chain to wait for the event.
    service->checkAnswers = {Check::pending};
    start();
    advance(100ms);
    ASSERT_TRUE(cubit->isRunning());
    EXPECT_EQ(shown().stage, Stage::transcribing);
    // Another call's event changes nothing.
    auto other = event(CallPlanEvent::Kind::started, "cdr-9");
    other.transcriptionStatus = CallPlanTranscriptionStatus::completed;
    events.stream.add(other);
    EXPECT_EQ(shown().stage, Stage::transcribing);
    // Well past the five-second polling gap yet below the ninety-second fall-back, so the single
    // check counted below shows that the chain did not poll while it waited.
    advance(30s);
    auto done = event(CallPlanEvent::Kind::started);
    done.transcriptionStatus = CallPlanTranscriptionStatus::completed;
    events.stream.add(done);
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown().kind, Kind::loaded);
    EXPECT_EQ(service->checks, 1);
    // The recording link belongs to polling mode alone; in event mode it is not asked for.
    EXPECT_EQ(service->recordingAsks, 0);
    EXPECT_EQ(service->savedCalls, std::vector<std::string>{"cdr-1"});
}

TEST_F(PostCallSummaryTest, EventModeFallsBackToPollingAfterNinetyQuietSeconds) {
    events.live = true;
    service->checkAnswers = {Check::pending};
    start();
    advance(60s);
    // An event of the call restarts the wait.
    auto queued = event(CallPlanEvent::Kind::started);
    queued.transcriptionStatus = CallPlanTranscriptionStatus::inProgress;
    events.stream.add(queued);
    // 140 seconds after the start but only 80 after the queued event. A wait that was not
    // restarted would have run out already.
    advance(80s);
    EXPECT_EQ(service->checks, 1);
    // Now 91 seconds after the event: the wait ran out at 90 and the first fall-back check has
    // been made.
    advance(11s);
    EXPECT_TRUE(logged("[PostCallSummary] event-timeout cdrCallId=cdr-1 after=90s"));
    EXPECT_EQ(service->checks, 2);
    ASSERT_TRUE(settle());
    // One check at the start plus three of the fall-back, whose own limit of three does not count
    // the first. Falling back does not ask for the recording link either.
    EXPECT_EQ(service->checks, 4);
    EXPECT_EQ(service->recordingAsks, 0);
    EXPECT_EQ(shown().message, PostCallSummaryCubit::kTranscriptionUnavailableMessage);
}

TEST_F(PostCallSummaryTest, TranscriptionFailedEventEndsTheChain) {
    events.live = true;
    service->checkAnswers = {Check::pending};
    start();
    advance(1s);
    auto failed = event(CallPlanEvent::Kind::started);
    failed.transcriptionStatus = CallPlanTranscriptionStatus::failed;
    events.stream.add(failed);
    EXPECT_FALSE(cubit->isRunning());
    EXPECT_EQ(shown().message, PostCallSummaryCubit::kTranscriptionFailedMessage);
    // Longer than the ninety-second wait, so a timer left behind by the ended chain would show up
    // as a second check.
    advance(200s);
    EXPECT_EQ(service->checks, 1) << "the event fall-back outlived the chain";
}

// The registry is what the panel and the hang-up saver share. An open claim or an executed mark
// for the call each keep the panel from sending the plan a second time, but the chain goes on to
// fetch the results.
TEST_F(PostCallSummaryTest, TheExecutedPlanIsSavedOnceAcrossBothSavers) {
    struct Case {
        std::string name;
        bool hangUpSaverClaimed;
        bool alreadyExecuted;
        size_t saves;
    };
    for (const Case& c : {
             Case{"panel saves", false, false, 1},
             Case{"hang-up saver in flight", true, false, 0},
             Case{"hang-up saver done", false, true, 0},
         }) {
        fresh();
        SCOPED_TRACE(c.name);
        if (c.hangUpSaverClaimed) {
            ASSERT_TRUE(registry().claimSave("cdr-1"));
        }
        if (c.alreadyExecuted)
            registry().markExecutedForCall("cdr-1");
        start();
        ASSERT_TRUE(settle());
        EXPECT_EQ(service->savedCalls.size(), c.saves);
        EXPECT_EQ(shown().kind, Kind::loaded);
        // Plan insights are awaited either way: someone saved the plan.
        EXPECT_TRUE(shown().insights.has_value());
        // In the claimed case the test only takes the claim and nobody finishes that save, so the
        // executed mark is not required there.
        EXPECT_TRUE(registry().wasExecutedForCall("cdr-1") || c.hangUpSaverClaimed);
    }
}

TEST_F(PostCallSummaryTest, TwoTriggersRacingSaveOnce) {
    // The panel's chain and a second chain (a retry from the view on another panel) start
    // together: the second finds the claim taken or the call executed.
    auto second = std::make_unique<PostCallSummaryCubit>(clock, service, &events);
    start();
    (void)second->start("cdr-1", kPlan, "u-1", "c-1", "i-1");
    ASSERT_TRUE(settle());
    // settle() watches only the fixture's cubit, so the second one gets its own bounded wait of up
    // to ten seconds.
    for (int i = 0; i < 100 && second->isRunning(); ++i)
        advance(100ms);
    // Both cubits use the same service and registry, so one entry here means that the claim held
    // across cubits and not just within one.
    EXPECT_EQ(service->savedCalls.size(), 1u);
    EXPECT_EQ(second->state().kind, Kind::loaded);
    EXPECT_EQ(shown().kind, Kind::loaded);
    EXPECT_EQ(shown().templateName, "Discovery");
}

// When the plan is not saved no plan insights can come, so the chain must finish on the summary
// alone. Each row removes one condition for saving and names the reason expected in the log.
TEST_F(PostCallSummaryTest, SkipRowsDecideWhetherPlanInsightsAreAwaited) {
    struct Case {
        std::string name;
        std::function<void(ExecutedCallPlanRegistry&)> arrange;
        std::optional<CallPlanFormData> plan;
        std::string line;
    };
    for (const Case& c : {
             Case{"no plan", [](auto&) {}, std::nullopt, "reason=no-plan-or-user"},
             Case{"never recorded",
                  [&](auto&) { ExecutedCallPlanRegistry::resetForTesting(&clock); }, kPlan,
                  "reason=recording-never-started"},
             Case{"consent denied", [](auto& r) { r.markRecordingConsentDeniedForCall("cdr-1"); },
                  kPlan, "reason=recording-consent-denied"},
         }) {
        fresh();
        SCOPED_TRACE(c.name);
        // Must follow fresh(), which marks the recording as started. The second row undoes that by
        // resetting the registry again, and the third denies consent on top of the mark, which
        // shows that the denial wins.
        c.arrange(registry());
        service->insightsReadyAt = 1'000;  // would hold a plan-aware chain for ever
        start("cdr-1", c.plan);
        ASSERT_TRUE(settle());
        EXPECT_TRUE(logged("step=save-skipped cdrCallId=cdr-1 " + c.line));
        EXPECT_TRUE(service->savedCalls.empty());
        EXPECT_EQ(service->insightFetches, 0);
        EXPECT_EQ(shown().kind, Kind::loaded);
        EXPECT_FALSE(shown().insights.has_value());
    }
}

TEST_F(PostCallSummaryTest, PollsEveryTwoSecondsUpToTwentyTimes) {
    service->summaryReadyAt = 1'000;
    // Without a plan the chain waits for the summary only, so the fetch count is the number of
    // polls plus the eager one.
    start("cdr-1", std::nullopt);
    ASSERT_TRUE(settle());
    // One eager fetch beside the save decision, then the twenty polls.
    EXPECT_EQ(service->summaryFetches, 21);
    EXPECT_EQ(shown().kind, Kind::failed);
    EXPECT_EQ(shown().message, PostCallSummaryCubit::kTooLongMessage);
    advance(60s);
    EXPECT_EQ(service->summaryFetches, 21) << "a poll outlived the chain";
}

TEST_F(PostCallSummaryTest, SummaryFirstSurvivesTheLastPoll) {
    // The summary is found early while the plan insights never come. The state is then loaded
    // although the chain still runs, so loaded alone does not mean finished.
    service->insightsReadyAt = 1'000;
    start();
    advance(1s);
    EXPECT_EQ(shown().kind, Kind::loaded);
    EXPECT_TRUE(cubit->isRunning());
    ASSERT_TRUE(settle());
    // Twenty and not twenty-one: the eager fetch asks for the summary only, and insights are first
    // asked for by the polls.
    EXPECT_EQ(service->insightFetches, 20);
    EXPECT_EQ(shown().kind, Kind::loaded);
    EXPECT_EQ(shown().summary->summary->content, "They agreed a demo.");
    EXPECT_TRUE(logged("step=refresh-failed-preserved cdrCallId=cdr-1"));
    // The chain has ended: a new one may start after reset.
    cubit->reset();
    EXPECT_EQ(shown().kind, Kind::idle);
}

// Each step that awaits the service needs a limit of its own. A step without one would leave
// isRunning() true, and from then on reset and refresh would be ignored.
TEST_F(PostCallSummaryTest, AnswersThatNeverComeEndTheChainFailed) {
    struct Case {
        std::string name;
        std::function<void(FakeService&)> arrange;
        std::string message;
    };
    for (const Case& c : {
             Case{"status check", [](FakeService& s) { s.checkAnswers = {Check::hangs}; },
                  PostCallSummaryCubit::kTranscriptionUnavailableMessage},
             Case{"save",
                  [](FakeService& s) {
                      s.saveHangs = true;
                      // Keeps the eager fetch from finding a summary. A summary already on screen
                      // is kept when the save goes wrong, and the time-out would not be shown.
                      s.summaryReadyAt = 1'000;
                  },
                  PostCallSummaryCubit::kTimeoutMessage},
             Case{"summary poll",
                  [](FakeService& s) {
                      s.summaryHangsFrom = 1;
                      s.insightsReadyAt = 1'000;
                  },
                  PostCallSummaryCubit::kTimeoutMessage},
         }) {
        fresh();
        SCOPED_TRACE(c.name);
        c.arrange(*service);
        start();
        // Thirty minutes leaves room for every limit but is far below the fake day of kNever, so
        // the chain can only end through its own time-out.
        ASSERT_TRUE(settle(30min)) << "the chain stayed running";
        EXPECT_EQ(shown().kind, Kind::failed);
        EXPECT_EQ(shown().message, c.message);
        // Nothing keeps the holder busy: reset and a refresh are accepted again.
        cubit->reset();
        EXPECT_EQ(shown().kind, Kind::idle);
    }
}

// Shown texts come from three rules: a time-out exception becomes the time-out message, a JSON
// tail gives its first text that is not blank, here "error" because "message" is a space, and a
// bare code such as NO_DATA becomes the generic message.
TEST_F(PostCallSummaryTest, SaveErrorsAreShownHumanized) {
    struct Case {
        SaveCallAiInsightsResult answer;
        std::string message;
    };
    for (const Case& c : {
             Case{SaveCallAiInsightsError{"TimeoutException after 30s"},
                  PostCallSummaryCubit::kTimeoutMessage},
             Case{SaveCallAiInsightsFailed{
                      R"(PLAN_REJECTED: {"message":" ","error":"Plan too long"})"},
                  "Plan too long"},
             Case{SaveCallAiInsightsFailed{"NO_DATA"}, PostCallSummaryCubit::kGenericMessage},
         }) {
        fresh();
        service->saveAnswer = c.answer;
        // With no summary to keep, the save error decides the final state.
        service->summaryReadyAt = 1'000;
        start();
        ASSERT_TRUE(settle());
        EXPECT_EQ(shown().message, c.message);
        // Claiming works only if the failed save gave its claim back; otherwise a retry could not
        // save the plan. The claim taken here disappears with the next fresh().
        EXPECT_TRUE(registry().claimSave("cdr-1")) << "the claim was not released";
    }
}

// The cubit goes on listening after a chain has failed. An event that carries the summary itself
// is shown directly, without a fetch, and it also fills the insights from its plan result.
TEST_F(PostCallSummaryTest, LateSummaryEventReplacesTheFailure) {
    service->summaryReadyAt = 1'000;
    service->insightsReadyAt = 1'000;
    start();
    ASSERT_TRUE(settle());
    ASSERT_EQ(shown().kind, Kind::failed);
    auto late = event(CallPlanEvent::Kind::executedWithSummary);
    late.summary = nlohmann::ordered_json{{"content", "Late but here."}};
    late.planResult = nlohmann::ordered_json{{"plan_coverage", 40}};
    late.templateName = "  ";
    events.stream.add(late);
    EXPECT_EQ(shown().kind, Kind::loaded);
    EXPECT_EQ(shown().summary->summary->content, "Late but here.");
    ASSERT_TRUE(shown().insights.has_value());
    EXPECT_EQ(shown().insights->plan_result->plan_coverage, 40);
    // Falls back on the name the save echoed.
    EXPECT_EQ(shown().templateName, "Discovery");
}

// A summary event whose only content is an empty list of action items has nothing to show: it
// is taken for word that the summary is there, and the summary is read from the service.
TEST_F(PostCallSummaryTest, ASummaryEventWithOnlyAnEmptyActionListIsReadInstead) {
    service->summaryReadyAt = 1'000;
    start();
    // Enough for the check, the save, the eager fetch and the first poll to be answered without a
    // row, which leaves the chain waiting for its next poll.
    advance(200ms);
    ASSERT_TRUE(cubit->isRunning());
    auto hollow = event(CallPlanEvent::Kind::executedWithSummary);
    hollow.actionItems = std::vector<std::string>{};
    // From here on a fetch finds the row, so the summary can only come from reading the service
    // after the event.
    service->summaryReadyAt = 0;
    events.stream.add(hollow);
    // An event with real content is shown during add(). Not being loaded yet shows that the hollow
    // one was not taken as the summary.
    EXPECT_NE(shown().kind, Kind::loaded);
    EXPECT_TRUE(logged("demoted cdrCallId=cdr-1 reason=empty-summary-payload"));
    ASSERT_TRUE(settle());
    ASSERT_EQ(shown().kind, Kind::loaded);
    ASSERT_TRUE(shown().summary && shown().summary->summary);
    EXPECT_EQ(shown().summary->summary->content, "They agreed a demo.");

    // One action item is something to show: the event's summary is the one shown.
    fresh();
    service->summaryReadyAt = 1'000;
    start();
    advance(200ms);
    auto one = event(CallPlanEvent::Kind::executedWithSummary);
    one.actionItems = std::vector<std::string>{"Send the quote"};
    events.stream.add(one);
    ASSERT_EQ(shown().kind, Kind::loaded);
    ASSERT_TRUE(shown().summary && shown().summary->action_items);
    ASSERT_EQ(shown().summary->action_items->size(), 1u);
    EXPECT_EQ(shown().summary->action_items->front(), "Send the quote");
}

// A row can be found and still carry an error. One that says there is no transcript is an ordinary
// outcome, so the state is notRecorded with a reason and not failed.
TEST_F(PostCallSummaryTest, SummaryRowSayingNoTranscriptSkipsInsteadOfFailing) {
    service->summary = summaryRow("cdr-1", "", "TRANSCRIPT_EMPTY");
    start();
    ASSERT_TRUE(settle());
    EXPECT_EQ(shown().kind, Kind::notRecorded);
    EXPECT_EQ(shown().reason, PostCallSkipReason::noTranscript);
}

// These starts are decided before start() returns, without any time passing. The notRecorded and
// failed states left by the first two do not block the next start; only loaded holds until reset.
TEST_F(PostCallSummaryTest, StartGuards) {
    // A call that ended without recording: the notice at once, nothing asked.
    registry().markCallEndedWithoutRecording("cdr-2");
    start("cdr-2");
    EXPECT_EQ(shown().kind, Kind::notRecorded);
    EXPECT_FALSE(cubit->isRunning());
    EXPECT_EQ(service->recordingAsks + service->checks, 0);
    // An empty call id.
    start("");
    EXPECT_EQ(shown().kind, Kind::failed);
    EXPECT_EQ(shown().message, PostCallSummaryCubit::kNoCallIdMessage);
    // Loaded: a new start waits for reset, also for another call.
    start();
    ASSERT_TRUE(settle());
    ASSERT_EQ(shown().kind, Kind::loaded);
    // The refused start leaves the old summary in place, so the row shown still belongs to cdr-1.
    start("cdr-3");
    EXPECT_FALSE(cubit->isRunning());
    EXPECT_EQ(shown().summary->user_call_data_id, "cdr-1");
}

TEST_F(PostCallSummaryTest, WhileRunningOtherRequestsAreIgnored) {
    service->checkAnswers = {Check::pending};
    start();
    advance(100ms);
    ASSERT_TRUE(cubit->isRunning());
    // A running chain owns the state. The reset, the refresh and the start for another call are
    // all dropped, not queued for later.
    cubit->reset();
    (void)cubit->refreshInsights("cdr-1");
    start("cdr-3");
    EXPECT_EQ(shown().kind, Kind::polling);
    ASSERT_TRUE(settle());
    // The chain fails at the transcription and never gets to a fetch, so any fetch counted here
    // would come from the refresh that should have been ignored.
    EXPECT_EQ(service->summaryFetches, 0);
}

TEST_F(PostCallSummaryTest, RefreshKeepsTheSameCallsSummaryOnFailure) {
    start("cdr-1", std::nullopt);
    ASSERT_TRUE(settle());
    ASSERT_EQ(shown().kind, Kind::loaded);
    // The fetch counter carries on from the first run, so none of the refresh's fetches finds a
    // row.
    service->summaryReadyAt = 1'000;
    std::vector<Kind> seen;
    auto sub = cubit->listen([&](const PostCallSummaryState& s) { seen.push_back(s.kind); });
    (void)cubit->refreshInsights("cdr-1", false);
    ASSERT_TRUE(settle());
    // Not a single state is sent during the failing refresh: neither progress nor failure replaces
    // the summary of the same call.
    EXPECT_TRUE(seen.empty()) << "the summary left the screen";
    EXPECT_EQ(shown().summary->summary->content, "They agreed a demo.");
    // Another call shows the short progress form.
    (void)cubit->refreshInsights("cdr-7", false);
    EXPECT_EQ(shown().kind, Kind::polling);
    EXPECT_TRUE(shown().simple);
    EXPECT_EQ(shown().stage, Stage::fetching);
}

// Closed during the five-second wait after the first check; the thirty seconds that follow would
// fit both remaining checks if the wait still fired.
TEST_F(PostCallSummaryTest, CloseStopsEverything) {
    service->checkAnswers = {Check::pending};
    start();
    advance(100ms);
    cubit->close();
    advance(30s);
    EXPECT_EQ(service->checks, 1);
}

// After a rejected analysis the plan insights will not come, but the summary may still be written.
// The chain drops its normal polling and looks for the row up to three more times. With two
// fetches made before, a row ready at the fourth is found on the second lookup, and no row at all
// gives 2 + 3 = 5.
TEST_F(PostCallSummaryTest, RejectedPlanAnalysisReadsTheSummaryRowThreeTimesAtMost) {
    struct Case {
        std::string name;
        int summaryReadyAt;  // counting the eager fetch and the first poll
        Kind kind;
        std::string message;
        int fetches;
    };
    for (const Case& c : {
             Case{"summary found on the second lookup", 4, Kind::loaded, "", 4},
             Case{"no row at all", 1'000, Kind::failed, PostCallSummaryCubit::kGenericMessage, 5},
         }) {
        fresh();
        SCOPED_TRACE(c.name);
        service->summaryReadyAt = c.summaryReadyAt;
        service->insightsReadyAt = 1'000;
        start();
        advance(500ms);  // eager fetch and first poll answered, the next poll pending
        ASSERT_EQ(service->summaryFetches, 2);
        auto rejected = event(CallPlanEvent::Kind::executed);
        // Padded, so the code must be recognised after trimming.
        rejected.message = " PLAN_ANALYSIS_FAILED ";
        events.stream.add(rejected);
        ASSERT_TRUE(settle());
        EXPECT_EQ(shown().kind, c.kind);
        EXPECT_EQ(shown().message, c.message);
        EXPECT_EQ(service->summaryFetches, c.fetches);
        if (c.kind == Kind::loaded) {
            EXPECT_FALSE(shown().insights.has_value());
        }
        advance(60s);
        EXPECT_EQ(service->summaryFetches, c.fetches) << "polling went on after the error";
    }
}

TEST_F(PostCallSummaryTest, SaveEchoErrorAfterAnEarlySummaryEndsTheChain) {
    // The summary is shown while the save is in flight; the save then reports a rejected
    // analysis. The summary stays and the holder is free again.
    service->saveAnswer = SaveCallAiInsightsOk{"PLAN_ANALYSIS_FAILED", std::nullopt};
    start();
    ASSERT_TRUE(settle(10s)) << "the chain stayed marked running";
    EXPECT_EQ(shown().kind, Kind::loaded);
    // Insights are asked for only after a good save, so a rejected one leaves this at 0.
    EXPECT_EQ(service->insightFetches, 0);
    cubit->reset();
    EXPECT_EQ(shown().kind, Kind::idle);
}

// Progress is sent on a ticker that rises to about 0.6 within a stage and then stops sending, so a
// long wait causes no endless updates. The 50 seconds used here stay below the ninety-second event
// wait, which would otherwise start polling.
TEST_F(PostCallSummaryTest, ProgressRisesWithinAStageAndRestsAtTheTop) {
    service->checkAnswers = {Check::pending};
    events.live = true;
    std::vector<double> seen;
    auto sub = cubit->listen([&](const PostCallSummaryState& s) {
        if (s.kind == Kind::polling && s.stage == Stage::transcribing)
            seen.push_back(s.progress);
    });
    start();
    advance(20s);
    ASSERT_GT(seen.size(), 3u);
    EXPECT_EQ(seen.front(), 0.0);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_NEAR(seen.back(), 0.6, 0.005);
    const auto count = seen.size();
    advance(30s);
    EXPECT_EQ(seen.size(), count) << "the ticker went on at the top of the curve";
    // A new stage starts again from zero.
    auto done = event(CallPlanEvent::Kind::started);
    done.transcriptionStatus = CallPlanTranscriptionStatus::completed;
    // Keeps the summary away so that the fetching stage lasts long enough to send progress.
    service->summaryReadyAt = 1'000;
    std::vector<double> fetching;
    auto sub2 = cubit->listen([&](const PostCallSummaryState& s) {
        if (s.kind == Kind::polling && s.stage == Stage::fetching)
            fetching.push_back(s.progress);
    });
    events.stream.add(done);
    advance(1s);
    ASSERT_FALSE(fetching.empty());
    EXPECT_EQ(fetching.front(), 0.0);
}

TEST(PostCallSummaryTexts, ErrorTexts) {
    using namespace post_call_summary;
    struct Classify {
        std::string error;
        std::optional<std::string> status;
        bool noTranscript;
    };
    // The error text decides. "Model overloaded" with status failed is not a missing transcript,
    // so the status alone is not enough.
    for (const Classify& c : {
             Classify{"TRANSCRIPT_EMPTY", std::nullopt, true},
             Classify{"Audio too short", "failed", true},
             Classify{"no speech detected", std::nullopt, true},
             Classify{"NO_DATA", std::nullopt, false},
             Classify{"Model overloaded", "failed", false},
             Classify{"", std::nullopt, false},
         }) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(classifySummaryFailure(c.error, c.status).has_value(), c.noTranscript);
    }
    struct Clean {
        std::string in;
        std::string out;
    };
    // A JSON object inside other text gives its first text that is not blank, and a leading CODE:
    // is cut off. A bare code and braces that are not JSON come back unchanged; hiding bare codes
    // is left to humanizeError below.
    for (const Clean& c : {
             Clean{R"(oops {"message":"  ","error":"Quota reached."} )", "Quota reached."},
             Clean{"PLAN_FAILED: The plan could not be read.", "The plan could not be read."},
             Clean{"NO_DATA", "NO_DATA"},
             Clean{"  ", ""},
             Clean{"{not json}", "{not json}"},
         }) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(cleanServerMessage(c.in), c.out);
    }
    // The service's "errors" list as the client writes it out: its first message, or the
    // generic text when none has one; never the list.
    struct Human {
        std::string error;
        std::string shown;
    };
    // A leading bracket alone does not make a list: "[draft] not ready" does not parse and is
    // shown as it is. In a real list blank messages are passed over, and the chosen one goes
    // through the same clean-up and time-out rules as a plain error.
    for (const Human& h : {
             Human{"NO_DATA", PostCallSummaryCubit::kGenericMessage},
             Human{"Connection refused by host",
                   "Couldn't reach the server. Please check your connection and try again."},
             Human{R"([{"path":["callSummaryAiInsights"]}])",
                   PostCallSummaryCubit::kGenericMessage},
             Human{R"([{"message":" ","path":["x"]},{"message":"Summary quota reached."}])",
                   "Summary quota reached."},
             Human{R"([{"message":"PLAN_FAILED: The plan could not be read."}])",
                   "The plan could not be read."},
             Human{R"([{"message":"TimeoutException after 30s"}])",
                   PostCallSummaryCubit::kTimeoutMessage},
             Human{"[draft] not ready", "[draft] not ready"},
         }) {
        SCOPED_TRACE(h.error);
        EXPECT_EQ(humanizeError(h.error), h.shown);
    }
    EXPECT_TRUE(isPipelineErrorCode(" PLAN_ANALYSIS_FAILED "));
    // Mixed case is refused, so ordinary words with an underscore are not taken for codes.
    EXPECT_FALSE(isPipelineErrorCode("Ab_C"));
}

TEST_F(PostCallSummaryTest, ANewResultIsReportedOnceWithItsTopics) {
    // Set before start(), because each fetch copies the row when it is asked.
    service->summary.key_insights = graphql::CallSummaryAiInsightsKeyInsights{};
    service->summary.key_insights->tags =
        std::vector<std::optional<std::string>>{"pricing", " ", std::nullopt, "demo"};
    start();
    ASSERT_TRUE(settle());
    ASSERT_EQ(shown().kind, Kind::loaded);
    // Four tags are given, but the blank and the missing one are left out, so topic_count is 2.
    EXPECT_EQ(tracked,
              (std::vector<std::string>{"c-1|Post Call Overview Generated|cdr-1|{}",
                                        R"(c-1|Topics Generated|cdr-1|{"topic_count":2})"}));
    // A refresh that repeats the same executed plan reports nothing again.
    (void)cubit->refreshInsights("cdr-1");
    ASSERT_TRUE(settle());
    EXPECT_EQ(tracked.size(), 2u);
}

TEST_F(PostCallSummaryTest, BlankTopicsSendNoTopicsEvent) {
    service->summary.key_insights = graphql::CallSummaryAiInsightsKeyInsights{};
    service->summary.key_insights->tags = std::vector<std::optional<std::string>>{" ", ""};
    start();
    ASSERT_TRUE(settle());
    // The overview is still reported; only the topics event is dropped when no tag has any text.
    EXPECT_EQ(tracked, std::vector<std::string>{"c-1|Post Call Overview Generated|cdr-1|{}"});
}

TEST_F(PostCallSummaryTest, TheSummaryEditIsSentOnceShownAndKeyedByTheInteraction) {
    // The window is open from the start, so the two refusals that follow come from having nothing
    // shown and from the blank text, not from a closed window.
    registry().openSummaryEditWindow("cdr-1");
    // Nothing is sent for blanks or while nothing is shown.
    EXPECT_FALSE(edit("a new text"));
    start();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(edit("   "));
    // Both refused edits were stopped before the service was asked.
    EXPECT_TRUE(service->updates.empty());

    struct Case {
        const char* what;
        std::optional<std::string> rowInteraction;
        UpdateCallSummaryAiInsightResult answer;
        std::string sent;
        bool accepted;
    };
    // The row's own interaction goes before the one given to start(): int-9 is sent when the row
    // has it, and i-1 otherwise. An accepted answer without a message still counts as accepted.
    for (const auto& c : std::vector<Case>{
             {"keyed by the row's interaction", std::string("int-9"),
              UpdateCallSummaryAiInsightOk{"Updated"}, "cdr-1|They agreed on a pilot.|int-9", true},
             {"else by the run's interaction", std::nullopt,
              UpdateCallSummaryAiInsightOk{std::nullopt}, "cdr-1|They agreed on a pilot.|i-1",
              true},
             {"refused", std::nullopt, UpdateCallSummaryAiInsightFailed{"Locked"},
              "cdr-1|They agreed on a pilot.|i-1", false},
             {"errored", std::nullopt, UpdateCallSummaryAiInsightError{"socket closed"},
              "cdr-1|They agreed on a pilot.|i-1", false},
         }) {
        SCOPED_TRACE(c.what);
        fresh();
        // fresh() empties the registry, so the edit window has to be opened again for each case.
        registry().openSummaryEditWindow("cdr-1");
        service->summary.interaction_id = c.rowInteraction;
        // Gives the row a status, so that its removal after an accepted edit can be seen.
        service->summary.status = "done";
        service->updateAnswer = c.answer;
        start();
        ASSERT_TRUE(settle());
        // A copy, since auto drops the reference, so the comparison after a refused edit is with
        // the state as it was.
        const auto before = shown();
        EXPECT_EQ(edit("  They agreed on a pilot. "), c.accepted);
        EXPECT_EQ(service->updates.back(), c.sent);
        // An accepted edit closes the window, which makes it the only one for the call. A refusal
        // or an error leaves it open, so the user can try again.
        EXPECT_EQ(registry().canEditSummaryForCall("cdr-1"), !c.accepted);
        if (c.accepted) {
            EXPECT_EQ(shown().summary->summary->content,
                      std::optional<std::string>("They agreed on a pilot."));
            EXPECT_FALSE(shown().summary->status);
        } else {
            EXPECT_EQ(shown(), before);
        }
    }
}

}  // namespace post_call_summary_test
}  // namespace vennari
