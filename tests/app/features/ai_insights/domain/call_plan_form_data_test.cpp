#include "app/features/ai_insights/domain/entities/call_plan_form_data.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

TEST(CallPlanKey, ContactIdFirstElseThePhoneKey) {
    struct Case {
        const char* contactId;
        const char* phone;
        const char* key;
    };
    for (const Case& c : {
             Case{"c-1", "+1 (555) 010-2000", "c-1"},
             Case{"  c-1 ", "", "c-1"},
             Case{"   ", "+1 (555) 010-2000", "+15550102000"},
             Case{"", "00 44-20 7946 0018", "00442079460018"},
             Case{"", "ext. 1+2", "1+2"},
             Case{"", "no digits", ""},
         }) {
        SCOPED_TRACE(c.phone);
        EXPECT_EQ(resolveCallPlanKey(c.contactId, c.phone), c.key);
    }
}

TEST(CallPlanFormData, CopyKeepsTheContent) {
    const CallPlanFormData plan{.key = "+1555",
                                .callType = "sales",
                                .teach = "price",
                                .learn = "budget",
                                .desiredOutcome = "demo",
                                .templateId = "t1"};
    const auto copy = plan.copyWith("c-1", CallPlanFormData::Text{}, CallPlanFormData::Time{});
    EXPECT_EQ(copy.key, "c-1");
    EXPECT_FALSE(copy.templateId);
    EXPECT_TRUE(copy.updatedAt);
    EXPECT_TRUE(copy.sameContent(plan));
    EXPECT_FALSE(copy == plan);
    auto other = plan;
    other.learn = "timeline";
    EXPECT_FALSE(other.sameContent(plan));
}

}  // namespace
}  // namespace vennari
