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
        Json national{{"phoneNumberPrefixes", prefixes},
                      {"isAllowanceUnlimited", i % 2 == 0},
                      {"allowanceValue", "1000"}};
        Json international{{"callingCountryCodes", codes},
                           {"isAllowanceUnlimited", false},
                           {"allowanceValue", "250"}};
        list.push_back(Json{
            {"__typename", "Product"},
            {"id", "prod-" + std::to_string(100000 + i)},
            {"isoCountryCode", "GB"},
            {"countryName", "United Kingdom"},
            {"description",
             "Unlimited national calls and a bundle of international minutes, plan " +
                 std::to_string(i)},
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

Json fixture(const char* type) {
    std::ifstream in(std::string(VENNARI_GRAPHQL_RECORDS_DIR) + "/" + type + ".json",
                     std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return Json::parse(text.str());
}

// A live-call list as the live-feed page asks for it: each call with its caller and callee, whose
// settings records the list does not select.
const std::string& liveCallsPayload() {
    static const std::string text = [] {
        Json call = fixture("CallV2");
        for (const char* party : {"caller", "callee"}) {
            for (const char* key : {"attributes", "permissions", "userSettings"})
                call[party].erase(key);
        }
        Json items = Json::array();
        for (int i = 0; i < 100; ++i) {
            call["id"] = "call-" + std::to_string(i);
            call["duration"] = 30 + i;
            items.push_back(call);
        }
        return Json{{"items", items}, {"totalCount", 100}}.dump();
    }();
    return text;
}

// One page of 500 call-history rows.
const std::string& callLogsPayload() {
    static const std::string text = [] {
        Json row = fixture("CallLogs");
        Json items = Json::array();
        for (int i = 0; i < 500; ++i) {
            row["id"] = "log-" + std::to_string(i);
            items.push_back(row);
        }
        return Json{{"items", items}, {"csvData", nullptr}, {"totalCount", 500}}.dump();
    }();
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

template <const std::string& (*Payload)()>
void BM_RawParseOf(benchmark::State& state) {
    const std::string& bytes = Payload();
    for (auto _ : state) {
        Json value = Json::parse(bytes);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

template <class T, const std::string& (*Payload)()>
void BM_TypedDecodeOf(benchmark::State& state) {
    const std::string& bytes = Payload();
    for (auto _ : state) {
        auto record = vennari::graphql::decodeRecord<T>(bytes);
        benchmark::DoNotOptimize(record);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

using vennari::graphql::CallLogsListResult;
using vennari::graphql::LiveCallsResult;
BENCHMARK(BM_RawParseOf<liveCallsPayload>)->Name("BM_NlohmannRawParse/LiveCallsResult100");
BENCHMARK(BM_TypedDecodeOf<LiveCallsResult, liveCallsPayload>)
    ->Name("BM_TypedDecode/LiveCallsResult100");
BENCHMARK(BM_RawParseOf<callLogsPayload>)->Name("BM_NlohmannRawParse/CallLogsListResult500");
BENCHMARK(BM_TypedDecodeOf<CallLogsListResult, callLogsPayload>)
    ->Name("BM_TypedDecode/CallLogsListResult500");

// Best of several rounds, so that a busy machine disturbs the ratio less.
template <class F>
double bestSeconds(F f) {
    double best = 1e9;
    for (int round = 0; round < 7; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 20; ++i)
            f();
        best = std::min(
            best,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 20);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string& bytes = payload();
    if (vennari::graphql::decodeRecordList<Product>(bytes).size() != 100)
        return 1;
    const double raw = bestSeconds([&] { benchmark::DoNotOptimize(Json::parse(bytes)); });
    const double typed = bestSeconds(
        [&] { benchmark::DoNotOptimize(vennari::graphql::decodeRecordList<Product>(bytes)); });
    std::printf("payload: 100 items, %zu bytes\n", bytes.size());
    std::printf("nlohmann ordered_json raw parse: %.1f us (%.0f MB/s)\n", raw * 1e6,
                bytes.size() / raw / 1e6);
    std::printf("typed decode (simdjson + generated readers): %.1f us (%.0f MB/s)\n", typed * 1e6,
                bytes.size() / typed / 1e6);
    std::printf("ratio raw parse / typed decode: %.1fx (target >= 2x): %s\n", raw / typed,
                raw / typed >= 2 ? "met" : "NOT MET");
    const auto compare = [](const char* what, const std::string& text, auto decode) {
        const double rawSeconds = bestSeconds([&] { benchmark::DoNotOptimize(Json::parse(text)); });
        const double typedSeconds = bestSeconds([&] { benchmark::DoNotOptimize(decode(text)); });
        std::printf(
            "%s, %zu bytes: raw parse %.1f us (%.0f MB/s), typed %.1f us (%.0f MB/s), ratio %.1fx "
            "(target >= 2x): %s\n",
            what, text.size(), rawSeconds * 1e6, text.size() / rawSeconds / 1e6, typedSeconds * 1e6,
            text.size() / typedSeconds / 1e6, rawSeconds / typedSeconds,
            rawSeconds / typedSeconds >= 2 ? "met" : "NOT MET");
    };
    const auto live = vennari::graphql::decodeRecord<LiveCallsResult>(liveCallsPayload());
    const auto logs = vennari::graphql::decodeRecord<CallLogsListResult>(callLogsPayload());
    if (!live.items || live.items->size() != 100 || !logs.items || logs.items->size() != 500)
        return 1;
    compare("LiveCallsResult, 100 calls", liveCallsPayload(), [](const std::string& t) {
        return vennari::graphql::decodeRecord<LiveCallsResult>(t);
    });
    compare("CallLogsListResult, 500 rows", callLogsPayload(), [](const std::string& t) {
        return vennari::graphql::decodeRecord<CallLogsListResult>(t);
    });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
