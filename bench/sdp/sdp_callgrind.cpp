// One parse plus write of an offer with callgrind collecting only that work; prints the heap
// allocations it made, the bytes they asked for and the size of the offer. Run by callgrind.sh.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "bench/sdp/alloc_counter.h"
#include "bench/sdp/sdp_cases.h"

int main(int argc, char** argv) {
    using namespace vennari;
    const char* name = argc > 1 ? argv[1] : "audio-1k";
    const sdp_bench::Case* chosen = nullptr;
    for (const auto& c : sdp_bench::kCases)
        if (std::strcmp(c.name, name) == 0)
            chosen = &c;
    if (chosen == nullptr) {
        std::fprintf(stderr, "sdp_callgrind: unknown case %s\n", name);
        return 2;
    }
    const std::string text = sdp_bench::readCase(*chosen);
    // Warm up once so that one-time tables are not measured.
    {
        auto warm = sdp_transform::parse(text, sdp_transform::silentConsole());
        (void)sdp_transform::write(warm);
    }
    const std::size_t before = sdp_bench::allocationCount.load();
    const std::size_t bytesBefore = sdp_bench::allocatedBytes.load();
    CALLGRIND_TOGGLE_COLLECT;
    std::size_t written = 0;
    {
        auto map = sdp_transform::parse(text, sdp_transform::silentConsole());
        written = sdp_transform::write(map).size();
    }
    CALLGRIND_TOGGLE_COLLECT;
    const std::size_t allocations = sdp_bench::allocationCount.load() - before;
    const std::size_t heap = sdp_bench::allocatedBytes.load() - bytesBefore;
    std::printf("allocations %zu bytes %zu written %zu heap %zu\n", allocations, text.size(),
                written, heap);
    return written > 0 ? 0 : 1;
}
