/*
 * Builds the schemas that tie stored field names to the members of RSyncStatus and RSyncOffset.
 * Each schema is a function-local static, built on the first call and returned by reference from
 * then on, so callers share one object that outlives their call.
 */
#include "app/app_storage/app_sync_status/models/r_sync_offset.h"
#include "app/app_storage/app_sync_status/models/r_sync_status.h"
#include "app/app_storage/object_db/database.h"

namespace vennari {

using storage::Key;
using storage::Schema;

const Schema<RSyncStatus>& RSyncStatus::schema() {
    using R = RSyncStatus;
    // The stored names are given apart from the member pointers, so renaming a C++ member leaves
    // the stored name as it was. id is the primary key; the other fields are optional, which keeps
    // an unset flag distinct from false.
    static const Schema<R> s =
        Schema<R>("RSyncStatus")
            .add("id", &R::id, Key::primary)
            .add("isContactSyncedOnce", &R::isContactSyncedOnce)
            .add("isTeammateSyncedOnce", &R::isTeammateSyncedOnce)
            .add("isCallSyncedOnce", &R::isCallSyncedOnce)
            .add("isQueueCallSyncedOnce", &R::isQueueCallSyncedOnce)
            .add("isVoicemailSyncedOnce", &R::isVoicemailSyncedOnce)
            .add("isTeamSyncedOnce", &R::isTeamSyncedOnce)
            .add("contactLastSyncTimestamp", &R::contactLastSyncTimestamp)
            .add("callLastSyncTimestamp", &R::callLastSyncTimestamp)
            .add("queueCallLastSyncTimestamp", &R::queueCallLastSyncTimestamp)
            .add("teammateLastSyncTimestamp", &R::teammateLastSyncTimestamp)
            .add("voicemailLastSyncTimestamp", &R::voicemailLastSyncTimestamp)
            .add("teamLastSyncTimestamp", &R::teamLastSyncTimestamp)
            .add("isThreadSyncedOnce", &R::isThreadSyncedOnce)
            .add("threadLastSyncTimestamp", &R::threadLastSyncTimestamp)
            .add("isMessagesSyncedOnce", &R::isMessagesSyncedOnce);
    return s;
}

const Schema<RSyncOffset>& RSyncOffset::schema() {
    using R = RSyncOffset;
    // A new record has contactOffset 0 but no contactLastSync, so it has a paging position before
    // it has a sync time.
    static const Schema<R> s = Schema<R>("RSyncOffset")
                                   .add("id", &R::id, Key::primary)
                                   .add("contactOffset", &R::contactOffset)
                                   .add("contactLastSync", &R::contactLastSync);
    return s;
}

}  // namespace vennari
