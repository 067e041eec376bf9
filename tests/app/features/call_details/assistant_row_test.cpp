// The assistant row of a call's details over fake ports and a fake clock: which calls never ask
// the service, a stored record shown at once, the wait budget counted from the call's end and
// kept across pages, the failure reasons, the post-call feeds, and a row closed while the
// service is still answering.
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

#include "app/features/call_details/bloc/assistant_row_cubit.h"
#include "platform/clock/fake_clock.h"
#include "tests/support/gate.h"

namespace vennari::test {
namespace {

using namespace std::chrono_literals;
using call_details::AssistantResultsAnswer;
using call_details::AssistantRowCall;
using call_details::AssistantRowCubit;
using call_details::AssistantRowFailure;
using call_details::AssistantRowPhase;
using call_details::AssistantRowPorts;
using call_details::AssistantRowRecord;

// The service and the local store as the row sees them. Answers are taken in order; with none
// left the service answers "not there yet".
struct FakeAssistant {
    FakeClock* clock = nullptr;
    std::map<std::string, AssistantRowRecord> records;
    std::deque<bool> found;  // one per results read
    bool fetchThrows = false;
    bool saveThrows = false;
    bool transcriptionDone = true;
    bool transcriptionThrows = false;
    bool recordingMissing = false;
    bool endedWithoutRecording = false;
    Gate gate{true};
    int fetches = 0;
    std::vector<std::string> asked;
    std::function<void(std::string, std::string)> executed;
    std::function<void(std::string)> summaryDone;

    static QCoro::Task<AssistantResultsAnswer> answer(FakeAssistant* self) {
        co_await self->gate.wait();
        if (self->fetchThrows)
            throw std::runtime_error("offline");
        AssistantResultsAnswer out;
        if (!self->found.empty()) {
            out.found = self->found.front();
            self->found.pop_front();
        }
        out.insightsKind = out.found ? "CallAiInsightsFound" : "CallAiInsightsNotFound";
        out.summaryKind = "CallSummaryAiInsightsNotFound";
        co_return out;
    }
    static QCoro::Task<bool> transcription(FakeAssistant* self) {
        if (self->transcriptionThrows)
            throw std::runtime_error("offline");
        co_return self->transcriptionDone;
    }

    AssistantRowPorts ports() {
        AssistantRowPorts p;
        p.clock = clock;
        p.readRecord = [this](const std::string& id) -> std::optional<AssistantRowRecord> {
            auto it = records.find(id);
            return it == records.end() ? std::nullopt : std::make_optional(it->second);
        };
        p.saveRecord = [this](const AssistantRowRecord& r) {
            if (saveThrows)
                throw std::runtime_error("disk full");
            records[r.cdrCallId] = r;
        };
        p.fetchResults = [this](std::string id, std::optional<std::string> interaction) {
            ++fetches;
            asked.push_back(id + "|" + interaction.value_or("-"));
            return answer(this);
        };
        p.transcriptionCompleted = [this](std::string) { return transcription(this); };
        p.endedWithoutRecording = [this](const std::string&) { return endedWithoutRecording; };
        p.recordingMissing = [this] { return recordingMissing; };
        p.listenExecuted = [this](std::function<void(std::string, std::string)> f) {
            executed = std::move(f);
            return Subscription([this] { executed = nullptr; });
        };
        p.listenSummaryDone = [this](std::function<void(std::string)> f) {
            summaryDone = std::move(f);
            return Subscription([this] { summaryDone = nullptr; });
        };
        return p;
    }
};

class AssistantRow : public ::testing::Test {
protected:
    FakeClock clock;
    FakeAssistant service;
    std::unique_ptr<AssistantRowCubit> row;

    void SetUp() override {
        service.clock = &clock;
        AssistantRowCubit::analyzingSince().clear();
    }
    void TearDown() override {
        clock.runOutTimers();
        if (row)
            row->close();
        row.reset();
        clock.runOutTimers();
        AssistantRowCubit::analyzingSince().clear();
    }
    // A recorded call of 60 s that ended `endedAgo` before now.
    AssistantRowCall call(std::chrono::seconds endedAgo = 0s) const {
        AssistantRowCall c;
        c.cdrCallId = "cdr-7";
        c.contactId = "contact-7";
        c.phoneNumber = "+15550107";
        c.durationSeconds = 60;
        c.interactionId = "";
        c.createdAt = clock.now() - endedAgo - 60s;
        c.missed = false;
        c.recorded = true;
        return c;
    }
    void start(const AssistantRowCall& c) {
        row = std::make_unique<AssistantRowCubit>(service.ports());
        row->show(c);
    }
    AssistantRowPhase phase() const { return row->state().phase; }
};

TEST_F(AssistantRow, TheFirstPhaseFollowsTheCallAndTheLocalRecord) {
    struct Case {
        const char* what;
        std::function<void(AssistantRowCall&, FakeAssistant&)> change;
        AssistantRowPhase phase;
        int fetches;
    };
    const Case cases[] = {
        {"a recorded call waits for its results", [](AssistantRowCall&, FakeAssistant&) {},
         AssistantRowPhase::analyzing, 1},
        {"a missed call never asks", [](AssistantRowCall& c, FakeAssistant&) { c.missed = true; },
         AssistantRowPhase::inert, 0},
        {"an unrecorded call never asks",
         [](AssistantRowCall& c, FakeAssistant&) { c.recorded = false; }, AssistantRowPhase::inert,
         0},
        {"no record id hides the row",
         [](AssistantRowCall& c, FakeAssistant&) { c.cdrCallId = "  "; }, AssistantRowPhase::hidden,
         0},
        // Shown before the service answers: the read is held at the gate.
        {"a stored record shows View at once",
         [](AssistantRowCall&, FakeAssistant& s) {
             s.records["cdr-7"] = AssistantRowRecord{.cdrCallId = "cdr-7"};
             s.gate.close();
         },
         AssistantRowPhase::ready, 1},
        {"the registry knows it ended unrecorded",
         [](AssistantRowCall&, FakeAssistant& s) { s.endedWithoutRecording = true; },
         AssistantRowPhase::failed, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeAssistant fresh;
        fresh.clock = &clock;
        auto shown = call();
        c.change(shown, fresh);
        row = std::make_unique<AssistantRowCubit>(fresh.ports());
        row->show(shown);
        EXPECT_EQ(phase(), c.phase);
        EXPECT_EQ(fresh.fetches, c.fetches);
        if (c.phase == AssistantRowPhase::failed) {
            EXPECT_EQ(row->state().failure, AssistantRowFailure::noRecording);
        }
        fresh.gate.open();
        row->close();
        row.reset();
        clock.runOutTimers();
        AssistantRowCubit::analyzingSince().clear();
    }
}

TEST_F(AssistantRow, FoundResultsAreKeptAsTheCallsRecord) {
    service.found = {true};
    auto c = call();
    c.interactionId = "int-3";
    start(c);
    EXPECT_EQ(phase(), AssistantRowPhase::ready);
    ASSERT_EQ(service.asked, std::vector<std::string>{"cdr-7|int-3"});
    ASSERT_TRUE(service.records.count("cdr-7"));
    const auto& stored = service.records["cdr-7"];
    EXPECT_EQ(stored.contactId, "contact-7");
    EXPECT_EQ(stored.phoneNumber, "+15550107");
    EXPECT_EQ(stored.savedAt, clock.now());
    EXPECT_EQ(row->state().record, stored);
    EXPECT_FALSE(AssistantRowCubit::analyzingSince().count("cdr-7"));
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // A store that fails still shows the results.
    row->close();
    service.records.clear();
    service.saveThrows = true;
    service.found = {true};
    start(call());
    EXPECT_EQ(phase(), AssistantRowPhase::ready);
}

TEST_F(AssistantRow, TheWaitBudgetCountsFromTheCallsEndAndOutlivesThePage) {
    struct Case {
        const char* what;
        std::chrono::seconds endedAgo;
        std::chrono::seconds budget;
    };
    const Case cases[] = {
        {"ended ten minutes ago: the shortest wait", 600s, 5s},
        {"ended 30 s ago: what is left of two minutes", 30s, 90s},
        {"ends after now: counted from now", -40s, 120s},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AssistantRowCubit::analyzingSince().clear();
        start(call(c.endedAgo));
        clock.advance(c.budget - 1s);
        EXPECT_EQ(phase(), AssistantRowPhase::analyzing);
        clock.advance(1s);
        EXPECT_EQ(phase(), AssistantRowPhase::failed);
        EXPECT_EQ(row->state().failure, AssistantRowFailure::analyzingFailed);
        row->close();
    }

    // Left after 40 s and opened again: the second page waits only what is left.
    AssistantRowCubit::analyzingSince().clear();
    start(call(30s));
    clock.advance(40s);
    row->close();
    start(call(70s));
    clock.advance(49s);
    EXPECT_EQ(phase(), AssistantRowPhase::analyzing);
    clock.advance(1s);
    EXPECT_EQ(phase(), AssistantRowPhase::failed);
}

TEST_F(AssistantRow, TheFailurePillNamesWhatTheEvidenceShows) {
    struct Case {
        const char* what;
        std::function<void(FakeAssistant&)> change;
        AssistantRowFailure reason;
    };
    const Case cases[] = {
        {"no recording address", [](FakeAssistant& s) { s.recordingMissing = true; },
         AssistantRowFailure::noRecording},
        {"transcription not complete", [](FakeAssistant& s) { s.transcriptionDone = false; },
         AssistantRowFailure::noTranscript},
        {"transcribed, yet no results", [](FakeAssistant&) {},
         AssistantRowFailure::analyzingFailed},
        {"the transcription cannot be asked",
         [](FakeAssistant& s) { s.transcriptionThrows = true; },
         AssistantRowFailure::analyzingFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        service = FakeAssistant{};
        service.clock = &clock;
        c.change(service);
        AssistantRowCubit::analyzingSince().clear();
        start(call(600s));
        clock.advance(5s);
        EXPECT_EQ(phase(), AssistantRowPhase::failed);
        EXPECT_EQ(row->state().failure, c.reason);
        row->close();
    }
    EXPECT_STREQ(call_details::assistantFailureText(AssistantRowFailure::noRecording),
                 "NO CALL RECORDING");
    EXPECT_STREQ(call_details::assistantFailureText(AssistantRowFailure::noTranscript),
                 "NO TRANSCRIPT");
    EXPECT_STREQ(call_details::assistantFailureText(AssistantRowFailure::analyzingFailed),
                 "ANALYZING FAILED");
}

TEST_F(AssistantRow, ThePostCallFeedsAskAgainOrFailTheWait) {
    start(call());
    ASSERT_EQ(service.fetches, 1);
    ASSERT_TRUE(service.executed);

    // Another call's events change nothing.
    service.executed("cdr-8", "");
    service.summaryDone("cdr-8");
    EXPECT_EQ(service.fetches, 1);

    // A finished analysis makes the row ask again; the results are there now.
    service.found = {true};
    service.executed(" cdr-7 ", "");
    EXPECT_EQ(service.fetches, 2);
    EXPECT_EQ(phase(), AssistantRowPhase::ready);

    // The plan's summary event also asks again, and a ready row stays ready.
    service.summaryDone("cdr-7");
    EXPECT_EQ(service.fetches, 3);
    EXPECT_EQ(phase(), AssistantRowPhase::ready);
    row->close();

    // The service's error fails a row that has no results, with the reason resolved.
    service.records.clear();
    service.transcriptionDone = false;
    start(call());
    service.executed("cdr-7", "analysis crashed");
    EXPECT_EQ(phase(), AssistantRowPhase::failed);
    EXPECT_EQ(row->state().failure, AssistantRowFailure::noTranscript);
    EXPECT_EQ(clock.pendingTimers(), 0u);

    // A failed row can still turn ready when the results arrive later.
    service.found = {true};
    service.summaryDone("cdr-7");
    EXPECT_EQ(phase(), AssistantRowPhase::ready);
}

TEST_F(AssistantRow, AFailingReadKeepsWaitingUntilTheBudgetEnds) {
    service.fetchThrows = true;
    start(call(600s));
    EXPECT_EQ(phase(), AssistantRowPhase::analyzing);
    clock.advance(5s);
    EXPECT_EQ(phase(), AssistantRowPhase::failed);
}

TEST_F(AssistantRow, AReadStillRunningDoesNotStartASecondOneAndEndsQuietlyAfterClose) {
    service.gate.close();
    start(call());
    service.executed("cdr-7", "");
    EXPECT_EQ(service.fetches, 1);

    service.found = {true};
    row->close();
    row.reset();
    service.gate.open();
    EXPECT_TRUE(service.records.empty());
}

// The row moves to another call while the first call's read is out: that read's late answer is
// dropped and the shown call is read then, so its results show instead of a failure pill.
TEST_F(AssistantRow, ALateAnswerForTheCallBeforeReadsTheShownCall) {
    service.gate.close();
    start(call());
    auto other = call();
    other.cdrCallId = "cdr-8";
    row->show(other);
    EXPECT_EQ(service.fetches, 1) << "one read at a time";
    service.found = {true, true};
    service.gate.open();
    EXPECT_EQ(service.asked, (std::vector<std::string>{"cdr-7|-", "cdr-8|-"}));
    EXPECT_EQ(phase(), AssistantRowPhase::ready);
    ASSERT_TRUE(row->state().record);
    EXPECT_EQ(row->state().record->cdrCallId, "cdr-8");
    EXPECT_FALSE(service.records.count("cdr-7")) << "the first call's answer is not kept";
}

}  // namespace
}  // namespace vennari::test
