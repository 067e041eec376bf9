// QueueCallService: the queue interactions the user took part in, over the queueLogs query, 500
// rows a page; and the transcription of a queue voicemail. Gives none while signed out, without
// a user id, for a page without rows and on any failure. Stateless; UI thread.
#pragma once

#include <optional>
#include <string>

#include <qcoro/qcorotask.h>

#include "app/entities/models/call.h"
#include "app/entities/models/queue_call.h"
#include "app/features/history/data/call_activity/call_filter_type.h"
#include "app/features/history/data/call_activity/history_context.h"

namespace vennari {

struct QueueCallListResult {
    std::vector<QueueCall> items;
    std::string csvData;  // "null" when the service sent none
    std::int64_t totalCount = 0;
};

class QueueCallService {
public:
    explicit QueueCallService(HistoryContext context) : _context(std::move(context)) {}
    virtual ~QueueCallService() = default;

    virtual QCoro::Task<std::optional<QueueCallListResult>> syncQueueCalls(int page);
    virtual QCoro::Task<std::optional<QueueCallListResult>> searchQueueCalls(
        QueueCallFilterType filter, int page, std::string query);
    virtual QCoro::Task<std::optional<QueueCall>> fetchQueueCall(std::string interactionId);
    virtual QCoro::Task<std::optional<std::string>> fetchQueueVoicemail(std::string interactionId);
    // The interaction as the call details page shows it (its voicemail address included).
    virtual QCoro::Task<std::optional<Call>> fetchQueueCallDetails(std::string interactionId);

private:
    // The first queue-log row of the interaction that the user took part in (missed ones only
    // when asked); `caller` names the asking method in the failure line.
    QCoro::Task<std::optional<Json>> firstRow(std::string interactionId, bool missedOnly,
                                              const char* caller);
    HistoryContext _context;
};

}  // namespace vennari
