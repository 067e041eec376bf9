// The user state holder's pure parts: the conversion of the service user, the choice of the SIP
// account, the presence conversions, the order of phone numbers, and the getters over a real
// store in a temporary folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/core/state/posted_outcome.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/services/client.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/user_service.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

// Fills in only the type name, the id and the role. Everything else stays value-initialised, so
// the optional parts count as not sent. Tests add just the fields they examine; HeldUserService
// adds credentials to make the user publishable.
graphql::User serviceUser() {
    graphql::User u{};
    u.typeName = "User";
    u.id = "u1";
    u.role = graphql::UserRole::AGENT;
    return u;
}

// Every test gets its own folder, a fresh AppStorage singleton and a bloc built on both. The bloc
// holds raw pointers to the store and to the two streams, so TearDown destroys it before any of
// them goes away.
class UserBlocTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();
    // Handed to the bloc by address in dependencies(). They are declared before the bloc, so they
    // would outlive it even through plain member destruction.
    BroadcastStream<bool> connectivity;
    BroadcastStream<graphql::MutationUserResult> ddi;
    std::unique_ptr<UserBloc> bloc;

    void SetUp() override {
        // The variable has to point at the temporary folder before AppStorage::instance() builds
        // the new store below, or the databases would be created in the real data folder of
        // whoever runs the tests.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        ProductCache::instance().clearCache();
        auto& store = AppStorage::instance();
        // Three empty callbacks swallow whatever the store reports, so nothing needs a logger
        // here.
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        // Creating the databases is a coroutine. runTask drives it to its end, with ten seconds at
        // most, so the bloc on the next line starts on a store that is ready.
        test::runTask(store.createDatabases(), 10s);
        bloc = std::make_unique<UserBloc>(dependencies());
        // A static hook, shared by all blocs, that stands in for the machine's own locale. It uses
        // an underscore on purpose of the locale tests: sourceLocale() is expected to give "de-DE"
        // for it. Being static, it must be cleared again in TearDown.
        UserBloc::platformLocale = [] { return std::string("de_DE"); };
    }
    // Online, over this test's store and streams, with no feeds, credentials or analytics.
    UserBloc::Dependencies dependencies() {
        // Returned by value, so a test can replace single entries, such as isOnline or
        // userService, and build its own bloc from the rest. No AppBloc and no time-out stream are
        // set, so announcements to the application cannot be observed in this fixture.
        UserBloc::Dependencies d;
        d.storage = &AppStorage::instance();
        d.isOnline = [] { return true; };
        d.connectivity = &connectivity;
        d.ddiUpdates = &ddi;
        d.initializeSubscriptions = []() -> QCoro::Task<> { co_return; };
        // Replaces the saving of the backup account. CredentialsManager is never set up in this
        // fixture, so a test that publishes a SIP account must not reach it.
        d.saveBackupCredentials = [](user::Credentials) -> QCoro::Task<> { co_return; };
        d.identifyUser = [](const User&) {};
        d.track = [](const std::string&) {};
        return d;
    }
    void TearDown() override {
        // The bloc goes first because it points at the AppStorage instance that is reset two lines
        // below. The environment variable is removed last, once nothing uses the folder any more.
        bloc.reset();
        UserBloc::platformLocale = nullptr;
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    // Builds the record from scratch on every call. A setting that the callback leaves out is
    // therefore absent, not carried over from the previous call, and tests rely on this to turn a
    // setting back into "not stored".
    void storeUser(const std::function<void(user::User&)>& change) {
        user::User u;
        u.id = "u1";
        u.role = "AGENT";
        // Created before the callback runs, so callbacks may dereference userSettings without
        // checking it.
        u.userSettings = user::UserSettings{};
        change(u);
        AppStorage::instance().saveUser(users::toRUser(u));
    }
    // The company's counterpart of storeUser: a complete new record each time, with settings
    // present but empty until the callback fills them.
    void storeCompany(const std::function<void(Company&)>& change) {
        Company c;
        c.id = "c1";
        c.name = "Co";
        c.timezone = "UTC";
        c.settings = Settings{};
        change(c);
        AppStorage::instance().saveCompany(toRCompany(c));
    }
};

TEST_F(UserBlocTest, AServiceUserWithoutSettingsNumbersOrCredentialsGetsTheDefaults) {
    const User u = UserBloc::convertSchemaUserToDomain(serviceUser());
    EXPECT_EQ(u.role, "AGENT");
    ASSERT_TRUE(u.userSettings);
    const auto& s = *u.userSettings;
    // The settings have no id of their own in the service's answer here; they take the user's.
    EXPECT_EQ(s.id, "u1");
    // Dereferencing without a check is part of the expectation: the conversion must create these
    // settings as switched off rather than leave them absent.
    EXPECT_EQ(s.callRecording->enabled, false);
    EXPECT_EQ(s.kestraCall->enabled, false);
    EXPECT_EQ(s.sms, false);
    EXPECT_EQ(s.c2cOutboundCallDevice, "SOFTPHONE");
    EXPECT_TRUE(s.exceptionList.empty() && s.smsNumbers.empty() && s.trustedList.empty());
    // The default number exists even when none was sent, with empty texts and inactive, so readers
    // may dereference it. The SIP pair and the image below follow the same rule: present but
    // blank.
    ASSERT_TRUE(u.defaultPhoneNumber);
    EXPECT_EQ(u.defaultPhoneNumber->id, "");
    EXPECT_EQ(u.defaultPhoneNumber->routingType, "");
    EXPECT_FALSE(u.defaultPhoneNumber->active);
    EXPECT_EQ(u.sipCredentials, (user::SipCredentials{"", ""}));
    ASSERT_TRUE(u.image);
    EXPECT_EQ(u.image->url, "");
    // The conversion leaves these three unset. Code that saves a converted user must therefore
    // take them from the stored record, or saving would erase them; the two identity tests further
    // down check that.
    EXPECT_FALSE(u.customerId || u.status || u.presenceStatus);
}

TEST_F(UserBlocTest, TheConversionKeepsValidCredentialsForwardsAllowancesAndANewImageAddress) {
    graphql::User s = serviceUser();
    s.image = graphql::Image{"https://img/a.png", "me"};
    graphql::Credentials good{"u", "p", graphql::DeviceType::windows, std::nullopt};
    graphql::Credentials noPassword{"u2", std::nullopt, graphql::DeviceType::ios, std::nullopt};
    // The account without a password stands first, so the single account left over proves that it
    // was filtered out and not merely outranked.
    s.credentials = {noPassword, good};
    graphql::UserSettings settings{};
    settings.alwaysForward = graphql::UserPermissionAlwaysForward{
        true, graphql::UserPermissionForwardType::EXTERNAL_NUMBER, "+1555", std::nullopt,
        std::nullopt};
    // Switched on but sent without a kind. This becomes the text "null" in the result, which
    // differs from a forward that is missing altogether: that one is off and has no kind at all.
    settings.ifBusyForward = graphql::UserPermissionForward{
        true, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    s.userSettings = settings;
    graphql::Product product{};
    product.restrictionSet = std::vector<std::optional<std::string>>{"mwb", std::nullopt, "teams"};
    graphql::SMSAllowanceType sms{};
    // The missing list entry is dropped, leaving "+1". The flag was not sent and reads false. The
    // value "abc" is not a number and ends up absent, not zero.
    sms.national = graphql::National{std::vector<std::optional<std::string>>{"+1", std::nullopt},
                                     std::nullopt, "abc"};
    // No value was sent for this part, and the expected result is 0, unlike the unreadable
    // national value, which stays absent. A reader must not treat the two cases alike.
    sms.international = graphql::International{std::vector<std::optional<std::string>>{"44", "49"},
                                               true, std::nullopt};
    product.smsAllowance = sms;
    // Only the international part is sent. The national part must stay absent instead of being
    // filled with defaults, the missing list becomes an empty one, and the text "120" becomes the
    // number 120.
    product.callsAllowance = graphql::CallsAllowanceType{
        std::nullopt, graphql::International{std::nullopt, false, "120"}};
    s.product = product;

    // Converted twice because the picture address gets a number that may differ from one
    // conversion to the next. The loop below checks the range for both results and does not
    // require them to differ.
    const User a = UserBloc::convertSchemaUserToDomain(s);
    const User b = UserBloc::convertSchemaUserToDomain(s);
    ASSERT_EQ(a.credentials.size(), 1u);
    EXPECT_EQ(a.credentials[0].deviceType, "windows");
    EXPECT_EQ(a.userSettings->alwaysForward->type, "UserPermissionForwardType.EXTERNAL_NUMBER");
    EXPECT_EQ(a.userSettings->alwaysForward->externalPhoneNumber, "+1555");
    EXPECT_EQ(a.userSettings->ifBusyForward->type, "null");
    EXPECT_EQ(a.product->restrictionSet, (std::vector<std::string>{"mwb", "teams"}));
    // Each allowance part keeps its own list, its flag (off when not sent) and its value.
    const auto& smsAllowance = *a.product->smsAllowance;
    EXPECT_EQ(smsAllowance.national->phoneNumberPrefixes, (std::vector<std::string>{"+1"}));
    EXPECT_EQ(smsAllowance.national->isAllowanceUnlimited, false);
    EXPECT_FALSE(smsAllowance.national->allowanceValue);
    EXPECT_EQ(smsAllowance.international->callingCountryCodes,
              (std::vector<std::string>{"44", "49"}));
    EXPECT_EQ(smsAllowance.international->isAllowanceUnlimited, true);
    EXPECT_EQ(smsAllowance.international->allowanceValue, 0);
    const auto& callsAllowance = *a.product->callsAllowance;
    EXPECT_FALSE(callsAllowance.national);
    EXPECT_TRUE(callsAllowance.international->callingCountryCodes.empty());
    EXPECT_EQ(callsAllowance.international->allowanceValue, 120);
    for (const User* u : {&a, &b}) {
        const std::string& url = u->image->url;
        // rfind with position 0 only matches at the very start, so this is a prefix test. It is an
        // ASSERT because the next step depends on it.
        ASSERT_EQ(url.rfind("https://img/a.png?v=", 0), 0u) << url;
        const int v = std::stoi(url.substr(20));
        EXPECT_GE(v, 100);
        EXPECT_LE(v, 99999);
    }
    // A forward the service leaves out is off, without a kind.
    s.userSettings->ifBusyForward = std::nullopt;
    // The comparison covers the whole structure: a kind of "null", as in the case above, would
    // make it fail.
    EXPECT_EQ(UserBloc::convertSchemaUserToDomain(s).userSettings->ifBusyForward,
              (user::UserPermissionForward{.enabled = false}));
    // A picture given as a data address is the picture itself: it is kept as it came.
    const std::string inline_ = "data:image/png;base64,iVBORw0KGgo=";
    s.image->url = inline_;
    EXPECT_EQ(UserBloc::convertSchemaUserToDomain(s).image->url, inline_);
}

TEST_F(UserBlocTest, TheCompanysForwardsKeepTheirTargetsAndOnlyTheBusyOneAWaitingTime) {
    graphql::Company c{};
    c.id = "c1";
    c.settings.alwaysForward = graphql::CompanySettingAlwaysForward{
        true, graphql::CompanySettingForwardType::TEAM, "+1555", "t1", "m1"};
    // This type carries a waiting time between the kind and the phone number, which
    // CompanySettingAlwaysForward lacks. The positions of the values therefore differ from the
    // initialiser above, and "t2" is the team.
    c.settings.ifBusyForward = graphql::CompanySettingForward{
        true, std::nullopt, std::nullopt, std::nullopt, "t2", std::nullopt};
    c.settings.ifNoAnswerForward = graphql::CompanySettingForward{
        false, graphql::CompanySettingForwardType::TEAMMATE, 30, std::nullopt, std::nullopt, "m3"};
    // The settings are copied out of the temporary company, so the references taken below stay
    // valid until the end of the test.
    const Settings s = *UserBloc::companyFromService(c).settings;
    const auto& always = *s.alwaysForward;
    EXPECT_TRUE(always.enabled);
    EXPECT_EQ(always.type, "CompanySettingForwardType.TEAM");
    EXPECT_EQ(always.externalPhoneNumber, "+1555");
    EXPECT_EQ(always.teamId, "t1");
    EXPECT_EQ(always.teammateId, "m1");
    const auto& busy = *s.ifBusyForward;
    EXPECT_TRUE(busy.enabled);
    EXPECT_EQ(busy.type, "null");
    EXPECT_EQ(busy.teamId, "t2");
    // No waiting time was sent for the busy forward, yet zero is expected, so a reader always
    // finds a value here.
    EXPECT_EQ(busy.waitingTime, 0);
    const auto& noAnswer = *s.ifNoAnswerForward;
    EXPECT_FALSE(noAnswer.enabled);
    EXPECT_EQ(noAnswer.type, "CompanySettingForwardType.TEAMMATE");
    EXPECT_EQ(noAnswer.teammateId, "m3");
    // The 30 sent above does not reach the result: for this forward the waiting time stays absent
    // whether the service gives one or not.
    EXPECT_FALSE(noAnswer.waitingTime);

    // Forwards the service leaves out are off, without a kind; the busy one still waits zero.
    const Settings none = *UserBloc::companyFromService(graphql::Company{}).settings;
    for (const auto* f : {&*none.ifBusyForward, &*none.ifNoAnswerForward}) {
        EXPECT_FALSE(f->enabled);
        // Tests whether the optionals hold anything, not what they hold, so an empty string or the
        // text "null" would fail here too.
        EXPECT_FALSE(f->type || f->externalPhoneNumber || f->teamId || f->teammateId);
    }
    EXPECT_FALSE(none.alwaysForward->enabled || none.alwaysForward->type);
    EXPECT_EQ(none.ifBusyForward->waitingTime, 0);
    EXPECT_FALSE(none.ifNoAnswerForward->waitingTime);
}

TEST_F(UserBlocTest, TheSipAccountIsChosenForThisPlatformOrTheFirstValidOne) {
    auto c = [](const char* user, const char* password, const char* type) {
        return user::Credentials{user, password, type, std::nullopt};
    };
    // The order of the rules shows in the cases. "WINDOWS" wins over an earlier ios account, so
    // letter case does not matter. With ios and android only, the first is taken. A windows
    // account with an empty password is passed over for a valid ios one, and if it is the only
    // account, nothing is chosen.
    struct Case {
        std::vector<user::Credentials> given;
        std::optional<std::string> chosen;
    } cases[] = {
        {{c("a", "p", "ios"), c("b", "p", "WINDOWS")}, "b"},
        {{c("a", "p", "ios"), c("b", "p", "android")}, "a"},
        {{c("a", "", "windows"), c("b", "p", "ios")}, "b"},
        {{c("a", "p", "windows-desktop")}, "a"},
        {{c("a", "", "windows")}, std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& k : cases) {
        const auto chosen = bloc->getCredentialsByPlatform(k.given);
        EXPECT_EQ(chosen ? chosen->username : std::nullopt, k.chosen);
    }
}

TEST(UserPresence, ConversionsBetweenTheTwoEnumerationsAndTheStoredTexts) {
    using Api = graphql::UserPresenceStatusEnum;
    using App = UserPresenceStatusEnum;
    struct Named {
        Api api;
        App app;
        const char* stored;
    };
    // These three states survive the trip in both directions and through the stored text. The
    // remaining values lose information and are checked one by one after the loop.
    for (const Named& n :
         {Named{Api::available, App::AVAILABLE, "AVAILABLE"}, Named{Api::busy, App::BUSY, "BUSY"},
          Named{Api::offline, App::OFFLINE, "OFFLINE"}}) {
        EXPECT_EQ(presence::fromApi(n.api), n.app) << n.stored;
        EXPECT_EQ(presence::toApi(n.app), n.api) << n.stored;
        EXPECT_EQ(presence::storedText(n.api), n.stored);
        EXPECT_EQ(presence::storedText(n.app), n.stored);
        EXPECT_EQ(presence::fromStoredText(std::string(n.stored)), n.api) << n.stored;
    }
    // The application has no state of its own for away. Sent through both conversions it does not
    // come back: away becomes NONE, and NONE becomes offline.
    EXPECT_EQ(presence::fromApi(Api::away), App::NONE);
    EXPECT_EQ(presence::fromApi(Api::Unknown), App::NONE);
    EXPECT_EQ(presence::fromApi(Api::busy), App::BUSY);
    EXPECT_EQ(presence::toApi(App::NONE), Api::offline);
    EXPECT_EQ(presence::storedText(App::NONE), "OFFLINE");
    EXPECT_EQ(presence::storedText(Api::away), "OFFLINE");
    EXPECT_EQ(presence::fromStoredText("BUSY"), Api::busy);
    // The stored text is compared with its letter case, so a lower-case "available" is not
    // recognised and falls back to offline, the same answer as for no text at all.
    EXPECT_EQ(presence::fromStoredText("available"), Api::offline);
    EXPECT_EQ(presence::fromStoredText(std::nullopt), Api::offline);
}

// One consistent order: nameless numbers first, then by name; equal names keep the order they
// came in, whatever the default number is. (A comparison that looked at the default number of
// one side only is no order at all, and sorting with it is undefined.)
TEST(UserPhoneNumberOrder, NamesAscendingNamelessFirstTiesInReceivedOrder) {
    std::vector<graphql::PhoneNumber> numbers;
    auto add = [&](std::optional<std::string> name, std::string number) {
        graphql::PhoneNumber n{};
        n.name = std::move(name);
        n.number = std::move(number);
        numbers.push_back(n);
    };
    // Forty equal names make a lost order visible. Sorting routines often treat short ranges in a
    // way that happens to keep ties in place, so a handful of entries could pass even with an
    // unstable sort.
    for (int i = 0; i < 40; ++i)
        add("Main", "+1" + std::to_string(i));
    add(std::nullopt, "x1");
    // An empty name is not the same as a missing one. Both missing names, x1 and x2, come before
    // it although x2 was added later, and the empty name comes before "Alpha".
    add("", "e1");
    add("Alpha", "a1");
    add(std::nullopt, "x2");
    sortPhoneNumbersByName(numbers);
    ASSERT_EQ(numbers.size(), 44u);
    EXPECT_EQ(numbers[0].number, "x1");
    EXPECT_EQ(numbers[1].number, "x2");
    EXPECT_EQ(numbers[2].number, "e1");
    EXPECT_EQ(numbers[3].number, "a1");
    // Four entries precede the block of equal names, so the number added as i must stand at 4 + i:
    // "+10" at index 4 and "+139" at index 43.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(numbers[4 + i].number, "+1" + std::to_string(i));
}

TEST_F(UserBlocTest, WithNothingStoredEveryFlagIsFalseExceptTheDeepLinkDirections) {
    EXPECT_FALSE(bloc->isAdmin() || bloc->isAgent() || bloc->isShowLiveFeedTab() ||
                 bloc->hasSmsPermission() || bloc->isKestraCallEnabled() ||
                 bloc->hasCallRecordingFeature() || bloc->isMWBSettings() ||
                 bloc->hasAutoAnswerFeaturePermission() || bloc->isVoicemailDropEnabled() ||
                 bloc->notesInCrm() || bloc->isAccessToCrmContactsFromSettingsOrPlanRestriction());
    // The two directions default to on, so a missing setting must not be read as false here as it
    // is for the flags above.
    EXPECT_TRUE(bloc->crmOpenDeeplinkInbound());
    EXPECT_TRUE(bloc->crmOpenDeeplinkOutbound());
    EXPECT_EQ(bloc->productName(), "Starter");
    EXPECT_FALSE(bloc->userSettings());
    EXPECT_FALSE(bloc->companyCallRecordingConsentMessage());
    // Neither a user nor a company supplies a locale, so the platform hook is asked and its
    // "de_DE" comes back with a hyphen.
    EXPECT_EQ(bloc->sourceLocale(), "de-DE");
    EXPECT_EQ(bloc->presenceStatus(), UserPresenceStatusEnum::OFFLINE);
}

// The switches read from one stored setting each: on exactly when it is stored on, for a flag
// and for an enabled setting, of the user and of the company; a stored user or company without
// the setting reads off.
TEST_F(UserBlocTest, EachOneSettingSwitchIsOnExactlyWhenItsSettingIsStoredOn) {
    using Read = bool (UserBloc::*)() const;
    using user::UserPermissionSetting;
    struct UserCase {
        const char* name;
        Read read;
        void (*store)(user::UserSettings&, bool);
    };
    const UserCase userCases[] = {
        {"accessToCRMContacts", &UserBloc::isAccessToCRMContacts,
         [](user::UserSettings& s, bool on) { s.accessToCRMContacts = on; }},
        {"sms", &UserBloc::hasSmsPermission, [](user::UserSettings& s, bool on) { s.sms = on; }},
        {"aiAutoNote", &UserBloc::hasUserAiAutoNotePermission,
         [](user::UserSettings& s, bool on) { s.aiAutoNote = UserPermissionSetting{on}; }},
        {"callRecording", &UserBloc::hasCallRecordingPermission,
         [](user::UserSettings& s, bool on) { s.callRecording = UserPermissionSetting{on}; }},
        {"crmNotesAndCategoriesInSoftphone", &UserBloc::crmNotesAndCategoriesInSoftPhone,
         [](user::UserSettings& s, bool on) { s.crmNotesAndCategoriesInSoftphone = on; }},
        {"autoAnswer", &UserBloc::hasUserAutoAnswerPermission,
         [](user::UserSettings& s, bool on) { s.autoAnswer = on; }},
        {"pauseResumeControls", &UserBloc::canPauseResume,
         [](user::UserSettings& s, bool on) { s.pauseResumeControls = UserPermissionSetting{on}; }},
        {"autoCallRecording", &UserBloc::userAutoCallRecording,
         [](user::UserSettings& s, bool on) { s.autoCallRecording = UserPermissionSetting{on}; }},
        {"crmOpenDeeplinkWhenCallingInSoftphone", &UserBloc::crmOpenDeeplinkEnabled,
         [](user::UserSettings& s, bool on) { s.crmOpenDeeplinkWhenCallingInSoftphone = on; }},
    };
    for (const auto& c : userCases) {
        // Stores a user whose settings exist but are empty. This also wipes what the previous row
        // stored, so a getter wired to the wrong setting cannot pass on leftovers.
        storeUser([](user::User&) {});
        EXPECT_FALSE((bloc.get()->*c.read)()) << c.name << " not stored";
        // On comes before off, with the same bloc throughout. A getter that remembered its first
        // answer instead of reading the store again would fail on the second round.
        for (const bool on : {true, false}) {
            storeUser([&](user::User& u) { c.store(*u.userSettings, on); });
            EXPECT_EQ((bloc.get()->*c.read)(), on) << c.name << " stored " << on;
        }
    }

    struct CompanyCase {
        const char* name;
        Read read;
        void (*store)(Settings&, bool);
    };
    const CompanyCase companyCases[] = {
        {"aiAutoNote", &UserBloc::hasCompanyAiAutoNotePermission,
         [](Settings& s, bool on) { s.aiAutoNote = on; }},
        {"callRecording", &UserBloc::hasCompanyCallRecordingPermission,
         [](Settings& s, bool on) { s.callRecording = CompanySetting{on}; }},
        {"mwbSettings", &UserBloc::isMWBSettings,
         [](Settings& s, bool on) { s.mwbSettings = CompanySetting{on}; }},
        {"autoAnswer", &UserBloc::hasCompanyAutoAnswerPermission,
         [](Settings& s, bool on) { s.autoAnswer = on; }},
        {"autoDetectLangForTranscription", &UserBloc::hasAutoDetectLangForTranscription,
         [](Settings& s, bool on) { s.autoDetectLangForTranscription = on; }},
    };
    // The user left by the last row above has none of these settings switched on, so a true answer
    // can only come from the company.
    for (const auto& c : companyCases) {
        storeCompany([](Company&) {});
        EXPECT_FALSE((bloc.get()->*c.read)()) << c.name << " not stored";
        for (const bool on : {true, false}) {
            storeCompany([&](Company& company) { c.store(*company.settings, on); });
            EXPECT_EQ((bloc.get()->*c.read)(), on) << c.name << " stored " << on;
        }
    }

    // Both halves of a two-sided switch: the user's setting and the company's.
    for (const bool userOn : {true, false})
        for (const bool companyOn : {true, false}) {
            // All four combinations run, because a getter that looked at one side only, or
            // accepted either side, would still be right for some of them. The failure text shows
            // the pair, for instance 10 for user on and company off.
            storeUser(
                [&](user::User& u) { u.userSettings->kestraCall = UserPermissionSetting{userOn}; });
            storeCompany([&](Company& c) { c.settings->kestraCall = CompanySetting{companyOn}; });
            EXPECT_EQ(bloc->isKestraCallEnabled(), userOn && companyOn) << userOn << companyOn;
        }
}

TEST_F(UserBlocTest, GettersCombineTheStoredUserAndCompany) {
    storeUser([](user::User& u) {
        // Lower case on purpose of the first check below: the role is not recognised as an
        // administrator's unless its letter case fits.
        u.role = "admin";
        auto& s = *u.userSettings;
        s.kestraCall = user::UserPermissionSetting{true};
        // This text is a choice, not a locale name. It sends sourceLocale() to the platform's
        // locale even though the company stored below has "en-GB".
        s.locale = "System Default";
        s.c2cOutboundCallDevice = "softphone";
        s.crmLocationForNotesInSoftphone = "CRM";
        s.voicemailDrop = user::UserPermissionVoicemailDrop{true};
        s.crmOpenDeeplinkWhenCallingInSoftphone = true;
        s.crmOpenDeeplinkWhenCallingInSoftphoneV2 = user::CrmOpenDeeplinkWhenCalling{true, false};
    });
    storeCompany([](Company& c) {
        c.locale = "en-GB";
        c.settings->autoAnswer = true;
    });
    EXPECT_FALSE(bloc->isAdmin());
    // The user's half is on but the company's was never stored. Voicemail drop is the same case,
    // and auto-answer the reverse: there only the company's half is on.
    EXPECT_FALSE(bloc->isKestraCallEnabled());
    EXPECT_EQ(bloc->sourceLocale(), "de-DE");
    // Lower-case "softphone" is accepted for the device, whereas the note location below insists
    // on upper case.
    EXPECT_TRUE(bloc->isSoftPhoneC2CDefaultDevice());
    EXPECT_FALSE(bloc->isDeskPhoneC2CDefaultDevice());
    EXPECT_FALSE(bloc->notesInCrm());
    EXPECT_FALSE(bloc->isVoicemailDropEnabled());
    EXPECT_FALSE(bloc->hasAutoAnswerFeaturePermission());
    // The general deep-link switch is on, so the V2 pair of true and false is what makes the two
    // directions answer differently.
    EXPECT_TRUE(bloc->shouldOpenCrmDeeplinkForDirection(true));
    EXPECT_FALSE(bloc->shouldOpenCrmDeeplinkForDirection(false));

    // An empty locale counts as no choice, so the company's is used. Together with the cases above
    // this gives the order: user, then company, then platform.
    storeUser([](user::User& u) { u.userSettings->locale = ""; });
    storeCompany([](Company& c) { c.locale = "fr-FR"; });
    EXPECT_EQ(bloc->sourceLocale(), "fr-FR");

    // The softphone note location is matched exactly and needs the notes setting present.
    for (const char* location : {"SOFTPHONE", "softphone"}) {
        storeUser([&](user::User& u) {
            u.userSettings->crmLocationForNotesInSoftphone = location;
            u.userSettings->crmNotesAndCategoriesInSoftphone = true;
            u.userSettings->notesAndCategories = user::UserPermissionSetting{false};
        });
        EXPECT_EQ(bloc->isNoteLocationSoftPhone(), std::string(location) == "SOFTPHONE")
            << location;
    }
    storeUser([](user::User& u) {
        u.userSettings->crmLocationForNotesInSoftphone = "SOFTPHONE";
        u.userSettings->crmNotesAndCategoriesInSoftphone = true;
    });
    // Same location and switch as in the accepted case, but notesAndCategories is now absent.
    // Stored as false it was enough, so its presence counts and not its value.
    EXPECT_FALSE(bloc->isNoteLocationSoftPhone());
}

// A settings feature's returned user, before any fetch: an update state, and the record takes
// the returned fields while keeping the stored customer id and presence texts, which the service's
// user does not carry.
TEST_F(UserBlocTest, ASettingsUpdateBeforeAnyFetchGivesAnUpdateStateAndKeepsTheStoredIdentity) {
    storeUser([](user::User& u) {
        u.customerId = "cust-1";
        u.status = "BUSY";
        u.presenceStatus = "BUSY";
    });
    graphql::User changed = serviceUser();
    changed.extension = "205";
    bloc->add(OnUpdateUserEvent{changed});
    // The event is handled asynchronously, so the test waits for the state. The kind is Update and
    // not a fetched one because no fetch has come first.
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == UserState::Kind::Update; }, 5s));
    EXPECT_EQ(bloc->state().user->extension, "205");
    const auto stored = bloc->storedUser();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->extension, "205");
    EXPECT_EQ(stored->customerId, "cust-1");
    EXPECT_EQ(presence::fromStoredText(stored->status), graphql::UserPresenceStatusEnum::busy);
    EXPECT_EQ(stored->presenceStatus, "BUSY");
}

// The refresh after a live update keeps them too.
TEST_F(UserBlocTest, ARefreshToTheStoreKeepsTheStoredIdentity) {
    storeUser([](user::User& u) {
        u.customerId = "cust-1";
        u.status = "BUSY";
        u.presenceStatus = "BUSY";
    });
    graphql::User changed = serviceUser();
    changed.extension = "206";
    bloc->add(RefreshUserToStoreEvent{changed});
    // Waits on the stored record instead of the state, since the store is what this event is meant
    // to change.
    ASSERT_TRUE(test::waitUntil(
        [&] {
            const auto stored = bloc->storedUser();
            return stored && stored->extension == "206";
        },
        5s));
    const auto stored = bloc->storedUser();
    EXPECT_EQ(stored->customerId, "cust-1");
    EXPECT_EQ(stored->status, "BUSY");
}

class FixedToken final : public AccessTokenSource {
public:
    std::string value;
    std::string accessToken() const override { return value; }
    // Does nothing, so the token stays exactly as the test set it even if the client asks for a
    // new one.
    void forceRefreshTokenInBackground() override {}
};

// Builds the three dot-separated parts of a JWT in unpadded base64url, with a placeholder as
// signature. That is enough for code that only reads the claims. The expiry lies decades ahead,
// and the user id is pasted in without JSON escaping, so it must be a plain identifier.
std::string unsignedToken(const std::string& userId) {
    auto b64 = [](const std::string& text) {
        return QByteArray::fromStdString(text)
            .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)
            .toStdString();
    };
    return b64(R"({"alg":"none"})") + "." +
           b64(R"({"userId":")" + userId + R"(","customerId":"cust-1","exp":4102444800})") + ".sig";
}

// Offline, with another account's user and SIP account in the store: the stored token names
// the signed-in user, so the other account's data is wiped before anything of it is published.
// (The check used to run only online, and the other account's SIP account reached the call
// layer.) The network is a closed loopback port, so the refetch fails and signs out.
TEST_F(UserBlocTest, AnOfflineStartNeverPublishesAnotherAccountsStoredUser) {
    storeUser([](user::User& u) {
        u.id = "user-other";
        u.customerId = "cust-1";
        u.credentials.push_back({"other-win", "other-pw", "windows", std::nullopt});
    });
    FixedToken token;
    token.value = unsignedToken("user-1");
    ServiceClient::settings() = {"http://127.0.0.1:9/graphql", "ws://127.0.0.1:9/realtime", "k"};
    ServiceClient::resetForTesting();
    ServiceClient::installAsOperationClient();
    graphql::resetClientBindingsForTesting();
    // The client keeps a pointer to the local token, which is why it is taken back at the end of
    // the test, before the token goes out of scope.
    ServiceClient::setAccessTokenSource(&token);
    // A start while signed out does nothing, so without this the wait below would never be
    // satisfied.
    ServiceClient::isLoggedIn = true;

    UserBloc::Dependencies d = dependencies();
    d.isOnline = [] { return false; };
    bloc = std::make_unique<UserBloc>(std::move(d));
    std::vector<UserState> states;
    // Subscribed before the start, because the very first state is what matters: Loading must come
    // before anything taken from the store could appear.
    auto listening = bloc->listen([&](const UserState& s) { states.push_back(s); });
    bloc->startUserInit();
    // Becomes true once the refetch has failed. By then the wipe and the attempt to fetch are both
    // over, so the checks for absence below are not made too early.
    ASSERT_TRUE(test::waitUntil([&] { return bloc->needsResync(); }, 10s));
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.front().kind, UserState::Kind::Loading);
    for (const auto& s : states)
        EXPECT_FALSE(s.isFetched());
    EXPECT_FALSE(bloc->sipCredentials());
    EXPECT_FALSE(AppStorage::instance().getUser());

    ServiceClient::clearAccessTokenSource(&token);
    ServiceClient::resetForTesting();
    graphql::resetClientBindingsForTesting();
}

// Sign-out leaves the next user of the machine nothing of this one: neither the stored user nor
// the contacts of the numbers it looked up (a private contact's name would name the next user's
// caller before any refresh).
TEST_F(UserBlocTest, SignOutForgetsTheStoredUserAndTheContactsOfItsNumbers) {
    storeUser([](user::User&) {});
    graphql::Contact mine{};
    mine.id = "private-1";
    ContactLookupService().refreshContactOnDefaultChangedList("+15550100", {mine});
    // Stored under "+15550100" but found without the plus sign. It is an ASSERT so that the
    // missing entry at the end proves a removal and not a key that never matched. The service
    // object that filled the cache is already gone, so the cache is shared.
    ASSERT_TRUE(ContactLookupService::cached("15550100"));

    bloc->clearUserData();

    EXPECT_FALSE(AppStorage::instance().getUser());
    EXPECT_FALSE(ContactLookupService::cached("15550100"));
}

// A user service whose user fetch answers when the test says so.
class HeldUserService final : public UserService {
public:
    // Settled once and never renewed: the first fetch waits for it, and a later fetch finds it
    // already settled and goes straight through.
    std::shared_ptr<PostedOutcome<>> answer = std::make_shared<PostedOutcome<>>();
    int fetches = 0;
    QCoro::Task<std::optional<graphql::User>> fetchUser() override {
        // Counted before the coroutine suspends, so a test can tell that a fetch is under way and
        // not yet answered.
        ++fetches;
        // A copy of the shared pointer in the coroutine's own frame keeps the outcome alive while
        // the fetch is suspended.
        auto held = answer;
        PostedOutcome<>::Awaiter waiting{held};
        co_await waiting;
        graphql::User user = serviceUser();
        // A complete account for this platform. Without it the bloc might publish nothing for its
        // own reasons, and the silence after sign-out would prove little.
        user.credentials = {
            graphql::Credentials{"ada-win", "pw", graphql::DeviceType::windows, std::nullopt}};
        co_return user;
    }
    QCoro::Task<std::optional<graphql::Company>> fetchCompany() override { co_return std::nullopt; }
};

// A fetch answered after sign-out stores nothing, publishes nothing and opens no feeds: it
// stored the signed-out user again and announced readiness over the sign-in page. A resync that
// connectivity asks for once signed out sends nothing.
TEST_F(UserBlocTest, AFetchAnsweredAfterSignOutLeavesTheSignedOutApplicationAlone) {
    auto service = std::make_shared<HeldUserService>();
    int feedsOpened = 0;
    UserBloc::Dependencies d = dependencies();
    d.userService = service;
    d.initializeSubscriptions = [&feedsOpened]() -> QCoro::Task<> {
        ++feedsOpened;
        co_return;
    };
    bloc = std::make_unique<UserBloc>(std::move(d));
    std::vector<UserState> states;
    auto listening = bloc->listen([&](const UserState& s) { states.push_back(s); });
    ServiceClient::isLoggedIn = true;

    bloc->add(FetchUserEvent{true});
    ASSERT_TRUE(test::waitUntil([&] { return service->fetches == 1; }, 2s));
    // Signing out, while the answer is on its way.
    bloc->setFetchedUserValue();
    bloc->clearUserData();
    ServiceClient::isLoggedIn = false;
    service->answer->settle();
    // The checks that follow expect nothing to have happened, so there is no condition to wait
    // for. Draining the event loop gives the resumed fetch its chance to do harm first.
    test::drainLoop();
    test::drainLoop();
    EXPECT_TRUE(states.empty());
    EXPECT_FALSE(AppStorage::instance().getUser());
    EXPECT_EQ(feedsOpened, 0);
    EXPECT_FALSE(bloc->sipCredentials());
    EXPECT_EQ(bloc->userFetchState(), UserFetchStatusEnum::notFetched);

    bloc->add(FetchUserEvent{true});
    test::drainLoop();
    // Still one: the request was dropped before it reached the service, not merely ignored when
    // answered.
    EXPECT_EQ(service->fetches, 1);

    // The next sign-in fetches and publishes as ever.
    ServiceClient::isLoggedIn = true;
    bloc->startUserInit();
    ASSERT_TRUE(test::waitUntil([&] { return service->fetches == 2; }, 2s));
    // Looks at the last state because a start may publish others, such as Loading, before the
    // fetched one.
    ASSERT_TRUE(test::waitUntil([&] { return !states.empty() && states.back().isFetched(); }, 2s));
    EXPECT_EQ(feedsOpened, 1);
    // The flag is static and would otherwise leave the tests that run afterwards signed in.
    ServiceClient::isLoggedIn = false;
}

}  // namespace
}  // namespace vennari
