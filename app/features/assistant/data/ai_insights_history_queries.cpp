// The assistant's reads of a contact's call history: a call's length, the historical signals
// from the call logs, and the sentiment and call totals from the reports, with the figures
// worked out of them.
#include "app/features/assistant/data/ai_insights_graphql_data_source.h"

#include <QDateTime>

#include "app/features/assistant/data/ai_insights_graphql_data_source_support.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"

namespace vennari {
namespace {

using Json = graphql::Json;
using namespace ai_insights_graphql_detail;

}  // namespace

namespace {

QDate localDate(WallTime time) {
    return QDateTime::fromMSecsSinceEpoch(
               std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch())
                   .count())
        .toLocalTime()
        .date();
}

// A report cell as a number: a number as it is, a text trimmed and read as a real number.
std::optional<double> reportNumber(const Json& row, const char* key) {
    const auto found = row.find(key);
    if (found == row.end())
        return std::nullopt;
    if (found->is_number())
        return found->get<double>();
    if (!found->is_string())
        return std::nullopt;
    const auto text = ascii::trim(found->get<std::string>());
    if (text.empty())
        return std::nullopt;
    size_t used = 0;
    const double value = std::stod(text, &used);  // throws on a text that is no number
    if (used != text.size())
        throw std::invalid_argument("not a number: " + text);
    return value;
}

graphql::InputReportDimensionFilter dimensionFilter(std::string name, std::string value) {
    return graphql::InputReportDimensionFilter(
        {.dimension = std::move(name), .values = std::vector<std::string>{std::move(value)}});
}

}  // namespace

namespace history_figures {

std::pair<std::string, std::string> reportDateRange(int days, WallTime now) {
    const auto from = localDate(now - std::chrono::hours(24) * days);
    const auto to = localDate(now);
    return {from.toString(u"yyyy-MM-dd").toStdString() + " 00:00:00",
            to.toString(u"yyyy-MM-dd").toStdString() + " 23:59:59"};
}

std::optional<std::string> relativeCallLogDate(const std::string& createdOn, WallTime now) {
    auto text = QString::fromStdString(ascii::trim(createdOn));
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() > 10 && text[10] == u' ')
        text[10] = u'T';
    auto parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!parsed.isValid())
        parsed = QDateTime::fromString(text, Qt::ISODate);
    const QDate date = parsed.isValid() ? parsed.date() : QDate::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    const auto days = date.daysTo(localDate(now));
    if (days < 1)
        return "Today";
    if (days == 1)
        return "Yesterday";
    if (days < 7)
        return std::to_string(days) + " days ago";
    if (days < 14)
        return "1 week ago";
    if (days < 30)
        return std::to_string(days / 7) + " weeks ago";
    if (days < 365) {
        static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        return std::string(kMonths[date.month() - 1]) + " " + std::to_string(date.day());
    }
    return date.toString(u"yyyy-MM-dd").toStdString();
}

const char* scoreLabel(double score) {
    if (score >= 60)
        return "Positive";
    if (score >= 40)
        return "Neutral";
    return "Negative";
}

std::string sentimentLabel(std::optional<double> average) {
    if (!average || std::isnan(*average))
        return "";
    double v = *average;
    // A -1..1 average goes onto the 0..100 scale first.
    if (std::fabs(v) <= 1.0)
        v = v >= 0 ? v * 100.0 : (v + 1.0) * 50.0;
    return scoreLabel(v);
}

ReportSentimentTotals aggregateReport(const std::vector<Json>& rows, int64_t responseTotal) {
    ReportSentimentTotals totals;
    double weights = 0;
    double weighted = 0;
    for (const auto& row : rows) {
        const auto count = reportNumber(row, "total_count");
        const bool counted = count && *count > 0;
        if (counted)
            totals.totalCalls += static_cast<int64_t>(*count);
        const auto average = reportNumber(row, "avg_sentiment");
        if (average && !std::isnan(*average)) {
            const double w = counted ? *count : 1.0;
            weights += w;
            weighted += *average * w;
        }
    }
    if (totals.totalCalls == 0 && responseTotal > 0)
        totals.totalCalls = responseTotal;
    if (weights > 0)
        totals.avgSentiment = weighted / weights;
    totals.sentimentLabel = sentimentLabel(totals.avgSentiment);
    return totals;
}

}  // namespace history_figures

QCoro::Task<std::optional<int64_t>> AiInsightsGraphqlDataSource::fetchCallDurationSeconds(
    std::string cdrCallId) {
    if (cdrCallId.empty() || !ServiceClient::isLoggedIn)
        co_return std::nullopt;
    try {
        auto pending = graphql::Query::callLogs(
            graphql::InputLogsFilterInput(
                {.type = graphql::LogsType::call,
                 .filter = graphql::InputReportFilter(
                     {.dimensionFilters = {dimensionFilter("user_call_data_id", cdrCallId)}}),
                 .pagination = graphql::InputPagination({.rows = 1, .pgnum = 1})}),
            selectionFromText("items { user_call_data_id duration } totalCount errors { code "
                              "message }"),
            networkQuery());
        const auto result = co_await std::move(pending);
        std::optional<int64_t> duration;
        if (result.items && !result.items->empty() && result.items->front())
            duration = result.items->front()->duration;
        Log::d("[CallDuration] cdrCallId=" + cdrCallId +
               " totalCount=" + std::to_string(result.totalCount.value_or(0)) +
               " duration=" + (duration ? std::to_string(*duration) : std::string("null")));
        co_return duration;
    } catch (...) {
        Log::d("AiInsightsGraphqlDataSource.fetchCallDurationSeconds failed cdrCallId=" +
               cdrCallId + ": " + errorText(std::current_exception()) + "\n");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CallLogsHistoricalSignalsResult>>
AiInsightsGraphqlDataSource::fetchCallLogsHistoricalSignalsResult(std::string contactId,
                                                                  int lookbackDays,
                                                                  bool includeLastContact) {
    if (contactId.empty() || !ServiceClient::isLoggedIn)
        co_return std::nullopt;
    Clock* clock = _clock;
    const auto userId = co_await ServiceClient::userId();
    if (!userId || userId->empty())
        co_return std::nullopt;
    const auto [from, to] = history_figures::reportDateRange(lookbackDays, clock->now());
    try {
        auto pending = graphql::Query::callLogs(
            graphql::InputLogsFilterInput(
                {.type = graphql::LogsType::call,
                 .from = from,
                 .to = to,
                 .filter = graphql::InputReportFilter(
                     {.dimensionFilters = {dimensionFilter("vennari_user_id", *userId),
                                           dimensionFilter("contact_id", contactId)}}),
                 .pagination = graphql::InputPagination({.rows = 1, .pgnum = 1})}),
            selectionFromText("items { created_on } totalCount errors { code message details }"),
            networkQuery());
        const auto result = co_await std::move(pending);
        CallLogsHistoricalSignalsResult out;
        out.totalCount = result.totalCount.value_or(0);
        std::optional<std::string> createdOn;
        if (result.items && !result.items->empty() && result.items->front())
            createdOn = result.items->front()->created_on;
        if (includeLastContact && createdOn)
            out.lastContact = history_figures::relativeCallLogDate(*createdOn, clock->now());
        co_return out;
    } catch (...) {
        Log::d(
            "AiInsightsGraphqlDataSource.fetchCallLogsHistoricalSignalsResult failed "
            "contactId=" +
            contactId + " lookbackDays=" + std::to_string(lookbackDays) + ": " +
            errorText(std::current_exception()) + "\n");
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<ReportSentimentTotals>>
AiInsightsGraphqlDataSource::fetchSentimentAndTotalCallsReport(std::string contactId) {
    if (contactId.empty() || !ServiceClient::isLoggedIn)
        co_return std::nullopt;
    const auto [from, to] = history_figures::reportDateRange(90, _clock->now());
    try {
        auto pending = graphql::Query::report(
            graphql::InputReportFilterInput(
                {.from = from,
                 .to = to,
                 .dimensions = std::vector<std::string>{"contact_id", "contact_name"},
                 .metrics =
                     std::vector<std::string>{"total_count", "avg_sentiment", "sentiment_count"},
                 .filter = graphql::InputReportFilter(
                     {.dimensionFilters = {dimensionFilter("contact_id", contactId)}})}),
            networkQuery());
        const auto result = co_await std::move(pending);
        std::vector<Json> rows;
        if (result.data)
            for (const auto& row : *result.data)
                if (row && row->is_object())
                    rows.push_back(*row);
        const auto totals = history_figures::aggregateReport(rows, result.totalCount.value_or(0));
        Log::d("[HistoricalSignals/Report] contactId=" + contactId + " from=" + from + " to=" + to +
               " rows=" + std::to_string(rows.size()) +
               " totalCalls=" + std::to_string(totals.totalCalls) + " avgSentiment=" +
               (totals.avgSentiment ? std::to_string(*totals.avgSentiment) : std::string("null")) +
               " sentimentLabel=" + totals.sentimentLabel);
        co_return totals;
    } catch (...) {
        Log::d("AiInsightsGraphqlDataSource.fetchSentimentAndTotalCallsReport failed contactId=" +
               contactId + ": " + errorText(std::current_exception()) + "\n");
    }
    co_return std::nullopt;
}

}  // namespace vennari
