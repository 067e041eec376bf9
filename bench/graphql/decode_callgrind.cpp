// One decode of a payload with callgrind collecting only that work; prints the payload's size.
// Run by callgrind.sh, whose instruction counts stay stable on a busy machine. The plain names are
// the typed decoders on the record's own text; "client-" ones the client's path from an answer's
// bytes (client_path.h), "general-" ones the same records read through the general value, and
// "on-demand-" ones simdjson's On-Demand walk of that same answer.
#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "bench/graphql/client_path.h"
#include "bench/graphql/decode_payloads.h"
#include "bench/graphql/on_demand_walk.h"

namespace {

using namespace vennari::graphql;
using namespace vennari::graphql_bench;

int measure(std::size_t bytes, const std::function<std::size_t()>& decode) {
    // Once before, so that the parser's buffers and one-time tables are not measured.
    (void)decode();
    CALLGRIND_TOGGLE_COLLECT;
    const std::size_t items = decode();
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("bytes %zu items %zu\n", bytes, items);
    return items > 0 ? 0 : 1;
}

int client(ClientPayload which) {
    return measure(size_t(clientAnswer(which).body.size()),
                   [which] { return clientDecode(which); });
}

int general(ClientPayload which) {
    return measure(size_t(clientAnswer(which).body.size()),
                   [which] { return generalValueDecode(which); });
}

int onDemand(ClientPayload which) {
    const QByteArray& body = clientAnswer(which).body;
    static simdjson::ondemand::parser parser;
    const simdjson::padded_string padded(body.constData(), size_t(body.size()));
    return measure(padded.size(), [&padded] { return walkDocument(parser, padded); });
}

}  // namespace

int main(int argc, char** argv) {
    const char* name = argc > 1 ? argv[1] : "products";
    const struct {
        const char* name;
        ClientPayload payload;
    } answers[] = {{"products", ClientPayload::Products},
                   {"live-calls", ClientPayload::LiveCalls},
                   {"call-logs", ClientPayload::CallLogs}};
    if (std::strcmp(name, "products") == 0)
        return measure(payload().size(),
                       [] { return decodeRecordList<Product>(payload()).size(); });
    if (std::strcmp(name, "live-calls") == 0)
        return measure(liveCallsPayload().size(), [] {
            return decodeRecord<LiveCallsResult>(liveCallsPayload()).items->size();
        });
    if (std::strcmp(name, "call-logs") == 0)
        return measure(callLogsPayload().size(), [] {
            return decodeRecord<CallLogsListResult>(callLogsPayload()).items->size();
        });
    for (const auto& answer : answers) {
        if (std::string("client-") + answer.name == name)
            return client(answer.payload);
        if (std::string("general-") + answer.name == name)
            return general(answer.payload);
        if (std::string("on-demand-") + answer.name == name)
            return onDemand(answer.payload);
    }
    std::fprintf(stderr, "decode_callgrind: unknown payload %s\n", name);
    return 2;
}
