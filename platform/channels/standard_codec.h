// The standard message and method codecs: the byte format of every method channel between the
// application, the runner and the native plug-ins. Pure functions, no state, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/channels/encodable_value.h"

namespace vennari::channels {

// The outcome of decoding outside bytes: a value, or the reason they are not a valid message.
template <class T>
struct Decoded {
    std::optional<T> value;
    std::string error;
    explicit operator bool() const { return value.has_value(); }
};

using Bytes = std::vector<uint8_t>;
using ByteView = std::span<const uint8_t>;

namespace StandardMessageCodec {
Bytes encode(const EncodableValue& value);
void encodeInto(const EncodableValue& value, Bytes& out);
Decoded<EncodableValue> decode(ByteView bytes);
}  // namespace StandardMessageCodec

struct MethodCall {
    std::string method;
    EncodableValue arguments;
    friend bool operator==(const MethodCall&, const MethodCall&) = default;
};

// What the far side answered to a method call.
struct MethodReply {
    enum class Kind { Success, Error, NotImplemented };
    Kind kind = Kind::NotImplemented;
    EncodableValue value;  // success value, or error details
    std::string errorCode;
    std::optional<std::string> errorMessage;

    static MethodReply success(EncodableValue value = {}) {
        return {Kind::Success, std::move(value), {}, {}};
    }
    static MethodReply error(std::string code, std::optional<std::string> message = {},
                             EncodableValue details = {}) {
        return {Kind::Error, std::move(details), std::move(code), std::move(message)};
    }
    static MethodReply notImplemented() { return {}; }
    bool isSuccess() const { return kind == Kind::Success; }
    friend bool operator==(const MethodReply&, const MethodReply&) = default;
};

namespace StandardMethodCodec {
Bytes encodeMethodCall(const MethodCall& call);
Decoded<MethodCall> decodeMethodCall(ByteView bytes);
Bytes encodeSuccess(const EncodableValue& value);
Bytes encodeError(const std::string& code, const std::optional<std::string>& message,
                  const EncodableValue& details);
// The empty reply means "not implemented": the channel had no handler or the handler declined.
Bytes encodeReply(const MethodReply& reply);
Decoded<MethodReply> decodeReply(ByteView bytes);
}  // namespace StandardMethodCodec

}  // namespace vennari::channels
