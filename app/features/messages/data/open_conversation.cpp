#include "app/features/messages/data/open_conversation.h"

#include "app/managers/open_conversation_port.h"

namespace vennari {

void OpenConversation::open(const std::string& conversationId, const void* owner) {
    if (conversationId.empty())
        return;
    _id = conversationId;
    _owner = owner;
}

void OpenConversation::leave(const void* owner) {
    if (owner != _owner)
        return;
    _id.reset();
    _owner = nullptr;
}

void OpenConversation::resetForTests() {
    _id.reset();
    _owner = nullptr;
}

OpenConversation& openConversation() {
    static OpenConversation record;
    // The managers read the record from its first use on: before it, nothing was open.
    static const bool readable = [] {
        setOpenConversationReader([] { return record.id(); });
        return true;
    }();
    (void)readable;
    return record;
}

}  // namespace vennari
