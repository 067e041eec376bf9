// What the settings screens' tests run over: a real store in a temporary folder and the user
// state holder over it. Set up and torn down by the test's fixture.
#pragma once

#include <QTemporaryDir>
#include <memory>

#include "app/app_storage/app_storage.h"
#include "app/cache/product_cache.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/services/domain/presence_service.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari::test {

struct SettingsUserWorld {
    QTemporaryDir home;
    std::shared_ptr<FakeSecureStorage> keyring = std::make_shared<FakeSecureStorage>();
    BroadcastStream<bool> connectivity;
    BroadcastStream<graphql::MutationUserResult> ddi;
    std::unique_ptr<UserBloc> user;

    // `presence` answers the user's own presence changes; none: the process's default.
    void setUp(std::shared_ptr<PresenceService> presence = nullptr) {
        using namespace std::chrono_literals;
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        ProductCache::instance().clearCache();
        auto& store = AppStorage::instance();
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        store.setSecureStorage(keyring);
        runTask(store.createDatabases(), 10s);
        UserBloc::Dependencies d;
        d.storage = &store;
        d.presenceService = std::move(presence);
        d.isOnline = [] { return true; };
        d.connectivity = &connectivity;
        d.ddiUpdates = &ddi;
        d.initializeSubscriptions = []() -> QCoro::Task<> { co_return; };
        d.saveBackupCredentials = [](user::Credentials) -> QCoro::Task<> { co_return; };
        d.identifyUser = [](const User&) {};
        d.track = [](const std::string&) {};
        user = std::make_unique<UserBloc>(std::move(d));
    }
    // After everything built over the holder has gone.
    void tearDown() {
        user.reset();
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
};

}  // namespace vennari::test
