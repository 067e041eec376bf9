#include "app/sip/syntax/message_parser.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/header_lines.h"
#include "app/sip/syntax/header_name.h"
#include "app/sip/syntax/shared_block.h"
#include "app/sip/syntax/simple_header_forms.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/uri_escaping.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {
namespace {

using namespace header_lines;

enum class Known {
    Via,
    From,
    To,
    RecordRoute,
    CallId,
    Contact,
    ContentLength,
    ContentType,
    CSeq,
    MaxForwards,
    WwwAuthenticate,
    ProxyAuthenticate,
    SessionExpires,
    ReferTo,
    Replaces,
    Event,
    Other
};

struct KnownHeader {
    std::string_view lower;
    std::string_view compact;
    std::string_view canonical;
    Known kind;
    std::string_view rule;
};

constexpr KnownHeader kKnown[] = {
    {"via", "v", "Via", Known::Via, "Via"},
    {"from", "f", "From", Known::From, "From"},
    {"to", "t", "To", Known::To, "To"},
    {"record-route", "", "Record-Route", Known::RecordRoute, "Record_Route"},
    {"call-id", "i", "Call-ID", Known::CallId, "Call_ID"},
    {"contact", "m", "Contact", Known::Contact, "Contact"},
    {"content-length", "l", "Content-Length", Known::ContentLength, "Content_Length"},
    {"content-type", "c", "Content-Type", Known::ContentType, "Content_Type"},
    {"cseq", "", "CSeq", Known::CSeq, "CSeq"},
    {"max-forwards", "", "Max-Forwards", Known::MaxForwards, "Max_Forwards"},
    {"www-authenticate", "", "WWW-Authenticate", Known::WwwAuthenticate, "WWW_Authenticate"},
    {"proxy-authenticate", "", "Proxy-Authenticate", Known::ProxyAuthenticate,
     "Proxy_Authenticate"},
    {"session-expires", "x", "Session-Expires", Known::SessionExpires, "Session_Expires"},
    {"refer-to", "r", "Refer-To", Known::ReferTo, "Refer_To"},
    {"replaces", "", "Replaces", Known::Replaces, "Replaces"},
    {"event", "o", "Event", Known::Event, "Event"},
};

// A known name as three 8-byte words (zero-padded) with the bits that letter case may flip, so
// that a received name is compared with a candidate in three steps, ignoring the case of
// letters only.
struct NameWords {
    std::uint64_t lower[3] = {0, 0, 0};
    std::uint64_t caseBits[3] = {0, 0, 0};
};

constexpr NameWords nameWords(std::string_view lower) {
    NameWords w;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        const auto c = static_cast<std::uint64_t>(static_cast<unsigned char>(lower[i]));
        w.lower[i / 8] |= c << (8 * (i % 8));
        if (lower[i] >= 'a' && lower[i] <= 'z')
            w.caseBits[i / 8] |= std::uint64_t{0x20} << (8 * (i % 8));
    }
    return w;
}

constexpr std::size_t kLongestKnown = 18;  // "proxy-authenticate"

// For each name length, the known headers of that length (one bit per entry of kKnown; the
// one-letter compact forms have their own table by letter).
constexpr std::array<std::uint32_t, kLongestKnown + 1> kKnownByLength = [] {
    std::array<std::uint32_t, kLongestKnown + 1> out{};
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
        out[kKnown[i].lower.size()] |= 1u << i;
    return out;
}();

constexpr std::array<std::int8_t, 26> kKnownByCompact = [] {
    std::array<std::int8_t, 26> out{};
    for (auto& o : out)
        o = -1;
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
        if (!kKnown[i].compact.empty())
            out[static_cast<std::size_t>(kKnown[i].compact[0] - 'a')] = static_cast<std::int8_t>(i);
    return out;
}();

constexpr std::array<NameWords, std::size(kKnown)> kKnownWords = [] {
    std::array<NameWords, std::size(kKnown)> out{};
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
        out[i] = nameWords(kKnown[i].lower);
    return out;
}();

const KnownHeader* lookupKnown(std::string_view name) {
    if (name.size() == 1) {
        const char c = static_cast<char>(name[0] | 0x20);
        if (c < 'a' || c > 'z')
            return nullptr;
        const int i = kKnownByCompact[static_cast<std::size_t>(c - 'a')];
        return i < 0 ? nullptr : &kKnown[i];
    }
    if (name.empty() || name.size() > kLongestKnown)
        return nullptr;
    std::uint32_t candidates = kKnownByLength[name.size()];
    if (!candidates)
        return nullptr;
    std::uint64_t in[3] = {0, 0, 0};
    std::memcpy(in, name.data(), name.size());
    for (; candidates; candidates &= candidates - 1) {
        const auto i = static_cast<std::size_t>(__builtin_ctz(candidates));
        const NameWords& w = kKnownWords[i];
        // A letter may come in either case; every other byte must be equal as it stands.
        if ((in[0] | w.caseBits[0]) == w.lower[0] && (in[1] | w.caseBits[1]) == w.lower[1] &&
            (in[2] | w.caseBits[2]) == w.lower[2])
            return &kKnown[i];
    }
    return nullptr;
}

// The grammar's rule index of each known header, looked up once when the library loads.
const std::array<int, std::size(kKnown)> kRuleOfKnown = [] {
    std::array<int, std::size(kKnown)> out{};
    for (std::size_t i = 0; i < std::size(kKnown); ++i)
        out[i] = GrammarParser::ruleIndex(kKnown[i].rule);
    return out;
}();

int ruleOf(const KnownHeader& k) {
    return kRuleOfKnown[static_cast<std::size_t>(&k - kKnown)];
}

// The known headers already stored for this message (one bit per entry of kKnown): the first
// occurrence of a name is appended without looking through the store for an earlier one.
using SeenKnown = std::uint32_t;

HeaderEntry& setKnown(IncomingMessage& message, SeenKnown& seen, const KnownHeader& k,
                      std::string_view value) {
    const auto bit = SeenKnown{1} << static_cast<std::size_t>(&k - kKnown);
    if (!(seen & bit)) {
        seen |= bit;
        return message.appendHeaderView(k.canonical, value);
    }
    return message.setHeaderView(k.canonical, value);
}

// The From and To values of one message, allocated together.
struct AddressPair {
    std::optional<NameAddrHeader> from;
    std::optional<NameAddrHeader> to;
};

// Points the parser's next one-address value at a slot for as long as it lives.
class SlotFor {
public:
    SlotFor(GrammarParser& parser, std::optional<NameAddrHeader>* slot,
            const std::shared_ptr<AddressPair>& owner)
        : _parser(parser) {
        if (slot) {
            _parser.nameAddrInto = slot;
            _parser.nameAddrOwner = owner;
        }
    }
    ~SlotFor() {
        _parser.nameAddrInto = nullptr;
        _parser.nameAddrOwner.reset();
    }
    SlotFor(const SlotFor&) = delete;
    SlotFor& operator=(const SlotFor&) = delete;

private:
    GrammarParser& _parser;
};

// A header stored (set or added), then parsed through the message's parser.
const GrammarValue& storeAndParse(IncomingMessage& message, SeenKnown& seen, GrammarParser& parser,
                                  const KnownHeader& k, std::string_view value) {
    HeaderEntry& entry = setKnown(message, seen, k, value);
    return message.parseEntryWith(parser, &entry, k.canonical, ruleOf(k));
}

// As storeAndParse for a header whose value the message keeps in a field of its own (From, To,
// Refer-To, Replaces), where parseHeader finds it: the value is handed back, not kept twice.
GrammarValue storeAndParseOnce(IncomingMessage& message, SeenKnown& seen, GrammarParser& parser,
                               const KnownHeader& k, std::string_view value) {
    HeaderEntry& entry = setKnown(message, seen, k, value);
    return message.parseEntryOnce(parser, &entry, k.canonical, ruleOf(k));
}

// The simplest forms of a few headers, read here as their rules read them (a rule reads a
// prefix of the value, and ordered choices never go back); any other form goes to the grammar.
using namespace simple_forms;

// A stored header whose value does not read: removed and logged as parseEntryWith does. False.
bool failedEntry(IncomingMessage& message, std::string_view canonical, std::string_view value) {
    message.removeFailedEntry(canonical, value);
    return false;
}

// As storeAndParse for a header whose fields the message keeps (read from the parser's record):
// the header is read in full, and its grammar value is only built if parseHeader asks for it.
bool storeAndMatch(IncomingMessage& message, SeenKnown& seen, GrammarParser& parser,
                   const KnownHeader& k, std::string_view value) {
    HeaderEntry& entry = setKnown(message, seen, k, value);
    return message.matchEntryWith(parser, &entry, k.canonical, ruleOf(k));
}

// Stores one header line; false when its value does not parse. One parser reads all the
// headers of a message, each as a new parser would.
// What the header lines read so far tell the message parser: the known headers seen, and the
// first Content-Length's value (-1 before one), which the body is taken by.
struct LinesRead {
    SeenKnown seen = 0;
    std::int64_t contentLength = -1;
};

bool parseHeaderLine(IncomingMessage& message, LinesRead& read, GrammarParser& parser,
                     std::shared_ptr<AddressPair>& addresses, std::string_view text, std::size_t h,
                     std::size_t e, std::string& error, std::string& reason) {
    SeenKnown& seen = read.seen;
    // h <= e <= text.size(): the spans below are taken without substr's range checks.
    const std::string_view line(text.data() + h, e - h);
    const void* colon = std::memchr(line.data(), ':', line.size());
    const std::size_t c =
        colon ? static_cast<std::size_t>(static_cast<const char*>(colon) - line.data())
              : std::string_view::npos;
    if (c == std::string_view::npos) {
        error = "error parsing header \"" + std::string(chars::trimmed(line)) + "\"";
        reason = "Malformed Header Line";
        return false;
    }
    const std::string_view name = chars::trimmed(std::string_view(line.data(), c));
    const std::string_view value =
        chars::trimmed(std::string_view(line.data() + c + 1, line.size() - c - 1));
    const KnownHeader* k = lookupKnown(name);
    bool ok = true;
    if (!k) {
        if (isHeaderized(name))
            message.appendHeaderView(name, value);
        else {
            std::string canonical = headerize(name);
            // "Content_Length" and the like headerize to a known name: later occurrences of
            // that name must find this one.
            if (const KnownHeader* known = lookupKnown(canonical))
                seen |= SeenKnown{1} << static_cast<std::size_t>(known - kKnown);
            message.appendHeaderNamed(std::move(canonical), value);
        }
    } else {
        switch (k->kind) {
            case Known::Via: {
                const bool first = !(seen & (SeenKnown{1} << static_cast<std::size_t>(k - kKnown)));
                seen |= SeenKnown{1} << static_cast<std::size_t>(k - kKnown);
                HeaderEntry& entry = message.appendHeaderView("Via", value);
                std::optional<std::string_view> branch;
                if (first && readSimpleVia(value, branch)) {
                    if (branch)
                        message.via_branch.emplace(*branch);
                    else
                        message.via_branch.reset();
                } else if (first) {
                    ok = message.matchEntryWith(parser, &entry, "Via", ruleOf(*k));
                    if (auto& read = parser.data().branch; ok && read)
                        message.via_branch = message.keepReadText(std::move(*read));
                    else
                        message.via_branch.reset();
                }
                break;
            }
            case Known::From:
            case Known::To: {
                // A message's From and To lie in its heap block; a repeated header gets its own.
                std::optional<NameAddrHeader>& slot =
                    k->kind == Known::From ? addresses->from : addresses->to;
                SimpleAddress simple;
                if (readSimpleAddress(value, simple)) {
                    URI uri(URI::FromParts(), std::string(simple.sips ? "sips" : "sip"),
                            simple.user ? std::optional<std::string>(*simple.user) : std::nullopt,
                            simple.host, std::nullopt);
                    std::optional<std::string> display;
                    if (simple.displayName)
                        display.emplace(*simple.displayName);
                    std::shared_ptr<NameAddrHeader> header;
                    if (!slot) {
                        header = std::shared_ptr<NameAddrHeader>(
                            addresses, &slot.emplace(NameAddrHeader::FromParts(), std::move(uri),
                                                     std::move(display)));
                    } else {
                        header = std::make_shared<NameAddrHeader>(
                            NameAddrHeader::FromParts(), std::move(uri), std::move(display));
                    }
                    std::optional<std::string> tag;
                    if (simple.tag) {
                        header->reserveParams(1);
                        header->setParam("tag", *simple.tag);
                        tag.emplace(*simple.tag);
                    }
                    setKnown(message, seen, *k, value);
                    (k->kind == Known::From ? message.from : message.to) = std::move(header);
                    (k->kind == Known::From ? message.from_tag : message.to_tag) = std::move(tag);
                    break;
                }
                const SlotFor into(parser, slot.has_value() ? nullptr : &slot, addresses);
                const GrammarValue parsed = storeAndParseOnce(message, seen, parser, *k, value);
                if (auto header = parsed.nameAddr()) {
                    (k->kind == Known::From ? message.from : message.to) = header;
                    // The rule sets the header's tag from the record's when it read one.
                    const auto& tag = parser.data().tag;
                    (k->kind == Known::From ? message.from_tag : message.to_tag) =
                        tag ? tag : header->getParam("tag");
                } else {
                    ok = false;
                }
                break;
            }
            case Known::RecordRoute:
            case Known::Contact: {
                // The stack reads Record-Route as text (the dialog's route set, the replies):
                // its elements are read in full but get no value until parseHeader asks.
                parser.buildListValues = k->kind == Known::Contact;
                try {
                    parser.matchFresh(value, ruleOf(*k));
                } catch (const GrammarFormatError&) {
                    parser.success = false;
                }
                parser.buildListValues = true;
                if (!parser.success) {
                    ok = false;
                    break;
                }
                // Each element's raw text lies inside the value, so the store can point at it.
                for (auto& entry : parser.data().header_values) {
                    const std::string_view view = value.substr(entry.offset, entry.length);
                    HeaderEntry& stored = message.appendHeaderView(k->canonical, view);
                    seen |= SeenKnown{1} << static_cast<std::size_t>(k - kKnown);
                    if (entry.parsed)
                        message.keepValue(stored, GrammarValue(std::move(entry.parsed)));
                }
                break;
            }
            case Known::CallId: {
                // word ["@" word], read as a prefix: it reads exactly when it starts with a word
                // character, and the message keeps the whole value.
                setKnown(message, seen, *k, value);
                if (!value.empty() && chars::is(static_cast<unsigned char>(value[0]), chars::kWord))
                    message.call_id = value;
                else
                    ok = failedEntry(message, k->canonical, value);
                break;
            }
            case Known::ContentLength: {
                // 1*DIGIT and nothing else, nine digits at most, as the stream framer reads it:
                // a value two readers could take differently ("0x5", "5 5", one that wraps) or a
                // second, different value says nothing certain about where the body ends.
                const auto bit = SeenKnown{1} << static_cast<std::size_t>(k - kKnown);
                const bool repeated = (seen & bit) != 0;
                if (value.empty() || value.size() > 9 || leadingDigits(value) != value.size()) {
                    ok = false;
                } else if (repeated) {
                    const auto first = message.getCanonical(k->canonical);
                    if (!first || GrammarParser::parseInt(*first) != GrammarParser::parseInt(value))
                        ok = false;
                } else {
                    // Its value is the number, which parseHeader reads from the text again.
                    setKnown(message, seen, *k, value);
                    read.contentLength = GrammarParser::parseInt(value);
                }
                break;
            }
            case Known::MaxForwards: {
                // 1*DIGIT, read as a prefix: the grammar's own reading, without a parser run
                // (parseHeader reads the number from the text again).
                setKnown(message, seen, *k, value);
                if (leadingDigits(value) == 0)
                    ok = failedEntry(message, k->canonical, value);
                break;
            }
            case Known::CSeq: {
                std::int64_t number = 0;
                std::string_view method;
                if (simpleCSeq(value, number, method)) {
                    setKnown(message, seen, *k, value);
                    message.cseq = number;
                    if (message.isResponse())
                        message.method = SipMethodHelper::fromString(method);
                } else if (storeAndMatch(message, seen, parser, *k, value)) {
                    const ParsedData& record = parser.data();
                    message.cseq = record.cseq;
                    if (message.isResponse())
                        message.method = record.method();
                } else {
                    ok = false;
                }
                break;
            }
            case Known::SessionExpires: {
                if (!value.empty() && leadingDigits(value) == value.size()) {
                    // delta-seconds alone: no parameters, so no refresher.
                    setKnown(message, seen, *k, value);
                    message.session_expires = GrammarParser::parseInt(value);
                    message.session_expires_refresher.reset();
                } else if (storeAndMatch(message, seen, parser, *k, value)) {
                    ParsedData& record = parser.data();
                    message.session_expires = record.expires;
                    message.session_expires_refresher = std::move(record.refresher);
                } else {
                    ok = false;
                }
                break;
            }
            case Known::ReferTo: {
                const GrammarValue parsed = storeAndParseOnce(message, seen, parser, *k, value);
                if (auto header = parsed.nameAddr())
                    message.refer_to = header;
                else
                    ok = false;
                break;
            }
            case Known::Replaces: {
                const GrammarValue parsed = storeAndParseOnce(message, seen, parser, *k, value);
                if (auto record = parsed.record())
                    message.replaces = record;
                else
                    ok = false;
                break;
            }
            case Known::Event:  // read in full here, its record built when asked (event())
                ok = storeAndMatch(message, seen, parser, *k, value);
                break;
            case Known::WwwAuthenticate:
            case Known::ProxyAuthenticate:
                // Read in full here; the stack reads a challenge from its text when it answers
                // it, so the record is built only when parseHeader asks.
                if (simpleDigestChallenge(value))
                    setKnown(message, seen, *k, value);
                else
                    ok = storeAndMatch(message, seen, parser, *k, value);
                break;
            case Known::ContentType:
                // Its value is the text its rule reads: when that is all of it, built when asked.
                if (simpleContentType(value) || parser.matchesWhole(value, ruleOf(*k))) {
                    setKnown(message, seen, *k, value);
                    break;
                }
                [[fallthrough]];
            default: {
                const GrammarValue& parsed = storeAndParse(message, seen, parser, *k, value);
                ok = !parsed.isNull();
                break;
            }
        }
    }
    if (!ok) {
        error = "error parsing header \"" + std::string(name) + "\"";
        reason =
            "Invalid " + std::string(k ? k->canonical : std::string_view("Header")) + " Header";
    }
    return ok;
}

// Why one reading failed: the line to log, the reason phrase of a 400 for it, and whether it
// failed in the header section (after a readable first line).
struct Failure {
    std::string log;
    std::string reason;
    bool inHeaders = false;
};

// One reading of the text. On failure the text is handed back in `data` for another attempt.
std::shared_ptr<IncomingMessage> parseOnce(std::string& data, const UserAgentContext* ua,
                                           Failure& failure) {
    const std::size_t i = findCrlf(data, 0);
    if (i == std::string_view::npos) {
        failure.log = "parseMessage() | no CRLF found, not a SIP message";
        return nullptr;
    }
    static const int requestResponse = GrammarParser::ruleIndex("Request_Response");
    // Every reading starts as a new parser would (matchFresh and parseFresh); one per thread
    // keeps its storage from message to message.
    thread_local GrammarParser parser;
    bool parsed = false;
    try {
        parsed = parser.matchFresh(std::string_view(data).substr(0, i), requestResponse);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        failure.log = "parseMessage() | error parsing first line of SIP message: \"" +
                      data.substr(0, i) + "\"";
        return nullptr;
    }
    ParsedData& record = parser.data();
    // The header lines' ends, found before the message is made so that its block holds room for
    // their header entries and little more. Past kScanned lines the rest are found as they are
    // read, and their entries continue on the heap.
    constexpr std::size_t kScanned = 64;
    std::array<long, kScanned> ends;  // NOLINT(cppcoreguidelines-pro-type-member-init)
    std::size_t lines = 0;
    long stop = kEndOfHeaders;  // how the scan ended before kScanned lines
    for (std::size_t at = i + 2; lines < kScanned;) {
        const long e = headerLineEnd(data, at);
        if (e < 0) {
            stop = e;
            break;
        }
        ends[lines++] = e;
        at = static_cast<std::size_t>(e) + 2;
    }
    // The message, its From/To pair and its header entries share one heap block (the two
    // objects keep their own counts; the entries' room is the message's).
    const bool isRequest = !record.status_code;
    // One entry a line, and one more for a Contact or Record-Route line of two elements, which
    // the store keeps as two entries (a longer list continues on the heap).
    const std::size_t roomBytes = (lines + 1) * sizeof(HeaderEntry);
    constexpr std::size_t a = SharedBlock::kAlign;  // the objects placed after the room
    SharedBlock* block =
        SharedBlock::create(static_cast<std::uint32_t>((roomBytes + a - 1) / a * a) +
                            (isRequest ? sharedBlockRoom<IncomingRequest, AddressPair>()
                                       : sharedBlockRoom<IncomingResponse, AddressPair>()));
    const HeaderRoom room{block->takeFirst(roomBytes), roomBytes};
    std::shared_ptr<IncomingMessage> message;
    std::size_t methodLength = 0;
    if (isRequest) {
        auto request = std::allocate_shared<IncomingRequest>(
            SharedBlockAllocator<IncomingRequest>(block), ua, room);
        request->method = record.method();
        // The method is the request line's first token: its text lies at the start of data.
        if (record.method_text)
            methodLength = record.method_text->size();
        request->ruri = std::move(record.uri);
        message = std::move(request);
    } else {
        auto response = std::allocate_shared<IncomingResponse>(
            SharedBlockAllocator<IncomingResponse>(block), room);
        response->status_code = record.status_code;
        response->reason_phrase = std::move(record.reason_phrase);
        message = std::move(response);
    }
    message->data = std::move(data);
    const std::string_view text = message->data;
    if (isRequest)
        static_cast<IncomingRequest&>(*message).method_name = text.substr(0, methodLength);

    std::size_t h = i + 2;
    std::string error;
    LinesRead read;
    std::shared_ptr<AddressPair> addresses =
        std::allocate_shared<AddressPair>(SharedBlockAllocator<AddressPair>(block));
    // The lines found above, then (past kScanned of them) the rest as they are found.
    const auto readLine = [&](std::size_t end) {
        if (parseHeaderLine(*message, read, parser, addresses, text, h, end, error,
                            failure.reason)) {
            h = end + 2;
            return true;
        }
        failure.log = "parseMessage() |" + error;
        failure.inHeaders = true;
        data = std::move(message->data);
        return false;
    };
    for (std::size_t line = 0; line < lines; ++line)
        if (!readLine(static_cast<std::size_t>(ends[line])))
            return nullptr;
    if (lines == kScanned) {
        for (;;) {
            stop = headerLineEnd(text, h);
            if (stop < 0)
                break;
            if (!readLine(static_cast<std::size_t>(stop)))
                return nullptr;
        }
    }
    if (stop == kNoLineBreak) {
        failure = {"parseMessage() | malformed message", "Malformed Header Section", true};
        data = std::move(message->data);
        return nullptr;
    }

    const std::size_t bodyStart = h + 2;
    const std::string_view rest =
        bodyStart <= text.size() ? text.substr(bodyStart) : std::string_view();
    if (read.contentLength < 0) {
        message->setBodyView(rest);
    } else {
        const std::int64_t n = read.contentLength;
        if (n > 0) {
            const auto m = static_cast<std::int64_t>(rest.size());
            if (n != m) {
                std::string method;
                if (message->method)
                    method = "SipMethod." + std::string(SipMethodHelper::getName(*message->method));
                else
                    method = "null";
                sipLogger().w(method + " received with content-length: " + std::to_string(n) +
                              " but actual length is: " + std::to_string(m));
            }
            message->setBodyView(rest);
        }
    }
    return message;
}

// The end of the header section (the offset of its empty line's CR LF), or the text's size.
std::size_t headerSectionEnd(std::string_view text) {
    const std::size_t end = text.find("\r\n\r\n");
    return end == std::string_view::npos ? text.size() : end + 2;
}

// The text with its header section read as Latin-1 and written as UTF-8; none when that section
// is valid UTF-8 already (then the bytes are not the reason it failed).
std::optional<std::string> latin1HeadersAsUtf8(std::string_view text) {
    const std::size_t end = headerSectionEnd(text);
    const std::string_view head = text.substr(0, end);
    if (isValidUtf8(head))
        return std::nullopt;
    std::string out;
    out.reserve(text.size() + 32);
    for (const char c : head) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
        }
    }
    out.append(text.substr(end));
    return out;
}

}  // namespace

std::shared_ptr<IncomingMessage> parseMessage(std::string dataIn, const UserAgentContext* ua,
                                              std::string* reason) {
    Failure failure;
    auto message = parseOnce(dataIn, ua, failure);
    if (!message && failure.inHeaders) {
        // Older PBXs write display names and other header text in Latin-1: read such bytes as
        // Latin-1 rather than refuse the message.
        if (auto converted = latin1HeadersAsUtf8(dataIn)) {
            Failure again;
            message = parseOnce(*converted, ua, again);
            if (!message)
                failure = std::move(again);
        }
    }
    if (!message) {
        sipLogger().e(failure.log);
        if (reason)
            *reason = failure.reason.empty() ? std::string("Bad Request") : failure.reason;
    }
    return message;
}

std::optional<std::string> badRequestResponse(std::string_view text, std::string_view reason) {
    const std::size_t first = findCrlf(text, 0);
    if (first == std::string_view::npos)
        return std::nullopt;
    static const int requestLine = GrammarParser::ruleIndex("Request_Line");
    GrammarParser parser;
    std::optional<SipMethod> method;
    try {
        if (!parser.matchFresh(text.substr(0, first), requestLine))
            return std::nullopt;
        method = parser.data().method();
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (method == SipMethod::ACK)
        return std::nullopt;  // an ACK is never answered

    std::vector<std::string_view> vias;
    std::optional<std::string_view> callId, cseq, from, to;
    bool toHasTag = false;
    // Each of the five must read with its own rule; the first reading of a name counts.
    const auto readable = [&parser](std::string_view value, std::string_view rule) {
        try {
            return !parser.parseFresh(value, GrammarParser::ruleIndex(rule)).isNull() &&
                   parser.success;
        } catch (const std::exception&) {
            return false;
        }
    };
    std::size_t h = first + 2;
    for (;;) {
        const long e = headerLineEnd(text, h);
        if (e == kEndOfHeaders)
            break;
        if (e == kNoLineBreak)
            return std::nullopt;
        const std::string_view line = text.substr(h, static_cast<std::size_t>(e) - h);
        h = static_cast<std::size_t>(e) + 2;
        const std::size_t c = line.find(':');
        if (c == std::string_view::npos)
            continue;
        const std::string_view name = chars::trimmed(line.substr(0, c));
        const std::string_view value = chars::trimmed(line.substr(c + 1));
        const KnownHeader* k = lookupKnown(name);
        if (!k)
            continue;
        switch (k->kind) {
            case Known::Via:
                if (vias.empty() && !readable(value, "Via"))
                    return std::nullopt;
                vias.push_back(value);
                break;
            case Known::CallId:
                if (!callId) {
                    if (!readable(value, "Call_ID"))
                        return std::nullopt;
                    callId = value;
                }
                break;
            case Known::CSeq:
                if (!cseq) {
                    if (!readable(value, "CSeq"))
                        return std::nullopt;
                    cseq = value;
                }
                break;
            case Known::From:
            case Known::To: {
                auto& slot = k->kind == Known::From ? from : to;
                if (slot)
                    break;
                GrammarValue parsed;
                try {
                    parsed = parser.parseFresh(value, GrammarParser::ruleIndex(k->rule));
                } catch (const std::exception&) {
                    return std::nullopt;
                }
                auto header = parsed.nameAddr();
                if (!header)
                    return std::nullopt;
                if (k->kind == Known::To)
                    toHasTag = header->hasParam("tag");
                slot = value;
                break;
            }
            default:
                break;
        }
    }
    if (vias.empty() || !callId || !cseq || !from || !to)
        return std::nullopt;

    // The phrase must stay one line of text.
    std::string phrase;
    for (const char ch : reason)
        if (ch != '\r' && ch != '\n')
            phrase.push_back(ch);
    std::string out =
        "SIP/2.0 400 " + (phrase.empty() ? std::string("Bad Request") : phrase) + "\r\n";
    for (const auto via : vias) {
        out += "Via: ";
        out += via;
        out += "\r\n";
    }
    out += "To: ";
    out += *to;
    if (!toHasTag)
        out += ";tag=" + newTag();
    out += "\r\nFrom: ";
    out += *from;
    out += "\r\nCall-ID: ";
    out += *callId;
    out += "\r\nCSeq: ";
    out += *cseq;
    out += "\r\nContent-Length: 0\r\n\r\n";
    return out;
}

}  // namespace vennari::sip
