// ProfileService: the profile editor's writes to the service. GraphqlProfileService sends them
// as the updateUser and updateUserImage mutations and fetches the user again after a new
// picture; tests give the editor a double. UI thread only.
#pragma once

#include <qcoro/qcorotask.h>
#include <optional>

#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class ProfileService {
public:
    virtual ~ProfileService() = default;
    // The user record the service answers with; none when it refuses the change or returns no
    // user. Transport and GraphQL errors reach the caller as exceptions.
    virtual QCoro::Task<std::optional<graphql::User>> updateUser(
        graphql::InputUpdateUserInput input) = 0;
    // True when the service took the picture (its answer carries the stored file). Errors
    // reach the caller as exceptions. The base takes none.
    virtual QCoro::Task<bool> updateUserImage(graphql::InputUpdateUserImageInput input);
    // The whole user record again; none when the service gives none. The base gives none.
    virtual QCoro::Task<std::optional<graphql::User>> fetchUser();
};

class GraphqlProfileService final : public ProfileService {
public:
    QCoro::Task<std::optional<graphql::User>> updateUser(
        graphql::InputUpdateUserInput input) override;
    QCoro::Task<bool> updateUserImage(graphql::InputUpdateUserImageInput input) override;
    QCoro::Task<std::optional<graphql::User>> fetchUser() override;
};

}  // namespace vennari
