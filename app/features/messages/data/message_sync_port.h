// What the SMS data layer and its state holders need of the message-sync manager: when the user
// last cleared a thread's unread state (the conversation open on screen is OpenConversation's
// record). The manager of the back-end connection installs itself with setMessageSyncPort;
// until it does, a process-wide book of our own keeps these facts, so that the thread
// synchronisation and the conversation holder agree on them either way.
//
// UI thread only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/utils/date_time_text.h"

namespace vennari {

class Clock;

class MessageSyncPort {
public:
    virtual ~MessageSyncPort() = default;
    // Records now (UTC) as the moment the thread's unread state was cleared; an empty id is
    // ignored.
    virtual void noteUnreadCleared(const std::string& threadId) = 0;
    virtual void noteUnreadRestored(const std::string& threadId) = 0;
    virtual std::optional<DateTime> unreadClearedAt(const std::string& threadId) const = 0;
};

class InProcessMessageSync final : public MessageSyncPort {
public:
    explicit InProcessMessageSync(Clock& clock) : _clock(clock) {}
    void noteUnreadCleared(const std::string& threadId) override;
    void noteUnreadRestored(const std::string& threadId) override { _cleared.erase(threadId); }
    std::optional<DateTime> unreadClearedAt(const std::string& threadId) const override;

private:
    Clock& _clock;
    std::map<std::string, DateTime> _cleared;
};

// The installed port, else the process-wide book on the real clock.
MessageSyncPort& messageSyncPort();
// nullptr restores the process-wide book. The port must outlive its installation.
void setMessageSyncPort(MessageSyncPort* port);

}  // namespace vennari
