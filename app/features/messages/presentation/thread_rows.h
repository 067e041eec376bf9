// The thread list's row texts, worked out from a thread and the moment now: the time text, the
// unread badge, the preview line (a reaction as its one-line summary) and the search mark.
// Pure; the views show them as they are.
#pragma once

#include <string>

#include "app/entities/models/thread.h"

namespace vennari::messages {

// "5:08 PM" today, "Mar 05" within the last year, "Mar 05, 2025" before; empty without a time.
std::string threadTimeText(const std::optional<DateTime>& updatedAt, DateTime now);
// The count as shown in the badge: "" for none, "99+" from 100 on.
std::string unreadBadgeText(int64_t count);

struct ThreadPreview {
    std::string text;
    bool isReaction = false;  // a reaction summary: never search-marked
};
ThreadPreview threadPreview(const Thread& thread);

// The first occurrence of `query` in `text`, compared in lower case, split out for marking.
struct MarkedText {
    std::string before, match, after;  // match empty: nothing marked, `before` is the text
};
MarkedText markFirstMatch(const std::string& text, const std::string& query);

}  // namespace vennari::messages
