// The live feed's data path over the domain LiveFeedService (liveCalls, user): the remote data
// source that turns the service's live-call records into feed entries and sends the monitor,
// whisper and barge requests itself, and the use case the feed's state holder calls. Pages of
// 100, the page number sent as the offset, never from the cache. UI thread; stateless.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/live_feed.h"
#include "app/features/history/data/call_activity/history_context.h"
#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/voicemail_service.h"

namespace vennari {

class LiveFeedRemoteDataSourceImpl {
public:
    LiveFeedRemoteDataSourceImpl(std::shared_ptr<LiveFeedService> service, HistoryContext context)
        : _service(std::move(service)), _context(std::move(context)) {}
    QCoro::Task<std::vector<LiveFeed>> fetchLiveFeed(int limit, int offset,
                                                     std::optional<std::string> search,
                                                     std::string userId);
    QCoro::Task<std::optional<graphql::User>> fetchUser(std::string userId);
    QCoro::Task<graphql::GenericStringValueResult> initiateMWB(LiveFeed entry, std::string option);

    // One record as a feed entry (public for its tests).
    static LiveFeed toLiveFeed(const graphql::CallV2& record);

private:
    std::shared_ptr<LiveFeedService> _service;
    HistoryContext _context;
};

// The feed's one use case; its operations are virtual so that tests can stand in for the
// service.
class LiveFeedFetchUseCase {
public:
    explicit LiveFeedFetchUseCase(std::shared_ptr<LiveFeedRemoteDataSourceImpl> source)
        : _source(std::move(source)) {}
    virtual ~LiveFeedFetchUseCase() = default;
    static std::shared_ptr<LiveFeedFetchUseCase> create(const HistoryContext& context);

    virtual QCoro::Task<std::vector<LiveFeed>> fetchLiveFeed(
        int offset = 1, std::optional<std::string> search = std::nullopt,
        std::optional<std::string> userId = std::nullopt);
    virtual QCoro::Task<std::optional<graphql::User>> fetchUser(std::string userId);
    virtual QCoro::Task<graphql::GenericStringValueResult> initiateMWB(LiveFeed entry,
                                                                       std::string option);

private:
    std::shared_ptr<LiveFeedRemoteDataSourceImpl> _source;
};

}  // namespace vennari
