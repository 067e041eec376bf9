// Named method channels with the standard method codec: method calls with one argument value,
// answered by success, error or "not implemented". Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/channels/binary_messenger.h"
#include "platform/channels/standard_codec.h"

namespace vennari::channels {

// The answer slot of one incoming call. Exactly one of the three is sent; later calls are
// ignored, and a result dropped unanswered answers "not implemented".
class MethodResult {
public:
    explicit MethodResult(BinaryReply reply) : _reply(std::move(reply)) {}
    ~MethodResult();
    MethodResult(const MethodResult&) = delete;
    MethodResult& operator=(const MethodResult&) = delete;

    void success(const EncodableValue& value = {});
    void error(const std::string& code, const std::optional<std::string>& message = {},
               const EncodableValue& details = {});
    void notImplemented();
    bool answered() const { return !_reply; }

private:
    void send(const Bytes& bytes);
    BinaryReply _reply;
};

using MethodCallHandler =
    std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
// Called once with the decoded answer, or with the reason the answer could not be decoded.
using MethodReplyHandler = std::function<void(Decoded<MethodReply> reply)>;

class MethodChannel {
public:
    MethodChannel(BinaryMessenger* messenger, std::string name)
        : _messenger(messenger), _name(std::move(name)) {}

    const std::string& name() const { return _name; }
    void invokeMethod(const std::string& method, const EncodableValue& arguments = {},
                      MethodReplyHandler onReply = {}) const;
    // An empty handler removes it. The handler stays installed on the messenger after the
    // channel object is gone, as long as the messenger lives.
    void setMethodCallHandler(MethodCallHandler handler) const;

private:
    BinaryMessenger* _messenger;
    std::string _name;
};

}  // namespace vennari::channels
