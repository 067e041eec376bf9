// Test doubles for the transport and user-agent layers: a socket the test opens, feeds and
// drops by hand, the call layer's two facts, and a registrar that answers REGISTER requests
// the way kamailio does (digest challenge, Min-Expires, Contact with expires).
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/sip/socket_transport.h"
#include "app/sip/syntax/exceptions.h"
#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/utils.h"
#include "app/sip/transports/socket_interface.h"

namespace vennari::sip::test {

// Stands in for the network side of the SIP stack without a real connection. The socket keeps each
// sent text and hands it to onSent, while open(), deliver() and drop() fire the transport's
// callbacks directly within the test's call. The text helpers read header values and build
// matching responses, and the registrar uses them to turn a REGISTER text into an answer text. A
// test can join the two by passing what onSent receives to answer() and the result to deliver().
class FakeSocket final : public SIPUASocketInterface {
public:
    explicit FakeSocket(std::string host = "edge.example.com", std::string via = "WSS")
        : _host(std::move(host)), _via(std::move(via)) {}
    void connect() override { ++connects; }
    void disconnect() override {
        ++disconnects;
        if (_closed)
            return;
        // State changes before the callback, so a send() made inside it throws and a nested
        // disconnect() is counted but not reported again.
        _closed = true;
        open_ = false;
        if (ondisconnect)
            ondisconnect(this, false, 0, std::string("Client send disconnect"));
    }
    bool send(std::string_view text) override {
        // Only disconnect() leads to the throw: texts sent before open() or after drop() are still
        // recorded.
        if (_closed)
            throw TransportClosedError();
        // Recorded before onSent runs, because the hook may deliver an answer at once and cause a
        // further send(); the list then keeps the real order.
        sent.emplace_back(text);
        if (onSent)
            onSent(std::string(text));
        return true;
    }
    std::string via_transport() const override { return _via; }
    std::string description() const override { return "wss://" + _host + ":19306/ws"; }
    std::string sipUri() const override { return "sip:" + _host + ";transport=wss"; }
    std::string host() const override { return _host; }

    // The test's hands.
    void open() {
        _closed = false;
        open_ = true;
        if (onconnect)
            onconnect();
    }
    void drop(int code, const std::string& reason = "gone") {
        open_ = false;
        if (ondisconnect)
            ondisconnect(this, false, code, reason);
    }
    void deliver(const std::string& text) {
        if (ondata)
            ondata(SocketData(text));
    }

    int connects = 0;
    int disconnects = 0;
    bool open_ = false;
    std::vector<std::string> sent;
    std::function<void(std::string)> onSent;

private:
    std::string _host;
    std::string _via;
    bool _closed = false;
};

class FakeCalls final : public CallFacts {
public:
    bool hasActiveCalls() const override { return active; }
    bool isRegistering() const override { return registering; }
    bool active = false;
    bool registering = false;
};

// The value of one header line of a request text (first occurrence, case-insensitive name).
inline std::string headerOf(const std::string& message, const std::string& name) {
    // The search runs on a lowercase copy but the value is cut from the original: both have the
    // same length, so positions agree and the value keeps its case.
    std::string lowerMessage = message;
    for (auto& c : lowerMessage)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The leading line break ties the name to the start of a line, so To does not match inside
    // Reply-To.
    std::string needle = "\r\n" + name + ":";
    for (auto& c : needle)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto pos = lowerMessage.find(needle);
    if (pos == std::string::npos)
        return {};
    pos += needle.size();
    auto end = message.find("\r\n", pos);
    std::string value = message.substr(pos, end - pos);
    while (!value.empty() && value.front() == ' ')
        value.erase(0, 1);
    return value;
}

inline std::string firstLine(const std::string& message) {
    return message.substr(0, message.find("\r\n"));
}

// A response to a request text: Via, From, To (with a tag), Call-ID and CSeq copied.
inline std::string responseTo(const std::string& request, int code, const std::string& reason,
                              const std::vector<std::string>& extra = {},
                              const std::string& toTag = "srvtag") {
    std::string to = headerOf(request, "To");
    // A request inside a dialog already carries a tag in To, which is kept; toTag is added only
    // when there is none.
    if (to.find(";tag=") == std::string::npos)
        to += ";tag=" + toTag;
    std::string out = "SIP/2.0 " + std::to_string(code) + " " + reason + "\r\n";
    out += "Via: " + headerOf(request, "Via") + "\r\n";
    out += "From: " + headerOf(request, "From") + "\r\n";
    out += "To: " + to + "\r\n";
    out += "Call-ID: " + headerOf(request, "Call-ID") + "\r\n";
    out += "CSeq: " + headerOf(request, "CSeq") + "\r\n";
    for (const auto& line : extra)
        out += line + "\r\n";
    out += "Content-Length: 0\r\n\r\n";
    return out;
}

// Answers REGISTER requests as a digest-protected registrar: 401 without credentials, 423
// below min_expires, 200 with the contact and the granted expires (capped at max_expires).
class FakeRegistrar {
public:
    FakeRegistrar(std::string realm, std::map<std::string, std::string> users)
        : realm(std::move(realm)), users(std::move(users)) {}

    // The answer to one request text (none for anything that is not a REGISTER).
    std::optional<std::string> answer(const std::string& request) {
        if (request.rfind("REGISTER ", 0) != 0)
            return std::nullopt;
        ++registers;
        const std::string auth = headerOf(request, "Authorization");
        if (auth.empty() || !checkDigest(request, auth)) {
            // Only failed credentials count as rejected; a first REGISTER without them is just
            // challenged, so a plain login gives registers 2 and rejected 0.
            if (!auth.empty())
                ++rejected;
            // Each challenge replaces the nonce, n1 then n2, so an answer to an older one fails; a
            // success leaves it valid for the next REGISTER.
            nonce = "n" + std::to_string(++nonces);
            return responseTo(request, 401, "Unauthorized",
                              {"WWW-Authenticate: Digest realm=\"" + realm + "\", nonce=\"" +
                               nonce + "\", qop=\"auth\""});
        }
        const std::string contact = headerOf(request, "Contact");
        if (contact == "*") {
            bindings.clear();
            return responseTo(request, 200, "OK");
        }
        // The request must carry an Expires header: std::stoi throws on the empty string that
        // headerOf gives for a missing one.
        int expires = std::stoi(headerOf(request, "Expires"));
        // Zero is exempt since it asks for removal. With the default limits 5 gets 423, 10 is
        // granted as asked and 7200 is cut to 3600 below.
        if (expires > 0 && expires < min_expires)
            return responseTo(request, 423, "Interval Too Brief",
                              {"Min-Expires: " + std::to_string(min_expires)});
        expires = std::min(expires, max_expires);
        // Cuts off the parameters after the closing bracket, so a refresh with other parameters
        // meets the same key.
        const std::string uri = contact.substr(0, contact.find('>') + 1);
        if (expires == 0) {
            bindings.erase(uri);
            return responseTo(request, 200, "OK");
        }
        bindings[uri] = expires;
        // Ours goes last, so a client has to find its own contact among the others to read the
        // granted time.
        std::vector<std::string> contacts = otherContacts;
        contacts.push_back("Contact: " + uri + ";expires=" + std::to_string(expires));
        return responseTo(request, 200, "OK", contacts);
    }

    bool checkDigest(const std::string& request, const std::string& auth) {
        auto param = [&](const std::string& name) {
            // Takes the first match, and nonce= also occurs inside cnonce=, so the header must
            // name nonce before cnonce, as the digest test expects of toString().
            auto pos = auth.find(name + "=");
            if (pos == std::string::npos)
                return std::string();
            pos += name.size() + 1;
            bool quoted = auth[pos] == '"';
            if (quoted)
                ++pos;
            auto end = auth.find(quoted ? '"' : ',', pos);
            return auth.substr(pos, end - pos);
        };
        const std::string user = param("username");
        auto it = users.find(user);
        if (it == users.end() || param("nonce") != nonce)
            return false;
        const std::string ha1 = calculateMD5(user + ":" + realm + ":" + it->second);
        const std::string line = firstLine(request);
        const std::string method = line.substr(0, line.find(' '));
        const std::string ha2 = calculateMD5(method + ":" + param("uri"));
        // This is the formula for qop auth, the only one the challenge offers; nc, cnonce and uri
        // are taken as the client sent them.
        const std::string expected = calculateMD5(ha1 + ":" + nonce + ":" + param("nc") + ":" +
                                                  param("cnonce") + ":auth:" + ha2);
        return expected == param("response");
    }

    std::string realm;
    // User name to plain password, from which checkDigest() computes HA1.
    std::map<std::string, std::string> users;
    std::string nonce;
    int nonces = 0;
    int registers = 0;
    int rejected = 0;
    int min_expires = 10;
    // Contact lines a 200 lists before ours: the user's other bindings.
    std::vector<std::string> otherContacts;
    int max_expires = 3600;
    // Granted seconds by contact URI; nothing here counts them down.
    std::map<std::string, int> bindings;
};

}  // namespace vennari::sip::test
