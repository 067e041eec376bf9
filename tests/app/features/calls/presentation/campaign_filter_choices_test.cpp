// The campaign filter sheet's status rules: what choosing and removing chips leaves, what a
// list's filters reopen as, and which list filters Apply sends for each set of chips.
#include <gtest/gtest.h>

#include "app/features/calls/presentation/campaign_filter_choices.h"

namespace vennari::history {
namespace {

using Texts = std::vector<std::string>;

TEST(CampaignFilterChoices, ChoosingAndRemovingChips) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, const char*>> steps;  // '+' choose, '-' remove
        Texts chosen;
    };
    const std::vector<Case> cases{
        {"one", {{'+', "Draft"}}, {"Draft"}},
        {"a third chooses all",
         {{'+', "Draft"}, {'+', "Active"}, {'+', "Inactive"}},
         {"All", "Active", "Inactive", "Draft"}},
        {"All chooses all", {{'+', "All"}}, {"All", "Active", "Inactive", "Draft"}},
        {"removing one of all drops All", {{'+', "All"}, {'-', "Active"}}, {"Inactive", "Draft"}},
        {"removing All clears", {{'+', "All"}, {'-', "All"}}, {}},
        {"unknown and repeated options do nothing",
         {{'+', "Paused"}, {'+', "Draft"}, {'+', "Draft"}},
         {"Draft"}},
    };
    for (const auto& c : cases) {
        CampaignFilterChoices choices;
        for (auto [op, option] : c.steps)
            op == '+' ? choices.choose(option) : choices.remove(option);
        EXPECT_EQ(choices.chosen(), c.chosen) << c.name;
    }
    CampaignFilterChoices one;
    one.choose("Active");
    EXPECT_EQ(one.offered(), (Texts{"All", "Inactive", "Draft"}));
}

TEST(CampaignFilterChoices, ApplySendsTheListsFiltersAndTheSheetReopensFromThem) {
    struct Case {
        Texts chosen;
        std::optional<bool> isAll, isActive, isDraft;
        Texts reopened;
    };
    const std::vector<Case> cases{
        {{"All"}, true, std::nullopt, std::nullopt, {"All", "Active", "Inactive", "Draft"}},
        // Both states together are no state: the sheet does not show them again.
        {{"Active", "Inactive"}, false, std::nullopt, false, {}},
        {{"Inactive", "Draft"}, false, false, true, {"Draft", "Inactive"}},
        {{"Inactive"}, false, false, std::nullopt, {"Inactive"}},
        {{"Active", "Draft"}, false, true, true, {"Draft", "Active"}},
        {{}, false, std::nullopt, std::nullopt, {}},
    };
    CampaignFilters current;
    current.search = "north";
    for (const auto& c : cases) {
        CampaignFilterChoices choices;
        for (const auto& option : c.chosen)
            choices.choose(option);
        const CampaignFilters f = choices.applied(current);
        EXPECT_EQ(f.isAll, c.isAll);
        EXPECT_EQ(f.isActive, c.isActive);
        EXPECT_EQ(f.isDraft, c.isDraft);
        EXPECT_EQ(f.search, "north") << "Apply keeps the search";
        EXPECT_EQ(CampaignFilterChoices::fromFilters(f).chosen(), c.reopened);
    }
}

TEST(CampaignFilterChoices, APeriodNeedsBothEndsToApply) {
    CampaignFilterChoices choices;
    EXPECT_FALSE(choices.pending());
    EXPECT_FALSE(choices.canApply());
    choices.rangeStart = parseDateTime("2026-12-01T00:00:00Z");
    EXPECT_TRUE(choices.pending()) << "Reset shows with one end set";
    EXPECT_FALSE(choices.canApply());
    choices.rangeEnd = parseDateTime("2026-12-31T23:59:59Z");
    EXPECT_TRUE(choices.canApply());
    const CampaignFilters f = choices.applied({});
    EXPECT_EQ(f.startDate, choices.rangeStart);
    EXPECT_EQ(CampaignFilterChoices::fromFilters(f).rangeEnd, choices.rangeEnd);
    choices.clear();
    EXPECT_FALSE(choices.pending());
}

}  // namespace
}  // namespace vennari::history
