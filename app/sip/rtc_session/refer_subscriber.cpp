/*
 * Sends a REFER through the owning session and turns what comes back into events on the
 * subscriber. The REFER's own answer arrives through a separate set of handlers and ends in
 * _requestSucceeded or _requestFailed; the transfer's progress arrives later through
 * receiveNotify, which sorts by status code. The owner is locked for the length of each method
 * that needs it, so the subscriber does not keep a finished call alive.
 */
#include "app/sip/rtc_session/refer_subscriber.h"

#include <cctype>

#include "app/sip/rtc_session/rtc_session.h"
#include "app/sip/syntax/grammar.h"
#include "app/sip/syntax/grammar_chars.h"
#include "app/sip/syntax/parsed_data.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/uri.h"
#include "app/sip/syntax/uri_escaping.h"
#include "app/sip/ua.h"
#include "app/utils/ascii_text.h"

namespace vennari::sip {

namespace {

// The lower-cased scheme of "scheme:rest"; empty when the text does not start with one.
std::string schemeOf(std::string_view text) {
    // Only letters are accepted before the first colon: "SIPS:x" gives "sips", while "1001" and
    // ":x" give an empty string, which sends the target down the path for a plain user part.
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0)
        return {};
    std::string scheme;
    for (char c : text.substr(0, colon)) {
        if (!std::isalpha(static_cast<unsigned char>(c)))
            return {};
        scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

}  // namespace

// The owner must already be held by a shared_ptr, or sendRefer finds no session and throws.
ReferSubscriber::ReferSubscriber(RTCSession& owner) : session(owner.weak_from_this()) {}

void ReferSubscriber::sendRefer(const std::string& target, const SessionOptions& options,
                                std::function<void()> onSuccess, std::function<void()> onFailure) {
    sipLogger().d("sendRefer()");
    auto owner = session.lock();
    if (!owner)
        throw InvalidStateError(statusName(RtcSessionState::terminated));
    // The target becomes the user part of a header value: a line break would start a header of
    // its own.
    if (target.empty() || chars::hasControlCharacter(target))
        throw SipTypeError("Invalid refer target: " + target);

    std::vector<std::string> extraHeaders = options.extraHeaders;
    // These listeners go on the subscriber and hear its refer events; the handlers built further
    // down hear the REFER's response. Adding them before the send means that no event can precede
    // them.
    if (options.eventHandlers)
        addAllEventHandlers(*options.eventHandlers);

    std::string replaces;
    // The whole value is encoded, separators included, because it sits inside a URI:
    // "abc;to-tag=1;from-tag=2" becomes "abc%3Bto-tag%3D1%3Bfrom-tag%3D2". Left bare, the
    // semicolons and equals signs could be read as URI syntax.
    if (const auto& dialog = options.replaces)
        replaces = encodeURIComponent(dialog->call_id + ";to-tag=" + dialog->to_tag +
                                      ";from-tag=" + dialog->from_tag);

    const URI& own = owner->_ua->configuredUri();
    std::string address;
    bool hasHeaders = false;
    if (const auto scheme = schemeOf(target); scheme == "sip" || scheme == "sips") {
        // A full address (a transfer to another domain, or one picked from a directory) is sent
        // as it was read, written back from its parts so that nothing but the URI reaches the
        // header.
        // The URI reader stops at the first character a URI cannot hold; such a target is
        // refused rather than sent cut short.
        const auto uri = target.find_first_of("<>\" \t") == std::string::npos ? URI::parse(target)
                                                                              : std::nullopt;
        if (!uri)
            throw SipTypeError("Invalid refer target: " + target);
        address = uri->toString();
        hasHeaders = !uri->headers().empty();
    } else {
        // A target without a sip or sips scheme is escaped as a user at the own host: "1001" with
        // scheme sip and host H becomes "sip:1001@H".
        address = own.scheme() + ":" + escapeUser(target) + "@";
        address += own.host();
    }
    // A question mark opens the header part of a URI and an ampersand extends it, so a target that
    // already brings headers gets "&Replaces=".
    if (!replaces.empty())
        address += (hasHeaders ? "&" : "?") + std::string("Replaces=") + replaces;
    extraHeaders.push_back("Refer-To: <" + address + ">");
    extraHeaders.push_back("Referred-By: <" + own.scheme() + ":" + own.user().value_or("") + "@" +
                           std::string(own.host()) + ">");
    extraHeaders.push_back("Contact: " + owner->contact());

    // The handlers may run after the subscriber is gone. Its events are then skipped, but the
    // caller's callback still runs; while it lives, its listeners hear the outcome before the
    // callback does.
    std::weak_ptr<ReferSubscriber> weak = weak_from_this();
    auto failWith = [weak, onFailure](const char* cause) {
        if (auto self = weak.lock())
            self->_requestFailed(cause);
        if (onFailure)
            onFailure();
    };
    auto handlers = std::make_shared<EventManager>();
    handlers->on<EventOnSuccessResponse>([weak, onSuccess](const EventOnSuccessResponse&) {
        if (auto self = weak.lock())
            self->_requestSucceeded();
        if (onSuccess)
            onSuccess();
    });
    handlers->on<EventOnErrorResponse>(
        [failWith](const EventOnErrorResponse&) { failWith("Rejected"); });
    handlers->on<EventOnTransportError>(
        [failWith](const EventOnTransportError&) { failWith("Connection Error"); });
    handlers->on<EventOnRequestTimeout>(
        [failWith](const EventOnRequestTimeout&) { failWith("Request Timeout"); });
    handlers->on<EventOnDialogError>(
        [failWith](const EventOnDialogError&) { failWith("Dialog Error"); });

    SessionOptions requestOptions;
    requestOptions.extraHeaders = std::move(extraHeaders);
    requestOptions.eventHandlers = std::move(handlers);
    // When no request comes back, id stays unset.
    auto sent = owner->sendRequest(SipMethod::REFER, requestOptions);
    if (sent)
        id = static_cast<int>(sent->cseq);
}

void ReferSubscriber::receiveNotify(const std::shared_ptr<IncomingRequest>& request) {
    sipLogger().d("receiveNotify()");
    if (request->body().empty())
        return;

    // The body may end in a line break, which is trimmed so that the text can match a bare status
    // line.
    const std::string_view body = ascii::trimmed(request->body());
    std::optional<std::int64_t> code;
    if (auto parsed = Grammar::tryParse(body, "Status_Line"))
        if (auto record = parsed->record())
            code = record->status_code;
    if (!code) {
        sipLogger().d("receiveNotify() | error parsing NOTIFY body: \"" + std::string(body) + "\"");
        return;
    }

    // The local shared_ptr keeps the session alive while listeners run. When the call is already
    // gone, raw is null, so listeners have to allow for an event without a session.
    auto owner = session.lock();
    RTCSession* raw = owner.get();
    const std::int64_t c = *code;
    // 100 is tested first because the next range includes it. So 100 is trying, 180 progress and
    // 202 accepted; everything else, such as 302, 486 or a code below 100, counts as failed.
    if (c == 100) {
        emit(EventReferTrying{{raw}, request});
    } else if (c >= 100 && c <= 199) {
        emit(EventReferProgress{{raw}, request});
    } else if (c >= 200 && c <= 299) {
        emit(EventReferAccepted{{raw}, request});
    } else {
        emit(EventReferFailed{{raw}, request});
    }
}

void ReferSubscriber::_requestSucceeded() {
    sipLogger().d("REFER succeeded");
    sipLogger().d("emit \"requestSucceeded\"");
    auto owner = session.lock();
    emit(EventReferRequestSucceeded{{owner.get()}});
}

// The cause is left unnamed because the event carries only the session; listeners cannot tell a
// rejection from a timeout by it.
void ReferSubscriber::_requestFailed(const std::string&) {
    sipLogger().d("REFER failed");
    sipLogger().d("emit \"requestFailed\"");
    auto owner = session.lock();
    emit(EventReferRequestFailed{{owner.get()}});
}

}  // namespace vennari::sip
