// SubscriptionManager: the owner of the real-time subscriptions. For now it holds what the
// messages screens tell it: the conversation the user is looking at, whose incoming messages play
// no notification sound and are not stored twice. Process-wide, created on first use; UI thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace vennari {

class SubscriptionManager {
public:
    static SubscriptionManager& instance();
    static void setInstanceForTesting(std::unique_ptr<SubscriptionManager> manager);

    // A non-empty id replaces whatever pair was stored, whoever stored it; an empty one changes
    // nothing. `owner` is compared by identity only and never dereferenced.
    void setActiveConversation(const std::string& conversationId, const void* owner);
    // Clears the pair only when `owner` is the one that set it, so that a page leaving after
    // another has taken over cannot clear the other's conversation.
    void clearActiveConversation(const void* owner);

    const std::optional<std::string>& activeConversationId() const { return _activeConversationId; }
    bool isActiveConversation(const std::string& conversationId) const {
        return _activeConversationId && !_activeConversationId->empty() &&
               *_activeConversationId == conversationId;
    }

    SubscriptionManager() = default;

private:
    std::optional<std::string> _activeConversationId;
    const void* _activeConversationOwner = nullptr;
};

}  // namespace vennari
