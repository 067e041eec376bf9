#include "app/features/assistant/domain/entities/call_plan_form_data.h"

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

namespace vennari {
namespace {

TEST(CallPlanLookupKeys, PlanKeyThenBothPhoneForms) {
    using Keys = std::vector<std::string>;
    EXPECT_EQ(callPlanLookupKeys(" c-1 ", "+1 (555) 010-2000"),
              (Keys{"c-1", "+15550102000", "15550102000"}));
    EXPECT_EQ(callPlanLookupKeys("", "555 0100"), (Keys{"5550100", "+5550100"}));
    EXPECT_EQ(callPlanLookupKeys("c-1", ""), (Keys{"c-1"}));
    EXPECT_TRUE(callPlanLookupKeys(" ", "").empty());
}

TEST(CallPlanContent, KeysEqualTheirLabelsAndTextsAreTrimmed) {
    const CallPlanFormData a{.key = "c-1", .callType = "sales", .teach = " price ", .learn = {}};
    CallPlanFormData b{.key = "+1", .callType = "Sales Call", .teach = "price", .learn = ""};
    b.templateId = "t-1";
    EXPECT_TRUE(callPlanContentEqual(a, b));
    b.callType = "Sales";
    EXPECT_FALSE(callPlanContentEqual(a, b));
    EXPECT_EQ(call_plan_call_type::label("Sales"), "Sales");
    EXPECT_EQ(call_plan_call_type::label("followup"), "Follow-up");
}

TEST(CallPlanContent, TheRemotePlanWinsOnlyWhenItDiffers) {
    const CallPlanFormData local{.key = "c-1", .callType = "sales", .teach = "price"};
    CallPlanFormData remote = local;
    remote.callType = "Sales Call";
    remote.templateId = "t-9";
    // Same content: the local plan, with the remote template id it lacked.
    const auto same = pickAuthoritativeCallPlan(local, remote);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->callType, local.callType);
    EXPECT_EQ(same->templateId, std::optional<std::string>("t-9"));
    remote.teach = "discount";
    EXPECT_EQ(pickAuthoritativeCallPlan(local, remote), remote);
    EXPECT_EQ(pickAuthoritativeCallPlan(std::nullopt, remote), remote);
    EXPECT_EQ(pickAuthoritativeCallPlan(local, std::nullopt), local);
}

TEST(CallPlanStatus, WordsAreReadByTheirStart) {
    struct Case {
        std::optional<std::string> status;
        bool executed;
        bool deleted;
    };
    for (const Case& c : {Case{"Executed", true, false}, Case{" EXECUTED_OK ", true, false},
                          Case{"ex-ecuted", true, false}, Case{"deleted - by user", false, true},
                          Case{"DELETED", false, true}, Case{"active", false, false},
                          Case{"not executed", false, false}, Case{std::nullopt, false, false}}) {
        SCOPED_TRACE(c.status.value_or("<none>"));
        EXPECT_EQ(isExecutedCallPlanStatus(c.status), c.executed);
        EXPECT_EQ(isDeletedCallPlanStatus(c.status), c.deleted);
    }
}

}  // namespace
}  // namespace vennari
