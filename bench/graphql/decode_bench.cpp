// Decoding result payloads into typed records, against nlohmann's raw parse of the same bytes into
// the general value: a 100-item Product list (about 120 KB), a 100-item LiveCallsResult and a
// 500-row CallLogsListResult page. The typed decoder reads the bytes with simdjson and must be at
// least twice as fast as the raw parse alone. The driver prints the ratios measured in this run
// before the Google Benchmark table. The live-call and call-log items are built from the record
// fixtures of the tests, every field set.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"
#include "bench/graphql/decode_payloads.h"
#include "bench/graphql/on_demand_walk.h"
#include "bench/support/best_seconds.h"

namespace {

using namespace vennari::graphql_bench;
using vennari::graphql::Json;
using vennari::graphql::Product;

// The baseline for the typed decoder. The text is fetched before the loop, so building it is not
// timed.
void BM_NlohmannRawParse(benchmark::State& state) {
    const std::string& bytes = payload();
    for (auto _ : state) {
        // The value is local to the iteration, so freeing the whole tree counts as part of the
        // parse time, just as freeing the records counts in the typed benchmarks.
        Json value = Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_NlohmannRawParse);

void BM_TypedDecode(benchmark::State& state) {
    const std::string& bytes = payload();
    for (auto _ : state) {
        // Product is sent as a bare list, hence decodeRecordList; the other two payloads are
        // single objects that hold an items list and go through decodeRecord.
        auto records = vennari::graphql::decodeRecordList<Product>(bytes);
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TypedDecode);

// Takes the payload's accessor function as a template argument, so one body serves several texts.
// The accessor runs once, before the loop.
template <const std::string& (*Payload)()>
void BM_RawParseOf(benchmark::State& state) {
    const std::string& bytes = Payload();
    for (auto _ : state) {
        Json value = Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

template <const std::string& (*Payload)()>
void BM_OnDemandWalkOf(benchmark::State& state) {
    // Copies the text into a buffer with the spare bytes On-Demand needs after the end. Its size()
    // leaves those bytes out, so the rate below is counted over the same length as in the other
    // benchmarks.
    const simdjson::padded_string padded(Payload());
    simdjson::ondemand::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(walkDocument(parser, padded));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(padded.size()));
}

// T and Payload have to belong together. Nothing in the signature ties them, so a wrong pair would
// still compile.
template <class T, const std::string& (*Payload)()>
void BM_TypedDecodeOf(benchmark::State& state) {
    const std::string& bytes = Payload();
    for (auto _ : state) {
        auto record = vennari::graphql::decodeRecord<T>(bytes);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The explicit names replace the template spelling and end in the payload, so a filter such as
// LiveCallsResult100 selects all the ways of reading that payload.
BENCHMARK(BM_OnDemandWalkOf<payload>)->Name("BM_OnDemandWalk/Product100");
BENCHMARK(BM_OnDemandWalkOf<liveCallsPayload>)->Name("BM_OnDemandWalk/LiveCallsResult100");
BENCHMARK(BM_OnDemandWalkOf<callLogsPayload>)->Name("BM_OnDemandWalk/CallLogsListResult500");

using vennari::graphql::CallLogsListResult;
using vennari::graphql::LiveCallsResult;
BENCHMARK(BM_RawParseOf<liveCallsPayload>)->Name("BM_NlohmannRawParse/LiveCallsResult100");
BENCHMARK(BM_TypedDecodeOf<LiveCallsResult, liveCallsPayload>)
    ->Name("BM_TypedDecode/LiveCallsResult100");
BENCHMARK(BM_RawParseOf<callLogsPayload>)->Name("BM_NlohmannRawParse/CallLogsListResult500");
BENCHMARK(BM_TypedDecodeOf<CallLogsListResult, callLogsPayload>)
    ->Name("BM_TypedDecode/CallLogsListResult500");

}  // namespace

int main(int argc, char** argv) {
    const std::string& bytes = payload();
    // Checks the count first, so that the ratios are not printed for a decoder that loses items.
    if (vennari::graphql::decodeRecordList<Product>(bytes).size() != 100)
        return 1;
    // The parsed value is a temporary of the lambda, so its destruction is inside the measured
    // time, as it is for the typed records below.
    const double raw =
        vennari::bench::bestSeconds([&] { benchmark::DoNotOptimize(Json::parse(bytes)); });
    const double typed = vennari::bench::bestSeconds(
        [&] { benchmark::DoNotOptimize(vennari::graphql::decodeRecordList<Product>(bytes)); });
    std::printf("payload: 100 items, %zu bytes\n", bytes.size());
    std::printf("nlohmann ordered_json raw parse: %.1f us (%.0f MB/s)\n", raw * 1e6,
                bytes.size() / raw / 1e6);
    std::printf("typed decode (simdjson + generated readers): %.1f us (%.0f MB/s)\n", typed * 1e6,
                bytes.size() / typed / 1e6);
    // Raw time over typed time, so larger is better: 900 µs against 300 µs prints 3.0x and "met".
    // A miss is only printed; it does not change the exit code.
    std::printf("ratio raw parse / typed decode: %.1fx (target >= 2x): %s\n", raw / typed,
                raw / typed >= 2 ? "met" : "NOT MET");
    // One parser for all three payloads, so its buffers are reused from one walk to the next. The
    // lambda below holds it by reference.
    simdjson::ondemand::parser walker;
    // The decoder comes in as a generic parameter, so each call below compiles its own version and
    // the timing has no std::function call in it.
    const auto compare = [&walker](const char* what, const std::string& text, auto decode) {
        const double rawSeconds =
            vennari::bench::bestSeconds([&] { benchmark::DoNotOptimize(Json::parse(text)); });
        const double typedSeconds =
            vennari::bench::bestSeconds([&] { benchmark::DoNotOptimize(decode(text)); });
        // Made before the walk is timed, so the copy does not count against simdjson.
        const simdjson::padded_string padded(text);
        const double walkSeconds = vennari::bench::bestSeconds(
            [&] { benchmark::DoNotOptimize(walkDocument(walker, padded)); });
        // The two targets are judged apart. For 600,000 bytes, a raw parse of 6 ms and a typed
        // decode of 2.5 ms give a ratio of 2.4x, which is met, but 240 MB/s, which is not. A walk
        // of 1 ms would put the typed decode at 0.40x its pace.
        std::printf(
            "%s, %zu bytes: raw parse %.1f us (%.0f MB/s), typed %.1f us (%.0f MB/s), ratio %.1fx "
            "(target >= 2x): %s; simdjson On-Demand walk %.0f MB/s, typed at %.2fx its pace, "
            "%.0f MB/s (target >= 300): %s\n",
            what, text.size(), rawSeconds * 1e6, text.size() / rawSeconds / 1e6, typedSeconds * 1e6,
            text.size() / typedSeconds / 1e6, rawSeconds / typedSeconds,
            rawSeconds / typedSeconds >= 2 ? "met" : "NOT MET", text.size() / walkSeconds / 1e6,
            walkSeconds / typedSeconds, text.size() / typedSeconds / 1e6,
            text.size() / typedSeconds / 1e6 >= 300 ? "met" : "NOT MET");
    };
    const auto live = vennari::graphql::decodeRecord<LiveCallsResult>(liveCallsPayload());
    const auto logs = vennari::graphql::decodeRecord<CallLogsListResult>(callLogsPayload());
    // The items are optional, so presence is tested before the size is read. Either record failing
    // ends the run before any of the three comparisons is printed.
    if (!live.items || live.items->size() != 100 || !logs.items || logs.items->size() != 500)
        return 1;
    // Measures the product list a second time, now with the walk beside it, so its ratio can
    // differ slightly from the one printed above.
    compare("Product list, 100 items", bytes,
            [](const std::string& t) { return vennari::graphql::decodeRecordList<Product>(t); });
    compare("LiveCallsResult, 100 calls", liveCallsPayload(), [](const std::string& t) {
        return vennari::graphql::decodeRecord<LiveCallsResult>(t);
    });
    compare("CallLogsListResult, 500 rows", callLogsPayload(), [](const std::string& t) {
        return vennari::graphql::decodeRecord<CallLogsListResult>(t);
    });
    // Comes after the comparisons, so command-line flags act on the table alone.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
