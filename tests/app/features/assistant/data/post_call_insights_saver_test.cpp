// The hang-up saver against a stand-in for the service: which calls it saves, what it sends,
// how it waits for the transcription and how it shares a call with the panel's save.
#include "app/features/assistant/data/post_call_insights_saver.h"

#include <gtest/gtest.h>

#include <deque>

#include "app/core/state/delay.h"
#include "app/features/assistant/data/call_plan_event_source.h"
#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"
#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// The arguments of one saveCallAiInsights call as they arrived, so a test can see which ids were
// trimmed and which contact was chosen.
struct SentSave {
    CallPlanFormData plan;
    std::string cdrCallId;
    std::string userId;
    std::optional<std::string> contactId;
    std::optional<std::string> interactionId;
};

// Answers from its public members, which a test may change between hang-ups, and records what it
// was asked. Fetches, transcription checks and contact saves finish without suspending; only
// saveCallAiInsights waits on the clock.
class FakeService final : public AiInsightsGraphqlDataSource {
public:
    explicit FakeService(Clock& clock) : AiInsightsGraphqlDataSource(clock) {}

    QCoro::Task<CallContactPlanFetch> fetchCallContactAiInsights(std::string contactId) override {
        fetched.push_back(contactId);
        co_return row;
    }
    QCoro::Task<TranscriptionStatus> checkTranscription(std::string) override {
        ++checks;
        const auto status = statuses.empty() ? TranscriptionStatus::pending : statuses.front();
        // The last status is never removed, so {pending} answers pending however often it is
        // asked, while {pending, completed} answers pending once and completed from then on. An
        // empty queue counts as pending.
        if (!statuses.empty() && statuses.size() > 1)
            statuses.pop_front();
        co_return status;
    }
    QCoro::Task<SaveCallAiInsightsResult> saveCallAiInsights(
        CallPlanFormData plan, std::string cdrCallId, std::string userId,
        std::optional<std::string> contactId, std::optional<std::string> interactionId) override {
        // Recorded before the wait, so a save still in flight already shows in saves; the test
        // that destroys the saver mid-save depends on this.
        saves.push_back({plan, cdrCallId, userId, contactId, interactionId});
        // The answer takes a moment, as the service's does; this object may be gone by then.
        auto answer = saveResult;
        co_await delay(*_clock, 10ms);
        co_return answer;
    }
    QCoro::Task<SaveCallAiInsightsResult> saveCallContactAiInsights(CallPlanFormData plan,
                                                                    std::string) override {
        contactSaves.push_back(plan);
        co_return SaveCallAiInsightsOk{};
    }

    CallContactPlanFetch row;
    std::deque<TranscriptionStatus> statuses{TranscriptionStatus::completed};
    SaveCallAiInsightsResult saveResult = SaveCallAiInsightsOk{"ok", std::nullopt};
    std::vector<std::string> fetched;
    std::vector<SentSave> saves;
    std::vector<CallPlanFormData> contactSaves;
    int checks = 0;
};

// Keyed by call id, so a second save for the same call replaces the first. A test can put a record
// in beforehand to see what the saver keeps of it.
class FakeMarkers final : public KestraAiInsightRepository {
public:
    KestraAiInsightRecord save(const KestraAiInsightRecord& record) override {
        records[record.cdrCallId] = record;
        return record;
    }
    std::optional<KestraAiInsightRecord> getByCdrCallIdSync(const std::string& id) override {
        const auto found = records.find(id);
        if (found == records.end())
            return std::nullopt;
        return found->second;
    }
    std::map<std::string, KestraAiInsightRecord> records;
};

// The test sets live to choose the saver's path: true lets it wait for an event on the stream,
// false sends it straight to polling.
class FakeEvents final : public CallPlanEventSource {
public:
    BroadcastStream<CallPlanEvent>& callPlanEvents() override { return stream; }
    bool transcriptionEventsLive() const override { return live; }
    BroadcastStream<CallPlanEvent> stream;
    bool live = false;
};

// The backend row holds this plan unless a test replaces it. Its key is the contact id that end()
// passes by default.
const CallPlanFormData kRemotePlan{.key = "c-1", .callType = "sales", .teach = "pricing"};

// Builds a saver on fakes that it owns, while the tests keep plain pointers to them. The clock and
// the event source stay with the fixture and are only lent to the saver.
class SaverTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        // The registry is one instance shared by the whole process, so marks and claims left by
        // one test would make the next one skip its calls.
        ExecutedCallPlanRegistry::resetForTesting(&clock);
        auto service = std::make_unique<FakeService>(clock);
        auto markerStore = std::make_unique<FakeMarkers>();
        // The pointer must be taken before the fake is moved into the saver below. The local
        // variable hides the member of the same name, hence this->.
        this->service = service.get();
        markers = markerStore.get();
        service->row.plan = kRemotePlan;
        saver = std::make_unique<PostCallInsightsSaver>(PostCallInsightsSaver::Parts{
            .clock = &clock,
            .dataSource = std::move(service),
            .repository = std::make_unique<CallPlanRepositoryImpl>(clock),
            .markers = std::move(markerStore),
            .events = &events});
    }
    void TearDown() override {
        // The saver goes first because it holds pointers to the fixture's clock and events; then
        // the registry is reset without the fake clock, which does not outlive the fixture.
        saver.reset();
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        LogFixture::TearDown();
    }
    ExecutedCallPlanRegistry& registry() { return ExecutedCallPlanRegistry::instance(); }

    // Runs one hang-up, moving fake time until it is done (bounded).
    bool end(std::string cdrCallId, std::string contactId = "c-1", bool recorded = true,
             std::optional<std::string> extension = std::nullopt, std::string userId = "u-1") {
        // The flag is shared because the task may still be waiting when the loop gives up and this
        // function returns. The lambda captures nothing for the same reason: parameters are kept
        // in the coroutine's own frame, captures would vanish with the lambda object.
        auto done = std::make_shared<bool>(false);
        auto wrap = [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
            co_await std::move(t);
            *out = true;
        };
        auto running =
            wrap(saver->ensureSavedForEndedCall(recorded, cdrCallId, userId, contactId,
                                                std::string(" i-9 "), "+1 555 0100", extension),
                 done);
        // At most 400 steps of 500 ms, which is 200 s of fake time: enough for the 90 s event
        // window and the polling after it. A hang-up that never waits is done before the first
        // step.
        for (int i = 0; i < 400 && !*done; ++i)
            advance(500ms);
        return *done;
    }
    // Looks for the text right after the saver's tag, so the start of a message is enough to
    // match. Lines from earlier steps of the same test can match too, which is why table cases use
    // different call ids.
    bool logged(const std::string& text) {
        drain();
        for (const auto& line : consoleLines())
            if (line.find("[PostCallInsightsSaver] " + text) != std::string::npos)
                return true;
        return false;
    }

    FakeEvents events;
    // Owned by the saver: this pointer and markers are valid only until saver is reset.
    FakeService* service = nullptr;
    FakeMarkers* markers = nullptr;
    std::unique_ptr<PostCallInsightsSaver> saver;
};

// Walks through the reasons to refuse a call that need no request: blank call id, unrecorded call,
// blank contact, plan already executed, and plan deleted during the call.
TEST_F(SaverTest, CallsThatCannotCarryAPlanAreSkippedWithoutAsking) {
    registry().markExecutedForCall("cdr-saved");
    registry().markCallPlanDeletedDuringCall("cdr-deleted");
    struct Case {
        std::string cdrCallId;
        std::string contactId;
        bool recorded;
        std::string line;
    };
    for (const Case& c : {
             Case{"  ", "c-1", true, "skip — empty cdrCallId"},
             Case{"cdr-1", "c-1", false,
                  "skip — call was not recorded cdrCallId=cdr-1 contactId=c-1"},
             Case{"cdr-2", " ", true,
                  "skip — empty contactId cdrCallId=cdr-2 phone=+1 555 0100 (call plans require a "
                  "contact)"},
             Case{
                 "cdr-saved", "c-1", true,
                 "skip — plan already executed for cdrCallId=cdr-saved (panel chain ran the save)"},
             Case{"cdr-deleted", "c-1", true, "skip — plan deleted mid-call cdrCallId=cdr-deleted"},
         }) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(end(c.cdrCallId, c.contactId, c.recorded));
        EXPECT_TRUE(logged(c.line));
    }
    // Checked after the loop, so the zero covers all five cases together: a refusal has to come
    // before the first request.
    EXPECT_TRUE(service->fetched.empty());
    EXPECT_EQ(service->checks, 0);
    EXPECT_TRUE(service->saves.empty());
}

// Follows one call from hang-up to marker, then hangs up again with the same id to show that the
// plan is sent only once.
TEST_F(SaverTest, SavesTheContactPlanOnceAndMarksTheCall) {
    // A marker with a session but no contact is already there. The saver must fill in the contact
    // and phone number without losing session s-4.
    markers->records["cdr-1"] = {.cdrCallId = "cdr-1", .aiSessionId = "s-4", .contactId = ""};
    ASSERT_TRUE(end(" cdr-1 "));
    ASSERT_EQ(service->saves.size(), 1u);
    const auto& sent = service->saves[0];
    EXPECT_EQ(sent.cdrCallId, "cdr-1");
    EXPECT_EQ(sent.userId, "u-1");
    EXPECT_EQ(sent.contactId, std::optional<std::string>("c-1"));
    EXPECT_EQ(sent.interactionId, std::optional<std::string>("i-9"));
    EXPECT_TRUE(callPlanContentEqual(sent.plan, kRemotePlan));
    EXPECT_TRUE(registry().wasExecutedForCall("cdr-1"));
    EXPECT_TRUE(registry().wasExecuted("c-1"));
    // The claim was released: nothing is left in flight (an executed call is never claimable).
    EXPECT_FALSE(registry().claimSave("cdr-1"));
    const auto& marker = markers->records.at("cdr-1");
    EXPECT_EQ(marker.aiSessionId, std::optional<std::string>("s-4"));
    EXPECT_EQ(marker.contactId, std::optional<std::string>("c-1"));
    EXPECT_EQ(marker.phoneNumber, std::optional<std::string>("+1 555 0100"));
    EXPECT_TRUE(logged("saved + marker written for cdrCallId=cdr-1"));

    // The registry counts this call as executed by now, yet the expected line is the one for a
    // handled call, so the saver's own record is consulted before the registry.
    ASSERT_TRUE(end("cdr-1"));
    EXPECT_TRUE(logged("skip — already handled cdrCallId=cdr-1"));
    EXPECT_EQ(service->saves.size(), 1u);
}

// With no contact on the call, the extension's contact takes its place throughout: trimmed from "
// c-ext " to c-ext, it is used for the fetch, the save and the executed mark.
TEST_F(SaverTest, TheExtensionsContactIsAskedAndSentWhenTheCallHasNone) {
    ASSERT_TRUE(end("cdr-1", "", true, std::string(" c-ext ")));
    ASSERT_EQ(service->fetched, (std::vector<std::string>{"c-ext"}));
    ASSERT_EQ(service->saves.size(), 1u);
    EXPECT_EQ(service->saves[0].contactId, std::optional<std::string>("c-ext"));
    EXPECT_TRUE(
        logged("extension execute — using backend contact plan contactId=c-ext cdrCallId=cdr-1"));
    EXPECT_TRUE(registry().wasExecuted("c-ext"));
}

// The first two rows still carry a plan, so the executed and deleted flags must outweigh it; the
// third has neither plan nor flags.
TEST_F(SaverTest, AConsumedOrMissingPlanRowSendsNothing) {
    struct Case {
        bool executed;
        bool deleted;
        bool hasPlan;
        std::string backend;
    };
    int n = 0;
    for (const Case& c :
         {Case{true, false, true, "Executed (already consumed)"},
          Case{false, true, true, "Deleted"}, Case{false, false, false, "NotFound"}}) {
        SCOPED_TRACE(c.backend);
        service->row = {c.hasPlan ? std::optional(kRemotePlan) : std::nullopt, c.executed,
                        c.deleted};
        // A fresh id for each case keeps a skip remembered for one call from hiding the result of
        // the next.
        const auto id = "cdr-" + std::to_string(++n);
        ASSERT_TRUE(end(id));
        EXPECT_TRUE(logged("no actionable plan for cdrCallId=" + id + " — backend=" + c.backend +
                           " local=none contactId=c-1 phone=+1 555 0100 — expected: "
                           "summary-only path, nothing CDR-keyed to save"));
    }
    EXPECT_TRUE(service->saves.empty());
    // The plan is looked up before the transcription, so a call without a usable plan never asks
    // for its status.
    EXPECT_EQ(service->checks, 0);
}

// The gate checks the status once at the start. Failed ends it; pending leads to an event wait if
// the feed is live, and to at most two more checks if the feed is down or the window runs out. An
// event that arrives in time settles the matter without another check, so the count stays at 1.
TEST_F(SaverTest, TheTranscriptionGate) {
    using S = TranscriptionStatus;
    struct Case {
        const char* name;
        bool live;
        std::deque<S> statuses;
        std::optional<CallPlanTranscriptionStatus> event;  // sent 30 s into the wait
        bool saved;
        int checks;
    };
    // The order matters: ids are numbered by position, and the log checks after the loop name
    // cdr-gate-6 and cdr-gate-8. In the last case check 1 is pending, 90 s pass without an event,
    // check 2 is pending and check 3 is completed, so the plan is saved after 3 checks.
    const std::vector<Case> cases = {
        {"failed at once", true, {S::failed}, std::nullopt, false, 1},
        {"feed down, done at the second check", false, {S::pending, S::completed}, {}, true, 2},
        {"feed down, done at the third check",
         false,
         {S::pending, S::pending, S::completed},
         {},
         true,
         3},
        {"feed down, never done", false, {S::pending}, {}, false, 3},
        {"feed down, failed at the second check", false, {S::pending, S::failed}, {}, false, 2},
        {"event completes it", true, {S::pending}, CallPlanTranscriptionStatus::completed, true, 1},
        {"event fails it", true, {S::pending}, CallPlanTranscriptionStatus::failed, false, 1},
        {"event window expires, then polled",
         true,
         {S::pending, S::pending, S::completed},
         {},
         true,
         3},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.live = c.live;
        service->statuses = c.statuses;
        service->checks = 0;
        const auto id = "cdr-gate-" + std::to_string(++n);
        // The checks are reset for each case but the saves pile up, so only the difference tells
        // whether this case saved.
        const auto before = service->saves.size();
        std::optional<Clock::TimerId> timer;
        if (c.event) {
            // Another call's event first: it must not end this call's wait.
            timer = clock.startTimer(30s, [this, id, c] {
                CallPlanEvent other{.cdrCallId = "cdr-other", .transcriptionStatus = *c.event};
                events.stream.add(other);
                CallPlanEvent mine{.cdrCallId = id, .transcriptionStatus = *c.event};
                events.stream.add(mine);
            });
        }
        ASSERT_TRUE(end(id));
        EXPECT_EQ(service->saves.size() - before, c.saved ? 1u : 0u);
        EXPECT_EQ(service->checks, c.checks);
        if (!c.saved) {
            EXPECT_TRUE(logged("skip — transcription not ready for cdrCallId=" + id +
                               " after event wait + 2 retries (deferring to panel-driven save)"));
        }
        // The wait let go of the stream.
        EXPECT_FALSE(events.stream.hasListeners());
    }
    EXPECT_TRUE(
        logged("transcription-gate event window expired cdrCallId=cdr-gate-8 after=90s — "
               "degrading to poll"));
    EXPECT_TRUE(
        logged("transcription-gate cdrCallId=cdr-gate-6 event=callPlanStarted "
               "status=completed"));
}

TEST_F(SaverTest, ThePanelsClaimWinsAndAFailedSaveCanBeTriedAgain) {
    // The test plays the panel here by taking the claim first; the saver must then leave the call
    // alone until the claim is released.
    ASSERT_TRUE(registry().claimSave("cdr-1"));
    ASSERT_TRUE(end("cdr-1"));
    EXPECT_TRUE(logged("skip — save owned by panel chain cdrCallId=cdr-1"));
    EXPECT_TRUE(service->saves.empty());
    registry().releaseSaveClaim("cdr-1");

    // A rejected save must leave the call neither executed nor handled, or the next attempt would
    // stop early instead of reaching the service.
    service->saveResult = SaveCallAiInsightsFailed{"no transcript"};
    ASSERT_TRUE(end("cdr-1"));
    EXPECT_TRUE(logged("save rejected cdrCallId=cdr-1 message=no transcript"));
    EXPECT_FALSE(registry().wasExecutedForCall("cdr-1"));
    EXPECT_FALSE(registry().wasExecuted("c-1"));

    service->saveResult = SaveCallAiInsightsError{"timeout"};
    ASSERT_TRUE(end("cdr-1"));
    EXPECT_TRUE(logged("save errored cdrCallId=cdr-1 error=timeout"));
    // One save for the rejection and one for the error; the attempt made under the panel's claim
    // sent nothing.
    EXPECT_EQ(service->saves.size(), 2u);
    // Released after each failure: the panel may claim it now.
    EXPECT_TRUE(registry().claimSave("cdr-1"));
}

// A user id of only spaces counts as missing, and the saver gives up before it asks about the
// transcription.
TEST_F(SaverTest, AMissingUserDefersToThePanel) {
    ASSERT_TRUE(end("cdr-1", "c-1", true, std::nullopt, " "));
    EXPECT_TRUE(
        logged("skip — missing vennariUserId for cdrCallId=cdr-1 (deferring to "
               "panel-driven save)"));
    EXPECT_EQ(service->checks, 0);
}

TEST_F(SaverTest, TheSaverGoingAwayMidWaitLeavesNoClaim) {
    service->statuses = {TranscriptionStatus::completed};
    // The task runs as soon as it is called. Fetch and check answer at once, so it gets as far as
    // the save's 10 ms delay without any time being advanced.
    auto running =
        saver->ensureSavedForEndedCall(true, "cdr-1", "u-1", "c-1", std::nullopt, "", std::nullopt);
    // The save is in flight (its answer takes 10 ms).
    ASSERT_EQ(service->saves.size(), 1u);
    // This destroys the fake service as well, so from here on only the registry may be looked at.
    saver.reset();
    // Moves past the delay so that the late answer arrives with the saver gone; it must neither
    // mark the call executed nor keep the claim.
    advance(1s);
    EXPECT_FALSE(registry().wasExecutedForCall("cdr-1"));
    EXPECT_TRUE(registry().claimSave("cdr-1"));
}

// After a merge the contact's plan is fetched, saved again for the contact and no longer counted
// as executed, so it can serve the merged call.
TEST_F(SaverTest, AMergedConferenceReArmsTheContactsPlan) {
    registry().markExecuted("c-1");
    auto done = std::make_shared<bool>(false);
    auto wrap = [](QCoro::Task<> t, std::shared_ptr<bool> out) -> QCoro::Task<> {
        co_await std::move(t);
        *out = true;
    };
    auto running = wrap(saver->resaveForMergedConference(" c-1 ", "+1 555 0100"), done);
    // No time is advanced: none of the fake's answers on this path wait on the clock, so the task
    // is done when the call returns.
    ASSERT_TRUE(*done);
    EXPECT_FALSE(registry().wasExecuted("c-1"));
    ASSERT_EQ(service->contactSaves.size(), 1u);
    EXPECT_EQ(service->contactSaves[0].key, "c-1");
    // kRemotePlan sets no update time, so the saver must have stamped the copy it sends.
    EXPECT_TRUE(service->contactSaves[0].updatedAt);
    EXPECT_TRUE(logged("merge re-save — hydrated plan from backend contact row contactId=c-1"));
    EXPECT_TRUE(
        logged("merge re-save ok contactId=c-1 key=c-1 — plan re-armed for the merged "
               "conference"));

    service->row = {};
    // Without contact and phone number there is nothing to key a plan by, so the skip is logged at
    // once.
    auto again = saver->resaveForMergedConference("", "");
    EXPECT_TRUE(logged("merge re-save skip — no contact/phone to key the plan"));
}

}  // namespace
}  // namespace vennari
