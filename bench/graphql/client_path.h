// The client's own path from the bytes of an answer to the records the application receives: the
// HTTP link's reading of the bytes (link::parseAnswer, as its worker thread runs it, page table
// and all) and the generated operation's read of its root field (call::readList / readOptional /
// readRequired), for the decode benchmark's payloads sent as the service sends them,
// {"data":{<root field>:<payload>}}, with the variables of the request that asked for them.
// Beside it, the path as it was, for the figures: the general value parsed from the same bytes
// and the records read from it.
#pragma once

#include <QByteArray>
#include <cstddef>
#include <string>

#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"
#include "app/graphql/operation_call.h"
#include "app/graphql/paged_answer.h"
#include "app/services/graphql_answer.h"
#include "bench/graphql/decode_payloads.h"

namespace vennari::graphql_bench {

enum class ClientPayload { Products, LiveCalls, CallLogs };

struct ClientAnswer {
    const char* name;
    QByteArray body;
    Json variables;
};

inline const ClientAnswer& clientAnswer(ClientPayload which) {
    const auto make = [](const char* name, const char* root, const std::string& payload,
                         Json variables) {
        const std::string body = std::string(R"({"data":{")") + root + "\":" + payload + "}}";
        return ClientAnswer{name, QByteArray::fromStdString(body), std::move(variables)};
    };
    static const ClientAnswer products =
        make("Product list, 100 items", "products", payload(), Json::object());
    static const ClientAnswer liveCalls =
        make("LiveCallsResult, 100 calls", "liveCalls", liveCallsPayload(),
             Json{{"input", {{"limit", 100}}}});
    static const ClientAnswer callLogs =
        make("CallLogsListResult page, 500 rows", "callLogs", callLogsPayload(),
             Json{{"input", {{"pagination", {{"page", 1}, {"rows", 500}}}}}});
    switch (which) {
        case ClientPayload::Products:
            return products;
        case ClientPayload::LiveCalls:
            return liveCalls;
        case ClientPayload::CallLogs:
            break;
    }
    return callLogs;
}

// The records of one result, by the operation's own read; their count.
inline std::size_t readRecords(ClientPayload which, const graphql::OperationResult& result) {
    using namespace vennari::graphql;
    switch (which) {
        case ClientPayload::Products:
            return call::readList<Product>(result, "products").size();
        case ClientPayload::LiveCalls:
            return call::readOptional<LiveCallsResult>(result, "liveCalls")->items->size();
        case ClientPayload::CallLogs:
            break;
    }
    return call::readRequired<CallLogsListResult>(result, "callLogs").items->size();
}

// What the application receives today: the link's reading, then the operation's.
inline std::size_t clientDecode(ClientPayload which) {
    const ClientAnswer& answer = clientAnswer(which);
    const link::ParsedAnswer read =
        link::parseAnswer(answer.body, answer.variables, graphql::pagedAnswers());
    return readRecords(which, graphql::OperationResult{read.data(), nullptr});
}

// The same records through the general value, as the client received them before.
inline std::size_t generalValueDecode(ClientPayload which) {
    const ClientAnswer& answer = clientAnswer(which);
    Json parsed = Json::parse(answer.body.begin(), answer.body.end());
    return readRecords(which, graphql::OperationResult{std::move(parsed["data"]), nullptr});
}

}  // namespace vennari::graphql_bench
