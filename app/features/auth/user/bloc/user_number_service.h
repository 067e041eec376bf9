// The user repository's view of the user service, for the state holders that build a repository.
#pragma once

#include <memory>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/features/auth/user/data/repositories/user_repository_impl.h"
#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/user_service.h"

namespace vennari {

class UserServiceNumbers final : public UserNumberService {
public:
    explicit UserServiceNumbers(std::shared_ptr<UserService> service)
        : _service(std::move(service)) {}
    QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber number) override {
        auto service = _service;
        // Every co_await here awaits a named task: g++ 12 may destroy the temporaries of a
        // co_await expression twice.
        auto pending = service->updateDefaultPhoneNumber(std::move(number));
        co_return co_await std::move(pending);
    }

private:
    std::shared_ptr<UserService> _service;
};

}  // namespace vennari
