/*
 * Keeps a message's headers as an ordered list of name and value views, reads their values through
 * the grammar on demand, and writes the replies to a request. parseEntry answers from the kept
 * values, then from the message's own fields, and only then runs a grammar rule; an entry that
 * does not read is removed. Kept values are found by the address of the entry's raw text, so a
 * value has to be dropped before its entry is erased or given another text. Texts that do not lie
 * in data join the _kept chain, which holds them for the message's lifetime. For a reply,
 * responseTo settles the To text and tag, writeResponseHead copies the request's routing and
 * dialog headers, and replyText or statelessReplyText adds the rest.
 */
#include "app/sip/syntax/incoming_message.h"

#include <array>
#include <charconv>

#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/header_name.h"
#include "app/sip/syntax/simple_header_forms.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {

namespace {
// Both lines carry their own line end, so replyText appends them as they stand.
constexpr std::string_view kAllow =
    "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n";
constexpr std::string_view kAccept = "Accept: application/sdp, application/dtmf-relay\r\n";

// The number of characters of a UTF-8 text (bytes that do not continue a character).
std::size_t characterCount(std::string_view s) {
    // A continuation byte has 10 as its top two bits, which the mask 0xC0 leaves as 0x80. "é" is
    // the bytes C3 A9: C3 masks to C0 and is counted, A9 masks to 80 and is not, so the count is 1
    // for a size of 2. replyText takes such a difference as the sign of non-ASCII text.
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80)
            ++n;
    return n;
}
}  // namespace

namespace {
// Most stored names differ from the one sought in length or first letter: those are told apart
// without a call to memcmp.
inline bool sameName(std::string_view a, std::string_view b) {
    // The test for empty comes before a[0], which an empty view does not have; with equal sizes it
    // covers b as well. Letter case counts, so both names must already be in headerize form.
    return a.size() == b.size() && (a.empty() || (a[0] == b[0] && a == b));
}

// The name-address of one Record-Route element's text; null when it has none (a URI without a
// host) or does not read.
std::shared_ptr<NameAddrHeader> recordRouteValue(std::string_view element) {
    // The rule's index is looked up on the first call only and serves every later one.
    static const int rule = GrammarParser::ruleIndex("Record_Route");
    GrammarParser parser;
    try {
        if (parser.matchFresh(element, rule) && !parser.data().header_values.empty())
            return parser.data().header_values.front().parsed;
    } catch (const GrammarFormatError&) {
    }
    // A format error, a failed match and a match without values all end here. parseEntry then goes
    // on to the ordinary rule for the header.
    return nullptr;
}
}  // namespace

void IncomingMessage::setBody(std::string text) {
    _body = keepText(std::move(text));
}

// A linear search by address, not by content: two headers with equal text still have separate
// values. The pointer is good only until _values changes.
const GrammarValue* IncomingMessage::keptValue(const HeaderEntry& entry) const {
    const char* raw = entry.raw().data();
    for (const auto& v : _values)
        if (v.raw == raw)
            return &v.value;
    return nullptr;
}

// A null value is not stored, so a non-null result of keptValue always points to a real value.
// Nothing here looks for an earlier value of the same entry; callers check keptValue first or read
// an entry once.
void IncomingMessage::keepValue(const HeaderEntry& entry, GrammarValue value) {
    if (value.isNull())
        return;
    _values.emplace_back(ParsedHeaderValue{entry.raw().data(), std::move(value)});
}

void IncomingMessage::dropValue(const HeaderEntry& entry) {
    const char* raw = entry.raw().data();
    for (ParsedHeaderValue* it = _values.begin(); it != _values.end(); ++it)
        if (it->raw == raw) {
            _values.erase(it);
            return;
        }
}

// The value goes first, while the entry still holds the address it is found by. Erasing moves the
// later entries down one place, so afterwards the pointer passed in means the next entry or the
// end of the store.
void IncomingMessage::eraseEntry(HeaderEntry* entry) {
    if (!_values.empty())
        dropValue(*entry);
    _headers.erase(_headers.begin() + (entry - _headers.data()));
}

// True when the raw text starts within data, its end included: an empty value on the very end of
// data still counts as received. An entry without a text has a null pointer and does not.
bool IncomingMessage::received(const HeaderEntry& entry) const {
    const char* raw = entry.raw().data();
    // The raw text may belong to another string, and the built-in < gives no specified order for
    // pointers into different objects; std::less does.
    const std::less<const char*> before;
    return raw && !before(raw, data.data()) && !before(data.data() + data.size(), raw);
}

GrammarValue IncomingMessage::fieldValue(const HeaderEntry& entry) const {
    // Only an occurrence as received: one set later has a text of its own, read by its rule.
    if (!received(entry))
        return GrammarValue{};
    const std::string_view name = entry.name();
    // The length picks the few names worth comparing: 2 for To, 4 for From, 8 for Refer-To and
    // Replaces, 12 for Max-Forwards and 14 for Content-Length. A field that is not set falls
    // through to the null value, and parseEntry then reads the text by its rule.
    switch (name.size()) {
        case 2:
            if (name == "To" && to)
                return GrammarValue(to);
            break;
        case 4:
            if (name == "From" && from)
                return GrammarValue(from);
            break;
        case 8:
            if (name == "Refer-To" && refer_to)
                return GrammarValue(refer_to);
            if (name == "Replaces" && replaces)
                return GrammarValue(replaces);
            break;
        case 12:
        case 14:
            // 1*DIGIT read as a prefix, as the message parser read it when the message arrived.
            if (name == "Max-Forwards" || name == "Content-Length") {
                // For "70 " two digits lead, so "70" is parsed and the value is 70. Text with no
                // leading digit gives null here and is left to the grammar rule.
                const std::size_t digits = simple_forms::leadingDigits(entry.raw());
                if (digits > 0)
                    return GrammarValue(GrammarParser::parseInt(entry.raw().substr(0, digits)));
            }
            break;
        default:
            break;
    }
    return GrammarValue{};
}

// The shortcut needs both the field and a received entry: after setHeader("To", ...) the field
// still describes the old text, so the new one is parsed instead.
const NameAddrHeader* IncomingMessage::toHeader() {
    HeaderEntry* entry = firstEntry("To");
    if (entry && to && received(*entry))
        return to.get();
    // Else as parseHeader reads it; the value it keeps for the entry outlives this pointer's use.
    const GrammarValue value = parseEntry(entry, "To");
    return value.nameAddr().get();
}

// Does not parse anything, so unlike parseHeader it can neither remove an entry nor add a value.
GrammarValue IncomingMessage::parsedValue(const HeaderEntry& entry) const {
    if (const GrammarValue* kept = keptValue(entry))
        return *kept;
    return fieldValue(entry);
}

// The pointer goes into the vector's storage: adding or erasing an entry can leave it dangling or
// on another header.
HeaderEntry* IncomingMessage::firstEntry(std::string_view canonicalName) {
    for (auto& e : _headers)
        if (sameName(e.name(), canonicalName))
            return &e;
    return nullptr;
}

// Flattened: the store's append is the message parser's commonest step, and g++ would call it.
[[gnu::flatten]] HeaderEntry& IncomingMessage::appendHeaderView(std::string_view canonicalName,
                                                                std::string_view value) {
    // Growth may move all entries, which makes earlier entry pointers and references invalid. Kept
    // values are unaffected, since they are found by the text's address and not by the entry's.
    HeaderEntry& entry = _headers.emplace_back();
    entry.setName(canonicalName);
    entry.setRaw(value);
    return entry;
}

std::string_view IncomingMessage::keepText(std::string text) {
    // The new node takes the old chain as its next, so nothing already kept moves or is freed.
    auto kept = std::make_unique<KeptText>(KeptText{std::move(text), std::move(_kept)});
    _kept = std::move(kept);
    // The view is taken from the node and not from the argument: a short string holds its
    // characters inside the string object, so a view made before the move would point to the wrong
    // place.
    return _kept->text;
}

HeaderEntry& IncomingMessage::appendHeaderNamed(std::string canonicalName, std::string_view value) {
    return appendHeaderView(keepText(std::move(canonicalName)), value);
}

HeaderEntry& IncomingMessage::setHeaderView(std::string_view canonicalName,
                                            std::string_view value) {
    // Replace the list by one occurrence; the name keeps its first position.
    if (!firstEntry(canonicalName))
        return appendHeaderView(canonicalName, value);
    // The size stands for "no occurrence met yet". With Via, To, Via and the name Via, keep
    // becomes 0, To is passed over, and the entry at 2 is erased, leaving Via, To.
    std::size_t keep = _headers.size();
    for (std::size_t i = 0; i < _headers.size();) {
        if (sameName(_headers[i].name(), canonicalName)) {
            if (keep == _headers.size()) {
                keep = i;
                ++i;
            } else {
                // The index stays where it is, because the next entry has just moved into this
                // place.
                eraseEntry(&_headers[i]);
            }
        } else {
            ++i;
        }
    }
    if (keep == _headers.size())
        return appendHeaderView(canonicalName, value);
    HeaderEntry& entry = _headers[keep];
    // Has to come before setRaw, which replaces the address the old value is found by; otherwise
    // the old value would stay in _values with no entry to lead to it.
    dropValue(entry);
    entry.setRaw(value);
    return entry;
}

void IncomingMessage::addHeader(std::string_view name, std::string_view value) {
    // One kept text holds the name and then the value.
    std::string text = headerize(name);
    // The length of the canonical name marks where the value starts in the joined text. The views
    // are cut only after keepText has given the text its final address.
    const std::size_t n = text.size();
    text.append(value);
    const std::string_view kept = keepText(std::move(text));
    appendHeaderView(kept.substr(0, n), kept.substr(n));
}

void IncomingMessage::setHeader(std::string_view name, std::string_view value) {
    std::string text = headerize(name);
    const std::size_t n = text.size();
    text.append(value);
    const std::string_view kept = keepText(std::move(text));
    // When an occurrence was replaced, setHeaderView leaves its name view alone, so setName points
    // it at the name in the new text.
    setHeaderView(kept.substr(0, n), kept.substr(n)).setName(kept.substr(0, n));
}

std::optional<std::string_view> IncomingMessage::getCanonical(
    std::string_view canonicalName) const {
    for (const auto& e : _headers)
        if (sameName(e.name(), canonicalName))
            return e.raw();
    return std::nullopt;
}

std::optional<std::string_view> IncomingMessage::getHeader(std::string_view name) const {
    return getCanonical(headerize(name));
}

// Returns copies in the order stored, which remain usable after the message is gone; getHeader
// returns a view that does not.
std::vector<std::string> IncomingMessage::getHeaders(std::string_view name) const {
    const std::string key = headerize(name);
    std::vector<std::string> out;
    for (const auto& e : _headers)
        if (sameName(e.name(), key))
            out.emplace_back(e.raw());
    return out;
}

// A header present with an empty value counts as present, since getHeader returns an empty view
// for it and not nullopt.
bool IncomingMessage::hasHeader(std::string_view name) const {
    return getHeader(name).has_value();
}

std::size_t IncomingMessage::countCanonical(std::string_view canonicalName) const {
    std::size_t n = 0;
    for (const auto& e : _headers)
        if (sameName(e.name(), canonicalName))
            ++n;
    return n;
}

std::size_t IncomingMessage::countHeaders(std::string_view name) const {
    return countCanonical(headerize(name));
}

GrammarValue IncomingMessage::parseHeader(std::string_view name) {
    return parseCanonical(headerize(name));
}

// A negative ruleIndex makes parseEntry derive the rule's name from the header's.
GrammarValue IncomingMessage::parseCanonical(std::string_view canonicalName, int ruleIndex) {
    return parseEntry(firstEntry(canonicalName), canonicalName, ruleIndex);
}

std::shared_ptr<ParsedData> IncomingMessage::event() {
    // Asked first because most callers meet messages without Event, and parseEntry would log a
    // line for an absent header.
    if (!firstEntry("Event"))
        return nullptr;
    return parseCanonical("Event").record();
}

GrammarValue IncomingMessage::parseEntry(HeaderEntry* entry, std::string_view key, int ruleIndex) {
    if (!entry) {
        sipLogger().d("header \"" + std::string(key) + "\" not present");
        return GrammarValue{};
    }
    if (const GrammarValue* kept = keptValue(*entry))
        return *kept;
    if (GrammarValue field = fieldValue(*entry); !field.isNull())
        return field;
    if (sameName(key, "Record-Route")) {
        // The message parser keeps each element of Record-Route as text: its value is the one
        // that reading would have stored, the element's name-address.
        if (auto header = recordRouteValue(entry->raw())) {
            // The store and the caller share one name-address through the shared pointer; the next
            // call finds it by keptValue without parsing.
            keepValue(*entry, GrammarValue(header));
            return GrammarValue(std::move(header));
        }
    }
    std::optional<GrammarValue> value;
    if (ruleIndex >= 0) {
        value = Grammar::tryParse(entry->raw(), ruleIndex);
    } else {
        // Rule names have "_" where header names have "-": "Refer-To" is read by the rule
        // "Refer_To".
        std::string rule(key);
        for (char& c : rule)
            if (c == '-')
                c = '_';
        value = Grammar::tryParse(entry->raw(), rule);
    }
    if (!value || value->isFailedValue()) {
        // Copied before eraseEntry, after which entry no longer stands for this header. A later
        // call finds the next occurrence of the name, if there is one, or none.
        const std::string raw(entry->raw());
        eraseEntry(entry);
        sipLogger().d("error parsing \"" + std::string(key) + "\" header field with value \"" +
                      raw + "\"");
        return GrammarValue{};
    }
    keepValue(*entry, *value);
    return std::move(*value);
}

const GrammarValue& IncomingMessage::parseEntryWith(GrammarParser& parser, HeaderEntry* entry,
                                                    std::string_view key, int ruleIndex) {
    // Gives the failing paths an object to refer to, as the function returns a reference.
    static const GrammarValue kNone;
    if (!entry) {
        sipLogger().d("header \"" + std::string(key) + "\" not present");
        return kNone;
    }
    if (const GrammarValue* kept = keptValue(*entry))
        return *kept;
    GrammarValue value = parseEntryOnce(parser, entry, key, ruleIndex);
    // keepValue would skip a null, and back() would then be another header's value or nothing at
    // all. The reference returned holds until _values next changes.
    if (value.isNull())
        return kNone;
    keepValue(*entry, std::move(value));
    return _values.back().value;
}

// Looks at neither kept values nor fields, so each call runs the parser again. An exception, a
// parse without success and a failed value all lead to the same removal.
GrammarValue IncomingMessage::parseEntryOnce(GrammarParser& parser, HeaderEntry* entry,
                                             std::string_view key, int ruleIndex) {
    if (!entry) {
        sipLogger().d("header \"" + std::string(key) + "\" not present");
        return GrammarValue{};
    }
    GrammarValue value;
    bool ok = false;
    try {
        value = parser.parseFresh(entry->raw(), ruleIndex);
        ok = parser.success && !value.isFailedValue();
    } catch (const GrammarFormatError&) {
        ok = false;
    }
    if (!ok) {
        const std::string raw(entry->raw());
        eraseEntry(entry);
        sipLogger().d("error parsing \"" + std::string(key) + "\" header field with value \"" +
                      raw + "\"");
        return GrammarValue{};
    }
    return value;
}

bool IncomingMessage::matchEntryWith(GrammarParser& parser, HeaderEntry* entry,
                                     std::string_view key, int ruleIndex) {
    if (!entry) {
        sipLogger().d("header \"" + std::string(key) + "\" not present");
        return false;
    }
    bool ok = false;
    try {
        // The result stays in the parser's record, which the caller must use before it gives the
        // parser another text.
        ok = parser.matchFresh(entry->raw(), ruleIndex);
    } catch (const GrammarFormatError&) {
        ok = false;
    }
    if (!ok)
        removeFailedEntry(key, entry->raw());
    return ok;
}

// Searches by name instead of taking an entry pointer, so the entry that failed has to be the
// first of its name; otherwise a different one would be removed.
void IncomingMessage::removeFailedEntry(std::string_view key, std::string_view value) {
    const std::string raw(value);
    if (HeaderEntry* entry = firstEntry(key))
        eraseEntry(entry);
    sipLogger().d("error parsing \"" + std::string(key) + "\" header field with value \"" + raw +
                  "\"");
}

// ---- replies ----

namespace {
void appendDecimal(std::string& out, std::int64_t value) {
    // A 64-bit number takes at most 20 characters, sign included, so to_chars cannot run out of
    // room. It writes no terminator, hence the append by length.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, static_cast<std::size_t>(end - digits));
}
}  // namespace

std::string responseHead(const IncomingMessage& message, int code, std::string_view phrase,
                         std::string_view to, const std::optional<std::string>& toTag,
                         std::string_view method, bool withRecordRoute, std::size_t reserveMore) {
    std::string out;
    writeResponseHead(out, message, code, phrase, to, toTag, method, withRecordRoute, reserveMore);
    return out;
}

void writeResponseHead(std::string& out, const IncomingMessage& message, int code,
                       std::string_view phrase, std::string_view to,
                       const std::optional<std::string>& toTag, std::string_view method,
                       bool withRecordRoute, std::size_t reserveMore) {
    // An absent header becomes an empty view, so its line is still written, with nothing after the
    // colon.
    const std::string_view from = message.getCanonical("From").value_or(std::string_view());
    const std::string_view callId = message.call_id.value_or(std::string_view());
    // One pass to size the text, so that it is written without growing.
    std::size_t size = reserveMore + phrase.size() + to.size() + (toTag ? toTag->size() : 0) +
                       from.size() + callId.size() + method.size() + 96;
    // The 16 bytes are exactly what "Record-Route: " and the line end take (14 and 2); Via needs
    // 7.
    for (const auto& e : message.headerEntries())
        if (sameName(e.name(), "Via") || (withRecordRoute && sameName(e.name(), "Record-Route")))
            size += e.raw().size() + 16;
    // Clearing keeps the storage in practice, so a caller that passes the same string again seldom
    // allocates. The fixed 96 in the size covers the status line's constant parts, the other
    // header names, ";tag=" and a CSeq of up to 20 characters, 73 bytes in all for a three-digit
    // code.
    out.clear();
    out.reserve(size);
    out += "SIP/2.0 ";
    appendDecimal(out, code);
    out += ' ';
    out += phrase;
    out += "\r\n";
    if (withRecordRoute)
        for (const auto& e : message.headerEntries())
            if (sameName(e.name(), "Record-Route")) {
                out += "Record-Route: ";
                out += e.raw();
                out += "\r\n";
            }
    // Every Via, in order, whatever the method (RFC 3261 8.2.6.2): a proxy strips its own Via
    // and routes the response on by the next one, so a response with only the first is lost.
    for (const auto& e : message.headerEntries())
        if (sameName(e.name(), "Via")) {
            out += "Via: ";
            out += e.raw();
            out += "\r\n";
        }
    out += "To: ";
    out += to;
    if (toTag) {
        out += ";tag=";
        out += *toTag;
    }
    out += "\r\nFrom: ";
    out += from;
    out += "\r\nCall-ID: ";
    out += callId;
    out += "\r\nCSeq: ";
    appendDecimal(out, message.cseq.value_or(0));
    out += ' ';
    out += method;
    out += "\r\n";
}

std::string_view IncomingRequest::methodName() const {
    if (method)
        return SipMethodHelper::getName(*method);
    return method_name;
}

std::string_view IncomingRequest::responseTo(int code, std::optional<std::string>& tag,
                                             std::string& kept) {
    std::string_view to = getCanonical("To").value_or(std::string_view());
    // Without a tag in the request, a 180 or 200 gets a new one on each call, while a 100 goes out
    // with To unchanged.
    if (!to_tag) {
        if (code > 100)
            tag = newTag();
        return to;
    }
    // Reading To for its tag drops an entry that does not read: its text is taken first.
    if (const HeaderEntry* entry = firstEntry("To");
        entry && !(this->to && received(*entry)) && !keptValue(*entry)) {
        // The returned view now points into the caller's string, which therefore has to live until
        // the response head is written.
        kept = std::string(to);
        to = kept;
    }
    // With to_tag "x1", a To that already ends in ";tag=x1" leaves tag empty, so it is not written
    // twice; a To without the parameter, or one that does not read, gets "x1" appended.
    const NameAddrHeader* header = toHeader();
    if (!header || !header->hasParam("tag"))
        tag = *to_tag;
    return to;
}

std::string IncomingRequest::replyText(int code, const std::optional<std::string>& reason,
                                       const std::vector<std::string>* extraHeaders,
                                       const std::optional<std::string>& body) {
    if (code < 100 || code > 699)
        throw SipTypeError("Invalid status_code: " + std::to_string(code));
    // A reason that is given is used even when empty; the standard phrase serves only when there
    // is none.
    const std::string_view phrase =
        reason ? std::string_view(*reason) : reasonPhrase(code).value_or(std::string_view());

    // Five is the exact maximum: an INVITE with session timers and a GRUU contact lists timer,
    // gruu, ice, replaces and outbound. A further tag needs a larger array.
    std::array<std::string_view, 5> tags;
    std::size_t tagCount = 0;
    if (method == SipMethod::INVITE) {
        if (ua && ua->sessionTimers())
            tags[tagCount++] = "timer";
        if (ua && ua->contactHasGruu())
            tags[tagCount++] = "gruu";
        tags[tagCount++] = "ice";
        tags[tagCount++] = "replaces";
    } else if (method == SipMethod::UPDATE) {
        if (ua && ua->sessionTimers())
            tags[tagCount++] = "timer";
        if (body)
            tags[tagCount++] = "ice";
        tags[tagCount++] = "replaces";
    }
    tags[tagCount++] = "outbound";

    // The 128 covers the Supported line (45 bytes at most) and the content headers with their
    // blank line (51 and the digits of the length). Each extra header adds 2 for its line end.
    std::size_t more = kAllow.size() + kAccept.size() + 128 + (body ? body->size() : 0);
    if (extraHeaders)
        for (const auto& line : *extraHeaders)
            more += line.size() + 2;
    std::optional<std::string> tag;
    // Declared here because to may be a view into it, and it must last through the call to
    // responseHead.
    std::string kept;
    const std::string_view to = responseTo(code, tag, kept);
    std::string out = responseHead(*this, code, phrase, to, tag, methodName(),
                                   method == SipMethod::INVITE && code > 100 && code <= 200, more);
    if (extraHeaders)
        for (const auto& line : *extraHeaders) {
            // Trimmed so that a line end supplied by the caller does not add a blank line, which
            // would end the headers early.
            out += chars::trimmed(line);
            out += "\r\n";
        }

    // OPTIONS is tested first, so its reply has both lines once, whatever the code; a 405 or 415
    // to another method gets just the line that tells what is accepted.
    if (method == SipMethod::OPTIONS) {
        out += kAllow;
        out += kAccept;
    } else if (code == 405) {
        out += kAllow;
    } else if (code == 415) {
        out += kAccept;
    }
    out += "Supported: ";
    for (std::size_t i = 0; i < tagCount; ++i) {
        if (i)
            out += ',';
        out += tags[i];
    }
    out += "\r\n";
    if (body) {
        if (characterCount(*body) != body->size())
            sipLogger().d("WARNING Non-ASCII character detected in message body");
        out += "Content-Type: application/sdp\r\nContent-Length: ";
        // The length is in bytes, not characters: a body of "é" is announced as 2.
        appendDecimal(out, static_cast<std::int64_t>(body->size()));
        out += "\r\n\r\n";
        out += *body;
    } else {
        out += "Content-Length: 0\r\n\r\n";
    }
    return out;
}

void IncomingRequest::reply(int code, std::optional<std::string> reason,
                            const std::vector<std::string>* extraHeaders,
                            std::optional<std::string> body, std::function<void()> onSuccess,
                            std::function<void()> onFailure) {
    // Written before the transaction is looked at, so a code out of range throws in either case.
    std::string text = replyText(code, reason, extraHeaders, body);
    // This constructor only fills data: the response's header store and parsed fields stay empty,
    // and its text is read through toString or data.
    auto response = std::make_shared<IncomingMessage>(std::move(text));
    if (!server_transaction) {
        sipLogger().e("IncomingRequest: reply without a server transaction, response dropped");
        return;
    }
    server_transaction->receiveResponse(code, std::move(response), std::move(onSuccess),
                                        std::move(onFailure));
}

std::string IncomingRequest::statelessReplyText(int code) {
    if (code < 100 || code > 699)
        throw SipTypeError("Invalid status_code: " + std::to_string(code));
    // A stateless reply has no body, no Supported line and no Record-Route, so this is all that
    // follows the head, and its size is the only extra room asked for.
    constexpr std::string_view kNoBody = "Content-Length: 0\r\n\r\n";
    std::optional<std::string> tag;
    std::string kept;
    const std::string_view to = responseTo(code, tag, kept);
    std::string out = responseHead(*this, code, reasonPhrase(code).value_or(std::string_view()), to,
                                   tag, methodName(), false, kNoBody.size());
    out += kNoBody;
    return out;
}

void IncomingRequest::reply_sl(int code) {
    // An ACK is never answered (RFC 3261 section 17.2.3), whatever refused it.
    if (method == SipMethod::ACK) {
        sipLogger().d("IncomingRequest: no " + std::to_string(code) + " for an ACK, dropped");
        return;
    }
    // As in reply, the text comes before the check, so a bad code throws even without a transport.
    const std::string text = statelessReplyText(code);
    if (!transport) {
        sipLogger().e("IncomingRequest: stateless reply without a transport, response dropped");
        return;
    }
    transport->send(text);
}

}  // namespace vennari::sip
