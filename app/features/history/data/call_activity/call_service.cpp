#include "app/features/history/data/call_activity/call_service.h"

#include <stdexcept>

#include "app/extensions/call_model_helper.h"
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

graphql::InputLogsFilterInput logsInput(std::vector<InputReportDimensionFilter> filters, int page,
                                        int rows) {
    return graphql::InputLogsFilterInput(
        {.type = graphql::LogsType::call,
         .filter = graphql::InputReportFilter({.dimensionFilters = std::move(filters)}),
         .pagination = graphql::InputPagination({.rows = rows, .pgnum = page})});
}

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
    co_return graphql::CallLogsListResult{};
}

std::optional<CallListResult> toListResult(const graphql::CallLogsListResult& result) {
    if (!result.items || result.items->empty())
        return std::nullopt;
    CallListResult list;
    for (const auto& row : *result.items)
        if (row)
            if (auto model = toCallModel(row->toJson()))
                list.items.push_back(std::move(*model));
    list.csvData = result.csvData;
    list.totalCount = result.totalCount.value_or(0);
    return list;
}

}  // namespace

const Json& callLogSelection() {
    static const Json selection = [] {
        Json items = Json::object();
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
        return Json{{"items", items}, {"totalCount", true}};
    }();
    return selection;
}

QCoro::Task<std::optional<CallListResult>> CallService::syncCalls(int page) {
    if (!_context.isLoggedIn())
        co_return std::nullopt;
    try {
        auto pendingId = _context.requireTokenUserId();
        const std::string userId = co_await std::move(pendingId);
        auto input = logsInput({dimension("vennari_user_id", {userId})}, page, kPageRows);
        auto pending = runCallLogs(std::move(input), "CallService: Error loading calls for user: ");
        const graphql::CallLogsListResult result = co_await std::move(pending);
        co_return toListResult(result);
    } catch (const std::exception& e) {
        Log::d(std::string("CallService: syncCalls error: ") + e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CallListResult>> CallService::searchCalls(CallFilterType filter,
                                                                    int page) {
    if (!_context.isLoggedIn())
        co_return std::nullopt;
    try {
        auto pendingId = _context.requireTokenUserId();
        const std::string userId = co_await std::move(pendingId);
        std::vector<InputReportDimensionFilter> filters{dimension("vennari_user_id", {userId})};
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
                filters.push_back(dimension("is_missed_call", {"1"}));
                filters.push_back(dimension("direction", {"inbound"}));
                break;
        }
        auto pending = runCallLogs(logsInput(std::move(filters), page, kPageRows),
                                   "CallService: Error searching calls for user: ");
        const graphql::CallLogsListResult result = co_await std::move(pending);
        co_return toListResult(result);
    } catch (const std::exception& e) {
        Log::d(std::string("CallService: searchCalls error: ") + e.what());
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<CallModel>> CallService::fetchCall(std::string callId) {
    if (!_context.isLoggedIn())
        co_return std::nullopt;
    try {
        auto pendingId = _context.requireTokenUserId();
        const std::string userId = co_await std::move(pendingId);
        auto input = logsInput(
            {dimension("vennari_user_id", {userId}), dimension("call_id", {callId})}, 1, 1);
        auto pending =
            runCallLogs(std::move(input), "CallService: Error fetching call " + callId + ": ");
        const graphql::CallLogsListResult result = co_await std::move(pending);
        if (result.items)
            for (const auto& row : *result.items)
                if (row)
                    co_return toCallModel(row->toJson());
    } catch (const std::exception& e) {
        Log::d(std::string("CallService: fetchCall error: ") + e.what());
    }
    co_return std::nullopt;
}

}  // namespace vennari
