// The user state holder against the sandbox GraphQL endpoint (scripts/world/graphql with
// resolvers/user.js): a small company's fixture is loaded per test, the store lives in a
// temporary folder, and every request passes the product's service client and link chain.
#include <gtest/gtest.h>

#include <unistd.h>
#include <QProcess>
#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/bloc/app_bloc.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/bloc/logout_cubit.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/managers/credentials_manager.h"
#include "app/services/client.h"
#include "app/services/domain/presence_service.h"
#include "platform/clock_qt/qt_clock.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/e2e_world.h"
#include "tests/support/graphql_sandbox.h"
#include "tests/support/graphql_settle.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using graphql::Json;
using namespace test::graphql_sandbox;

constexpr const char* kKey = "user-e2e-key";
constexpr const char* kWorld = "user-bloc";

Json userFixture(const std::string& id) {
    return {
        {"id", id},
        {"firstName", "Ada"},
        {"lastName", "Lovelace"},
        {"email", "ada@example.test"},
        {"extension", "101"},
        {"role", "SUPERVISOR"},
        {"productId", "p1"},
        {"productName", "Pro"},
        {"defaultOutboundCallerId", "+15550101"},
        {"createdAt", "2024-01-02T03:04:05.000Z"},
        {"numbers",
         Json::array(
             {{{"id", "n1"}, {"name", "Main"}, {"number", "+15550101"}, {"isActive", true}}})},
        {"teams", Json::array({{{"id", "t1"}, {"name", "Sales"}}})},
        {"credentials",
         Json::array(
             {{{"username", "ada-ios"}, {"password", "pw-ios"}, {"deviceType", "ios"}},
              {{"username", "ada-win"}, {"password", "pw-win"}, {"deviceType", "windows"}}})},
        {"product", {{"id", "p1"}, {"name", "Pro"}, {"restrictionSet", Json::array()}}},
        {"userSettings",
         {{"locale", "en-GB"},
          {"sms", true},
          {"accessToCRMContacts", true},
          {"callRecording", {{"enabled", true}}},
          {"kestraCall", {{"enabled", true}}},
          {"c2cOutboundCallDevice", "deskphone"}}},
    };
}

Json companyFixture() {
    return {{"id", "cust-1"},
            {"name", "Small Co"},
            {"timezone", "Europe/London"},
            {"locale", "en-GB"},
            {"settings",
             {{"callRecording", {{"enabled", true}}},
              {"kestraCall", {{"enabled", true}}},
              {"mwbSettings", {{"enabled", true}}},
              {"autoAnswer", true}}}};
}

class UserBlocWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const QString out = start(kWorld, kKey);
        ASSERT_TRUE(out.contains("GRAPHQL_PID=")) << out.toStdString();
    }
    static void TearDownTestSuite() { stop(kWorld); }

    QTemporaryDir home;
    StaticToken tokenSource;
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();
    BroadcastStream<bool> connectivity;
    BroadcastStream<graphql::MutationUserResult> ddi;
    BroadcastStream<bool> timeouts;
    bool isOnline = true;
    int subscriptionsOpened = 0;
    std::vector<std::string> tracked;
    std::vector<std::string> identified;
    std::vector<std::string> appEvents;
    // Whether a user was stored when each readiness was announced.
    std::vector<bool> storedAtReady;
    std::unique_ptr<AppBloc> appBloc;
    Subscription appListener;
    std::unique_ptr<UserBloc> bloc;
    std::vector<UserState> states;
    Subscription stateListener;

    void SetUp() override {
        ASSERT_TRUE(control("/__reset").is_object());
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        ProductCache::instance().clearCache();
        auto& store = AppStorage::instance();
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        test::runTask(store.createDatabases(), 10s);
        CredentialsManager::resetInstanceForTests();
        auto& credentials = CredentialsManager::instance();
        credentials.setSecureStorage(keyring);
        credentials.setStorePath((home.path() + "/backup.ini").toStdString());
        credentials.setClock(QtClock::instance());
        test::runTask(credentials.initialize(), 10s);

        connectClient(kKey, tokenSource);
        control("/__data",
                {{"users", {{"user-1", userFixture("user-1")}}}, {"company", companyFixture()}});

        appBloc = std::make_unique<AppBloc>(QtClock::instance(), appbloc::Ports{});
        appListener = appBloc->listenEvents([this](const AppEvent& e) {
            if (std::holds_alternative<AppReadyToDialEvent>(e)) {
                appEvents.push_back("ReadyToDial");
                storedAtReady.push_back(AppStorage::instance().getUser().has_value());
            } else if (std::holds_alternative<AppLogoutEvent>(e))
                appEvents.push_back("Logout");
            else if (std::holds_alternative<AppStartContactSyncEvent>(e))
                appEvents.push_back("StartContactSync");
            else if (std::holds_alternative<AppProductTypeChangedEvent>(e))
                appEvents.push_back("ProductTypeChanged");
        });
    }

    void TearDown() override {
        stateListener = Subscription();
        bloc.reset();
        appListener = Subscription();
        appBloc.reset();
        disconnectClient(tokenSource);
        CredentialsManager::resetInstanceForTests();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }

    void makeBloc() {
        UserBloc::Dependencies d;
        d.appBloc = appBloc.get();
        d.storage = &AppStorage::instance();
        d.isOnline = [this] { return isOnline; };
        d.connectivity = &connectivity;
        d.ddiUpdates = &ddi;
        d.subscriptionTimeouts = &timeouts;
        d.initializeSubscriptions = [this]() -> QCoro::Task<> {
            ++subscriptionsOpened;
            co_return;
        };
        d.identifyUser = [this](const User& u) { identified.push_back(u.id); };
        d.track = [this](const std::string& name) { tracked.push_back(name); };
        bloc = std::make_unique<UserBloc>(std::move(d));
        stateListener = bloc->listen([this](const UserState& s) { states.push_back(s); });
    }

    bool waitFor(const std::function<bool()>& condition) { return test::waitUntil(condition, 10s); }
    int count(const std::string& name) const {
        return static_cast<int>(std::count(appEvents.begin(), appEvents.end(), name));
    }
    // The operations the server saw, by name, in order.
    std::vector<std::string> operationsSeen() {
        std::vector<std::string> out;
        for (const auto& r : requests()) {
            const auto body = Json::parse(r.value("body", std::string("{}")), nullptr, false);
            const std::string q = body.is_object() ? body.value("query", std::string()) : "";
            const auto open = q.find('{');
            if (open == std::string::npos)
                continue;
            auto name = q.substr(open + 1);
            name = name.substr(name.find_first_not_of(" \n"));
            out.push_back(name.substr(0, name.find_first_of(" ({\n")));
        }
        return out;
    }
    void storeOwnAccount(const std::function<void(user::User&)>& change) {
        user::User own;
        own.id = "user-1";
        own.role = "SUPERVISOR";
        own.customerId = "cust-1";
        own.productName = "Pro";
        own.userSettings = user::UserSettings{};
        own.userSettings->accessToCRMContacts = true;
        own.credentials.push_back({"ada-win", "pw-win", "windows", std::nullopt});
        change(own);
        AppStorage::instance().saveUser(users::toRUser(own));
    }
    void storeOtherAccount(const std::string& id) {
        user::User other;
        other.id = id;
        other.role = "AGENT";
        other.customerId = "cust-1";
        other.status = "BUSY";
        other.credentials.push_back({"other-win", "other-pw", "windows", std::nullopt});
        AppStorage::instance().saveUser(users::toRUser(other));
    }
};

// First sign-in with nothing stored: user and company fetched, mapped and written, getters read
// them back, the platform's SIP account published and kept as backup, presence set available,
// subscriptions opened, readiness announced.
TEST_F(UserBlocWorld, FirstSignInFetchesMapsAndWritesTheUser) {
    makeBloc();
    std::vector<user::Credentials> published;
    auto sip = bloc->sipCredentialsStream().listen(
        [&](const user::Credentials& c) { published.push_back(c); });
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] {
        return bloc->state().isFetched() &&
               bloc->userFetchState() == UserFetchStatusEnum::fetched && subscriptionsOpened == 1 &&
               count("ReadyToDial") == 1;
    }));
    ASSERT_TRUE(waitFor([&] {
        auto u = AppStorage::instance().getUser();
        return u && u->customerId == "cust-1" && u->status == "AVAILABLE";
    }));

    const auto stored = bloc->storedUser();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->id, "user-1");
    EXPECT_EQ(stored->role, "SUPERVISOR");
    EXPECT_EQ(stored->teamIds, std::vector<std::string>{"t1"});
    ASSERT_EQ(stored->credentials.size(), 2u);
    // The number calls go out from, by its name: the dial pad's caller-ID box reads it from
    // the stored user until the user's numbers are fetched again.
    ASSERT_TRUE(stored->defaultPhoneNumber);
    EXPECT_EQ(stored->defaultPhoneNumber->name, "Main");
    EXPECT_EQ(stored->defaultPhoneNumber->number, "+15550101");
    EXPECT_TRUE(bloc->isSupervisor());
    EXPECT_TRUE(bloc->isShowLiveFeedTab());
    EXPECT_TRUE(bloc->hasSmsPermission());
    EXPECT_TRUE(bloc->hasCallRecordingFeature());
    EXPECT_TRUE(bloc->isKestraCallEnabled());
    EXPECT_TRUE(bloc->isMWBSettings());
    EXPECT_TRUE(bloc->isDeskPhoneC2CDefaultDevice());
    EXPECT_EQ(bloc->sourceLocale(), "en-GB");
    EXPECT_EQ(bloc->productName(), "Pro");
    ASSERT_TRUE(bloc->company());
    EXPECT_EQ(bloc->company()->name, "Small Co");

    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].username, "ada-win");
    EXPECT_EQ(published[0].deviceType, "windows");
    EXPECT_EQ(bloc->state().credentials, published[0]);
    const auto backup = test::runTask(CredentialsManager::instance().getCredentials());
    ASSERT_TRUE(backup);
    EXPECT_EQ(backup->username, "ada-win");
    EXPECT_EQ(backup->password, "pw-win");

    ASSERT_TRUE(waitFor([&] {
        return control("/__data").is_object() &&
               bloc->presenceStatus() == UserPresenceStatusEnum::AVAILABLE;
    }));
    EXPECT_EQ(identified, std::vector<std::string>{"user-1"});
    EXPECT_EQ(count("Logout"), 0);
}

// The company is stored with the defaults of what the fetch does not select; the assistant's
// entitlement is reported once per run, not on the first sign-in (the user is stored after the
// company's report ran) but on the next load; a failing company fetch keeps the stored one.
TEST_F(UserBlocWorld, TheCompanyIsStoredAndTheAssistantReportedOncePerRun) {
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] {
        return bloc->state().isFetched() && subscriptionsOpened == 1 && count("ReadyToDial") == 1;
    }));
    const auto company = bloc->company();
    ASSERT_TRUE(company && company->settings);
    const auto& s = *company->settings;
    ASSERT_TRUE(s.alwaysForward && s.ifBusyForward && s.ifNoAnswerForward);
    EXPECT_FALSE(s.alwaysForward->enabled);
    EXPECT_FALSE(s.alwaysForward->type);
    EXPECT_EQ(s.ifBusyForward->waitingTime, 0);
    EXPECT_FALSE(s.ifNoAnswerForward->waitingTime);
    EXPECT_EQ(s.syncThresholdDuration, 0);
    ASSERT_TRUE(s.soundNotifications);
    EXPECT_FALSE(s.soundNotifications->missedCalls || s.soundNotifications->voicemails ||
                 s.soundNotifications->messages);
    EXPECT_TRUE(s.autoAnswer.value_or(false));
    auto reports = [&] {
        return std::count(tracked.begin(), tracked.end(), std::string("RE Vuvoruzov Enabled"));
    };
    EXPECT_EQ(reports(), 0);

    bloc->add(FetchUserEvent{true});
    ASSERT_TRUE(waitFor([&] { return count("ReadyToDial") == 2; }));
    EXPECT_EQ(reports(), 1);
    bloc->add(FetchUserEvent{true});
    ASSERT_TRUE(waitFor([&] { return count("ReadyToDial") == 3; }));
    EXPECT_EQ(reports(), 1);

    Json renamed = companyFixture();
    renamed["name"] = "Renamed Co";
    control("/__data", {{"company", renamed}, {"fail", Json::array({"company"})}});
    bloc->add(FetchUserEvent{true});
    ASSERT_TRUE(waitFor([&] { return count("ReadyToDial") == 4; }));
    ASSERT_TRUE(bloc->company());
    EXPECT_EQ(bloc->company()->name, "Small Co");
    EXPECT_EQ(count("Logout"), 0);
}

// A stored user of this account, offline: the stored user is published at once, the refetch
// fails on the dead network and waits for connectivity, which refetches and announces again.
TEST_F(UserBlocWorld, OfflineStartUsesTheStoredUserThenRefetchesOnline) {
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return subscriptionsOpened == 1; }));
    bloc.reset();
    appEvents.clear();

    isOnline = false;
    ServiceClient::settings().httpEndpoint = "http://127.0.0.1:9/graphql";
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return bloc->needsResync() && bloc->state().isFetched(); }));
    EXPECT_EQ(bloc->state().user->id, "user-1");
    EXPECT_EQ(bloc->sipCredentials()->username, "ada-win");
    EXPECT_EQ(count("ReadyToDial"), 1);

    isOnline = true;
    ServiceClient::settings().httpEndpoint = base() + "/graphql";
    connectivity.add(true);
    ASSERT_TRUE(waitFor([&] { return !bloc->needsResync() && count("ReadyToDial") == 2; }));
    EXPECT_EQ(count("Logout"), 0);
}

// Another account's user is stored and the start is offline: the token's user id decides, the
// stores are emptied before anything of the other account is published.
TEST_F(UserBlocWorld, OfflineStartWithAnotherAccountsStoreWipesItFirst) {
    storeOtherAccount("user-other");
    isOnline = false;
    makeBloc();
    std::vector<user::Credentials> published;
    auto sip = bloc->sipCredentialsStream().listen(
        [&](const user::Credentials& c) { published.push_back(c); });
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return bloc->state().isFetched(); }));
    for (const auto& s : states) {
        if (s.user) {
            EXPECT_NE(s.user->id, "user-other");
        }
    }
    for (const auto& c : published)
        EXPECT_NE(c.username, "other-win");
    ASSERT_TRUE(waitFor([&] {
        auto u = AppStorage::instance().getUser();
        return u && u->id == "user-1";
    }));
    EXPECT_EQ(states.front().kind, UserState::Kind::Loading);
}

// The same online: the stored user of another account is wiped before the fresh fetch.
TEST_F(UserBlocWorld, OnlineStartWithAnotherAccountsStoreWipesItFirst) {
    storeOtherAccount("user-other");
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return bloc->state().isFetched(); }));
    EXPECT_EQ(states.front().kind, UserState::Kind::Loading);
    EXPECT_EQ(bloc->state().user->id, "user-1");
    EXPECT_EQ(bloc->sipCredentials()->username, "ada-win");
}

// A later start of the same user: the stored user is published at once, readiness comes before
// the refetch, and an unchanged plan and CRM access start the contact sync; a changed plan
// reports the product change instead.
TEST_F(UserBlocWorld, ALaterStartPublishesTheStoredUserAndComparesThePlan) {
    struct {
        const char* storedProduct;
        const char* expected;
    } cases[] = {{"Pro", "StartContactSync"}, {"Starter", "ProductTypeChanged"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.storedProduct);
        bloc.reset();
        appEvents.clear();
        storedAtReady.clear();
        states.clear();
        storeOwnAccount([&](user::User& u) { u.productName = c.storedProduct; });
        makeBloc();
        bloc->startUserInit();
        ASSERT_TRUE(waitFor([&] { return count(c.expected) == 1 && subscriptionsOpened > 0; }));
        ASSERT_FALSE(states.empty());
        EXPECT_TRUE(states.front().isFetched());
        EXPECT_EQ(states.front().user->productName, c.storedProduct);
        EXPECT_EQ(count("ReadyToDial"), 1);
        EXPECT_EQ(count("StartContactSync") + count("ProductTypeChanged"), 1);
        subscriptionsOpened = 0;
    }
}

// A stored user without a SIP account for any platform: nothing is published from the store,
// the first published state is the refetched user's.
TEST_F(UserBlocWorld, AStoredUserWithoutValidCredentialsWaitsForTheRefetch) {
    storeOwnAccount([](user::User& u) {
        u.credentials = {{"ada-win", "", "windows", std::nullopt}};
    });
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return subscriptionsOpened == 1; }));
    ASSERT_FALSE(states.empty());
    EXPECT_TRUE(states.front().isFetched());
    ASSERT_TRUE(states.front().credentials);
    EXPECT_EQ(states.front().credentials->password, "pw-win");
}

// The token's customer differs from the stored one: every store is emptied before readiness.
TEST_F(UserBlocWorld, AnotherCustomersStoreIsEmptiedBeforeReadiness) {
    storeOwnAccount([](user::User& u) { u.customerId = "cust-old"; });
    ASSERT_TRUE(AppStorage::instance().getUser());
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return count("ReadyToDial") >= 1; }));
    EXPECT_EQ(storedAtReady.front(), false);
    ASSERT_TRUE(waitFor([&] {
        auto u = AppStorage::instance().getUser();
        return u && u->customerId == "cust-1" && subscriptionsOpened == 1;
    }));
}

// A refetch (as when connectivity returns) that finds the store holding this user under another
// customer empties the stores and keeps the fetched user under the token's customer, rather
// than leaving no user stored.
TEST_F(UserBlocWorld, ARefetchUnderAnotherCustomerKeepsTheFetchedUser) {
    storeOwnAccount([](user::User& u) { u.customerId = "cust-old"; });
    makeBloc();
    bloc->add(FetchUserEvent{true});
    ASSERT_TRUE(waitFor([&] { return subscriptionsOpened == 1 && count("ReadyToDial") == 1; }));
    ASSERT_TRUE(waitFor([&] {
        auto u = AppStorage::instance().getUser();
        return u && u->id == "user-1" && u->customerId == "cust-1";
    }));
    EXPECT_TRUE(bloc->isSupervisor());
}

// A DDI update refetches the user and its numbers; the new default caller id is stored and
// published. While signed out, a start does nothing.
TEST_F(UserBlocWorld, ADdiUpdateRefreshesTheUserAndASignedOutStartDoesNothing) {
    ServiceClient::isLoggedIn = false;
    makeBloc();
    bloc->startUserInit();
    test::settleGraphQL(requests);
    EXPECT_TRUE(states.empty());
    EXPECT_TRUE(operationsSeen().empty());

    ServiceClient::isLoggedIn = true;
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return subscriptionsOpened == 1 && bloc->state().isFetched(); }));
    Json changed = userFixture("user-1");
    changed["defaultOutboundCallerId"] = "+15550199";
    control("/__data", {{"users", {{"user-1", changed}}}});
    ddi.add(graphql::MutationUserResult{});
    ASSERT_TRUE(waitFor([&] {
        return bloc->state().isFetched() &&
               bloc->state().user->defaultOutboundCallerId == "+15550199";
    }));
    EXPECT_EQ(AppStorage::instance().getUser()->defaultOutboundCallerId, "+15550199");
    EXPECT_EQ(subscriptionsOpened, 1);
    ASSERT_TRUE(waitFor([&] {
        const auto seen = operationsSeen();
        return std::count(seen.begin(), seen.end(), "usersPhoneNumbers") >= 2;
    }));
}

// Nothing stored and the service down: the user is signed out.
TEST_F(UserBlocWorld, AFailedFirstFetchSignsOut) {
    control("/__data", {{"fail", Json::array({"userV2"})}});
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] { return count("Logout") == 1; }));
    EXPECT_TRUE(bloc->needsResync());
    EXPECT_FALSE(bloc->state().isFetched());
}

// Presence chosen by the user goes to the service and reads back; a refusal changes nothing;
// the feed's values for the user apply in order.
TEST_F(UserBlocWorld, PresenceIsSetReadBackAndFollowsTheFeedInOrder) {
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] {
        return bloc->state().isFetched() && subscriptionsOpened == 1 &&
               AppStorage::instance().getUser()->status == "AVAILABLE";
    }));
    bloc->add(OnUpdatePresenceStatusEvent{UserPresenceStatusEnum::BUSY});
    ASSERT_TRUE(
        waitFor([&] { return bloc->state().presenceStatus == UserPresenceStatusEnum::BUSY; }));
    EXPECT_EQ(AppStorage::instance().getUser()->status, "BUSY");
    PresenceService service;
    const auto read = test::runTask(service.queryUserPresencesStatusPart({"user-1"}));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].status, graphql::UserPresenceStatusEnum::busy);

    control("/__data", {{"rejectPresence", true}});
    bloc->add(OnUpdatePresenceStatusEvent{UserPresenceStatusEnum::OFFLINE});
    test::settleGraphQL(requests);  // the refusal has come back and been handled
    EXPECT_EQ(bloc->state().presenceStatus, UserPresenceStatusEnum::BUSY);
    EXPECT_EQ(AppStorage::instance().getUser()->status, "BUSY");

    bloc->add(UpdateUserPresenceEvent{graphql::UserPresenceStatusEnum::away});
    bloc->add(UpdateUserPresenceEvent{graphql::UserPresenceStatusEnum::available});
    EXPECT_EQ(bloc->state().presenceStatus, UserPresenceStatusEnum::AVAILABLE);
    EXPECT_EQ(states[states.size() - 2].presenceStatus, UserPresenceStatusEnum::NONE);
    EXPECT_EQ(AppStorage::instance().getUser()->status, "BUSY");

    // After a subscription time-out the service's value is asked for and shown, not stored.
    control("/__data", {{"presence", {{"user-1", "offline"}}}});
    timeouts.add(true);
    ASSERT_TRUE(
        waitFor([&] { return bloc->state().presenceStatus == UserPresenceStatusEnum::OFFLINE; }));
    EXPECT_EQ(bloc->presenceStatus(), UserPresenceStatusEnum::OFFLINE);
    EXPECT_EQ(AppStorage::instance().getUser()->status, "BUSY");
}

// Sign-out as the sign-out screen runs it for a signed-in user: the service is told the user
// is offline, with the user's token, before the token is cleared; the stored presence at the
// service reads back offline. (Sign-in's available comes from the fetch, checked above.)
TEST_F(UserBlocWorld, SignOutSetsTheUserOfflineBeforeTheTokenGoes) {
    makeBloc();
    bloc->startUserInit();
    ASSERT_TRUE(waitFor([&] {
        return bloc->state().isFetched() && AppStorage::instance().getUser()->status == "AVAILABLE";
    }));
    PresenceService service;
    ASSERT_EQ(test::runTask(service.queryUserPresencesStatusPart({"user-1"})).at(0).status,
              graphql::UserPresenceStatusEnum::available);

    const std::string signedInToken = tokenSource.value;
    auth::SignInPorts ports;
    ports.listenerPort = 0;
    ports.presenceSignedOut = [this] { return bloc->setPresenceOffline(); };
    ports.clearToken = [this]() -> QCoro::Task<> {
        tokenSource.value.clear();
        co_return;
    };
    int completions = 0;
    auto logout = std::make_unique<auth::LogoutCubit>(
        QtClock::instance(), ports, [] { return std::unique_ptr<platform::WebView>(); },
        [&completions] { ++completions; });
    logout->start();
    ASSERT_TRUE(waitFor([&] { return completions == 1; }));
    EXPECT_TRUE(tokenSource.value.empty());

    // The offline presence went out for the user, carrying the token that was then cleared.
    int offline = 0;
    for (const auto& r : requests()) {
        const auto body = Json::parse(r.value("body", std::string("{}")), nullptr, false);
        if (!body.is_object() ||
            body.value("query", std::string()).find("updateUserPresenceStatus") ==
                std::string::npos)
            continue;
        const std::string variables = body.value("variables", Json::object()).dump();
        if (variables.find("offline") == std::string::npos)
            continue;
        ++offline;
        EXPECT_NE(variables.find("user-1"), std::string::npos) << variables;
        EXPECT_EQ(r["headers"].value("x-access-token", std::string()), signedInToken);
    }
    EXPECT_EQ(offline, 1);
    tokenSource.value = signedInToken;
    EXPECT_EQ(test::runTask(service.queryUserPresencesStatusPart({"user-1"})).at(0).status,
              graphql::UserPresenceStatusEnum::offline);
    logout.reset();
}

}  // namespace
}  // namespace vennari
