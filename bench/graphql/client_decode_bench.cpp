// The records the application receives, decoded through the client's own path from the bytes of
// the answer (bench/graphql/client_path.h), against simdjson's On-Demand walk of the same bytes in
// the same process and against the general value the client parsed before. Target: 300 MB/s or
// more for every payload. The driver prints best-of-seven figures before the Google Benchmark
// table; bench/graphql/callgrind.sh gives the instruction counts, which load does not move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/graphql/client_path.h"
#include "bench/graphql/on_demand_walk.h"
#include "bench/support/best_seconds.h"

namespace {

using namespace vennari::graphql_bench;

// The payload is a template argument, so each registration below gets its own function. The
// answers are statics that main has already built by the time the benchmarks run, so no iteration
// pays for building them.
template <ClientPayload Which>
void BM_ClientDecode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(clientDecode(Which));
    state.SetBytesProcessed(int64_t(state.iterations()) * clientAnswer(Which).body.size());
}

template <ClientPayload Which>
void BM_GeneralValueDecode(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(generalValueDecode(Which));
    state.SetBytesProcessed(int64_t(state.iterations()) * clientAnswer(Which).body.size());
}

template <ClientPayload Which>
void BM_OnDemandWalk(benchmark::State& state) {
    // A reference into a static answer, valid for the rest of the program.
    const QByteArray& body = clientAnswer(Which).body;
    // On-Demand may read past the end of the text and needs padding there, which the QByteArray
    // does not promise. The copy is made once, outside the timed loop.
    const simdjson::padded_string padded(body.constData(), size_t(body.size()));
    // Kept across iterations so that its buffers are allocated once and reused.
    simdjson::ondemand::parser parser;
    for (auto _ : state)
        benchmark::DoNotOptimize(walkDocument(parser, padded));
    state.SetBytesProcessed(int64_t(state.iterations()) * body.size());
}

// Registers the three ways of decoding one payload under a shared suffix. The name must be a
// string literal, because it is joined to the prefix by literal concatenation: "BM_ClientDecode/"
// "Product100". The last statement has no semicolon; the line that uses the macro supplies it.
#define VENNARI_CLIENT_BENCH(which, name)                                                        \
    BENCHMARK(BM_ClientDecode<ClientPayload::which>)->Name("BM_ClientDecode/" name);             \
    BENCHMARK(BM_GeneralValueDecode<ClientPayload::which>)->Name("BM_GeneralValueDecode/" name); \
    BENCHMARK(BM_OnDemandWalk<ClientPayload::which>)->Name("BM_OnDemandWalk/" name)

VENNARI_CLIENT_BENCH(Products, "Product100");
VENNARI_CLIENT_BENCH(LiveCalls, "LiveCallsResult100");
VENNARI_CLIENT_BENCH(CallLogs, "CallLogsListResult500");

}  // namespace

int main(int argc, char** argv) {
    simdjson::ondemand::parser walker;
    bool met = true;
    for (ClientPayload which :
         {ClientPayload::Products, ClientPayload::LiveCalls, ClientPayload::CallLogs}) {
        const ClientAnswer& answer = clientAnswer(which);
        const std::size_t expected = which == ClientPayload::CallLogs ? 500 : 100;
        // Both paths must return the full record count before anything is timed, so a decoder that
        // drops records ends the run with code 1 and cannot show up as a fast one.
        if (clientDecode(which) != expected || generalValueDecode(which) != expected)
            return 1;
        const double bytes = double(answer.body.size());
        const double client =
            vennari::bench::bestSeconds([&] { benchmark::DoNotOptimize(clientDecode(which)); });
        const double general = vennari::bench::bestSeconds(
            [&] { benchmark::DoNotOptimize(generalValueDecode(which)); });
        const simdjson::padded_string padded(answer.body.constData(), size_t(answer.body.size()));
        const double walk = vennari::bench::bestSeconds(
            [&] { benchmark::DoNotOptimize(walkDocument(walker, padded)); });
        // Decimal megabytes: 120,000 bytes in 300 µs are 400 MB/s.
        const double rate = bytes / client / 1e6;
        // One miss keeps this false for the final line, but the other payloads are still measured
        // and the exit code stays 0.
        met = met && rate >= 300;
        // The two ratios read in opposite directions. With the client at 200 µs, a general value
        // at 600 µs prints as 3.0x slower, and a walk at 100 µs puts the client at 0.50x its pace.
        std::printf(
            "%s, %.0f bytes: client path %.1f us (%.0f MB/s, target >= 300: %s); through the "
            "general value %.1f us (%.0f MB/s, %.1fx slower); simdjson On-Demand walk %.0f MB/s, "
            "client path at %.2fx its pace\n",
            answer.name, bytes, client * 1e6, rate, rate >= 300 ? "met" : "NOT MET", general * 1e6,
            bytes / general / 1e6, general / client, bytes / walk / 1e6, walk / client);
    }
    std::printf("every payload at 300 MB/s or more: %s\n", met ? "met" : "NOT MET");
    // The library reads its flags only here, so a filter narrows the table and not the figures
    // above.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
