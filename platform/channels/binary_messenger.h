// Byte-level message passing over named channels, and its implementation on the engine's C
// interface. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/channels/embedder_api.h"
#include "platform/channels/standard_codec.h"

namespace vennari::channels {

// Called once with the far side's answer; an empty view means nobody handled the message.
using BinaryReply = std::function<void(ByteView reply)>;
// `reply` must be called at most once; dropping it unanswered answers "not handled".
using BinaryMessageHandler = std::function<void(ByteView message, BinaryReply reply)>;

class BinaryMessenger {
public:
    virtual ~BinaryMessenger() = default;
    virtual void send(const std::string& channel, ByteView message,
                      BinaryReply reply = {}) const = 0;
    // An empty handler removes the channel's handler.
    virtual void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) = 0;
};

// BinaryMessenger over an engine messenger handle. Owns the handlers it installs and removes them
// when destroyed.
class EmbedderMessenger final : public BinaryMessenger {
public:
    explicit EmbedderMessenger(VennariMessenger* messenger) : _messenger(messenger) {}
    ~EmbedderMessenger() override;
    EmbedderMessenger(const EmbedderMessenger&) = delete;
    EmbedderMessenger& operator=(const EmbedderMessenger&) = delete;

    void send(const std::string& channel, ByteView message, BinaryReply reply = {}) const override;
    void setMessageHandler(const std::string& channel, BinaryMessageHandler handler) override;

private:
    VennariMessenger* _messenger;
    std::map<std::string, std::unique_ptr<BinaryMessageHandler>> _handlers;
};

}  // namespace vennari::channels
