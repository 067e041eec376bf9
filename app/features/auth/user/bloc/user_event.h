// The user state holder's events: value types, one handler each.
#pragma once

#include <optional>

#include "app/features/auth/user/bloc/user_state.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

// An event without fields equals any other of its type; its type alone carries the meaning.
struct StartUserInit {
    bool operator==(const StartUserInit&) const = default;
};
struct ReadUserFromStoreEvent {
    bool operator==(const ReadUserFromStoreEvent&) const = default;
};
// A fetch counts as a repeat unless the sender sets the flag.
struct FetchUserEvent {
    bool isInitialFetch = false;
    bool operator==(const FetchUserEvent&) const = default;
};
// Carries the service's record, not the domain user, and holds its own copy, so it does not depend
// on the sender's object. A domain user has to be converted from it.
struct SetupOfflineStorageEvent {
    graphql::User user;
    bool operator==(const SetupOfflineStorageEvent&) const = default;
};
struct WriteUserToStoreEvent {
    graphql::User user;
    bool operator==(const WriteUserToStoreEvent&) const = default;
};
struct RefreshUserOnDdiUpdateEvent {
    bool operator==(const RefreshUserOnDdiUpdateEvent&) const = default;
};
struct RefreshUserToStoreEvent {
    graphql::User user;
    bool operator==(const RefreshUserToStoreEvent&) const = default;
};
// A settings feature's answer: the user record the service returned after the change.
struct OnUpdateUserEvent {
    graphql::User user;
    bool operator==(const OnUpdateUserEvent&) const = default;
};
// The presence menu's choice.
struct OnUpdatePresenceStatusEvent {
    UserPresenceStatusEnum presenceStatus = UserPresenceStatusEnum::AVAILABLE;
    bool operator==(const OnUpdatePresenceStatusEvent&) const = default;
};
// Same payload as the menu's event above, but a separate type with its own handler, so one cannot
// stand in for the other.
struct UpdatePresenceStatusEvent {
    UserPresenceStatusEnum presenceStatus = UserPresenceStatusEnum::AVAILABLE;
    bool operator==(const UpdatePresenceStatusEvent&) const = default;
};
// The real-time presence feed's value for the signed-in user.
struct UpdateUserPresenceEvent {
    // This is the service's enum, not the app's enum of the same name used by the neighbouring
    // events; it needs mapping, and it starts as offline rather than available.
    graphql::UserPresenceStatusEnum presenceStatus = graphql::UserPresenceStatusEnum::offline;
    bool operator==(const UpdateUserPresenceEvent&) const = default;
};
struct BroadcastUserPresenceStatusEvent {
    UserPresenceStatusEnum presenceStatus = UserPresenceStatusEnum::AVAILABLE;
    bool operator==(const BroadcastUserPresenceStatusEvent&) const = default;
};
struct SubscriptionTimeoutEvent {
    bool operator==(const SubscriptionTimeoutEvent&) const = default;
};
struct OnFetchUsersPhoneNumbersEvent {
    bool operator==(const OnFetchUsersPhoneNumbersEvent&) const = default;
};
struct FetchUsersPhoneNumbers {
    bool operator==(const FetchUsersPhoneNumbers&) const = default;
};
// Holds the domain number, unlike the user events, which carry the service's type.
struct OnUpdateDefaultPhoneNumberEvent {
    user::PhoneNumber phoneNumber;
    bool operator==(const OnUpdateDefaultPhoneNumberEvent&) const = default;
};

}  // namespace vennari
