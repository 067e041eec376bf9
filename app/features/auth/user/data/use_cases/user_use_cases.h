// The user's three use cases, each over its own repository. They take the service's phone
// number, so they live beside the data layer rather than in the domain, which may not see the
// service's types.
#pragma once

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app/features/auth/user/data/repositories/user_repository_impl.h"

namespace vennari {

class UserGetUseCase {
public:
    explicit UserGetUseCase(std::shared_ptr<UserRepository> repository)
        : _repository(std::move(repository)) {}
    std::optional<User> execute() { return _repository->getUser(); }

private:
    std::shared_ptr<UserRepository> _repository;
};

class UserSaveUseCase {
public:
    explicit UserSaveUseCase(std::shared_ptr<UserRepository> repository)
        : _repository(std::move(repository)) {}
    // A failure passes through.
    void execute(const User& user) { _repository->saveUser(user); }

private:
    std::shared_ptr<UserRepository> _repository;
};

class UserUpdateDefaultPhoneNumberUseCase {
public:
    explicit UserUpdateDefaultPhoneNumberUseCase(std::shared_ptr<UserRepository> repository)
        : _repository(std::move(repository)) {}
    QCoro::Task<bool> execute(graphql::PhoneNumber phoneNumber);

private:
    std::shared_ptr<UserRepository> _repository;
};

}  // namespace vennari
