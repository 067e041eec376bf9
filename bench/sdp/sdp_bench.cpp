// Parse plus write of WebRTC offers: time and heap allocations per round trip.
#include <benchmark/benchmark.h>

#include "app/sip/sdp_transform/parser.h"
#include "app/sip/sdp_transform/writer.h"
#include "bench/sdp/alloc_counter.h"
#include "bench/sdp/sdp_cases.h"

namespace vennari::sdp_bench {
namespace {

using namespace sdp_transform;

void roundTrip(benchmark::State& state, const Case& c) {
    const std::string text = readCase(c);
    // The counter covers the whole process, so the baseline is taken after readCase to leave out
    // its allocations.
    const std::size_t before = allocationCount.load();
    for (auto _ : state) {
        Value map = parse(text, silentConsole());
        std::string out = write(map);
        // Keeps the compiler from dropping work whose result is otherwise unused.
        benchmark::DoNotOptimize(out);
    }
    // The average per round trip: 500 allocations over 10 iterations give 50.
    state.counters["allocs"] =
        benchmark::Counter(static_cast<double>(allocationCount.load() - before) /
                           static_cast<double>(state.iterations()));
    state.counters["bytes"] = static_cast<double>(text.size());
    // Counts the input text only, so the reported throughput is in bytes of offer parsed, not
    // bytes written.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// The same parse without the write, so comparing it with roundTrip shows the share of the time
// that writing takes.
void parseOnly(benchmark::State& state, const Case& c) {
    const std::string text = readCase(c);
    for (auto _ : state) {
        Value map = parse(text, silentConsole());
        benchmark::DoNotOptimize(map);
    }
}

BENCHMARK_CAPTURE(roundTrip, audio_1k, kCases[0]);
BENCHMARK_CAPTURE(roundTrip, webrtcbin_3k, kCases[1]);
BENCHMARK_CAPTURE(parseOnly, audio_1k, kCases[0]);
BENCHMARK_CAPTURE(parseOnly, webrtcbin_3k, kCases[1]);

}  // namespace
}  // namespace vennari::sdp_bench

BENCHMARK_MAIN();
