#include "app/features/auth/user/data/data_sources/local/local_datasource.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"

namespace vennari {

std::optional<User> LocalDataSourceImpl::getUser() {
    const auto stored = _storage.getUser();
    if (!stored)
        return std::nullopt;
    return stored->toEntity();
}

}  // namespace vennari
