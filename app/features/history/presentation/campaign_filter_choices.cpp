/*
 * Holds a draft of the campaign filters while the user edits it: a set of statuses, a period and
 * the month the calendar shows. It is filled from the list's filters, changed by taps, and turned
 * into a new filter value at the end. The status rules keep "All" together with the three single
 * statuses, and the conversion back relies on this by testing "All" first. Calendar work is done
 * on local year-month-day values, and moments in time appear only at the edges.
 */
#include "app/features/history/presentation/campaign_filter_choices.h"

#include <algorithm>
#include <chrono>

#include "app/utils/formatter.h"

namespace vennari::history {

const std::vector<std::string>& CampaignFilterChoices::options() {
    static const std::vector<std::string> all{"All", "Active", "Inactive", "Draft"};
    return all;
}

namespace {

using namespace std::chrono;

constexpr int kFirstYear = 2000;
constexpr int kLastYear = 2100;  // only its 1 January can be chosen

// Drops the time of day, so that moments can be compared as local calendar days.
year_month_day civilDay(DateTime t) {
    const CivilTime c = toLocalCivil(t);
    return year{c.year} / month{unsigned(c.month)} / day{unsigned(c.day)};
}

DateTime localMidnight(const year_month_day& d) {
    return fromLocalCivil({int(d.year()), int(unsigned(d.month())), int(unsigned(d.day()))});
}

bool selectable(const year_month_day& d) {
    return d >= year{kFirstYear} / January / 1 && d <= year{kLastYear} / January / 1;
}

}  // namespace

CampaignFilterChoices CampaignFilterChoices::fromFilters(const CampaignFilters& f, DateTime now) {
    CampaignFilterChoices c;
    // A period is taken over only when both ends are set; a single end is ignored and the sheet
    // opens without a period.
    if (f.startDate && f.endDate) {
        c.rangeStart = f.startDate;
        c.rangeEnd = f.endDate;
    }
    const CivilTime shown = toLocalCivil(c.rangeStart.value_or(now));
    // Keeps the shown month within the range the calendar can turn to. July 1995 opens as July
    // 2000, and March 2100 as January 2100, the only month of that last year.
    c.focusedYear = std::clamp(shown.year, kFirstYear, kLastYear);
    c.focusedMonth = c.focusedYear == kLastYear ? 1 : shown.month;
    // An explicit "all" wins, and the draft and active flags are then not read.
    if (f.isAll == true) {
        c._chosen = options();
        return c;
    }
    // The flags can be true, false or unset. An unset active flag chooses neither "Active" nor
    // "Inactive", and one filter value cannot bring back both.
    if (f.isDraft == true)
        c._chosen.push_back("Draft");
    if (f.isActive == true)
        c._chosen.push_back("Active");
    if (f.isActive == false)
        c._chosen.push_back("Inactive");
    return c;
}

bool CampaignFilterChoices::has(const std::string& option) const {
    return std::find(_chosen.begin(), _chosen.end(), option) != _chosen.end();
}

void CampaignFilterChoices::choose(const std::string& option) {
    // Unknown options and ones already chosen change nothing, so the list holds no duplicates and
    // its size can be used as a count.
    const auto& all = options();
    if (std::find(all.begin(), all.end(), option) == all.end() || has(option))
        return;
    // With "Active" and "Draft" chosen, adding "Inactive" completes the three statuses, so the
    // whole list including "All" is taken.
    if (option == "All" || _chosen.size() >= 2) {
        _chosen = all;
        return;
    }
    _chosen.push_back(option);
}

void CampaignFilterChoices::remove(const std::string& option) {
    if (option == "All") {
        _chosen.clear();
        return;
    }
    // Removing "Draft" from the full list leaves "All", "Active" and "Inactive". "All" must then
    // go too, or the choices would still be applied as all statuses.
    std::erase(_chosen, option);
    if (_chosen.size() < 4)
        std::erase(_chosen, std::string("All"));
}

void CampaignFilterChoices::clear() {
    _chosen.clear();
    rangeStart.reset();
    rangeEnd.reset();
}

void CampaignFilterChoices::tapDay(int y, int m, int d) {
    // Impossible dates such as 30 February fail the check below and are ignored, as are days
    // outside the selectable range.
    const year_month_day tapped = year{y} / month{unsigned(m)} / day{unsigned(d)};
    if (!tapped.ok() || !selectable(tapped))
        return;
    const DateTime start = localMidnight(tapped);
    // 86399 is 24 × 3600 − 1, the seconds from midnight to 23:59:59, so the last day belongs to
    // the period.
    const auto dayEnd = [](const year_month_day& last) {
        return localMidnight(last) + seconds(86399);
    };
    // A tap on a neighbouring month's day in the grid also turns the calendar to that month.
    focusedYear = y;
    focusedMonth = m;
    // A period begun and not ended: this day ends it, or starts it earlier.
    if (rangeStart && !rangeEnd) {
        // Compares days, not moments, so a start that carries a time of day still matches its own
        // day.
        const year_month_day first = civilDay(*rangeStart);
        // With 10 May begun, a tap on 4 May gives 4 May to the end of 10 May: the old start
        // becomes the last day. A second tap on 10 May itself gives a period of one day.
        if (tapped < first) {
            rangeEnd = dayEnd(first);
            rangeStart = start;
        } else {
            rangeEnd = dayEnd(tapped);
        }
        return;
    }
    // Reached with no period or a complete one; either way the tapped day begins a new period with
    // no end yet.
    rangeStart = start;
    rangeEnd.reset();
}

bool CampaignFilterChoices::canTurn(int delta) const {
    // Month arithmetic carries into the year: December 2026 plus one is January 2027.
    const year_month target = year{focusedYear} / month{unsigned(focusedMonth)} + months{delta};
    return target >= year{kFirstYear} / January && target <= year{kLastYear} / January;
}

void CampaignFilterChoices::turnMonth(int delta) {
    if (!canTurn(delta))
        return;
    const year_month target = year{focusedYear} / month{unsigned(focusedMonth)} + months{delta};
    focusedYear = int(target.year());
    focusedMonth = int(unsigned(target.month()));
}

void CampaignFilterChoices::clearPeriod() {
    rangeStart.reset();
    rangeEnd.reset();
}

std::string CampaignFilterChoices::periodText() const {
    if (!rangeStart || !rangeEnd)
        return {};
    return Formatter::dateFormatWithMonthDayYear(rangeStart) + " - " +
           Formatter::dateFormatWithMonthDayYear(rangeEnd);
}

std::string CampaignFilterChoices::monthTitle() const {
    static const char* const names[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
    // The month is 0 until the choices are built from filters, and the title is then empty.
    if (focusedMonth < 1 || focusedMonth > 12)
        return {};
    return std::string(names[focusedMonth - 1]) + " " + std::to_string(focusedYear);
}

std::vector<CampaignFilterChoices::Day> CampaignFilterChoices::monthDays() const {
    std::vector<Day> out;
    if (focusedMonth < 1 || focusedMonth > 12)
        return out;
    const year_month shown = year{focusedYear} / month{unsigned(focusedMonth)};
    // December 2026 begins on a Tuesday, encoded as 2 with Sunday as 0, so its grid starts two
    // days earlier, on 29 November.
    const sys_days first{shown / 1};
    // Weeks start on Sunday.
    const sys_days gridStart = first - days{weekday{first}.c_encoding()};
    std::optional<year_month_day> from, to;
    if (rangeStart)
        from = civilDay(*rangeStart);
    if (rangeEnd)
        to = civilDay(*rangeEnd);
    // A month needs at most 6 leading days plus 31 of its own, 37 cells, so 42 always hold it and
    // the grid keeps the same height. For December 2026 the last cell is 9 January 2027.
    for (int i = 0; i < 42; ++i) {
        const sys_days cell = gridStart + days{i};
        const year_month_day d{cell};
        const unsigned wd = weekday{cell}.c_encoding();
        Day entry;
        entry.year = int(d.year());
        entry.month = int(unsigned(d.month()));
        entry.day = int(unsigned(d.day()));
        entry.inMonth = d.year() == shown.year() && d.month() == shown.month();
        entry.weekend = wd == 0 || wd == 6;
        entry.selectable = selectable(d);
        entry.rangeStart = from && d == *from;
        entry.rangeEnd = to && d == *to;
        // Strictly between the ends, which have their own flags. A period of one day sets both end
        // flags on one cell and this on none.
        entry.inRange = from && to && d > *from && d < *to;
        out.push_back(entry);
    }
    return out;
}

std::vector<std::string> CampaignFilterChoices::offered() const {
    std::vector<std::string> out;
    // Walks the fixed list rather than the choices, so the options keep the sheet's order whatever
    // order they were chosen in.
    for (const auto& option : options())
        if (!has(option))
            out.push_back(option);
    return out;
}

bool CampaignFilterChoices::pending() const {
    // A period with only its start set counts here but not for applying, so a half-picked period
    // can be cleared but cannot be applied by itself.
    return !_chosen.empty() || rangeStart || rangeEnd;
}

bool CampaignFilterChoices::canApply() const {
    return !_chosen.empty() || (rangeStart && rangeEnd);
}

CampaignFilters CampaignFilterChoices::applied(const CampaignFilters& current) const {
    // Starts from fresh filters and carries over only the search; the statuses and period come
    // from the choices.
    CampaignFilters f;
    f.search = current.search;
    f.startDate = rangeStart;
    f.endDate = rangeEnd;
    if (has("All")) {
        f.isAll = true;
    } else if (has("Active") && has("Inactive")) {
        // The active flag stays unset because both of its values are wanted, and drafts are
        // excluded by an explicit false.
        f.isAll = false;
        f.isDraft = false;
    } else if (has("Inactive")) {
        f.isAll = false;
        f.isActive = false;
        if (has("Draft"))
            f.isDraft = true;
    } else {
        // Covers "Active", "Draft", both or no status. A flag is set only for a chosen status, so
        // "Active" alone leaves the draft flag as a fresh filter has it.
        f.isAll = false;
        if (has("Active"))
            f.isActive = true;
        if (has("Draft"))
            f.isDraft = true;
    }
    return f;
}

}  // namespace vennari::history
