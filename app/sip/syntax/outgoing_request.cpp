/*
 * Builds an outgoing request, answers header look-ups on it and writes its text. The constructor
 * settles To, From, Call-ID and CSeq, then stores their text in the header map, whose insertion
 * order is the order toString writes. Look-ups try the map first and the raw extra lines second.
 * The to, from, call_id and cseq fields are separate from the map, so changing one later does not
 * change the header that is sent.
 */
#include "app/sip/syntax/outgoing_request.h"

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/header_name.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {
namespace {

// Runs in the initializer list, so a missing URI throws before any member is built from it.
const URI& requireUri(const std::optional<URI>& ruri) {
    if (!ruri)
        throw SipTypeError("OutgoingRequest: ctor parameters invalid!");
    return *ruri;
}

// After optional white space, the name in any letter case, optional white space and ":".
std::optional<std::string_view> extraLineValue(std::string_view line, std::string_view name) {
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    // i is never past the end here, so the subtraction cannot wrap.
    if (line.size() - i < name.size())
        return std::nullopt;
    for (std::size_t k = 0; k < name.size(); ++k) {
        char a = line[i + k], b = name[k];
        if (a >= 'A' && a <= 'Z')
            a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z')
            b = static_cast<char>(b - 'A' + 'a');
        if (a != b)
            return std::nullopt;
    }
    i += name.size();
    // For the name "subject", "Subject : hi" gives "hi", while "Subjects: hi" stops at the second
    // "s" and gives none.
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
        ++i;
    if (i >= line.size() || line[i] != ':')
        return std::nullopt;
    return chars::trimmed(line.substr(i + 1));
}

// Without a To URI the request is addressed to its own request URI. The tag is set only when the
// caller has one, as a request outside a dialog carries none.
NameAddrHeader makeTo(const URI& ruri, const OutgoingRequestParams& params) {
    NameAddrHeader to(params.to_uri ? *params.to_uri : ruri, params.to_display_name);
    if (params.to_tag)
        to.setParam("tag", *params.to_tag);
    return to;
}

NameAddrHeader makeFrom(const UserAgentContext* ua, const OutgoingRequestParams& params) {
    // The user agent is needed only as the source of a default From URI; with from_uri given it
    // may be null.
    if (!params.from_uri && !ua)
        throw SipTypeError("OutgoingRequest: ctor parameters invalid!");
    NameAddrHeader from(params.from_uri ? *params.from_uri : ua->configuredUri());
    // From carries a tag in every case, a new one when the caller gives none.
    from.setParam("tag", params.from_tag ? *params.from_tag : newTag());
    return from;
}

}  // namespace

// Members are initialized in the order the class declares them, not the order listed here. makeTo
// reads the member ruri, so ruri must stay declared before to.
OutgoingRequest::OutgoingRequest(SipMethod method, std::optional<URI> ruriIn,
                                 const UserAgentContext* ua, const OutgoingRequestParams& params,
                                 const std::vector<std::string>* extra,
                                 std::optional<std::string> bodyIn)
    : ua(ua),
      method(method),
      ruri(requireUri(ruriIn)),
      body(std::move(bodyIn)),
      extraHeaders(cloneArray(extra)),
      to(makeTo(ruri, params)),
      from(makeFrom(ua, params)) {
    if (params.route_set)
        setHeader("route", *params.route_set);
    // The empty value holds Via's place near the top: setting it later replaces the value but
    // keeps the position. Without it, Via would be written after CSeq.
    setHeader("via", "");
    setHeader("max-forwards", "69");
    setHeader("to", to.toString());
    setHeader("from", from.toString());
    call_id = params.call_id ? *params.call_id
                             : std::string(ua ? ua->callIdPrefix() : std::string_view()) +
                                   createRandomToken(15);
    setHeader("call-id", call_id);
    // The cast drops the fraction: a random value of 0.5 gives 5000, and an INVITE then has the
    // CSeq "5000 INVITE".
    cseq = params.cseq ? *params.cseq : static_cast<std::int64_t>(randomDouble() * 10000);
    setHeader("cseq", std::to_string(cseq) + " " + std::string(SipMethodHelper::getName(method)));
}

// Replaces the whole list stored under the name and does not add to it. headerize gives the key,
// so look-ups in the map must use it too.
void OutgoingRequest::setHeader(std::string_view name, std::vector<std::string> values) {
    headers.set(headerize(name), std::move(values));
}

std::optional<std::string> OutgoingRequest::getHeader(std::string_view name) const {
    if (const auto* list = headers.find(headerize(name))) {
        // A name stored with an empty list gives none at once; the extra lines are not searched.
        if (list->empty())
            return std::nullopt;
        return list->front();
    }
    for (const auto& line : extraHeaders)
        if (auto v = extraLineValue(line, name))
            return std::string(*v);
    return std::nullopt;
}

// The two sources are not merged: when the map has the name, matching extra lines are left out,
// though toString writes both.
std::vector<std::string> OutgoingRequest::getHeaders(std::string_view name) const {
    if (const auto* list = headers.find(headerize(name)))
        return *list;
    std::vector<std::string> out;
    for (const auto& line : extraHeaders)
        if (auto v = extraLineValue(line, name))
            out.emplace_back(*v);
    return out;
}

// A name stored with an empty list counts as present, although getHeader gives none for it.
bool OutgoingRequest::hasHeader(std::string_view name) const {
    if (headers.contains(headerize(name)))
        return true;
    for (const auto& line : extraHeaders)
        if (extraLineValue(line, name))
            return true;
    return false;
}

void OutgoingRequest::copyInto(OutgoingRequest& copy) const {
    // Names the copy already has keep their position there; others, such as a route, are added
    // after them.
    for (const auto& [name, values] : headers)
        copy.headers.set(name, values);
    copy.body = body;
    copy.extraHeaders = extraHeaders;
    copy.to = to;
    copy.from = from;
    copy.call_id = call_id;
    copy.cseq = cseq;
}

OutgoingRequest OutgoingRequest::clone() const {
    // The constructor picks its own tag, Call-ID and CSeq; copyInto then overwrites them, so the
    // copy stands for the same request.
    OutgoingRequest copy(method, ruri, ua);
    copyInto(copy);
    return copy;
}

// The views point at string literals, so they outlive the vector. An INVITE without a user agent
// gives ice, replaces, outbound.
std::vector<std::string_view> OutgoingRequest::optionTags() const {
    std::vector<std::string_view> tags;
    switch (method) {
        case SipMethod::REGISTER:
            tags = {"path", "gruu"};
            break;
        case SipMethod::INVITE:
            if (ua && ua->sessionTimers())
                tags.push_back("timer");
            if (ua && ua->contactHasGruu())
                tags.push_back("gruu");
            tags.push_back("ice");
            tags.push_back("replaces");
            break;
        case SipMethod::UPDATE:
            if (ua && ua->sessionTimers())
                tags.push_back("timer");
            tags.push_back("ice");
            break;
        default:
            break;
    }
    // Added for every method, so the Supported line is never empty.
    tags.push_back("outbound");
    return tags;
}

std::string OutgoingRequest::toString() const {
    std::string out;
    out.reserve(1024 + (body ? body->size() : 0));
    out += SipMethodHelper::getName(method);
    out += ' ';
    out += ruri.toString();
    out += " SIP/2.0\r\n";
    for (const auto& [name, values] : headers) {
        // Each value gets its own line, so two routes give two lines and an empty list gives none.
        for (const auto& value : values) {
            out += name;
            out += ": ";
            out += value;
            out += "\r\n";
        }
    }
    for (const auto& line : extraHeaders) {
        // White space at the start of a line would make it a continuation of the header before it.
        out += chars::trimmed(line);
        out += "\r\n";
    }
    out += "Allow: INVITE,ACK,CANCEL,BYE,UPDATE,MESSAGE,OPTIONS,REFER,INFO,NOTIFY\r\n";
    out += "Supported: ";
    const auto tags = optionTags();
    for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i)
            out += ',';
        out += tags[i];
    }
    out += "\r\n";
    out += "User-Agent: ";
    out += ua ? ua->userAgent() : std::string_view();
    out += " Windows\r\n";
    if (body) {
        // The size is in bytes, as Content-Length requires: "é" in UTF-8 counts as 2. The second
        // line break is the blank line that ends the headers.
        out += "Content-Length: " + std::to_string(body->size()) + "\r\n\r\n";
        out += *body;
    } else {
        // Written even without a body, since on a stream transport the receiver finds the end of
        // the message by this length.
        out += "Content-Length: 0\r\n\r\n";
    }
    return out;
}

InitialOutgoingInviteRequest::InitialOutgoingInviteRequest(std::optional<URI> ruri,
                                                           const UserAgentContext* ua,
                                                           const OutgoingRequestParams& params,
                                                           const std::vector<std::string>* extra)
    : OutgoingRequest(SipMethod::INVITE, std::move(ruri), ua, params, extra) {}

void InitialOutgoingInviteRequest::cancel(std::string_view reason) {
    // The pointer stays null until the client transaction sets it, so an earlier call only logs a
    // warning.
    if (!transaction) {
        sipLogger().w(
            "InitialOutgoingInviteRequest: cancel before the INVITE has a transaction, ignored");
        return;
    }
    transaction->cancel(reason);
}

// Hides the base clone, which is not virtual: a call through an OutgoingRequest reference gives a
// plain request without the transaction. The pointer is shared, so cancelling the copy cancels the
// same transaction.
InitialOutgoingInviteRequest InitialOutgoingInviteRequest::clone() const {
    InitialOutgoingInviteRequest copy(ruri, ua);
    copyInto(copy);
    copy.transaction = transaction;
    return copy;
}

}  // namespace vennari::sip
