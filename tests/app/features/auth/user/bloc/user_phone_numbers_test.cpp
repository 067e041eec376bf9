// The phone-number state holder over a real store in a temporary folder, with a stand-in for
// the user service that answers as told.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/bloc/user_phone_numbers_bloc.h"
#include "app/services/domain/user_service.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using Kind = UserPhoneNumbersState::Kind;

graphql::PhoneNumber number(const char* id, std::optional<std::string> name, const char* digits,
                            bool active = true) {
    graphql::PhoneNumber n{};
    n.id = id;
    n.name = std::move(name);
    n.number = digits;
    n.active = active;
    n.routingType = graphql::PhoneNumberRoutingType::EXTENSION;
    return n;
}

class ToldUserService final : public UserService {
public:
    std::vector<graphql::PhoneNumber> numbers;
    bool failFetch = false;
    bool acceptUpdate = true;
    QCoro::Task<std::vector<graphql::PhoneNumber>> fetchUserPhoneNumbers(
        std::optional<std::string>) override {
        if (failFetch)
            throw std::runtime_error("User ID not found");
        auto copy = numbers;  // g++ 12 moves a member named in co_return
        co_return copy;
    }
    QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber) override {
        co_return acceptUpdate;
    }
};

class UserPhoneNumbers : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();
    std::shared_ptr<ToldUserService> service = std::make_shared<ToldUserService>();
    std::unique_ptr<UserPhoneNumbersBloc> bloc;
    std::vector<UserPhoneNumbersState> states;
    Subscription listening;

    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        auto& store = AppStorage::instance();
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        test::runTask(store.createDatabases(), 10s);
        bloc = std::make_unique<UserPhoneNumbersBloc>(store, service);
        listening = bloc->listen([this](const UserPhoneNumbersState& s) { states.push_back(s); });
    }
    void TearDown() override {
        listening = Subscription();
        bloc.reset();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    std::vector<std::string> ids(const UserPhoneNumbersState& s) {
        std::vector<std::string> out;
        for (const auto& n : s.phoneNumbers)
            out.push_back(n.id);
        return out;
    }
};

TEST_F(UserPhoneNumbers, TheServersListIsOrderedStoredAndItsDefaultChosen) {
    service->numbers = {number("b", "Main", "+2"), number("a", "Main", "+1"),
                        number("z", std::nullopt, "+9")};
    bloc->add(FetchPhoneNumbersEvent{"+1", "u1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == Kind::Loaded; }, 2s));
    EXPECT_EQ(states.front().message, kNoPhoneNumbersFound);  // nothing stored yet
    EXPECT_EQ(ids(bloc->state()), (std::vector<std::string>{"z", "b", "a"}));
    EXPECT_EQ(bloc->state().defaultPhoneNumber->id, "a");

    // The service is down: the stored list, active numbers only, shows.
    service->failFetch = true;
    bloc->add(FetchPhoneNumbersEvent{"+404", "u1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == Kind::Loaded; }, 2s));
    EXPECT_EQ(ids(bloc->state()), (std::vector<std::string>{"z", "b", "a"}));
    EXPECT_EQ(bloc->state().defaultPhoneNumber->id, "z");
}

TEST_F(UserPhoneNumbers, ADefaultChangeShowsAtOnceAndAFailedOneRefetches) {
    service->numbers = {number("a", "A", "+1"), number("b", "B", "+2")};
    bloc->add(FetchPhoneNumbersEvent{"+1", "u1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == Kind::Loaded; }, 2s));
    states.clear();
    const auto second = UserPhoneNumbersBloc::toEntity(number("b", "B", "+2"));
    bloc->add(UpdateDefaultPhoneNumberEvent{second});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == Kind::DefaultUpdated; }, 2s));
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].kind, Kind::Loading);
    EXPECT_EQ(states[0].defaultPhoneNumber->id, "b");
    EXPECT_EQ(bloc->state().defaultPhoneNumber->id, "b");

    service->acceptUpdate = false;
    states.clear();
    bloc->add(UpdateDefaultPhoneNumberEvent{second});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == Kind::Loaded; }, 2s));
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0].message, kFailedToUpdateDefault);
    // The refetch carries no user: the first number in name order is the default.
    EXPECT_EQ(bloc->state().defaultPhoneNumber->id, "a");
}

// A change the service does not take leaves the caller id the calls still go out with, the
// stored user's: the refetch shows the stored list at once and keeps that default. (It refetched
// for no one: "No phone numbers found" flashed and the first number showed as the caller id.)
TEST_F(UserPhoneNumbers, AChangeThatDoesNotTakeKeepsTheStoredUsersDefault) {
    user::User u;
    u.id = "u1";
    u.role = "AGENT";
    u.defaultOutboundCallerId = "+2";
    AppStorage::instance().saveUser(users::toRUser(u));
    service->numbers = {number("a", "A", "+1"), number("b", "B", "+2")};
    bloc->add(FetchPhoneNumbersEvent{"+2", "u1"});
    ASSERT_TRUE(test::waitUntil([&] { return bloc->state().kind == Kind::Loaded; }, 2s));
    ASSERT_EQ(bloc->state().defaultPhoneNumber->id, "b");

    service->acceptUpdate = false;
    states.clear();
    bloc->add(
        UpdateDefaultPhoneNumberEvent{UserPhoneNumbersBloc::toEntity(number("a", "A", "+1"))});
    ASSERT_TRUE(test::waitUntil(
        [&] { return states.size() >= 3 && bloc->state().kind == Kind::Loaded; }, 2s));
    EXPECT_EQ(states[0].kind, Kind::Loading);
    EXPECT_EQ(states[1].message, kFailedToUpdateDefault);
    for (size_t i = 2; i < states.size(); ++i) {
        EXPECT_NE(states[i].kind, Kind::Error) << states[i].message;
        if (states[i].defaultPhoneNumber) {
            EXPECT_EQ(states[i].defaultPhoneNumber->id, "b");
        }
    }
    EXPECT_EQ(bloc->state().defaultPhoneNumber->id, "b");
}

}  // namespace
}  // namespace vennari
