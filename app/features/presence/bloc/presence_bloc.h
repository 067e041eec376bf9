// PresenceBloc: the live presence status of every colleague. Live changes come from the
// service's real-time presence feed; snapshots come from the teammate list. A live change for
// the signed-in user is passed to the user state holder. Created by the root view with the
// application's UserBloc and kept for the life of the window; UI thread.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>

#include "app/core/state/bloc.h"
#include "app/features/auth/user/bloc/user_state.h"
#include "app/graphql/generated/schema_types.h"

namespace vennari {

class AppStorage;
class UserBloc;

// "available" → AVAILABLE, "busy" → BUSY, "offline" → OFFLINE, anything else (any case) → NONE.
UserPresenceStatusEnum presenceStatusFromLabel(const std::string& text);
// "Available", "Busy", "Offline", "None".
std::string presenceLabel(UserPresenceStatusEnum status);

enum class PresenceListSource { teammateRecord, presenceQuery };

struct UpdatePresenceList {
    std::map<std::string, std::string> labels;  // user id → presence text
    PresenceListSource source = PresenceListSource::teammateRecord;
    // When the snapshot's query started.
    std::optional<std::chrono::system_clock::time_point> requestedAt;
};

struct PresenceUpdated {
    graphql::PublishPresenceResult event;
};

struct PresenceState {
    std::map<std::string, UserPresenceStatusEnum> statuses;
    bool operator==(const PresenceState&) const = default;
};

class PresenceBloc : public Bloc<PresenceState> {
public:
    // `presenceStream` is the subscription manager's feed.
    PresenceBloc(UserBloc& userBloc, AppStorage& storage,
                 BroadcastStream<graphql::PublishPresenceResult>& presenceStream);
    ~PresenceBloc() override;

    // NONE when the colleague has no entry.
    UserPresenceStatusEnum statusOf(const std::string& userId) const;

    // Tests move time on.
    std::function<std::chrono::system_clock::time_point()> now;

    void close() override;

private:
    void onPresenceUpdated(PresenceUpdated event, Emitter<PresenceState> emit);
    void onUpdatePresenceList(UpdatePresenceList event, Emitter<PresenceState> emit);
    void persistLivePresence(const std::string& userId, UserPresenceStatusEnum status,
                             std::chrono::system_clock::time_point at);

    UserBloc& _userBloc;
    AppStorage& _storage;
    std::map<std::string, std::chrono::system_clock::time_point> _liveUpdatedAt;
    Subscription _presence;
};

}  // namespace vennari
