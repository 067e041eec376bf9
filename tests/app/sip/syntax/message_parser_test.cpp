// The message parser over the project's corpus of real messages and the public conformance
// sets (RFC 4475 torture messages, RFC call flows, RFC 3261 examples), and its edge cases.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/message_parser.h"
#include "tests/app/sip/syntax/fake_user_agent.h"

namespace vennari::sip::test {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<IncomingMessage> parse(std::string text) {
    static FakeUserAgent ua;
    return parseMessage(std::move(text), &ua);
}

// Every header line of the text, as name and value, in order; for a write-back comparison.
std::vector<std::pair<std::string, std::string>> headerLines(const IncomingMessage& m) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : m.headerEntries())
        out.emplace_back(e.name(), std::string(e.raw()));
    return out;
}

TEST(MessageParserCorpus, EveryMessageParsesAndWritesBack) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator(dataDir() / "corpus")) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string text = readFile(entry.path());
        auto message = parse(text);
        ASSERT_TRUE(message);
        ++count;
        EXPECT_EQ(message->data, text);
        ASSERT_TRUE(message->from);
        ASSERT_TRUE(message->to);
        EXPECT_TRUE(message->call_id);
        EXPECT_TRUE(message->cseq);
        EXPECT_TRUE(message->via_branch);
        EXPECT_TRUE(message->method) << "the corpus holds only methods the stack knows";
        // Written back from the store: start line, every header as stored, the body.
        std::string written = text.substr(0, text.find("\r\n") + 2);
        for (const auto& [name, value] : headerLines(*message))
            written += name + ": " + value + "\r\n";
        written += "\r\n" + std::string(message->body());
        auto again = parse(written);
        ASSERT_TRUE(again);
        EXPECT_EQ(headerLines(*again), headerLines(*message));
        EXPECT_EQ(again->body(), message->body());
        EXPECT_EQ(again->from->toString(), message->from->toString());
        EXPECT_EQ(again->to->toString(), message->to->toString());
    }
    EXPECT_GE(count, 17);
}

TEST(MessageParserCorpus, InviteFieldsAreRead) {
    auto message = parse(readFile(dataDir() / "corpus/invite.sip"));
    ASSERT_TRUE(message && message->isRequest());
    auto& request = static_cast<IncomingRequest&>(*message);
    EXPECT_EQ(request.method, SipMethod::INVITE);
    ASSERT_TRUE(request.ruri);
    EXPECT_EQ(request.ruri->toString(), "sip:bob@example.com");
    EXPECT_EQ(request.via_branch, "z9hG4bK3927343");
    EXPECT_EQ(request.from_tag, "ud6v5g4bfl");
    EXPECT_EQ(request.from->display_name(), "Alice Example");
    EXPECT_FALSE(request.to_tag);
    EXPECT_EQ(request.call_id, "8e0rhjeh1gskq8lfvcbp");
    EXPECT_EQ(request.cseq, 6157);
    EXPECT_EQ(request.session_expires, 90);
    EXPECT_EQ(request.getHeader("content-type"), "application/sdp");
    ASSERT_EQ(request.countHeaders("Contact"), 1u);
    auto contact = request.parsedValue(request.headerEntries()[6]).nameAddr();
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->uri().getParam("transport"), "ws");
    EXPECT_TRUE(contact->uri().hasParam("ob"));
    EXPECT_EQ(
        request.body().size(),
        static_cast<std::size_t>(std::stoi(std::string(*request.getHeader("content-length")))));
}

TEST(MessageParserCorpus, ResponsesAndSpecialHeaders) {
    auto challenge = parse(readFile(dataDir() / "corpus/register_401.sip"));
    ASSERT_TRUE(challenge && challenge->isResponse());
    EXPECT_EQ(challenge->status_code, 401);
    EXPECT_EQ(challenge->reason_phrase, "Unauthorized");
    EXPECT_EQ(challenge->method, SipMethod::REGISTER);
    auto record = challenge->parseHeader("www-authenticate").record();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->realm, "example.com");
    EXPECT_EQ(record->nonce, "5f2a9c1d3b7e");
    EXPECT_EQ(record->opaque, "0a1b2c");
    EXPECT_EQ(record->algorithm, "MD5");
    EXPECT_EQ(record->qop, std::vector<std::string>{"auth"});

    auto ok = parse(readFile(dataDir() / "corpus/ok_200_invite.sip"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->countHeaders("record-route"), 2u);
    EXPECT_EQ(ok->getHeaders("record-route"),
              (std::vector<std::string>{"<sip:edge1.example.net;transport=wss;lr>",
                                        "<sip:core.example.net;lr>"}));
    EXPECT_EQ(ok->session_expires_refresher, "uac");
    EXPECT_EQ(ok->to_tag, "as83kd9q");
    EXPECT_FALSE(ok->event());

    auto notify = parse(readFile(dataDir() / "corpus/notify_sipfrag.sip"));
    ASSERT_TRUE(notify && notify->event());
    EXPECT_EQ(notify->event()->event, "refer");
    EXPECT_EQ(notify->event()->params->find("id")->toText(), "104");
    EXPECT_EQ(notify->body(), "SIP/2.0 180 Ringing\r\n");

    auto refer = parse(readFile(dataDir() / "corpus/refer.sip"));
    ASSERT_TRUE(refer && refer->refer_to);
    EXPECT_EQ(refer->refer_to->uri().toAor(), "sip:carol@example.com");
    ASSERT_TRUE(refer->refer_to->uri().hasHeader("replaces"));
    EXPECT_EQ(refer->refer_to->uri().getHeader("replaces")->front(),
              "12345%40192.0.2.4%3Bto-tag%3D12345%3Bfrom-tag%3D5FFE-3994");

    auto message = parse(readFile(dataDir() / "corpus/message.sip"));
    ASSERT_TRUE(message);
    EXPECT_EQ(message->body(), "Grüße aus Köln!");
}

struct Expectation {
    std::string file;
    std::string verdict;
};

std::vector<Expectation> readExpectations(const fs::path& tsv) {
    std::vector<Expectation> out;
    std::ifstream in(tsv);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
    }
    return out;
}

// From, To and Contact may hold an absolute URI of any scheme (unksm2's isbn:, http: and name:,
// the call flows' mailto: contacts); a Refer-To holds a SIP URI only, so the call flows whose
// Refer-To is a placeholder instead of a URI are refused as a whole.
const std::set<std::string> kRefusedForNonSipNameAddress = {
    "rfc3515/4.1_prototypical-refer-callflow__F01.sip",  // Refer-To: (whatever URI)
    "rfc3515/4.2_multiple-refers-in-a-dialog__F01.sip",  // Refer-To: (whatever URI)
};

TEST(MessageParserConformance, Rfc4475ValidMessagesParseAndNoneCrashes) {
    LogCapture quiet;
    const auto expectations = readExpectations(dataDir() / "rfc4475/expect.tsv");
    ASSERT_GT(expectations.size(), 40u);
    for (const auto& e : expectations) {
        SCOPED_TRACE(e.file);
        auto message = parse(readFile(dataDir() / "rfc4475" / e.file));
        if (e.verdict == "accept") {
            EXPECT_EQ(message != nullptr, !kRefusedForNonSipNameAddress.count(e.file));
        }
    }
}

TEST(MessageParserConformance, EveryCallFlowAndRfc3261ExampleParses) {
    LogCapture quiet;
    int count = 0;
    for (const char* folder : {"rfc-callflows", "rfc3261-examples"}) {
        for (const auto& entry : fs::recursive_directory_iterator(dataDir() / folder)) {
            if (entry.path().extension() != ".sip")
                continue;
            const std::string relative = fs::relative(entry.path(), dataDir() / folder).string();
            SCOPED_TRACE(relative);
            EXPECT_EQ(parse(readFile(entry.path())) != nullptr,
                      !kRefusedForNonSipNameAddress.count(relative));
            ++count;
        }
    }
    EXPECT_GT(count, 250);
}

TEST(MessageParser, HeaderSectionEdgeCases) {
    const std::string head =
        "INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n";
    const std::string tail =
        "To: <sip:bob@example.com>\r\nFrom: <sip:alice@example.com>;tag=1\r\nCall-ID: c1\r\nCSeq: "
        "1 INVITE\r\n";
    {
        // A folded header is one header whose value keeps the inner line break.
        auto m = parse(head + tail + "Subject: hello\r\n  world\r\n\r\n");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getHeader("subject"), "hello\r\n  world");
    }
    {
        // Two Via lines: both stored, the branch comes from the first.
        auto m = parse(head + "Via: SIP/2.0/UDP h2;branch=z9hG4bKb\r\n" + tail + "\r\n");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->countHeaders("via"), 2u);
        EXPECT_EQ(m->via_branch, "z9hG4bKa");
    }
    {
        // A second From replaces the first; compact names work; unknown compact names stay raw.
        auto m = parse(head + tail + "f: <sip:carol@example.com>;tag=2\r\nl: 0\r\nk: x\r\n\r\n");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->from_tag, "2");
        EXPECT_EQ(m->countHeaders("from"), 1u);
        EXPECT_EQ(m->getHeader("K"), "x");
        EXPECT_EQ(m->getHeader("content-length"), "0");
    }
    {
        // A Contact of two name-addresses gives two parsed occurrences.
        auto m = parse(head + tail + "Contact: <sip:a@h1>, \"B\" <sip:b@h2>;q=0.5\r\n\r\n");
        ASSERT_TRUE(m);
        ASSERT_EQ(m->countHeaders("contact"), 2u);
        EXPECT_EQ(m->getHeaders("contact"),
                  (std::vector<std::string>{"<sip:a@h1>", "\"B\" <sip:b@h2>;q=0.5"}));
        EXPECT_EQ(m->parsedValue(m->headerEntries()[6]).nameAddr()->getParam("q"), "0.5");
    }
    {
        // "Contact: *" stores nothing.
        auto m = parse(head + tail + "Contact: *\r\n\r\n");
        ASSERT_TRUE(m);
        EXPECT_FALSE(m->hasHeader("contact"));
    }
}

// The values of the headers the message keeps in fields of its own, or reads as numbers, are
// those fields and numbers whenever they are asked for; a header set after parsing is read from
// its new text. The elements of a Contact list each keep their own parameters.
TEST(MessageParser, HeaderValuesComeFromTheMessageAndEachElement) {
    auto m = parse(
        "REFER sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n"
        "Max-Forwards: 69\r\nTo: \"Bob\" <sip:bob@example.com>;tag=9\r\n"
        "From: <sip:alice@example.com>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 REFER\r\n"
        "Refer-To: <sip:carol@example.com?Replaces=abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2>\r\n"
        "Replaces: abc@h;to-tag=1;from-tag=2\r\n"
        "Contact: <sip:a@h1>;+sip.instance=\"<urn:uuid:1>\";reg-id=1;expires=600, "
        "<sip:b@h2;transport=ws;ob>;q=0.5\r\n"
        "Content-Length: 0\r\n\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->parseHeader("from").nameAddr(), m->from);
    EXPECT_EQ(m->parseHeader("to").nameAddr(), m->to);
    EXPECT_EQ(m->parseHeader("refer-to").nameAddr(), m->refer_to);
    EXPECT_EQ(m->parseHeader("replaces").record(), m->replaces);
    EXPECT_EQ(m->parseHeader("max-forwards").asInt(), 69);
    EXPECT_EQ(m->parseHeader("content-length").asInt(), 0);
    ASSERT_TRUE(m->refer_to);
    const auto* replaces = m->refer_to->uri().getHeader("Replaces");
    ASSERT_TRUE(replaces);
    EXPECT_EQ(*replaces, std::vector<std::string>{"abc%40h%3Bto-tag%3D1%3Bfrom-tag%3D2"});

    std::vector<std::shared_ptr<NameAddrHeader>> contacts;
    for (const auto& e : m->headerEntries())
        if (e.name() == "Contact")
            contacts.push_back(m->parsedValue(e).nameAddr());
    ASSERT_EQ(contacts.size(), 2u);
    ASSERT_TRUE(contacts[0] && contacts[1]);
    EXPECT_EQ(contacts[0]->toString(),
              "<sip:a@h1>;+sip.instance=\"<urn:uuid:1>\";reg-id=1;expires=600");
    EXPECT_EQ(contacts[1]->toString(), "<sip:b@h2;transport=ws;ob>;q=0.5");
    EXPECT_FALSE(contacts[1]->hasParam("reg-id")) << "the first element's parameters";

    // Set after parsing: read from the new text, not from the fields read when it arrived.
    m->setHeader("To", "<sip:dave@example.com>;tag=7");
    m->setHeader("Max-Forwards", "12");
    const auto to = m->parseHeader("to").nameAddr();
    ASSERT_TRUE(to);
    EXPECT_EQ(to->uri().user(), "dave");
    EXPECT_EQ(to->getParam("tag"), "7");
    EXPECT_EQ(m->parseHeader("max-forwards").asInt(), 12);
    // A value that no longer reads is removed, with its kept value.
    m->setHeader("Refer-To", "<>");
    EXPECT_TRUE(m->parseHeader("refer-to").isNull());
    EXPECT_FALSE(m->hasHeader("refer-to"));
}

// The store is sized by the header lines counted before the message is made: whatever the count
// (either side of the lines counted ahead, 64) and however a list line splits, every header is
// kept in order, the body is found after the last line, and headers added later join them.
TEST(MessageParser, HeaderStoreHoldsEveryLineWhateverItsSize) {
    const std::string head =
        "INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\nTo: "
        "<sip:bob@example.com>\r\nFrom: <sip:alice@example.com>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 "
        "INVITE\r\n";
    constexpr std::size_t kHeadLines = 5;
    struct Case {
        std::size_t extraLines;
        std::size_t contacts;  // name-addresses in one Contact line, 0 for none
        std::size_t recordRoutes;
    };
    const Case cases[] = {{0, 0, 0},  {1, 1, 0},  {0, 2, 2},  {0, 5, 3},   {57, 0, 0}, {58, 0, 0},
                          {59, 0, 0}, {58, 4, 2}, {60, 2, 0}, {100, 3, 3}, {200, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.extraLines << " lines, " << c.contacts << " contacts, "
                                        << c.recordRoutes << " record-routes");
        std::string text = head;
        std::vector<std::string> expected;
        for (std::size_t i = 0; i < c.extraLines; ++i) {
            expected.push_back("v" + std::to_string(i));
            text += "X-Line: " + expected.back() + "\r\n";
        }
        const auto list = [](const char* name, std::size_t n) {
            std::string line = std::string(name) + ": ";
            for (std::size_t i = 0; i < n; ++i)
                line += (i ? ", " : "") + std::string("<sip:u") + std::to_string(i) + "@h>";
            return line + "\r\n";
        };
        if (c.contacts)
            text += list("Contact", c.contacts);
        if (c.recordRoutes)
            text += list("Record-Route", c.recordRoutes);
        text += "Content-Length: 4\r\n\r\nbody";
        auto m = parse(text);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getHeaders("x-line"), expected);
        EXPECT_EQ(m->countHeaders("contact"), c.contacts);
        EXPECT_EQ(m->countHeaders("record-route"), c.recordRoutes);
        EXPECT_EQ(m->headerEntries().size(),
                  kHeadLines + c.extraLines + c.contacts + c.recordRoutes + 1);
        EXPECT_EQ(m->body(), "body");
        EXPECT_EQ(m->call_id, "c1");
        EXPECT_EQ(m->from_tag, "1");
        // Added after parsing, past any room the parser made.
        for (int i = 0; i < 20; ++i)
            m->addHeader("X-Added", std::to_string(i));
        EXPECT_EQ(m->countHeaders("x-added"), 20u);
        EXPECT_EQ(m->getHeaders("x-line"), expected);
        EXPECT_EQ(m->getHeader("cseq"), "1 INVITE");

        // The same head without its empty line is refused as before, however many lines it has.
        LogCapture log;
        std::string reason;
        static FakeUserAgent ua;
        EXPECT_FALSE(parseMessage(text.substr(0, text.find("\r\n\r\n") + 2), &ua, &reason));
        EXPECT_TRUE(log.contains("parseMessage() | malformed message"));
        EXPECT_EQ(reason, "Malformed Header Section");
    }
}

// Known header names are recognised in any letter case and in compact form; a name that only
// resembles one (a byte that differs from a letter or a hyphen by the case bit) stays raw.
TEST(MessageParser, KnownHeaderNamesInAnyCase) {
    const std::string head =
        "INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n";
    const std::string tail =
        "To: <sip:bob@example.com>\r\nFrom: <sip:alice@example.com>;tag=1\r\nCall-ID: c1\r\nCSeq: "
        "1 INVITE\r\n";
    struct Case {
        std::string_view line;
        std::string_view callId;  // the Call-ID the message ends with
        std::int64_t cseq;
        std::string_view fromTag;
    };
    const Case cases[] = {
        {"CALL-ID: zz", "zz", 1, "1"},
        {"call-id: zz", "zz", 1, "1"},
        {"I: yy", "yy", 1, "1"},
        {"cSeQ: 7 INVITE", "c1", 7, "1"},
        {"fROM: <sip:x@y>;tag=9", "c1", 1, "9"},
        {"F: <sip:x@y>;tag=8", "c1", 1, "8"},
        {"Call\rID: q", "c1", 1, "1"},  // CR is the hyphen without the case bit
        {"Call\x0Did: q", "c1", 1, "1"},
        {"CSeq2: 5 INVITE", "c1", 1, "1"},
        {"Fro: <sip:x@y>;tag=7", "c1", 1, "1"},
        {"\xC6rom: <sip:x@y>;tag=6", "c1", 1, "1"},
        {"@: x", "c1", 1, "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line));
        auto m = parse(head + tail + std::string(c.line) + "\r\n\r\n");
        ASSERT_TRUE(m);
        EXPECT_EQ(m->call_id, c.callId);
        EXPECT_EQ(m->cseq, c.cseq);
        EXPECT_EQ(m->from_tag, c.fromTag);
    }
}

TEST(MessageParser, BodyAndContentLength) {
    const std::string head =
        "MESSAGE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\nTo: "
        "<sip:bob@example.com>\r\n"
        "From: <sip:alice@example.com>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 MESSAGE\r\n";
    struct Case {
        std::string lengthLine;
        std::string body;
        std::string expectedBody;
        bool warns;
    };
    const Case cases[] = {
        {"Content-Length: 5\r\n", "1234567", "1234567", true},  // never cut to Content-Length
        {"Content-Length: 0\r\n", "trailing", "", false},       // zero leaves the body empty
        {"", "everything", "everything", false},  // none takes all after the empty line
        {"Content-Length: 3\r\nl: 3\r\n", "abc", "abc", false},  // the same length twice
        {"Content-Length: 003\r\n", "abc", "abc", false},
        {"Content-Length: 10\r\n", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lengthLine);
        LogCapture log;
        auto m = parse(head + c.lengthLine + "\r\n" + c.body);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->body(), c.expectedBody);
        EXPECT_EQ(log.contains("received with content-length: "), c.warns);
        if (!c.expectedBody.empty()) {  // read where it lies: the last bytes of the message
            EXPECT_EQ(m->body().data(), m->data.data() + m->data.size() - c.expectedBody.size());
        }
    }
}

// The commonest forms of From and To are read without a grammar run: each value must come out
// exactly as the grammar's From rule reads it (or be refused when the rule refuses it), in
// the forms read directly and in the near ones that go to the grammar.
TEST(MessageParser, FromAndToReadAsTheGrammarReadsThem) {
    const std::string head =
        "OPTIONS sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n"
        "Call-ID: c1\r\nCSeq: 1 OPTIONS\r\n";
    const char* values[] = {
        "<sip:alice@example.com>",
        "<sip:alice@example.com>;tag=k2l9x0a7bq",
        "\"Alice Example\" <sip:alice@example.com>;tag=ud6v5g4bfl",
        "\"Alice\"<sip:alice@example.com>",
        "\"\" <sip:alice@example.com>",
        "\"A;b=<c>\" <sip:a.b_c-d@Mixed-Case.Example.COM>;tag=x-._!%*+`'~",
        "<sip:edge1.example.net>;tag=opt77",
        "<sip:3kq0j1ja@df7jal23ls0d.invalid>",
        "<sip:alice@host>",
        "<sip:alice@a.b.c.d.e>",
        "<sips:alice@example.com>;tag=1",
        "\"Alice\" <sips:example.com>",
        // near forms, read by the grammar
        "<sip:alice@example.com:5060>;tag=1",
        "<sip:alice@192.0.2.4>",
        "<sip:alice@[2001:db8::1]>",
        "<sip:alice@example.com.>",
        "<sip:alice@exa_mple.com>",
        "<sip:alice@example-.com>",
        "<sip:alice@-example.com>",
        "<sip:alice@1example.com>",
        "<sip:al%69ce@example.com>",
        "<sip:+15551234@example.com>",
        "<sip:alice@example.com;transport=ws>",
        "<SIP:alice@example.com>",
        "<sipx:alice@example.com>",
        "<sip;alice@example.com>",
        "<tel:+15551234>",
        "sip:alice@example.com;tag=1",
        "Alice <sip:alice@example.com>",
        "\"A \\\"B\\\"\" <sip:alice@example.com>",
        "\"Alice\"  <sip:alice@example.com>",
        "<sip:alice@example.com> ;tag=1",
        "<sip:alice@example.com>;tag=",
        "<sip:alice@example.com>;TAG=1",
        "<sip:alice@example.com>;tag=1;x=2",
        "<sip:alice@example.com>;tag=a b",
        "<sip:alice@example.com>;tagx=1",
        "<sip:@example.com>",
        "<sip:alice@>",
        "<sip:alice@example.com",
        "\"Alice <sip:alice@example.com>",
    };
    for (const char* value : values) {
        SCOPED_TRACE(value);
        const auto expected = Grammar::tryParse(value, "From");
        const std::shared_ptr<NameAddrHeader> header =
            expected ? expected->nameAddr() : std::shared_ptr<NameAddrHeader>();
        for (const std::string name : {"From", "To"}) {
            auto m = parse(head + name + ": " + value + "\r\n" +
                           (name == "From" ? "To: <sip:bob@example.com>\r\n"
                                           : "From: <sip:bob@example.com>;tag=1\r\n") +
                           "Content-Length: 0\r\n\r\n");
            if (!header) {
                EXPECT_FALSE(m) << name;
                continue;
            }
            ASSERT_TRUE(m) << name;
            const auto& got = name == "From" ? m->from : m->to;
            ASSERT_TRUE(got) << name;
            EXPECT_EQ(*got, *header) << name << ": " << got->toString();
            EXPECT_EQ(name == "From" ? m->from_tag : m->to_tag, header->getParam("tag")) << name;
            EXPECT_EQ(m->parseHeader(name).nameAddr(), got) << name;
        }
    }
}

// The commonest Via form is read without a grammar run: the message must pass or fail as the
// grammar's Via rule reads the value, with the branch that rule reads.
TEST(MessageParser, ViaReadAsTheGrammarReadsIt) {
    const char* values[] = {
        "SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK3927343",
        "SIP/2.0/WSS edge1.example.net;branch=z9hG4bKedge99;rport",
        "SIP/2.0/TCP core.example.net:5060;branch=z9hG4bKcore1",
        "SIP/2.0/UDP h1;rport;branch=z9hG4bK.a-b_c!%*+`'~",
        "SIP/2.0/UDP Host.Example.COM:1",
        "SIP/2.0/udp host;rport",
        "SIP/2.0/WSS df7jal23ls0d.invalid;branch=z9hG4bK3927343;received=198.51.100.7",
        "SIP/2.0/UDP h1;received=0.10.255.249;branch=z9hG4bKa;rport",
        // near forms, read by the grammar
        "SIP/2.0/UDP h1;received=256.1.1.1;branch=z9hG4bKa",
        "SIP/2.0/UDP h1;received=1.1.1.256",
        "SIP/2.0/UDP h1;received=1.1.1.2555",
        "SIP/2.0/UDP h1;received=01.1.1.1",
        "SIP/2.0/UDP h1;received=1.1.1",
        "SIP/2.0/UDP h1;received=1.1.1.1.",
        "SIP/2.0/UDP h1;received=2001:db8::1",
        "SIP/2.0/UDP h1;received=",
        "SIP/2.0/UDP 192.0.2.4;branch=z9hG4bKa",
        "SIP/2.0/UDP [2001:db8::1]:5060;branch=z9hG4bKa",
        "SIP/2.0/UDP h1:123456;branch=z9hG4bKa",
        "SIP/2.0/UDP h1:;branch=z9hG4bKa",
        "SIP/2.0/UDP h1;branch=z9hG4bKa;branch=z9hG4bKb",
        "SIP/2.0/UDP h1;branch=",
        "SIP/2.0/UDP h1;BRANCH=z9hG4bKa",
        "SIP/2.0/UDP h1;rport=5060;branch=z9hG4bKa",
        "SIP/2.0/UDP h1;rportx;branch=z9hG4bKa",
        "SIP/2.0/UDP h1 ;branch=z9hG4bKa",
        "SIP/2.0/UDP  h1;branch=z9hG4bKa",
        "SIP/2.0/UDP h1;branch=z9hG4bKa, SIP/2.0/TCP h2;branch=z9hG4bKb",
        "SIP/2.0/UDP h1;branch=z9hG4bKa;ttl=3",
        "SIP/2.0/UDP h-.x;branch=z9hG4bKa",
        "SIP/2.0/UDP 1h;branch=z9hG4bKa",
        "SIP/2.0/UDP h_1;branch=z9hG4bKa",
        "SIP/2.0/TLS-X h1;branch=z9hG4bKa",
        "SIP/3.0/UDP h1;branch=z9hG4bKa",
        "sip/2.0/UDP h1;branch=z9hG4bKa",
        "SIP/2.0/UDP;branch=z9hG4bKa",
        "SIP/2.0/UDP h1;branch=a b",
        "SIP/2.0/UDP",
    };
    GrammarParser parser;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        bool reads = false;
        try {
            reads = parser.matchFresh(value, GrammarParser::ruleIndex("Via"));
        } catch (const std::exception&) {
            reads = false;
        }
        auto m = parse(std::string("OPTIONS sip:bob@example.com SIP/2.0\r\nVia: ") + value +
                       "\r\nTo: <sip:bob@example.com>\r\nFrom: <sip:a@example.com>;tag=1\r\n"
                       "Call-ID: c1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n");
        ASSERT_EQ(bool(m), reads);
        if (m) {
            EXPECT_EQ(m->via_branch, parser.data().branch);
            EXPECT_EQ(m->getCanonical("Via"), value);
        }
    }
}

// A challenge in its common form is read without the grammar, so the verdict on each value,
// common or near, must stay the grammar's, and the record built when asked must be its record.
TEST(MessageParser, ChallengesReadAsTheGrammarReadsThem) {
    const char* values[] = {
        "Digest realm=\"example.com\", nonce=\"5f2a9c1d3b7e\", opaque=\"0a1b2c\", "
        "algorithm=MD5, qop=\"auth\"",
        "Digest realm=\"Example Realm\",nonce=\"a,b=c\",stale=TRUE,qop=\"auth,auth-int\"",
        "Digest realm=\"\", algorithm=MD5-sess, charset=UTF-8",
        "Digest realm=r, qop=auth, domain=\"sip:a sip:b\", stale=\"true\"",
        "Digest qop=\"auth-integrity\", realmx=\"1\"",
        // near forms, read by the grammar
        "Digest realm=\"a\\\"b\", nonce=\"n\"",
        "Digest realm = \"r\"",
        "Digest  realm=\"r\"",
        "Digest realm=\"r\" , nonce=\"n\"",
        "Digest realm=\"r\",  nonce=\"n\"",
        "Digest realm=\"r\",",
        "Digest realm=\"r\" junk",
        "Digest realm=\"unterminated",
        "Digest realm=",
        "Digest =\"r\"",
        "Digest realm",
        "Digest",
        "Digest ",
        "DIGEST realm=\"r\"",
        "Basic realm=\"Home\"",
        "Digest realm=\"caf\xc3\xa9\"",
        "Digest realm=\"a\tb\"",
    };
    GrammarParser parser;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        bool reads = false;
        try {
            reads = parser.matchFresh(value, GrammarParser::ruleIndex("WWW_Authenticate"));
        } catch (const std::exception&) {
            reads = false;
        }
        for (const std::string_view header : {"WWW-Authenticate", "Proxy-Authenticate"}) {
            auto m = parse(
                "SIP/2.0 401 Unauthorized\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n"
                "To: <sip:bob@example.com>;tag=2\r\nFrom: <sip:a@example.com>;tag=1\r\n"
                "Call-ID: c1\r\nCSeq: 1 REGISTER\r\n" +
                std::string(header) + ": " + value + "\r\nContent-Length: 0\r\n\r\n");
            ASSERT_EQ(bool(m), reads) << header;
            if (!m)
                continue;
            EXPECT_EQ(m->getHeader(header), value);
            auto got = m->parseHeader(header).record();
            auto expected = Grammar::parse(value, "WWW_Authenticate").record();
            ASSERT_TRUE(got && expected);
            EXPECT_EQ(got->realm, expected->realm);
            EXPECT_EQ(got->nonce, expected->nonce);
            EXPECT_EQ(got->opaque, expected->opaque);
            EXPECT_EQ(got->stale, expected->stale);
            EXPECT_EQ(got->algorithm, expected->algorithm);
            EXPECT_EQ(got->qop, expected->qop);
            EXPECT_EQ(got->auth_params, expected->auth_params);
        }
    }
}

// A Content-Type that its rule reads whole keeps no value of its own until asked, so the
// verdict on each value and the value built when asked must stay the grammar's, for the forms
// read whole and for those the rule reads only a prefix of or refuses.
TEST(MessageParser, ContentTypeReadAsTheGrammarReadsIt) {
    const char* values[] = {
        "application/sdp",
        "message/sipfrag;version=2.0",
        "text/plain; charset=UTF-8",
        "Text/Plain;Charset=\"utf-8\"",
        "multipart/mixed;boundary=unique-boundary-1",
        "application/x-custom+xml",
        "x-vendor/thing",
        "text/plain;charset=\"caf\xc3\xa9\"",
        // read as a prefix, or refused
        "application/sdp junk",
        "application/sdp;",
        "application/sdp ;a=b",
        "application/sdp;a=\"open",
        "message/sipfrag;version=2.0, text/plain",
        "application/",
        "/sdp",
        "application",
    };
    GrammarParser parser;
    for (const char* value : values) {
        SCOPED_TRACE(value);
        std::optional<std::string> expected;
        try {
            const GrammarValue v =
                parser.parseFresh(value, GrammarParser::ruleIndex("Content_Type"));
            if (parser.success && !v.isNull() && !v.isFailedValue())
                expected = v.toText();
        } catch (const std::exception&) {
            expected.reset();
        }
        auto m =
            parse(std::string("MESSAGE sip:bob@example.com SIP/2.0\r\n"
                              "Via: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n"
                              "To: <sip:bob@example.com>\r\nFrom: <sip:a@example.com>;tag=1\r\n"
                              "Call-ID: c1\r\nCSeq: 1 MESSAGE\r\nContent-Type: ") +
                  value + "\r\nContent-Length: 2\r\n\r\nhi");
        ASSERT_EQ(bool(m), expected.has_value());
        if (!m)
            continue;
        EXPECT_EQ(m->getCanonical("Content-Type"), value);
        EXPECT_EQ(m->parseHeader("content-type").toText(), *expected);
    }
}

// From and To are built together; each stays valid on its own after the message is gone, and
// a repeated one is read as before (the last occurrence is the value).
TEST(MessageParser, FromAndToOutliveTheirMessage) {
    const std::string head =
        "OPTIONS sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n"
        "Call-ID: c1\r\nCSeq: 1 OPTIONS\r\n";
    struct Case {
        std::string headers;
        std::string from;
        std::string to;
    };
    const Case cases[] = {
        {"From: \"A\" <sip:alice@example.com>;tag=1\r\nTo: <sip:bob@example.com>\r\n",
         "\"A\" <sip:alice@example.com>;tag=1", "<sip:bob@example.com>"},
        {"t: <sip:bob@example.com>;tag=9\r\nf: <sip:alice@example.com>;tag=1\r\n",
         "<sip:alice@example.com>;tag=1", "<sip:bob@example.com>;tag=9"},
        {"From: <sip:alice@example.com>;tag=1\r\nTo: <sip:bob@example.com>\r\n"
         "To: <sip:carol@example.com>\r\n",
         "<sip:alice@example.com>;tag=1", "<sip:carol@example.com>"},  // the last To is kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        auto m = parse(head + c.headers + "Content-Length: 0\r\n\r\n");
        ASSERT_TRUE(m && m->from && m->to);
        EXPECT_EQ(m->from->toString(), c.from);
        EXPECT_EQ(m->to->toString(), c.to);
        std::shared_ptr<NameAddrHeader> from = m->from;
        std::shared_ptr<NameAddrHeader> to = m->to;
        EXPECT_NE(from.get(), to.get());
        m.reset();
        EXPECT_EQ(from->toString(), c.from);
        to->setParam("tag", "x");  // a dialog may change its copy
        EXPECT_EQ(from->toString(), c.from);
        from.reset();
        EXPECT_EQ(to->uri().toAor(), c.to.substr(1, c.to.find('>') - 1));
    }
}

TEST(MessageParser, ABodySetLaterIsTheMessagesOwn) {
    auto m = parse(readFile(dataDir() / "corpus/message.sip"));
    ASSERT_TRUE(m);
    std::string text = "v=0\r\n";
    m->setBody(text);
    text = "changed";
    EXPECT_EQ(m->body(), "v=0\r\n");
    EXPECT_EQ(m->data.find("v=0"), std::string::npos);  // the received bytes stay as they were
    m->setBody(std::string(2000, 'x'));                 // replaced again, longer than before
    EXPECT_EQ(m->body(), std::string(2000, 'x'));
    m->setBody({});
    EXPECT_TRUE(m->body().empty());
}

TEST(MessageParser, RejectedTexts) {
    const std::string head =
        "INVITE sip:bob@example.com SIP/2.0\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\n";
    struct Case {
        std::string text;
        std::string log;
    };
    const Case cases[] = {
        {"INVITE sip:bob@example.com SIP/2.0", "parseMessage() | no CRLF found, not a SIP message"},
        {"HELLO\r\n\r\n", "parseMessage() | error parsing first line of SIP message: \"HELLO\""},
        {"INVITE  sip:bob@example.com SIP/2.0\r\n\r\n", "error parsing first line"},
        {head + "To: <sip:bob@example.com>\r\n", "parseMessage() | malformed message"},
        {head + "From: Bob/Home <sip:a@b>\r\n\r\n",
         "parseMessage() |error parsing header \"From\""},
        {head + "f: nonsense\r\n\r\n", "parseMessage() |error parsing header \"f\""},
        {head + "Content-Length: abc\r\n\r\n", "error parsing header \"Content-Length\""},
        // Lengths a peer could read otherwise than we do: each frames no body.
        {head + "Content-Length: 12abc\r\n\r\n", "error parsing header \"Content-Length\""},
        {head + "Content-Length: 0x5\r\n\r\n", "error parsing header \"Content-Length\""},
        {head + "Content-Length: 5 5\r\n\r\n", "error parsing header \"Content-Length\""},
        {head + "Content-Length: 18446744073709551617\r\n\r\n",
         "error parsing header \"Content-Length\""},
        {head + "Content-Length: 99999999999999999999999\r\n\r\n",
         "error parsing header \"Content-Length\""},
        {head + "Content-Length: 5\r\nl: 4\r\n\r\nabcde", "error parsing header \"l\""},
        {head + "Content-Length: 4\r\nContent-Length: x\r\n\r\nabcd",
         "error parsing header \"Content-Length\""},
        {head + "CSeq: 1INVITE\r\n\r\n", "error parsing header \"CSeq\""},
        // Read in full on arrival though its record is built only when asked.
        {head + "Event: ;id=1\r\n\r\n", "error parsing header \"Event\""},
        {head + "o: @\r\n\r\n", "error parsing header \"o\""},
        {head + "No colon here\r\n\r\n", "error parsing header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        EXPECT_FALSE(parse(c.text));
        EXPECT_TRUE(log.contains(c.log));
    }
}

TEST(MessageParser, LazyHeaderParsing) {
    LogCapture log;
    auto m = parse(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP h1;branch=z9hG4bKa\r\nTo: "
        "<sip:bob@example.com>;tag=9\r\n"
        "From: <sip:alice@example.com>;tag=1\r\nCall-ID: c1\r\nCSeq: 1 OPTIONS\r\nRequire: 100rel, "
        "timer\r\n"
        "Subscription-State: nonsense;;\r\nExpires: x\r\nContent-Type: application/dtmf-relay\r\n"
        "\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(m->method, SipMethod::OPTIONS);
    // A content type in its simple form is read at once; its value is built when asked.
    const GrammarValue contentType = m->parseHeader("content-type");
    const std::string* type = contentType.text();
    ASSERT_TRUE(type);
    EXPECT_EQ(*type, "application/dtmf-relay");
    // Parsed on first use and kept in its occurrence.
    EXPECT_FALSE(m->parseHeader("require").isNull());
    EXPECT_FALSE(m->parsedValue(m->headerEntries()[5]).isNull());
    // A value that does not parse is removed and logged.
    EXPECT_TRUE(m->parseHeader("expires").isNull());
    EXPECT_FALSE(m->hasHeader("expires"));
    EXPECT_TRUE(log.contains("error parsing \"Expires\" header field with value \"x\""));
    EXPECT_TRUE(m->parseHeader("record-route").isNull());
    EXPECT_TRUE(log.contains("header \"Record-Route\" not present"));
    EXPECT_EQ(m->hasHeader("call-id"), m->hasHeader("CALL_ID"));
}

// Telephone URIs (RFC 3966) in From and To, as gateways send them: the number, without its
// visual separators, is the user part; parameters stay with the URI; a local number needs its
// phone-context.
TEST(MessageParser, TelephoneUrisInFromAndTo) {
    const std::string head =
        "INVITE sip:alice@example.com SIP/2.0\r\nVia: SIP/2.0/TCP gw;branch=z9hG4bKt\r\n"
        "Call-ID: t1\r\nCSeq: 1 INVITE\r\n";
    struct Case {
        std::string from;
        const char* user;     // nullptr: the message is refused
        const char* written;  // the From URI written back
    };
    const Case cases[] = {
        {"<tel:+1-201-555-0123>;tag=g", "+12015550123", "tel:+12015550123"},
        {"\"Gateway\" <tel:+44.20.7946.0123;isub=12>;tag=g", "+442079460123",
         "tel:+442079460123;isub=12"},
        {"<tel:7042;phone-context=example.com>;tag=g", "7042",
         "tel:7042;phone-context=example.com"},
        {"tel:+12015550123;tag=g", "+12015550123", "tel:+12015550123"},
        {"<tel:7042>;tag=g", nullptr, nullptr},
        {"<tel:+>;tag=g", nullptr, nullptr},
        {"<tel:>;tag=g", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        LogCapture quiet;
        auto m = parse(head + "From: " + c.from + "\r\nTo: <tel:+1.555.0100>\r\n\r\n");
        if (!c.user) {
            EXPECT_FALSE(m);
            continue;
        }
        ASSERT_TRUE(m);
        ASSERT_TRUE(m->from);
        EXPECT_EQ(m->from->uri().user(), c.user);
        EXPECT_EQ(m->from->uri().toString(), c.written);
        EXPECT_EQ(m->from_tag, "g");
        ASSERT_TRUE(m->to);
        EXPECT_EQ(m->to->uri().toAor(), "tel:+15550100");
    }
    // Elsewhere a name-address must still hold a SIP URI: a dialog cannot be routed to a number.
    LogCapture quiet;
    EXPECT_FALSE(parse(head + "From: <sip:bob@b>;tag=g\r\nTo: <sip:alice@a>\r\n"
                              "Contact: <tel:+15550100>\r\n\r\n"));
}

// Header bytes that are not UTF-8 are Latin-1 text (older PBXs): read and kept as UTF-8. The
// body is left as it came.
TEST(MessageParser, Latin1HeaderTextIsReadAsUtf8) {
    const std::string text =
        "MESSAGE sip:alice@example.com SIP/2.0\r\nVia: SIP/2.0/TCP pbx;branch=z9hG4bKl\r\n"
        "From: \"Jos\xe9 M\xfcller\" <sip:100@pbx>;tag=p\r\nTo: <sip:alice@example.com>\r\n"
        "Call-ID: l1\r\nCSeq: 1 MESSAGE\r\nSubject: Gr\xfc\xdf"
        "e\r\nContent-Length: 2\r\n\r\n\xe9!";
    auto m = parse(text);
    ASSERT_TRUE(m);
    ASSERT_TRUE(m->from);
    EXPECT_EQ(m->from->display_name(), "Jos\xc3\xa9 M\xc3\xbcller");
    EXPECT_EQ(m->getHeader("subject"),
              "Gr\xc3\xbc\xc3\x9f"
              "e");
    EXPECT_EQ(m->body(), "\xe9!");
}

// Record-Route is read in full when the message arrives, so a bad element still refuses it,
// but kept as text: its name-address is built only when asked for, and is the first element's,
// as the grammar reads it.
TEST(MessageParser, RecordRouteReadAtOnceValueBuiltWhenAsked) {
    const std::string head =
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/WSS h;branch=z9hG4bK1\r\nFrom: <sip:a@h>;tag=1\r\n"
        "To: <sip:b@h>;tag=2\r\nCall-ID: c1\r\nCSeq: 1 INVITE\r\n";
    auto m = parse(head +
                   "Record-Route: \"Edge\" <sip:Edge1.Example.NET:5061;transport=wss;lr>;x=1, "
                   "<sip:core.example.net;lr>\r\nRecord-Route: <sip:last.example.net>\r\n"
                   "Content-Length: 0\r\n\r\n");
    ASSERT_TRUE(m);
    EXPECT_EQ(
        m->getHeaders("record-route"),
        (std::vector<std::string>{"\"Edge\" <sip:Edge1.Example.NET:5061;transport=wss;lr>;x=1",
                                  "<sip:core.example.net;lr>", "<sip:last.example.net>"}));
    for (const auto& e : m->headerEntries()) {
        if (e.name() == "Record-Route") {
            EXPECT_TRUE(m->parsedValue(e).isNull()) << e.raw();
        }
    }
    const auto first = m->parseHeader("record-route").nameAddr();
    ASSERT_TRUE(first);
    GrammarParser parser;
    parser.parse("\"Edge\" <sip:Edge1.Example.NET:5061;transport=wss;lr>;x=1", "Record_Route");
    ASSERT_TRUE(parser.success && parser.data().header_values.at(0).parsed);
    EXPECT_EQ(*first, *parser.data().header_values[0].parsed);
    EXPECT_EQ(first->uri().host(), "edge1.example.net");
    EXPECT_EQ(first->uri().port(), 5061);
    EXPECT_EQ(first->uri().getParam("transport"), "wss");
    EXPECT_EQ(first->getParam("x"), "1");
    EXPECT_EQ(m->parseHeader("record-route").nameAddr(), first) << "built once, then kept";

    for (const char* bad : {"<mailto:a@b>", "<sip:p1", "sip:p1;lr"}) {
        SCOPED_TRACE(bad);
        std::string reason;
        LogCapture quiet;
        EXPECT_FALSE(parseMessage(head + "Record-Route: " + bad + "\r\nContent-Length: 0\r\n\r\n",
                                  nullptr, &reason));
        EXPECT_EQ(reason, "Invalid Record-Route Header");
    }
}

// The 400 for an unreadable request: every Via in order, To with a tag (its own when it has
// one), From, Call-ID and CSeq as received, and the reason as the phrase.
TEST(MessageParser, BadRequestResponses) {
    const std::string request =
        "INVITE sip:alice@example.com SIP/2.0\r\nv: SIP/2.0/TCP p1;branch=z9hG4bK1\r\n"
        "Via: SIP/2.0/TCP p2;branch=z9hG4bK2\r\nf: <sip:bob@b>;tag=1\r\nTo: <sip:alice@a>\r\n"
        "i: r1\r\nCSeq: 7 INVITE\r\nMax-Forwards: x\r\n\r\n";
    std::string reason;
    {
        LogCapture quiet;
        EXPECT_FALSE(parseMessage(request, nullptr, &reason));
    }
    EXPECT_EQ(reason, "Invalid Max-Forwards Header");
    const auto reply = badRequestResponse(request, reason);
    ASSERT_TRUE(reply);
    const std::string prefix =
        "SIP/2.0 400 Invalid Max-Forwards Header\r\nVia: SIP/2.0/TCP p1;branch=z9hG4bK1\r\n"
        "Via: SIP/2.0/TCP p2;branch=z9hG4bK2\r\nTo: <sip:alice@a>;tag=";
    EXPECT_EQ(reply->substr(0, prefix.size()), prefix);
    const std::string suffix =
        "\r\nFrom: <sip:bob@b>;tag=1\r\nCall-ID: r1\r\nCSeq: 7 INVITE\r\n"
        "Content-Length: 0\r\n\r\n";
    ASSERT_GE(reply->size(), suffix.size());
    EXPECT_EQ(reply->substr(reply->size() - suffix.size()), suffix);

    std::string tagged = request;
    tagged.replace(tagged.find("<sip:alice@a>"), 13, "<sip:alice@a>;tag=9");
    const auto again = badRequestResponse(tagged, "Bad\r\nInjected: yes");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->find("\r\nInjected"), std::string::npos);
    EXPECT_NE(again->find("\r\nTo: <sip:alice@a>;tag=9\r\nFrom:"), std::string::npos);

    EXPECT_FALSE(badRequestResponse("SIP/2.0 200 OK\r\n\r\n", "x"));
    EXPECT_FALSE(badRequestResponse("no line break", "x"));
}

TEST(MessageParser, InvalidUtf8NeverCrashes) {
    LogCapture quiet;
    const std::string texts[] = {
        "INVITE sip:%FF@example.com SIP/2.0\r\n\r\n",
        "SIP/2.0 200 \xFF\xFE\r\n\r\n",
        std::string("INVITE sip:a@b SIP/2.0\r\nVia: SIP/2.0/UDP h;branch=\xC3\r\n\r\n"),
        std::string("INVITE sip:a@b SIP/2.0\r\nFrom: \"\xE2\x82\" <sip:a@b>\r\n\r\n"),
    };
    for (const auto& t : texts) {
        SCOPED_TRACE(t);
        EXPECT_NO_THROW(parse(t));
    }
}

}  // namespace
}  // namespace vennari::sip::test

namespace vennari::sip::test {
namespace {

TEST(IncomingMessageStore, AddSetGetAndReparse) {
    IncomingResponse m;
    m.addHeader("x-queue-name", "sales");
    m.addHeader("X-Queue-Name", "support");
    m.addHeader("via", "SIP/2.0/UDP h;branch=z9hG4bK1");
    EXPECT_EQ(m.getHeader("X-QUEUE-NAME"), "sales");
    EXPECT_EQ(m.getHeaders("x_queue_name"), (std::vector<std::string>{"sales", "support"}));
    EXPECT_EQ(m.headerEntries()[0].name(), "X-Queue-Name");
    EXPECT_TRUE(m.getHeaders("absent").empty());
    EXPECT_FALSE(m.getHeader("absent"));
    auto first = m.parseHeader("via").record();
    ASSERT_TRUE(first);
    EXPECT_EQ(m.parseHeader("via").record(), first) << "parsed once, then kept";
    m.setHeader("via", "SIP/2.0/UDP h;branch=z9hG4bK2");
    EXPECT_EQ(m.countHeaders("via"), 1u);
    EXPECT_EQ(m.parseHeader("via").record()->branch, "z9hG4bK2");
    m.setHeader("x-queue-name", "one");
    EXPECT_EQ(m.getHeaders("x-queue-name"), std::vector<std::string>{"one"});
    EXPECT_EQ(m.headerEntries()[0].name(), "X-Queue-Name") << "the name keeps its first position";
}

}  // namespace
}  // namespace vennari::sip::test
