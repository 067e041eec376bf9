// Decoding a 100-item list result (about 120 KB) into typed records, against nlohmann's raw parse
// of the same bytes into the general value. The typed decoder reads the bytes with simdjson and
// must be at least twice as fast as the raw parse alone. The driver prints the ratio measured in
// this run before the Google Benchmark table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"

namespace {

using vennari::graphql::Json;
using vennari::graphql::Product;

// A product list as the service sends it: every field set, allowance lists of country codes.
std::string productListJson(int items) {
    Json list = Json::array();
    for (int i = 0; i < items; ++i) {
        Json codes = Json::array();
        Json prefixes = Json::array();
        Json restrictions = Json::array();
        for (int k = 0; k < 10; ++k) {
            codes.push_back("+" + std::to_string(1 + (i * 7 + k * 13) % 998));
            prefixes.push_back("0" + std::to_string(100 + (i + k * 31) % 900));
            restrictions.push_back("restriction-" + std::to_string(k) + "-" + std::to_string(i));
        }
        Json national{{"phoneNumberPrefixes", prefixes}, {"isAllowanceUnlimited", i % 2 == 0}, {"allowanceValue", "1000"}};
        Json international{{"callingCountryCodes", codes}, {"isAllowanceUnlimited", false}, {"allowanceValue", "250"}};
        list.push_back(Json{
            {"__typename", "Product"},
            {"id", "prod-" + std::to_string(100000 + i)},
            {"isoCountryCode", "GB"},
            {"countryName", "United Kingdom"},
            {"description", "Unlimited national calls and a bundle of international minutes, plan " + std::to_string(i)},
            {"status", "ACTIVE"},
            {"type", "BUNDLE"},
            {"name", "Business Pro " + std::to_string(i)},
            {"externalProductId", "ext-" + std::to_string(i * 17)},
            {"createdByEmail", "billing@example.com"},
            {"createdAtUtc", "2024-05-01T10:20:30.123Z"},
            {"updatedAtUtc", "2024-06-01T08:00:00.000Z"},
            {"smsAllowance", Json{{"national", national}, {"international", international}}},
            {"callsAllowance", Json{{"national", national}, {"international", international}}},
            {"promotion", i % 3 == 0},
            {"restrictionSet", restrictions},
        });
    }
    return list.dump();
}

const std::string& payload() {
    static const std::string text = productListJson(100);
    return text;
}

void BM_NlohmannRawParse(benchmark::State& state) {
    const std::string& bytes = payload();
    for (auto _ : state) {
        Json value = Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_NlohmannRawParse);

void BM_TypedDecode(benchmark::State& state) {
    const std::string& bytes = payload();
    for (auto _ : state) {
        auto records = vennari::graphql::decodeRecordList<Product>(bytes);
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_TypedDecode);

// Best of several rounds, so that a busy machine disturbs the ratio less.
template <class F>
double bestSeconds(F f) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i) f();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string& bytes = payload();
    if (vennari::graphql::decodeRecordList<Product>(bytes).size() != 100) return 1;
    const double raw = bestSeconds([&] { benchmark::DoNotOptimize(Json::parse(bytes)); });
    const double typed = bestSeconds([&] { benchmark::DoNotOptimize(vennari::graphql::decodeRecordList<Product>(bytes)); });
    std::printf("payload: 100 items, %zu bytes\n", bytes.size());
    std::printf("nlohmann ordered_json raw parse: %.1f us (%.0f MB/s)\n", raw * 1e6, bytes.size() / raw / 1e6);
    std::printf("typed decode (simdjson + generated readers): %.1f us (%.0f MB/s)\n", typed * 1e6, bytes.size() / typed / 1e6);
    std::printf("ratio raw parse / typed decode: %.1fx (target >= 2x): %s\n", raw / typed, raw / typed >= 2 ? "met" : "NOT MET");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
