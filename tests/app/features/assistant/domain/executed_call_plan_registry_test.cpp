#include "app/features/assistant/domain/registry/executed_call_plan_registry.h"

#include <gtest/gtest.h>

#include "tests/app/loggers/log_fixture.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

class RegistryTest : public test::LogFixture {
protected:
    void SetUp() override {
        LogFixture::SetUp();
        ExecutedCallPlanRegistry::resetForTesting(&clock);
    }
    void TearDown() override {
        ExecutedCallPlanRegistry::resetForTesting(nullptr);
        LogFixture::TearDown();
    }
    ExecutedCallPlanRegistry& registry() { return ExecutedCallPlanRegistry::instance(); }
    int count(const std::string& text) {
        drain();
        int n = 0;
        for (const auto& line : consoleLines())
            n += line.find(text) != std::string::npos;
        return n;
    }
};

TEST_F(RegistryTest, BlankIdsChangeNothingAndAnswerFalse) {
    auto& r = registry();
    for (const char* id : {"", "   ", "\t\n"}) {
        r.markExecuted(id);
        r.markExecutedForCall(id);
        r.markRecordingStartedForCall(id);
        r.markCallEndedWithoutRecording(id);
        r.markRecordingConsentDeniedForCall(id);
        r.markCallPlanDeletedDuringCall(id);
        r.openSummaryEditWindow(id);
        r.grantPostCallDetailsEdit(id);
        EXPECT_FALSE(r.claimSave(id));
        EXPECT_FALSE(r.wasExecuted(id));
        EXPECT_FALSE(r.wasExecutedForCall(id));
        EXPECT_FALSE(r.wasRecordingStartedForCall(id));
        EXPECT_FALSE(r.didCallEndWithoutRecording(id));
        EXPECT_FALSE(r.wasRecordingConsentDeniedForCall(id));
        EXPECT_FALSE(r.wasCallPlanDeletedForCall(id));
        EXPECT_FALSE(r.wasCallPlanDeletedDuringCall(id));
        EXPECT_FALSE(r.canEditSummaryForCall(id));
        EXPECT_FALSE(r.consumePostCallDetailsEditGrant(id));
    }
    EXPECT_EQ(count("[ExecutedCallPlanRegistry]"), 0);
}

TEST_F(RegistryTest, IdsAreTrimmed) {
    auto& r = registry();
    r.markExecutedForCall("  cdr-1 \t");
    EXPECT_TRUE(r.wasExecutedForCall("cdr-1"));
    EXPECT_EQ(count("[ExecutedCallPlanRegistry] marked executed cdrCallId=cdr-1"), 1);
    r.markExecuted(" c-9 ");
    EXPECT_TRUE(r.wasExecuted("c-9"));
    // A contact id and a call id never share a set.
    EXPECT_FALSE(r.wasExecutedForCall("c-9"));
    EXPECT_FALSE(r.wasExecuted("cdr-1"));
}

TEST_F(RegistryTest, OneClaimAtATimeAndNoneAfterTheSave) {
    auto& r = registry();
    EXPECT_TRUE(r.claimSave("cdr-1"));
    EXPECT_FALSE(r.claimSave(" cdr-1 "));
    EXPECT_EQ(count("save claim refused (in flight) cdrCallId=cdr-1"), 1);
    r.releaseSaveClaim("cdr-1");
    // A failed save leaves the call claimable again.
    EXPECT_TRUE(r.claimSave("cdr-1"));
    r.markExecutedForCall("cdr-1");
    r.releaseSaveClaim("cdr-1");
    const int lines = count("[ExecutedCallPlanRegistry]");
    EXPECT_FALSE(r.claimSave("cdr-1"));
    EXPECT_FALSE(r.claimSave("cdr-1"));
    EXPECT_EQ(count("[ExecutedCallPlanRegistry]"), lines);
    EXPECT_EQ(count("save claimed cdrCallId=cdr-1"), 2);
}

TEST_F(RegistryTest, TombstonesLogEveryMarkAndOnlyRealClears) {
    auto& r = registry();
    r.clearFor("c-1");
    EXPECT_EQ(count("cleared tombstone"), 0);
    r.markExecuted("c-1");
    r.markExecuted("c-1");
    EXPECT_EQ(count("marked executed contactId=c-1"), 2);
    r.clearFor("c-1");
    EXPECT_FALSE(r.wasExecuted("c-1"));
    EXPECT_EQ(count("cleared tombstone contactId=c-1"), 1);
}

TEST_F(RegistryTest, RecordingFacts) {
    auto& r = registry();
    r.markCallEndedWithoutRecording("a");
    EXPECT_TRUE(r.didCallEndWithoutRecording("a"));
    r.markRecordingStartedForCall("a");
    EXPECT_TRUE(r.wasRecordingStartedForCall("a"));
    EXPECT_FALSE(r.didCallEndWithoutRecording("a"));
    // Recording-started wins for good.
    r.markCallEndedWithoutRecording("a");
    EXPECT_FALSE(r.didCallEndWithoutRecording("a"));
    EXPECT_EQ(count("ended without recording cdrCallId=a"), 1);

    r.clearRecordingConsentDeniedForCall("b");
    EXPECT_EQ(count("consent denial cleared"), 0);
    r.markRecordingConsentDeniedForCall("b");
    r.markRecordingConsentDeniedForCall("b");
    EXPECT_TRUE(r.wasRecordingConsentDeniedForCall("b"));
    EXPECT_EQ(count("recording consent denied cdrCallId=b"), 1);
    r.clearRecordingConsentDeniedForCall("b");
    EXPECT_FALSE(r.wasRecordingConsentDeniedForCall("b"));
    EXPECT_EQ(count("recording consent denial cleared (recording restarted) cdrCallId=b"), 1);
}

TEST_F(RegistryTest, PlanDeletedDuringTheCallMarksBothOnce) {
    auto& r = registry();
    r.markCallPlanDeletedDuringCall("cdr-2");
    r.markCallPlanDeletedDuringCall("cdr-2");
    EXPECT_TRUE(r.wasCallPlanDeletedForCall("cdr-2"));
    EXPECT_TRUE(r.wasCallPlanDeletedDuringCall("cdr-2"));
    EXPECT_EQ(count("call plan deleted for cdrCallId=cdr-2"), 1);
    EXPECT_EQ(count("call plan deleted mid-call cdrCallId=cdr-2"), 1);
    r.markCallPlanDeletedForCall("cdr-3");
    EXPECT_FALSE(r.wasCallPlanDeletedDuringCall("cdr-3"));
}

TEST_F(RegistryTest, TheSummaryIsEditedOnce) {
    auto& r = registry();
    r.openSummaryEditWindow("cdr-4");
    EXPECT_TRUE(r.canEditSummaryForCall("cdr-4"));
    r.closeSummaryEditWindow("cdr-4");
    EXPECT_FALSE(r.canEditSummaryForCall("cdr-4"));
    r.openSummaryEditWindow("cdr-4");
    r.markSummaryEdited("cdr-4");
    EXPECT_FALSE(r.canEditSummaryForCall("cdr-4"));
    r.openSummaryEditWindow("cdr-4");
    EXPECT_FALSE(r.canEditSummaryForCall("cdr-4"));
    EXPECT_EQ(count("summary edit window opened cdrCallId=cdr-4"), 2);
    EXPECT_EQ(count("summary edited (once) cdrCallId=cdr-4"), 1);
}

TEST_F(RegistryTest, EditGrantsAreConsumedOnceAndGoStaleAfterTenMinutes) {
    auto& r = registry();
    struct Case {
        std::chrono::microseconds age;
        bool fresh;
    };
    for (const Case& c : {Case{0us, true}, Case{600s, true}, Case{600s + 1us, false}}) {
        SCOPED_TRACE(c.age.count());
        r.grantPostCallDetailsEdit("cdr-5");
        clock.advance(c.age);
        EXPECT_EQ(r.consumePostCallDetailsEditGrant(" cdr-5"), c.fresh);
        EXPECT_FALSE(r.consumePostCallDetailsEditGrant("cdr-5"));
    }
    EXPECT_EQ(count("edit grant consumed cdrCallId=cdr-5 fresh=true"), 2);
    EXPECT_EQ(count("edit grant consumed cdrCallId=cdr-5 fresh=false"), 1);
    // Stamping again restarts the grant's age.
    r.grantPostCallDetailsEdit("cdr-6");
    clock.advance(500s);
    r.grantPostCallDetailsEdit("cdr-6");
    clock.advance(500s);
    EXPECT_TRUE(r.consumePostCallDetailsEditGrant("cdr-6"));
}

}  // namespace
}  // namespace vennari
