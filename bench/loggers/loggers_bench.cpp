// What a Log.d call costs the UI loop (median and 99th percentile of single calls) and how many
// lines per second reach the file end to end, each beside spdlog's asynchronous logger measured
// in the same run on the same kind of line. The loop turns every 256 calls, as a busy UI loop
// would; console output goes to /dev/null for both. The throughput runs also give the CPU time
// of the whole process (every thread) from the first line until the last is in the file.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <time.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include "app/loggers/app_logger.h"
#include "app/loggers/log_environment.h"
#include "app/loggers/log_printer.h"
#include "app/loggers/log_writer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLoopTurnEvery = 256;
constexpr const char* kMessage =
    "CallManager: state changed to CONFIRMED for call 1f3a9c2e (outgoing, attempt 1)";

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The loop sleeps until the writer reports back, as an idle UI loop would.
void drainOurLogger() {
    while (!vennari::MyLogPrinter::allIdle())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    vennari::LogWriter::instance().sync();
}

void setUpOurLogger() {
    static std::FILE* devNull = std::fopen("/dev/null", "w");
    vennari::MyLogPrinter::resetForTesting();
    vennari::LogEnvironment environment;
    environment.supportFolder = [] { return folder().path().toStdString(); };
    environment.consoleText = [](std::string_view text) {
        std::fwrite(text.data(), 1, text.size(), devNull);
    };
    vennari::setLogEnvironment(environment);
    vennari::Log::d("Bench: start");
    drainOurLogger();
}

std::shared_ptr<spdlog::logger> makeSpdlog(const std::string& name) {
    spdlog::init_thread_pool(8192, 1);
    auto logger = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>(
        name, (folder().path() + "/" + QString::fromStdString(name)).toStdString());
    logger->set_pattern(" %Y-%m-%d %H:%M:%S.%f, %v");
    return logger;
}

// Every measured call goes through one of these two, kept out of line, so that a profiler can
// count each logger's instructions per call apart (valgrind --tool=callgrind
// --toggle-collect='*oursCall*' --toggle-collect='*spdlogCall*').
[[gnu::noinline]] void oursCall() {
    vennari::Log::d(kMessage);
}
[[gnu::noinline]] void spdlogCall(spdlog::logger& logger) {
    logger.info(kMessage);
}

void stopSpdlog() {
    spdlog::shutdown();
}  // joins the pool once its queue is written

// CPU time of every thread of the process so far, in ms.
double processCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void reportPercentiles(benchmark::State& state, std::vector<int64_t>& samples) {
    std::sort(samples.begin(), samples.end());
    state.counters["median_ns"] = double(samples[samples.size() / 2]);
    state.counters["p99_ns"] = double(samples[samples.size() * 99 / 100]);
}

void BM_LogD_CallOnLoop(benchmark::State& state) {
    setUpOurLogger();
    std::vector<int64_t> samples;
    samples.reserve(1 << 22);
    int calls = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        oursCall();
        auto end = Clock::now();
        samples.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        if (++calls % kLoopTurnEvery == 0)
            QCoreApplication::processEvents();
    }
    drainOurLogger();
    reportPercentiles(state, samples);
}

void BM_Spdlog_AsyncCall(benchmark::State& state) {
    auto logger = makeSpdlog("spdlog_calls");
    std::vector<int64_t> samples;
    samples.reserve(1 << 22);
    for (auto _ : state) {
        auto start = Clock::now();
        spdlogCall(*logger);
        auto end = Clock::now();
        samples.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
    }
    logger.reset();
    stopSpdlog();
    reportPercentiles(state, samples);
}

// Both calls in the same run, alternating blocks of 1,000 of each, so that a change of the
// machine's load or clock speed during the run falls on both alike: the ratio of the medians
// is the figure to compare (ratio_p50, ours / spdlog's). The clock around each call advances in
// steps of about 10 ns on some machines; mean_ns times each round's extra block of 1,000 calls
// of each as a whole instead, every slow hand-over included; batch_p50_ns is the median of
// batches of 8 calls timed together, divided by 8, a finer step than a single call's and with
// an eighth of the clock's own cost in it (ratio_batch_p50, ours / spdlog's).
void BM_Calls_Interleaved(benchmark::State& state) {
    constexpr int kBlock = 1000;
    constexpr int kBatch = 8;  // divides kLoopTurnEvery: the loop turns between batches
    static_assert(kLoopTurnEvery % kBatch == 0 && kBlock % kBatch == 0);
    setUpOurLogger();
    auto logger = makeSpdlog("spdlog_interleaved");
    std::vector<int64_t> ours, theirs, oursBatches, theirsBatches;
    for (auto* samples : {&ours, &theirs, &oursBatches, &theirsBatches})
        samples->reserve(1 << 20);
    int calls = 0;
    Clock::duration oursBlocks{}, theirsBlocks{};
    for (auto _ : state) {
        auto block = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            oursCall();
            if (++calls % kLoopTurnEvery == 0)
                QCoreApplication::processEvents();
        }
        oursBlocks += Clock::now() - block;
        block = Clock::now();
        for (int i = 0; i < kBlock; ++i)
            spdlogCall(*logger);
        theirsBlocks += Clock::now() - block;
        for (int i = 0; i < kBlock; ++i) {
            auto start = Clock::now();
            oursCall();
            auto end = Clock::now();
            ours.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
            if (++calls % kLoopTurnEvery == 0)
                QCoreApplication::processEvents();
        }
        for (int i = 0; i < kBlock; ++i) {
            auto start = Clock::now();
            spdlogCall(*logger);
            auto end = Clock::now();
            theirs.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
        for (int i = 0; i < kBlock; i += kBatch) {
            auto start = Clock::now();
            for (int j = 0; j < kBatch; ++j)
                oursCall();
            auto end = Clock::now();
            oursBatches.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
            calls += kBatch;
            if (calls % kLoopTurnEvery == 0)
                QCoreApplication::processEvents();
        }
        for (int i = 0; i < kBlock; i += kBatch) {
            auto start = Clock::now();
            for (int j = 0; j < kBatch; ++j)
                spdlogCall(*logger);
            auto end = Clock::now();
            theirsBatches.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
        }
    }
    drainOurLogger();
    logger.reset();
    stopSpdlog();
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    const double oursMedian = double(ours[ours.size() / 2]);
    const double theirsMedian = double(theirs[theirs.size() / 2]);
    state.counters["ours_p50_ns"] = oursMedian;
    state.counters["spdlog_p50_ns"] = theirsMedian;
    state.counters["ours_p99_ns"] = double(ours[ours.size() * 99 / 100]);
    state.counters["spdlog_p99_ns"] = double(theirs[theirs.size() * 99 / 100]);
    state.counters["ratio_p50"] = oursMedian / theirsMedian;
    const auto perCall = [&](Clock::duration total) {
        return double(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
               double(ours.size());
    };
    const auto batchMedian = [&](std::vector<int64_t>& batches) {
        std::sort(batches.begin(), batches.end());
        return double(batches[batches.size() / 2]) / kBatch;
    };
    const double oursBatch = batchMedian(oursBatches);
    const double theirsBatch = batchMedian(theirsBatches);
    state.counters["ours_batch_p50_ns"] = oursBatch;
    state.counters["spdlog_batch_p50_ns"] = theirsBatch;
    state.counters["ratio_batch_p50"] = oursBatch / theirsBatch;
    state.counters["ours_mean_ns"] = perCall(oursBlocks);
    state.counters["spdlog_mean_ns"] = perCall(theirsBlocks);
}

constexpr int kLines = 1'000'000;

void BM_LogD_FileThroughput(benchmark::State& state) {
    setUpOurLogger();
    for (auto _ : state) {
        auto start = Clock::now();
        double cpuStart = processCpuMs();
        for (int i = 0; i < kLines; ++i) {
            oursCall();
            if ((i + 1) % kLoopTurnEvery == 0)
                QCoreApplication::processEvents();
        }
        drainOurLogger();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["lines_per_s"] = double(kLines) / seconds;
        state.counters["cpu_ms"] = processCpuMs() - cpuStart;
    }
}

void BM_Spdlog_AsyncFileThroughput(benchmark::State& state) {
    for (auto _ : state) {
        auto logger = makeSpdlog("spdlog_throughput");
        auto start = Clock::now();
        double cpuStart = processCpuMs();
        for (int i = 0; i < kLines; ++i)
            spdlogCall(*logger);
        logger.reset();
        stopSpdlog();
        double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["lines_per_s"] = double(kLines) / seconds;
        state.counters["cpu_ms"] = processCpuMs() - cpuStart;
    }
}

BENCHMARK(BM_LogD_CallOnLoop)->Iterations(1'000'000);
BENCHMARK(BM_Spdlog_AsyncCall)->Iterations(1'000'000);
BENCHMARK(BM_Calls_Interleaved)->Iterations(1000);
BENCHMARK(BM_LogD_FileThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spdlog_AsyncFileThroughput)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    vennari::flushLogsAtExit();
    return 0;
}
