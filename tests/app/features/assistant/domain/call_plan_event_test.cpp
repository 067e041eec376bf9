// The call-plan events of the real-time feeds read from their payloads: the initiated and the
// executed plan name the same call fields, each kind adds its own.
#include "app/features/assistant/domain/entities/call_plan_event.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

using Json = CallPlanEvent::Json;

TEST(CallPlanEvent, InitiatedAndExecutedPlansReadTheirCallsIdsAndTime) {
    const Json call = {{"user_call_data_id", " cdr-1 "},
                       {"contact_id", " k1 "},
                       {"interaction_id", "i-1"},
                       {"created_on", "2026-12-01T10:00:00Z"},
                       {"created_at", "2026-12-01T09:00:00Z"},
                       {"mutation", "saveCallContactAiInsights"},
                       {"status", "COMPLETED"},
                       {"call_plan_template_name", " Discovery "}};
    const auto initiated = CallPlanEvent::fromInitiatedPayload(call);
    const auto executed = CallPlanEvent::fromExecutedPayload(call);
    for (const auto* e : {&initiated, &executed}) {
        ASSERT_TRUE(*e);
        EXPECT_EQ((*e)->cdrCallId, "cdr-1");
        EXPECT_EQ((*e)->contactId, "k1");
        EXPECT_EQ((*e)->interactionId, "i-1");
        EXPECT_EQ((*e)->createdOn, "2026-12-01T10:00:00Z");
        EXPECT_EQ((*e)->transcriptionStatus, CallPlanTranscriptionStatus::completed);
    }
    EXPECT_EQ(initiated->kind, CallPlanEvent::Kind::started);
    EXPECT_EQ(initiated->scope, CallPlanScope::contact);
    EXPECT_FALSE(initiated->templateName);
    EXPECT_EQ(executed->kind, CallPlanEvent::Kind::executed);
    EXPECT_FALSE(executed->scope);
    EXPECT_EQ(executed->templateName, "Discovery");

    // Only the initiated plan falls back on the creation time; neither is an event without its
    // call's id.
    Json undated = call;
    undated.erase("created_on");
    EXPECT_EQ(CallPlanEvent::fromInitiatedPayload(undated)->createdOn, "2026-12-01T09:00:00Z");
    EXPECT_FALSE(CallPlanEvent::fromExecutedPayload(undated)->createdOn);
    for (const char* id : {"", "   "}) {
        Json anonymous = call;
        anonymous["user_call_data_id"] = id;
        EXPECT_FALSE(CallPlanEvent::fromInitiatedPayload(anonymous));
        EXPECT_FALSE(CallPlanEvent::fromExecutedPayload(anonymous));
    }
}

// The transcription feed names its call in its own keys; an event without its call's id is none.
TEST(CallPlanEvent, ATranscriptionUpdateReadsItsCallsIdContactAndStatus) {
    const Json update = {
        {"userCallDataId", " cdr-2 "}, {"contactId", " k2 "}, {"status", "FAILED"}};
    const auto event = CallPlanEvent::fromTranscriptionPayload(update);
    ASSERT_TRUE(event);
    EXPECT_EQ(event->cdrCallId, "cdr-2");
    EXPECT_EQ(event->contactId, "k2");
    EXPECT_EQ(event->transcriptionStatus, CallPlanTranscriptionStatus::failed);
    EXPECT_FALSE(event->interactionId);
    EXPECT_FALSE(event->createdOn);

    // The plans' keys are not the feed's.
    EXPECT_FALSE(CallPlanEvent::fromTranscriptionPayload(
        Json{{"user_call_data_id", "cdr-2"}, {"contact_id", "k2"}}));
    for (const char* id : {"", "   "}) {
        Json anonymous = update;
        anonymous["userCallDataId"] = id;
        EXPECT_FALSE(CallPlanEvent::fromTranscriptionPayload(anonymous)) << '"' << id << '"';
    }
}

}  // namespace
}  // namespace vennari
