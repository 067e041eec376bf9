// The commonest forms of a few headers, read without a grammar run exactly as their rules read
// them (a rule reads a prefix of the value, and ordered choices never go back): a reader
// accepts only text that reads one way, and any other form goes to the grammar. For the message
// parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/sip/syntax/grammar_chars.h"

namespace vennari::sip::simple_forms {

// Whether text is not empty and every byte is of the grammar character class mask.
inline bool isClassRun(std::string_view text, std::uint32_t mask) {
    for (const char c : text)
        if (!chars::is(static_cast<unsigned char>(c), mask))
            return false;
    return !text.empty();
}

// The number of ASCII digits value starts with.
inline std::size_t leadingDigits(std::string_view value) {
    std::size_t n = 0;
    while (n < value.size() && value[n] >= '0' && value[n] <= '9')
        ++n;
    return n;
}

// From and To in their commonest forms: an optional display name in quotes (printable ASCII
// but quote and backslash) and one space or none, "<sip:" or "<sips:", an optional user of letters,
// digits,
// "-", "." and "_" with its "@", a host whose every label starts with a letter, holds letters,
// digits and "-" and does not end in "-", ">", then ";tag=" and a token or nothing. Such a value
// reads one way only (no escapes, port, URI parameters or other white space), and gives what
// the grammar gives; every other form goes to the grammar.
struct SimpleAddress {
    std::optional<std::string_view> displayName;
    bool sips = false;
    std::optional<std::string_view> user;
    std::string_view host;
    std::optional<std::string_view> tag;
};
bool readSimpleAddress(std::string_view value, SimpleAddress& out);

// Via in its commonest form: "SIP/2.0/" and a transport of letters, one space, a plain host (as
// above) with an optional port of 1-5 digits, then any of ";branch=" and a token (once),
// ";rport" without a value and ";received=" and an IPv4 address. Read as the grammar reads it;
// the branch, when there is one, in branch. Every other form (several values, addresses as
// the host, other parameters) goes to the grammar.
bool readSimpleVia(std::string_view value, std::optional<std::string_view>& branch);

// CSeq: 1*DIGIT, blanks, then a method token that runs to the end of the value. The method is
// the first of the grammar's literal methods that starts the token (compared exactly), or else
// the whole token, as the Method rule's ordered choice reads it.
bool simpleCSeq(std::string_view value, std::int64_t& number, std::string_view& method);

// Content-Type: a type the discrete-type rule names, "/", and a subtype token to the end (no
// parameters, no white space): the rule's text is then the whole value.
bool simpleContentType(std::string_view value);

// WWW-Authenticate and Proxy-Authenticate in their commonest form: "Digest ", then items of
// a token, "=" and a token or a quoted string (printable ASCII and spaces, no quote or
// backslash inside), joined by "," and one space or none. The grammar reads every such value
// in full (each item is one of its directives or else an auth-param), so this only says that
// it reads; any other form goes to the grammar.
bool simpleDigestChallenge(std::string_view value);

}  // namespace vennari::sip::simple_forms
