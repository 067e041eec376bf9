// SIP-URI, host, URI parameter and URI header rules, and the generic URI rules: the record
// fields they leave and the URIs they build. Includes the URI cases of the shared ABNF set.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/uri.h"
#include "tests/app/sip/syntax/fake_user_agent.h"

namespace vennari::sip {
namespace {

std::optional<std::string> paramText(const ParsedData& d, std::string_view name) {
    if (!d.uri_params)
        return std::nullopt;
    const std::optional<std::string>* v = d.uri_params->find(name);
    if (!v)
        return std::nullopt;
    return *v ? **v : std::string("<none>");
}

// Each text goes through URI::parse and back out through toString, so a row checks both the
// verdict and the normal form: scheme and host come out in lower case, the user part keeps its
// case, and a password is dropped.
TEST(SipUriRules, UriValues) {
    struct Case {
        std::string_view text;
        std::optional<std::string_view> written;  // none: URI.parse refuses it
    };
    // Escapes are treated by place. In "sip:%41lice%2Bx@h" the user part is decoded, %41 to "A"
    // and %2B to "+", giving "Alice+x", while the parameter "p4=%41" is written back still
    // escaped. Repeated header names share the spelling of the first, so "subject" comes out as
    // "Subject".
    const Case cases[] = {
        {"sip:alice@atlanta.com", "sip:alice@atlanta.com"},
        {"SIPS:Bob@Host.Example:5061", "sips:Bob@host.example:5061"},
        {"sip:host.example;transport=tcp", "sip:host.example;transport=tcp"},
        {"sip:@h", std::nullopt},
        {"sip:%41lice%2Bx@h", "sip:Alice+x@h"},
        {"sip:+12@h", "sip:+12@h"},
        {"sip:+%31@h", "sip:+1@h"},
        {"sIpS:a@h", "sips:a@h"},
        {"sipx:a@h", std::nullopt},
        {"sips:a@sips:b", std::nullopt},  // its prefix "sips:a@sips" is not the text
        {"sip:sips@sip", "sip:sips@sip"},
        {"sip:%FF@h", std::nullopt},
        {"sip:alice:secret@h", "sip:alice@h"},
        {"sip:alice:@h", "sip:alice@h"},
        {"sip:h:", std::nullopt},
        {"sip:h:0", "sip:h:0"},
        {"sip:h:99999", "sip:h:99999"},
        {"sip:h:123456", std::nullopt},
        // Received messages may carry these host forms; a URI of our own must not.
        {"sip:a@my_host", std::nullopt},
        {"sip:a@-x", std::nullopt},
        {"sip:a@x-", std::nullopt},
        {"sip:a@x-y.b--c.example", "sip:a@x-y.b--c.example"},
        {"sip:a@h ", std::nullopt},
        {"sip:a@h;p=1;", std::nullopt},
        {"sip:[2001:db8::1]:5060", "sip:[2001:db8::1]:5060"},
        {"sip:alice@host.example.", "sip:alice@host.example."},
        {"sip:a@x;lr;maddr=MyHost?Subject=Hi&subject=There",
         "sip:a@x;lr;maddr=myhost?Subject=Hi&Subject=There"},
        // Each kind of parameter alone, first of several, and past the room a list starts with.
        {"sip:a@x;lr", "sip:a@x;lr"},
        {"sip:a@x;ttl=5?h=1", "sip:a@x;ttl=5?H=1"},
        {"sip:a@x;method=INVITE;lr", "sip:a@x;method=INVITE;lr"},
        {"sip:a@x;maddr=M;ttl=1;lr", "sip:a@x;maddr=m;ttl=1;lr"},
        {"sip:a@x;transport=WS;p1;p2=v;p3;p4=%41", "sip:a@x;transport=ws;p1;p2=v;p3;p4=%41"},
        {"sip:a@x;p=1;q=2;r=3;s=4;t=5;u=6", "sip:a@x;p=1;q=2;r=3;s=4;t=5;u=6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto uri = URI::parse(c.text);
        // This must be an ASSERT: if a text that should be refused were parsed, the comparison
        // below would dereference an empty c.written. A failure here also ends the test, leaving
        // the later rows unchecked.
        ASSERT_EQ(uri.has_value(), c.written.has_value());
        if (uri) {
            EXPECT_EQ(uri->toString(), *c.written);
        }
    }
}

// Runs the host rule by itself. The rule succeeds once it has read a prefix, so the end position
// matters as much as the verdict.
TEST(SipUriRules, HostForms) {
    struct Case {
        std::string_view text;
        int end;
        std::optional<std::string_view> host;
        std::optional<std::string_view> type;
    };
    const Case cases[] = {
        {"192.0.2.1", 9, "192.0.2.1", "IPv4"},
        {"1.2.3.4.example", 15, "1.2.3.4.example", "domain"},
        {"256.1.1.1", 3, "256", "domain"},
        {"01.2.3.4", 2, "01", "domain"},
        {"a_b.example", 11, "a_b.example", "domain"},
        {"a-.b", 4, "a-.b", "domain"},
        {"host.example.", 13, "host.example.", "domain"},
        {"Host.Example", 12, "host.example", "domain"},
        {"x!y", 1, "x", "domain"},
        {"-x", 2, "-x", "domain"},
        {"[::1]", 5, "[::1]", "IPv6"},
        {"[::ffff:192.0.2.1]", 18, "[::ffff:192.0.2.1]", "IPv6"},
        {"[1:2:3:4:5:6:7:8]", 17, "[1:2:3:4:5:6:7:8]", "IPv6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        GrammarParser parser;
        parser.parse(c.text, "host");
        ASSERT_TRUE(parser.success);
        EXPECT_EQ(parser.cursor(), c.end);
        EXPECT_EQ(parser.data().host, c.host);
        EXPECT_EQ(parser.data().host_type, c.type);
    }
    // "[1::2::3]" has two "::" runs and "[12345::1]" has a group of more than four hex digits.
    for (std::string_view refused : {"[::]", "[1::2::3]", "[12345::1]"}) {
        GrammarParser parser;
        parser.parse(refused, "IPv6reference");
        EXPECT_FALSE(parser.success) << refused;
    }
}

// A field written while an alternative is being tried is not rolled back when that alternative
// fails, so a set field does not prove that the text contains that part.
TEST(SipUriRules, FieldsStayWhenEnclosingRulesFail) {
    GrammarParser parser;
    parser.parse("host:5060", "hostport");
    EXPECT_EQ(parser.data().password, std::nullopt)
        << "hostport alone never tries the user information";
    parser.parse("sip:host:5060", "SIP_URI");
    // The rule first tries "host:5060" as user and password, finds no "@" and goes back to read it
    // as host and port, but the password "5060" stays in the record.
    EXPECT_EQ(parser.data().password, "5060");
    // URI headers of the first URI of a parse pass on to the second; parameters never do.
    GrammarParser two;
    two.parse("<sip:a@h1;p=1?x=1>, <sip:b@h2>", "Contact");
    ASSERT_TRUE(two.success);
    const auto& values = two.data().header_values;
    // Stops the test before values[1] is read out of bounds.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(values[1].parsed->uri().hasHeader("x"));
    EXPECT_FALSE(values[1].parsed->uri().hasParam("p"));
}

// Checks what is stored for a parameter and how much text is left over, since a value that matches
// only in part still counts as read.
TEST(UriParameterRules, StoredParameters) {
    struct Case {
        std::string_view tail;
        std::string_view name;
        std::optional<std::string_view> value;  // "<none>" for a parameter without value
        int rest;                               // bytes the URI rule left unread
    };
    // In ";transport=tcpx" the known word "tcp" matches and one byte is left. In ";lrx=1" the flag
    // "lr" matches and "x=1" is left, three bytes. A ttl takes at most three digits, so "1234"
    // leaves one. When a name repeats, as in ";a=1;a=2", the last value wins.
    const Case cases[] = {
        {";transport=TCP", "transport", "tcp", 0},
        {";Transport=Tcp", "transport", "tcp", 0},
        {";TRANSPORT=tcp", "transport", "tcp", 0},
        {";transport=ws", "transport", "ws", 0},
        {";transport=tcpx", "transport", "tcp", 1},
        {";user=phonebook", "user", "phone", 4},
        {";user=Alice", "user", "alice", 0},
        {";USER=IP", "user", "ip", 0},
        {";ttl=5", "ttl", "5", 0},
        {";ttl=999", "ttl", "999", 0},
        {";ttl=1234", "ttl", "123", 1},
        {";ttl=abc", "ttl", "abc", 0},
        {";lr", "lr", "<none>", 0},
        {";LR", "lr", "<none>", 0},
        {";lr=on", "lr", "<none>", 0},
        {";lrx=1", "lr", "<none>", 3},
        {";maddr=MyHost", "maddr", "myhost", 0},
        {";method=invite", "method", "invite", 0},
        {";Foo=Bar%41", "foo", "Bar%41", 0},
        {";foo", "foo", "<none>", 0},
        {";foo=", "foo", "<none>", 1},
        {";a=1;a=2", "a", "2", 0},
        {";transport", "transport", "<none>", 0},
        {";user=[x", "user", "[x", 0},
        {";x=1;", "x", "1", 1},
        {";x=1;;y", "x", "1", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        // "sip:h" is five bytes long, which is the 5 used below; changing this prefix means
        // changing both places.
        const std::string text = "sip:h" + std::string(c.tail);
        GrammarParser parser;
        parser.parse(text, "SIP_URI_noparams");  // leaves the parameters to uri_parameters
        parser.parse(text.substr(5), "uri_parameters");
        ASSERT_TRUE(parser.success);
        EXPECT_EQ(paramText(parser.data(), c.name), c.value);
        // The cursor counts from the start of the second text, which is the tail alone. For
        // ";user=phonebook" the tail has 15 bytes and the cursor stands at 11, so 4 remain.
        EXPECT_EQ(static_cast<int>(text.size()) - 5 - parser.cursor(), c.rest);
    }
    // The URI keeps its own host; a method parameter leaves the request's method alone.
    GrammarParser parser;
    parser.parse("REGISTER sip:h;maddr=Other;method=invite SIP/2.0", "Request_Response");
    ASSERT_TRUE(parser.success);
    EXPECT_EQ(parser.data().method_text, "REGISTER");
    EXPECT_EQ(parser.data().uri->host(), "h");
}

// Header names are matched without regard to case, and the values of a repeated name are collected
// in order under one entry.
TEST(UriHeaderRules, StoredHeaders) {
    GrammarParser parser;
    parser.parse("?Subject=Hi&subject=There", "headers");
    EXPECT_EQ(*parser.data().uri_headers.find("subject"),
              (std::vector<std::string>{"Hi", "There"}));
    // A new parser starts with an empty record, so headers from the previous text cannot appear in
    // the next check.
    parser = GrammarParser();
    parser.parse("?x=", "headers");
    EXPECT_EQ(*parser.data().uri_headers.find("x"), (std::vector<std::string>{""}));
    parser = GrammarParser();
    parser.parse("?x=1&", "headers");
    // The rule stops after "?x=1", four bytes, and leaves the trailing "&" unread.
    EXPECT_EQ(parser.cursor(), 4);
    // A header's value may be empty, as "?x=" shows above, but its name may not.
    for (std::string_view refused : {"?", "?=1"}) {
        GrammarParser p;
        p.parse(refused, "headers");
        EXPECT_FALSE(p.success) << refused;
    }
}

// Covers URIs of any scheme, where the scheme keeps the case it was written in, unlike the sip and
// sips URIs above.
TEST(GenericUriRules, AbsoluteUris) {
    auto wss = Grammar::parse("wss://server:8443/ws", "absoluteURI").record();
    EXPECT_EQ(wss->scheme, "wss");
    EXPECT_EQ(wss->host, "server");
    EXPECT_EQ(wss->host_type, "domain");
    EXPECT_EQ(wss->port, 8443);
    // Left over from trying "server:8443" as user and password, just as in the SIP rule.
    EXPECT_EQ(wss->password, "8443");
    auto upper = Grammar::parse("WSS://server/ws", "absoluteURI").record();
    EXPECT_EQ(upper->scheme, "WSS");
    EXPECT_FALSE(upper->port);
    GrammarParser parser;
    parser.parse("wss://user@server/ws", "absoluteURI");
    EXPECT_TRUE(parser.success);
    EXPECT_EQ(parser.cursor(), 10);
    EXPECT_EQ(parser.data().host, "user");
    EXPECT_EQ(parser.data().user, "user");
    auto twoAt = Grammar::parse("wss://user@@server/ws", "absoluteURI").record();
    EXPECT_EQ(twoAt->user, "user");
    EXPECT_EQ(twoAt->host, "server");
    // With a single slash the rest is a path and there is no authority part, so no host is set.
    EXPECT_FALSE(Grammar::parse("wss:/ws", "absoluteURI").record()->host);
    auto urn = Grammar::parse("urn:abc", "absoluteURI").record();
    EXPECT_EQ(urn->scheme, "urn");
    EXPECT_FALSE(urn->host);
    EXPECT_TRUE(Grammar::tryParse("wss://server/ws?x=1", "absoluteURI"));
    // In turn: a scheme that starts with a digit, a text without a colon, and a space after the
    // colon.
    for (std::string_view refused : {"1abc:x", "abc", "abc: x"})
        EXPECT_FALSE(Grammar::tryParse(refused, "absoluteURI")) << refused;
    EXPECT_TRUE(Grammar::tryParse("/a/b", "URI"));
    EXPECT_TRUE(Grammar::tryParse("x:y", "URI"));
    GrammarParser reg;
    reg.parse("a;b", "reg_name");
    EXPECT_EQ(reg.cursor(), 3);
    EXPECT_FALSE(Grammar::tryParse("/a", "reg_name"));
    GrammarParser path;
    path.parse("/a;b/c%41", "abs_path");
    // All nine bytes are read: a segment's ";b" and the escape "%41" both belong to the path.
    EXPECT_EQ(path.cursor(), 9);
}

TEST(SipUriRules, SharedAbnfEdgeCases) {
    // URI::parse reads the shared edge cases as RFC 3261's ABNF does; the "semantic" cases
    // (ABNF-valid, out of range or contradictory) need only read without a crash.
    std::ifstream in(test::dataDir() / "uri/abnf-edge/cases.tsv");
    std::string line;
    // Drops the first line of the table, so it is never checked as a case.
    std::getline(in, line);
    int count = 0;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        // Splits at each tab and keeps empty fields, so the column positions hold; the last field
        // runs to the end of the line.
        for (;;) {
            const auto tab = line.find('\t', start);
            fields.push_back(
                line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // Also skips blank lines, which split into one empty field.
        if (fields.size() < 3)
            continue;
        SCOPED_TRACE(fields[0] + " " + fields[2]);
        // Runs before the verdict is looked at, so rows with another verdict still go through the
        // parser.
        const bool accepted = URI::parse(fields[2]).has_value();
        if (fields[1] == "valid" || fields[1] == "invalid") {
            EXPECT_EQ(accepted, fields[1] == "valid");
            ++count;
        }
    }
    // A missing file would leave the loop without a single row and the count at 0, so this keeps
    // the test from passing on nothing. Adding or removing a "valid" or "invalid" row means
    // changing the number.
    EXPECT_EQ(count, 32);
}

// The counterpart of UriValues: URI::parse refuses "sip:a@my_host", but the Contact rule accepts
// it, and also takes an empty port.
TEST(SipUriRules, ReceivedHeadersKeepTheLenientHostForms) {
    // Peers put such hosts in the headers they send: the message must still read.
    for (std::string_view value :
         {"<sip:a@my_host>", "<sip:a@x->", "<sip:a@-x>", "<sip:a@h:>;expires=5"}) {
        GrammarParser parser;
        parser.parse(value, "Contact");
        EXPECT_TRUE(parser.success) << value;
        // Success could mean that only a prefix was read, so the cursor must also have reached the
        // end of the value.
        EXPECT_EQ(parser.cursor(), static_cast<int>(value.size())) << value;
    }
}

}  // namespace
}  // namespace vennari::sip
