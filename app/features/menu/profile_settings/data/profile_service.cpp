#include "app/features/menu/profile_settings/data/profile_service.h"

#include <utility>

#include "app/graphql/generated/schema_catalogue.h"

namespace vennari {

QCoro::Task<std::optional<graphql::User>> GraphqlProfileService::updateUser(
    graphql::InputUpdateUserInput input) {
    auto pending = graphql::Mutation::updateUser(std::move(input));
    auto result = co_await std::move(pending);
    if (!result.success.value_or(false))
        co_return std::nullopt;
    co_return std::move(result.value);
}

}  // namespace vennari
