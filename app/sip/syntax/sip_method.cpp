/*
 * Translates between the method enumeration and the method names through one table, in which a
 * method's numeric value is its index.
 */
#include "app/sip/syntax/sip_method.h"

#include <array>

namespace vennari::sip {
namespace {
// Must keep the order and length of the enumeration, because both directions cast between index
// and value: INVITE is 5 in each.
constexpr std::array<std::string_view, 13> kNames = {
    "ACK",    "BYE",     "CANCEL",   "GET",   "INFO",   "INVITE",   "MESSAGE",
    "NOTIFY", "OPTIONS", "REGISTER", "REFER", "UPDATE", "SUBSCRIBE"};

// Folds ASCII letters of the text only, so upperName must already be in upper case.
bool equalsUpper(std::string_view text, std::string_view upperName) {
    if (text.size() != upperName.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
        if (c != upperName[i])
            return false;
    }
    return true;
}
}  // namespace

std::string_view SipMethodHelper::getName(SipMethod method) {
    return kNames[static_cast<std::size_t>(method)];
}

std::optional<SipMethod> SipMethodHelper::fromString(std::optional<std::string_view> text) {
    if (!text)
        return std::nullopt;
    for (std::size_t i = 0; i < kNames.size(); ++i)
        if (equalsUpper(*text, kNames[i]))
            return static_cast<SipMethod>(i);
    return std::nullopt;
}

}  // namespace vennari::sip
