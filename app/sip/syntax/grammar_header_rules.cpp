// Header-value rules: name-addresses (From, To, Contact, Route, Record-Route, Refer-To), Via,
// CSeq, Call-ID, the content headers, Event, session timers, Replaces, option tags, Reason and
// Subscription-State, and the generic parameter they share.
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/grammar_parser_memo.h"
#include "app/sip/syntax/name_addr_header.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip {

using namespace chars;

// A name-address from the record's uri, display_name and params; null when there is no URI.
std::shared_ptr<NameAddrHeader> GrammarParser::buildNameAddr(bool moveUri) {
    if (!_data.uri)
        return nullptr;
    auto header = moveUri
                      ? std::make_shared<NameAddrHeader>(std::move(*_data.uri), _data.display_name)
                      : std::make_shared<NameAddrHeader>(*_data.uri, _data.display_name);
    if (_data.params)
        for (const auto& [k, v] : *_data.params)
            header->setParam(k, v.isNull() ? std::nullopt : std::optional<std::string>(v.toText()));
    if (moveUri)
        _data.uri.reset();
    return header;
}

// ---- name-address forms ----

bool GrammarParser::name_addr() {
    return memo(kMemoNameAddr, [this] {
        const int p = _cursor;
        display_name();
        if (!(LAQUOT() && SIP_URI() && RAQUOT()))
            return fail(p);
        return true;
    });
}
bool GrammarParser::addr_spec() {
    return memo(kMemoAddrSpec, [this] { return SIP_URI_noparams(); });
}
bool GrammarParser::display_name() {
    return memo(kMemoDisplayName, [this] {
        const int p = _cursor;
        while (LWS()) {
        }
        std::string name;
        const int t = _cursor;
        if (token()) {
            name = textFrom(t);
            for (;;) {
                const int q = _cursor;
                if (!LWS())
                    break;
                const int w = _cursor;
                if (!token()) {
                    restore(q);
                    break;
                }
                name += ' ';
                name += spanFrom(w);
            }
        } else if (quoted_string_clean()) {
            name = std::move(*std::get_if<std::string>(&_result.v));
        } else {
            return fail(p);
        }
        while (LWS()) {
        }
        _data.display_name = std::move(name);
        return true;
    });
}

bool GrammarParser::From() {
    const int p = _cursor;
    if (!(addr_spec() || name_addr()))
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && from_param())) {
            restore(q);
            break;
        }
    }
    auto header = buildNameAddr(true);
    if (!header) {
        _result = GrammarValue(-1);
        return true;
    }
    if (_data.tag)
        header->setParam("tag", *_data.tag);
    _result = GrammarValue(std::move(header));
    return true;
}
bool GrammarParser::from_param() {
    return tag_param() || generic_param();
}
bool GrammarParser::To() {
    return From();
}  // the To grammar is the From grammar with to_param
bool GrammarParser::to_param() {
    return tag_param() || generic_param();
}
bool GrammarParser::tag_param() {
    return memo(kMemoTagParam, [this] {
        const int p = _cursor;
        if (!(matchLiteral("tag") && EQUAL()))
            return fail(p);
        const int t = _cursor;
        if (!token())
            return fail(p);
        assignText(_data.tag, t);
        return true;
    });
}

bool GrammarParser::Name_Addr_Header() {
    const int p = _cursor;
    while (display_name()) {
    }
    if (!(LAQUOT() && SIP_URI() && RAQUOT()))
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && generic_param())) {
            restore(q);
            break;
        }
    }
    auto header = buildNameAddr(true);
    _result = header ? GrammarValue(std::move(header)) : GrammarValue(-1);
    return true;
}

bool GrammarParser::Refer_To() {
    const int p = _cursor;
    if (!(addr_spec() || name_addr()))
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && generic_param())) {
            restore(q);
            break;
        }
    }
    auto header = buildNameAddr(true);
    _result = header ? GrammarValue(std::move(header)) : GrammarValue(-1);
    return true;
}

bool GrammarParser::Contact() {
    if (STAR())
        return true;
    const int p = _cursor;
    if (!contact_param())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && contact_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::contact_param() {
    return memo(kMemoContactParam, [this] {
        const int p = _cursor;
        if (!(addr_spec() || name_addr()))
            return fail(p);
        for (;;) {
            const int q = _cursor;
            if (!(SEMI() && contact_params())) {
                restore(q);
                break;
            }
        }
        std::shared_ptr<NameAddrHeader> header;
        if (_data.uri) {
            header = buildNameAddr(true);
            _data.uri.reset();
            _data.display_name.reset();
            _data.params.reset();
        }
        checkText(p);  // the element's text must be well-formed
        _data.header_values.push_back(HeaderValueEntry{
            static_cast<std::size_t>(p), static_cast<std::size_t>(_cursor - p), std::move(header)});
        return true;
    });
}
bool GrammarParser::contact_params() {
    return c_p_q() || c_p_expires() || generic_param();
}
bool GrammarParser::c_p_q() {
    const int p = _cursor;
    if (!(matchLiteral("q") && EQUAL()))
        return fail(p);
    const int v = _cursor;
    if (!qvalue())
        return fail(p);
    _data.ensureParams().set("q",
                             GrammarValue(std::strtod(std::string(spanFrom(v)).c_str(), nullptr)));
    return true;
}
bool GrammarParser::c_p_expires() {
    const int p = _cursor;
    if (!(matchLiteral("expires") && EQUAL() && delta_seconds()))
        return fail(p);
    _data.ensureParams().set("expires", GrammarValue(_memoValue));
    return true;
}
bool GrammarParser::qvalue() {
    if (!matchChar('0'))
        return false;
    const int q = _cursor;
    if (matchChar('.')) {
        for (int i = 0; i < 3 && DIGIT(); ++i) {
        }
    } else {
        restore(q);
    }
    return true;
}
bool GrammarParser::delta_seconds() {
    return memo(kMemoDeltaSeconds, [this] {
        const int p = _cursor;
        if (!DIGIT())
            return false;
        while (DIGIT()) {
        }
        _memoValue = parseInt(spanFrom(p));
        return true;
    });
}

bool GrammarParser::generic_param() {
    return memo(kMemoGenericParam, [this] {
        const int p = _cursor;
        if (!token())
            return false;
        std::string name = lowerCopy(spanFrom(p));
        GrammarValue value;
        const int q = _cursor;
        if (!(EQUAL() && gen_value(value))) {
            restore(q);
            value = GrammarValue{};
        }
        if (name == "branch" && !value.isNull())
            _data.branch = value.toText();
        _data.ensureParams().set(std::move(name), std::move(value));
        return true;
    });
}
bool GrammarParser::gen_value(GrammarValue& out) {
    const int p = _cursor;
    if (token()) {
        out = GrammarValue(textFrom(p));
        return true;
    }
    if (host()) {
        auto m = std::make_shared<GrammarMap>();
        m->set("host_type", _data.host_type ? GrammarValue(*_data.host_type) : GrammarValue{});
        m->set("host", _data.host ? GrammarValue(*_data.host) : GrammarValue{});
        out = GrammarValue(std::move(m));
        return true;
    }
    if (quoted_string()) {
        out = std::move(_result);
        return true;
    }
    return false;
}

// ---- Route and Record-Route ----

bool GrammarParser::Route() {
    const int p = _cursor;
    if (!route_param())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && route_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::route_param() {
    return memo(kMemoRouteParam, [this] {
        const int p = _cursor;
        if (!name_addr())
            return fail(p);
        for (;;) {
            const int q = _cursor;
            if (!(SEMI() && rr_param())) {
                restore(q);
                break;
            }
        }
        return true;
    });
}
bool GrammarParser::rr_param() {
    return memo(kMemoRrParam, [this] { return generic_param(); });
}
bool GrammarParser::Record_Route() {
    const int p = _cursor;
    if (!rec_route())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && rec_route())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::rec_route() {
    return memo(kMemoRecRoute, [this] {
        const int p = _cursor;
        if (!name_addr())
            return fail(p);
        for (;;) {
            const int q = _cursor;
            if (!(SEMI() && rr_param())) {
                restore(q);
                break;
            }
        }
        std::shared_ptr<NameAddrHeader> header;
        if (_data.uri) {
            header = buildNameAddr(true);
            _data.uri.reset();
            _data.display_name.reset();
            _data.params.reset();
        }
        checkText(p);  // the element's text must be well-formed
        _data.header_values.push_back(HeaderValueEntry{
            static_cast<std::size_t>(p), static_cast<std::size_t>(_cursor - p), std::move(header)});
        return true;
    });
}

// ---- Via ----

bool GrammarParser::Via() {
    const int p = _cursor;
    if (!via_param())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && via_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::via_param() {
    return memo(kMemoViaParam, [this] {
        const int p = _cursor;
        if (!(sent_protocol() && LWS() && sent_by()))
            return fail(p);
        for (;;) {
            const int q = _cursor;
            if (!(SEMI() && via_params())) {
                restore(q);
                break;
            }
        }
        return true;
    });
}
bool GrammarParser::via_params() {
    return via_ttl() || via_maddr() || via_received() || via_branch() || response_port() ||
           generic_param();
}
bool GrammarParser::via_ttl() {
    const int p = _cursor;
    if (!(matchLiteral("ttl") && EQUAL() && ttl()))
        return fail(p);
    return true;
}
bool GrammarParser::via_maddr() {
    const int p = _cursor;
    if (!(matchLiteral("maddr") && EQUAL() && host()))
        return fail(p);
    return true;
}
bool GrammarParser::via_received() {
    const int p = _cursor;
    if (!(matchLiteral("received") && EQUAL() && (IPv4address() || IPv6address())))
        return fail(p);
    return true;
}
bool GrammarParser::via_branch() {
    const int p = _cursor;
    if (!(matchLiteral("branch") && EQUAL()))
        return fail(p);
    const int t = _cursor;
    if (!token())
        return fail(p);
    assignText(_data.branch, t);
    return true;
}
bool GrammarParser::response_port() {
    const int p = _cursor;
    if (!(matchLiteral("rport") && EQUAL()))
        return fail(p);
    for (int i = 0; i < 5 && DIGIT(); ++i) {
    }
    return true;
}
bool GrammarParser::sent_protocol() {
    const int p = _cursor;
    if (!(protocol_name() && SLASH() && token() && SLASH() && transport()))
        return fail(p);
    return true;
}
bool GrammarParser::protocol_name() {
    const int p = _cursor;
    if (matchLiteral("SIP")) {
        if (_data.protocol)
            _data.protocol->assign("SIP");
        else
            _data.protocol.emplace("SIP");
    } else if (token()) {
        assignText(_data.protocol, p);
    } else {
        return false;
    }
    return true;
}
bool GrammarParser::transport() {
    return matchLiteral("UDP") || matchLiteral("TCP") || matchLiteral("TLS") ||
           matchLiteral("SCTP") || other_transport();
}
bool GrammarParser::sent_by() {
    const int p = _cursor;
    if (!via_host())
        return fail(p);
    const int q = _cursor;
    if (!(COLON() && via_port()))
        restore(q);
    return true;
}
bool GrammarParser::via_host() {
    const int p = _cursor;
    if (!(IPv4address() || IPv6reference() || hostname()))
        return fail(p);
    assignText(_data.host, p);
    return true;
}
bool GrammarParser::via_port() {
    const int p = _cursor;
    for (int i = 0; i < 5 && DIGIT(); ++i) {
    }
    _memoValue = parseInt(spanFrom(p));
    _data.port = static_cast<int>(_memoValue);
    return true;
}

// ---- CSeq, Call-ID, Max-Forwards, Expires, Event, Allow-Events ----

bool GrammarParser::CSeq() {
    const int p = _cursor;
    if (!(CSeq_value() && LWS() && Method()))
        return fail(p);
    return true;
}
bool GrammarParser::CSeq_value() {
    const int p = _cursor;
    if (!DIGIT())
        return false;
    while (DIGIT()) {
    }
    _data.cseq = parseInt(spanFrom(p));
    return true;
}
bool GrammarParser::Call_ID() {
    if (!word())
        return false;
    const int q = _cursor;
    if (!(matchChar('@') && word()))
        restore(q);
    return true;
}
bool GrammarParser::Max_Forwards() {
    const int p = _cursor;
    if (!DIGIT())
        return false;
    while (DIGIT()) {
    }
    _memoValue = parseInt(spanFrom(p));
    return true;
}
bool GrammarParser::Expires() {
    return delta_seconds();
}
bool GrammarParser::Min_Expires() {
    return delta_seconds();
}
bool GrammarParser::Event() {
    const int p = _cursor;
    if (!event_type())
        return false;
    _data.event = lowerCopy(spanFrom(p));
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && generic_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::event_type() {
    const int p = _cursor;
    if (!token_nodot())
        return false;
    for (;;) {
        const int q = _cursor;
        if (!(matchChar('.') && token_nodot())) {
            restore(q);
            break;
        }
    }
    _result = GrammarValue(lowerCopy(textFrom(p)));
    return true;
}
bool GrammarParser::Allow_Events() {
    const int p = _cursor;
    if (!event_type())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && event_type())) {
            restore(q);
            break;
        }
    }
    return true;
}

// ---- content headers ----

bool GrammarParser::Content_Length() {
    return Max_Forwards();
}
bool GrammarParser::Content_Type() {
    return media_type();
}
bool GrammarParser::media_type() {
    const int p = _cursor;
    if (!(m_type() && SLASH() && m_subtype()))
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && m_parameter())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::m_type() {
    return discrete_type() || composite_type();
}
bool GrammarParser::discrete_type() {
    return matchLiteral("text") || matchLiteral("image") || matchLiteral("audio") ||
           matchLiteral("video") || matchLiteral("application") || matchLiteral("message") ||
           extension_token();
}
bool GrammarParser::composite_type() {
    return matchLiteral("message") || matchLiteral("multipart") || extension_token();
}
bool GrammarParser::extension_token() {
    return token() || x_token();
}
bool GrammarParser::x_token() {
    const int p = _cursor;
    if (!(matchLiteral("x-") && token()))
        return fail(p);
    return true;
}
bool GrammarParser::m_subtype() {
    return extension_token() || token();
}
bool GrammarParser::m_parameter() {
    const int p = _cursor;
    if (!(token() && EQUAL() && m_value()))
        return fail(p);
    return true;
}
bool GrammarParser::m_value() {
    return token() || quoted_string();
}
bool GrammarParser::Content_Encoding() {
    const int p = _cursor;
    if (!token())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && token())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::Content_Disposition() {
    const int p = _cursor;
    if (!disp_type())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && disp_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::disp_type() {
    return matchLiteral("render") || matchLiteral("session") || matchLiteral("icon") ||
           matchLiteral("alert") || token();
}
bool GrammarParser::disp_param() {
    return handling_param() || generic_param();
}
bool GrammarParser::handling_param() {
    const int p = _cursor;
    if (!(matchLiteral("handling") && EQUAL() &&
          (matchLiteral("optional") || matchLiteral("required") || token())))
        return fail(p);
    return true;
}

// ---- option tags, Subject, Subscription-State, Reason ----

bool GrammarParser::option_tag() {
    return token();
}
bool GrammarParser::Require() {
    const int p = _cursor;
    if (!option_tag())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(COMMA() && option_tag())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::Proxy_Require() {
    return Require();
}
bool GrammarParser::Supported() {
    Require();
    return true;
}
bool GrammarParser::Subject() {
    TEXT_UTF8_TRIM();
    return true;
}
bool GrammarParser::Subscription_State() {
    const int p = _cursor;
    if (!substate_value())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && subexp_params())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::substate_value() {
    const int p = _cursor;
    if (!(matchLiteral("active") || matchLiteral("pending") || matchLiteral("terminated") ||
          token()))
        return false;
    _data.state = textFrom(p);
    return true;
}
bool GrammarParser::subexp_params() {
    const int p = _cursor;
    if (matchLiteral("reason") && EQUAL() && event_reason_value())
        return true;
    restore(p);
    if (matchLiteral("expires") && EQUAL() && delta_seconds()) {
        _data.expires = _memoValue;
        return true;
    }
    restore(p);
    if (matchLiteral("retry_after") && EQUAL() && delta_seconds())
        return true;
    restore(p);
    return generic_param();
}
bool GrammarParser::event_reason_value() {
    return matchLiteral("deactivated") || matchLiteral("probation") || matchLiteral("rejected") ||
           matchLiteral("timeout") || matchLiteral("giveup") || matchLiteral("noresource") ||
           matchLiteral("invariant") || token();
}
bool GrammarParser::Reason() {
    const int p = _cursor;
    std::string protocol;
    if (matchLiteral("SIP"))
        protocol = "sip";
    else if (token())
        protocol = lowerCopy(spanFrom(p));
    else
        return false;
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && reason_param())) {
            restore(q);
            break;
        }
    }
    _data.protocol = std::move(protocol);
    GrammarMap& params = _data.ensureParams();
    if (GrammarValue* text = params.find("text")) {
        const std::string* t = text->text();
        if (t && !t->empty() && (*t)[0] == '"') {
            _data.text = t->size() >= 2 ? t->substr(1, t->size() - 2) : std::string();
            *text = GrammarValue{};
        }
    }
    return true;
}
bool GrammarParser::reason_param() {
    return reason_cause() || generic_param();
}
bool GrammarParser::reason_cause() {
    const int p = _cursor;
    if (!(matchLiteral("cause") && EQUAL() && DIGIT()))
        return fail(p);
    while (DIGIT()) {
    }
    return true;
}

// ---- session timers ----

bool GrammarParser::Session_Expires() {
    const int p = _cursor;
    if (!s_e_expires())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && s_e_params())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::s_e_expires() {
    if (!delta_seconds())
        return false;
    _data.expires = _memoValue;
    return true;
}
bool GrammarParser::s_e_params() {
    return s_e_refresher() || generic_param();
}
bool GrammarParser::s_e_refresher() {
    const int p = _cursor;
    if (!(matchLiteral("refresher") && EQUAL()))
        return fail(p);
    if (matchLiteral("uac"))
        _data.refresher = "uac";
    else if (matchLiteral("uas"))
        _data.refresher = "uas";
    else
        return fail(p);
    return true;
}

// ---- extension header, body, UUID ----

bool GrammarParser::extension_header() {
    const int p = _cursor;
    if (!(token() && HCOLON() && header_value()))
        return fail(p);
    return true;
}
bool GrammarParser::header_value() {
    for (;;) {
        if (TEXT_UTF8char() || UTF8_CONT() || LWS())
            continue;
        break;
    }
    return true;
}
bool GrammarParser::message_body() {
    advance(_inputLen - _cursor);
    return true;
}
bool GrammarParser::uuid_URI() {
    const int p = _cursor;
    if (!(matchExact("uuid:") && uuid()))
        return fail(p);
    return true;
}
bool GrammarParser::uuid() {
    const int p = _cursor;
    if (!(hex8() && matchChar('-') && hex4() && matchChar('-') && hex4() && matchChar('-') &&
          hex4() && matchChar('-') && hex12()))
        return fail(p);
    _data.uuid = textFrom(p);
    return true;
}
bool GrammarParser::hex4() {
    const int p = _cursor;
    if (!(HEXDIG() && HEXDIG() && HEXDIG() && HEXDIG()))
        return fail(p);
    return true;
}
bool GrammarParser::hex8() {
    const int p = _cursor;
    if (!(hex4() && hex4()))
        return fail(p);
    return true;
}
bool GrammarParser::hex12() {
    const int p = _cursor;
    if (!(hex4() && hex4() && hex4()))
        return fail(p);
    return true;
}

// ---- Replaces ----

bool GrammarParser::Replaces() {
    const int p = _cursor;
    if (!call_id())
        return fail(p);
    for (;;) {
        const int q = _cursor;
        if (!(SEMI() && replaces_param())) {
            restore(q);
            break;
        }
    }
    return true;
}
bool GrammarParser::call_id() {
    const int p = _cursor;
    if (!word())
        return false;
    const int q = _cursor;
    if (!(matchChar('@') && word()))
        restore(q);
    _data.call_id = textFrom(p);
    return true;
}
bool GrammarParser::replaces_param() {
    return to_tag() || from_tag() || early_flag() || generic_param();
}
bool GrammarParser::to_tag() {
    const int p = _cursor;
    if (!(matchExact("to-tag") && EQUAL()))
        return fail(p);
    const int t = _cursor;
    if (!token())
        return fail(p);
    _data.to_tag = textFrom(t);
    return true;
}
bool GrammarParser::from_tag() {
    const int p = _cursor;
    if (!(matchExact("from-tag") && EQUAL()))
        return fail(p);
    const int t = _cursor;
    if (!token())
        return fail(p);
    _data.from_tag = textFrom(t);
    return true;
}
bool GrammarParser::early_flag() {
    return matchExact("early-only");
}

}  // namespace vennari::sip
