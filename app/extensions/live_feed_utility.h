#pragma once
// LiveFeedUtility: turns a live-call event of the real-time subscription (the service's
// LiveCallResult, taken as its JSON map) into a live-feed entry. Static, stateless; UI thread.
#include "app/entities/models/live_feed.h"

namespace vennari {

struct LiveCallContactItem {
    OptText contactId;
    OptText contactName;
};

class LiveFeedUtility {
public:
    // The first non-null entry of contact.data.contacts, or none.
    static std::optional<LiveCallContactItem> firstContact(const Json& result);
    // None when the event has no callData.
    static std::optional<LiveFeed> toLiveFeed(const Json& result);
    // The agent leg of a completed attended transfer.
    static LiveFeed attendedTransferToLiveFeedCall(const Json& result);
};

}  // namespace vennari
