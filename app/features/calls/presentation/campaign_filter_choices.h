// The campaign filter sheet's choices until Apply: the chosen statuses ("All", "Active",
// "Inactive", "Draft") and the campaign period, read from the list's filters when the sheet
// opens and turned back into the list's filters on Apply. A plain value; UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/features/campaigns/presentation/bloc/campaign_bloc.h"

namespace vennari::history {

class CampaignFilterChoices {
public:
    // The four options in the order the sheet offers them.
    static const std::vector<std::string>& options();
    // The sheet's start from the filters of a loaded list.
    static CampaignFilterChoices fromFilters(const CampaignFilters& filters);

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

    std::optional<DateTime> rangeStart;
    std::optional<DateTime> rangeEnd;

private:
    bool has(const std::string& option) const;
    std::vector<std::string> _chosen;
};

}  // namespace vennari::history
