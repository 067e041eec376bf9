#include "app/utils/restrictions/plan_feature_formatter.h"

#include <map>

namespace vennari {
namespace {

std::string displayName(const std::string& key) {
    static const std::map<std::string, std::string, std::less<>> names = {
        {"mwb", "Monitor Whisper Barge"},      {"campaign", "Outbound Calling Campaigns"},
        {"voicemailDrop", "Voicemail Drop"},   {"callSummary", "AI Call Summary"},
        {"crmContacts", "CRM Based Contacts"}, {"teams", "Teams"}};
    const auto it = names.find(key);
    return it == names.end() ? std::string() : it->second;
}

std::optional<user::Product> productOf(const UserStateReader& userBloc) {
    auto u = userBloc.storedUser();
    if (!u || !u->product)
        return std::nullopt;
    return std::move(u->product);
}

const user::NationalAllowance* national(const std::optional<user::Allowance>& a) {
    return a && a->national ? &*a->national : nullptr;
}
const user::InternationalAllowance* international(const std::optional<user::Allowance>& a) {
    return a && a->international ? &*a->international : nullptr;
}

using AllowanceKind = std::optional<user::Allowance> user::Product::*;

// What `read` makes of one allowance of the user's product (its calls or its SMS, national or
// international); it is given none when the product or the allowance is missing.
template <class Scope, class Read>
auto readAllowance(const UserStateReader& userBloc, AllowanceKind kind,
                   const Scope* (*scope)(const std::optional<user::Allowance>&), Read read) {
    const auto product = productOf(userBloc);
    return read(product ? scope(*product.*kind) : nullptr);
}

// What the plan texts read of an allowance, for either scope.
constexpr auto allowanceValue = [](const auto* a) -> std::int64_t {
    return a ? a->allowanceValue.value_or(0) : 0;
};
constexpr auto unlimited = [](const auto* a) {
    return a && a->isAllowanceUnlimited.value_or(false);
};

}  // namespace

std::string PlanFeatureFormatter::getUpSellFeatures(const UserStateReader& userBloc) {
    const auto p = productOf(userBloc);
    if (!p)
        return "More advanced features are available.";
    return getFormattedFeatures(p->restrictionSet);
}

std::string PlanFeatureFormatter::getFormattedFeatures(const std::vector<std::string>& keys) {
    std::string joined;
    const std::size_t n = keys.size();
    for (std::size_t i = 0; i < n; ++i) {
        joined += displayName(keys[i]);
        if (i + 2 == n)
            joined += ", and ";
        else if (i + 1 < n)
            joined += ", ";
    }
    if (joined.empty())
        return "All features are available to you in the Vennari app.";
    return "Some features like " + joined +
           " are not available. You may want to contact your administrator to upgrade your plan.";
}

std::int64_t PlanFeatureFormatter::nationalCallingMinutes(const UserStateReader& u) {
    return readAllowance(u, &user::Product::callsAllowance, national, allowanceValue);
}

std::int64_t PlanFeatureFormatter::internationalCallingMinutes(const UserStateReader& u) {
    return readAllowance(u, &user::Product::callsAllowance, international, allowanceValue);
}

std::int64_t PlanFeatureFormatter::nationalSmsCount(const UserStateReader& u) {
    return readAllowance(u, &user::Product::smsAllowance, national, allowanceValue);
}

std::int64_t PlanFeatureFormatter::internationalSmsCount(const UserStateReader& u) {
    return readAllowance(u, &user::Product::smsAllowance, international, allowanceValue);
}

bool PlanFeatureFormatter::isUnlimtedNationalCallPlan(const UserStateReader& u) {
    return readAllowance(u, &user::Product::callsAllowance, national, unlimited);
}

bool PlanFeatureFormatter::isUnlimtedInternationalCallPlan(const UserStateReader& u) {
    return readAllowance(u, &user::Product::callsAllowance, international, unlimited);
}

bool PlanFeatureFormatter::isUnlimitedNationalSmsPlan(const UserStateReader& u) {
    return readAllowance(u, &user::Product::smsAllowance, national, unlimited);
}

bool PlanFeatureFormatter::isUnlimitedInternationalSmsPlan(const UserStateReader& u) {
    return readAllowance(u, &user::Product::smsAllowance, international, unlimited);
}

std::int64_t PlanFeatureFormatter::internationalCallAllowanceCountryCount(
    const UserStateReader& u) {
    return readAllowance(u, &user::Product::callsAllowance, international,
                         [](const auto* a) -> std::int64_t {
                             return a ? std::int64_t(a->callingCountryCodes.size()) : 0;
                         });
}

}  // namespace vennari
