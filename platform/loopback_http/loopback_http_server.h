// A small HTTP listener on the loopback interface, shared inside the process by port: the
// sign-in and the sign-out screen both answer the identity server's redirects on one port, so
// each takes a claim on the one listener. The first claim binds the port, the last one to go
// closes it, and the newest claim that still exists answers every request. Answers are
// written at once and the connection is closed. UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vennari::platform {

struct LoopbackRequest {
    std::string method;
    std::string path;   // without the query
    std::string query;  // without the "?"; may carry secrets, never log it
};

struct LoopbackResponse {
    int status = 200;
    std::string contentType = "text/html";
    std::string body;
};

class LoopbackHttpServer {
public:
    using Handler = std::function<LoopbackResponse(const LoopbackRequest&)>;

    // Releases the claim when destroyed.
    class Claim {
    public:
        virtual ~Claim() = default;
    };

    // A claim on the listener of `port` on 127.0.0.1 (and ::1 where there is one). Null, with
    // the reason in `error`, when the port cannot be bound.
    static std::unique_ptr<Claim> claim(uint16_t port, Handler handler, std::string& error);
    // Whether the process has a listener on `port` now.
    static bool listening(uint16_t port);
};

}  // namespace vennari::platform
