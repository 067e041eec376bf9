// 1,000 register/refresh cycles (each a challenged REGISTER and its authenticated retry) in
// virtual time against an in-process registrar. Counters: heap bytes in use after the cycles
// minus before them (target: no growth), CPU microseconds per transaction, and the cycles run.
// Log output goes to the console: run with stdout sent to /dev/null for clean figures.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <ctime>

#include "app/sip/registrator.h"
#include "app/sip/ua.h"
#include "platform/clock/fake_clock.h"
#include "tests/app/sip/fakes.h"

namespace {

using namespace std::chrono_literals;
using namespace vennari;
using namespace vennari::sip;

void BM_RegisterRefreshSoak(benchmark::State& state) {
    const int cycles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        FakeClock clock;
        sip::test::FakeCalls calls;
        sip::test::FakeRegistrar registrar("127.0.0.1", {{"alice", "alicepw"}});
        auto socket = std::make_shared<sip::test::FakeSocket>("127.0.0.1", "TCP");
        Settings settings;
        settings.sockets = {socket};
        settings.uri_text = "alice@127.0.0.1";
        settings.password = "alicepw";
        settings.transport_type = TransportType::TCP;
        UA ua(clock, settings, calls);
        socket->onSent = [&](std::string text) {
            clock.startTimer(1ms, [&, text] {
                if (auto answer = registrar.answer(text))
                    socket->deliver(*answer);
            });
        };
        ua.start();
        socket->open();
        clock.advance(300s);  // first registration and one refresh: warm caches and pools
        socket->sent.clear();
        socket->sent.shrink_to_fit();
        const std::size_t heapBefore = mallinfo2().uordblks;
        const int registersBefore = registrar.registers;
        const std::clock_t cpuBefore = std::clock();
        for (int i = 0; i < cycles; ++i) {
            // A cycle ends when the refresh and its authenticated retry were answered.
            for (int step = 0; step < 400 && registrar.registers < registersBefore + 2 * (i + 1);
                 ++step)
                clock.advance(1s);
            socket->sent.clear();
        }
        const std::clock_t cpuAfter = std::clock();
        socket->sent.shrink_to_fit();
        const std::size_t heapAfter = mallinfo2().uordblks;
        const int transactions = registrar.registers - registersBefore;
        if (!ua.isRegistered() || transactions < 2 * cycles)
            state.SkipWithError("registration did not keep up");
        state.counters["heap_growth_bytes"] = static_cast<double>(
            static_cast<long long>(heapAfter) - static_cast<long long>(heapBefore));
        state.counters["cpu_us_per_transaction"] = 1e6 * static_cast<double>(cpuAfter - cpuBefore) /
                                                   CLOCKS_PER_SEC / std::max(transactions, 1);
        state.counters["transactions"] = transactions;
        state.counters["live_transactions"] = static_cast<double>(ua.transactionBag()->size());
    }
}
BENCHMARK(BM_RegisterRefreshSoak)
    ->Arg(1000)
    ->Arg(4000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
