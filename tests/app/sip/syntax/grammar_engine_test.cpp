// The grammar engine: start rules, prefix matching, failures, parseInt, the memo cache, and the
// lexical rules' edge cases.
#include <gtest/gtest.h>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {
namespace {

// The end of the match of a start rule on the input, or -1 when it does not match.
int matchEnd(std::string_view input, std::string_view rule) {
    GrammarParser parser;
    parser.parse(input, rule);
    return parser.success ? parser.cursor() : -1;
}

TEST(GrammarEngine, StartRuleTable) {
    EXPECT_EQ(GrammarParser::startRuleNames().size(), 225u);
    EXPECT_EQ(GrammarParser::startRuleNames().front(), "CRLF");
    EXPECT_EQ(GrammarParser::startRuleNames().back(), "early_flag");
    try {
        Grammar::parse("anything", "No_Such_Rule");
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid rule name: No_Such_Rule.");
    }
    // Every name of the table runs on every input without throwing anything but a failed match.
    for (auto name : GrammarParser::startRuleNames()) {
        for (std::string_view input :
             {"", "x", "sip:a@b;c=d?e=f", "SIP/2.0 200 OK", "\"q\" <sip:x> ;tag=1, <sip:y>"}) {
            SCOPED_TRACE(std::string(name) + " on " + std::string(input));
            EXPECT_NO_THROW(Grammar::tryParse(input, name));
        }
    }
}

TEST(GrammarEngine, PrefixMatchAndFailure) {
    EXPECT_EQ(Grammar::parse("12abc", "Content_Length").asInt(), 12);
    EXPECT_THROW(Grammar::parse("abc", "Content_Length"), GrammarFormatError);
    try {
        Grammar::parse("", "token");
        FAIL();
    } catch (const GrammarFormatError& e) {
        EXPECT_STREQ(e.what(), "");
    }
    // A rule that accepts the empty string succeeds on empty input.
    EXPECT_EQ(matchEnd("", "SWS"), 0);
    EXPECT_EQ(matchEnd("", "message_body"), 0);
    EXPECT_EQ(Grammar::parse("", "message_body").list()->size(), 0u);
    EXPECT_EQ(matchEnd("", "DIGIT"), -1);
}

TEST(GrammarEngine, ParseInt) {
    struct Case {
        std::string_view text;
        std::int64_t value;
    };
    const Case cases[] = {{"007", 7},
                          {"99999999999999999999", 0},
                          {"9223372036854775807", 9223372036854775807LL},
                          {"9223372036854775808", 0},
                          {"", 0},
                          {"12a", 0},
                          {"-5", -5},
                          {"-9223372036854775808", INT64_MIN},
                          {"-9223372036854775809", 0},
                          {"18446744073709551616", 0},
                          {"+7", 7},
                          {"-", 0},
                          {"1844674407370955161600", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(GrammarParser::parseInt(c.text), c.value) << c.text;
}

TEST(GrammarEngine, CaseInsensitiveAndExactLiterals) {
    for (std::string_view v : {"SIP/2.0 200 OK", "sip/2.0 200 OK", "Sip/2.0 200 OK"})
        EXPECT_EQ(matchEnd(v, "Status_Line"), 14) << v;
    // Only letters match in the other case: a byte that differs from '=' by the case bit does not.
    EXPECT_EQ(matchEnd("TRANSPORT=udp", "transport_param"), 13);
    EXPECT_EQ(matchEnd("transport\x1dudp", "transport_param"), -1);
    EXPECT_EQ(matchEnd("transporT\x1dudp", "transport_param"), -1);
    EXPECT_EQ(
        Grammar::parse("invite", "Method").text() ? *Grammar::parse("invite", "Method").text() : "",
        "invite");
    GrammarParser parser;
    parser.parse("INVITEX", "Method");
    EXPECT_EQ(parser.cursor(), 6);
    EXPECT_EQ(parser.data().method_text, "INVITE");
    parser.parse("invite", "Method");
    EXPECT_EQ(parser.data().method(), SipMethod::INVITE);
    parser.parse("PUBLISH", "Method");
    EXPECT_EQ(parser.data().method_text, "PUBLISH");
    EXPECT_FALSE(parser.data().method());
    EXPECT_EQ(matchEnd("<", "Method"), -1);
}

// A memoised rule entered three times at one position runs twice; the third entry is answered
// from the memo table without running its action again.
TEST(GrammarEngine, MemoHitSkipsTheAction) {
    GrammarParser parser;
    parser.parse("foo=1", "generic_param");
    ASSERT_TRUE(parser.success);
    ASSERT_TRUE(parser.data().params->contains("foo"));
    parser.data().params->clear();
    parser.runRuleAt("generic_param", 0);  // re-entry: evaluated again, memo now on
    EXPECT_TRUE(parser.success);
    EXPECT_TRUE(parser.data().params->contains("foo"));
    parser.data().params->clear();
    parser.runRuleAt("generic_param", 0);  // answered from the memo table
    EXPECT_TRUE(parser.success);
    EXPECT_EQ(parser.cursor(), 5);
    EXPECT_FALSE(parser.data().params->contains("foo"));
    // Another memoised rule at the same position has its own table.
    parser.runRuleAt("delta_seconds", 4);
    EXPECT_TRUE(parser.success);
    EXPECT_EQ(parser.cursor(), 5);
}

TEST(GrammarEngine, ReusedParserKeepsItsRecord) {
    GrammarParser parser;
    parser.parse("sip:alice@h;x=1", "SIP_URI");
    parser.parse("Bob", "display_name");
    EXPECT_TRUE(parser.data().uri);
    EXPECT_EQ(parser.data().display_name, "Bob");
    // Grammar::parse uses a new parser, so a CSeq record carries nothing of a From parse.
    Grammar::parse("<sip:a@b>;tag=1", "From");
    auto cseq = Grammar::parse("1 INVITE", "CSeq").record();
    EXPECT_FALSE(cseq->tag);
    EXPECT_FALSE(cseq->uri);
}

// Every field of a record, as text, so that two records can be compared whole.
std::string dump(const ParsedData& d) {
    std::string out;
    auto opt = [&](const char* name, const std::optional<std::string>& v) {
        out += name;
        out += v ? "=" + *v : "-";
        out += ' ';
    };
    auto num = [&](const char* name, auto v) {
        out += name;
        out += v ? "=" + std::to_string(*v) : "-";
        out += ' ';
    };
    opt("host", d.host), num("port", d.port), opt("host_type", d.host_type), num("cseq", d.cseq);
    opt("method_text", d.method_text), opt("reason_phrase", d.reason_phrase);
    out += d.uri ? "uri=" + d.uri->toString() + " " : "uri- ";
    out += "uri_headers=" + std::to_string(d.uri_headers.size()) + " ";
    out +=
        d.uri_params ? "uri_params=" + std::to_string(d.uri_params->size()) + " " : "uri_params- ";
    opt("scheme", d.scheme), opt("user", d.user), num("status_code", d.status_code);
    out += d.stale ? (*d.stale ? "stale=1 " : "stale=0 ") : "stale- ";
    opt("algorithm", d.algorithm);
    if (d.params) {
        out += "params={";
        for (const auto& [k, v] : *d.params)
            out += k + ":" + v.toText() + ",";
        out += "} ";
    } else {
        out += "params- ";
    }
    for (const auto& e : d.header_values)
        out += "value@" + std::to_string(e.offset) + "+" + std::to_string(e.length) +
               (e.parsed ? "=" + e.parsed->toString() : "") + " ";
    opt("call_id", d.call_id), opt("display_name", d.display_name), opt("nonce", d.nonce),
        opt("from_tag", d.from_tag);
    opt("opaque", d.opaque), opt("password", d.password);
    for (const auto& q : d.qop)
        out += "qop=" + q + " ";
    opt("protocol", d.protocol), opt("realm", d.realm);
    for (const auto& [k, v] : d.auth_params)
        out += "auth_param=" + k + ":" + v + " ";
    num("expires", d.expires), opt("refresher", d.refresher), opt("branch", d.branch),
        opt("tag", d.tag);
    opt("to_tag", d.to_tag), opt("state", d.state), opt("event", d.event), opt("text", d.text),
        opt("uuid", d.uuid);
    return out;
}

// The message parser reads every header of a message through one parser; each parse must see
// a new record and an empty memo, or one header's fields would leak into the next header's value.
TEST(GrammarEngine, FreshParseOnAReusedParserMatchesANewParser) {
    struct Case {
        std::string_view rule;
        std::string_view input;
    };
    const Case cases[] = {
        {"Request_Response", "INVITE sip:bob@Example.COM:5070;transport=tcp;lr?Subject=hi SIP/2.0"},
        {"Request_Response", "SIP/2.0 486 Busy Here"},
        {"Via",
         "SIP/2.0/WSS df7jal23ls0d.invalid:443;received=192.0.2.1;branch=z9hG4bK776;rport=5;ttl=3"},
        {"From", "\"Alice\" <sip:+alice:secret@[2001:db8::1]:5060;maddr=10.0.0.1>;tag=a1;x=y"},
        {"To", "sip:bob@example.com;tag=b2"},
        {"Contact", "<sip:a@h1;ob>;expires=30;q=0.5, \"B\" <sips:b@h2>;+sip.instance=\"<urn:x>\""},
        {"Record_Route", "<sip:p1.example.com;lr>, <sip:p2.example.com;lr>"},
        {"CSeq", "6157 INVITE"},
        {"Session_Expires", "90;refresher=uac"},
        {"Event", "refer;id=93809824"},
        {"Replaces", "425928@bobster.example.org;to-tag=7743;from-tag=6472;early-only"},
        {"Proxy_Authenticate",
         "Digest realm=\"atlanta.com\", nonce=\"f84f1cec41e6\", opaque=\"\", stale=FALSE, "
         "algorithm=MD5, qop=\"auth,auth-int\", domain=\"sip:ss1.carrier.com\""},
        {"Subscription_State", "terminated;reason=timeout;expires=5"},
        {"Reason", "SIP ;cause=200 ;text=\"Call completed elsewhere\""},
        {"Refer_To", "<sip:carol@example.com?Replaces=abc%40h%3Bto-tag%3D1>"},
        {"generic_param", "foo=1"},
        {"Content_Type", "application/sdp;charset=utf-8"},
        {"Contact", "<sip:a@h1;ob>, broken"},  // a failed element after a good one
        {"From", "<sip:%ff@h>"},               // throws: escapes that are not UTF-8
    };
    GrammarParser reused;
    for (int round = 0; round < 2; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.input));
            const int index = GrammarParser::ruleIndex(c.rule);
            GrammarParser fresh;
            std::string freshOutcome, reusedOutcome;
            try {
                const GrammarValue v = fresh.parse(c.input, index);
                freshOutcome = std::to_string(fresh.success) + " " +
                               std::to_string(fresh.cursor()) + " " + v.toText() + " " +
                               dump(fresh.data());
            } catch (const GrammarFormatError&) {
                freshOutcome = "format error";
            }
            try {
                const GrammarValue v = reused.parseFresh(c.input, index);
                reusedOutcome = std::to_string(reused.success) + " " +
                                std::to_string(reused.cursor()) + " " + v.toText() + " " +
                                dump(reused.data());
            } catch (const GrammarFormatError&) {
                reusedOutcome = "format error";
            }
            EXPECT_EQ(reusedOutcome, freshOutcome);
            // matchFresh reads the same record without building the value.
            GrammarParser fresh2;
            try {
                fresh2.match(c.input, c.rule);
                const std::string expected = dump(fresh2.data());
                reused.matchFresh(c.input, index);
                EXPECT_EQ(dump(reused.data()), expected);
            } catch (const GrammarFormatError&) {
                EXPECT_THROW(reused.matchFresh(c.input, index), GrammarFormatError);
            }
        }
    }
    // A memo that an earlier parse turned on answers nothing in the next one.
    reused.parseFresh("foo=1", GrammarParser::ruleIndex("generic_param"));
    reused.runRuleAt("generic_param", 0);
    reused.runRuleAt("generic_param", 0);
    reused.parseFresh("foo=1", GrammarParser::ruleIndex("generic_param"));
    EXPECT_TRUE(reused.data().params->contains("foo"));
}

// Lower-casing works eight bytes at a time: every byte value, in every position of a word and
// of the tail, must come out as the plain ASCII rule says (only A-Z change, UTF-8 passes).
TEST(GrammarChars, LowerCaseEveryByteInEveryPosition) {
    for (int b = 0; b < 256; ++b) {
        for (std::size_t length : {1u, 7u, 8u, 9u, 17u}) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'Q');
                text[at] = static_cast<char>(b);
                std::string expected = text;
                for (char& c : expected)
                    if (c >= 'A' && c <= 'Z')
                        c = static_cast<char>(c + 32);
                ASSERT_EQ(chars::lowerCopy(text), expected)
                    << "byte " << b << " at " << at << " of " << length;
            }
        }
    }
    EXPECT_EQ(chars::lowerCopy("HOST.Example.COM\xC3\x89Z@[::A]"),
              "host.example.com\xC3\x89z@[::a]");
    EXPECT_EQ(chars::trimmed(" \t\r\n\v\fa b\f\v\n\r\t "), "a b");
    EXPECT_EQ(chars::trimmed("\x08x\x0E"), "\x08x\x0E");  // just outside the white-space range
    EXPECT_EQ(chars::trimmed("   "), "");
}

struct LexCase {
    std::string_view rule;
    std::string_view input;
    int end;  // -1: no match
};

TEST(LexicalRules, Table) {
    const LexCase cases[] = {
        {"LWS", "  \tx", 3},
        {"LWS", " \r\n\tx", 4},
        {"LWS", "\r\n ", 3},
        {"LWS", " \r\nx", -1},
        {"SWS", " \r\nx", 0},
        {"LWS", "\r\nx", -1},
        {"HCOLON", " \t: v", 4},
        {"HCOLON", "\r\n :", -1},
        {"HCOLON", ":\r\n v", 4},
        {"EQUAL", " = x", 3},
        {"RAQUOT", "> x", 2},
        {"RAQUOT", " >", -1},
        {"LAQUOT", " <x", 2},
        {"COMMA", " x", -1},
        {"LDQUOT", " x", -1},
        {"RDQUOT", "\" x", 2},
        {"token", "abc.def;x", 7},
        {"token_nodot", "abc.def;x", 3},
        {"word", "a@b", 1},
        {"word", "a b", 1},
        {"word", "\"\\[]{}()<>:/?x", 14},
        {"quoted_string", "\"\"", 2},
        {"quoted_string", "\"abc", -1},
        {"quoted_pair", "\\\n", -1},
        {"quoted_pair", "\\\r", -1},
        {"quoted_pair", "\\\x80", -1},
        {"quoted_pair", "\\\"", 2},
        {"qdtext", "\"", -1},
        {"qdtext", "\\", -1},
        {"qdtext", "\x7F", -1},
        {"qdtext", "\r", -1},
        {"escaped", "%2f", 3},
        {"escaped", "%2G", -1},
        {"UTF8_NONASCII", "\xC3\xA9", 2},
        {"UTF8_NONASCII", "\xC3\x41", -1},
        {"UTF8_NONASCII", "\x80", -1},
        {"UTF8_NONASCII", "\xFE", -1},
        {"TEXT_UTF8char", " ", -1},
        {"TEXT_UTF8char", "\t", -1},
        {"OCTET", std::string_view("\0", 1), 1},
        {"comment", "(a (b) \\) c)", 12},
        {"comment", "(open", -1},
        {"LHEX", "A", -1},
        {"LHEX", "a", 1},
        {"LHEX", "7", 1},
        {"LPAREN", " ( x", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " on \"" + std::string(c.input) + "\"");
        EXPECT_EQ(matchEnd(c.input, c.rule), c.end);
    }
}

TEST(LexicalRules, Results) {
    EXPECT_EQ(*Grammar::parse(" \"ab\"", "quoted_string").text(), " \"ab\"");
    EXPECT_EQ(*Grammar::parse(" \"ab\"", "quoted_string_clean").text(), "ab");
    EXPECT_EQ(*Grammar::parse("\"a\\\"b\"", "quoted_string_clean").text(), "a\\\"b");
    EXPECT_EQ(*Grammar::parse("\"\"", "quoted_string_clean").text(), "");
    EXPECT_EQ(*Grammar::parse("%2f", "escaped").text(), "%2f");
    EXPECT_EQ(*Grammar::parse("7", "DIGIT").text(), "7");
    EXPECT_EQ(*Grammar::parse("  \tx", "LWS").text(), " ");
    EXPECT_TRUE(Grammar::parse("x", "SWS").isNull());
    EXPECT_EQ(Grammar::parse("\xC3\xA9", "UTF8_NONASCII").list()->size(), 2u);
}

}  // namespace
}  // namespace vennari::sip
