#include "app/utils/restrictions/feature_restrictions.h"

#include <algorithm>

namespace vennari {
namespace {

bool enabled(const std::optional<user::UserPermissionSetting>& s) {
    return s && s->enabled.value_or(false);
}
bool enabled(const std::optional<CompanySetting>& s) {
    return s && s->enabled.value_or(false);
}

// Each restricted feature's key in the plan's restriction set and its name in the plan notice.
struct FeatureNames {
    RestrictedFeature feature;
    std::string_view key;
    const char* inNotice;
};
constexpr FeatureNames kFeatureNames[] = {
    {RestrictedFeature::mwb, "mwb", "Monitor Whisper Barge"},
    {RestrictedFeature::campaign, "campaign", "Outbound Calling Campaigns"},
    {RestrictedFeature::voicemailDrop, "voicemailDrop", "Voicemail Drop"},
    {RestrictedFeature::callSummary, "callSummary", "Call Summary"},
    {RestrictedFeature::crmContacts, "crmContacts", "CRM Based Contacts"},
    {RestrictedFeature::syncCallSummaryToCRM, "syncCallSummaryToCRM", "Call Summary"},
    {RestrictedFeature::teams, "teams", "Teams"},
};

const FeatureNames* namesOf(RestrictedFeature feature) {
    for (const auto& names : kFeatureNames)
        if (names.feature == feature)
            return &names;
    return nullptr;
}

}  // namespace

std::string_view restrictionKey(RestrictedFeature feature) {
    const auto* names = namesOf(feature);
    return names ? names->key : "teams";
}

std::optional<RestrictedFeature> restrictedFeatureOfKey(std::string_view key) {
    for (const auto& names : kFeatureNames)
        if (names.key == key)
            return names.feature;
    return std::nullopt;
}

std::string planRestrictionNotice(RestrictedFeature feature) {
    const auto* names = namesOf(feature);
    return std::string("The ") + (names ? names->inNotice : "") +
           " feature is not a part of your subscription plan. Please contact your administrator "
           "to upgrade your subscription.";
}

UserRole FeatureRestrictions::_getUserRole(const User& user) {
    std::string role = user.role;
    for (char& c : role)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    if (role == "ADMIN")
        return UserRole::admin;
    if (role == "SUPERVISOR")
        return UserRole::supervisor;
    return UserRole::agent;
}

bool FeatureRestrictions::isFeatureRestricted(const UserStateReader& userBloc,
                                              RestrictedFeature feature) {
    const auto user = userBloc.storedUser();
    if (!user)
        return true;
    switch (feature) {
        case RestrictedFeature::mwb: {
            if (_getUserRole(*user) == UserRole::agent)
                return true;
            const auto company = userBloc.company();
            return !(company && company->settings && enabled(company->settings->mwbSettings));
        }
        case RestrictedFeature::callSummary:
        case RestrictedFeature::syncCallSummaryToCRM: {
            const auto settings = userBloc.userSettings();
            return !(settings && enabled(settings->callSummary));
        }
        case RestrictedFeature::crmContacts:
            return !userBloc.isAccessToCRMContacts();
        case RestrictedFeature::campaign:
        case RestrictedFeature::voicemailDrop:
        case RestrictedFeature::teams:
            return false;
    }
    return false;
}

bool FeatureRestrictions::isPlanLevelRestriction(const UserStateReader& userBloc,
                                                 RestrictedFeature feature) {
    return isPlanLevelRestriction(userBloc.storedUser(), feature);
}

bool FeatureRestrictions::isPlanLevelRestriction(const std::optional<User>& user,
                                                 RestrictedFeature feature) {
    if (!user)
        return true;
    if (!user->product)
        return false;
    const auto& set = user->product->restrictionSet;
    return std::find(set.begin(), set.end(), restrictionKey(feature)) != set.end();
}

std::string FeatureRestrictions::getSubscriptionPlanName(const UserStateReader& userBloc) {
    const auto user = userBloc.storedUser();
    if (user && user->productName)
        return "the " + *user->productName;
    return getDefaultProductName(userBloc);
}

std::string FeatureRestrictions::getDefaultProductName(const UserStateReader& userBloc) {
    return userBloc.sourceLocale().find("UK") != std::string::npos ? "Starter UK" : "Starter US";
}

}  // namespace vennari
