#include "app/features/calls/presentation/campaign_filter_choices.h"

#include <algorithm>

namespace vennari::history {

const std::vector<std::string>& CampaignFilterChoices::options() {
    static const std::vector<std::string> all{"All", "Active", "Inactive", "Draft"};
    return all;
}

CampaignFilterChoices CampaignFilterChoices::fromFilters(const CampaignFilters& f) {
    CampaignFilterChoices c;
    if (f.startDate && f.endDate) {
        c.rangeStart = f.startDate;
        c.rangeEnd = f.endDate;
    }
    if (f.isAll == true) {
        c._chosen = options();
        return c;
    }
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
    const auto& all = options();
    if (std::find(all.begin(), all.end(), option) == all.end() || has(option))
        return;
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
    std::erase(_chosen, option);
    if (_chosen.size() < 4)
        std::erase(_chosen, std::string("All"));
}

void CampaignFilterChoices::clear() {
    _chosen.clear();
    rangeStart.reset();
    rangeEnd.reset();
}

std::vector<std::string> CampaignFilterChoices::offered() const {
    std::vector<std::string> out;
    for (const auto& option : options())
        if (!has(option))
            out.push_back(option);
    return out;
}

bool CampaignFilterChoices::pending() const {
    return !_chosen.empty() || rangeStart || rangeEnd;
}

bool CampaignFilterChoices::canApply() const {
    return !_chosen.empty() || (rangeStart && rangeEnd);
}

CampaignFilters CampaignFilterChoices::applied(const CampaignFilters& current) const {
    CampaignFilters f;
    f.search = current.search;
    f.startDate = rangeStart;
    f.endDate = rangeEnd;
    if (has("All")) {
        f.isAll = true;
    } else if (has("Active") && has("Inactive")) {
        f.isAll = false;
        f.isDraft = false;
    } else if (has("Inactive")) {
        f.isAll = false;
        f.isActive = false;
        if (has("Draft"))
            f.isDraft = true;
    } else {
        f.isAll = false;
        if (has("Active"))
            f.isActive = true;
        if (has("Draft"))
            f.isDraft = true;
    }
    return f;
}

}  // namespace vennari::history
