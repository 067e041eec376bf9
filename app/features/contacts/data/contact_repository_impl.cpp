/*
 * Brings contacts from the remote data source into the local store and on to the caller.
 * ContactSyncUseCase decides from the first stored contact and the sync-status flag whether a
 * first synchronisation is needed, empties a store that does not fit, and starts a repository
 * fetch. The repository wraps the caller's sink with storing, so a page of models is converted,
 * saved through the local data source and then handed on. The fetches are coroutines that hold
 * their repository, while the storage is held by reference and has to outlive them.
 */
#include "app/features/contacts/data/contact_repository_impl.h"

#include <algorithm>
#include <cctype>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/core/state/convert_each.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/contact_services.h"
#include "app/utils/ascii_text.h"

namespace vennari {

std::vector<std::vector<Contact>> ContactLocalDataSourceImpl::getContacts() {
    std::vector<std::vector<Contact>> batches;
    const auto sorted = _storage.getContactsAlphabetically();
    // int64_t{0} gives both elements the type of kBatch, without which the braced list has no
    // deducible type. With 120 stored contacts the ranges start at 0 and 50 and the last 20 are
    // not returned; with 50 the second range is empty and one batch comes back.
    for (int64_t offset : {int64_t{0}, kBatch}) {
        const auto records = sorted.range(offset, kBatch);
        if (records.empty())
            break;
        batches.push_back(convertEach(records, &RContact::toContact));
    }
    return batches;
}

void ContactLocalDataSourceImpl::saveContacts(const std::vector<RContact>& records) {
    if (!records.empty())
        _storage.saveContacts(records);
}

ContactRepositoryImpl::ContactRepositoryImpl(std::shared_ptr<RemoteDataSourceImpl> remote,
                                             std::shared_ptr<ContactLocalDataSourceImpl> local)
    : _remote(std::move(remote)), _local(std::move(local)) {}

// The returned callback holds a bare this, not a share of the repository. It stays valid because
// the fetch methods that pass it on keep a shared_ptr in their coroutine frame until the remote
// call has ended; a new user of storing has to do the same.
ContactModelSink ContactRepositoryImpl::storing(ContactSink sink) {
    // The page is stored even when nobody listens any more: the sink may be a dead holder's.
    return [this, sink = std::move(sink)](std::vector<ContactModel> page) {
        auto contacts = convertEach(page, &ContactModel::toEntity);
        if (!contacts.empty()) {
            // A failed save is logged and goes no further, so the page still reaches the sink. The
            // save comes first because the contacts are moved into the sink afterwards.
            try {
                saveContacts(contacts);
            } catch (const std::exception& error) {
                Log::printWrapped(std::string("ContactRepository: saving a page failed: ") +
                                  error.what());
            }
        }
        if (sink)
            sink(std::move(contacts));
    };
}

QCoro::Task<> ContactRepositoryImpl::fetchContactsWithFilters(ContactSink sink) {
    // shared_from_this needs a repository owned by a shared_ptr and throws std::bad_weak_ptr
    // otherwise. A QCoro::Task starts running when it is called, so the share is taken before the
    // caller can drop its own.
    const auto keep = shared_from_this();
    auto awaited1 = _remote->fetchContactsWithFilters(storing(std::move(sink)));
    co_await std::move(awaited1);
}

QCoro::Task<> ContactRepositoryImpl::fetchContactWithMoreFilters(
    int64_t pageOffset, std::vector<std::string> types, std::vector<std::string> createdByUserIds,
    std::vector<std::string> entities, bool isStarterProduct, int64_t limit,
    std::optional<std::string> query, std::vector<std::string> teamIdList, ContactSink sink) {
    const auto keep = shared_from_this();
    // The order differs from this method's own: the types go last and the limit before the offset.
    // The four lists are all vectors of strings, so a swapped pair would still compile.
    auto awaited2 = _remote->fetchContactWithMoreFilters(
        std::move(createdByUserIds), std::move(entities), isStarterProduct, limit, pageOffset,
        std::move(query), std::move(teamIdList), std::move(types), storing(std::move(sink)));
    co_await std::move(awaited2);
}

QCoro::Task<> ContactRepositoryImpl::fetchContactPeriodically(std::string createdOnFromUtc,
                                                              std::string createdOnToUtc,
                                                              std::string updatedFromUtc,
                                                              std::string updatedToUtc,
                                                              ContactSink sink) {
    const auto keep = shared_from_this();
    auto awaited3 = _remote->fetchContactPeriodically(
        std::move(createdOnFromUtc), std::move(createdOnToUtc), std::move(updatedFromUtc),
        std::move(updatedToUtc), storing(std::move(sink)));
    co_await std::move(awaited3);
}

QCoro::Task<int64_t> ContactRepositoryImpl::fetchContactCount(bool isStarterProduct) {
    const auto keep = shared_from_this();
    auto awaited4 = _remote->fetchContactCount(isStarterProduct);
    co_return co_await std::move(awaited4);
}

QCoro::Task<std::vector<Contact>> ContactRepositoryImpl::fetchContacts(
    bool isStarterProduct, int64_t offset, std::optional<std::string> query) {
    const auto keep = shared_from_this();
    auto pending = _remote->fetchContacts(isStarterProduct, offset, std::move(query));
    // The contacts come back in one vector, so storing is not involved. An exception from the save
    // is not caught here: it reaches the awaiting caller in place of the contacts.
    auto contacts = convertEach(co_await std::move(pending), &ContactModel::toEntity);
    if (!contacts.empty())
        saveContacts(contacts);
    co_return contacts;
}

QCoro::Task<Result<bool>> ContactRepositoryImpl::deleteContact(std::string id) {
    const auto keep = shared_from_this();
    auto awaited5 = _remote->deleteContact(std::move(id));
    co_return co_await std::move(awaited5);
}

QCoro::Task<std::vector<Contact>> ContactRepositoryImpl::fetchPrivateOrSharedContacts(
    std::vector<std::string> createdByUserIds, std::vector<std::string> teamIdList, int64_t offset,
    std::string text) {
    const auto keep = shared_from_this();
    // The remote already answers with Contact entities, and unlike fetchContacts this method saves
    // nothing.
    auto awaited6 = _remote->fetchPrivateOrSharedContacts(
        std::move(createdByUserIds), std::move(teamIdList), offset, std::move(text));
    co_return co_await std::move(awaited6);
}

void ContactRepositoryImpl::saveContacts(const std::vector<Contact>& contacts) {
    _local->saveContacts(convertEach(contacts, toRContact));
}

bool contactsSyncedOnce(AppStorage& storage) {
    try {
        // A record without the flag counts as not synchronised, so initialFetchContacts
        // synchronises again rather than relying on the store.
        return storage.getSyncStatus().isContactSyncedOnce.value_or(false);
    } catch (const std::exception&) {
        return false;  // no sync-status record: as on a first sign-in
    }
}

void setContactsSyncedOnce(AppStorage& storage, bool synced) {
    try {
        // The whole record goes back, so no other kind's last-sync time moves.
        RSyncStatus status = storage.getSyncStatus();
        status.isContactSyncedOnce = synced;
        storage.saveSyncStatus(status);
    } catch (const std::exception& error) {
        Log::printWrapped(std::string("ContactRepository: the sync status was not saved: ") +
                          error.what());
    }
}

std::shared_ptr<ContactRepositoryImpl> makeContactRepository(
    AppStorage& storage, std::function<std::shared_ptr<ContactService>()> serviceFactory,
    std::function<bool()> online) {
    // An empty factory gives a new ContactService; a given one is called once, here.
    auto service = serviceFactory ? serviceFactory() : std::make_shared<ContactService>();
    return std::make_shared<ContactRepositoryImpl>(
        std::make_shared<RemoteDataSourceImpl>(std::move(service), std::move(online)),
        std::make_shared<ContactLocalDataSourceImpl>(storage));
}

QCoro::Task<> ContactSyncUseCase::initialFetchContacts(bool isStarterProduct, ContactSink sink) {
    const auto stored = _storage.getContacts();
    if (const auto first = stored.first()) {
        // The first stored contact stands for the whole store. A missing type becomes an empty
        // string, which counts as not product-stored.
        const auto type = ascii::lower(first->type.value_or(""));
        // A first contact of type "Shared" makes productStored true: that fits when
        // isStarterProduct is true, while with false it is a mismatch and the store is emptied
        // below.
        const bool productStored = type == "private" || type == "shared";
        // Without a first synchronisation of this sign-in, what is stored is only what other
        // pages looked up (a call's contact): it is synchronised like an empty store.
        if (contactsSyncedOnce(_storage) && productStored == isStarterProduct) {
            Log::d("ContactBloc: " + std::to_string(stored.size()) +
                   " stored contacts fit the plan: no first synchronisation");
            // The sink is called directly, without the check that storing makes, so on this path
            // it has to hold a function.
            sink({});
            co_return;
        }
        // Clearing before the fetch keeps contacts of the other kind from staying beside the new
        // ones.
        const auto& db = _storage.contactsDatabase();
        db->write([&] { db->removeAll<RContact>(); });
    }
    // The copy holds the repository while the fetch is suspended. No member is read after this
    // line, so the use case itself may go in the meantime.
    const auto repository = _repository;
    if (!isStarterProduct) {
        auto awaited7 = repository->fetchContactsWithFilters(std::move(sink));
        co_await std::move(awaited7);
    } else {
        std::vector<std::string> types{"Private", "Shared"};
        auto awaited8 = repository->fetchContactWithMoreFilters(
            0, std::move(types), std::vector<std::string>{}, std::vector<std::string>{}, false, 50,
            std::nullopt, std::vector<std::string>{}, std::move(sink));
        co_await std::move(awaited8);
    }
}

QCoro::Task<> ContactSyncUseCase::fetchContactWithMoreFilters(
    bool isStarterProduct, int64_t pageOffset, std::vector<std::string> createdByUserIds,
    std::vector<std::string> entities, std::vector<std::string> teamIdList,
    std::vector<std::string> types, int64_t limit, std::optional<std::string> query,
    ContactSink sink) {
    // This is no coroutine: it returns the repository's task, which holds the repository itself.
    // The arguments change places, the types moving ahead of the creator ids.
    return _repository->fetchContactWithMoreFilters(
        pageOffset, std::move(types), std::move(createdByUserIds), std::move(entities),
        isStarterProduct, limit, std::move(query), std::move(teamIdList), std::move(sink));
}

QCoro::Task<> ContactSyncUseCase::fetchContactPeriodically(std::string createdOnFromUtc,
                                                           std::string createdOnToUtc,
                                                           std::string updatedFromUtc,
                                                           std::string updatedToUtc,
                                                           ContactSink sink) {
    return _repository->fetchContactPeriodically(
        std::move(createdOnFromUtc), std::move(createdOnToUtc), std::move(updatedFromUtc),
        std::move(updatedToUtc), std::move(sink));
}

}  // namespace vennari
