/*
 * Keeps one status per user id, fed by live events and by list snapshots. A live event is parsed
 * from its text, stamped with its arrival time, stored through persistLivePresence, passed to the
 * user bloc when it concerns the signed-in user, and emitted if it changes the map. A snapshot
 * goes through the same parser but skips the ids whose live stamp outranks it. Both handlers edit
 * a copy of the map and emit only on a difference.
 */
#include "app/features/presence/bloc/presence_bloc.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/features/auth/user/bloc/user_bloc.h"
#include "app/features/presence/domain/live_presence.h"
#include "app/loggers/app_logger.h"
#include "app/utils/ascii_text.h"

namespace vennari {

namespace {

// Expects text already in lower case: "busy" gives busy, while "Busy" would give Unknown.
graphql::UserPresenceStatusEnum apiValue(const std::string& lowered) {
    if (lowered == "available")
        return graphql::UserPresenceStatusEnum::available;
    if (lowered == "busy")
        return graphql::UserPresenceStatusEnum::busy;
    if (lowered == "offline")
        return graphql::UserPresenceStatusEnum::offline;
    return graphql::UserPresenceStatusEnum::Unknown;
}

// The label of each status the service and the feed name; any other text is no status.
constexpr std::pair<UserPresenceStatusEnum, const char*> kPresenceLabels[] = {
    {UserPresenceStatusEnum::AVAILABLE, "Available"},
    {UserPresenceStatusEnum::BUSY, "Busy"},
    {UserPresenceStatusEnum::OFFLINE, "Offline"},
};

}  // namespace

UserPresenceStatusEnum presenceStatusFromLabel(const std::string& text) {
    const auto l = ascii::lower(text);
    for (const auto& [status, label] : kPresenceLabels)
        if (l == ascii::lower(label))
            return status;
    return UserPresenceStatusEnum::NONE;
}

std::string presenceLabel(UserPresenceStatusEnum status) {
    for (const auto& [known, label] : kPresenceLabels)
        if (known == status)
            return label;
    return "None";
}

PresenceBloc::PresenceBloc(UserBloc& userBloc, AppStorage& storage,
                           BroadcastStream<graphql::PublishPresenceResult>& presenceStream)
    : Bloc("PresenceBloc", PresenceState{}), _userBloc(userBloc), _storage(storage) {
    on(&PresenceBloc::onUpdatePresenceList);
    on(&PresenceBloc::onPresenceUpdated);
    // The handlers are registered before this listener, so an event has its handler from the first
    // one on. The callback captures this, so the subscription must not outlive the bloc.
    _presence = presenceStream.listen([this](const graphql::PublishPresenceResult& event) {
        Log::p("[PresenceBloc] Received: " + event.userId.value_or("null") + " -> " +
               event.status.value_or("null"));
        add(PresenceUpdated{event});
    });
}

PresenceBloc::~PresenceBloc() = default;

void PresenceBloc::close() {
    // Drops the feed before the base class closes, so that no live event is added to a closed
    // bloc.
    _presence = Subscription();
    Bloc::close();
}

UserPresenceStatusEnum PresenceBloc::statusOf(const std::string& userId) const {
    const auto it = state().statuses.find(userId);
    return it == state().statuses.end() ? UserPresenceStatusEnum::NONE : it->second;
}

void PresenceBloc::onPresenceUpdated(PresenceUpdated event, Emitter<PresenceState> emit) {
    const auto& e = event.event;
    if (!e.userId)
        return;
    const std::string& userId = *e.userId;
    const std::string type = ascii::lower(e.statusType.value_or(""));
    // Absent and empty types both stop here, before the stamp, so such an event does not shield
    // the user from later snapshots. The status is taken from statusType; the event's status field
    // is only logged.
    if (type.empty()) {
        Log::d("[PresenceBloc] Ignoring presence update with missing statusType for " + userId);
        return;
    }
    // Text that is not empty but unknown gives NONE and still counts as a live change: it is
    // stamped, stored as "None" and emitted.
    const auto status = presenceStatusFromLabel(type);
    const auto arrivedAt = now ? now() : std::chrono::system_clock::now();
    // Stamped even when the status stays the same, so a repeated "busy" still outranks a query
    // that started before it.
    _liveUpdatedAt[userId] = arrivedAt;
    persistLivePresence(userId, status, arrivedAt);
    // Runs before the comparison below, so the user bloc also hears of repeats. Unknown text
    // reaches it as Unknown, not NONE.
    if (const auto me = _storage.getUser(); me && me->id == userId)
        _userBloc.add(UpdateUserPresenceEvent{apiValue(type)});
    const auto it = state().statuses.find(userId);
    // A first event for a user adds an entry even when its status is NONE.
    if (it == state().statuses.end() || it->second != status) {
        auto next = state().statuses;
        next[userId] = status;
        emit(PresenceState{std::move(next)});
    }
}

void PresenceBloc::persistLivePresence(const std::string& userId, UserPresenceStatusEnum status,
                                       std::chrono::system_clock::time_point at) {
    const std::string label = presenceLabel(status);
    // Memory comes first, so the label is remembered even when there is no database, no stored
    // row, or the write throws.
    LivePresence::remember(userId, label, at);
    try {
        const auto& db = _storage.teammatesDatabase();
        auto stored = db ? db->find<teammates::RTeammate>(userId) : std::nullopt;
        if (!stored) {
            Log::p("[PresenceBloc] No stored teammate for " + userId +
                   "; presence kept in memory as " + label);
            return;
        }
        const std::string code = label == "None" ? "NONE" : ascii::upper(label);
        // Both fields must match to skip the write: for BUSY, presence is "Busy" and
        // presenceStatus is "BUSY".
        if (stored->presence == label && stored->presenceStatus == code)
            return;
        stored->presence = label;
        stored->presenceStatus = code;
        // db is set here, because stored has a value only when the lookup ran on an open database.
        db->write([&] { db->add(*stored); });
        Log::p("[PresenceBloc] Saved presence for " + userId + ": " + label);
    } catch (const std::exception& error) {
        // A storage error ends here, so onPresenceUpdated still goes on to update the user bloc
        // and the state.
        Log::p("[PresenceBloc] Could not save presence for " + userId + ": " + error.what());
    }
}

void PresenceBloc::onUpdatePresenceList(UpdatePresenceList event, Emitter<PresenceState> emit) {
    // Starting from a copy means that users missing from the snapshot keep their status.
    auto next = state().statuses;
    bool changed = false;
    int kept = 0;
    for (const auto& [userId, text] : event.labels) {
        const auto status = presenceStatusFromLabel(text);
        const auto live = _liveUpdatedAt.find(userId);
        // Once a user has had a live event, teammate records no longer change their status. A
        // query loses only to a later event: with an event at 10:00:05, a query started at
        // 10:00:00 is skipped and one started at 10:00:10 applies. Equal times, or a query without
        // a start time, let the snapshot win.
        const bool keepLive = live != _liveUpdatedAt.end() &&
                              (event.source == PresenceListSource::teammateRecord ||
                               (event.requestedAt && live->second > *event.requestedAt));
        const auto current = next.find(userId);
        if (keepLive) {
            // Counts only the entries that disagree with the live status, for the log line below.
            if (current == next.end() || current->second != status)
                ++kept;
            continue;
        }
        if (current == next.end() || current->second != status) {
            next[userId] = status;
            changed = true;
        }
    }
    const char* source =
        event.source == PresenceListSource::teammateRecord ? "teammateRecord" : "presenceQuery";
    if (kept > 0)
        Log::p("[PresenceBloc] Kept " + std::to_string(kept) +
               " live presence status(es); ignored " + source + " snapshot");
    if (changed && event.source == PresenceListSource::presenceQuery)
        Log::p("[PresenceBloc] Applied presence cross-check for " +
               std::to_string(event.labels.size()) + " colleagues");
    if (changed)
        emit(PresenceState{std::move(next)});
}

}  // namespace vennari
