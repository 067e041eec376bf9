// The user state holder's states, and the application's own presence enumeration with its
// conversions to the service's enumeration of the same name and to the stored texts.
#pragma once

#include <optional>
#include <string>

#include "app/features/auth/user/domain/entities/user.h"
#include "app/graphql/generated/schema_enums.h"
#include "app/utils/small_enums.h"

namespace vennari {

// What the states carry and the views show; the service's values are graphql::
// UserPresenceStatusEnum.
enum class UserPresenceStatusEnum { AVAILABLE, BUSY, OFFLINE, NONE };

namespace presence {
// available → AVAILABLE, busy → BUSY, offline → OFFLINE, away and Unknown → NONE.
UserPresenceStatusEnum fromApi(graphql::UserPresenceStatusEnum value);
// AVAILABLE → available, BUSY → busy, OFFLINE and NONE → offline.
graphql::UserPresenceStatusEnum toApi(UserPresenceStatusEnum value);
// "AVAILABLE", "BUSY", any other "OFFLINE".
std::string storedText(graphql::UserPresenceStatusEnum value);
std::string storedText(UserPresenceStatusEnum value);
// "AVAILABLE" → available, "BUSY" → busy, anything else (other case included) → offline.
graphql::UserPresenceStatusEnum fromStoredText(const std::optional<std::string>& text);
}  // namespace presence

// One state of the family; `kind` names it. Equality over the kind and all five fields.
struct UserState {
    enum class Kind { Initial, Loading, Fetched, Update, Error };

    Kind kind = Kind::Initial;
    std::optional<User> user;
    UserPresenceStatusEnum presenceStatus = UserPresenceStatusEnum::AVAILABLE;
    // The SIP account chosen for this platform (UserFetchedState only).
    std::optional<user::Credentials> credentials;
    std::optional<std::string> errorMessage;
    bool isLoading = false;

    static UserState initial() { return {}; }
    static UserState loading() {
        UserState s;
        s.kind = Kind::Loading;
        s.isLoading = true;
        return s;
    }
    static UserState fetched(User user, UserPresenceStatusEnum presence,
                             std::optional<user::Credentials> credentials) {
        UserState s;
        s.kind = Kind::Fetched;
        s.user = std::move(user);
        s.presenceStatus = presence;
        s.credentials = std::move(credentials);
        return s;
    }
    static UserState update(User user, UserPresenceStatusEnum presence) {
        UserState s;
        s.kind = Kind::Update;
        s.user = std::move(user);
        s.presenceStatus = presence;
        return s;
    }
    static UserState error(std::string message) {
        UserState s;
        s.kind = Kind::Error;
        s.errorMessage = std::move(message);
        return s;
    }
    bool isFetched() const { return kind == Kind::Fetched; }
    // A fetched state's copy with the given values; credentials kept, no error, not loading.
    UserState copyWith(std::optional<User> newUser,
                       std::optional<UserPresenceStatusEnum> newPresence) const {
        return fetched(newUser ? std::move(*newUser) : *user, newPresence.value_or(presenceStatus),
                       credentials);
    }
    bool operator==(const UserState&) const = default;
};

}  // namespace vennari
