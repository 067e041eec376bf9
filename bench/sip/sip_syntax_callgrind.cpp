// Copies in, parses, sanity-checks and frees one corpus message with callgrind collecting only
// that work, and prints the heap allocations it made. Run by callgrind.sh.
#include <valgrind/callgrind.h>

#include <cstdio>

#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/sanity_check.h"
#include "bench/sip/bench_messages.h"

int main(int argc, char** argv) {
    using namespace vennari::sip;
    const char* file = argc > 1 ? argv[1] : "invite.sip";
    std::string text = bench::corpusMessage(file);
    bench::BenchUserAgent ua;
    // Warm up once so that one-time tables are not measured.
    { auto warm = parseMessage(text, &ua); }
    // The whole cycle of one received message: the received bytes copied in (as the transport
    // hands them over), parsed, sanity-checked and freed.
    const std::size_t before = bench::allocationCount.load();
    CALLGRIND_TOGGLE_COLLECT;
    bool ok = false;
    {
        std::string copy(text.data(), text.size());
        auto message = parseMessage(std::move(copy), &ua);
        ok = message && sanityCheck(*message, ua, nullptr);
    }
    CALLGRIND_TOGGLE_COLLECT;
    const std::size_t allocations = bench::allocationCount.load() - before;
    std::printf("allocations %zu ok %d bytes %zu\n", allocations, ok ? 1 : 0, text.size());
    return ok ? 0 : 1;
}
