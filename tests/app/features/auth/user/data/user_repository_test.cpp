// The user's repository and use cases over a real store in a temporary folder, with a stand-in
// for the user service that answers as told.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/data/data_sources/local/local_datasource.h"
#include "app/features/auth/user/data/use_cases/user_use_cases.h"
#include "app/graphql/generated/schema_types.h"
#include "tests/app/app_storage/sample_records.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

class ToldService final : public UserNumberService {
public:
    bool answer = true;
    bool fail = false;
    std::vector<std::string> asked;
    QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber) override {
        asked.push_back(phoneNumber.number);
        if (fail)
            throw std::runtime_error("offline");
        co_return answer;
    }
};

class UserRepositoryTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    std::vector<std::string> logged;
    std::shared_ptr<ToldService> service = std::make_shared<ToldService>();
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();
    std::unique_ptr<LocalDataSourceImpl> local;
    std::shared_ptr<UserRepositoryImpl> repository;

    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        start();
    }
    void TearDown() override {
        repository.reset();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    void start() {
        AppStorage::resetInstanceForTests();
        ProductCache::instance().clearCache();
        auto& store = AppStorage::instance();
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        test::runTask(store.createDatabases(), 10s);
        local = std::make_unique<LocalDataSourceImpl>(store);
        repository = std::make_shared<UserRepositoryImpl>(
            *local, service, store, [this](const std::string& line) { logged.push_back(line); });
    }
    static graphql::PhoneNumber listed(const std::string& number) {
        graphql::PhoneNumber n{};
        n.id = "n";
        n.number = number;
        return n;
    }
};

TEST_F(UserRepositoryTest, AnEmptyStoreHasNoUserAndTheLocalUpdateStillSucceeds) {
    EXPECT_EQ(UserGetUseCase(repository).execute(), std::nullopt);
    EXPECT_TRUE(test::runTask(repository->updateUserDefaultPhoneNumber("+1555")));
    EXPECT_EQ(AppStorage::instance().getUser(), std::nullopt);
}

TEST_F(UserRepositoryTest, SavingTwiceKeepsOneUserAndLogsTheStoredCodes) {
    user::User second = test::fullUser();
    second.firstName = "Pippa";
    UserSaveUseCase(repository).execute(test::fullUser());
    UserSaveUseCase(repository).execute(second);
    EXPECT_EQ(AppStorage::instance().userDatabase()->count<users::RUser>(), 1);
    EXPECT_EQ(UserGetUseCase(repository).execute()->firstName, "Pippa");
    EXPECT_EQ(logged, std::vector<std::string>(
                          2,
                          "UserRepository: Verified save - smsAllowance international codes: "
                          "[44, 49] (count: 2)"));

    logged.clear();
    second.product->smsAllowance.reset();
    UserSaveUseCase(repository).execute(second);
    EXPECT_TRUE(logged.empty());
}

TEST_F(UserRepositoryTest, TheDefaultNumberChangesLocallyOnlyWhenTheServiceDidIt) {
    UserSaveUseCase(repository).execute(test::fullUser());
    UserUpdateDefaultPhoneNumberUseCase update(repository);
    struct Case {
        const char* what;
        bool answer;
        bool fail;
        bool result;
        std::string stored;
    };
    const Case cases[] = {
        {"refused", false, false, false, test::kUserNumber},
        {"failed", true, true, false, test::kUserNumber},
        {"done", true, false, true, "+14155550199"},
    };
    for (const auto& c : cases) {
        service->answer = c.answer;
        service->fail = c.fail;
        EXPECT_EQ(test::runTask(update.execute(listed("+14155550199"))), c.result) << c.what;
        EXPECT_EQ(AppStorage::instance().getUser()->defaultOutboundCallerId, c.stored) << c.what;
    }
    EXPECT_EQ(service->asked.size(), 3u);
    EXPECT_EQ(logged.back(), "Error updating default phone number: offline");
}

TEST_F(UserRepositoryTest, AFailedSaveIsLoggedAndPassedOn) {
    // The user file replaced by the fallback: it keeps no user.
    AppStorage::resetInstanceForTests();
    const std::string userFile = home.filePath("Vennari/VennariDS93/venn_user.db").toStdString();
    std::filesystem::remove(userFile);
    std::filesystem::create_directories(userFile);
    start();
    EXPECT_THROW(UserSaveUseCase(repository).execute(test::fullUser()), std::exception);
    ASSERT_FALSE(logged.empty());
    EXPECT_EQ(logged.back().rfind("UserRepository: Error saving user: ", 0), 0u);
    EXPECT_TRUE(test::runTask(repository->updateUserDefaultPhoneNumber("+1")));  // no user stored
}

}  // namespace
}  // namespace vennari
