#include "app/managers/subscription_manager.h"

#include "app/core/state/liveness.h"

namespace vennari {

SubscriptionManager& SubscriptionManager::instance() {
    auto& slot = instanceSlot<SubscriptionManager>();
    if (!slot)
        slot = std::make_unique<SubscriptionManager>();
    return *slot;
}

void SubscriptionManager::setInstanceForTesting(std::unique_ptr<SubscriptionManager> manager) {
    instanceSlot<SubscriptionManager>() = std::move(manager);
}

// The feeds themselves are opened by the real-time link; until it is attached there is nothing
// to open or close.
QCoro::Task<void> SubscriptionManager::initializeSubscriptions() {
    co_return;
}

QCoro::Task<void> SubscriptionManager::dispose() {
    co_return;
}

void SubscriptionManager::setActiveConversation(const std::string& conversationId,
                                                const void* owner) {
    if (conversationId.empty())
        return;
    _activeConversationId = conversationId;
    _activeConversationOwner = owner;
}

void SubscriptionManager::clearActiveConversation(const void* owner) {
    if (owner != _activeConversationOwner || !_activeConversationId)
        return;
    _activeConversationId.reset();
    _activeConversationOwner = nullptr;
}

}  // namespace vennari
