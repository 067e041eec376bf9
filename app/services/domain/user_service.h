// UserService: the signed-in user's account at the service: the user record, the company with
// its settings, the user's phone numbers and the default outbound caller id. Holds no state;
// callers create one where they need it. UI thread; every request passes the service client's
// link chain.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/feed_stream.h"

namespace vennari {

// UserV2 (what the service's userV2 query answers) in the shape of the older User record.
struct UserV2Mapper {
    static graphql::User toUser(const graphql::UserV2& user);
};

class UserService {
public:
    virtual ~UserService() = default;

    // The selection of the user fetch, built anew on each call.
    static graphql::Json userSelection();
    static const graphql::Json& companySelection();

    // The user whose id the access token carries; nothing when the service answered without
    // one. Fails ("User ID not found", or the request's failure) after logging it.
    virtual QCoro::Task<std::optional<graphql::User>> fetchUser();
    // Never fails: any failure is logged and gives nothing.
    virtual QCoro::Task<std::optional<graphql::Company>> fetchCompany();
    // Active numbers that are not pre-provisioned, ordered by name; an answer carrying an error
    // gives an empty list. Fails only without a user id or on a malformed answer.
    virtual QCoro::Task<std::vector<graphql::PhoneNumber>> fetchUserPhoneNumbers(
        std::optional<std::string> defaultNumber);
    // True when the service reported success; never fails.
    virtual QCoro::Task<bool> updateDefaultPhoneNumber(graphql::PhoneNumber phoneNumber);

    // The real-time feeds of the company's presence changes and of the user's own record.
    QCoro::Task<FeedStream<graphql::PublishPresenceResult>> subscribeToPresence();
    QCoro::Task<FeedStream<graphql::MutationUserResult>> subscribeToDDIUpdate();
};

// Orders numbers by name, ascending by code unit, a number without a name first; equal names
// keep their order. One consistent order, so that sorting can never misbehave.
void sortPhoneNumbersByName(std::vector<graphql::PhoneNumber>& numbers);

}  // namespace vennari
