#include "app/sip/syntax/sanity_check.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/sip/syntax/constants.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/utils.h"

namespace vennari::sip {
namespace {

// The check under way: the message, the user agent that received it, its transport.
struct Check {
    IncomingMessage& message;
    const UserAgentContext& ua;
    SipTransport* transport;

    IncomingRequest& request() const { return static_cast<IncomingRequest&>(message); }

    // A stateless response without Content-Length and body. A transport that is closed (or
    // reconnecting) must not break the receive path: the failure is logged and the message is
    // dropped all the same.
    void reply(int code) const {
        // An ACK is never answered (RFC 3261 section 17.2.3): a bad one is only dropped.
        if (message.isRequest() && message.method == SipMethod::ACK) {
            sipLogger().d("sanityCheck: ACK refused with " + std::to_string(code) +
                          ", dropped without a response");
            return;
        }
        std::string_view method;
        if (message.method)
            method = SipMethodHelper::getName(*message.method);
        else if (message.isRequest())
            method = request().method_name;
        const std::optional<std::string> tag =
            message.to_tag ? std::nullopt : std::optional<std::string>(newTag());
        // One text per thread, its storage kept: the answer is handed to the transport, which
        // copies it before anything else runs, and not kept, so it costs no allocation.
        thread_local std::string out;
        writeResponseHead(out, message, code, reasonPhrase(code).value_or(std::string_view()),
                          message.getCanonical("To").value_or(std::string_view()), tag, method,
                          false, 2);
        out += "\r\n";
        if (!transport) {
            sipLogger().w("sanityCheck: no transport to send the " + std::to_string(code) +
                          " response on");
            return;
        }
        try {
            transport->send(out);
        } catch (const TransportClosedError&) {
            sipLogger().w("sanityCheck: transport closed, " + std::to_string(code) +
                          " response not sent");
        }
    }

    std::int64_t contentLength() const {
        const auto raw = message.getCanonical("Content-Length");
        return raw ? GrammarParser::parseInt(*raw) : 0;
    }
    std::size_t bodyLength() const { return str_utf8_length(message.body()); }

    bool minimumHeaders() const {
        static constexpr std::pair<std::string_view, std::string_view> kMandatory[] = {
            {"From", "from"},
            {"To", "to"},
            {"Call-ID", "call_id"},
            {"CSeq", "cseq"},
            {"Via", "via"}};
        for (const auto& [canonical, listed] : kMandatory) {
            if (!message.getCanonical(canonical)) {
                sipLogger().d("missing mandatory header field : " + std::string(listed) +
                              ", dropping the response");
                return false;
            }
        }
        return true;
    }

    bool rfc3261_8_2_2_1() const {
        const NameAddrHeader* to = message.toHeader();
        // A telephone To (RFC 3966) is what PSTN and IMS gateways send; RFC 3261 allows any
        // absolute URI there. SIPS and other schemes are refused.
        if (!to || (to->uri().scheme() != "sip" && !to->uri().isTel())) {
            reply(416);
            return false;
        }
        return true;
    }

    bool rfc3261_16_3_4() const {
        // The user agent's own Call-IDs begin with its prefix: an out-of-dialog request carrying
        // one has come back to us. Letter case matters; a Call-ID shorter than the prefix never
        // matches.
        if (!message.to_tag && message.call_id) {
            const std::string_view prefix = ua.callIdPrefix();
            const std::string_view callId = *message.call_id;
            if (!prefix.empty() && callId.size() >= prefix.size() &&
                callId.substr(0, prefix.size()) == prefix) {
                reply(482);
                return false;
            }
        }
        return true;
    }

    bool rfc3261_18_3_request() const {
        if (static_cast<std::int64_t>(bodyLength()) < contentLength()) {
            reply(400);
            return false;
        }
        return true;
    }

    bool rfc3261_8_2_2_2() const {
        if (message.to_tag)
            return true;
        const ServerTransactionTable* table = ua.transactions();
        if (!table)
            return true;
        const auto kind = message.method == SipMethod::INVITE ? ServerTransactionKind::Invite
                                                              : ServerTransactionKind::NonInvite;
        if (message.via_branch && table->getTransaction(kind, *message.via_branch))
            return false;
        bool merged = false;
        for (ServerTransaction* tr : table->getAll(kind)) {
            const IncomingRequest& other = tr->request();
            if (other.from_tag == message.from_tag && other.call_id == message.call_id &&
                other.cseq == message.cseq) {
                reply(482);
                merged = true;
            }
        }
        return !merged;
    }

    bool rfc3261_8_1_3_3() const {
        if (message.countCanonical("Via") >= 2) {
            sipLogger().d(
                "more than one Via header field present in the response, dropping the response");
            return false;
        }
        return true;
    }

    bool rfc3261_18_3_response() const {
        if (static_cast<std::int64_t>(bodyLength()) < contentLength()) {
            sipLogger().d(
                "message body length is lower than the value in Content-Length header field, "
                "dropping the response");
            return false;
        }
        return true;
    }
};

}  // namespace

bool sanityCheck(IncomingMessage& message, const UserAgentContext& ua, SipTransport* transport) {
    const Check check{message, ua, transport};
    if (!check.minimumHeaders())
        return false;
    if (message.isRequest()) {
        return check.rfc3261_8_2_2_1() && check.rfc3261_16_3_4() && check.rfc3261_18_3_request() &&
               check.rfc3261_8_2_2_2();
    }
    if (message.isResponse())
        return check.rfc3261_8_1_3_3() && check.rfc3261_18_3_response();
    return true;
}

}  // namespace vennari::sip
