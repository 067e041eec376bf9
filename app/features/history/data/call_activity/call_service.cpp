/*
 * Builds the call-log queries for the signed-in user and turns the answers into call models. Each
 * public request hands `userCallLogs` a function that makes the query input once the user id is
 * known, and another that converts the result; `runCallLogs` sends the query in between. The
 * requests differ in their dimension filters, page and row count, while the field selection and
 * the fetch policy are common to them. Failures are logged here and reach the caller as an empty
 * optional.
 */
#include "app/features/history/data/call_activity/call_service.h"

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "app/extensions/call_model_helper.h"
#include "app/features/history/data/call_activity/user_logs.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/loggers/app_logger.h"

namespace vennari {

std::string toString(CallFilterType filter) {
    switch (filter) {
        case CallFilterType::all:
            return "CallFilterType.all";
        case CallFilterType::incoming:
            return "CallFilterType.incoming";
        case CallFilterType::outgoing:
            return "CallFilterType.outgoing";
        case CallFilterType::missed:
            return "CallFilterType.missed";
    }
    // Reached just for a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new filter is left out.
    return "CallFilterType.all";
}

std::string toString(QueueCallFilterType filter) {
    return filter == QueueCallFilterType::abandoned ? "QueueCallFilterType.abandoned"
                                                    : "QueueCallFilterType.all";
}

namespace {

using graphql::InputReportDimensionFilter;

InputReportDimensionFilter dimension(std::string name, std::vector<std::string> values) {
    return InputReportDimensionFilter({.dimension = std::move(name), .values = std::move(values)});
}

// Pages count from 1, as `fetchCall` and the default of `CallSyncUseCase::syncCalls` show.
graphql::InputLogsFilterInput logsInput(std::vector<InputReportDimensionFilter> filters, int page,
                                        int rows) {
    return graphql::InputLogsFilterInput(
        {.type = graphql::LogsType::call,
         .filter = graphql::InputReportFilter({.dimensionFilters = std::move(filters)}),
         .pagination = graphql::InputPagination({.rows = rows, .pgnum = page})});
}

// Keeps call logs out of the client's cache; with caching, a repeated sync of the same page could
// be answered with older rows.
graphql::CustomQueryOptions noCache() {
    return graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::noCache});
}

// Runs the query; a failure of the query itself is logged and reads as an empty result.
QCoro::Task<graphql::CallLogsListResult> runCallLogs(graphql::InputLogsFilterInput input,
                                                     std::string failureLine) {
    try {
        auto pending = graphql::Query::callLogs(std::move(input), callLogSelection(), noCache());
        graphql::CallLogsListResult result = co_await std::move(pending);
        co_return result;
    } catch (const std::exception& e) {
        Log::d(failureLine + e.what());
    }
    // An empty result has no items, so both converters turn it into an empty optional, the same as
    // for a user without calls.
    co_return graphql::CallLogsListResult{};
}

std::optional<CallListResult> toListResult(const graphql::CallLogsListResult& result) {
    // No rows at all gives none, not an empty list, so callers must check the optional before
    // reading the items.
    if (!result.items || result.items->empty())
        return std::nullopt;
    CallListResult list;
    // Rows that are null or that `toCallModel` cannot convert are skipped. Of three rows with one
    // null and one refused, a single item is left, so the list can be shorter than the page and
    // even empty.
    for (const auto& row : *result.items)
        if (row)
            if (auto model = toCallModel(row->toJson()))
                list.items.push_back(std::move(*model));
    list.csvData = result.csvData;
    // The service's own total, not the number of items converted here; a missing total reads as 0.
    list.totalCount = result.totalCount.value_or(0);
    return list;
}

// The call-log rows that `inputOf` asks for with the signed-in user's id, as `convert` makes
// them; nothing while signed out. A failure of the query itself is logged with `failureLine`
// and reads as an empty result; any other failure is logged as `caller`'s and gives nothing.
template <class Out>
QCoro::Task<std::optional<Out>> userCallLogs(
    const HistoryContext& context,
    std::function<graphql::InputLogsFilterInput(const std::string& userId)> inputOf,
    std::string failureLine, const char* caller,
    std::function<std::optional<Out>(const graphql::CallLogsListResult&)> convert) {
    // `runCallLogs` takes its arguments by value, so its coroutine owns them while the query runs.
    // `caller` is kept as a bare pointer and must outlive the request; the requests below pass
    // string literals.
    return userLogs<Out, graphql::CallLogsListResult>(
        context,
        [inputOf = std::move(inputOf), failureLine = std::move(failureLine)](
            const std::string& userId) { return runCallLogs(inputOf(userId), failureLine); },
        std::move(convert),
        [caller](const std::string& failure) {
            Log::d(std::string("CallService: ") + caller + " error: " + failure);
        });
}

}  // namespace

const Json& callLogSelection() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid and all queries share it.
    static const Json selection = [] {
        Json items = Json::object();
        // Just the fields named here are requested for a row. A field newly read from the row's
        // JSON must be added to this list, or it will not arrive.
        for (const char* field : {"id",
                                  "answered_on",
                                  "user_call_data_id",
                                  "call_id",
                                  "user_id",
                                  "vennari_user_id",
                                  "user_name",
                                  "user_number",
                                  "contact_id",
                                  "contact_name",
                                  "contact_number",
                                  "team_id",
                                  "team_name",
                                  "campaign_id",
                                  "campaign_name",
                                  "call_outcome",
                                  "direction",
                                  "call_type",
                                  "duration",
                                  "is_missed_call",
                                  "is_recorded",
                                  "vmdrop_id",
                                  "vmdrop_filename",
                                  "vmdrop_storage_url",
                                  "device_type",
                                  "created_on",
                                  "is_voicemail",
                                  "recording_duration",
                                  "tariff",
                                  "country",
                                  "vmdrop_duration",
                                  "category_id",
                                  "category_name",
                                  "consent_granted"})
            items[field] = true;
        // `totalCount` stands beside the rows because `toListResult` reads it from the same
        // answer.
        return Json{{"items", items}, {"totalCount", true}};
    }();
    return selection;
}

QCoro::Task<std::optional<CallListResult>> CallService::syncCalls(int page) {
    auto pending = userCallLogs<CallListResult>(
        _context,
        [page](const std::string& userId) {
            // The user id is the one restriction, so each page holds calls of all directions.
            return logsInput({dimension("vennari_user_id", {userId})}, page, kPageRows);
        },
        "CallService: Error loading calls for user: ", "syncCalls", toListResult);
    std::optional<CallListResult> list = co_await std::move(pending);
    co_return list;
}

QCoro::Task<std::optional<CallListResult>> CallService::searchCalls(CallFilterType filter,
                                                                    int page) {
    auto pending = userCallLogs<CallListResult>(
        _context,
        [filter, page](const std::string& userId) {
            // The user's own id comes first whatever the filter, so every search stays within that
            // user's calls.
            std::vector<InputReportDimensionFilter> filters{dimension("vennari_user_id", {userId})};
            // `all` adds nothing and so sends the same input as `syncCalls`; `outgoing` sends two
            // filters, the user id and the direction "outbound".
            switch (filter) {
                case CallFilterType::all:
                    break;
                case CallFilterType::incoming:
                    filters.push_back(dimension("direction", {"inbound"}));
                    break;
                case CallFilterType::outgoing:
                    filters.push_back(dimension("direction", {"outbound"}));
                    break;
                case CallFilterType::missed:
                    // Missed calls need two further filters, giving three in all: the user id, the
                    // missed flag "1" and the direction "inbound".
                    filters.push_back(dimension("is_missed_call", {"1"}));
                    filters.push_back(dimension("direction", {"inbound"}));
                    break;
            }
            return logsInput(std::move(filters), page, kPageRows);
        },
        "CallService: Error searching calls for user: ", "searchCalls", toListResult);
    std::optional<CallListResult> list = co_await std::move(pending);
    co_return list;
}

QCoro::Task<std::optional<CallModel>> CallService::fetchCall(std::string callId) {
    auto pending = userCallLogs<CallModel>(
        _context,
        [callId](const std::string& userId) {
            // The call id is combined with the user id, and one row of the first page is enough
            // for a single call.
            return logsInput(
                {dimension("vennari_user_id", {userId}), dimension("call_id", {callId})}, 1, 1);
        },
        "CallService: Error fetching call " + callId + ": ", "fetchCall",
        [](const graphql::CallLogsListResult& result) -> std::optional<CallModel> {
            // The first row that is not null decides. If it cannot be converted the answer is
            // none, and no later row is tried.
            if (result.items)
                for (const auto& row : *result.items)
                    if (row)
                        return toCallModel(row->toJson());
            return std::nullopt;
        });
    std::optional<CallModel> call = co_await std::move(pending);
    co_return call;
}

}  // namespace vennari
