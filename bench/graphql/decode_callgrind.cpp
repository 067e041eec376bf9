// One typed decode of a payload with callgrind collecting only that work; prints the payload's
// size. Run by callgrind.sh, whose instruction counts stay stable on a busy machine.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "bench/graphql/decode_payloads.h"

namespace {

template <class F>
int measure(const std::string& bytes, F decode) {
    // Once before, so that the parser's buffers and one-time tables are not measured.
    (void)decode(bytes);
    CALLGRIND_TOGGLE_COLLECT;
    const std::size_t items = decode(bytes);
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("bytes %zu items %zu\n", bytes.size(), items);
    return items > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vennari::graphql;
    using namespace vennari::graphql_bench;
    const char* name = argc > 1 ? argv[1] : "products";
    if (std::strcmp(name, "products") == 0)
        return measure(payload(),
                       [](const std::string& b) { return decodeRecordList<Product>(b).size(); });
    if (std::strcmp(name, "live-calls") == 0)
        return measure(liveCallsPayload(), [](const std::string& b) {
            return decodeRecord<LiveCallsResult>(b).items->size();
        });
    if (std::strcmp(name, "call-logs") == 0)
        return measure(callLogsPayload(), [](const std::string& b) {
            return decodeRecord<CallLogsListResult>(b).items->size();
        });
    std::fprintf(stderr, "decode_callgrind: unknown payload %s\n", name);
    return 2;
}
