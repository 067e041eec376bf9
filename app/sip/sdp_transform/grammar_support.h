// What the SDP line table (grammar.cpp) and its matchers (grammar_matchers.cpp) share: the
// cursor the matchers are made of, the matchers written once for many prefixes, and the
// matchers the table's entries point at.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "app/sip/sdp_transform/ecma_text.h"
#include "app/sip/sdp_transform/grammar.h"

namespace vennari::sdp_transform::grammar_detail {

using namespace ecma;
using std::size_t;
using std::string_view;

// A position in the value being matched, with the small steps the matchers are made of.
struct Cursor {
    string_view v;
    size_t p = 0;

    bool atEnd() const { return p == v.size(); }
    bool peek(char c) const { return p < v.size() && v[p] == c; }
    bool lit(string_view s) {
        if (v.size() - p < s.size())
            return false;
        for (std::size_t i = 0; i < s.size(); ++i)
            if (v[p + i] != s[i])
                return false;
        p += s.size();
        return true;
    }
    bool ch(char c) {
        if (!peek(c))
            return false;
        ++p;
        return true;
    }
    string_view from(size_t start) const { return v.substr(start, p - start); }

    // Each `capture*` consumes one group and records it; the `+` forms fail on an empty run.
    template <typename Span>
    bool take(Captures& out, size_t group, Span span, bool needOne = false) {
        const size_t start = p;
        p = span(v, p);
        if (needOne && p == start)
            return false;
        out.set(group, from(start));
        return true;
    }
    bool digits(Captures& out, size_t g, bool needOne = false) {
        return take(out, g, spanDigits, needOne);
    }
    bool word(Captures& out, size_t g, bool needOne = false) {
        return take(out, g, spanWord, needOne);
    }
    bool nonSpace(Captures& out, size_t g) { return take(out, g, spanNonSpace); }
    bool dot(Captures& out, size_t g, bool needOne = false) {
        return take(out, g, spanDot, needOne);
    }
    template <typename Pred>
    bool ascii(Captures& out, size_t g, Pred pred, bool needOne = false) {
        const size_t start = p;
        p = spanAscii(v, p, pred);
        if (needOne && p == start)
            return false;
        out.set(g, from(start));
        return true;
    }
    // One `(a|b|...)` group of literals, tried in order.
    bool oneOf(Captures& out, size_t g, std::initializer_list<string_view> options) {
        for (string_view o : options) {
            const size_t start = p;
            if (lit(o)) {
                out.set(g, from(start));
                return true;
            }
        }
        return false;
    }
};

// The many entries of the form ^prefix(class*).
template <size_t N>
struct Lit {
    char text[N];
    constexpr Lit(const char (&s)[N]) {
        for (size_t i = 0; i < N; ++i)
            text[i] = s[i];
    }
    constexpr string_view view() const { return {text, N - 1}; }
};

// `span` is the class's run: spanWord, spanNonSpace, spanDot or spanDigits.
template <Lit prefix, std::size_t (*span)(string_view, std::size_t)>
bool prefixRun(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.take(out, 0, span);
}
// ^(literal)
template <Lit prefix>
bool literalGroup(string_view v, Captures& out) {
    if (!v.starts_with(prefix.view()))
        return false;
    out.set(0, v.substr(0, prefix.view().size()));
    return true;
}
// ^(literal)$
template <Lit word>
bool wholeValue(string_view v, Captures& out) {
    if (v != word.view())
        return false;
    out.set(0, v);
    return true;
}
// ^prefix(\d+)$
template <Lit prefix>
bool prefixDigitsToEnd(string_view v, Captures& out) {
    Cursor c{v};
    return c.lit(prefix.view()) && c.digits(out, 0, true) && c.atEnd();
}

// The matchers of single entries, each named after its line (grammar_matchers.cpp).
bool matchVersion(string_view v, Captures& out);
bool matchName(string_view v, Captures& out);
bool matchTiming(string_view v, Captures& out);
bool matchOrigin(string_view v, Captures& out);
bool matchConnection(string_view v, Captures& out);
bool matchBandwidth(string_view v, Captures& out);
bool matchMedia(string_view v, Captures& out);
bool matchRtpmap(string_view v, Captures& out);
bool matchFmtp(string_view v, Captures& out);
bool matchRtcp(string_view v, Captures& out);
bool matchRtcpFbTrrInt(string_view v, Captures& out);
bool matchRtcpFb(string_view v, Captures& out);
bool matchExtmap(string_view v, Captures& out);
bool matchExtmapAllowMixed(string_view v, Captures& out);
bool matchCrypto(string_view v, Captures& out);
bool matchDirection(string_view v, Captures& out);
bool matchFingerprint(string_view v, Captures& out);
bool matchCandidate(string_view v, Captures& out);
bool matchSsrc(string_view v, Captures& out);
bool matchSsrcGroup(string_view v, Captures& out);
bool matchMsidSemantic(string_view v, Captures& out);
bool matchGroup(string_view v, Captures& out);
bool matchSctpmap(string_view v, Captures& out);
bool matchRid(string_view v, Captures& out);
bool matchImageattr(string_view v, Captures& out);
bool matchSimulcast(string_view v, Captures& out);
bool matchSimulcast03(string_view v, Captures& out);
bool matchFramerate(string_view v, Captures& out);
bool matchSourceFilter(string_view v, Captures& out);
bool matchLabel(string_view v, Captures& out);

}  // namespace vennari::sdp_transform::grammar_detail
