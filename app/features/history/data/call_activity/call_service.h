// CallService: the user's own call log over the callLogs query, 500 rows a page, never from the
// cache. Every operation gives none while signed out, when the token has no user id, when the
// page has no rows and on any failure (each failure logged once). Stateless; UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/entities/models/call_model.h"
#include "app/features/history/data/call_activity/call_filter_type.h"
#include "app/features/history/data/call_activity/history_context.h"
#include "app/graphql/json.h"

namespace vennari {

// The fields of a call-log row that the history and the call-details page read, with the count.
const graphql::Json& callLogSelection();

class CallService {
public:
    explicit CallService(HistoryContext context) : _context(std::move(context)) {}
    virtual ~CallService() = default;

    virtual QCoro::Task<std::optional<CallListResult>> syncCalls(int page);
    virtual QCoro::Task<std::optional<CallListResult>> searchCalls(CallFilterType filter, int page);
    virtual QCoro::Task<std::optional<CallModel>> fetchCall(std::string callId);

    static constexpr int kPageRows = 500;

private:
    HistoryContext _context;
};

}  // namespace vennari
