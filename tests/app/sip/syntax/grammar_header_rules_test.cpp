// Header-value rules: name-addresses, Via, To/From/Contact/Route/Record-Route, CSeq, Event,
// content headers, session timers, Replaces, Refer-To, challenges, Reason, Subscription-State.
#include <gtest/gtest.h>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/name_addr_header.h"

namespace vennari::sip {
namespace {

std::string paramOf(const ParsedData& d, std::string_view name) {
    if (!d.params)
        return "<no map>";
    const GrammarValue* v = d.params->find(name);
    if (!v)
        return "<absent>";
    return v->isNull() ? "<none>" : v->toText();
}

TEST(NameAddrRules, DisplayNames) {
    struct Case {
        std::string_view input;
        std::optional<std::string_view> name;
        int end;
    };
    const Case cases[] = {
        {"Bob  Smith <", "Bob Smith", 11},
        {" Bob <", "Bob", 5},
        {"\"Bob \\\"x\\\"\" <", "Bob \\\"x\\\"", 12},
        {"\"\"", "", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        GrammarParser parser;
        parser.parse(c.input, "display_name");
        ASSERT_TRUE(parser.success);
        EXPECT_EQ(parser.data().display_name, c.name);
        EXPECT_EQ(parser.cursor(), c.end);
    }
    GrammarParser parser;
    parser.parse("<sip:alice>", "name_addr");
    EXPECT_TRUE(parser.success);
    EXPECT_FALSE(parser.data().display_name);
    parser = GrammarParser();
    parser.parse("Bob/Home <sip:alice>", "name_addr");
    EXPECT_FALSE(parser.success);
    parser = GrammarParser();
    parser.parse("Bob sip:alice", "name_addr");
    EXPECT_FALSE(parser.success);
    EXPECT_EQ(parser.data().display_name, "Bob sip");
}

TEST(NameAddrRules, FromToAndReferTo) {
    struct Case {
        std::string_view rule;
        std::string_view input;
        std::string_view written;
    };
    const Case cases[] = {
        {"To", "sip:hostA;tag=a1", "<sip:hosta>;tag=a1"},
        {"To", "Bob <sip:hostA;transport=tcp>;Tag=a2;x=1",
         "\"Bob\" <sip:hosta;transport=tcp>;x=1;tag=a2"},
        {"To", "SIP:hostA;tag=a3", "<sip:hosta>;tag=a3"},
        {"To", "<sip:hostA>;x", "<sip:hosta>;x"},
        {"From", "sip:alice@h;tag=abc", "<sip:alice@h>;tag=abc"},
        {"From", "<sip:alice@h>;Tag=abc", "<sip:alice@h>;tag=abc"},
        {"Refer_To", "sip:pc33;method=INVITE", "<sip:pc33>;method=INVITE"},
        {"Refer_To", "<sip:pc33;method=INVITE>", "<sip:pc33;method=INVITE>"},
        {"Refer_To", "SIP:pc33", "<sip:pc33>"},
        {"Name_Addr_Header", "\"A\" <sip:a@b>;x=1", "\"A\" <sip:a@b>;x=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto header = Grammar::parse(c.input, c.rule).nameAddr();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->toString(), c.written);
    }
    EXPECT_FALSE(Grammar::parse("<sip:hostA>;x", "To").nameAddr()->getParam("x"));
    EXPECT_TRUE(Grammar::parse("<sip:hostA>;x", "To").nameAddr()->hasParam("x"));
}

TEST(NameAddrRules, ContactAndRecordRoute) {
    EXPECT_EQ(Grammar::parse("*", "Contact").list()->size(), 0u);
    GrammarParser parser;
    parser.parse("<sip:a@h1>;q=0.7;expires=3600, \"B\" <sip:b@h2>", "Contact");
    ASSERT_TRUE(parser.success);
    const auto& values = parser.data().header_values;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].parsed->getParam("q"), "0.7");
    EXPECT_EQ(values[0].parsed->getParam("expires"), "3600");
    EXPECT_FALSE(parser.data().uri);
    EXPECT_FALSE(parser.data().display_name);
    EXPECT_FALSE(parser.data().params);
    auto list = Grammar::parse("<sip:a@h>;Q=0.5;q2, sip:b@h;expires=x;q=1", "Contact").list();
    ASSERT_EQ(list->size(), 2u);
    auto first = (*list)[0].map()->find("parsed")->nameAddr();
    EXPECT_EQ(first->getParam("q"), "0.5");
    EXPECT_EQ(*(*list)[0].map()->find("raw")->text(), "<sip:a@h>;Q=0.5;q2");
    auto second = (*list)[1].map()->find("parsed")->nameAddr();
    EXPECT_EQ(second->getParam("expires"), "x");
    EXPECT_EQ(second->getParam("q"), "1");

    auto rr = Grammar::parse("<sip:hostA;lr> , <sip:hostB;lr>", "Record_Route").list();
    ASSERT_EQ(rr->size(), 2u);
    EXPECT_EQ(*(*rr)[0].map()->find("raw")->text(), "<sip:hostA;lr> ");
    EXPECT_EQ(*(*rr)[1].map()->find("raw")->text(), "<sip:hostB;lr>");
    EXPECT_TRUE((*rr)[1].map()->find("parsed")->nameAddr()->params().empty());
    auto lr = Grammar::parse("<sip:hostA>;lr", "Record_Route").list();
    EXPECT_TRUE((*lr)[0].map()->find("parsed")->nameAddr()->hasParam("lr"));

    GrammarParser route;
    route.parse("<sip:hostA>;x=1, <sip:hostB>;y=2", "Route");
    EXPECT_EQ(route.data().uri->host(), "hostb");
    EXPECT_EQ(paramOf(route.data(), "x"), "1");
    EXPECT_EQ(paramOf(route.data(), "y"), "2");
}

// RFC 3261 lets From, To and Contact hold an absolute URI of any scheme (RFC 4475 unksm2): kept
// opaque, as written after its scheme. Route, Record-Route and Refer-To still need a SIP URI, and
// a malformed SIP or telephone URI is not taken for an opaque one.
TEST(NameAddrRules, AbsoluteUrisOfOtherSchemes) {
    struct Case {
        std::string_view rule;
        std::string_view input;
        std::optional<std::string_view> written;  // none: refused
    };
    const Case cases[] = {
        {"To", "isbn:2983792873", "<isbn:2983792873>"},
        {"To", "isbn:2983792873;tag=x", "<isbn:2983792873>;tag=x"},
        {"From", "<http://www.example.com>;tag=3234233", "<http://www.example.com>;tag=3234233"},
        {"From", "\"Web\" <HTTP://www.example.com/a;b?c=%41>",
         "\"Web\" <http://www.example.com/a;b?c=%41>"},
        {"Contact", "<mailto:bob@biloxi.example.com>;expires=3600",
         "<mailto:bob@biloxi.example.com>;expires=3600"},
        {"Contact", "<name:John_Smith>", "<name:John_Smith>"},
        {"Contact", "mailto:carol@chicago.example.com;q=0.5",
         "<mailto:carol@chicago.example.com>;q=0.5"},
        {"To", "<isbn:>", std::nullopt},
        {"To", "<http://a b>", std::nullopt},
        {"To", "<sip:@h>", std::nullopt},
        {"From", "<tel:7042>;tag=g", std::nullopt},
        {"From", "<sips:>", std::nullopt},
        {"Contact", "<tel:+15550100>", std::nullopt},
        {"Route", "<http://www.example.com>", std::nullopt},
        {"Record_Route", "<mailto:a@b>", std::nullopt},
        {"Refer_To", "<http://www.example.com>", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + ": " + std::string(c.input));
        GrammarParser parser;
        parser.parse(c.input, c.rule);
        const bool whole = parser.success && parser.cursor() == static_cast<int>(c.input.size());
        ASSERT_EQ(whole, c.written.has_value());
        if (!whole)
            continue;
        std::shared_ptr<NameAddrHeader> header = c.rule == "Contact"
                                                     ? parser.data().header_values.at(0).parsed
                                                     : Grammar::parse(c.input, c.rule).nameAddr();
        ASSERT_TRUE(header);
        EXPECT_TRUE(header->uri().isOpaque());
        EXPECT_FALSE(header->uri().user());
        EXPECT_EQ(header->uri().host(), "");
        EXPECT_EQ(header->toString(), *c.written);
    }
    // An opaque URI leaves nothing behind for the SIP URI after it in the same list.
    GrammarParser parser;
    parser.parse("<http://user:pw@web:8080/x>, sip:h;q=0.1", "Contact");
    ASSERT_TRUE(parser.success);
    const auto& values = parser.data().header_values;
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].parsed->uri().toAor(), "http://user:pw@web:8080/x");
    EXPECT_EQ(values[1].parsed->uri().toString(), "sip:h");
    EXPECT_EQ(values[1].parsed->getParam("q"), "0.1");
}

TEST(ViaRules, Table) {
    struct Case {
        std::string_view input;
        std::optional<std::string_view> host;
        std::optional<std::string_view> type;
        std::optional<int> port;
        std::optional<std::string_view> branch;
        std::string_view rport;  // params entry "rport"
    };
    const Case cases[] = {
        {"SIP/2.0/WSS hostA;branch=z9hG4bK1", "hostA", "domain", std::nullopt, "z9hG4bK1",
         "<absent>"},
        {"SIP/2.0/UDP 192.0.2.1:5060;rport;branch=z9hG4bK2", "192.0.2.1", "IPv4", 5060, "z9hG4bK2",
         "<none>"},
        {"SIP/2.0/UDP hostA;rport=5070;branch=z9hG4bK3", "hostA", "domain", std::nullopt,
         "z9hG4bK3", "<absent>"},
        {"SIP/2.0/UDP hostA;received=192.0.2.7", "192.0.2.7", "IPv4", std::nullopt, std::nullopt,
         "<absent>"},
        {"SIP/2.0/UDP hostA;BRANCH=z9hG4bK4", "hostA", "domain", std::nullopt, "z9hG4bK4",
         "<absent>"},
        {"SIP/2.0/UDP hostA:", "hostA", "domain", 0, std::nullopt, "<absent>"},
        {"SIP/2.0/UDP hostA:123456;branch=z9hG4bK5", "hostA", "domain", 12345, std::nullopt,
         "<absent>"},
        {"SIP/2.0/UDP hostA;branch=z9hG4bK6, SIP/2.0/TCP hostB:5061", "hostB", "domain", 5061,
         "z9hG4bK6", "<absent>"},
        {"sip/2.0/udp hostA", "hostA", "domain", std::nullopt, std::nullopt, "<absent>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto record = Grammar::parse(c.input, "Via").record();
        ASSERT_TRUE(record);
        EXPECT_EQ(record->protocol, "SIP");
        EXPECT_EQ(record->host, c.host);
        EXPECT_EQ(record->host_type, c.type);
        EXPECT_EQ(record->port, c.port);
        EXPECT_EQ(record->branch, c.branch);
        EXPECT_EQ(paramOf(*record, "rport"), c.rport);
    }
    auto somewhere = Grammar::parse("SIP/2.0/UDP hostA;received=somewhere", "Via").record();
    EXPECT_EQ(paramOf(*somewhere, "received"), "somewhere");
    EXPECT_EQ(somewhere->host, "hostA");
    EXPECT_FALSE(Grammar::tryParse("SIP/2.0/TCPX hostA", "Via"));
    EXPECT_TRUE(Grammar::tryParse("SIP/2.0/WSS hostA", "Via"));
}

TEST(ShortHeaderRules, CSeqCallIdEventAndNumbers) {
    auto cseq = Grammar::parse("1 INVITE", "CSeq").record();
    EXPECT_EQ(cseq->cseq, 1);
    EXPECT_EQ(cseq->method(), SipMethod::INVITE);
    EXPECT_FALSE(Grammar::tryParse("1INVITE", "CSeq"));
    EXPECT_TRUE(Grammar::tryParse("1 \r\n INVITE", "CSeq"));
    EXPECT_EQ(Grammar::parse("70", "Max_Forwards").asInt(), 70);
    EXPECT_EQ(Grammar::parse("99999999999999999999", "Max_Forwards").asInt(), 0);
    EXPECT_EQ(Grammar::parse("3600", "Expires").asInt(), 3600);
    EXPECT_EQ(Grammar::parse("3600", "Min_Expires").asInt(), 3600);
    EXPECT_EQ(*Grammar::parse("a84b4c76e66710@pc33.atlanta.com", "Call_ID").text(),
              "a84b4c76e66710@pc33.atlanta.com");
    EXPECT_EQ(*Grammar::parse("abc@", "Call_ID").text(), "abc");
    auto event = Grammar::parse("Refer;id=5", "Event").record();
    EXPECT_EQ(event->event, "refer");
    EXPECT_EQ(paramOf(*event, "id"), "5");
    EXPECT_EQ(Grammar::parse("presence.winfo", "Event").record()->event, "presence.winfo");
}

TEST(ContentHeaderRules, Table) {
    struct Case {
        std::string_view input;
        std::optional<std::string_view> text;  // none: the rule fails
    };
    const Case cases[] = {
        {"application/sdp", "application/sdp"},
        {"Application/SDP", "Application/SDP"},
        {"text/plain ; charset=UTF-8", "text/plain ; charset=UTF-8"},
        {"multipart/mixed;boundary=\"x y\"", "multipart/mixed;boundary=\"x y\""},
        {"application", std::nullopt},
        {"audiox/y", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto value = Grammar::tryParse(c.input, "Content_Type");
        ASSERT_EQ(value.has_value(), c.text.has_value());
        if (value) {
            EXPECT_EQ(*value->text(), *c.text);
        }
    }
    EXPECT_EQ(Grammar::parse("0", "Content_Length").asInt(), 0);
    EXPECT_EQ(Grammar::parse("12 abc", "Content_Length").asInt(), 12);
    EXPECT_FALSE(Grammar::tryParse("", "Content_Length"));
    EXPECT_TRUE(Grammar::tryParse("session;handling=optional", "Content_Disposition"));
    EXPECT_TRUE(Grammar::tryParse("gzip, deflate", "Content_Encoding"));
}

TEST(SessionTimerAndDialogRules, Table) {
    struct SeCase {
        std::string_view input;
        std::optional<std::int64_t> expires;
        std::optional<std::string_view> refresher;
        std::string_view refresherParam;
    };
    const SeCase se[] = {
        {"1800", 1800, std::nullopt, "<absent>"},
        {"1800;refresher=UAC", 1800, "uac", "<absent>"},
        {"1800;Refresher=uac", 1800, "uac", "<absent>"},
        {"1800;refresher=both", 1800, std::nullopt, "both"},
        {"1800 ; refresher = uas", 1800, "uas", "<absent>"},
        {"99999999999999999999", 0, std::nullopt, "<absent>"},
    };
    for (const auto& c : se) {
        SCOPED_TRACE(c.input);
        auto record = Grammar::parse(c.input, "Session_Expires").record();
        EXPECT_EQ(record->expires, c.expires);
        EXPECT_EQ(record->refresher, c.refresher);
        EXPECT_EQ(paramOf(*record, "refresher"), c.refresherParam);
    }
    auto replaces =
        Grammar::parse("abc123;to-tag=314159;from-tag=1234567;early-only", "Replaces").record();
    EXPECT_EQ(replaces->call_id, "abc123");
    EXPECT_EQ(replaces->to_tag, "314159");
    EXPECT_EQ(replaces->from_tag, "1234567");
    EXPECT_TRUE(replaces->params->empty());
    auto generic = Grammar::parse("abc123;To-Tag=5;Early-Only", "Replaces").record();
    EXPECT_FALSE(generic->to_tag);
    EXPECT_EQ(paramOf(*generic, "to-tag"), "5");
    EXPECT_EQ(paramOf(*generic, "early-only"), "<none>");
    EXPECT_EQ(Grammar::parse("a@b", "Replaces").record()->call_id, "a@b");
    EXPECT_FALSE(Grammar::tryParse("@b", "Replaces"));

    GrammarParser parser;
    parser.parse("Branch=z9hG4bK1", "generic_param");
    EXPECT_EQ(parser.data().branch, "z9hG4bK1");
    parser = GrammarParser();
    parser.parse("tag=\"x y\"", "generic_param");
    EXPECT_EQ(paramOf(parser.data(), "tag"), "\"x y\"");
    parser = GrammarParser();
    parser.parse("foo=", "generic_param");
    EXPECT_EQ(paramOf(parser.data(), "foo"), "<none>");
    EXPECT_EQ(parser.cursor(), 3);
    parser = GrammarParser();
    parser.parse("maddr=[::1]", "generic_param");
    EXPECT_EQ(paramOf(parser.data(), "maddr"), "{host_type: IPv6, host: [::1]}");
    EXPECT_EQ(parser.data().host, "[::1]");

    EXPECT_TRUE(Grammar::tryParse("0123abcd-4567-89AB-cdef-0123456789ab", "uuid"));
    EXPECT_FALSE(Grammar::tryParse("0123abc-4567-89AB-cdef-0123456789ab", "uuid"));
    EXPECT_TRUE(Grammar::tryParse("uuid:0123abcd-4567-89AB-cdef-0123456789ab", "uuid_URI"));
    EXPECT_FALSE(Grammar::tryParse("UUID:0123abcd-4567-89AB-cdef-0123456789ab", "uuid_URI"));
}

TEST(ChallengeRules, DigestDirectives) {
    auto c = Grammar::parse(
                 "Digest realm=\"example.com\", nonce=\"n1\", opaque=\"o1\", stale=TRUE, "
                 "algorithm=md5, qop=\"auth,auth-int\"",
                 "WWW_Authenticate")
                 .record();
    EXPECT_EQ(c->realm, "example.com");
    EXPECT_EQ(c->nonce, "n1");
    EXPECT_EQ(c->opaque, "o1");
    EXPECT_EQ(c->stale, true);
    EXPECT_EQ(c->algorithm, "MD5");
    EXPECT_EQ(c->qop, (std::vector<std::string>{"auth", "auth-int"}));

    struct Case {
        std::string_view input;
        std::optional<std::string_view> realm;
        std::optional<bool> stale;
        std::vector<std::string> qop;
        std::string_view authParam;  // name=value of auth_params, "" when none is expected
    };
    const Case cases[] = {
        {"DIGEST REALM=\"r\"", "r", std::nullopt, {}, ""},
        {"digest realm=r", std::nullopt, std::nullopt, {}, "realm=r"},
        {"Digest realm=\"\"", "", std::nullopt, {}, ""},
        {"Digest stale=no", std::nullopt, false, {}, ""},
        {"Digest stale=\"true\"", std::nullopt, std::nullopt, {}, "stale=true"},
        {"Digest qop=\"auth, auth-int\"",
         std::nullopt,
         std::nullopt,
         {"auth"},
         "qop=auth, auth-int"},
        {"Digest qop=\"auth-conf\"", std::nullopt, std::nullopt, {"auth"}, "qop=auth-conf"},
        {"Digest qop=\"AUTH-INT\"", std::nullopt, std::nullopt, {"auth-int"}, ""},
        {"Digest qop=\"conf\"", std::nullopt, std::nullopt, {"conf"}, ""},
        {"Digest realm=\"a\", realm=\"b\"", "b", std::nullopt, {}, ""},
        {"Digest charset=UTF-8", std::nullopt, std::nullopt, {}, "charset=UTF-8"},
        {"Digest algorithmx=1", std::nullopt, std::nullopt, {}, "algorithmx=1"},
        {"Basic realm=\"Home\"", std::nullopt, std::nullopt, {}, "realm=Home"},
        {"Digest realm=\"r\", domain=\"sip:a sip:b\" junk", "r", std::nullopt, {}, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.input);
        auto r = Grammar::parse(k.input, "Proxy_Authenticate").record();
        ASSERT_TRUE(r);
        EXPECT_EQ(r->realm, k.realm);
        EXPECT_EQ(r->stale, k.stale);
        EXPECT_EQ(r->qop, k.qop);
        if (!k.authParam.empty()) {
            const auto eq = k.authParam.find('=');
            const std::string* v = r->auth_params.find(k.authParam.substr(0, eq));
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, k.authParam.substr(eq + 1));
        }
    }
    for (std::string_view alg : {"algorithm=MD5-sess", "algorithm=md5-sess"}) {
        EXPECT_EQ(
            Grammar::parse("Digest " + std::string(alg), "WWW_Authenticate").record()->algorithm,
            "MD5-SESS");
    }
    EXPECT_EQ(Grammar::parse("Digest algorithm=\"MD5\"", "WWW_Authenticate").record()->algorithm,
              "MD5");
    EXPECT_FALSE(Grammar::tryParse("Digest", "WWW_Authenticate"));
    EXPECT_FALSE(Grammar::tryParse("Digest word", "WWW_Authenticate"));
}

TEST(OtherHeaderRules, ReasonSubscriptionStateSupportedSubject) {
    auto reason =
        Grammar::parse("SIP;cause=200;text=\"Call completed elsewhere\"", "Reason").record();
    EXPECT_EQ(reason->protocol, "sip");
    EXPECT_EQ(reason->text, "Call completed elsewhere");
    EXPECT_EQ(paramOf(*reason, "text"), "<none>");
    EXPECT_EQ(paramOf(*reason, "cause"), "<absent>");
    auto q850 = Grammar::parse("Q.850;cause=16", "Reason").record();
    EXPECT_EQ(q850->protocol, "q.850");
    EXPECT_TRUE(q850->params->empty());
    auto plain = Grammar::parse("SIP;text=plain", "Reason").record();
    EXPECT_FALSE(plain->text);
    EXPECT_EQ(paramOf(*plain, "text"), "plain");

    auto st = Grammar::parse("terminated;reason=timeout;expires=0", "Subscription_State").record();
    EXPECT_EQ(st->state, "terminated");
    EXPECT_EQ(st->expires, 0);
    auto active = Grammar::parse("Active;Expires=600", "Subscription_State").record();
    EXPECT_EQ(active->state, "Active");
    EXPECT_EQ(active->expires, 600);
    EXPECT_EQ(paramOf(*Grammar::parse("terminated;retry-after=30", "Subscription_State").record(),
                      "retry-after"),
              "30");
    EXPECT_EQ(paramOf(*Grammar::parse("terminated;retry_after=30", "Subscription_State").record(),
                      "retry_after"),
              "<absent>");
    EXPECT_EQ(Grammar::parse("activex", "Subscription_State").record()->state, "active");

    EXPECT_TRUE(Grammar::parse("", "Supported").isNull());
    EXPECT_EQ(*Grammar::parse("100rel, timer", "Supported").text(), "100rel, timer");
    EXPECT_FALSE(Grammar::tryParse("", "Require"));
    EXPECT_EQ(*Grammar::parse("two  words ", "Subject").text(), "two  words");
    EXPECT_TRUE(Grammar::parse(" lead", "Subject").isNull());
}

}  // namespace
}  // namespace vennari::sip
