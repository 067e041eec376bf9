/*
 * Asks the queueLogs query for the signed-in user's queue interactions and turns the rows into the
 * app's call models. The public methods differ mainly in their filters: each supplies a function
 * from user id to filters, and userQueueLogs runs it once the id is known, sends the query and
 * applies the method's converter. The two single-interaction methods share firstRow and convert
 * its raw row differently. Voicemail transcriptions take a separate query with its own error
 * handling.
 */
#include "app/features/history/data/call_activity/queue_call_service.h"

#include <functional>
#include <stdexcept>
#include <vector>

#include "app/extensions/queue_call_model_helper.h"
#include "app/features/history/data/call_activity/user_logs.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"

namespace vennari {

namespace {

using graphql::InputReportDimensionFilter;

// Without `op` the filter's logical_op stays unset rather than getting a default here, so callers
// name an operator wherever they need one.
InputReportDimensionFilter queueDimension(std::string name, std::vector<std::string> values,
                                          std::optional<std::string> op = std::nullopt) {
    return InputReportDimensionFilter(
        {.dimension = std::move(name), .logical_op = std::move(op), .values = std::move(values)});
}

// Fixes the log type to queue_call, so every query built here stays within queue interactions;
// `page` counts from 1.
graphql::InputLogsFilterInput queueLogsInput(std::vector<InputReportDimensionFilter> filters,
                                             int page, int rows) {
    return graphql::InputLogsFilterInput(
        {.type = graphql::LogsType::queue_call,
         .filter = graphql::InputReportFilter({.dimensionFilters = std::move(filters)}),
         .pagination = graphql::InputPagination({.rows = rows, .pgnum = page})});
}

graphql::CustomQueryOptions policy(graphql::FetchPolicy fetchPolicy) {
    return graphql::CustomQueryOptions({.fetchPolicy = fetchPolicy});
}

std::optional<QueueCallListResult> toListResult(const graphql::QueueLogsResult& result) {
    // A missing list and an empty one both become none, which callers take as a page without rows.
    if (!result.items || result.items->empty())
        return std::nullopt;
    QueueCallListResult list;
    // Null rows are skipped, so the list can be shorter than the page: three rows with one null
    // give two items. A page of nothing but null rows still gives a result, with an empty list.
    for (const auto& row : *result.items)
        if (row)
            list.items.push_back(toQueueCall(row->toJson()));
    list.csvData = result.csvData ? *result.csvData : "null";
    // The total comes from the service and is not derived from the items; a missing total becomes
    // 0.
    list.totalCount = result.totalCount.value_or(0);
    return list;
}

using Filters = std::vector<InputReportDimensionFilter>;

// The queue-log rows that `filtersOf` picks for the signed-in user's id, a page of `rows`, as
// `convert` makes them; nothing while signed out. A failure is logged as `caller`'s and gives
// nothing.
template <class Out>
QCoro::Task<std::optional<Out>> userQueueLogs(
    const HistoryContext& context, std::function<Filters(const std::string& userId)> filtersOf,
    int page, int rows, graphql::FetchPolicy fetchPolicy, const char* caller,
    std::function<std::optional<Out>(const graphql::QueueLogsResult&)> convert) {
    // The filters are built inside the request function because they need the user id, which is
    // known only once userLogs has obtained it.
    return userLogs<Out, graphql::QueueLogsResult>(
        context,
        [filtersOf = std::move(filtersOf), page, rows, fetchPolicy](const std::string& userId) {
            return graphql::Query::queueLogs(queueLogsInput(filtersOf(userId), page, rows),
                                             policy(fetchPolicy));
        },
        std::move(convert),
        [caller](const std::string& failure) {
            // Only the pointer is captured, so `caller` must outlive the request; the methods here
            // pass string literals.
            Log::printWrapped(std::string("QueueCallService: ") + caller + " error: " + failure);
        });
}

}  // namespace

QCoro::Task<std::optional<QueueCallListResult>> QueueCallService::syncQueueCalls(int page) {
    auto pending = userQueueLogs<QueueCallListResult>(
        _context,
        [](const std::string& userId) {
            // The user id goes into two dimensions, vennari_user_id and active_agents. The last
            // filter limits the sync to missed calls, so answered ones come in through a search
            // instead.
            return Filters{queueDimension("vennari_user_id", {userId}, "OR"),
                           queueDimension("active_agents", {userId}),
                           queueDimension("is_missed_call", {"1"})};
        },
        page, 500, graphql::FetchPolicy::networkOnly, "syncQueueCalls",
        [page](const graphql::QueueLogsResult& result) {
            // Counts the rows as received, null ones included, so the logged number can exceed the
            // number of items returned.
            const size_t count = result.items ? result.items->size() : 0;
            Log::d("QueueCallService: QueueCalls PageOffset: " + std::to_string(page) +
                   ", dateFrom: null, dateTo: null, limit: 500, count: " + std::to_string(count));
            return toListResult(result);
        });
    std::optional<QueueCallListResult> list = co_await std::move(pending);
    co_return list;
}

QCoro::Task<std::optional<QueueCallListResult>> QueueCallService::searchQueueCalls(
    QueueCallFilterType filter, int page, std::string query) {
    auto pending = userQueueLogs<QueueCallListResult>(
        _context,
        [filter, query](const std::string& userId) {
            // The search text is sent as it is, with no trimming and no special case for an empty
            // query.
            Filters filters{queueDimension("like", {query}, "OUTER_AND"),
                            queueDimension("vennari_user_id", {userId}, "OR"),
                            queueDimension("active_agents", {userId})};
            // Abandoned calls are asked for as missed and inbound. Any other filter type adds
            // nothing, so the service then returns answered and missed calls alike.
            if (filter == QueueCallFilterType::abandoned) {
                filters.push_back(queueDimension("is_missed_call", {"1"}));
                filters.push_back(queueDimension("direction", {"inbound"}, "OUTER_AND"));
            }
            return filters;
        },
        page, 500, graphql::FetchPolicy::networkOnly, "searchQueueCalls",
        [](const graphql::QueueLogsResult& result) { return toListResult(result); });
    std::optional<QueueCallListResult> list = co_await std::move(pending);
    co_return list;
}

// Returns the row as JSON rather than as a model, because one caller needs a QueueCall and the
// other a Call from the same kind of row.
QCoro::Task<std::optional<Json>> QueueCallService::firstRow(std::string interactionId,
                                                            bool missedOnly, const char* caller) {
    auto pending = userQueueLogs<Json>(
        _context,
        [interactionId, missedOnly](const std::string& userId) {
            Filters filters{queueDimension("vennari_user_id", {userId}, "OR"),
                            queueDimension("interaction_id", {interactionId}, "OUTER_AND"),
                            queueDimension("active_agents", {userId})};
            // Without this filter an answered interaction can be found too, which the details page
            // relies on.
            if (missedOnly)
                filters.push_back(queueDimension("is_missed_call", {"1"}));
            return filters;
        },
        1, 1, graphql::FetchPolicy::noCache, caller,
        [](const graphql::QueueLogsResult& result) -> std::optional<Json> {
            // Takes the first row that is not null; a missing, empty or all-null list gives none.
            if (result.items)
                for (const auto& row : *result.items)
                    if (row)
                        return row->toJson();
            return std::nullopt;
        });
    std::optional<Json> row = co_await std::move(pending);
    co_return row;
}

// Finds missed interactions only: for an answered one it gives none, although
// fetchQueueCallDetails can find the same id.
QCoro::Task<std::optional<QueueCall>> QueueCallService::fetchQueueCall(std::string interactionId) {
    auto pending = firstRow(std::move(interactionId), true, "fetchQueueCall");
    const auto row = co_await std::move(pending);
    if (!row)
        co_return std::nullopt;
    co_return toQueueCall(*row);
}

QCoro::Task<std::optional<Call>> QueueCallService::fetchQueueCallDetails(
    std::string interactionId) {
    // Passing false drops the missed-call filter, so answered interactions can be shown as well.
    auto pending = firstRow(std::move(interactionId), false, "fetchQueueCallDetails");
    const auto row = co_await std::move(pending);
    if (!row)
        co_return std::nullopt;
    co_return queueCallToCall(*row);
}

QCoro::Task<std::optional<std::string>> QueueCallService::fetchQueueVoicemail(
    std::string interactionId) {
    try {
        // The answer is judged by interactionId and transcriptions below, so both must stay in
        // this selection; without either one the method would find nothing.
        Json selection{{"__typename", true},
                       {"interactionId", true},
                       {"queueId", true},
                       {"queueName", true},
                       {"voicemailData", {{"transcriptions", true}, {"vmRecordingUrl", true}}}};
        auto pending =
            graphql::Query::queueVoicemails(std::move(interactionId), std::move(selection),
                                            policy(graphql::FetchPolicy::cacheAndNetwork));
        const graphql::QueueVoicemailListResult result = co_await std::move(pending);
        // An answer without an interaction id counts as no voicemail. An empty transcription is
        // treated like a missing one, so a returned text has at least one character.
        if (result.interactionId && !result.interactionId->empty() && result.voicemailData &&
            result.voicemailData->transcriptions && !result.voicemailData->transcriptions->empty())
            co_return *result.voicemailData->transcriptions;
    } catch (const std::exception& e) {
        // A failed query is logged and ends in the same none as a voicemail without a
        // transcription; the caller cannot tell them apart.
        Log::printWrapped(std::string("QueueCallService: fetchQueueVoicemail error: ") + e.what());
    }
    co_return std::nullopt;
}

}  // namespace vennari
