// Test doubles for the layers above the message model: a user agent with a fixed configuration,
// a transport that records what it sends, a server transaction table and transactions.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/incoming_message.h"
#include "app/sip/syntax/sip_logger.h"
#include "app/sip/syntax/ua_hooks.h"
#include "app/sip/syntax/uri.h"

namespace vennari::sip::test {

class RecordingTransport : public SipTransport {
public:
    bool send(std::string_view text) override {
        if (throwClosed)
            throw TransportClosedError();
        sent.emplace_back(text);
        return connected;
    }
    std::vector<std::string> sent;
    bool connected = true;
    bool throwClosed = false;
};

class FakeServerTransaction : public ServerTransaction {
public:
    explicit FakeServerTransaction(std::shared_ptr<IncomingRequest> request)
        : _request(std::move(request)) {}
    void receiveResponse(int statusCode, std::shared_ptr<IncomingMessage> response,
                         std::function<void()> onSuccess, std::function<void()>) override {
        codes.push_back(statusCode);
        responses.push_back(response->data);
        if (onSuccess)
            onSuccess();
    }
    const IncomingRequest& request() const override { return *_request; }
    std::vector<int> codes;
    std::vector<std::string> responses;

private:
    std::shared_ptr<IncomingRequest> _request;
};

class FakeTransactionTable : public ServerTransactionTable {
public:
    struct Item {
        ServerTransactionKind kind;
        std::string id;
        ServerTransaction* transaction;
    };
    ServerTransaction* getTransaction(ServerTransactionKind kind,
                                      std::string_view id) const override {
        for (const auto& i : items)
            if (i.kind == kind && i.id == id)
                return i.transaction;
        return nullptr;
    }
    std::vector<ServerTransaction*> getAll(ServerTransactionKind kind) const override {
        std::vector<ServerTransaction*> out;
        for (const auto& i : items)
            if (i.kind == kind)
                out.push_back(i.transaction);
        return out;
    }
    std::vector<Item> items;
};

class FakeUserAgent : public UserAgentContext {
public:
    const URI& configuredUri() const override { return uri; }
    std::string_view userAgent() const override { return user_agent; }
    bool sessionTimers() const override { return session_timers; }
    std::string_view callIdPrefix() const override { return call_id_prefix; }
    bool contactHasGruu() const override { return gruu; }
    const ServerTransactionTable* transactions() const override { return &table; }

    URI uri{"sip", "alice", "example.com"};
    std::string user_agent = "Vennari 1.0";
    bool session_timers = true;
    std::string call_id_prefix = "q7x2k";
    bool gruu = false;
    FakeTransactionTable table;
};

// Captures the SIP logger's lines for the life of the object.
class LogCapture {
public:
    LogCapture() {
        _previous =
            sipLogger().setSink([this](SipLogLevel level, std::string_view line, std::string_view) {
                lines.push_back({level, std::string(line)});
            });
    }
    ~LogCapture() { sipLogger().setSink(std::move(_previous)); }
    bool contains(std::string_view text) const {
        for (const auto& l : lines)
            if (l.second.find(text) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::pair<SipLogLevel, std::string>> lines;

private:
    SipLogger::Sink _previous;
};

inline std::filesystem::path dataDir() {
    const char* root = std::getenv("VENNARI_SOURCE_DIR");
    return std::filesystem::path(root ? root : ".") / "tests/app/sip/data";
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Text with "\n" line ends turned into CR LF.
inline std::string crlf(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += c;
    }
    return out;
}

}  // namespace vennari::sip::test
