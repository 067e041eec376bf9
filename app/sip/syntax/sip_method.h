// The SIP methods the stack knows, in the order of its enumeration.
#pragma once

#include <optional>
#include <string_view>

namespace vennari::sip {

enum class SipMethod {
    ACK,
    BYE,
    CANCEL,
    GET,
    INFO,
    INVITE,
    MESSAGE,
    NOTIFY,
    OPTIONS,
    REGISTER,
    REFER,
    UPDATE,
    SUBSCRIBE
};

struct SipMethodHelper {
    // The method's name, "INVITE" for SipMethod::INVITE.
    static std::string_view getName(SipMethod method);
    // The method whose name equals the text upper-cased; none for an extension method.
    static std::optional<SipMethod> fromString(std::optional<std::string_view> text);
};

}  // namespace vennari::sip
