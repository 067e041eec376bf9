/*
 * Turns method calls and their answers into codec bytes and passes them through a
 * `BinaryMessenger`. `invokeMethod` encodes the call and decodes the answer for its callback; an
 * installed handler decodes the incoming call and gets a `MethodResult` to answer with. An empty
 * answer means "not implemented", which is also what a dropped result and a malformed call send
 * back.
 */
#include <utility>

#include "platform/channels/method_channel.h"

#include <cstdio>

namespace vennari::channels {

MethodResult::~MethodResult() {
    if (_reply)
        send({});
}

void MethodResult::send(const Bytes& bytes) {
    if (!_reply)
        return;
    // Emptied before the call, so `answered()` is already true while the reply runs and a nested
    // answer is ignored.
    auto reply = std::exchange(_reply, nullptr);
    reply(ByteView(bytes));
}

void MethodResult::success(const EncodableValue& value) {
    send(StandardMethodCodec::encodeSuccess(value));
}

void MethodResult::error(const std::string& code, const std::optional<std::string>& message,
                         const EncodableValue& details) {
    send(StandardMethodCodec::encodeError(code, message, details));
}

void MethodResult::notImplemented() {
    send({});
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodReplyHandler onReply) const {
    Bytes message = StandardMethodCodec::encodeMethodCall({method, arguments});
    BinaryReply reply;
    if (onReply) {
        reply = [onReply = std::move(onReply)](ByteView bytes) {
            onReply(StandardMethodCodec::decodeReply(bytes));
        };
    }
    _messenger->send(_name, ByteView(message), std::move(reply));
}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
    if (!handler) {
        _messenger->setMessageHandler(_name, {});
        return;
    }
    // The lambda copies the name and does not capture `this`, so it can outlive the channel
    // object.
    _messenger->setMessageHandler(
        _name, [name = _name, handler = std::move(handler)](ByteView message, BinaryReply reply) {
            auto call = StandardMethodCodec::decodeMethodCall(message);
            if (!call) {
                std::fprintf(stderr, "MethodChannel: malformed call on %s: %s\n", name.c_str(),
                             call.error.c_str());
                reply({});
                return;
            }
            handler(*call.value, std::make_unique<MethodResult>(std::move(reply)));
        });
}

}  // namespace vennari::channels
