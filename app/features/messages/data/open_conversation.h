// OpenConversation: the one record of the conversation open on screen. The conversation holder
// that opens one claims it, and only that holder's leaving ends the claim: a newer page of the
// same conversation (a notification's) may have claimed it since. Its inbound messages stay read
// (the feed reader), its unread count stays cleared (the thread synchronisation), and it neither
// sounds nor raises the message badge (the managers read it through their port).
//
// UI thread only.
#pragma once

#include <optional>
#include <string>

namespace vennari {

class OpenConversation {
public:
    // An empty id opens nothing and leaves the current claim as it is.
    void open(const std::string& conversationId, const void* owner);
    // Ends the claim when it is the owner's.
    void leave(const void* owner);
    const std::optional<std::string>& id() const { return _id; }
    bool isOpen(const std::string& conversationId) const {
        return _id && !conversationId.empty() && *_id == conversationId;
    }
    // Tests: nothing open.
    void resetForTests();

private:
    std::optional<std::string> _id;
    const void* _owner = nullptr;
};

// The process-wide record.
OpenConversation& openConversation();

}  // namespace vennari
