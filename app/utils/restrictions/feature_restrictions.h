#pragma once
// FeatureRestrictions: whether a feature is withheld from the signed-in user by role and
// settings, or by the plan. Reads the stored user afresh on every call, through the user state
// holder's reader; nothing is cached here.
#include <optional>
#include <string>
#include <string_view>

#include "app/features/auth/company/domain/entities/company.h"
#include "app/features/auth/user/domain/entities/user.h"

namespace vennari {

// What the restriction checks and the plan texts read of the user state holder. Each call reads
// the local store again.
class UserStateReader {
public:
    virtual ~UserStateReader() = default;
    virtual std::optional<User> storedUser() const = 0;
    virtual std::optional<Company> company() const = 0;
    virtual std::optional<user::UserSettings> userSettings() const = 0;
    virtual bool isAccessToCRMContacts() const = 0;
    virtual std::string sourceLocale() const = 0;
};

enum class RestrictedFeature {
    mwb,
    campaign,
    voicemailDrop,
    callSummary,
    crmContacts,
    syncCallSummaryToCRM,
    teams
};

enum class UserRole { admin, supervisor, agent };

// The restriction key of a feature ("mwb", "campaign", ...).
std::string_view restrictionKey(RestrictedFeature feature);
// The feature whose restriction key is `key`; none for an unknown key.
std::optional<RestrictedFeature> restrictedFeatureOfKey(std::string_view key);
// What a tap on a control of a feature the plan lacks answers: "The Call Summary feature is not
// a part of your subscription plan. Please contact your administrator to upgrade your
// subscription.", with the feature's name.
std::string planRestrictionNotice(RestrictedFeature feature);

class FeatureRestrictions {
public:
    // By role and settings; true when no user is stored.
    static bool isFeatureRestricted(const UserStateReader& userBloc, RestrictedFeature feature);
    // By the plan: true when no user is stored or the user's product restriction set lists the
    // feature's key; a user without a product is restricted from nothing.
    static bool isPlanLevelRestriction(const UserStateReader& userBloc, RestrictedFeature feature);
    // The same rule over a stored user already read (none: restricted).
    static bool isPlanLevelRestriction(const std::optional<User>& user, RestrictedFeature feature);
    static std::string getSubscriptionPlanName(const UserStateReader& userBloc);
    static std::string getDefaultProductName(const UserStateReader& userBloc);

private:
    static UserRole _getUserRole(const User& user);
};

}  // namespace vennari
