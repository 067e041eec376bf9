// The campaign filter sheet's status rules: what choosing and removing chips leaves, what a
// list's filters reopen as, and which list filters Apply sends for each set of chips.
#include <gtest/gtest.h>

#include "app/features/history/presentation/campaign_filter_choices.h"

namespace vennari::history {
namespace {

using Texts = std::vector<std::string>;

// Dereferenced without a check, so the text must parse. It supplies the month the calendar opens
// on when the filters hold no period, which is why the titles below expect December 2026.
const DateTime kNow = *parseDateTime("2026-12-18T12:00:00");

TEST(CampaignFilterChoices, ChoosingAndRemovingChips) {
    struct Case {
        const char* name;
        std::vector<std::pair<char, const char*>> steps;  // '+' choose, '-' remove
        Texts chosen;
    };
    // The comparison is by order as well as content. Choosing Draft, Active, Inactive ends as All,
    // Active, Inactive, Draft: the third state brings in All and the list takes its fixed order
    // instead of the order of the taps.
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
        // Steps act on one object in sequence, so a removal sees what the earlier choices left.
        // Any character but '+' counts as a removal.
        for (auto [op, option] : c.steps)
            op == '+' ? choices.choose(option) : choices.remove(option);
        EXPECT_EQ(choices.chosen(), c.chosen) << c.name;
    }
    // What is offered is whatever is not yet chosen, with All still in front while one state is
    // missing.
    CampaignFilterChoices one;
    one.choose("Active");
    EXPECT_EQ(one.offered(), (Texts{"All", "Inactive", "Draft"}));
}

TEST(CampaignFilterChoices, ApplySendsTheListsFiltersAndTheSheetReopensFromThem) {
    struct Case {
        Texts chosen;
        // Unset and false are different answers here: unset leaves that filter open, false asks
        // for the opposite state.
        std::optional<bool> isAll, isActive, isDraft;
        Texts reopened;
    };
    // Inactive alone gives isActive false and leaves isDraft unset; adding Draft turns isDraft
    // true. Active with Inactive cancels out to an unset isActive but sets isDraft to false, and
    // that false brings back no chip. Reopened lists put Draft ahead of the active state.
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
        // The current filters go in so that fields the sheet does not edit, such as the search,
        // come out again unchanged.
        const CampaignFilters f = choices.applied(current);
        EXPECT_EQ(f.isAll, c.isAll);
        EXPECT_EQ(f.isActive, c.isActive);
        EXPECT_EQ(f.isDraft, c.isDraft);
        EXPECT_EQ(f.search, "north") << "Apply keeps the search";
        EXPECT_EQ(CampaignFilterChoices::fromFilters(f, kNow).chosen(), c.reopened);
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
    // Starting from empty filters proves that the dates come from the choices and not from what
    // was passed in.
    const CampaignFilters f = choices.applied({});
    EXPECT_EQ(f.startDate, choices.rangeStart);
    EXPECT_EQ(CampaignFilterChoices::fromFilters(f, kNow).rangeEnd, choices.rangeEnd);
    // No chip was chosen in this test, so pending can only turn false if both ends of the period
    // are gone.
    choices.clear();
    EXPECT_FALSE(choices.pending());
}

// The calendar's taps: a first day starts the period, a later or earlier day closes it, a tap
// after a closed period starts a new one; the end is 23:59:59 of the last day.
TEST(CampaignFilterChoices, TappingDaysChoosesThePeriod) {
    auto choices = CampaignFilterChoices::fromFilters({}, kNow);
    EXPECT_EQ(choices.monthTitle(), "December 2026") << "the calendar opens on this month";
    choices.tapDay(2026, 12, 10);
    EXPECT_EQ(choices.rangeStart, parseDateTime("2026-12-10T00:00:00"));
    EXPECT_FALSE(choices.rangeEnd);
    EXPECT_TRUE(choices.pending()) << "Reset shows with the first day chosen";
    EXPECT_FALSE(choices.canApply()) << "a period needs its last day";
    EXPECT_EQ(choices.periodText(), "");

    struct Case {
        int second;
        const char* start;
        const char* end;
    };
    // The first tap is always day 10. Tapping 4 afterwards swaps the roles: 4 becomes the start at
    // midnight and 10 moves from 00:00:00 to 23:59:59 as the end. Tapping 10 again closes a period
    // of one day.
    for (const Case c : {Case{15, "2026-12-10T00:00:00", "2026-12-15T23:59:59"},
                         Case{4, "2026-12-04T00:00:00", "2026-12-10T23:59:59"},
                         Case{10, "2026-12-10T00:00:00", "2026-12-10T23:59:59"}}) {
        // Each case needs a fresh object, because a tap on a closed period would begin a new one
        // instead of closing it.
        auto period = CampaignFilterChoices::fromFilters({}, kNow);
        period.tapDay(2026, 12, 10);
        period.tapDay(2026, 12, c.second);
        EXPECT_EQ(period.rangeStart, parseDateTime(c.start)) << c.second;
        EXPECT_EQ(period.rangeEnd, parseDateTime(c.end)) << c.second;
        EXPECT_TRUE(period.canApply());
    }

    // Continues the object whose first day, the 10th, was tapped at the top of the test.
    choices.tapDay(2026, 12, 15);
    EXPECT_EQ(choices.periodText(), "Dec 10, 2026 - Dec 15, 2026");
    const CampaignFilters applied = choices.applied({});
    EXPECT_EQ(applied.startDate, choices.rangeStart);
    EXPECT_EQ(applied.endDate, choices.rangeEnd);
    // On an optional this checks that no value is held; a stored false would fail. That is why
    // isAll, which does hold false, is compared by value instead.
    EXPECT_FALSE(applied.isActive);
    EXPECT_FALSE(applied.isDraft);
    EXPECT_EQ(applied.isAll, false);

    choices.tapDay(2026, 12, 20);
    EXPECT_EQ(choices.rangeStart, parseDateTime("2026-12-20T00:00:00")) << "a new period begins";
    EXPECT_FALSE(choices.rangeEnd);
    choices.clearPeriod();
    EXPECT_FALSE(choices.pending());
}

// The shown month: six weeks from Sunday with the period's band, turned within 2000 to 2100,
// and reopened on the applied period's month.
TEST(CampaignFilterChoices, TheMonthGridShowsThePeriodAndTurnsWithinItsYears) {
    auto choices = CampaignFilterChoices::fromFilters({}, kNow);
    // The period is chosen across the year's end so that the December grid must draw days
    // belonging to January.
    choices.tapDay(2026, 12, 30);
    choices.tapDay(2027, 1, 2);
    EXPECT_EQ(choices.monthTitle(), "January 2027") << "the month follows the tapped day";
    choices.turnMonth(-1);
    const auto days = choices.monthDays();
    ASSERT_EQ(days.size(), 42u);
    // 1 December 2026 is a Tuesday: the grid opens on Sunday 29 November.
    EXPECT_EQ(days[0].month, 11);
    EXPECT_EQ(days[0].day, 29);
    EXPECT_FALSE(days[0].inMonth);
    EXPECT_TRUE(days[0].weekend);
    EXPECT_TRUE(days[2].inMonth);
    EXPECT_EQ(days[2].day, 1);
    EXPECT_FALSE(days[2].weekend);
    // The flags are added up as 0 or 1. The grid runs from 29 November to 9 January, so both ends
    // of the period are on it, and inRange leaves the ends themselves out.
    int starts = 0, ends = 0, inside = 0;
    for (const auto& d : days) {
        starts += d.rangeStart;
        ends += d.rangeEnd;
        inside += d.inRange;
    }
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(ends, 1) << "2 January shows in December's last week";
    EXPECT_EQ(inside, 2) << "31 December and 1 January";

    CampaignFilters applied = choices.applied({});
    // The clock is set to 2030 so that December 2026 can only come from the applied period, and
    // from its start, since its end lies in January 2027.
    const auto reopened =
        CampaignFilterChoices::fromFilters(applied, *parseDateTime("2030-05-01T00:00:00"));
    EXPECT_EQ(reopened.monthTitle(), "December 2026");

    auto early = CampaignFilterChoices::fromFilters({}, *parseDateTime("2000-01-15T00:00:00"));
    EXPECT_FALSE(early.canTurn(-1));
    early.turnMonth(-1);
    EXPECT_EQ(early.monthTitle(), "January 2000");
    EXPECT_FALSE(early.monthDays()[0].selectable) << "31 December 1999";
    // The tap itself must refuse a day outside the years, not just the grid's selectable flag, or
    // a direct call could start a period there.
    early.tapDay(1999, 12, 31);
    EXPECT_FALSE(early.rangeStart);
    // 1200 months are a hundred years, which leads from January 2000 to January 2100, the last
    // month that can be shown.
    early.turnMonth(1200);
    EXPECT_EQ(early.monthTitle(), "January 2100");
    EXPECT_FALSE(early.canTurn(1));
}

}  // namespace
}  // namespace vennari::history
