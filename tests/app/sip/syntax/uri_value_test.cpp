// URI and name-address values, header-name canonical form and user escaping.
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/header_name.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/syntax/uri_escaping.h"

namespace vennari::sip {
namespace {

// An opaque URI is a plain value like any other: copies and assignments hold their own text,
// equality compares the text, and it never equals a SIP URI.
TEST(UriValue, OpaqueUrisCopyAndCompareByValue) {
    const URI web(URI::Opaque(), "http", "//web.example.com/a");
    const URI sip("sip", "alice", "h");
    URI copy = web;
    EXPECT_TRUE(copy.isOpaque());
    EXPECT_EQ(copy, web);
    EXPECT_EQ(copy.toString(), "http://web.example.com/a");
    // An opaque URI has no user and host to cut down to, so its address of record is the whole
    // text.
    EXPECT_EQ(copy.toAor(), "http://web.example.com/a");
    EXPECT_EQ(copy.clone(), web);
    const URI other(URI::Opaque(), "http", "//web.example.com/b");
    EXPECT_NE(other, web);
    // The text after the colon is the same as web's, so the scheme has to take part in the
    // comparison.
    EXPECT_NE(URI(URI::Opaque(), "mailto", "//web.example.com/a"), web);
    // Compared in both orders, because a check that looks at just the left side's kind would pass
    // one way and fail the other.
    EXPECT_NE(sip, web);
    EXPECT_NE(web, sip);
    copy = other;  // copied over an opaque one
    EXPECT_EQ(copy, other);
    EXPECT_EQ(web.toString(), "http://web.example.com/a");
    // The assignment changes the kind as well as the text. Opaque text left behind would show in
    // isOpaque or in the equality below.
    copy = sip;  // and a SIP URI over it
    EXPECT_FALSE(copy.isOpaque());
    EXPECT_EQ(copy, sip);
    // Made opaque again first, so that the move below carries opaque text. The moved-from copy is
    // not read afterwards.
    copy = web;
    const URI moved = std::move(copy);
    EXPECT_EQ(moved, web);
    URI self = web;
    // Going through a reference runs the same operator as self = self without drawing a compiler's
    // self-assignment warning. An assignment that dropped its old text before copying would lose
    // it here.
    const URI& alias = self;
    self = alias;
    EXPECT_EQ(self, web);
}

// Parameters follow the port in the order they were set, and headers come last behind a question
// mark. The host is lower-cased and the header name takes its canonical form.
TEST(UriValue, WrittenForm) {
    URI uri("sip", "alice", "Edge1", 5060);
    uri.setParam("transport", "ws");
    // A parameter without a value is written as its bare name, with no equals sign: ";lr".
    uri.setParam("lr", std::nullopt);
    uri.setHeader("replaces", "x");
    EXPECT_EQ(uri.toString(), "sip:alice@edge1:5060;transport=ws;lr?Replaces=x");
    EXPECT_EQ(URI("sips", std::nullopt, "EDGE1").toString(), "sips:edge1");
    EXPECT_EQ(URI(std::nullopt, "bob", "h").toString(), "sip:bob@h");
    // Port 0 counts as a port that is present, so it is written; only an empty optional leaves the
    // port out.
    EXPECT_EQ(URI("sip", std::nullopt, "h", 0).toString(), "sip:h:0");
    URI two("sip", std::nullopt, "h");
    // A header with several values is written once per value, joined by an ampersand, rather than
    // as one list.
    two.setHeader("x", std::vector<std::string>{"1", "2"});
    EXPECT_EQ(two.toString(), "sip:h?X=1&X=2");
    // The address of record keeps scheme, user and host, and drops the port 5070 and the
    // parameter.
    EXPECT_EQ(URI::parse("sip:bob@edge1:5070;transport=ws")->toAor(), "sip:bob@edge1");
    // The host is the one part without a default: a missing scheme becomes sip and a missing user
    // is left out, but a missing host throws. FAIL covers a constructor that returns.
    try {
        URI(std::nullopt, std::nullopt, std::nullopt);
        FAIL();
    } catch (const SipAssertionError& e) {
        EXPECT_STREQ(e.what(), "missing or invalid \"host\" parameter");
    }
}

TEST(UriValue, ParametersHeadersAndClones) {
    URI uri("sip", "a", "h");
    // Parameter names match without regard to case, while the value comes back with its case kept,
    // "WS".
    uri.setParam("Transport", "WS");
    EXPECT_EQ(uri.getParam("TRANSPORT"), "WS");
    EXPECT_TRUE(uri.hasParam("transport"));
    // A parameter without a name is dropped silently, so the count below stays at one.
    uri.setParam(std::nullopt, "x");
    EXPECT_EQ(uri.params().size(), 1u);
    uri.setHeader("replaces", "abc");
    ASSERT_TRUE(uri.getHeader("Replaces"));
    EXPECT_EQ(*uri.getHeader("Replaces"), std::vector<std::string>{"abc"});
    URI copy = uri.clone();
    copy.setParam("x", "1");
    EXPECT_FALSE(uri.hasParam("x"));
    // Once both are emptied, no stray semicolon or question mark may remain in the written form.
    uri.clearParams();
    uri.clearHeaders();
    EXPECT_EQ(uri.toString(), "sip:a@h");
}

// The scheme, the port and the headers are kept in compact forms (a scheme's number or its own
// text, a port beside a flag, headers behind a pointer): every form reads back, copies and
// compares as the plain values would, whichever forms the two sides hold.
TEST(UriValue, CompactPartsReadBackCopyAndCompare) {
    // An empty scheme stands for the default and an empty port for none; written is the exact text
    // expected from toString.
    struct Case {
        std::optional<std::string> scheme;
        std::optional<int> port;
        bool withHeader;
        std::string_view written;
    };
    // "si" and "sipx" sit one letter either side of "sip", so a match on a prefix would mix them
    // up. Ports 0 and -1 must stay distinct from no port. The tel row is written without its host,
    // although "h" is passed in.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false, "sip:a@h"},
        {"sip", 0, false, "sip:a@h:0"},
        {"sips", 5061, true, "sips:a@h:5061?Replaces=x"},
        {"tel", std::nullopt, false, "tel:a"},
        {"SIP", 65535, false, "SIP:a@h:65535"},  // not lower-cased: kept as written
        {"sipx", std::nullopt, true, "sipx:a@h?Replaces=x"},
        {"si", -1, false, "si:a@h:-1"},
    };
    std::vector<URI> made;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written));
        URI uri(c.scheme, "a", "h", c.port);
        if (c.withHeader)
            uri.setHeader("replaces", "x");
        EXPECT_EQ(uri.scheme(), c.scheme.value_or("sip"));
        // An empty optional is unequal to "tel", so the row without a scheme expects false here.
        EXPECT_EQ(uri.isTel(), c.scheme == "tel");
        EXPECT_EQ(uri.port(), c.port);
        EXPECT_EQ(uri.headers().empty(), !c.withHeader);
        EXPECT_EQ(uri.hasHeader("Replaces"), c.withHeader);
        EXPECT_EQ(uri.toString(), c.written);
        const URI copy = uri;
        EXPECT_EQ(copy, uri);
        EXPECT_EQ(copy.clone(), uri);
        EXPECT_EQ(copy.toString(), c.written);
        made.push_back(uri);
    }
    for (std::size_t i = 0; i < made.size(); ++i)
        for (std::size_t j = 0; j < made.size(); ++j) {
            // No two rows describe the same URI, so among the 49 pairs equality may hold just on
            // the diagonal. A new row must differ from the rest, or this check fails.
            EXPECT_EQ(made[i] == made[j], i == j) << cases[i].written << " " << cases[j].written;
            URI assigned = made[j];
            assigned = made[i];  // over every other form
            EXPECT_EQ(assigned, made[i]);
        }
    // A port taken away, and headers cleared, leave the plain URI.
    URI uri("sips", "a", "h", 5061);
    uri.setHeader("replaces", "x");
    // Equality with a URI built plainly shows that neither the port's value nor an emptied set of
    // headers lingers and counts in the comparison.
    uri.setPort(std::nullopt);
    uri.clearHeaders();
    EXPECT_EQ(uri, URI("sips", "a", "h"));
    EXPECT_EQ(uri.toString(), "sips:a@h");
}

TEST(NameAddrValue, WrittenForm) {
    NameAddrHeader alice(URI("sip", "alice", "edge1"), "Alice");
    alice.setParam("tag", "1234");
    EXPECT_EQ(alice.toString(), "\"Alice\" <sip:alice@edge1>;tag=1234");
    // An empty display name is written like an absent one, without a pair of empty quotes.
    EXPECT_EQ(NameAddrHeader(URI("sip", "a", "h"), "").toString(), "<sip:a@h>");
    // Backslash and quote each gain a backslash inside the quoted name: the four characters a,
    // backslash, quote, b become six.
    EXPECT_EQ(NameAddrHeader(URI("sip", "a", "h"), "a\\\"b").toString(),
              "\"a\\\\\\\"b\" <sip:a@h>");
    NameAddrHeader copy = alice.clone();
    // The clone has its own parameters, so the original's tag stays "1234"; it is read back
    // through "TAG", since the lookup ignores case.
    copy.setParam("tag", "other");
    EXPECT_EQ(alice.getParam("TAG"), "1234");
}

// Parameter names are kept in place up to 15 bytes and on the heap past them: names either side
// of that read, replace, copy and write back alike, in a URI and in a name-address.
TEST(NameAddrValue, ParameterNamesOfEveryLength) {
    // The lengths are 1, 13, 15, 16 and well beyond, so the third name just fits in place and the
    // fourth is the first that does not.
    const std::string names[] = {"q", "+sip.instance", "abcdefghijklmno", "+g.3gpp.icsi-ref",
                                 "a-parameter-name-well-past-any-inline-room"};
    NameAddrHeader header(URI("sip", "a", "h"));
    URI uri("sip", "a", "h");
    std::string written;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::string upper = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values
        // other than EOF.
        for (char& c : upper)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Set in upper case first and then in lower case: both spellings must reach one entry, and
        // it is written with the lower-case name.
        header.setParam(upper, "1");
        uri.setParam(upper, "1");
        header.setParam(name, "2");  // replaces, in its first place
        uri.setParam(name, "2");
        EXPECT_EQ(header.getParam(upper), "2");
        EXPECT_EQ(uri.getParam(upper), "2");
        written += ";" + name + "=2";
    }
    // Five names set twice each leave five entries; ten would mean that the second spelling was
    // added instead of replacing the first.
    EXPECT_EQ(header.params().size(), std::size(names));
    EXPECT_EQ(header.toString(), "<sip:a@h>" + written);
    EXPECT_EQ(uri.toString(), "sip:a@h" + written);
    const NameAddrHeader copy = header.clone();
    EXPECT_EQ(copy, header);
    EXPECT_EQ(URI(uri), uri);
    EXPECT_EQ(copy.toString(), header.toString());
}

// The user part is decoded first and then escaped afresh, so text that is already escaped is not
// escaped twice.
TEST(UriText, EscapeUser) {
    struct Case {
        std::string_view user;
        std::string_view escaped;
    };
    // "%2B44" becomes "+44" because a plus needs no escape, and "%3b" comes back with upper-case
    // hex. "%zz" is no valid escape, so its percent sign is itself escaped to "%25".
    const Case cases[] = {
        {"+1 555 0100", "+1%20555%200100"},
        {"x;y=z", "x%3By%3Dz"},
        {"@", "%40"},
        {"%2B44", "+44"},
        {"%61%31%2d", "a1-"},
        {"%3b", "%3B"},
        {"a:b?c/d", "a:b?c/d"},
        {"&=$,", "%26%3D%24%2C"},
        {"%zz", "%25zz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeUser(c.user), c.escaped) << c.user;
    // A plus stays a plus; it is not read as a space the way form encoding does.
    EXPECT_EQ(decodeURIComponent("a%20b+c"), "a b+c");
    // The byte FF cannot occur in UTF-8, so the text is returned undecoded instead of failing. The
    // cut-off escape "%4" below is treated alike.
    EXPECT_EQ(decodeURIComponent("%FF"), "%FF");
    EXPECT_EQ(decodeURIComponent("%4"), "%4");
    EXPECT_EQ(decodeURIComponent("%C3%A9"), "\xC3\xA9");
}

TEST(HeaderName, Headerize) {
    struct Case {
        std::string_view name;
        std::string_view canonical;
    };
    // Each word gets a capital and lower-case rest, and an underscore turns into a hyphen.
    // Call-ID, CSeq and WWW-Authenticate break that rule and need spellings of their own.
    const Case cases[] = {{"via", "Via"},
                          {"VIA", "Via"},
                          {"max_forwards", "Max-Forwards"},
                          {"call-id", "Call-ID"},
                          {"CSEQ", "CSeq"},
                          {"www-authenticate", "WWW-Authenticate"},
                          {"content-type", "Content-Type"},
                          {"p-asserted-identity", "P-Asserted-Identity"}};
    for (const auto& c : cases)
        EXPECT_EQ(headerize(c.name), c.canonical) << c.name;
    // isHeaderized tells, without building it, whether headerize leaves a name as it is.
    for (std::string_view name : {"Via",
                                  "User-Agent",
                                  "X-Y-Z",
                                  "",
                                  "-",
                                  "A--B",
                                  "P-asserted",
                                  "user-agent",
                                  "User-agent",
                                  "USER-Agent",
                                  "X_Y",
                                  "Call-Id",
                                  "Call-ID",
                                  "Cseq",
                                  "CSeq",
                                  "Www-Authenticate",
                                  "WWW-Authenticate",
                                  "\xC3\x84"
                                  "bc",
                                  "9abc",
                                  "Max-Forwards",
                                  "Max-forwards"})
        EXPECT_EQ(isHeaderized(name), headerize(name) == name) << name;
}

}  // namespace
}  // namespace vennari::sip
