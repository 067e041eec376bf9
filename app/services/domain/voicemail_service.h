// VoicemailService pages through the signed-in user's voicemails, counts the unread ones, makes a
// download link, deletes one and marks one read; LiveFeedService lists the company's ongoing and
// waiting calls and fetches one user's profile. No state beyond the live feed's selections; callers
// create instances freely. UI thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/voicemail.h"
#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/feed_stream.h"

namespace vennari {

// One step of the voicemail sync.
struct VoicemailSyncResult {
    std::vector<Voicemail> voicemails;
    std::optional<std::string> nextCursor;
    bool hasMore = false;
    // "VoicemailSyncResult(voicemails: 50, nextCursor: v50, hasMore: true)".
    std::string toString() const;
};

class VoicemailService {
public:
    static constexpr int kPageSize = 50;
    // None while signed out (nothing sent); a failure is printed and passed on.
    QCoro::Task<std::optional<VoicemailSyncResult>> syncVoicemails(
        std::optional<std::string> cursor);
    QCoro::Task<std::string> generateVoicemailLink(std::string storageId);
    // True, or a failure ("Failed to delete voicemail" when the service refuses).
    QCoro::Task<bool> deleteVoicemail(std::string id);
    // The mutation's success; a returned error fails with its message.
    QCoro::Task<bool> markAsRead(std::string id);
    // 0 when absent or on any failure (printed).
    QCoro::Task<int> getUnreadCount();

    // The real-time feed of the signed-in user's new voicemails.
    QCoro::Task<FeedStream<graphql::PublishVoicemailResult>> subscribeToVoicemails();
};

class LiveFeedService {
public:
    LiveFeedService();
    // A failure is printed and passed on.
    QCoro::Task<std::optional<graphql::User>> fetchUser(std::string id);
    // Never fails: any failure is logged and gives an empty list.
    QCoro::Task<std::vector<std::optional<graphql::CallV2>>> fetchLiveFeed(
        int64_t offset, std::optional<std::string> search, std::optional<std::string> userId);

    const graphql::Json& liveCallEventSelection() const { return _liveCallEventSelection; }
    // The real-time feed of live calls. The stored user's role decides: an agent gets only its
    // own calls, other roles the company's.
    QCoro::Task<FeedStream<graphql::LiveCallResult>> subscribeToLiveCallSubscription();

private:
    graphql::Json _userSelection;
    graphql::Json _liveCallSelection;
    graphql::Json _liveCallEventSelection;
};

}  // namespace vennari
