// The packrat PEG parser of the SIP grammar: matching over the UTF-8 bytes of one input, with
// ordered choice, greedy repetitions that never give back, and per-rule memo tables that are
// only used once a rule has been re-entered at an earlier or equal position (a memo hit skips
// the rule's actions). Rule actions fill the parser's ParsedData record, which no parse clears.
//
// Not shared: Grammar::parse makes one per call. Single-threaded; the input passed to parse must
// outlive the call (results own copies of what they keep).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_value.h"
#include "app/sip/syntax/parsed_data.h"

namespace vennari::sip {

struct GrammarParserTable;

class GrammarParser {
public:
    GrammarParser();

    // Runs the named start rule on a prefix of the input; leaves success true or false. Throws
    // std::invalid_argument ("Invalid rule name: X.") for an unknown rule, after the reset, and
    // GrammarFormatError when a matched span is not well-formed UTF-8.
    GrammarValue parse(std::string_view input, std::string_view startRule);
    GrammarValue parse(std::string_view input, int ruleIndex);
    // The index of a start rule for the overloads above, -1 when there is none.
    static int ruleIndex(std::string_view startRule);
    // As parse, without building the start rule's value: for callers that read the record.
    bool match(std::string_view input, std::string_view startRule);
    // As parse and match by a new parser (an empty record, no memo entries), reusing this one's
    // storage: the message parser reads a message's first line and headers through one parser.
    GrammarValue parseFresh(std::string_view input, int ruleIndex);
    bool matchFresh(std::string_view input, int ruleIndex);
    // As matchFresh, for a rule whose value is the text it matched: whether it matches all of
    // the input, which is then its value (well-formed UTF-8, as a built value must be). False,
    // never a throw, for a text the rule would refuse or read only a prefix of.
    bool matchesWhole(std::string_view input, int ruleIndex);
    void reset();

    bool success = true;
    // Reads a URI by RFC 3261's own rules where this grammar departs from them for received
    // messages: a port has a digit, domain labels hold no "_" and end in a letter or digit, and
    // a bare token is no host. Set for a text that must be a SIP URI and nothing else.
    bool rfcUriForms = false;
    // Whether the elements of a list-valued header (Contact, Record-Route) get their
    // name-address values; without, only their spans are recorded (the rules still read each
    // element in full). The message parser reads Record-Route so: the stack keeps it as text.
    bool buildListValues = true;
    // When set, the next name-address value of a one-address header (From, To) is built in this
    // slot, which the owner's allocation holds, instead of an allocation of its own; the value
    // handed out shares the owner. Cleared once used. The message parser puts a message's From
    // and To in one allocation so.
    std::optional<NameAddrHeader>* nameAddrInto = nullptr;
    std::shared_ptr<void> nameAddrOwner;
    // The record; after a start rule that returns it, the same record the caller received.
    ParsedData& data() { return _handedOut ? *_handedOut : _data; }
    const ParsedData& data() const { return _handedOut ? *_handedOut : _data; }
    // End of the last match, in bytes.
    int cursor() const { return _cursor; }
    // Farthest byte offset at which a rule failed during the last parse (-1 when none did).
    int failurePosition() const { return _failPos; }

    // The integer value of a decimal text; 0 when it is not a number or does not fit 64 bits.
    static std::int64_t parseInt(std::string_view text);
    // The names of the start rules, in table order.
    static const std::vector<std::string_view>& startRuleNames();

    // For tests of the memo cache: runs a start rule at the current cursor without a reset.
    GrammarValue runRuleAt(std::string_view startRule, int position);

    enum MemoSlot : std::uint8_t {
        kMemoUriScheme,
        kMemoUserinfo,
        kMemoSipUri,
        kMemoHost,
        kMemoHostname,
        kMemoIPv4,
        kMemoIPv6Reference,
        kMemoIPv6,
        kMemoDisplayName,
        kMemoNameAddr,
        kMemoAddrSpec,
        kMemoMethod,
        kMemoUriHeader,
        kMemoGenericParam,
        kMemoDeltaSeconds,
        kMemoTagParam,
        kMemoContactParam,
        kMemoRecRoute,
        kMemoRouteParam,
        kMemoRrParam,
        kMemoAuthParam,
        kMemoQopValue,
        kMemoChallenge,
        kMemoDigestCln,
        kMemoViaParam,
        kMemoTtl,
        kMemoAbsoluteUri,
        kMemoUri,
        kMemoCount
    };

private:
    friend struct GrammarParserTable;
    struct MemoEntry {
        int position;
        int end;
        bool ok;
        std::int64_t value;
    };
    // Zero is the state after a reset ("never entered"), so a new parser clears them in one go.
    struct MemoSlotState {
        int lastPosPlus1 = 0;  // farthest entry position + 1
        bool enabled = false;
    };

    // Engine primitives.
    void advance(int n) {
        _cursor += n;
        _ch = _cursor < _inputLen ? _bytes[_cursor] : -1;
    }
    void restore(int position) {
        _cursor = position;
        _ch = position < _inputLen ? _bytes[position] : -1;
    }
    bool fail(int position) {
        if (_cursor > _failPos)
            _failPos = _cursor;
        restore(position);
        return false;
    }
    bool matchChar(int c) {
        if (_ch != c)
            return false;
        advance(1);
        return true;
    }
    // A separating byte as a rule, for the repetition shapes (the URI's bare ";" and "&").
    template <char C>
    bool byte() {
        return matchChar(C);
    }
    // A separator of the lexical rules: the byte with optional white space (SWS) before it,
    // after it, or both (SEMI is SWS ";" SWS, LAQUOT SWS "<", RAQUOT ">" SWS).
    template <bool SpaceBefore, bool SpaceAfter>
    bool spacedChar(int c) {
        const int p = _cursor;
        if constexpr (SpaceBefore)
            SWS();
        if (!matchChar(c))
            return SpaceBefore ? fail(p) : false;
        if constexpr (SpaceAfter)
            SWS();
        return true;
    }
    bool matchRange(int lo, int hi) {
        if (_ch < lo || _ch > hi)
            return false;
        advance(1);
        return true;
    }
    bool matchClass(std::uint32_t mask) {
        if (!chars::is(_ch, mask))
            return false;
        advance(1);
        return true;
    }
    // Skips the bytes of a class in one go (the hot loops of tokens, labels and white space);
    // the number of bytes skipped.
    int skipClass(std::uint32_t mask) {
        int i = _cursor;
        while (i < _inputLen && (chars::kTable[_bytes[i]] & mask) != 0)
            ++i;
        const int n = i - _cursor;
        if (n != 0)
            restore(i);
        return n;
    }
    // ASCII letter case ignored; the first byte is checked inline, most literals fail there.
    bool matchLiteral(std::string_view literal) {
        int a = _ch;
        int b = static_cast<unsigned char>(literal[0]);
        if (a >= 'A' && a <= 'Z')
            a += 'a' - 'A';
        if (b >= 'A' && b <= 'Z')
            b += 'a' - 'A';
        if (a != b)
            return false;
        return matchLiteralRest(literal);
    }
    bool matchLiteralRest(std::string_view literal);
    bool matchExact(std::string_view literal);
    std::string textFrom(int start) const;  // strict UTF-8
    std::string_view spanFrom(int start) const {
        return {reinterpret_cast<const char*>(_bytes) + start,
                static_cast<std::size_t>(_cursor - start)};
    }
    template <typename Body>
    bool memo(MemoSlot slot, Body&& body);
    // The repetition shapes of the header grammar (grammar_parser_memo.h): over rules named at
    // compile time and always inlined, so that each use compiles to the loop it stands for
    // (bench/sip counts the parser's instructions).
    using Rule = bool (GrammarParser::*)();
    // *(Separator Element), greedy; a separator whose element does not follow is given back.
    template <Rule Separator, Rule Element>
    void repeatAfter();
    // First *(Separator Next); fails, giving back nothing, when First fails.
    template <Rule First, Rule Separator, Rule Next>
    bool firstThenRepeat();
    // Element *(COMMA Element): the list headers.
    template <Rule Element>
    bool commaList();
    // Head *(SEMI Param): a value with its parameters.
    template <Rule Head, Rule Param>
    bool withParams();
    // A sequence of matches as one rule: all of it, or nothing consumed.
    template <typename Sequence>
    bool all(Sequence&& sequence);
    std::int64_t _memoValue = 0;  // the value a memoised rule leaves for its caller

    GrammarValue runStartRule(int index, bool buildValue = true);
    void begin(std::string_view input, std::string_view startRule, int& index);
    void beginAt(std::string_view input, int index);
    void beginFresh(std::string_view input, int index);
    void assignText(std::optional<std::string>& field, int start);
    void checkText(int start) const;

    // Lexical rules.
    bool CRLF();
    bool DIGIT();
    bool ALPHA();
    bool HEXDIG();
    bool WSP();
    bool OCTET();
    bool DQUOTE();
    bool SP();
    bool HTAB();
    bool alphanum();
    bool reserved();
    bool unreserved();
    bool mark();
    bool escaped();
    bool LWS();
    bool SWS();
    bool HCOLON();
    bool TEXT_UTF8_TRIM();
    bool TEXT_UTF8char();
    bool UTF8_NONASCII();
    bool UTF8_CONT();
    bool LHEX();
    bool token();
    bool token_nodot();
    bool separators();
    bool word();
    bool STAR();
    bool SLASH();
    bool EQUAL();
    bool LPAREN();
    bool RPAREN();
    bool RAQUOT();
    bool LAQUOT();
    bool COMMA();
    bool SEMI();
    bool COLON();
    bool LDQUOT();
    bool RDQUOT();
    bool comment();
    bool ctext();
    bool quoted_string();
    bool quoted_string_clean();
    bool quoted_string_body(int& contentStart, int& contentEnd);
    bool qdtext();
    bool quoted_pair();
    // SIP URI, user information and host.
    bool SIP_URI_noparams();
    bool SIP_URI();
    // A telephone URI (RFC 3966), as PSTN and IMS gateways put in From and To: the number, its
    // visual separators left out, is the URI's user; the host is empty. Its parameters are read
    // only when `withParams` (in the addr-spec form they belong to the header).
    bool TEL_URI(bool withParams);
    // An absolute URI whose scheme is not sip, sips or tel, as From, To and Contact may hold
    // (RFC 3261 addr-spec), kept opaque in the record's uri. Without brackets it ends before ";",
    // "," and "?", which then belong to the header (RFC 3261 section 20).
    bool other_absolute_uri(bool inBrackets);
    bool uri_scheme();
    bool uri_scheme_sips();
    bool uri_scheme_sip();
    bool userinfo();
    bool user();
    bool user_unreserved();
    bool password();
    void skipWithEscapes(std::uint32_t mask);
    bool hostport();
    bool host();
    bool hostname();
    bool domainlabel();
    bool toplabel();
    void labelRest();
    bool hosttoken();
    bool IPv6reference();
    bool IPv6address();
    bool IPv6addressBody();
    bool h16();
    bool ls32();
    bool IPv4address();
    bool dec_octet();
    bool port();
    void setHost(int start, std::string_view type, bool lowerCase);
    // URI parameters and headers.
    bool uri_parameters();
    bool uri_parameter();
    bool transport_param();
    bool other_transport();
    bool user_param();
    bool wordParam(std::string_view prefix, const char* name,
                   std::initializer_list<std::string_view> words, Rule other);
    bool method_param();
    bool ttl_param();
    bool ttl();
    bool maddr_param();
    bool lr_param();
    bool other_param();
    bool pname();
    bool pvalue();
    bool paramchar();
    bool param_unreserved();
    bool headers();
    bool header();
    bool hname();
    bool hvalue();
    bool hnv_unreserved();
    bool hpiece();
    // Messages' first lines and generic URIs.
    bool Request_Response();
    bool Request_Line();
    bool Request_URI();
    bool absoluteURI();
    bool hier_part();
    bool net_path();
    bool abs_path();
    bool opaque_part();
    bool uric();
    bool uric_no_slash();
    bool path_segments();
    bool segment();
    bool param();
    bool pchar();
    bool scheme();
    bool authority();
    bool srvr();
    bool reg_name();
    bool query();
    bool SIP_Version();
    bool Status_Line();
    bool Status_Code();
    bool extension_code();
    bool Reason_Phrase();
    bool URI_rule();
    // Methods.
    bool Method();
    bool methodLiteral(std::string_view name);
    // Headers.
    bool Allow_Events();
    bool Call_ID();
    bool Contact();
    bool contact_param();
    bool name_addr();
    bool addr_spec();
    bool display_name();
    bool contact_params();
    bool c_p_q();
    bool c_p_expires();
    bool delta_seconds();
    bool qvalue();
    bool generic_param();
    bool gen_value(GrammarValue& out);
    bool Content_Disposition();
    bool disp_type();
    bool disp_param();
    bool handling_param();
    bool Content_Encoding();
    bool Content_Length();
    bool Content_Type();
    bool media_type();
    bool m_type();
    bool discrete_type();
    bool composite_type();
    bool extension_token();
    bool x_token();
    bool m_subtype();
    bool m_parameter();
    bool m_value();
    bool CSeq();
    bool CSeq_value();
    bool Expires();
    bool Event();
    bool event_type();
    bool From();
    bool from_param();
    bool tag_param();
    bool Max_Forwards();
    bool Min_Expires();
    bool Name_Addr_Header();
    bool Proxy_Authenticate();
    bool challenge();
    bool other_challenge();
    bool auth_param();
    bool digest_cln();
    bool realm();
    bool realm_value();
    bool domain();
    bool nonce();
    bool nonce_value();
    bool opaque();
    bool stale();
    bool algorithm();
    bool qop_options();
    bool qop_value();
    bool Proxy_Require();
    bool Record_Route();
    bool rec_route();
    bool Reason();
    bool reason_param();
    bool reason_cause();
    bool Require();
    bool Route();
    bool route_param();
    bool rr_param();
    bool Subscription_State();
    bool substate_value();
    bool subexp_params();
    bool event_reason_value();
    bool Subject();
    bool Supported();
    bool option_tag();
    bool To();
    bool to_param();
    bool Via();
    bool via_param();
    bool via_params();
    bool via_ttl();
    bool via_maddr();
    bool via_received();
    bool via_branch();
    bool response_port();
    bool sent_protocol();
    bool protocol_name();
    bool transport();
    bool sent_by();
    bool via_host();
    bool via_port();
    bool WWW_Authenticate();
    bool Session_Expires();
    bool s_e_expires();
    bool s_e_params();
    bool s_e_refresher();
    bool extension_header();
    bool header_value();
    bool message_body();
    bool uuid_URI();
    bool uuid();
    bool hex4();
    bool hex8();
    bool hex12();
    bool Refer_To();
    bool Replaces();
    bool call_id();
    bool replaces_param();
    bool to_tag();
    bool from_tag();
    bool early_flag();
    std::shared_ptr<NameAddrHeader> buildNameAddr(bool moveUri, bool inSlot = false,
                                                  std::size_t moreParams = 0,
                                                  bool moveParams = false);
    // Steps the header rules share (grammar_header_rules.cpp).
    bool address();
    template <bool WithTag>
    bool nameAddrResult();
    void pushHeaderValue(int start);
    template <Rule Head, Rule Param>
    bool listedValue();
    inline bool tokenValue(int nameStart, std::optional<std::string>& field);
    bool decimal(std::int64_t& out);

    // The input from the cursor on.
    std::string_view restOfInput() const {
        return {reinterpret_cast<const char*>(_bytes) + _cursor,
                static_cast<std::size_t>(_inputLen - _cursor)};
    }

    const unsigned char* _bytes = nullptr;
    int _inputLen = 0;
    int _cursor = 0;
    bool _telAllowed = false;  // inside From or To, where a telephone URI may stand
    // Inside From, To or Contact, where an absolute URI of another scheme may stand.
    bool _absoluteAllowed = false;
    int _ch = -1;
    int _startPos = 0;
    int _failPos = -1;
    int _startRule = -1;
    std::array<MemoSlotState, kMemoCount> _memo{};
    // Kept results per slot, allocated when a rule first stores one.
    std::unique_ptr<std::array<std::vector<MemoEntry>, kMemoCount>> _memoTables;
    std::uint32_t _memoTouched = 0;  // slots to clear on the next reset
    bool _startIsSipUri = false;
    // A SIP URI read but not built (buildListValues off): its element still ends there.
    bool _uriSkipped = false;
    std::string _spareHost;  // its host's storage, for the next host read
    ParsedData _data;
    std::shared_ptr<ParsedData> _handedOut;
    // Set while a URI parameter reads a method or host, so the request's own fields keep theirs.
    bool _inUriParam = false;
    GrammarValue _result;  // the value of the start rule, for rules whose value is not a span
};

}  // namespace vennari::sip
