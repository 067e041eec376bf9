/*
 * Holds, per thread id, the last time its unread state was cleared, and sends callers to the
 * installed port or else to a default book.
 */
#include "app/features/messages/data/message_sync_port.h"

#include "platform/clock_qt/qt_clock.h"

namespace vennari {
namespace {
MessageSyncPort* installed = nullptr;
}

void InProcessMessageSync::noteUnreadCleared(const std::string& threadId) {
    if (threadId.empty())
        return;
    _cleared[threadId] = _clock.now();
}

std::optional<DateTime> InProcessMessageSync::unreadClearedAt(const std::string& threadId) const {
    auto it = _cleared.find(threadId);
    if (it == _cleared.end())
        return std::nullopt;
    return it->second;
}

MessageSyncPort& messageSyncPort() {
    if (installed)
        return *installed;
    // Built on first use and never replaced, so its entries survive while another port is
    // installed.
    static InProcessMessageSync book(QtClock::instance());
    return book;
}

void setMessageSyncPort(MessageSyncPort* port) {
    installed = port;
}

}  // namespace vennari
