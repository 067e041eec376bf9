#include "app/features/auth/user/data/use_cases/user_use_cases.h"

#include "app/graphql/generated/schema_types.h"

namespace vennari {

QCoro::Task<bool> UserUpdateDefaultPhoneNumberUseCase::execute(graphql::PhoneNumber phoneNumber) {
    auto repository = _repository;  // kept alive until the repository's task ends
    co_return co_await repository->updateDefaultPhoneNumber(std::move(phoneNumber));
}

}  // namespace vennari
