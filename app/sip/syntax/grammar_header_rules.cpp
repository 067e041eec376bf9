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
// In the caller's slot (nameAddrInto) when inSlot and one is set; moreParams: how many
// parameters the caller adds to it; moveParams: the record's parameters are moved into it (the
// caller clears them next).
std::shared_ptr<NameAddrHeader> GrammarParser::buildNameAddr(bool moveUri, bool inSlot,
                                                             std::size_t moreParams,
                                                             bool moveParams) {
    if (!_data.uri)
        return nullptr;
    std::shared_ptr<NameAddrHeader> header;
    // The slot is used only when the URI may be moved out of the record. A caller that keeps the
    // URI gets a separate object built from copies.
    if (inSlot && moveUri && nameAddrInto) {
        NameAddrHeader& built =
            nameAddrInto->emplace(NameAddrHeader::FromParts(), std::move(*_data.uri),
                                  std::optional<std::string>(_data.display_name));
        // Aliasing constructor: the pointer refers to the header inside the slot but shares the
        // ownership held by nameAddrOwner, so that owner outlives the last user of the header.
        // Clearing nameAddrInto next lets the slot be filled once; later headers are allocated on
        // their own.
        header = std::shared_ptr<NameAddrHeader>(std::move(nameAddrOwner), &built);
        nameAddrInto = nullptr;
    } else {
        header = moveUri ? std::make_shared<NameAddrHeader>(
                               NameAddrHeader::FromParts(), std::move(*_data.uri),
                               std::optional<std::string>(_data.display_name))
                         : std::make_shared<NameAddrHeader>(*_data.uri, _data.display_name);
    }
    // Sized exactly: most carry one parameter (a tag) or none, and a value a dialog keeps would
    // otherwise hold room for four.
    if (const std::size_t n = (_data.params ? _data.params->size() : 0) + moreParams; n > 0)
        header->reserveParams(n);
    if (_data.params) {
        if (moveParams) {
            for (auto& [k, v] : *_data.params) {
                // A null value is a parameter without a value, such as lr, and stays distinct from
                // empty text. Text is moved, while other kinds, such as the number of an expires
                // parameter, are converted, since the header takes its parameters as text.
                if (v.isNull())
                    header->setParamMoved(std::move(k), std::nullopt);
                else if (auto* text = std::get_if<std::string>(&v.v))
                    header->setParamMoved(std::move(k), std::move(*text));
                else
                    header->setParamMoved(std::move(k), v.toText());
            }
        } else {
            for (const auto& [k, v] : *_data.params)
                header->setParam(
                    k, v.isNull() ? std::nullopt : std::optional<std::string>(v.toText()));
        }
    }
    // A moved-from optional still counts as set, so it is reset to make later tests of _data.uri
    // see that there is no URI.
    if (moveUri)
        _data.uri.reset();
    return header;
}

// ---- name-address forms ----

bool GrammarParser::name_addr() {
    return memo(kMemoNameAddr, [this] {
        const int p = _cursor;
        // The result is ignored because the name is optional: <sip:a@b> goes straight to LAQUOT.
        // The URI kinds after SIP_URI are tried only while the enclosing header rule has switched
        // on their flag.
        display_name();
        if (!(LAQUOT() &&
              (SIP_URI() || (_telAllowed && TEL_URI(true)) ||
               (_absoluteAllowed && other_absolute_uri(true))) &&
              RAQUOT()))
            return fail(p);
        return true;
    });
}
bool GrammarParser::addr_spec() {
    return memo(kMemoAddrSpec, [this] {
        // Without angle brackets, parameters after the URI belong to the header, hence the form
        // without parameters: in sip:a@b;tag=x the tag is left for the parameter rule of the
        // header.
        return SIP_URI_noparams() || (_telAllowed && TEL_URI(false)) ||
               (_absoluteAllowed && other_absolute_uri(false));
    });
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
                // Joins further words with a single space, whatever white space stood between
                // them. White space that no word follows is given back and then skipped by the
                // loop below, which serves the quoted form too.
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

// addr-spec / name-addr
bool GrammarParser::address() {
    // The bare URI goes first. Text such as Alice <sip:a@b> is no URI at its start, so it falls
    // through to the bracketed form.
    return addr_spec() || name_addr();
}
// The value of a header that is one name-address: the address the rule read, with the tag
// parameter when WithTag; -1 when it had no URI.
template <bool WithTag>
bool GrammarParser::nameAddrResult() {
    // tag_param keeps the tag outside params, so it is counted separately: one ordinary parameter
    // plus a tag reserves room for two.
    auto header = buildNameAddr(true, true, WithTag && _data.tag ? 1 : 0);
    if (!header) {
        // This still returns true, since the text did match; false would be taken for a syntax
        // mismatch.
        _result = GrammarValue(-1);
        return true;
    }
    if (WithTag && _data.tag)
        header->setParam("tag", *_data.tag);
    _result = GrammarValue(std::move(header));
    return true;
}
// One element of a list-valued header (Contact, Record-Route): its span, and its name-address
// when it had a URI.
void GrammarParser::pushHeaderValue(int start) {
    std::shared_ptr<NameAddrHeader> header;
    // _uriSkipped counts like a stored URI here, so that the clearing below also runs for an
    // element whose URI was passed over.
    if (_data.uri || _uriSkipped) {
        // The slot is not used, because a list can hold several elements and the slot takes one.
        // With buildListValues off, the element is recorded by its position alone and its header
        // stays null.
        if (_data.uri && buildListValues)
            header = buildNameAddr(true, false, 0, true);
        _uriSkipped = false;
        // All elements share one record. Without this clearing, a second contact that has no
        // display name would inherit the name and parameters of the first.
        _data.uri.reset();
        _data.display_name.reset();
        _data.releaseParams();
    }
    checkText(start);  // the element's text must be well-formed
    _data.header_values.push_back(HeaderValueEntry{static_cast<std::size_t>(start),
                                                   static_cast<std::size_t>(_cursor - start),
                                                   std::move(header)});
}
// Head *(SEMI Param) as one element of a list-valued header, recorded by pushHeaderValue.
template <GrammarParser::Rule Head, GrammarParser::Rule Param>
bool GrammarParser::listedValue() {
    const int p = _cursor;
    if (!withParams<Head, Param>())
        return false;
    pushHeaderValue(p);
    return true;
}
// EQUAL token after a parameter name matched from nameStart, the token's text into field.
// Always inlined: as a call it made the tag and branch parameters dearer than their old copies.
[[gnu::always_inline]] inline bool GrammarParser::tokenValue(int nameStart,
                                                             std::optional<std::string>& field) {
    // Each failure returns to the start of the name and not just of the value, so that
    // generic_param can read the whole parameter again: tag="x" is refused here and kept there.
    if (!EQUAL())
        return fail(nameStart);
    const int t = _cursor;
    if (!token())
        return fail(nameStart);
    assignText(field, t);
    return true;
}
// 1*DIGIT, its value into out.
bool GrammarParser::decimal(std::int64_t& out) {
    const int p = _cursor;
    // At least one digit is required, so parseInt is not given empty text and out keeps its old
    // value on failure.
    if (skipClass(kDigit) == 0)
        return false;
    out = parseInt(spanFrom(p));
    return true;
}

// Sets a flag of the parser for the rule under way, restored however the rule ends (a
// malformed escape throws).
struct AllowWithin {
    // The flag is held by reference and its earlier value in outer, so a nested use returns to the
    // setting of the enclosing rule instead of simply switching the flag off.
    bool& flag;
    bool outer;
    explicit AllowWithin(bool& f) : flag(f), outer(f) { flag = true; }
    ~AllowWithin() { flag = outer; }
    // A copy would reset the flag a second time, at the end of its own lifetime.
    AllowWithin(const AllowWithin&) = delete;
    AllowWithin& operator=(const AllowWithin&) = delete;
};

bool GrammarParser::From() {
    // Telephone URIs only here: a Contact, Route or Refer-To must still be a SIP URI. Other
    // absolute URIs (RFC 4475's unknown schemes) here and in Contact, never in Route or Refer-To.
    AllowWithin tel(_telAllowed);
    AllowWithin absolute(_absoluteAllowed);
    // The header is built only after all parameters have matched, because it needs the complete
    // params and _data.tag.
    return withParams<&GrammarParser::address, &GrammarParser::from_param>() &&
           nameAddrResult<true>();
}
bool GrammarParser::from_param() {
    // tag_param has to come first: generic_param accepts tag=x as well and would file it under
    // params, leaving _data.tag unset.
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
        // A longer name such as tagline=1 also begins with the literal, but then fails at EQUAL
        // and is read as a generic parameter.
        return matchLiteral("tag") ? tokenValue(p, _data.tag) : fail(p);
    });
}

bool GrammarParser::Name_Addr_Header() {
    const int p = _cursor;
    // Each name read replaces the one before it in _data, so the last one counts. The loop ends at
    // the first text that is no name, normally the opening bracket.
    while (display_name()) {
    }
    if (!(LAQUOT() && SIP_URI() && RAQUOT()))
        return fail(p);
    repeatAfter<&GrammarParser::SEMI, &GrammarParser::generic_param>();
    return nameAddrResult<false>();
}

bool GrammarParser::Refer_To() {
    return withParams<&GrammarParser::address, &GrammarParser::generic_param>() &&
           nameAddrResult<false>();
}

bool GrammarParser::Contact() {
    AllowWithin absolute(_absoluteAllowed);
    // A star matches without adding an element to header_values. Otherwise the guard above stays
    // in force while the whole list is read.
    return STAR() || commaList<&GrammarParser::contact_param>();
}
bool GrammarParser::contact_param() {
    return memo(kMemoContactParam, [this] {
        return listedValue<&GrammarParser::address, &GrammarParser::contact_params>();
    });
}
bool GrammarParser::contact_params() {
    // The typed forms go first so that their values are stored as numbers. What they refuse is
    // kept as text: expires=60 gives the number 60, expires=soon the text soon.
    return c_p_q() || c_p_expires() || generic_param();
}
bool GrammarParser::c_p_q() {
    const int p = _cursor;
    if (!(matchLiteral("q") && EQUAL()))
        return fail(p);
    const int v = _cursor;
    if (!qvalue())
        return fail(p);
    // strtod needs terminated text and a span of the input has no terminator, hence the copy. For
    // q=0.7 the parameter holds the number 0.7, which buildNameAddr later turns into text.
    _data.ensureParams().set("q",
                             GrammarValue(std::strtod(std::string(spanFrom(v)).c_str(), nullptr)));
    return true;
}
bool GrammarParser::c_p_expires() {
    if (!all([this] { return matchLiteral("expires") && EQUAL() && delta_seconds(); }))
        return false;
    // delta_seconds hands over its number in _memoValue, which the next numeric rule overwrites,
    // so it is stored at once.
    _data.ensureParams().set("expires", GrammarValue(_memoValue));
    return true;
}
bool GrammarParser::qvalue() {
    if (!matchChar('0'))
        return false;
    const int q = _cursor;
    if (matchChar('.')) {
        // Up to three digits may follow the point, and none is required: 0. and 0.125 match whole,
        // while 0.1234 leaves the 4 unread.
        for (int i = 0; i < 3 && DIGIT(); ++i) {
        }
    } else {
        restore(q);
    }
    return true;
}
bool GrammarParser::delta_seconds() {
    return memo(kMemoDeltaSeconds, [this] { return decimal(_memoValue); });
}

bool GrammarParser::generic_param() {
    return memo(kMemoGenericParam, [this] {
        const int p = _cursor;
        if (!token())
            return false;
        // Names are folded so that a lookup such as the one for text in Reason finds Text too. The
        // value keeps its case.
        std::string name = lowerCopy(spanFrom(p));
        GrammarValue value;
        const int q = _cursor;
        // A parameter may lack a value. If no usable value follows the equals sign, the cursor
        // returns to the end of the name, the sign stays unread and the value is null.
        if (!(EQUAL() && gen_value(value))) {
            restore(q);
            value = GrammarValue{};
        }
        // Catches a branch that via_branch refused because its value is no token, such as a quoted
        // one. It must run before the next statement, which moves name and value away.
        if (name == "branch" && !value.isNull())
            _data.branch = value.toText();
        _data.ensureParams().set(std::move(name), std::move(value));
        return true;
    });
}
bool GrammarParser::gen_value(GrammarValue& out) {
    const int p = _cursor;
    // A plain host name is a token as well and so becomes text. host is left with what a token
    // cannot hold, such as an IPv6 address in brackets, and gives a map instead.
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
    // The text keeps its surrounding quotes, by which Reason recognizes a quoted value.
    if (quoted_string()) {
        out = std::move(_result);
        return true;
    }
    return false;
}

// ---- Route and Record-Route ----

bool GrammarParser::Route() {
    return commaList<&GrammarParser::route_param>();
}
bool GrammarParser::route_param() {
    return memo(kMemoRouteParam, [this] {
        // Unlike rec_route, this adds nothing to header_values: what was read stays in the record.
        // A bare URI without angle brackets is refused.
        return withParams<&GrammarParser::name_addr, &GrammarParser::rr_param>();
    });
}
bool GrammarParser::rr_param() {
    return memo(kMemoRrParam, [this] { return generic_param(); });
}
bool GrammarParser::Record_Route() {
    return commaList<&GrammarParser::rec_route>();
}
bool GrammarParser::rec_route() {
    return memo(kMemoRecRoute, [this] {
        // Only the bracketed form is an element here, so parameters inside the brackets belong to
        // the URI and those behind them to the header.
        return listedValue<&GrammarParser::name_addr, &GrammarParser::rr_param>();
    });
}

// ---- Via ----

bool GrammarParser::Via() {
    return commaList<&GrammarParser::via_param>();
}
bool GrammarParser::via_param() {
    return memo(kMemoViaParam, [this] {
        // Protocol and sender must match together before any parameter is read. For SIP/2.0/TCP
        // pbx:5060;branch=x1 the record then holds protocol SIP, host pbx, port 5060 and branch
        // x1.
        if (!all([this] { return sent_protocol() && LWS() && sent_by(); }))
            return false;
        repeatAfter<&GrammarParser::SEMI, &GrammarParser::via_params>();
        return true;
    });
}
bool GrammarParser::via_params() {
    // generic_param comes last because it accepts any name and would keep the specific rules from
    // seeing theirs.
    return via_ttl() || via_maddr() || via_received() || via_branch() || response_port() ||
           generic_param();
}
bool GrammarParser::via_ttl() {
    return all([this] { return matchLiteral("ttl") && EQUAL() && ttl(); });
}
bool GrammarParser::via_maddr() {
    return all([this] { return matchLiteral("maddr") && EQUAL() && host(); });
}
bool GrammarParser::via_received() {
    return all(
        [this] { return matchLiteral("received") && EQUAL() && (IPv4address() || IPv6address()); });
}
bool GrammarParser::via_branch() {
    const int p = _cursor;
    return matchLiteral("branch") ? tokenValue(p, _data.branch) : fail(p);
}
bool GrammarParser::response_port() {
    const int p = _cursor;
    // A bare rport without an equals sign fails here and becomes a generic parameter with a null
    // value. With the sign, zero to five digits are read.
    if (!(matchLiteral("rport") && EQUAL()))
        return fail(p);
    for (int i = 0; i < 5 && DIGIT(); ++i) {
    }
    return true;
}
bool GrammarParser::sent_protocol() {
    return all([this] { return protocol_name() && SLASH() && token() && SLASH() && transport(); });
}
bool GrammarParser::protocol_name() {
    const int p = _cursor;
    if (matchLiteral("SIP")) {
        // Stores the literal's own spelling instead of the text's. Assigning to a string that is
        // already there can reuse its buffer.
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
    // The port is optional: without a colon the cursor stays behind the host and _data.port is not
    // touched.
    if (!(COLON() && via_port()))
        restore(q);
    return true;
}
bool GrammarParser::via_host() {
    const int p = _cursor;
    if (!(IPv4address() || IPv6reference() || hostname()))
        return fail(p);
    // The span starts at p, so an IPv6 address keeps its brackets.
    assignText(_data.host, p);
    return true;
}
bool GrammarParser::via_port() {
    const int p = _cursor;
    for (int i = 0; i < 5 && DIGIT(); ++i) {
    }
    // With at most five digits the value cannot exceed 99999, so the conversion to int loses
    // nothing.
    _memoValue = parseInt(spanFrom(p));
    _data.port = static_cast<int>(_memoValue);
    return true;
}

// ---- CSeq, Call-ID, Max-Forwards, Expires, Event, Allow-Events ----

bool GrammarParser::CSeq() {
    return all([this] { return CSeq_value() && LWS() && Method(); });
}
bool GrammarParser::CSeq_value() {
    // Read into a local first, so that _data.cseq is set only when digits were found.
    std::int64_t value = 0;
    if (!decimal(value))
        return false;
    _data.cseq = value;
    return true;
}
bool GrammarParser::Call_ID() {
    if (!word())
        return false;
    const int q = _cursor;
    // The part from the at sign on is optional as a whole: in abc@ with no word behind it, the
    // sign is left unread.
    if (!(matchChar('@') && word()))
        restore(q);
    return true;
}
bool GrammarParser::Max_Forwards() {
    return decimal(_memoValue);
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
    // The span ends at the current cursor, so the name has to be taken before the parameters move
    // it on.
    _data.event = lowerCopy(spanFrom(p));
    repeatAfter<&GrammarParser::SEMI, &GrammarParser::generic_param>();
    return true;
}
bool GrammarParser::event_type() {
    const int p = _cursor;
    if (!token_nodot())
        return false;
    // Dots are matched separately because token_nodot stops at them: presence.winfo is read as two
    // parts. A dot with no part behind it is given back.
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
    return commaList<&GrammarParser::event_type>();
}

// ---- content headers ----

bool GrammarParser::Content_Length() {
    // The same form, one or more digits, with the number left in _memoValue.
    return Max_Forwards();
}
bool GrammarParser::Content_Type() {
    return media_type();
}
bool GrammarParser::media_type() {
    // Type and subtype are required together, parameters are optional. The rules called here check
    // the form, and this one sets no field itself.
    if (!all([this] { return m_type() && SLASH() && m_subtype(); }))
        return false;
    repeatAfter<&GrammarParser::SEMI, &GrammarParser::m_parameter>();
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
    return all([this] { return matchLiteral("x-") && token(); });
}
bool GrammarParser::m_subtype() {
    return extension_token() || token();
}
bool GrammarParser::m_parameter() {
    return all([this] { return token() && EQUAL() && m_value(); });
}
bool GrammarParser::m_value() {
    return token() || quoted_string();
}
bool GrammarParser::Content_Encoding() {
    return commaList<&GrammarParser::token>();
}
bool GrammarParser::Content_Disposition() {
    return withParams<&GrammarParser::disp_type, &GrammarParser::disp_param>();
}
bool GrammarParser::disp_type() {
    return matchLiteral("render") || matchLiteral("session") || matchLiteral("icon") ||
           matchLiteral("alert") || token();
}
bool GrammarParser::disp_param() {
    // A handling parameter with a token value is only checked. Others, including a bare handling
    // without a value, go into params.
    return handling_param() || generic_param();
}
bool GrammarParser::handling_param() {
    return all([this] {
        return matchLiteral("handling") && EQUAL() &&
               (matchLiteral("optional") || matchLiteral("required") || token());
    });
}

// ---- option tags, Subject, Subscription-State, Reason ----

bool GrammarParser::option_tag() {
    return token();
}
bool GrammarParser::Require() {
    return commaList<&GrammarParser::option_tag>();
}
bool GrammarParser::Proxy_Require() {
    return Require();
}
bool GrammarParser::Supported() {
    // The result is ignored because the list may be empty, in which case the rule matches without
    // reading anything.
    Require();
    return true;
}
bool GrammarParser::Subject() {
    TEXT_UTF8_TRIM();
    return true;
}
bool GrammarParser::Subscription_State() {
    return withParams<&GrammarParser::substate_value, &GrammarParser::subexp_params>();
}
bool GrammarParser::substate_value() {
    const int p = _cursor;
    if (!(matchLiteral("active") || matchLiteral("pending") || matchLiteral("terminated") ||
          token()))
        return false;
    // Takes the text as it was written and not the literal it matched, so the sender's spelling is
    // kept.
    _data.state = textFrom(p);
    return true;
}
bool GrammarParser::subexp_params() {
    // Each alternative must start at the parameter name, so the cursor returns to p after each
    // failure: expires=x gets past the equals sign before generic_param reads it again from the
    // start.
    const int p = _cursor;
    if (matchLiteral("reason") && EQUAL() && event_reason_value())
        return true;
    restore(p);
    if (matchLiteral("expires") && EQUAL() && delta_seconds()) {
        // Copied out at once, because a retry_after parameter that follows puts its own number
        // into _memoValue.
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
    repeatAfter<&GrammarParser::SEMI, &GrammarParser::reason_param>();
    _data.protocol = std::move(protocol);
    // Creates the map if no parameter was stored, so that the lookup below has one to search.
    GrammarMap& params = _data.ensureParams();
    if (GrammarValue* text = params.find("text")) {
        const std::string* t = text->text();
        // Only a quoted value is moved to _data.text: text="Bye now" gives Bye now there and
        // leaves a null entry in params, while text=done stays in params. The size test keeps
        // size() - 2 from wrapping on a single quote mark. As t points into the entry, the text is
        // copied before the entry is cleared.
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
    // Needs at least one digit; cause=abc goes back to the name and is kept as a generic
    // parameter.
    return all([this] { return matchLiteral("cause") && EQUAL() && skipClass(kDigit) > 0; });
}

// ---- session timers ----

bool GrammarParser::Session_Expires() {
    return withParams<&GrammarParser::s_e_expires, &GrammarParser::s_e_params>();
}
bool GrammarParser::s_e_expires() {
    if (!delta_seconds())
        return false;
    // _memoValue is copied right away, before the parameters are read and can replace it.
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
    // This rule stores just these two values. Any other goes back to the name and is kept in
    // params by generic_param.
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
    return all([this] { return token() && HCOLON() && header_value(); });
}
bool GrammarParser::header_value() {
    for (;;) {
        // The loop ends when none of the three can take anything at the cursor, so an empty value
        // matches too.
        if (TEXT_UTF8char() || UTF8_CONT() || LWS())
            continue;
        break;
    }
    return true;
}
bool GrammarParser::message_body() {
    // Moves to the end of the input without looking at the bytes, so an empty body also matches.
    advance(_inputLen - _cursor);
    return true;
}
bool GrammarParser::uuid_URI() {
    return all([this] { return matchExact("uuid:") && uuid(); });
}
bool GrammarParser::uuid() {
    const int p = _cursor;
    // The groups have 8, 4, 4, 4 and 12 hex digits, 36 characters with the hyphens. Only a
    // complete match is stored, with its hyphens and letter case as written.
    if (!all([this] {
            return hex8() && matchChar('-') && hex4() && matchChar('-') && hex4() &&
                   matchChar('-') && hex4() && matchChar('-') && hex12();
        }))
        return false;
    _data.uuid = textFrom(p);
    return true;
}
bool GrammarParser::hex4() {
    return all([this] { return HEXDIG() && HEXDIG() && HEXDIG() && HEXDIG(); });
}
bool GrammarParser::hex8() {
    return all([this] { return hex4() && hex4(); });
}
bool GrammarParser::hex12() {
    return all([this] { return hex4() && hex4() && hex4(); });
}

// ---- Replaces ----

bool GrammarParser::Replaces() {
    return withParams<&GrammarParser::call_id, &GrammarParser::replaces_param>();
}
bool GrammarParser::call_id() {
    const int p = _cursor;
    if (!word())
        return false;
    const int q = _cursor;
    if (!(matchChar('@') && word()))
        restore(q);
    // The stored text covers both words and the at sign between them, or just the first word if
    // the second part was given back.
    _data.call_id = textFrom(p);
    return true;
}
bool GrammarParser::replaces_param() {
    // The named parameters go before generic_param, which would accept their names too and leave
    // the tag fields unset.
    return to_tag() || from_tag() || early_flag() || generic_param();
}
bool GrammarParser::to_tag() {
    const int p = _cursor;
    // A to-tag without a value goes back to the name and is read as a generic parameter with a
    // null value.
    return matchExact("to-tag") ? tokenValue(p, _data.to_tag) : fail(p);
}
bool GrammarParser::from_tag() {
    const int p = _cursor;
    return matchExact("from-tag") ? tokenValue(p, _data.from_tag) : fail(p);
}
bool GrammarParser::early_flag() {
    return matchExact("early-only");
}

}  // namespace vennari::sip
