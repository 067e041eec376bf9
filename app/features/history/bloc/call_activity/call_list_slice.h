// One of the Calls page's two lists as the call history holder keeps it (the Direct tab's or the
// Queues tab's): the calls held, the replaying stream its list model binds to, the search typed
// into it, its page counters and its watch on the store. What differs between the two lists is
// where their calls come from (`Source`); the holder runs both through the same steps.
// UI thread; a member of the holder, never copied or moved.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/broadcast_stream.h"
#include "app/features/history/bloc/call_activity/held_calls.h"

namespace vennari {

template <class Entry, auto KeyOf>
class CallListSlice {
public:
    using EntryType = Entry;
    struct Source {
        // Calls `onStored` with the store's list now and on each change.
        std::function<Subscription(std::function<void(const std::vector<Entry>&)>)> watchStore;
        // True while a page is already on its way.
        std::function<bool()> loadingMore;
        // The page at this offset from the service, saved to the store; none on a failure.
        std::function<QCoro::Task<std::optional<std::vector<Entry>>>(int offset)> page;
        // One call from the service by its id; none when it is not listed (yet).
        std::function<QCoro::Task<std::optional<Entry>>(std::string id)> fetch;
        // Saves one call to the store.
        std::function<void(const Entry&)> save;
    };

    explicit CallListSlice(Source source) : source(std::move(source)) {}
    CallListSlice(const CallListSlice&) = delete;
    CallListSlice& operator=(const CallListSlice&) = delete;

    // A search with text in it (an empty query is a search that matches nothing typed).
    bool searchTyped() const { return searchQuery && !searchQuery->empty(); }

    // The store's list replaces the held calls now and on each change, then `afterReplace`
    // runs; a watch set before is cancelled.
    void watchStore(std::function<void()> afterReplace) {
        storeSubscription.cancel();
        storeSubscription = source.watchStore(
            [this, afterReplace = std::move(afterReplace)](const std::vector<Entry>& stored) {
                held.replace(stored);
                afterReplace();
            });
    }

    // An empty list is shown when nothing is held.
    void showEmptyIfNone() {
        if (held.all().empty())
            stream.add(std::vector<Entry>{});
    }

    // A call that has just ended goes in front and into the store.
    void keepFinished(const Entry& call) {
        held.prepend(call);
        source.save(call);
    }

    Source source;
    HeldCalls<Entry, KeyOf> held;
    ReplayLatestStream<std::optional<std::vector<Entry>>> stream;
    std::optional<std::string> searchQuery;
    int pageOffset = 1;
    int searchPageOffset = 1;
    int searchRequestId = 0;
    bool isSearching = false;
    // Bumped by a load: a load-more page still on its way is then dropped.
    int pageGeneration = 0;
    // A load-more page is on its way: another load-more waits for it, since both would ask for
    // the same page and the offset would then move on twice, past a page never fetched.
    bool nextPageOnItsWay = false;
    Subscription storeSubscription;
};

}  // namespace vennari
