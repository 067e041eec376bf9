// The contacts list's local side, repository and use cases. The local data source reads the
// store in name order, two batches of 50 at most, and writes pages in one transaction each. The
// repository turns models into Contact entities and stores every non-empty fetched page at once,
// before the caller sees it, so the store holds everything that was fetched. UI thread; each
// owner builds its own chain.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/core/state/use_case.h"
#include "app/features/contacts/data/contact_model.h"
#include "app/features/contacts/data/contact_remote_data_source.h"

namespace vennari {

class AppStorage;
struct RContact;

using ContactSink = std::function<void(std::vector<Contact>)>;

// Named Contact... like its siblings: the user's data layer has a LocalDataSourceImpl in the same
// namespace, and two classes of one name share their inline members at link time.
class ContactLocalDataSourceImpl {
public:
    static constexpr int64_t kBatch = 50;
    explicit ContactLocalDataSourceImpl(AppStorage& storage) : _storage(storage) {}
    // The first two batches of 50 of the store in name order; an empty batch ends it.
    std::vector<std::vector<Contact>> getContacts();
    void saveContacts(const std::vector<RContact>& records);

private:
    AppStorage& _storage;
};

// Its fetches keep the chain alive until they end, so a page is stored even after its owner
// has gone.
class ContactRepositoryImpl : public std::enable_shared_from_this<ContactRepositoryImpl> {
public:
    ContactRepositoryImpl(std::shared_ptr<RemoteDataSourceImpl> remote,
                          std::shared_ptr<ContactLocalDataSourceImpl> local);

    std::vector<std::vector<Contact>> getContacts() { return _local->getContacts(); }
    QCoro::Task<> fetchContactsWithFilters(ContactSink sink);
    QCoro::Task<> fetchContactWithMoreFilters(int64_t pageOffset, std::vector<std::string> types,
                                              std::vector<std::string> createdByUserIds,
                                              std::vector<std::string> entities,
                                              bool isStarterProduct, int64_t limit,
                                              std::optional<std::string> query,
                                              std::vector<std::string> teamIdList,
                                              ContactSink sink);
    QCoro::Task<> fetchContactPeriodically(std::string createdOnFromUtc, std::string createdOnToUtc,
                                           std::string updatedFromUtc, std::string updatedToUtc,
                                           ContactSink sink);
    QCoro::Task<int64_t> fetchContactCount(bool isStarterProduct);
    QCoro::Task<std::vector<Contact>> fetchContacts(bool isStarterProduct, int64_t offset,
                                                    std::optional<std::string> query);
    QCoro::Task<Result<bool>> deleteContact(std::string id);
    QCoro::Task<std::vector<Contact>> fetchPrivateOrSharedContacts(
        std::vector<std::string> createdByUserIds, std::vector<std::string> teamIdList,
        int64_t offset, std::string text);
    void saveContacts(const std::vector<Contact>& contacts);

    RemoteDataSourceImpl& remote() { return *_remote; }

private:
    ContactModelSink storing(ContactSink sink);

    std::shared_ptr<RemoteDataSourceImpl> _remote;
    std::shared_ptr<ContactLocalDataSourceImpl> _local;
};

// Whether this sign-in's contacts have had their first synchronisation (the sync status's flag,
// which a sign-out and a cleared contact cache reset). The store's contents cannot tell: a call's
// contact looked up by its id is stored as well, long before the list has synchronised.
bool contactsSyncedOnce(AppStorage& storage);
void setContactsSyncedOnce(AppStorage& storage, bool synced);

// Builds a whole chain over a new ContactService; `online` as for the remote data source.
std::shared_ptr<ContactRepositoryImpl> makeContactRepository(
    AppStorage& storage, std::function<std::shared_ptr<ContactService>()> serviceFactory,
    std::function<bool()> online = {});

// The four use cases of the contact list.
class ContactSyncUseCase {
public:
    explicit ContactSyncUseCase(std::shared_ptr<ContactRepositoryImpl> repository,
                                AppStorage& storage)
        : _repository(std::move(repository)), _storage(storage) {}
    // The first synchronisation: nothing when it has run for this sign-in and the stored
    // contacts fit the plan (one empty page), else an emptied store and the full
    // synchronisation, or on a starter plan one page of Private and Shared contacts.
    QCoro::Task<> initialFetchContacts(bool isStarterProduct, ContactSink sink);
    QCoro::Task<> fetchContactWithMoreFilters(bool isStarterProduct, int64_t pageOffset,
                                              std::vector<std::string> createdByUserIds,
                                              std::vector<std::string> entities,
                                              std::vector<std::string> teamIdList,
                                              std::vector<std::string> types, int64_t limit,
                                              std::optional<std::string> query, ContactSink sink);
    QCoro::Task<> fetchContactPeriodically(std::string createdOnFromUtc, std::string createdOnToUtc,
                                           std::string updatedFromUtc, std::string updatedToUtc,
                                           ContactSink sink);
    QCoro::Task<int64_t> fetchContactCount(bool isStarterProduct) {
        return _repository->fetchContactCount(isStarterProduct);
    }
    bool isContactsLoadingMore() const { return _repository->remote().isLoadingMore(); }

private:
    std::shared_ptr<ContactRepositoryImpl> _repository;
    AppStorage& _storage;
};

class ContactGetUseCase : public UseCaseOf<ContactRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    std::vector<std::vector<Contact>> execute() { return _repository->getContacts(); }
};

class ContactFetchUseCase : public UseCaseOf<ContactRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::vector<Contact>> fetchContacts(bool isStarterProduct,
                                                    std::optional<std::string> query,
                                                    int64_t offset = 0) {
        return _repository->fetchContacts(isStarterProduct, offset, std::move(query));
    }
};

class ContactDeleteUseCase : public UseCaseOf<ContactRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<Result<bool>> deleteContact(std::string id) {
        return _repository->deleteContact(std::move(id));
    }
};

// The add-to-existing picker's fetch: 50 product-stored contacts at the offset.
class NonCrmContactFetchUseCase : public UseCaseOf<ContactRepositoryImpl> {
public:
    using UseCaseOf::UseCaseOf;
    QCoro::Task<std::vector<Contact>> fetchPrivateOrSharedContacts(
        std::vector<std::string> createdByUserIds, std::vector<std::string> teamIdList,
        int64_t offset = 0, std::string text = "") {
        return _repository->fetchPrivateOrSharedContacts(
            std::move(createdByUserIds), std::move(teamIdList), offset, std::move(text));
    }
};

}  // namespace vennari
