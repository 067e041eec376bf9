// Received SIP messages: IncomingMessage with its header store, and the request and response
// kinds. The message parser fills them once; afterwards only the body, to_tag and the "parsed"
// entries of the store change. Not copyable or movable: header values point into data.
// Owned by whoever holds the shared pointer (transaction, session); on the SIP loop only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sip/syntax/grammar_value.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/ordered_map.h"
#include "app/sip/syntax/parsed_data.h"
#include "app/sip/syntax/sip_method.h"
#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

class GrammarParser;

// One occurrence of a header: its name and raw value. Both are views: into the message's bytes,
// into static text (the known names), or into a text the message keeps for a header added after
// parsing or a name that had to be rewritten. They are kept as pointers and 32-bit lengths side
// by side (a message's header store holds one entry for each header line, in the message's own
// block). The grammar's value for an occurrence, once built, is kept by the message
// (IncomingMessage::parsedValue): most occurrences never have one.
struct HeaderEntry {
    std::string_view name() const { return {_name, _nameLength}; }  // as headerize writes it
    std::string_view raw() const { return {_raw, _rawLength}; }
    void setName(std::string_view name) {
        _name = name.data();
        _nameLength = static_cast<std::uint32_t>(name.size());
    }
    void setRaw(std::string_view raw) {
        _raw = raw.data();
        _rawLength = static_cast<std::uint32_t>(raw.size());
    }

private:
    const char* _name = nullptr;
    const char* _raw = nullptr;
    std::uint32_t _nameLength = 0;
    std::uint32_t _rawLength = 0;
};

// The grammar's value of one header occurrence, found by the occurrence's raw text (each lies at
// an address of its own: in the message's bytes or in a text the message keeps).
struct ParsedHeaderValue {
    const char* raw = nullptr;
    GrammarValue value;
};

// Room for a message's header entries inside the heap block the message lies in, which its
// maker (the message parser, which counts the header lines first) sized for them. It lives as
// long as the message, which is in the same block.
struct HeaderRoom {
    void* bytes = nullptr;
    std::size_t size = 0;
};

// The header store's allocator: the room its message was made with for the first storage the
// store asks when it fits, the heap for any other (a store that grows past its room, a message
// made without one).
template <typename T>
class RoomAllocator {
public:
    using value_type = T;
    RoomAllocator() = default;
    explicit RoomAllocator(HeaderRoom room)
        : _room(room.bytes), _size(static_cast<std::uint32_t>(room.size)) {}
    template <typename U>
    explicit RoomAllocator(const RoomAllocator<U>&) {}

    T* allocate(std::size_t n) {
        if (!_taken && n * sizeof(T) <= _size) {
            _taken = true;
            return static_cast<T*>(_room);
        }
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t) {
        if (p == _room)
            _taken = false;
        else
            ::operator delete(p);
    }
    bool operator==(const RoomAllocator& other) const { return _room == other._room; }

private:
    void* _room = nullptr;
    std::uint32_t _size = 0;
    bool _taken = false;
};

class IncomingMessage {
public:
    // Without room, the header store takes its storage from the heap when a header is added.
    IncomingMessage() = default;
    explicit IncomingMessage(std::string data) : data(std::move(data)) {}
    explicit IncomingMessage(HeaderRoom room) : _headers(RoomAllocator<HeaderEntry>(room)) {
        _headers.reserve(room.size / sizeof(HeaderEntry));
    }
    virtual ~IncomingMessage() = default;
    IncomingMessage(const IncomingMessage&) = delete;
    IncomingMessage& operator=(const IncomingMessage&) = delete;

    virtual bool isRequest() const { return false; }
    virtual bool isResponse() const { return false; }

    void addHeader(std::string_view name, std::string_view value);
    void setHeader(std::string_view name, std::string_view value);
    // The raw text of the first occurrence; none when absent. Valid while the message lives.
    std::optional<std::string_view> getHeader(std::string_view name) const;
    std::vector<std::string> getHeaders(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // Number of occurrences stored under the name.
    std::size_t countHeaders(std::string_view name) const;
    // The parsed value of the first occurrence (parsed once, then kept); null when absent or when
    // it does not parse, in which case that occurrence is removed.
    GrammarValue parseHeader(std::string_view name);
    // The value built for an occurrence so far (null when none): the one kept for it, or for
    // the received From, To, Refer-To and Replaces the message's own field, and for a received
    // Content-Length or Max-Forwards its number, which the message parser read.
    GrammarValue parsedValue(const HeaderEntry& entry) const;
    // The To value, as parseHeader("To") gives it but without a copy of the pointer: the
    // message's own for the received To, else the value kept for its text; null when absent or
    // unreadable (then removed). Valid while the message lives and To is not set again.
    const NameAddrHeader* toHeader();
    using HeaderStore = std::vector<HeaderEntry, RoomAllocator<HeaderEntry>>;
    const HeaderStore& headerEntries() const { return _headers; }
    std::string toString() const { return data; }

    // The same look-ups by a name already in headerize form (the stack's own hot paths).
    std::optional<std::string_view> getCanonical(std::string_view canonicalName) const;
    std::size_t countCanonical(std::string_view canonicalName) const;
    GrammarValue parseCanonical(std::string_view canonicalName, int ruleIndex = -1);
    // Parses the given occurrence, which must be the first of its name (or null: absent).
    GrammarValue parseEntry(HeaderEntry* entry, std::string_view canonicalName, int ruleIndex = -1);
    // As parseEntry, through a parser that the caller reuses across headers; the stored value,
    // or a null value when the entry is absent or its value does not parse (the entry is removed).
    const GrammarValue& parseEntryWith(GrammarParser& parser, HeaderEntry* entry,
                                       std::string_view canonicalName, int ruleIndex);
    // As parseEntryWith, keeping no value: whether the entry reads, with the parser's record
    // holding what the rule's actions read from it. The value is built when parseHeader asks.
    bool matchEntryWith(GrammarParser& parser, HeaderEntry* entry, std::string_view canonicalName,
                        int ruleIndex);
    // As parseEntryWith, keeping no value (for the headers whose value the message holds in a
    // field of its own): the value, or null when the entry is absent or does not parse (removed).
    GrammarValue parseEntryOnce(GrammarParser& parser, HeaderEntry* entry,
                                std::string_view canonicalName, int ruleIndex);
    // Removes the first entry of the name, which did not read, with parseEntryWith's log line.
    void removeFailedEntry(std::string_view canonicalName, std::string_view value);
    // For the message parser: keeps the value built for an occurrence it stored.
    void keepValue(const HeaderEntry& entry, GrammarValue value);
    // For the message parser: a text read from a header that data does not hold as it is,
    // kept while the message lives.
    std::string_view keepReadText(std::string text) { return keepText(std::move(text)); }

    // For the message parser: store a value that lies inside data, under a canonical name that
    // outlives the message (static text or inside data) or, for the second, is kept by the entry.
    HeaderEntry& appendHeaderView(std::string_view canonicalName, std::string_view value);
    HeaderEntry& appendHeaderNamed(std::string canonicalName, std::string_view value);
    HeaderEntry& setHeaderView(std::string_view canonicalName, std::string_view value);

    std::string data;
    std::optional<SipMethod> method;
    // The first Via's branch: a view into data (or, for a Via only the grammar reads, into a
    // text the message keeps). A copy outlives the message, a view does not.
    std::optional<std::string_view> via_branch;
    std::optional<std::string_view> call_id;  // a view into data
    std::optional<std::int64_t> cseq;
    std::shared_ptr<NameAddrHeader> from;
    std::optional<std::string> from_tag;
    std::shared_ptr<NameAddrHeader> to;
    std::optional<std::string> to_tag;
    std::optional<std::int64_t> status_code;
    std::optional<std::string> reason_phrase;
    std::optional<std::int64_t> session_expires;
    std::optional<std::string> session_expires_refresher;
    // The Event header's record, none without one: read in full when the message arrived,
    // built when first asked (the stack asks only of the NOTIFYs it follows).
    std::shared_ptr<ParsedData> event();
    std::shared_ptr<ParsedData> replaces;
    std::shared_ptr<NameAddrHeader> refer_to;

    // The body: a view into data where it was received (no copy of its bytes), or into a text
    // of the message's own once one is set. Empty when the message has none.
    std::string_view body() const { return _body; }
    // Replaces the body with a new text, which the message owns from then on (a body replaced
    // again stays with the message until it goes, like a replaced header's text).
    void setBody(std::string text);
    // For the message parser: the body as it lies in data.
    void setBodyView(std::string_view inData) { _body = inData; }

protected:
    HeaderEntry* firstEntry(std::string_view canonicalName);
    // The value kept for the occurrence; null when none is.
    const GrammarValue* keptValue(const HeaderEntry& entry) const;
    // Whether the occurrence's text is the one received, in data.
    bool received(const HeaderEntry& entry) const;

private:
    // Removes an entry of the store and any value kept for it.
    void eraseEntry(HeaderEntry* entry);
    // Forgets the value kept for an occurrence (its text is about to change).
    void dropValue(const HeaderEntry& entry);
    // The value of a received header whose value a field of the message holds; null for others.
    GrammarValue fieldValue(const HeaderEntry& entry) const;

    // Keeps a text for the message's lifetime, at an address that does not change: the names
    // and values of headers not taken from data, a body set after parsing. A text stays when its
    // header or body is replaced or removed (either is rare, and the message short-lived).
    std::string_view keepText(std::string text);

    std::string_view _body;  // a body set after parsing is one of the kept texts
    struct KeptText {
        std::string text;
        std::unique_ptr<KeptText> next;
    };
    std::unique_ptr<KeptText> _kept;

protected:
    // Starts in the room the parser sized for the message's header lines, in the message's own
    // heap block, so a received message's headers cost no allocation and leave few unused
    // entries; more (a list line of three or more elements, a header added later) move it to
    // the heap.
    HeaderStore _headers;
    // The values built for occurrences (a Contact's elements as the message arrives, any header
    // that parseHeader read), in order of building: the first in place (a Contact of one
    // element), more on the heap.
    OneInlineVector<ParsedHeaderValue> _values;
};

class IncomingRequest : public IncomingMessage {
public:
    explicit IncomingRequest(const UserAgentContext* ua, HeaderRoom room = {})
        : IncomingMessage(room), ua(ua) {}
    bool isRequest() const override { return true; }

    // Writes a response and hands it to the server transaction. Throws SipTypeError for a code
    // outside 100-699 before anything is sent.
    void reply(int code, std::optional<std::string> reason = std::nullopt,
               const std::vector<std::string>* extraHeaders = nullptr,
               std::optional<std::string> body = std::nullopt, std::function<void()> onSuccess = {},
               std::function<void()> onFailure = {});
    // Writes a stateless response and sends it through the transport; an ACK gets none.
    void reply_sl(int code);
    // The texts the two writers produce (also used by reply and reply_sl).
    std::string replyText(int code, const std::optional<std::string>& reason,
                          const std::vector<std::string>* extraHeaders,
                          const std::optional<std::string>& body);
    std::string statelessReplyText(int code);

    const UserAgentContext* ua;
    std::optional<URI> ruri;
    // The request line's method as written (also for extension methods): a view into data.
    std::string_view method_name;
    SipTransport* transport = nullptr;
    ServerTransaction* server_transaction = nullptr;

private:
    // The To text of a response and, in tag, the tag it appends: a new one for a request without
    // to_tag (none for a 100), the request's to_tag when its To does not carry it yet, else
    // none. kept holds the text when To had to be copied before it was read for its tag.
    std::string_view responseTo(int code, std::optional<std::string>& tag, std::string& kept);
    std::string_view methodName() const;
};

class IncomingResponse : public IncomingMessage {
public:
    IncomingResponse() = default;
    explicit IncomingResponse(HeaderRoom room) : IncomingMessage(room) {}
    bool isResponse() const override { return true; }
};

// The first lines of a response to the message, as every writer of one starts it: the status
// line, the Record-Route lines when withRecordRoute, every Via in order, To as given (then
// ";tag=" and toTag when there is one), From, Call-ID and CSeq. Written into one text with room
// for `reserveMore` bytes that the caller appends.
std::string responseHead(const IncomingMessage& message, int code, std::string_view phrase,
                         std::string_view to, const std::optional<std::string>& toTag,
                         std::string_view method, bool withRecordRoute, std::size_t reserveMore);
// The same, written over `out`, whose storage serves again: for a text sent at once and not kept.
void writeResponseHead(std::string& out, const IncomingMessage& message, int code,
                       std::string_view phrase, std::string_view to,
                       const std::optional<std::string>& toTag, std::string_view method,
                       bool withRecordRoute, std::size_t reserveMore);

}  // namespace vennari::sip
