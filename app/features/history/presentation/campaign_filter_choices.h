// The campaign filter sheet's choices until Apply: the chosen statuses ("All", "Active",
// "Inactive", "Draft") and the campaign period picked on the month calendar, read from the
// list's filters when the sheet opens and turned back into the list's filters on Apply. Days
// are local calendar days. A plain value; UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/campaigns/bloc/campaign_bloc.h"

namespace vennari::history {

class CampaignFilterChoices {
public:
    // The four options in the order the sheet offers them.
    static const std::vector<std::string>& options();
    // The sheet's start from the filters of a loaded list.
    // `now` gives the month the calendar shows first when no period is set.
    static CampaignFilterChoices fromFilters(const CampaignFilters& filters, DateTime now);

    // "All", or a third option, chooses all four; another option is added.
    void choose(const std::string& option);
    // Removing "All" clears every choice; with fewer than four left "All" goes too.
    void remove(const std::string& option);
    void clear();

    const std::vector<std::string>& chosen() const { return _chosen; }
    // The options not chosen yet.
    std::vector<std::string> offered() const;
    // A status is chosen, or either end of the period is set.
    bool pending() const;
    // A status is chosen, or both ends of the period are set.
    bool canApply() const;
    // The list's filters for these choices, keeping the list's search.
    CampaignFilters applied(const CampaignFilters& current) const;

    // The calendar: a tap on a day starts a new period, or ends the one begun (a day before
    // the start starts it anew); the period ends at 23:59:59 of its last day.
    void tapDay(int year, int month, int day);
    // Shows the month `delta` months away, kept within January 2000 to January 2100.
    void turnMonth(int delta);
    bool canTurn(int delta) const;
    void clearPeriod();
    // "Dec 01, 2026 - Dec 31, 2026" with both ends set, else empty.
    std::string periodText() const;
    // "December 2026": the month the calendar shows.
    std::string monthTitle() const;

    // One cell of the shown month's grid: six weeks from Sunday, the days of the months
    // around it included.
    struct Day {
        int year = 0, month = 0, day = 0;
        bool inMonth = false;
        bool weekend = false;
        bool selectable = false;  // within 1 January 2000 to 1 January 2100
        bool rangeStart = false, rangeEnd = false, inRange = false;
    };
    std::vector<Day> monthDays() const;

    std::optional<DateTime> rangeStart;
    std::optional<DateTime> rangeEnd;
    // The month shown; starts at the period's start, else the current month.
    int focusedYear = 0;
    int focusedMonth = 0;

private:
    bool has(const std::string& option) const;
    std::vector<std::string> _chosen;
};

}  // namespace vennari::history
