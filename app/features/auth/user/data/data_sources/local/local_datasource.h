// The signed-in user as the local store keeps it: the first stored user, converted at once.
// UI thread; holds only the store it reads.
#pragma once

#include <optional>

#include "app/features/auth/user/domain/entities/user.h"

namespace vennari {

class AppStorage;

class LocalDataSource {
public:
    virtual ~LocalDataSource() = default;
    virtual std::optional<User> getUser() = 0;
};

class LocalDataSourceImpl final : public LocalDataSource {
public:
    explicit LocalDataSourceImpl(AppStorage& storage) : _storage(storage) {}
    // None when no user is stored.
    std::optional<User> getUser() override;

private:
    AppStorage& _storage;
};

}  // namespace vennari
