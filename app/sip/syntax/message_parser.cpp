#include "app/sip/syntax/message_parser.h"

#include <array>
#include <cstring>
#include <iterator>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/header_name.h"
#include "app/sip/syntax/sip_logger.h"

namespace vennari::sip {
namespace {

constexpr int kEndOfHeaders = -2;
constexpr int kNoLineBreak = -1;

std::size_t findCrlf(std::string_view text, std::size_t from) {
    while (from < text.size()) {
        const void* cr = std::memchr(text.data() + from, '\r', text.size() - from);
        if (!cr)
            return std::string_view::npos;
        const auto i = static_cast<std::size_t>(static_cast<const char*>(cr) - text.data());
        if (i + 1 < text.size() && text[i + 1] == '\n')
            return i;
        from = i + 1;
    }
    return std::string_view::npos;
}

// Whether a white-space character (as a regular expression's \s sees it) starts at i.
bool whiteSpaceAt(std::string_view text, std::size_t i) {
    if (i >= text.size())
        return false;
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r')
        return true;
    auto at = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
    };
    if (c == 0xC2)
        return at(1) == 0xA0;
    if (c == 0xE1)
        return at(1) == 0x9A && at(2) == 0x80;
    if (c == 0xE2)
        return (at(1) == 0x80 && ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 ||
                                  at(2) == 0xA9 || at(2) == 0xAF)) ||
               (at(1) == 0x81 && at(2) == 0x9F);
    if (c == 0xE3)
        return at(1) == 0x80 && at(2) == 0x80;
    if (c == 0xEF)
        return at(1) == 0xBB && at(2) == 0xBF;
    return false;
}

// The line break that ends the header line starting at h (after folds), kEndOfHeaders for an
// empty line, kNoLineBreak when none follows.
long headerLineEnd(std::string_view text, std::size_t h) {
    if (h + 1 < text.size() && text[h] == '\r' && text[h + 1] == '\n')
        return kEndOfHeaders;
    std::size_t s = h;
    for (;;) {
        const std::size_t e = findCrlf(text, s);
        if (e == std::string_view::npos)
            return kNoLineBreak;
        const bool emptyLineNext =
            e + 3 < text.size() && text[e + 2] == '\r' && text[e + 3] == '\n';
        if (!emptyLineNext && whiteSpaceAt(text, e + 2)) {
            s = e + 2;
            continue;
        }
        return static_cast<long>(e);
    }
}

bool equalsLower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char l = lower[i];
        // Most names come in their written case, so the byte is usually equal as it stands.
        if (c != l && (l < 'a' || l > 'z' || static_cast<char>(c | 0x20) != l))
            return false;
    }
    return true;
}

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

// For each first letter, the known headers whose name or compact form starts with it (one bit
// per entry of kKnown), so that a name is compared with a few candidates only.
constexpr std::array<std::uint32_t, 26> kKnownByFirstLetter = [] {
    std::array<std::uint32_t, 26> out{};
    for (std::size_t i = 0; i < std::size(kKnown); ++i) {
        out[static_cast<std::size_t>(kKnown[i].lower[0] - 'a')] |= 1u << i;
        if (!kKnown[i].compact.empty())
            out[static_cast<std::size_t>(kKnown[i].compact[0] - 'a')] |= 1u << i;
    }
    return out;
}();

const KnownHeader* lookupKnown(std::string_view name) {
    if (name.empty())
        return nullptr;
    const char first = static_cast<char>(name[0] | 0x20);
    if (first < 'a' || first > 'z')
        return nullptr;
    for (std::uint32_t candidates = kKnownByFirstLetter[static_cast<std::size_t>(first - 'a')];
         candidates; candidates &= candidates - 1) {
        const KnownHeader& k = kKnown[__builtin_ctz(candidates)];
        if (equalsLower(name, k.lower) || (!k.compact.empty() && equalsLower(name, k.compact)))
            return &k;
    }
    return nullptr;
}

// The grammar's rule index of each known header, looked up once.
int ruleOf(const KnownHeader& k) {
    static const auto indices = [] {
        std::array<int, std::size(kKnown)> out{};
        for (std::size_t i = 0; i < std::size(kKnown); ++i)
            out[i] = GrammarParser::ruleIndex(kKnown[i].rule);
        return out;
    }();
    return indices[static_cast<std::size_t>(&k - kKnown)];
}

// A header stored (set or added), then parsed through the message's parser.
const GrammarValue& storeAndParse(IncomingMessage& message, GrammarParser& parser,
                                  const KnownHeader& k, std::string_view value, bool add) {
    HeaderEntry& entry = add ? message.appendHeaderView(k.canonical, value)
                             : message.setHeaderView(k.canonical, value);
    return message.parseEntryWith(parser, &entry, k.canonical, ruleOf(k));
}

// Stores one header line; false when its value does not parse. One parser reads all the
// headers of a message, each as a new parser would.
bool parseHeaderLine(IncomingMessage& message, GrammarParser& parser, std::string_view text,
                     std::size_t h, std::size_t e, std::string& error) {
    const std::string_view line = text.substr(h, e - h);
    const std::size_t c = line.find(':');
    if (c == std::string_view::npos) {
        error = "error parsing header \"" + std::string(chars::trimmed(line)) + "\"";
        return false;
    }
    const std::string_view name = chars::trimmed(line.substr(0, c));
    const std::string_view value = chars::trimmed(line.substr(c + 1));
    const KnownHeader* k = lookupKnown(name);
    bool ok = true;
    if (!k) {
        if (isHeaderized(name))
            message.appendHeaderView(name, value);
        else
            message.appendHeaderView(headerize(name), value);
    } else {
        switch (k->kind) {
            case Known::Via: {
                const bool first = !message.getCanonical("Via");
                HeaderEntry& entry = message.appendHeaderView("Via", value);
                if (first) {
                    const GrammarValue& parsed =
                        message.parseEntryWith(parser, &entry, "Via", ruleOf(*k));
                    if (auto record = parsed.record())
                        message.via_branch = record->branch;
                    else
                        ok = false;
                }
                break;
            }
            case Known::From:
            case Known::To: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                if (auto header = parsed.nameAddr()) {
                    (k->kind == Known::From ? message.from : message.to) = header;
                    (k->kind == Known::From ? message.from_tag : message.to_tag) =
                        header->getParam("tag");
                } else {
                    ok = false;
                }
                break;
            }
            case Known::RecordRoute:
            case Known::Contact: {
                try {
                    parser.matchFresh(value, ruleOf(*k));
                } catch (const GrammarFormatError&) {
                    parser.success = false;
                }
                if (!parser.success) {
                    ok = false;
                    break;
                }
                // Each element's raw text lies inside the value, so the store can point at it.
                for (auto& entry : parser.data().header_values) {
                    const std::string_view view = value.substr(entry.offset, entry.length);
                    HeaderEntry& stored = message.appendHeaderView(k->canonical, view);
                    if (entry.parsed)
                        stored.parsed = GrammarValue(std::move(entry.parsed));
                }
                break;
            }
            case Known::CallId: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                if (parsed.isNull())
                    ok = false;
                else
                    message.call_id = std::string(value);
                break;
            }
            case Known::CSeq: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                if (auto record = parsed.record()) {
                    message.cseq = record->cseq;
                    if (message.isResponse())
                        message.method = record->method();
                } else {
                    ok = false;
                }
                break;
            }
            case Known::SessionExpires: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                if (auto record = parsed.record()) {
                    message.session_expires = record->expires;
                    message.session_expires_refresher = record->refresher;
                } else {
                    ok = false;
                }
                break;
            }
            case Known::ReferTo: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                if (auto header = parsed.nameAddr())
                    message.refer_to = header;
                else
                    ok = false;
                break;
            }
            case Known::Replaces:
            case Known::Event: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                if (auto record = parsed.record())
                    (k->kind == Known::Event ? message.event : message.replaces) = record;
                else
                    ok = false;
                break;
            }
            default: {
                const GrammarValue& parsed = storeAndParse(message, parser, *k, value, false);
                ok = !parsed.isNull();
                break;
            }
        }
    }
    if (!ok)
        error = "error parsing header \"" + std::string(name) + "\"";
    return ok;
}

}  // namespace

std::shared_ptr<IncomingMessage> parseMessage(std::string dataIn, const UserAgentContext* ua) {
    const std::size_t i = findCrlf(dataIn, 0);
    if (i == std::string_view::npos) {
        sipLogger().e("parseMessage() | no CRLF found, not a SIP message");
        return nullptr;
    }
    static const int requestResponse = GrammarParser::ruleIndex("Request_Response");
    GrammarParser parser;
    bool parsed = false;
    try {
        parsed = parser.matchFresh(std::string_view(dataIn).substr(0, i), requestResponse);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (!parsed) {
        sipLogger().e("parseMessage() | error parsing first line of SIP message: \"" +
                      dataIn.substr(0, i) + "\"");
        return nullptr;
    }
    ParsedData& record = parser.data();
    std::shared_ptr<IncomingMessage> message;
    if (!record.status_code) {
        auto request = std::make_shared<IncomingRequest>(ua);
        request->method = record.method();
        if (record.method_text)
            request->method_name = std::move(*record.method_text);
        request->ruri = std::move(record.uri);
        message = std::move(request);
    } else {
        auto response = std::make_shared<IncomingResponse>();
        response->status_code = record.status_code;
        response->reason_phrase = std::move(record.reason_phrase);
        message = std::move(response);
    }
    message->data = std::move(dataIn);
    const std::string_view text = message->data;

    std::size_t h = i + 2;
    std::string error;
    for (;;) {
        const long e = headerLineEnd(text, h);
        if (e == kEndOfHeaders)
            break;
        if (e == kNoLineBreak) {
            sipLogger().e("parseMessage() | malformed message");
            return nullptr;
        }
        if (!parseHeaderLine(*message, parser, text, h, static_cast<std::size_t>(e), error)) {
            sipLogger().e("parseMessage() |" + error);
            return nullptr;
        }
        h = static_cast<std::size_t>(e) + 2;
    }

    const std::size_t bodyStart = h + 2;
    const std::string_view rest =
        bodyStart <= text.size() ? text.substr(bodyStart) : std::string_view();
    const auto contentLength = message->getCanonical("Content-Length");
    if (!contentLength) {
        message->body = std::string(rest);
    } else {
        const std::int64_t n = GrammarParser::parseInt(*contentLength);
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
            message->body = std::string(rest);
        }
    }
    return message;
}

}  // namespace vennari::sip
