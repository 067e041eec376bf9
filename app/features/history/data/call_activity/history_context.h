// HistoryContext: what the call-history data paths and state holders take from the process
// around them, each as one small function or stream, so that tests bind fakes and the product
// binds the process-wide managers (defaultHistoryContext). The signed-in user comes from the
// stored user record; the token's user id from the service client.
//
// UI thread only. The streams and the clock outlive every holder built over the context.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/core/state/subscription.h"
#include "app/graphql/generated/schema_types.h"
#include "platform/clock/clock.h"

namespace vennari {

// What the history needs of the stored signed-in user.
struct StoredUserFacts {
    std::string id;
    std::string role;  // "AGENT", "ADMIN", "SUPERVISOR", ...
};

struct HistoryContext {
    Clock* clock = nullptr;
    std::function<bool()> isLoggedIn;
    std::function<bool()> hasInternet;
    // The "userId" claim of the access token.
    std::function<QCoro::Task<std::optional<std::string>>()> tokenUserId;
    // The same, thrown as a failure when the token has none; the context must outlive the wait.
    QCoro::Task<std::string> requireTokenUserId() const;
    // The stored signed-in user, or none.
    std::function<std::optional<StoredUserFacts>()> storedUser;
    BroadcastStream<bool>* connectionStream = nullptr;
    BroadcastStream<graphql::LiveCallResult>* liveCallStream = nullptr;
    BroadcastStream<graphql::PublishVoicemailResult>* voicemailStream = nullptr;
    // The real-time feeds are live again after a loss: what they pushed meanwhile is missing.
    BroadcastStream<std::string>* feedsReopenedStream = nullptr;
    // A whole number from 0 to `maxInclusive`, for the jitter of retry waits.
    std::function<int(int maxInclusive)> randomInt;

    // `refetch` each time the feeds are live again while the user is signed in, for as long as
    // the subscription lasts; nothing without the stream.
    Subscription onFeedsReopened(std::function<void()> refetch) const;
};

// Bound to ServiceClient, ConnectionManager, SubscriptionManager, AppStorage and the Qt clock.
HistoryContext defaultHistoryContext();

}  // namespace vennari
