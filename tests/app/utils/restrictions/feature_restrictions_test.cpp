#include "app/utils/restrictions/feature_restrictions.h"

#include <gtest/gtest.h>

#include "app/cache/product_cache.h"
#include "app/utils/restrictions/plan_feature_formatter.h"

namespace vennari {
namespace {

// The user state holder as the restrictions read it: what the local store holds now.
class FakeUserState : public UserStateReader {
public:
    std::optional<User> user;
    std::optional<Company> companyValue;
    bool crmAccess = false;
    std::string locale = "en-US";

    std::optional<User> storedUser() const override { return user; }
    std::optional<Company> company() const override { return companyValue; }
    std::optional<user::UserSettings> userSettings() const override {
        return user ? user->userSettings : std::nullopt;
    }
    bool isAccessToCRMContacts() const override { return crmAccess; }
    std::string sourceLocale() const override { return locale; }
};

constexpr RestrictedFeature kAll[] = {
    RestrictedFeature::mwb,           RestrictedFeature::campaign,
    RestrictedFeature::voicemailDrop, RestrictedFeature::callSummary,
    RestrictedFeature::crmContacts,   RestrictedFeature::syncCallSummaryToCRM,
    RestrictedFeature::teams};

User userWithRole(std::string role) {
    User u;
    u.id = "u-1";
    u.role = std::move(role);
    return u;
}

Company companyWithMwb(std::optional<bool> enabled) {
    Company c{.name = "Acme", .timezone = "UTC"};
    c.settings = Settings{};
    if (enabled)
        c.settings->mwbSettings = CompanySetting{*enabled};
    return c;
}

TEST(FeatureRestrictionsTest, NoStoredUserRestrictsEverything) {
    const FakeUserState state;
    for (auto f : kAll) {
        EXPECT_TRUE(FeatureRestrictions::isFeatureRestricted(state, f)) << restrictionKey(f);
        EXPECT_TRUE(FeatureRestrictions::isPlanLevelRestriction(state, f)) << restrictionKey(f);
    }
}

TEST(FeatureRestrictionsTest, PlanRestrictionFollowsTheRestrictionSet) {
    FakeUserState state;
    state.user = userWithRole("ADMIN");
    for (auto f : kAll)
        EXPECT_FALSE(FeatureRestrictions::isPlanLevelRestriction(state, f)) << restrictionKey(f);
    state.user->product = user::Product{.id = "p-1", .restrictionSet = {"teams", "crmContacts"}};
    for (auto f : kAll) {
        const bool listed = f == RestrictedFeature::teams || f == RestrictedFeature::crmContacts;
        EXPECT_EQ(FeatureRestrictions::isPlanLevelRestriction(state, f), listed)
            << restrictionKey(f);
    }
}

TEST(FeatureRestrictionsTest, RolesAndSettings) {
    struct Row {
        const char* role;
        std::optional<bool> companyMwb;
        bool hasSettings;
        bool restricted;
    };
    const Row rows[] = {
        {"ADMIN", std::nullopt, false, true}, {"admin", true, true, false},
        {"Supervisor", true, true, false},    {"SUPERVISOR", false, true, true},
        {"AGENT", true, true, true},          {"MANAGER", true, true, true},
    };
    for (const auto& r : rows) {
        FakeUserState state;
        state.user = userWithRole(r.role);
        if (r.hasSettings)
            state.companyValue = companyWithMwb(r.companyMwb);
        EXPECT_EQ(FeatureRestrictions::isFeatureRestricted(state, RestrictedFeature::mwb),
                  r.restricted)
            << r.role;
    }
    FakeUserState state;
    state.user = userWithRole("AGENT");
    EXPECT_TRUE(FeatureRestrictions::isFeatureRestricted(state, RestrictedFeature::callSummary));
    state.user->userSettings = user::UserSettings{};
    state.user->userSettings->callSummary = user::UserPermissionSetting{true};
    EXPECT_FALSE(FeatureRestrictions::isFeatureRestricted(state, RestrictedFeature::callSummary));
    EXPECT_FALSE(
        FeatureRestrictions::isFeatureRestricted(state, RestrictedFeature::syncCallSummaryToCRM));
    EXPECT_TRUE(FeatureRestrictions::isFeatureRestricted(state, RestrictedFeature::crmContacts));
    state.crmAccess = true;
    EXPECT_FALSE(FeatureRestrictions::isFeatureRestricted(state, RestrictedFeature::crmContacts));
    for (auto f :
         {RestrictedFeature::campaign, RestrictedFeature::voicemailDrop, RestrictedFeature::teams})
        EXPECT_FALSE(FeatureRestrictions::isFeatureRestricted(state, f));
}

TEST(FeatureRestrictionsTest, PlanNames) {
    FakeUserState state;
    state.locale = "en-UK";
    EXPECT_EQ(FeatureRestrictions::getSubscriptionPlanName(state), "Starter UK");
    state.locale = "en-GB";
    EXPECT_EQ(FeatureRestrictions::getDefaultProductName(state), "Starter US");
    state.user = userWithRole("AGENT");
    state.user->productName = "Pro Plan";
    EXPECT_EQ(FeatureRestrictions::getSubscriptionPlanName(state), "the Pro Plan");
}

TEST(PlanFeatureFormatterTest, FeatureTexts) {
    const std::string closing =
        " are not available. You may want to contact your administrator to upgrade your plan.";
    EXPECT_EQ(PlanFeatureFormatter::getFormattedFeatures({"mwb"}),
              "Some features like Monitor Whisper Barge" + closing);
    EXPECT_EQ(PlanFeatureFormatter::getFormattedFeatures({"mwb", "teams"}),
              "Some features like Monitor Whisper Barge, and Teams" + closing);
    EXPECT_EQ(PlanFeatureFormatter::getFormattedFeatures({"mwb", "campaign", "teams"}),
              "Some features like Monitor Whisper Barge, Outbound Calling Campaigns, and Teams" +
                  closing);
    EXPECT_EQ(PlanFeatureFormatter::getFormattedFeatures({}),
              "All features are available to you in the Vennari app.");
    EXPECT_EQ(PlanFeatureFormatter::getFormattedFeatures({"syncCallSummaryToCRM"}),
              "All features are available to you in the Vennari app.");
    FakeUserState state;
    EXPECT_EQ(PlanFeatureFormatter::getUpSellFeatures(state),
              "More advanced features are available.");
    state.user = userWithRole("AGENT");
    EXPECT_EQ(PlanFeatureFormatter::getUpSellFeatures(state),
              "More advanced features are available.");
    state.user->product = user::Product{.id = "p", .restrictionSet = {"callSummary"}};
    EXPECT_EQ(PlanFeatureFormatter::getUpSellFeatures(state),
              "Some features like AI Call Summary" + closing);
}

TEST(PlanFeatureFormatterTest, Allowances) {
    FakeUserState state;
    EXPECT_EQ(PlanFeatureFormatter::nationalCallingMinutes(state), 0);
    EXPECT_FALSE(PlanFeatureFormatter::isUnlimitedNationalSmsPlan(state));
    state.user = userWithRole("AGENT");
    user::Product p{.id = "p"};
    p.callsAllowance =
        user::Allowance{user::NationalAllowance{{"+1"}, true, 500},
                        user::InternationalAllowance{{"44", "33", "49"}, std::nullopt, 60}};
    p.smsAllowance =
        user::Allowance{std::nullopt, user::InternationalAllowance{{}, true, std::nullopt}};
    state.user->product = p;
    EXPECT_EQ(PlanFeatureFormatter::nationalCallingMinutes(state), 500);
    EXPECT_EQ(PlanFeatureFormatter::internationalCallingMinutes(state), 60);
    EXPECT_TRUE(PlanFeatureFormatter::isUnlimtedNationalCallPlan(state));
    EXPECT_FALSE(PlanFeatureFormatter::isUnlimtedInternationalCallPlan(state));
    EXPECT_EQ(PlanFeatureFormatter::internationalCallAllowanceCountryCount(state), 3);
    EXPECT_EQ(PlanFeatureFormatter::nationalSmsCount(state), 0);
    EXPECT_EQ(PlanFeatureFormatter::internationalSmsCount(state), 0);
    EXPECT_FALSE(PlanFeatureFormatter::isUnlimitedNationalSmsPlan(state));
    EXPECT_TRUE(PlanFeatureFormatter::isUnlimitedInternationalSmsPlan(state));
}

// A tap on a control the plan lacks names the feature; the restriction keys name the features
// both ways, and an unknown key names none.
TEST(PlanRestrictionNotice, NamesTheFeatureByItsKey) {
    const std::pair<const char*, const char*> cases[] = {
        {"mwb", "Monitor Whisper Barge"},
        {"campaign", "Outbound Calling Campaigns"},
        {"voicemailDrop", "Voicemail Drop"},
        {"callSummary", "Call Summary"},
        {"crmContacts", "CRM Based Contacts"},
        {"syncCallSummaryToCRM", "Call Summary"},
        {"teams", "Teams"},
    };
    for (const auto& [key, name] : cases) {
        const auto feature = restrictedFeatureOfKey(key);
        ASSERT_TRUE(feature) << key;
        EXPECT_EQ(restrictionKey(*feature), key);
        EXPECT_EQ(planRestrictionNotice(*feature),
                  std::string("The ") + name +
                      " feature is not a part of your subscription plan. Please contact your "
                      "administrator to upgrade your subscription.");
    }
    EXPECT_FALSE(restrictedFeatureOfKey("Mwb"));
    EXPECT_FALSE(restrictedFeatureOfKey(""));
}

TEST(ProductCacheTest, OneProductPerIdUntilCleared) {
    auto& cache = ProductCache::instance();
    cache.clearCache();
    int builds = 0;
    auto build = [&builds] {
        ++builds;
        return user::Product{.id = "p-1", .restrictionSet = {"teams"}};
    };
    EXPECT_EQ(cache.getProduct("p-1", "p-2", build), nullptr);  // stored product of another id
    EXPECT_EQ(builds, 0);
    const auto first = cache.getProduct("p-1", "p-1", build);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->restrictionSet, std::vector<std::string>{"teams"});
    EXPECT_EQ(cache.getProduct("p-1", "p-1", build), first);
    EXPECT_EQ(cache.getProduct("p-1", "other", nullptr),
              first);  // cached: the stored record is not read
    EXPECT_EQ(builds, 1);
    cache.clearCache();
    EXPECT_NE(cache.getProduct("p-1", "p-1", build), first);
    EXPECT_EQ(builds, 2);
    cache.clearCache();
}

}  // namespace
}  // namespace vennari
