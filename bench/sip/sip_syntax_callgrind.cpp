// One piece of the receive path of one corpus message, run once to warm up and then again with
// callgrind collecting only that run; prints the heap allocations and heap bytes it made. Run
// by callgrind.sh.
//
//   vennari_sip_syntax_callgrind FILE [MODE [N]]
//
// MODE (default cycle):
//   cycle      the whole cycle of the received message: its bytes copied in (as the transport
//              hands them over), parsed, sanity-checked and freed
//   sips       the same cycle for the message with its To URI's scheme made sips: the check
//              refuses it and sends the stateless 416 Unsupported URI Scheme
//   answer416  the 416 alone: the sanity check of the parsed sips: message, which builds it and
//              hands it to the transport (the parse and the freeing left out)
//   answer404  the stateless 404 the user agent sends for a request that is not for it
//              (IncomingRequest::reply_sl)
//   reply200   the text of a 200 written by IncomingRequest::replyText, as the user agent
//              answers an OPTIONS (the server transaction's share left out)
//   rr         the cycle of the INVITE of FILE with N Record-Route header lines added after its
//              Via (callgrind.sh divides the difference by N)
//   body       the cycle of the message of FILE with its body made N bytes of text (and its
//              Content-Length to match), for the cost of a body per byte
//
// With VENNARI_SIP_ASKED set, the measured run's allocations are also written to standard error,
// one "asked SIZE OBJECT OFFSET" line each (the offset of the call in its object file, for
// addr2line; callgrind.sh sites).
#include <dlfcn.h>
#include <valgrind/callgrind.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/sanity_check.h"
#include "bench/sip/bench_messages.h"

namespace {

using namespace vennari::sip;

// Keeps the last text it was handed, so the driver can check what was sent.
class LastTextTransport : public SipTransport {
public:
    bool send(std::string_view text) override {
        first = text.substr(0, text.find('\r'));
        ++sent;
        return true;
    }
    std::string first;
    int sent = 0;
};

// The message with the first "sip:" of its To value made "sips:"; empty when it has no To.
std::string withSipsTo(const std::string& text) {
    for (const std::string_view name : {"\r\nTo:", "\r\nt:"}) {
        const std::size_t to = text.find(name);
        if (to == std::string::npos)
            continue;
        const std::size_t scheme = text.find("sip:", to);
        if (scheme == std::string::npos)
            return {};
        std::string out = text;
        out.insert(scheme + 3, "s");
        return out;
    }
    return {};
}

// The message with a body of n bytes of text and a Content-Length that says so.
std::string withBodyOf(const std::string& text, int n) {
    const std::size_t end = text.find("\r\n\r\n");
    std::string head = text.substr(0, end + 2);
    const std::size_t length = head.find("\r\nContent-Length:");
    if (length != std::string::npos)
        head.erase(length + 2, head.find("\r\n", length + 2) - length);
    std::string body(static_cast<std::size_t>(n), 'x');
    for (std::size_t i = 70; i < body.size(); i += 72)
        body.replace(i, 2, "\r\n");
    return head + "Content-Length: " + std::to_string(n) + "\r\n\r\n" + body;
}

// The message with n Record-Route header lines after its last Via line.
std::string withRecordRoutes(const std::string& text, int n) {
    std::size_t at = text.find("\r\n") + 2;
    for (std::size_t via = text.find("\r\nVia:"); via != std::string::npos;
         via = text.find("\r\nVia:", via + 2))
        at = text.find("\r\n", via + 2) + 2;
    std::string lines;
    for (int i = 0; i < n; ++i)
        lines += "Record-Route: <sip:edge1.example.net;transport=wss;lr>\r\n";
    std::string out = text;
    out.insert(at, lines);
    return out;
}

struct Measured {
    std::size_t allocations = 0;
    std::size_t heapBytes = 0;
};

// The allocations recorded while recordAsked was set, with the object and offset of each call.
void printAsked() {
    using vennari::sip::bench::asked;
    using vennari::sip::bench::askedCount;
    using vennari::sip::bench::kAskedKept;
    const std::size_t n = std::min(askedCount.load(), kAskedKept);
    for (std::size_t i = 0; i < n; ++i) {
        Dl_info info{};
        const char* object = "?";
        std::uintptr_t offset = reinterpret_cast<std::uintptr_t>(asked[i].caller);
        if (dladdr(asked[i].caller, &info) && info.dli_fname) {
            object = info.dli_fname;
            offset -= reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        }
        // The return address: one byte back lies inside the call.
        std::fprintf(stderr, "asked %zu %s 0x%zx\n", asked[i].size, object,
                     static_cast<std::size_t>(offset - 1));
    }
    if (askedCount.load() > kAskedKept)
        std::fprintf(stderr, "asked: %zu more not kept\n", askedCount.load() - kAskedKept);
}

// Runs the work once to warm up (one-time tables, the parser, the random generator, and the
// allocator's free lists in the state the same work leaves them), then once measured.
template <typename Work>
Measured measure(Work&& work) {
    using vennari::sip::bench::allocatedBytes;
    using vennari::sip::bench::allocationCount;
    using vennari::sip::bench::recordAsked;
    work();
    const bool record = std::getenv("VENNARI_SIP_ASKED") != nullptr;
    const std::size_t count = allocationCount.load();
    const std::size_t bytes = allocatedBytes.load();
    recordAsked = record;
    CALLGRIND_TOGGLE_COLLECT;
    work();
    CALLGRIND_TOGGLE_COLLECT;
    recordAsked = false;
    if (record)
        printAsked();
    return {allocationCount.load() - count, allocatedBytes.load() - bytes};
}

}  // namespace

int main(int argc, char** argv) {
    const char* file = argc > 1 ? argv[1] : "invite.sip";
    const std::string mode = argc > 2 ? argv[2] : "cycle";
    const int n = argc > 3 ? std::atoi(argv[3]) : 0;
    std::string text = bench::corpusMessage(file);
    if (mode == "sips" || mode == "answer416")
        text = withSipsTo(text);
    else if (mode == "rr")
        text = withRecordRoutes(text, n);
    else if (mode == "body")
        text = withBodyOf(text, n);
    if (text.empty()) {
        std::fprintf(stderr, "%s: no To to make sips:\n", file);
        return 2;
    }
    bench::BenchUserAgent ua;
    LastTextTransport transport;
    bool ok = false;
    Measured m;
    if (mode == "cycle" || mode == "sips" || mode == "rr" || mode == "body") {
        m = measure([&] {
            std::string copy(text.data(), text.size());
            auto message = parseMessage(std::move(copy), &ua);
            ok = message && sanityCheck(*message, ua, &transport);
        });
        // The sips: message must be refused with the 416 each time, every other one must pass.
        if (mode == "sips")
            ok = !ok && transport.sent == 2 &&
                 transport.first == "SIP/2.0 416 Unsupported URI Scheme";
        else
            ok = ok && transport.sent == 0;
    } else {
        auto message = parseMessage(text, &ua);
        if (!message || !message->isRequest()) {
            std::fprintf(stderr, "%s: not a request\n", file);
            return 2;
        }
        auto& request = static_cast<IncomingRequest&>(*message);
        request.transport = &transport;
        if (mode == "answer416") {
            m = measure([&] { ok = sanityCheck(request, ua, &transport); });
            ok = !ok && transport.sent == 2 &&
                 transport.first == "SIP/2.0 416 Unsupported URI Scheme";
        } else if (mode == "answer404") {
            m = measure([&] { request.reply_sl(404); });
            ok = transport.sent == 2 && transport.first == "SIP/2.0 404 Not Found";
        } else if (mode == "reply200") {
            std::size_t size = 0;
            m = measure(
                [&] { size = request.replyText(200, std::nullopt, nullptr, std::nullopt).size(); });
            ok = size > 0;
        } else {
            std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
            return 2;
        }
    }
    std::printf("allocations %zu heap %zu ok %d bytes %zu\n", m.allocations, m.heapBytes,
                ok ? 1 : 0, text.size());
    return ok ? 0 : 1;
}
