// Messages parsed and sanity-checked per second, and heap allocations per message, for a 1.5 KB
// WebRTC INVITE and a REGISTER. Instruction counts come from callgrind.sh (wall-clock figures
// move too much on a shared machine to compare).
#include <benchmark/benchmark.h>

#include "app/sip/syntax/message_parser.h"
#include "app/sip/syntax/sanity_check.h"
#include "bench/sip/bench_messages.h"

namespace vennari::sip::bench {
namespace {

void parseAndCheck(benchmark::State& state, const char* file) {
    const std::string text = corpusMessage(file);
    BenchUserAgent ua;
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = allocationCount.load(std::memory_order_relaxed);
        auto message = parseMessage(text, &ua);
        const bool ok = message && sanityCheck(*message, ua, nullptr);
        benchmark::DoNotOptimize(ok);
        if (!ok)
            state.SkipWithError("message did not parse or pass the checks");
        message.reset();
        allocations = allocationCount.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs_per_msg"] = static_cast<double>(allocations);
    state.counters["msgs_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_ParseInvite(benchmark::State& state) {
    parseAndCheck(state, "invite.sip");
}
void BM_ParseRegister(benchmark::State& state) {
    parseAndCheck(state, "register.sip");
}
BENCHMARK(BM_ParseInvite);
BENCHMARK(BM_ParseRegister);

}  // namespace
}  // namespace vennari::sip::bench

BENCHMARK_MAIN();
