/*
 * Sends profile changes as GraphQL mutations and reads the user through UserService. A changed
 * user passes through savedUser, which turns an unsuccessful answer into none, while errors pass
 * up to the caller because nothing here catches them.
 */
#include "app/features/settings/data/profile_settings/profile_service.h"

#include <utility>

#include "app/features/settings/data/saved_user.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/services/domain/user_service.h"

namespace vennari {

// With bodies for this and fetchUser in the base, a double has to implement updateUser alone.
QCoro::Task<bool> ProfileService::updateUserImage(graphql::InputUpdateUserImageInput) {
    co_return false;
}

QCoro::Task<std::optional<graphql::User>> ProfileService::fetchUser() {
    co_return std::nullopt;
}

QCoro::Task<std::optional<graphql::User>> GraphqlProfileService::updateUser(
    graphql::InputUpdateUserInput input) {
    auto pending = savedUser(graphql::Mutation::updateUser(std::move(input)));
    co_return co_await std::move(pending);
}

}  // namespace vennari

namespace vennari {

QCoro::Task<bool> GraphqlProfileService::updateUserImage(graphql::InputUpdateUserImageInput input) {
    auto pending = graphql::Mutation::updateUserImage(std::move(input));
    const auto result = co_await std::move(pending);
    // Success without a value counts as a failure too.
    co_return result.success&& result.value.has_value();
}

QCoro::Task<std::optional<graphql::User>> GraphqlProfileService::fetchUser() {
    UserService service;
    auto pending = service.fetchUser();
    co_return co_await std::move(pending);
}

}  // namespace vennari
