/*
 * Recognizes common header texts by walking a string_view with an index and returning false at the
 * first character outside the accepted form. The two skip helpers move the caller's index past a
 * host or an address, and the Via and address readers then check what follows it. Texts handed
 * back are views into the input value, so they hold only while its buffer lives. False means only
 * that the form is not handled here, not that the header is malformed, and outputs may already be
 * partly written by then, so they are read only after true.
 */
#include "app/sip/syntax/simple_header_forms.h"

#include <algorithm>
#include <string>

#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"

namespace vennari::sip::simple_forms {

namespace {

bool isLetterOrDigit(char c) {
    return chars::is(static_cast<unsigned char>(c), chars::kAlpha | chars::kDigit);
}

// A host name whose every label starts with a letter, holds letters, digits and "-" and does not
// end in "-": a name in every reading of the grammar (never an address). Advances i past it.
bool skipPlainHost(std::string_view value, std::size_t& i) {
    for (;;) {  // one label, then "." and another, or the end of the host
        // Reached again after each ".", so an empty label or a trailing dot, as in "host.", is
        // refused here. On false the index may already have moved.
        if (i >= value.size() || !chars::is(static_cast<unsigned char>(value[i]), chars::kAlpha))
            return false;
        while (i < value.size() && (isLetterOrDigit(value[i]) || value[i] == '-'))
            ++i;
        // At least one letter was consumed above, so i - 1 stays inside this label.
        if (value[i - 1] == '-')
            return false;
        if (i < value.size() && value[i] == '.') {
            ++i;
            continue;
        }
        return true;
    }
}

// A dotted IPv4 address of four decimal octets 0-255 without leading zeros, as the grammar's
// IPv4address reads one. Advances i past it.
bool skipIPv4(std::string_view value, std::size_t& i) {
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0) {
            if (i >= value.size() || value[i] != '.')
                return false;
            ++i;
        }
        const std::size_t digits = leadingDigits(value.substr(i));
        // Text comparison orders like numbers here because both sides have exactly three digits:
        // "256" > "255" is refused, while "99" never reaches the comparison. A lone "0" passes,
        // "01" does not.
        if (digits == 0 || digits > 3 || (digits > 1 && value[i] == '0') ||
            (digits == 3 && value.substr(i, 3) > "255"))
            return false;
        i += digits;
    }
    return true;
}

}  // namespace

bool readSimpleVia(std::string_view value, std::optional<std::string_view>& branch) {
    constexpr std::string_view kProtocol = "SIP/2.0/";
    if (value.substr(0, kProtocol.size()) != kProtocol)
        return false;
    std::size_t i = kProtocol.size();
    const std::size_t transport = i;
    while (i < value.size() && chars::is(static_cast<unsigned char>(value[i]), chars::kAlpha))
        ++i;
    if (i == transport || i >= value.size() || value[i] != ' ')
        return false;
    ++i;
    if (!skipPlainHost(value, i))
        return false;
    if (i < value.size() && value[i] == ':') {
        // Only the digit count is limited, not the port's value: ":99999" is accepted. A colon
        // without digits is refused.
        const std::size_t digits = leadingDigits(value.substr(i + 1));
        if (digits == 0 || digits > 5)
            return false;
        i += 1 + digits;
    }
    // Cleared only once the host and port have been read, so an earlier refusal leaves the
    // caller's value as it was.
    branch.reset();
    constexpr std::string_view kBranch = ";branch=";
    constexpr std::string_view kRport = ";rport";
    constexpr std::string_view kReceived = ";received=";
    while (i < value.size()) {
        // A second ";branch=" fails this test and matches neither other parameter, so it ends in
        // the final refusal.
        if (!branch && value.substr(i, kBranch.size()) == kBranch) {
            const std::size_t start = i + kBranch.size();
            std::size_t end = start;
            while (end < value.size() &&
                   chars::is(static_cast<unsigned char>(value[end]), chars::kToken))
                ++end;
            if (end == start)
                return false;
            branch = value.substr(start, end - start);
            i = end;
        } else if (value.substr(i, kReceived.size()) == kReceived) {
            i += kReceived.size();
            if (!skipIPv4(value, i) || (i < value.size() && value[i] != ';'))
                return false;
        } else if (value.substr(i, kRport.size()) == kRport &&
                   (i + kRport.size() == value.size() || value[i + kRport.size()] == ';')) {
            i += kRport.size();
        } else {
            return false;
        }
    }
    return true;
}

bool readSimpleAddress(std::string_view value, SimpleAddress& out) {
    std::size_t i = 0;
    out.displayName.reset();
    if (!value.empty() && value[0] == '"') {
        const std::size_t close = value.find('"', 1);
        if (close == std::string_view::npos)
            return false;
        // Refusing a backslash also makes the first closing quote found the real one, since an
        // escaped quote would have a backslash before it. Bytes above 0x7F are refused whether
        // char is signed (negative, below 0x20) or unsigned.
        for (std::size_t j = 1; j < close; ++j)
            if (value[j] < 0x20 || value[j] > 0x7e || value[j] == '\\')
                return false;
        out.displayName = value.substr(1, close - 1);
        i = close + 1;
        if (i < value.size() && value[i] == ' ')
            ++i;
    }
    constexpr std::string_view kOpen = "<sip";
    if (value.substr(i, kOpen.size()) != kOpen)
        return false;
    i += kOpen.size();
    out.sips = i < value.size() && value[i] == 's';
    if (out.sips)
        ++i;
    if (i >= value.size() || value[i] != ':')
        return false;
    ++i;
    const std::size_t userStart = i;
    while (i < value.size() &&
           (isLetterOrDigit(value[i]) || value[i] == '-' || value[i] == '.' || value[i] == '_'))
        ++i;
    out.user.reset();
    if (i < value.size() && value[i] == '@') {
        if (i == userStart)
            return false;
        out.user = value.substr(userStart, i - userStart);
        ++i;
    } else {
        i = userStart;  // no user: the same text must be the host
    }
    const std::size_t hostStart = i;
    if (!skipPlainHost(value, i) || i >= value.size() || value[i] != '>')
        return false;
    out.host = value.substr(hostStart, i - hostStart);
    ++i;
    out.tag.reset();
    if (i == value.size())
        return true;
    constexpr std::string_view kTag = ";tag=";
    if (value.substr(i, kTag.size()) != kTag)
        return false;
    // The token must fill the rest of the value, so an empty tag or a further parameter after it
    // is refused.
    const std::string_view token = value.substr(i + kTag.size());
    if (!isClassRun(token, chars::kToken))
        return false;
    out.tag = token;
    return true;
}

bool simpleCSeq(std::string_view value, std::int64_t& number, std::string_view& method) {
    const std::size_t digits = leadingDigits(value);
    if (digits == 0)
        return false;
    std::size_t m = digits;
    while (m < value.size() && (value[m] == ' ' || value[m] == '\t'))
        ++m;
    if (m == digits || !isClassRun(value.substr(m), chars::kToken))
        return false;
    const std::string_view token = value.substr(m);
    method = token;
    // No literal is a prefix of another, so their order does not affect the result. "INVITEX"
    // yields "INVITE", while "INFO" matches none and stays whole.
    for (const std::string_view literal :
         {"INVITE", "ACK", "OPTIONS", "BYE", "CANCEL", "REGISTER", "SUBSCRIBE", "NOTIFY", "REFER"})
        if (token.starts_with(literal)) {
            method = literal;
            break;
        }
    number = GrammarParser::parseInt(value.substr(0, digits));
    return true;
}

bool simpleContentType(std::string_view value) {
    const std::size_t slash = value.find('/');
    if (slash == std::string_view::npos || !isClassRun(value.substr(slash + 1), chars::kToken))
        return false;
    const std::string_view type = value.substr(0, slash);
    for (const std::string_view literal :
         {"text", "image", "audio", "video", "application", "message"})
        if (type.size() == literal.size() &&
            std::equal(type.begin(), type.end(), literal.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? static_cast<char>(a + 32) : a) == b;
            }))
            return true;
    return false;
}

bool simpleDigestChallenge(std::string_view value) {
    constexpr std::string_view kScheme = "Digest ";
    if (!value.starts_with(kScheme))
        return false;
    std::size_t i = kScheme.size();
    for (;;) {
        // Each item starts here, so "Digest " with nothing after it, or a trailing comma, gives an
        // empty name and is refused.
        const std::size_t name = i;
        while (i < value.size() && chars::is(static_cast<unsigned char>(value[i]), chars::kToken))
            ++i;
        if (i == name || i == value.size() || value[i] != '=')
            return false;
        ++i;
        if (i < value.size() && value[i] == '"') {
            for (++i; i < value.size() && value[i] != '"'; ++i) {
                const auto c = static_cast<unsigned char>(value[i]);
                if (c < 0x20 || c > 0x7E || c == '\\')
                    return false;
            }
            // The loop stops at the closing quote or at the end of the value; the latter is an
            // unterminated string. An empty quoted string is accepted.
            if (i == value.size())
                return false;
            ++i;
        } else {
            const std::size_t token = i;
            while (i < value.size() &&
                   chars::is(static_cast<unsigned char>(value[i]), chars::kToken))
                ++i;
            if (i == token)
                return false;
        }
        if (i == value.size())
            return true;
        if (value[i] != ',')
            return false;
        ++i;
        if (i < value.size() && value[i] == ' ')
            ++i;
    }
}

}  // namespace vennari::sip::simple_forms
