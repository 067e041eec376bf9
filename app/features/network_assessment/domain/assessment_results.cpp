/*
 * Turns the page's results object into display text, grades and a CSV copy. Figures are looked up
 * by key through valueOf, which folds a missing key, a JSON null and a non-object into one null
 * pointer, so the formatters decide what absence looks like. assessmentRows pairs a formatted
 * figure with the grade of its separate colour key, while assessmentCsv takes the same figures
 * through csvValue. No state is kept between calls.
 */
#include "app/features/network_assessment/domain/assessment_results.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace vennari::notes {

using Json = nlohmann::ordered_json;

namespace {

// The pointer refers into `results`, so it holds while that object lives unchanged; callers copy
// the text out before they return.
const Json* valueOf(const Json& results, const char* key) {
    if (!results.is_object())
        return nullptr;
    auto it = results.find(key);
    if (it == results.end() || it->is_null())
        return nullptr;
    return &*it;
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    return buffer;
}

// Infinity equals its own truncation, so without the finite check it would count as whole. 3.0 is
// whole and prints as 3; 3.5 is not.
bool whole(double value) {
    return std::isfinite(value) && value == std::trunc(value);
}

std::string wholeDigits(double value) {
    return fixed(value, 0);
}

// A string is taken out bare because dump() would keep its JSON quotes; other types use their JSON
// text.
std::string textOf(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Numbers: the whole number's digits, else one decimal place; a text unchanged.
std::string formatValue(const Json& results, const char* key, const std::string& unit) {
    // With the unit " ms", 12 gives "12 ms", 12.34 gives "12.3 ms" and the string "n/a" gives "n/a
    // ms"; an absent figure gets no unit.
    const Json* value = valueOf(results, key);
    if (!value)
        return "--";
    if (value->is_number()) {
        const double number = value->get<double>();
        return (whole(number) ? wholeDigits(number) : fixed(number, 1)) + unit;
    }
    return textOf(*value) + unit;
}

// Absence and a numeric 0 share one phrase here, unlike the dashes of the other formatters. The
// zero test covers numbers alone: the string "0" becomes "0%", and 1.26 becomes "1.3%".
std::string formatLoss(const Json& results, const char* key) {
    const Json* value = valueOf(results, key);
    if (!value)
        return "No Call Loss";
    if (value->is_number()) {
        const double number = value->get<double>();
        if (number == 0)
            return "No Call Loss";
        return (whole(number) ? wholeDigits(number) : fixed(number, 1)) + "%";
    }
    return textOf(*value) + "%";
}

// Two decimals even for whole numbers: 100 reads "100.00 Mbps" and 93.456 reads "93.46 Mbps".
std::string formatCapacity(const Json& results, const char* key) {
    const Json* value = valueOf(results, key);
    if (!value)
        return "--";
    if (value->is_number())
        return fixed(value->get<double>(), 2) + " Mbps";
    return textOf(*value) + " Mbps";
}

// Units stay out because the line labels carry them. Fractions get one more decimal than in
// formatValue, so 12.346 is "12.35", and a loss of 0 stays "0".
std::string csvValue(const Json& results, const char* key) {
    const Json* value = valueOf(results, key);
    if (!value)
        return "--";
    if (value->is_number()) {
        const double number = value->get<double>();
        return whole(number) ? wholeDigits(number) : fixed(number, 2);
    }
    return textOf(*value);
}

}  // namespace

AssessmentGrade assessmentGrade(const Json& results, const char* key) {
    const Json* value = valueOf(results, key);
    if (!value || !value->is_string())
        return AssessmentGrade::unknown;
    std::string colour = value->get<std::string>();
    // tolower is undefined for negative values other than EOF, hence the unsigned char parameter.
    // "#479E47" matches the good colour after this step.
    std::transform(colour.begin(), colour.end(), colour.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    if (colour == "#479e47")
        return AssessmentGrade::good;
    if (colour == "#c49e18")
        return AssessmentGrade::fair;
    if (colour == "#bc2525")
        return AssessmentGrade::poor;
    return AssessmentGrade::unknown;
}

std::vector<AssessmentRow> assessmentRows(const Json& results) {
    std::vector<AssessmentRow> rows;
    rows.push_back({"Call Jitter",
                    "Call jitter measures the variation between packet delays for voice "
                    "communications. The metric is expressed in milliseconds.",
                    {formatValue(results, "inbound_jitter_ms", " ms"),
                     assessmentGrade(results, "inbound_jitter_color")},
                    {formatValue(results, "outbound_jitter_ms", " ms"),
                     assessmentGrade(results, "outbound_jitter_color")}});
    rows.push_back({"Call Loss",
                    "Call loss measures if packets were dropped during the test call.",
                    {formatLoss(results, "inbound_packet_loss_pct"),
                     assessmentGrade(results, "inbound_loss_color")},
                    {formatLoss(results, "outbound_packet_loss_pct"),
                     assessmentGrade(results, "outbound_loss_color")}});
    rows.push_back({"Call MOS",
                    "Mean Opinion Score, on a scale of 1 to 5. Higher scores indicate better "
                    "VoIP call quality.",
                    {formatValue(results, "inbound_measurement_score", ""),
                     assessmentGrade(results, "inbound_mos_color")},
                    {formatValue(results, "outbound_measurement_score", ""),
                     assessmentGrade(results, "outbound_mos_color")}});
    rows.push_back({"Capacity",
                    "Capacity test assesses sufficient bandwidth for VoIP traffic without "
                    "causing quality degradation.",
                    {formatCapacity(results, "downstream_capacity_mbps"),
                     assessmentGrade(results, "downstream_capacity_color")},
                    {formatCapacity(results, "upstream_capacity_mbps"),
                     assessmentGrade(results, "upstream_capacity_color")}});
    // The outbound cell stays empty with an unknown grade; `single` marks that as intended, since
    // a missing figure would read "--" instead.
    AssessmentRow roundTrip{
        "Round Trip Time",
        "Round trip time measures the latency for packets to travel to the server and back.",
        {formatValue(results, "round_trip_ms", " ms"),
         assessmentGrade(results, "round_trip_color")},
        {}};
    roundTrip.single = true;
    rows.push_back(roundTrip);
    return rows;
}

std::string assessmentCsv(const Json& results) {
    // A null `out` key marks a one-value metric and gives "--". Jitter of 12 in and 3.456 out
    // makes "Call Jitter (ms),12,3.46".
    auto line = [&](const char* label, const char* in, const char* out) {
        return std::string(label) + "," + csvValue(results, in) + "," +
               (out ? csvValue(results, out) : std::string("--")) + "\n";
    };
    return "Metric,Inbound,Outbound\n" +
           line("Call Jitter (ms)", "inbound_jitter_ms", "outbound_jitter_ms") +
           line("Call Loss (%)", "inbound_packet_loss_pct", "outbound_packet_loss_pct") +
           line("Call MOS", "inbound_measurement_score", "outbound_measurement_score") +
           line("Capacity (Mbps)", "downstream_capacity_mbps", "upstream_capacity_mbps") +
           line("Round Trip Time (ms)", "round_trip_ms", nullptr);
}

}  // namespace vennari::notes
