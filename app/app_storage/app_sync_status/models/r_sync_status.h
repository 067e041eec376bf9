// RSyncStatus: the one record of the sync-status file, saying per data kind whether a first
// synchronisation has run and when the kind was last synchronised.
#pragma once

#include <optional>
#include <string>

#include "app/app_storage/object_db/schema.h"

namespace vennari {

struct RSyncStatus {
    std::string id;
    std::optional<bool> isContactSyncedOnce;
    std::optional<bool> isTeammateSyncedOnce;
    std::optional<bool> isCallSyncedOnce;
    std::optional<bool> isQueueCallSyncedOnce;
    std::optional<bool> isVoicemailSyncedOnce;
    std::optional<bool> isTeamSyncedOnce;
    std::optional<std::string> contactLastSyncTimestamp;
    std::optional<std::string> callLastSyncTimestamp;
    std::optional<std::string> queueCallLastSyncTimestamp;
    std::optional<std::string> teammateLastSyncTimestamp;
    std::optional<std::string> voicemailLastSyncTimestamp;
    std::optional<std::string> teamLastSyncTimestamp;
    std::optional<bool> isThreadSyncedOnce;
    std::optional<std::string> threadLastSyncTimestamp;
    std::optional<bool> isMessagesSyncedOnce;

    static const storage::Schema<RSyncStatus>& schema();
    friend bool operator==(const RSyncStatus&, const RSyncStatus&) = default;
};

}  // namespace vennari
