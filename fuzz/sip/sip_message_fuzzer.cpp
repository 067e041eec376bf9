// Received SIP text through the whole receive path: parse (or the 400 for an unreadable request),
// every header parsed on demand, the sanity checks (with their stateless responses) and the reply
// writers.
#include <cstddef>
#include <cstdint>
#include <string>

#include "app/sip/syntax/grammar_parser.h"
#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/sanity_check.h"
#include "app/sip/syntax/sip_logger.h"

namespace {

using namespace vennari::sip;

// Three stubs stand in for the network, the transaction table and the user agent, so the receive
// path runs on the input bytes alone. A message that parses has its headers parsed, then goes
// through the sanity check, and if it is a request it is answered twice. The user agent is shared
// by all inputs, while the transport is made anew for each one.
class NullTransport : public SipTransport {
public:
    bool send(std::string_view text) override { return !text.empty(); }
};

class NoTransactions : public ServerTransactionTable {
public:
    // Null here and the empty list below mean no request ever matches an earlier transaction.
    ServerTransaction* getTransaction(ServerTransactionKind, std::string_view) const override {
        return nullptr;
    }
    std::vector<ServerTransaction*> getAll(ServerTransactionKind) const override { return {}; }
};

class FuzzUserAgent : public UserAgentContext {
public:
    const URI& configuredUri() const override { return _uri; }
    std::string_view userAgent() const override { return "fuzz"; }
    bool sessionTimers() const override { return true; }
    std::string_view callIdPrefix() const override { return "abcde"; }
    bool contactHasGruu() const override { return false; }
    const ServerTransactionTable* transactions() const override { return &_table; }

private:
    URI _uri{"sip", "fuzz", "example.com"};
    NoTransactions _table;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The silent sink is set once, before the first parse can log anything.
    static const bool quiet = [] {
        sipLogger().setSink([](SipLogLevel, std::string_view, std::string_view) {});
        return true;
    }();
    (void)quiet;
    static FuzzUserAgent ua;
    // Declared before message, so it is destroyed after it: the request keeps a raw pointer to
    // this object.
    NullTransport transport;
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    auto message = parseMessage(text, &ua, &reason);
    if (!message) {
        (void)badRequestResponse(text, reason);  // the 400 for what could not be read
        return 0;
    }
    // Parse every stored header whose name the grammar has a rule for.
    std::vector<std::string> names;
    // Names are copied out first, so the loop below does not walk the header entries while
    // parseHeader works on the message.
    for (const auto& entry : message->headerEntries())
        names.emplace_back(entry.name());
    for (auto name : names) {
        for (char& c : name)
            if (c == '-')
                c = '_';
        // Rule names use "_" where headers use "-": "Call-ID" is looked up as "Call_ID" and turned
        // back for parseHeader. A negative index means the grammar has no such rule.
        if (GrammarParser::ruleIndex(name) >= 0) {
            std::string canonical = name;
            for (char& c : canonical)
                if (c == '_')
                    c = '-';
            message->parseHeader(canonical);
        }
    }
    // The result is ignored, so a request that fails the check still reaches the reply writers.
    sanityCheck(*message, ua, &transport);
    if (message->isRequest()) {
        auto& request = static_cast<IncomingRequest&>(*message);
        request.transport = &transport;
        (void)request.replyText(200, std::nullopt, nullptr, std::string("v=0\r\n"));
        request.reply_sl(404);
    }
    return 0;
}
