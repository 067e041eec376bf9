/*
 * Carries byte messages between C++ callbacks and the engine's C function table, where the user
 * data pointer stands for the C++ object. An outgoing `send` moves its reply to the heap, and
 * `replyTrampoline` runs and frees it. An incoming message reaches the installed handler through
 * `messageTrampoline`, with a reply that holds a shared `ResponseSlot`. The engine keeps raw
 * pointers to handlers owned by `_handlers`, so a callback is replaced or cleared before its
 * handler is freed.
 */
#include <utility>

#include "platform/channels/binary_messenger.h"

namespace vennari::channels {
namespace {

void replyTrampoline(const uint8_t* data, size_t size, void* userData) {
    std::unique_ptr<BinaryReply> reply(static_cast<BinaryReply*>(userData));
    // A send without a reply still gets here, with an empty function that only has to be freed.
    if (*reply)
        (*reply)(ByteView(data, data ? size : 0));
}

// Answers the engine exactly once; an unanswered reply answers empty when it is dropped, so
// the caller on the far side never waits forever.
class ResponseSlot {
public:
    ResponseSlot(VennariMessenger* messenger, const VennariMessageResponseHandle* handle)
        : _messenger(messenger), _handle(handle) {}
    ~ResponseSlot() { respond({}); }
    void respond(ByteView data) {
        if (!_handle)
            return;
        // Cleared before sending, so a second call or the destructor finds no handle and nothing
        // is answered twice.
        auto handle = std::exchange(_handle, nullptr);
        _messenger->api->send_response(_messenger, handle, data.data(), data.size());
    }

private:
    VennariMessenger* _messenger;
    const VennariMessageResponseHandle* _handle;
};

void messageTrampoline(VennariMessenger* messenger, const VennariMessage* message, void* userData) {
    auto* handler = static_cast<BinaryMessageHandler*>(userData);
    auto slot = std::make_shared<ResponseSlot>(messenger, message->response_handle);
    // std::function must be copyable, so the copies share one slot; when the last copy goes, the
    // slot answers empty if nothing was sent.
    BinaryReply reply = [slot](ByteView data) { slot->respond(data); };
    (*handler)(ByteView(message->message, message->message_size), std::move(reply));
}

}  // namespace

EmbedderMessenger::~EmbedderMessenger() {
    for (const auto& [channel, handler] : _handlers)
        _messenger->api->set_callback(_messenger, channel.c_str(), nullptr, nullptr);
}

void EmbedderMessenger::send(const std::string& channel, ByteView message,
                             BinaryReply reply) const {
    auto* slot = new BinaryReply(std::move(reply));
    if (!_messenger->api->send(_messenger, channel.c_str(), message.data(), message.size(),
                               replyTrampoline, slot)) {
        // The engine refused the message (it is shutting down): answer "not handled" at once.
        replyTrampoline(nullptr, 0, slot);
    }
}

void EmbedderMessenger::setMessageHandler(const std::string& channel,
                                          BinaryMessageHandler handler) {
    if (!handler) {
        _messenger->api->set_callback(_messenger, channel.c_str(), nullptr, nullptr);
        _handlers.erase(channel);
        return;
    }
    auto owned = std::make_unique<BinaryMessageHandler>(std::move(handler));
    _messenger->api->set_callback(_messenger, channel.c_str(), messageTrampoline, owned.get());
    _handlers[channel] = std::move(owned);
}

}  // namespace vennari::channels
