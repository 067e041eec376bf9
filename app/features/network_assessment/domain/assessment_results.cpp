/*
 * Turns the assessment's JSON results into display rows and into comma-separated text, both driven
 * by one constant table of metrics. Each table entry carries the JSON keys to read and a pointer
 * to the function that words its values, so the rows and the copy keep the same order. Lookups go
 * through one helper that treats a missing key, a null and a non-object result alike, leaving each
 * formatter to choose its own fallback text. Nothing is kept between calls.
 */
#include "app/features/network_assessment/domain/assessment_results.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

namespace vennari::notes {

using Json = nlohmann::ordered_json;

namespace {

// The pointer refers into `results`, so it holds only while that object lives unchanged.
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

// The finite check matters for infinity, which truncation returns unchanged and which would
// otherwise count as whole.
bool whole(double value) {
    return std::isfinite(value) && value == std::trunc(value);
}

std::string wholeDigits(double value) {
    return fixed(value, 0);
}

// A JSON string is taken without its quotes; any other kind becomes its JSON text, so a boolean
// reads "true".
std::string textOf(const Json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

// Numbers: the whole number's digits, else one decimal place; a text unchanged.
std::string formatValue(const Json& results, const char* key, const std::string& unit) {
    const Json* value = valueOf(results, key);
    if (!value)
        return "--";
    if (value->is_number()) {
        const double number = value->get<double>();
        return (whole(number) ? wholeDigits(number) : fixed(number, 1)) + unit;
    }
    return textOf(*value) + unit;
}

// A missing loss reads the same as a loss of zero here, unlike the other figures, which show "--".
// For example, 0 gives "No Call Loss", 2 gives "2%" and 1.25 gives one decimal place.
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

// Two decimals are kept even for whole numbers: 12 reads "12.00 Mbps".
std::string formatCapacity(const Json& results, const char* key) {
    const Json* value = valueOf(results, key);
    if (!value)
        return "--";
    if (value->is_number())
        return fixed(value->get<double>(), 2) + " Mbps";
    return textOf(*value) + " Mbps";
}

// Carries no unit, since the column label names it, and keeps two decimals where the rows mostly
// keep one: a jitter of 21.456 is "21.46" here and "21.5 ms" in its row. A loss of 0 stays "0",
// and a missing one is "--".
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

// Fixes the unit so that the signature fits the table's `format` pointer, which has no unit
// parameter.
std::string milliseconds(const Json& results, const char* key) {
    return formatValue(results, key, " ms");
}

std::string score(const Json& results, const char* key) {
    return formatValue(results, key, "");
}

// One figure of the results: its names on the page and in the copy, its explanation, how its
// value reads, and the keys of its inbound and outbound values and grades (no outbound: the
// figure has one value).
struct Metric {
    const char* label;
    const char* csvLabel;
    const char* info;
    std::string (*format)(const Json& results, const char* key);
    const char* inboundValue;
    const char* inboundGrade;
    // Set both outbound keys or neither: `assessmentRows` tests only this one before looking up
    // the grade key too.
    const char* outboundValue = nullptr;
    const char* outboundGrade = nullptr;
};

// In the order the page shows them and the copy lists them.
const Metric kMetrics[] = {
    {"Call Jitter", "Call Jitter (ms)",
     "Call jitter measures the variation between packet delays for voice communications. The "
     "metric is expressed in milliseconds.",
     &milliseconds, "inbound_jitter_ms", "inbound_jitter_color", "outbound_jitter_ms",
     "outbound_jitter_color"},
    {"Call Loss", "Call Loss (%)",
     "Call loss measures if packets were dropped during the test call.", &formatLoss,
     "inbound_packet_loss_pct", "inbound_loss_color", "outbound_packet_loss_pct",
     "outbound_loss_color"},
    {"Call MOS", "Call MOS",
     "Mean Opinion Score, on a scale of 1 to 5. Higher scores indicate better VoIP call "
     "quality.",
     &score, "inbound_measurement_score", "inbound_mos_color", "outbound_measurement_score",
     "outbound_mos_color"},
    {"Capacity", "Capacity (Mbps)",
     "Capacity test assesses sufficient bandwidth for VoIP traffic without causing quality "
     "degradation.",
     &formatCapacity, "downstream_capacity_mbps", "downstream_capacity_color",
     "upstream_capacity_mbps", "upstream_capacity_color"},
    {"Round Trip Time", "Round Trip Time (ms)",
     "Round trip time measures the latency for packets to travel to the server and back.",
     &milliseconds, "round_trip_ms", "round_trip_color"},
};

}  // namespace

AssessmentGrade assessmentGrade(const Json& results, const char* key) {
    const Json* value = valueOf(results, key);
    if (!value || !value->is_string())
        return AssessmentGrade::unknown;
    std::string colour = value->get<std::string>();
    // The unsigned char parameter keeps bytes above 127 from reaching `tolower` as negative
    // values, for which its behaviour is undefined.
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
    for (const Metric& metric : kMetrics) {
        AssessmentRow row{metric.label,
                          metric.info,
                          {metric.format(results, metric.inboundValue),
                           assessmentGrade(results, metric.inboundGrade)},
                          {}};
        // Without an outbound key the cell keeps its empty text and unknown grade, and `single`
        // marks the row as having one value.
        if (metric.outboundValue)
            row.outbound = {metric.format(results, metric.outboundValue),
                            assessmentGrade(results, metric.outboundGrade)};
        else
            row.single = true;
        rows.push_back(std::move(row));
    }
    return rows;
}

// A metric without an outbound key still fills its third column with "--", so each line has the
// header's three fields.
std::string assessmentCsv(const Json& results) {
    std::string csv = "Metric,Inbound,Outbound\n";
    for (const Metric& metric : kMetrics)
        csv +=
            std::string(metric.csvLabel) + "," + csvValue(results, metric.inboundValue) + "," +
            (metric.outboundValue ? csvValue(results, metric.outboundValue) : std::string("--")) +
            "\n";
    return csv;
}

}  // namespace vennari::notes
