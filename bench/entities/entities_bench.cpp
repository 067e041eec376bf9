// Phone-number formatting and cleaning over 100,000 numbers (target: under 0.5 µs per number for
// both together), and a page of 1,000 call-history rows from the service's JSON text to entities
// and back to JSON text.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/entities/models/call_model.h"
#include "app/extensions/call_model_helper.h"
#include "app/utils/phone_number_formatter.h"

namespace {

using vennari::Json;
using vennari::PhoneNumberFormatter;

// The shapes numbers arrive in: national and international, punctuated, extensions, short.
std::vector<std::string> sampleNumbers(std::size_t n) {
    // The fixed seed repeats the same numbers on every run of one build. Another compiler or
    // standard library may draw other digits, since neither the distribution's algorithm nor the
    // order in which the operands of + are evaluated is prescribed; the shapes stay the same.
    std::mt19937 gen(42);
    std::uniform_int_distribution<int> digit(0, 9);
    auto digits = [&](int k) {
        std::string s;
        for (int i = 0; i < k; ++i)
            s.push_back(char('0' + digit(gen)));
        return s;
    };
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        // The index picks the shape, not the generator, so the mix is exact: 100,000 numbers give
        // 12,500 of each of the eight shapes.
        switch (i % 8) {
            case 0:
                // The fixed 2 keeps a ten-digit number from starting with 0 or 1.
                out.push_back("2" + digits(9));
                break;
            case 1:
                out.push_back("+1" + digits(10));
                break;
            case 2:
                out.push_back("(" + digits(3) + ") " + digits(3) + "-" + digits(4));
                break;
            case 3:
                out.push_back("+44 20 " + digits(4) + " " + digits(4));
                break;
            case 4:
                out.push_back("+33" + digits(9));
                break;
            case 5:
                out.push_back(digits(4));
                break;
            case 6:
                // Eleven digits with a leading zero and no plus sign, so nothing in the text names
                // a country.
                out.push_back("0" + digits(10));
                break;
            default:
                out.push_back("+1 202 " + digits(3) + " " + digits(4) + " x" + digits(2));
                break;
        }
    }
    return out;
}

void BM_FormatAndClean100kNumbers(benchmark::State& state) {
    // The provider is static state of the formatter. Fixing the locale keeps the work the same on
    // every machine, and numbers without a country code are read under the same setting each time.
    PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-US"); });
    const auto numbers = sampleNumbers(100'000);
    for (auto _ : state) {
        for (const auto& n : numbers) {
            // Both calls take the original text; the cleaning does not work on the formatted
            // result.
            benchmark::DoNotOptimize(PhoneNumberFormatter::formatPhoneNumber(n));
            benchmark::DoNotOptimize(
                PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(n));
        }
    }
    // Seconds per number, formatting and cleaning together (printed with an SI prefix: "266n").
    state.counters["per_number"] =
        benchmark::Counter(double(numbers.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
    // Removes the provider again so that the setting does not leak into whatever runs next; the
    // call-history benchmark installs its own.
    PhoneNumberFormatter::setSourceLocaleProvider(nullptr);
}
BENCHMARK(BM_FormatAndClean100kNumbers)->Unit(benchmark::kMillisecond);

// Builds the text once per benchmark, outside the timed loop. Fields vary with the row index
// through different moduli, so neighbouring rows differ yet each run gets the same page.
std::string callHistoryPage(std::size_t rows) {
    Json items = Json::array();
    for (std::size_t i = 0; i < rows; ++i) {
        char created[40];
        // The day stays within 1 to 28, the hour below 24 and the minute below 60, so every row
        // has a valid time. Row 100 gives 2024-03-17T04:40:00.123000, 26 characters, which fits
        // the buffer with its terminator.
        std::snprintf(created, sizeof created, "2024-03-%02zuT%02zu:%02zu:00.123000", 1 + i % 28,
                      i % 24, i % 60);
        // Row 100, for example, is external, missed, recorded and outbound, with a duration of
        // 100. Both number formulas stay within 1000 to 9999, so the last group has four digits;
        // contact numbers are punctuated and user numbers are not.
        items.push_back(
            Json{{"id", "row-" + std::to_string(i)},
                 {"call_id", "call-" + std::to_string(i)},
                 {"call_type", i % 3 ? "external" : "internal"},
                 {"is_missed_call", i % 5 == 0},
                 {"is_recorded", i % 2 == 0},
                 {"direction", i % 2 ? "inbound" : "outbound"},
                 {"duration", int(i % 600)},
                 {"user_number", "+1202555" + std::to_string(1000 + i % 9000)},
                 {"contact_number", "(202) 555-" + std::to_string(1000 + (i * 7) % 9000)},
                 {"user_name", "Ann Lee"},
                 {"contact_name", "Contact " + std::to_string(i)},
                 {"vennari_user_id", "u-1"},
                 {"recording_duration", 12.5},
                 {"device_type", "softphone"},
                 {"contact_id", "c-" + std::to_string(i)},
                 {"consent_granted", true},
                 {"created_on", created},
                 {"answered_on", created}});
    }
    // Each inner pair starts with a string, which makes nlohmann build an object here and not an
    // array of arrays.
    return Json{{"items", items}, {"totalCount", rows}}.dump();
}

void BM_CallHistory1000RowsJsonToEntityToJson(benchmark::State& state) {
    PhoneNumberFormatter::setSourceLocaleProvider([] { return std::string("en-US"); });
    const std::string page = callHistoryPage(1000);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // Parsing is part of the timed round trip. The value is const, and indexing a const value
        // needs the key to exist; callHistoryPage writes "items" even for zero rows.
        const Json parsed = Json::parse(page);
        Json out = Json::array();
        for (const auto& row : parsed["items"])
            out.push_back(vennari::toCallModel(row)->toEntity().toJson());
        const std::string text = out.dump();
        // The input does not change, so the size from the last iteration stands for all of them.
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["out_bytes"] = double(bytes);
    // The 1000 must match the row count given to callHistoryPage. Rate and inversion together
    // yield time per row: an iteration of 10 ms prints as 10 µs.
    state.counters["per_row"] = benchmark::Counter(
        1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    PhoneNumberFormatter::setSourceLocaleProvider(nullptr);
}
BENCHMARK(BM_CallHistory1000RowsJsonToEntityToJson)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
