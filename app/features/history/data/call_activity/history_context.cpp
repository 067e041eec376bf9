/*
 * Gives the history its link to the running process and two helpers built on those links.
 * defaultHistoryContext binds lambdas that capture nothing and ask their manager at each call, so
 * a context built before sign-in still sees the later state. The stream pointers are taken once,
 * while the context is built. requireTokenUserId and onFeedsReopened work on whatever is bound,
 * fakes included.
 */
#include "app/features/history/data/call_activity/history_context.h"

#include <QRandomGenerator>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/managers/connection_manager.h"
#include "app/managers/subscription_manager.h"
#include "app/services/client.h"
#include "platform/clock_qt/qt_clock.h"

namespace vennari {

QCoro::Task<std::string> HistoryContext::requireTokenUserId() const {
    auto pendingId = tokenUserId();
    const std::optional<std::string> userId = co_await std::move(pendingId);
    if (!userId)
        throw std::runtime_error("Exception: User ID not found");
    co_return *userId;
}

Subscription HistoryContext::onFeedsReopened(std::function<void()> refetch) const {
    if (!feedsReopenedStream)
        return {};
    return feedsReopenedStream->listen(
        [signedIn = isLoggedIn, refetch = std::move(refetch)](const std::string&) {
            // Asked at each event, not at subscription time; an unbound isLoggedIn counts as
            // signed in. The function is copied into the listener, which therefore needs nothing
            // from the context later.
            if (signedIn && !signedIn())
                return;
            refetch();
        });
}

HistoryContext defaultHistoryContext() {
    HistoryContext context;
    context.clock = &QtClock::instance();
    context.isLoggedIn = [] { return ServiceClient::isLoggedIn; };
    context.hasInternet = [] { return ConnectionManager::instance().hasInternet(); };
    context.tokenUserId = [] { return ServiceClient::userId(); };
    context.storedUser = []() -> std::optional<StoredUserFacts> {
        auto user = AppStorage::instance().getUser();
        if (!user)
            return std::nullopt;
        return StoredUserFacts{user->id, user->role};
    };
    context.connectionStream = &ConnectionManager::instance().connectionStream();
    context.liveCallStream = &SubscriptionManager::instance().liveCallStream;
    context.voicemailStream = &SubscriptionManager::instance().voicemailStream;
    context.feedsReopenedStream = &SubscriptionManager::instance().feedsReopenedStream;
    context.randomInt = [](int maxInclusive) {
        // bounded() excludes its upper limit, hence the added one: maxInclusive 3 calls
        // bounded(4), which gives 0 to 3.
        return static_cast<int>(QRandomGenerator::global()->bounded(maxInclusive + 1));
    };
    return context;
}

}  // namespace vennari
