#include "app/sip/syntax/grammar_parser.h"

#include <cstring>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser_memo.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/syntax/uri_escaping.h"

namespace vennari::sip {
namespace {

// What a start rule gives back: its matched text, the record, a value its action built, a
// number, or a few shaped results.
enum class Result : std::uint8_t {
    Span,
    Null,
    Record,
    Built,
    Int,
    HeaderValues,
    HostMap,
    DisplayName,
    User,
    Algorithm,
    Qop,
    Space,
    OptionalSpace,
    OptionalSpan,
    Real,
    Bytes,
    Punct,
    Protocol
};

struct StartRule {
    std::string_view name;
    bool (GrammarParser::*rule)();
    Result result;
};

}  // namespace

// Defined here so that the table can name the private rules.
struct GrammarParserTable {
    static const std::vector<StartRule>& rules();
};

const std::vector<StartRule>& GrammarParserTable::rules() {
    using P = GrammarParser;
    using R = Result;
    static const std::vector<StartRule> table = {
        {"CRLF", &P::CRLF, R::Span},
        {"DIGIT", &P::DIGIT, R::Span},
        {"ALPHA", &P::ALPHA, R::Span},
        {"HEXDIG", &P::HEXDIG, R::Span},
        {"WSP", &P::WSP, R::Span},
        {"OCTET", &P::OCTET, R::Bytes},
        {"DQUOTE", &P::DQUOTE, R::Span},
        {"SP", &P::SP, R::Span},
        {"HTAB", &P::HTAB, R::Span},
        {"alphanum", &P::alphanum, R::Span},
        {"reserved", &P::reserved, R::Span},
        {"unreserved", &P::unreserved, R::Span},
        {"mark", &P::mark, R::Span},
        {"escaped", &P::escaped, R::Span},
        {"LWS", &P::LWS, R::Space},
        {"SWS", &P::SWS, R::OptionalSpace},
        {"HCOLON", &P::HCOLON, R::Span},
        {"TEXT_UTF8_TRIM", &P::TEXT_UTF8_TRIM, R::Span},
        {"TEXT_UTF8char", &P::TEXT_UTF8char, R::Bytes},
        {"UTF8_NONASCII", &P::UTF8_NONASCII, R::Bytes},
        {"UTF8_CONT", &P::UTF8_CONT, R::Bytes},
        {"LHEX", &P::LHEX, R::Span},
        {"token", &P::token, R::Span},
        {"token_nodot", &P::token_nodot, R::Span},
        {"separators", &P::separators, R::Span},
        {"word", &P::word, R::Span},
        {"STAR", &P::STAR, R::Punct},
        {"SLASH", &P::SLASH, R::Punct},
        {"EQUAL", &P::EQUAL, R::Punct},
        {"LPAREN", &P::LPAREN, R::Punct},
        {"RPAREN", &P::RPAREN, R::Punct},
        {"RAQUOT", &P::RAQUOT, R::Punct},
        {"LAQUOT", &P::LAQUOT, R::Punct},
        {"COMMA", &P::COMMA, R::Punct},
        {"SEMI", &P::SEMI, R::Punct},
        {"COLON", &P::COLON, R::Punct},
        {"LDQUOT", &P::LDQUOT, R::Punct},
        {"RDQUOT", &P::RDQUOT, R::Punct},
        {"comment", &P::comment, R::Span},
        {"ctext", &P::ctext, R::Span},
        {"quoted_string", &P::quoted_string, R::Built},
        {"quoted_string_clean", &P::quoted_string_clean, R::Built},
        {"qdtext", &P::qdtext, R::Span},
        {"quoted_pair", &P::quoted_pair, R::Span},
        {"SIP_URI_noparams", &P::SIP_URI_noparams, R::Span},
        {"SIP_URI", &P::SIP_URI, R::Built},
        {"uri_scheme", &P::uri_scheme, R::Null},
        {"uri_scheme_sips", &P::uri_scheme_sips, R::Null},
        {"uri_scheme_sip", &P::uri_scheme_sip, R::Null},
        {"userinfo", &P::userinfo, R::User},
        {"user", &P::user, R::Span},
        {"user_unreserved", &P::user_unreserved, R::Span},
        {"password", &P::password, R::Span},
        {"hostport", &P::hostport, R::Span},
        {"host", &P::host, R::HostMap},
        {"hostname", &P::hostname, R::HostMap},
        {"domainlabel", &P::domainlabel, R::Span},
        {"toplabel", &P::toplabel, R::Span},
        {"IPv6reference", &P::IPv6reference, R::HostMap},
        {"IPv6address", &P::IPv6address, R::HostMap},
        {"h16", &P::h16, R::Span},
        {"ls32", &P::ls32, R::Span},
        {"IPv4address", &P::IPv4address, R::HostMap},
        {"dec_octet", &P::dec_octet, R::Span},
        {"port", &P::port, R::Null},
        {"uri_parameters", &P::uri_parameters, R::Span},
        {"uri_parameter", &P::uri_parameter, R::Null},
        {"transport_param", &P::transport_param, R::Null},
        {"user_param", &P::user_param, R::Null},
        {"method_param", &P::method_param, R::Null},
        {"ttl_param", &P::ttl_param, R::Null},
        {"maddr_param", &P::maddr_param, R::Null},
        {"lr_param", &P::lr_param, R::Span},
        {"other_param", &P::other_param, R::Null},
        {"pname", &P::pname, R::Span},
        {"pvalue", &P::pvalue, R::Span},
        {"paramchar", &P::paramchar, R::Span},
        {"param_unreserved", &P::param_unreserved, R::Span},
        {"headers", &P::headers, R::Span},
        {"header", &P::header, R::Null},
        {"hname", &P::hname, R::Span},
        {"hvalue", &P::hvalue, R::Span},
        {"hnv_unreserved", &P::hnv_unreserved, R::Span},
        {"Request_Response", &P::Request_Response, R::Record},
        {"Request_Line", &P::Request_Line, R::Record},
        {"Request_URI", &P::Request_URI, R::Span},
        {"absoluteURI", &P::absoluteURI, R::Record},
        {"hier_part", &P::hier_part, R::Span},
        {"net_path", &P::net_path, R::Span},
        {"abs_path", &P::abs_path, R::Span},
        {"opaque_part", &P::opaque_part, R::Span},
        {"uric", &P::uric, R::Span},
        {"uric_no_slash", &P::uric_no_slash, R::Span},
        {"path_segments", &P::path_segments, R::Span},
        {"segment", &P::segment, R::Span},
        {"param", &P::param, R::Span},
        {"pchar", &P::pchar, R::Span},
        {"scheme", &P::scheme, R::Span},
        {"authority", &P::authority, R::Span},
        {"srvr", &P::srvr, R::Span},
        {"reg_name", &P::reg_name, R::Span},
        {"query", &P::query, R::Span},
        {"SIP_Version", &P::SIP_Version, R::Span},
        {"INVITEm", &P::Method, R::Span},
        {"ACKm", &P::Method, R::Span},
        {"OPTIONSm", &P::Method, R::Span},
        {"BYEm", &P::Method, R::Span},
        {"CANCELm", &P::Method, R::Span},
        {"REGISTERm", &P::Method, R::Span},
        {"SUBSCRIBEm", &P::Method, R::Span},
        {"NOTIFYm", &P::Method, R::Span},
        {"REFERm", &P::Method, R::Span},
        {"Method", &P::Method, R::Span},
        {"Status_Line", &P::Status_Line, R::Record},
        {"Status_Code", &P::Status_Code, R::Int},
        {"extension_code", &P::extension_code, R::Span},
        {"Reason_Phrase", &P::Reason_Phrase, R::Span},
        {"Allow_Events", &P::Allow_Events, R::Span},
        {"Call_ID", &P::Call_ID, R::Span},
        {"Contact", &P::Contact, R::HeaderValues},
        {"contact_param", &P::contact_param, R::Span},
        {"name_addr", &P::name_addr, R::Span},
        {"display_name", &P::display_name, R::DisplayName},
        {"contact_params", &P::contact_params, R::Null},
        {"c_p_q", &P::c_p_q, R::Null},
        {"c_p_expires", &P::c_p_expires, R::Null},
        {"delta_seconds", &P::delta_seconds, R::Int},
        {"qvalue", &P::qvalue, R::Real},
        {"generic_param", &P::generic_param, R::Null},
        {"gen_value", &P::token, R::Span},
        {"Content_Disposition", &P::Content_Disposition, R::Span},
        {"disp_type", &P::disp_type, R::Span},
        {"disp_param", &P::disp_param, R::Null},
        {"handling_param", &P::handling_param, R::Span},
        {"Content_Encoding", &P::Content_Encoding, R::Span},
        {"Content_Length", &P::Content_Length, R::Int},
        {"Content_Type", &P::Content_Type, R::Span},
        {"media_type", &P::media_type, R::Span},
        {"m_type", &P::m_type, R::Span},
        {"discrete_type", &P::discrete_type, R::Span},
        {"composite_type", &P::composite_type, R::Span},
        {"extension_token", &P::extension_token, R::Span},
        {"x_token", &P::x_token, R::Span},
        {"m_subtype", &P::m_subtype, R::Span},
        {"m_parameter", &P::m_parameter, R::Span},
        {"m_value", &P::m_value, R::Span},
        {"CSeq", &P::CSeq, R::Record},
        {"CSeq_value", &P::CSeq_value, R::Null},
        {"Expires", &P::Expires, R::Int},
        {"Event", &P::Event, R::Record},
        {"event_type", &P::event_type, R::Built},
        {"From", &P::From, R::Built},
        {"from_param", &P::from_param, R::Null},
        {"tag_param", &P::tag_param, R::Null},
        {"Max_Forwards", &P::Max_Forwards, R::Int},
        {"Min_Expires", &P::Min_Expires, R::Int},
        {"Name_Addr_Header", &P::Name_Addr_Header, R::Built},
        {"Proxy_Authenticate", &P::Proxy_Authenticate, R::Record},
        {"challenge", &P::challenge, R::Record},
        {"other_challenge", &P::other_challenge, R::Record},
        {"auth_param", &P::auth_param, R::Null},
        {"digest_cln", &P::digest_cln, R::Span},
        {"realm", &P::realm, R::Span},
        {"realm_value", &P::realm_value, R::Built},
        {"domain", &P::domain, R::Span},
        {"URI", &P::URI_rule, R::Span},
        {"nonce", &P::nonce, R::Span},
        {"nonce_value", &P::nonce_value, R::Built},
        {"opaque", &P::opaque, R::Built},
        {"stale", &P::stale, R::Span},
        {"algorithm", &P::algorithm, R::Algorithm},
        {"qop_options", &P::qop_options, R::Span},
        {"qop_value", &P::qop_value, R::Qop},
        {"Proxy_Require", &P::Proxy_Require, R::Span},
        {"Record_Route", &P::Record_Route, R::HeaderValues},
        {"rec_route", &P::rec_route, R::Span},
        {"Reason", &P::Reason, R::Record},
        {"reason_param", &P::reason_param, R::Null},
        {"reason_cause", &P::reason_cause, R::Null},
        {"Require", &P::Require, R::Span},
        {"Route", &P::Route, R::Span},
        {"route_param", &P::route_param, R::Span},
        {"Subscription_State", &P::Subscription_State, R::Record},
        {"substate_value", &P::substate_value, R::Span},
        {"subexp_params", &P::subexp_params, R::Record},
        {"event_reason_value", &P::event_reason_value, R::Span},
        {"Subject", &P::Subject, R::OptionalSpan},
        {"Supported", &P::Supported, R::OptionalSpan},
        {"To", &P::To, R::Built},
        {"to_param", &P::to_param, R::Null},
        {"Via", &P::Via, R::Record},
        {"via_param", &P::via_param, R::Span},
        {"via_params", &P::via_params, R::Null},
        {"via_ttl", &P::via_ttl, R::Null},
        {"via_maddr", &P::via_maddr, R::Null},
        {"via_received", &P::via_received, R::Null},
        {"via_branch", &P::via_branch, R::Span},
        {"response_port", &P::response_port, R::Null},
        {"sent_protocol", &P::sent_protocol, R::Span},
        {"protocol_name", &P::protocol_name, R::Protocol},
        {"transport", &P::transport, R::Null},
        {"sent_by", &P::sent_by, R::Span},
        {"via_host", &P::via_host, R::HostMap},
        {"via_port", &P::via_port, R::Int},
        {"ttl", &P::ttl, R::Int},
        {"WWW_Authenticate", &P::WWW_Authenticate, R::Record},
        {"Session_Expires", &P::Session_Expires, R::Record},
        {"s_e_expires", &P::s_e_expires, R::Null},
        {"s_e_params", &P::s_e_params, R::Null},
        {"s_e_refresher", &P::s_e_refresher, R::Null},
        {"extension_header", &P::extension_header, R::Span},
        {"header_value", &P::header_value, R::Bytes},
        {"message_body", &P::message_body, R::Bytes},
        {"uuid_URI", &P::uuid_URI, R::Span},
        {"uuid", &P::uuid, R::Null},
        {"hex4", &P::hex4, R::Span},
        {"hex8", &P::hex8, R::Span},
        {"hex12", &P::hex12, R::Span},
        {"Refer_To", &P::Refer_To, R::Built},
        {"Replaces", &P::Replaces, R::Record},
        {"call_id", &P::call_id, R::Span},
        {"replaces_param", &P::replaces_param, R::Null},
        {"to_tag", &P::to_tag, R::Null},
        {"from_tag", &P::from_tag, R::Null},
        {"early_flag", &P::early_flag, R::Span},
    };
    return table;
}

namespace {
// Whether a byte of the text is outside ASCII, eight bytes at a time: most matched text is
// ASCII and needs no UTF-8 check.
bool hasNonAscii(std::string_view text) {
    const char* p = text.data();
    std::size_t n = text.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if (word & 0x8080808080808080ull)
            return true;
    }
    for (; n > 0; ++p, --n)
        if (static_cast<unsigned char>(*p) >= 0x80)
            return true;
    return false;
}

// The table, looked up once (each parse reads it twice).
const std::vector<StartRule>& startRules() {
    static const std::vector<StartRule>& table = GrammarParserTable::rules();
    return table;
}

int findStartRule(std::string_view name) {
    static const std::unordered_map<std::string_view, int> index = [] {
        std::unordered_map<std::string_view, int> m;
        const auto& rules = GrammarParserTable::rules();
        for (std::size_t i = 0; i < rules.size(); ++i)
            m.emplace(rules[i].name, static_cast<int>(i));
        return m;
    }();
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}
}  // namespace

const std::vector<std::string_view>& GrammarParser::startRuleNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> n;
        for (const auto& r : GrammarParserTable::rules())
            n.push_back(r.name);
        return n;
    }();
    return names;
}

GrammarParser::GrammarParser() = default;

void GrammarParser::reset() {
    _cursor = 0;
    for (std::uint32_t touched = _memoTouched; touched; touched &= touched - 1) {
        auto& slot = _memo[static_cast<std::size_t>(__builtin_ctz(touched))];
        slot.lastPosPlus1 = 0;
        slot.enabled = false;
        if (_memoTables)
            (*_memoTables)[static_cast<std::size_t>(__builtin_ctz(touched))].clear();
    }
    _memoTouched = 0;
    _ch = -1;
    _startPos = 0;
    _failPos = -1;
    if (_cursor < _inputLen)
        _ch = _bytes[0];
    success = true;
}

std::int64_t GrammarParser::parseInt(std::string_view text) {
    if (text.empty())
        return 0;
    // Up to 18 digits cannot overflow: the usual lengths, counts and sequence numbers.
    if (text.size() <= 18 && text[0] >= '0' && text[0] <= '9') {
        std::int64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return 0;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    std::size_t i = 0;
    bool negative = false;
    if (text[0] == '-' || text[0] == '+') {
        negative = text[0] == '-';
        i = 1;
        if (text.size() == 1)
            return 0;
    }
    std::uint64_t value = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (__builtin_mul_overflow(value, 10u, &value) ||
            __builtin_add_overflow(value, digit, &value) || value > limit)
            return 0;
    }
    if (negative)
        return value == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                 : -static_cast<std::int64_t>(value);
    return static_cast<std::int64_t>(value);
}

int GrammarParser::ruleIndex(std::string_view startRule) {
    return findStartRule(startRule);
}

GrammarValue GrammarParser::parse(std::string_view input, int ruleIndex) {
    beginAt(input, ruleIndex);
    return runStartRule(ruleIndex);
}

void GrammarParser::beginAt(std::string_view input, int index) {
    if (_handedOut) {
        _data = *_handedOut;
        _handedOut.reset();
    }
    _bytes = reinterpret_cast<const unsigned char*>(input.data());
    _inputLen = static_cast<int>(input.size());
    reset();
    if (index < 0 || index >= static_cast<int>(startRules().size()))
        throw std::invalid_argument("Invalid rule index.");
    _startRule = index;
    static const int sipUri = findStartRule("SIP_URI");
    _startIsSipUri = index == sipUri;
}

void GrammarParser::beginFresh(std::string_view input, int index) {
    _handedOut.reset();  // a record handed out belongs to its caller now
    _data.clear();
    _uriSkipped = false;
    _memoValue = 0;
    beginAt(input, index);
}

bool GrammarParser::matchesWhole(std::string_view input, int ruleIndex) {
    try {
        return matchFresh(input, ruleIndex) && _cursor == static_cast<int>(input.size()) &&
               (!hasNonAscii(input) || isValidUtf8(input));
    } catch (const GrammarFormatError&) {
        return false;
    }
}

GrammarValue GrammarParser::parseFresh(std::string_view input, int ruleIndex) {
    beginFresh(input, ruleIndex);
    return runStartRule(ruleIndex);
}

bool GrammarParser::matchFresh(std::string_view input, int ruleIndex) {
    beginFresh(input, ruleIndex);
    runStartRule(ruleIndex, false);
    return success;
}

void GrammarParser::begin(std::string_view input, std::string_view startRule, int& index) {
    if (_handedOut) {
        _data = *_handedOut;  // a reused parser keeps the values of its earlier parse
        _handedOut.reset();
    }
    _bytes = reinterpret_cast<const unsigned char*>(input.data());
    _inputLen = static_cast<int>(input.size());
    reset();
    index = findStartRule(startRule);
    if (index < 0)
        throw std::invalid_argument("Invalid rule name: " + std::string(startRule) + ".");
    _startRule = index;
    _startIsSipUri = startRule == "SIP_URI";
}

GrammarValue GrammarParser::parse(std::string_view input, std::string_view startRule) {
    int index = -1;
    begin(input, startRule, index);
    return runStartRule(index);
}

bool GrammarParser::match(std::string_view input, std::string_view startRule) {
    int index = -1;
    begin(input, startRule, index);
    runStartRule(index, false);
    return success;
}

GrammarValue GrammarParser::runRuleAt(std::string_view startRule, int position) {
    const int index = findStartRule(startRule);
    if (index < 0)
        throw std::invalid_argument("Invalid rule name: " + std::string(startRule) + ".");
    restore(position);
    return runStartRule(index);
}

GrammarValue GrammarParser::runStartRule(int index, bool buildValue) {
    const StartRule& rule = startRules()[static_cast<std::size_t>(index)];
    _result = GrammarValue{};
    const int start = _cursor;
    success = (this->*rule.rule)();
    if (!success || !buildValue)
        return GrammarValue{};
    auto hostMap = [this] {
        auto m = std::make_shared<GrammarMap>();
        m->set("host_type", _data.host_type ? GrammarValue(*_data.host_type) : GrammarValue{});
        m->set("host", _data.host ? GrammarValue(*_data.host) : GrammarValue{});
        return GrammarValue(std::move(m));
    };
    switch (rule.result) {
        case Result::Span:
            return textFrom(start);
        case Result::Null:
            return GrammarValue{};
        case Result::Record:
            // The record is handed to the caller; the parser keeps reading it through data().
            _handedOut = std::make_shared<ParsedData>(std::move(_data));
            return GrammarValue(_handedOut);
        case Result::Built:
            return std::move(_result);
        case Result::Int:
            return GrammarValue(_memoValue);
        case Result::HeaderValues: {
            auto list = std::make_shared<GrammarList>();
            list->reserve(_data.header_values.size());
            for (const auto& entry : _data.header_values) {
                auto m = std::make_shared<GrammarMap>();
                m->set("raw", std::string(reinterpret_cast<const char*>(_bytes) + entry.offset,
                                          entry.length));
                m->set("parsed", entry.parsed ? GrammarValue(entry.parsed) : GrammarValue{});
                list->push_back(GrammarValue(std::move(m)));
            }
            return GrammarValue(std::move(list));
        }
        case Result::HostMap:
            return hostMap();
        case Result::DisplayName:
            return _data.display_name ? GrammarValue(*_data.display_name) : GrammarValue{};
        case Result::User:
            return _data.user ? GrammarValue(*_data.user) : GrammarValue{};
        case Result::Algorithm:
            return _data.algorithm ? GrammarValue(*_data.algorithm) : GrammarValue{};
        case Result::Qop: {
            auto list = std::make_shared<GrammarList>();
            for (const auto& q : _data.qop)
                list->push_back(GrammarValue(q));
            return GrammarValue(std::move(list));
        }
        case Result::Space:
            return GrammarValue(" ");
        case Result::Punct: {
            // The separator itself, without the white space around it.
            for (int i = start; i < _cursor; ++i)
                if (_bytes[i] != ' ' && _bytes[i] != '\t' && _bytes[i] != '\r' && _bytes[i] != '\n')
                    return GrammarValue(std::string(1, static_cast<char>(_bytes[i])));
            return GrammarValue{};
        }
        case Result::Protocol:
            return _data.protocol ? GrammarValue(*_data.protocol) : GrammarValue{};
        case Result::OptionalSpace:
            return _cursor > start ? GrammarValue(" ") : GrammarValue{};
        case Result::OptionalSpan:
            return _cursor > start ? GrammarValue(textFrom(start)) : GrammarValue{};
        case Result::Real:
            return GrammarValue(std::strtod(std::string(spanFrom(start)).c_str(), nullptr));
        case Result::Bytes: {
            // One one-character text per byte: the byte read as the character of that code.
            auto list = std::make_shared<GrammarList>();
            for (int i = start; i < _cursor; ++i) {
                const auto b = _bytes[i];
                std::string s;
                if (b < 0x80)
                    s.push_back(static_cast<char>(b));
                else {
                    s.push_back(static_cast<char>(0xC0 | (b >> 6)));
                    s.push_back(static_cast<char>(0x80 | (b & 0x3F)));
                }
                list->push_back(GrammarValue(std::move(s)));
            }
            return GrammarValue(std::move(list));
        }
    }
    return GrammarValue{};
}

bool GrammarParser::matchLiteralRest(std::string_view literal) {
    const auto n = static_cast<int>(literal.size());
    if (_cursor + n > _inputLen)
        return false;
    const unsigned char* text = _bytes + _cursor;
    for (int i = 1; i < n; ++i) {  // the first byte was compared inline
        const unsigned a = text[i];
        const unsigned b = static_cast<unsigned char>(literal[static_cast<std::size_t>(i)]);
        // Equal, or the same ASCII letter in the other case.
        if (a != b && ((a | 0x20u) != (b | 0x20u) || (b | 0x20u) - 'a' > 'z' - 'a'))
            return false;
    }
    advance(n);
    return true;
}

bool GrammarParser::matchExact(std::string_view literal) {
    const auto n = static_cast<int>(literal.size());
    if (_cursor + n > _inputLen)
        return false;
    if (std::string_view(reinterpret_cast<const char*>(_bytes) + _cursor, literal.size()) !=
        literal)
        return false;
    advance(n);
    return true;
}

void GrammarParser::checkText(int start) const {
    const std::string_view span = spanFrom(start);
    if (hasNonAscii(span) && !isValidUtf8(span))
        throw GrammarFormatError("matched text is not well-formed UTF-8");
}

void GrammarParser::assignText(std::optional<std::string>& field, int start) {
    const std::string_view span = spanFrom(start);
    if (hasNonAscii(span) && !isValidUtf8(span))
        throw GrammarFormatError("matched text is not well-formed UTF-8");
    // Reuses the field's buffer where it can.
    if (field)
        field->assign(span);
    else
        field.emplace(span);
}

std::string GrammarParser::textFrom(int start) const {
    const std::string_view span = spanFrom(start);
    if (hasNonAscii(span) && !isValidUtf8(span))
        throw GrammarFormatError("matched text is not well-formed UTF-8");
    return std::string(span);
}

}  // namespace vennari::sip

namespace vennari::sip {

GrammarValue Grammar::parse(std::string_view input, std::string_view startRule) {
    GrammarParser parser;
    GrammarValue value = parser.parse(input, startRule);
    if (!parser.success)
        throw GrammarFormatError();
    return value;
}

std::optional<GrammarValue> Grammar::tryParse(std::string_view input, int ruleIndex) {
    GrammarParser parser;
    try {
        GrammarValue value = parser.parse(input, ruleIndex);
        if (!parser.success)
            return std::nullopt;
        return value;
    } catch (const GrammarFormatError&) {
        return std::nullopt;
    }
}

std::optional<GrammarValue> Grammar::tryParse(std::string_view input, std::string_view startRule) {
    GrammarParser parser;
    try {
        GrammarValue value = parser.parse(input, startRule);
        if (!parser.success)
            return std::nullopt;
        return value;
    } catch (const GrammarFormatError&) {
        return std::nullopt;
    }
}

}  // namespace vennari::sip
