#pragma once
// PlanFeatureFormatter: the texts and numbers of the subscription details view.
#include <cstdint>
#include <string>
#include <vector>

#include "app/utils/restrictions/feature_restrictions.h"

namespace vennari {

class PlanFeatureFormatter {
public:
    static std::string getUpSellFeatures(const UserStateReader& userBloc);
    static std::string getFormattedFeatures(const std::vector<std::string>& keys);

    // 0 or false when the product, the allowance or its part is absent.
    static std::int64_t nationalCallingMinutes(const UserStateReader& userBloc);
    static std::int64_t internationalCallingMinutes(const UserStateReader& userBloc);
    static std::int64_t nationalSmsCount(const UserStateReader& userBloc);
    static std::int64_t internationalSmsCount(const UserStateReader& userBloc);
    static bool isUnlimtedNationalCallPlan(const UserStateReader& userBloc);
    static bool isUnlimtedInternationalCallPlan(const UserStateReader& userBloc);
    static bool isUnlimitedNationalSmsPlan(const UserStateReader& userBloc);
    static bool isUnlimitedInternationalSmsPlan(const UserStateReader& userBloc);
    static std::int64_t internationalCallAllowanceCountryCount(const UserStateReader& userBloc);
};

}  // namespace vennari
