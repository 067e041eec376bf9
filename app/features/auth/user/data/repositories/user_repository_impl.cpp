#include "app/features/auth/user/data/repositories/user_repository_impl.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/auth/user/data/data_sources/local/local_datasource.h"
#include "app/graphql/generated/schema_types.h"
#include "app/loggers/app_logger.h"

namespace vennari {

UserRepositoryImpl::UserRepositoryImpl(LocalDataSource& local,
                                       std::shared_ptr<UserNumberService> service,
                                       AppStorage& storage, LogLine log)
    : _local(local),
      _service(std::move(service)),
      _storage(storage),
      _log(log ? std::move(log) : LogLine([](const std::string& line) { Log::d(line); })) {}

std::optional<User> UserRepositoryImpl::getUser() {
    return _local.getUser();
}

void UserRepositoryImpl::saveUser(const User& user) {
    try {
        _storage.saveUser(users::toRUser(user));
        const auto stored = _storage.getUser();
        if (stored && stored->product && stored->product->smsAllowance &&
            stored->product->smsAllowance->international) {
            const auto& codes = stored->product->smsAllowance->international->callingCountryCodes;
            std::string list = "[";
            for (size_t i = 0; i < codes.size(); ++i)
                list += (i ? ", " : "") + codes[i];
            _log("UserRepository: Verified save - smsAllowance international codes: " + list +
                 "] (count: " + std::to_string(codes.size()) + ")");
        }
    } catch (const std::exception& error) {
        _log(std::string("UserRepository: Error saving user: ") + error.what());
        throw;
    }
}

namespace {

// The local half of a default-number change; it reads nothing of the repository, so it may run
// after an await.
bool storeDefaultNumber(AppStorage& storage, const UserRepositoryImpl::LogLine& log,
                        const std::string& number) {
    try {
        if (auto stored = storage.getUser()) {
            stored->defaultOutboundCallerId = number;
            storage.saveUser(*stored);
        }
        return true;
    } catch (const std::exception& error) {
        log(std::string("Error updating default phone number: ") + error.what());
        return false;
    }
}

}  // namespace

QCoro::Task<bool> UserRepositoryImpl::updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber) {
    // Copies of what the task needs, so that nothing of the repository is read after the await.
    auto service = _service;
    AppStorage& storage = _storage;
    LogLine log = _log;
    try {
        if (!co_await service->updateDefaultPhoneNumber(phoneNumber))
            co_return false;
    } catch (const std::exception& error) {
        log(std::string("Error updating default phone number: ") + error.what());
        co_return false;
    }
    co_return storeDefaultNumber(storage, log, phoneNumber.number);
}

QCoro::Task<bool> UserRepositoryImpl::updateUserDefaultPhoneNumber(std::string number) {
    co_return storeDefaultNumber(_storage, _log, number);
}

}  // namespace vennari
