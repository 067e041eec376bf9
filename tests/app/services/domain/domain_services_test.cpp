// The domain services' local rules: the number cache of the contact lookup, the recording
// address cache, the call-plan templates, and the selection texts.
#include <gtest/gtest.h>

#include "app/graphql/simdjson.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/small_services.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

graphql::Contact contact(const std::string& id) {
    graphql::Contact c{};
    c.id = id;
    return c;
}

TEST(ContactNumberCache, OneKeyPerNumberNewestLastAndAtMost200) {
    ContactLookupService::clearCache();
    ContactLookupService lookup;
    lookup.refreshContactOnDefaultChangedList("+1 (555) 010-0", {contact("a")});
    ASSERT_TRUE(ContactLookupService::cached("15550100"));
    EXPECT_EQ(ContactLookupService::cached("15550100")->front().id, "a");
    lookup.refreshContactOnDefaultChangedList("15550100", {contact("b")});
    EXPECT_EQ(ContactLookupService::cached("15550100")->front().id, "b");
    lookup.refreshContactOnDefaultChangedList("no digits", {contact("c")});
    EXPECT_FALSE(ContactLookupService::cached(""));

    for (int i = 0; i < 200; ++i)
        lookup.refreshContactOnDefaultChangedList(std::to_string(1000 + i), {contact("x")});
    // The 201st key pushed out the oldest, which was the first number stored.
    EXPECT_FALSE(ContactLookupService::cached("15550100"));
    EXPECT_TRUE(ContactLookupService::cached("1000"));
    ContactLookupService::clearCache();
}

TEST(RecordingAddressCache, ServedForNineMinutesThenFetchedAgain) {
    RecordingUrlCache::clearForTesting();
    auto t = RecordingUrlCache::Clock::time_point(1000s);
    RecordingUrlCache::now = [&] { return t; };
    RecordingUrlCache::put("call-1", "https://rec/1");
    RecordingUrlCache::put("call-2", "");
    RecordingUrlCache::put("", "https://rec/3");
    t += 8min + 59s;
    EXPECT_EQ(RecordingUrlCache::get("call-1"), "https://rec/1");
    EXPECT_FALSE(RecordingUrlCache::get("call-2"));
    t += 1s;
    EXPECT_FALSE(RecordingUrlCache::get("call-1"));
    RecordingUrlCache::now = nullptr;
}

TEST(CallPlanTemplates, TrimmedLabelledAndBlankOnesDropped) {
    graphql::CallPlanTemplateAiInsight entry{};
    entry.id = " t1 ";
    entry.name = " Intro ";
    entry.call_plan = graphql::TemplateCallPlan{" sales ", " teach ", std::nullopt, std::nullopt};
    const auto t = CallPlanTemplateService::toTemplate(entry);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, (CallPlanTemplate{"t1", "Intro", "sales", "Sales Call", "teach", "", ""}));
    entry.call_plan = graphql::TemplateCallPlan{"custom", std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(CallPlanTemplateService::toTemplate(entry)->callTypeLabel, "custom");
    entry.call_plan.reset();
    EXPECT_EQ(CallPlanTemplateService::toTemplate(entry)->callTypeLabel, "");
    entry.name = "   ";
    EXPECT_FALSE(CallPlanTemplateService::toTemplate(entry));
    EXPECT_FALSE(CallPlanTemplateService::toTemplate(std::nullopt));
}

TEST(SelectionText, NestedSetsInWrittenOrder) {
    EXPECT_EQ(selectionFromText("id image { url caption } name").dump(),
              R"({"id":true,"image":{"url":true,"caption":true},"name":true})");
    EXPECT_THROW(selectionFromText("id { url"), std::invalid_argument);
    EXPECT_THROW(selectionFromText("id }"), std::invalid_argument);
}

}  // namespace
}  // namespace vennari
