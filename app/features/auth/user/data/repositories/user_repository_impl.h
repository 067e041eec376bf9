// The signed-in user's repository: reads and saves the stored user, and changes the default
// outbound caller id at the service and then locally. UI thread; the objects it holds outlive
// it (the store is process-wide, the caller owns the data source and the service).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/features/auth/user/domain/entities/user.h"

namespace vennari {

class AppStorage;
class LocalDataSource;
namespace graphql {
struct PhoneNumber;
}

// What the repository asks of the user service: make a number of the user's number list the
// default outbound caller id; true when the service did.
class UserNumberService {
public:
    virtual ~UserNumberService() = default;
    virtual QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber) = 0;
};

class UserRepository {
public:
    virtual ~UserRepository() = default;
    virtual std::optional<User> getUser() = 0;
    virtual void saveUser(const User& user) = 0;
    virtual QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber) = 0;
    virtual QCoro::Task<bool> updateUserDefaultPhoneNumber(std::string number) = 0;
};

class UserRepositoryImpl final : public UserRepository {
public:
    using LogLine = std::function<void(const std::string&)>;

    UserRepositoryImpl(LocalDataSource& local, std::shared_ptr<UserNumberService> service,
                       AppStorage& storage, LogLine log = {});

    std::optional<User> getUser() override;
    // Stores the user (replacing a stored user of the same id) and reads it back; a failure is
    // logged and passed on.
    void saveUser(const User& user) override;
    // False when the service refuses or fails; else the local update's result.
    QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber) override;
    // True also when no user is stored; false when the save fails.
    QCoro::Task<bool> updateUserDefaultPhoneNumber(std::string number) override;

private:
    LocalDataSource& _local;
    std::shared_ptr<UserNumberService> _service;
    AppStorage& _storage;
    LogLine _log;
};

}  // namespace vennari
