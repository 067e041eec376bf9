/*
 * Fetches pages of teammates, maps them to the app's entity and stores them without losing
 * presence news that arrived during the request. Each repository fetch notes the time before
 * asking, awaits the remote source and passes that time with the page to the local source, which
 * weighs it against LivePresence. The fetches differ in what follows: syncTeammates also keeps the
 * sync bookkeeping, getTeammates lets storage errors reach the caller, and getFilteredTeammates
 * drops them.
 */
#include "app/features/contacts/data/teammate_repository_impl.h"

#include <algorithm>
#include <cctype>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/core/state/convert_each.h"
#include "app/core/state/present_values.h"
#include "app/features/presence/domain/live_presence.h"
#include "app/graphql/generated/schema_types.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/small_services.h"
#include "app/utils/ascii_text.h"

namespace vennari {

using teammates::Teammate;
using teammates::TeammatePresenceStatus;

namespace {

std::optional<teammates::Timestamp> instantOf(const std::optional<graphql::DateTime>& t) {
    if (!t)
        return std::nullopt;
    return t->instant;
}

// Letter case is ignored, so "Busy" and "BUSY" both give BUSY. Absent or unknown text gives NONE;
// fromUser keeps the raw text in `presence` beside it.
TeammatePresenceStatus statusOfServiceText(const std::optional<std::string>& presence) {
    if (!presence)
        return TeammatePresenceStatus::NONE;
    const auto l = ascii::lower(*presence);
    if (l == "available")
        return TeammatePresenceStatus::AVAILABLE;
    if (l == "busy")
        return TeammatePresenceStatus::BUSY;
    if (l == "offline")
        return TeammatePresenceStatus::OFFLINE;
    return TeammatePresenceStatus::NONE;
}

// The number doubles as the id, the same fallback PhoneNumber::fromJson uses for a map without
// one.
teammates::PhoneNumber phoneOf(const graphql::PhoneNumber& p) {
    return teammates::PhoneNumber{
        .id = p.number,
        .active = p.active,
        .name = p.name,
        .number = p.number,
        .routingType = std::string(graphql::enumName(p.routingType)),
        .routingData = p.routingData,
        .routingLocationName = p.routingLocationName,
        .createdAt = p.createdAt.instant,
        .updatedAt = instantOf(p.updatedAt),
    };
}

}  // namespace

TeammateModel TeammateModel::fromUser(const graphql::UserV2& u) {
    Teammate t;
    t.id = u.id;
    t.firstName = u.firstName;
    t.lastName = u.lastName;
    t.email = u.email;
    // A user without a role is stored as "AGENT", so `role` is set for every teammate built here.
    t.role = u.role ? std::string(graphql::enumName(*u.role)) : std::string("AGENT");
    t.extension = u.extension;
    t.timezone = u.timezone;
    // An empty URL counts as no image, so readers of imageUrl need to handle only the absent case.
    if (u.image && !u.image->url.empty())
        t.imageUrl = u.image->url;
    if (u.defaultPhoneNumber)
        t.defaultPhoneNumber = phoneOf(*u.defaultPhoneNumber);
    // The users list carries no routed number list; the default number is the one to dial.
    t.phoneNumbers = std::vector<teammates::PhoneNumber>{};
    t.presence = u.presence;
    t.presenceStatus = statusOfServiceText(u.presence);
    t.createdAt = u.createdAt.instant;
    t.updatedAt = instantOf(u.updatedAt);
    t.teamIds = presentValues(u.teamIds);
    t.supervisedTeamIds = presentValues(u.supervisedTeamIds);
    return TeammateModel{std::move(t)};
}

QCoro::Task<TeammatePage> TeammateRemoteDataSourceImpl::getTeammates(
    int64_t limit, int64_t offset, std::optional<std::vector<std::string>> roles,
    std::optional<std::string> search, std::optional<std::vector<std::string>> teamIds) {
    // The local copy keeps the service alive across the suspension even if this data source is
    // destroyed meanwhile. Nothing after the co_await touches a member, and that must stay so for
    // this to hold.
    const auto service = _service;
    auto pending = service->fetchTeammates(limit, std::move(search), offset, std::move(teamIds),
                                           std::move(roles));
    const auto page = co_await std::move(pending);
    TeammatePage out;
    out.totalCount = page.totalCount;
    out.teammates = convertEach(
        page.users, [](const auto& u) { return TeammateModel::fromUser(u).toEntity(); });
    co_return out;
}

void TeammateLocalDataSourceImpl::saveTeammates(std::vector<teammates::RTeammate> records,
                                                std::chrono::system_clock::time_point requestedAt) {
    const auto& db = _storage.teammatesDatabase();
    try {
        Log::p("[TeammateLocalDataSource] Starting to save " + std::to_string(records.size()) +
               " teammates");
        const auto before = db->count<teammates::RTeammate>();
        Log::p("[TeammateLocalDataSource] Current teammate count: " + std::to_string(before));
        db->write([&] {
            for (auto& record : records) {
                const auto label = LivePresence::labelFor(record.id);
                const auto at = LivePresence::rememberedAt(record.id);
                // With a page requested at 10:00:00, a label remembered at 10:00:02 is newer and
                // may be kept, while one from 09:59:50 gives way to the page. Equal times favour
                // the live label, and a label without a time never wins.
                const bool liveIsNewer = at && *at >= requestedAt;
                // A record without presence compares as empty text. Labels that differ only in
                // letter case count as equal, and the record then stays as the service sent it.
                if (label && liveIsNewer &&
                    ascii::lower(*label) != ascii::lower(record.presence.value_or(""))) {
                    Log::p("[TeammateLocalDataSource] Keeping live presence " + *label + " for " +
                           record.id + " (server record had " + record.presence.value_or("null") +
                           ")");
                    // Both fields change together so that they agree: the presence keeps the
                    // label's own case and the status is its upper-case form, "Busy" giving
                    // "BUSY".
                    record.presence = *label;
                    record.presenceStatus = *label == "None" ? "NONE" : ascii::upper(*label);
                }
                db->add(record);
            }
        });
        const auto after = db->count<teammates::RTeammate>();
        Log::p("[TeammateLocalDataSource] Successfully saved teammates. Count before: " +
               std::to_string(before) + ", Count after: " + std::to_string(after));
    } catch (const std::exception& error) {
        // Logged here and rethrown, so each caller decides whether a failed save matters.
        Log::p(std::string("[TeammateLocalDataSource] Error saving teammates: ") + error.what());
        throw;
    }
}

TeammateRepositoryImpl::TeammateRepositoryImpl(std::shared_ptr<TeammateRemoteDataSourceImpl> remote,
                                               std::shared_ptr<TeammateLocalDataSourceImpl> local,
                                               AppStorage& storage, WallClock now)
    : _remote(std::move(remote)),
      _local(std::move(local)),
      _storage(storage),
      _now(std::move(now)) {}

// Uses the injected clock when there is one. Its times are compared with those LivePresence
// remembers, so both must follow the same clock.
std::chrono::system_clock::time_point TeammateRepositoryImpl::now() const {
    return _now ? _now() : std::chrono::system_clock::now();
}

// `requestedAt` must be the time before the request was sent. A later time would let an old page
// overwrite a live label that arrived while it was under way.
void TeammateRepositoryImpl::saveTeammates(const std::vector<Teammate>& list,
                                           std::chrono::system_clock::time_point requestedAt) {
    _local->saveTeammates(convertEach(list, teammates::toRTeammate), requestedAt);
}

// Success stores the page and then marks the sync as done with a new time. Failure clears the
// mark, keeps the earlier time and passes the error on.
QCoro::Task<TeammatePage> TeammateRepositoryImpl::syncTeammates(std::optional<std::string> search) {
    const auto keep = shared_from_this();
    // Declared outside the try so the handler can tell whether the row was read; without its id
    // there is nothing to update.
    std::optional<RSyncStatus> row;
    try {
        row = _storage.getSyncStatus();
        const auto requestedAt = now();
        auto pending =
            _remote->getTeammates(kPageSize, 0, std::nullopt, std::move(search), std::nullopt);
        auto page = co_await std::move(pending);
        // An empty answer leaves the store and the bookkeeping as they were, and the returned page
        // has a totalCount of 0 whatever the service reported.
        if (page.teammates.empty())
            co_return TeammatePage{};
        saveTeammates(page.teammates, requestedAt);
        RSyncStatus update;
        update.id = row->id;
        update.isTeammateSyncedOnce = true;
        update.teammateLastSyncTimestamp = localTimeText();
        _storage.saveSyncStatus(update);
        co_return page;
    } catch (...) {
        if (row) {
            RSyncStatus update;
            update.id = row->id;
            update.isTeammateSyncedOnce = false;
            // Carries the time of the last sync over from the row read at the start, so a failed
            // attempt does not pass for a newer one.
            update.teammateLastSyncTimestamp = row->teammateLastSyncTimestamp;
            // An error while recording the failure is dropped, so the `throw` below still passes
            // on the one that ended the sync.
            try {
                _storage.saveSyncStatus(update);
            } catch (...) {
            }
        }
        throw;
    }
}

// The page is returned only after it is saved, so a storage error fails the whole call. The sync
// bookkeeping is not touched.
QCoro::Task<TeammatePage> TeammateRepositoryImpl::getTeammates(
    int64_t limit, int64_t offset, std::optional<std::vector<std::string>> roles,
    std::optional<std::string> search, std::optional<std::vector<std::string>> teamIds) {
    const auto keep = shared_from_this();
    const auto requestedAt = now();
    auto pending = _remote->getTeammates(limit, offset, std::move(roles), std::move(search),
                                         std::move(teamIds));
    auto page = co_await std::move(pending);
    saveTeammates(page.teammates, requestedAt);
    co_return page;
}

QCoro::Task<std::vector<Teammate>> TeammateRepositoryImpl::getFilteredTeammates(
    int64_t limit, int64_t offset, std::optional<std::vector<std::string>> roles,
    std::optional<std::string> search, std::optional<std::vector<std::string>> teamIds) {
    const auto keep = shared_from_this();
    const auto requestedAt = now();
    auto pending = _remote->getTeammates(limit, offset, std::move(roles), std::move(search),
                                         std::move(teamIds));
    auto page = co_await std::move(pending);
    if (page.teammates.empty())
        co_return std::vector<Teammate>{};
    // The try covers only the save, so an error from the fetch above still reaches the caller.
    try {
        saveTeammates(page.teammates, requestedAt);
    } catch (...) {
        // Logged by the local data source; the filtered list is shown all the same.
    }
    // The list is a member of a local, which a plain co_return would copy; the explicit move
    // avoids that.
    co_return std::move(page.teammates);
}

// Builds the whole chain, with a default service when none is given. The local source and the
// repository both hold `storage` by reference, so it must outlive them.
std::shared_ptr<TeammateRepositoryImpl> makeTeammateRepository(
    AppStorage& storage, std::shared_ptr<TeammateService> service, WallClock now) {
    if (!service)
        service = std::make_shared<TeammateService>();
    return std::make_shared<TeammateRepositoryImpl>(
        std::make_shared<TeammateRemoteDataSourceImpl>(std::move(service)),
        std::make_shared<TeammateLocalDataSourceImpl>(storage), storage, std::move(now));
}

}  // namespace vennari
