// ProfileService: the profile editor's writes to the service. GraphqlProfileService sends them
// as the updateUser mutation; tests give the editor a double. UI thread only.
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
};

class GraphqlProfileService final : public ProfileService {
public:
    QCoro::Task<std::optional<graphql::User>> updateUser(
        graphql::InputUpdateUserInput input) override;
};

}  // namespace vennari
