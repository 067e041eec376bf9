// What the settings pages' saves answer with: the user as the service now holds it, or none
// when the service did not report success. UI thread.
#pragma once

#include <optional>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"

namespace vennari {

inline QCoro::Task<std::optional<graphql::User>> savedUser(
    QCoro::Task<graphql::MutationUserResult> saving) {
    graphql::MutationUserResult result = co_await std::move(saving);
    if (!result.success.value_or(false))
        co_return std::nullopt;
    co_return std::move(result.value);
}

}  // namespace vennari
