// RemoteDataSourceImpl: the contacts list's service side over ContactService. The streaming
// fetches hand each page to a sink as it arrives, one request at a time, and never fail: an
// error ends the fetch (the full and periodic fetches still deliver their final empty page).
// Holds the loading flag and the last total. UI thread; owned by its repository.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/features/contacts/data/contact_model.h"

namespace vennari {

class ContactService;

using ContactModelSink = std::function<void(std::vector<ContactModel>)>;

class RemoteDataSourceImpl {
public:
    static constexpr int64_t kSyncPageSize = 50;
    static constexpr int kSyncMaxRequests = 10;
    static constexpr int64_t kPeriodicPageSize = 20;
    static constexpr int64_t kMaxOffset = 100000;

    // `online` answers whether the device has a connection; the full synchronisation sends
    // nothing while it is false.
    explicit RemoteDataSourceImpl(std::shared_ptr<ContactService> service,
                                  std::function<bool()> online = {});

    // Up to ten pages of 50 from offset 0, then one empty page.
    QCoro::Task<> fetchContactsWithFilters(ContactModelSink sink);
    // One page (possibly empty); nothing on an error.
    QCoro::Task<> fetchContactWithMoreFilters(
        std::vector<std::string> createdByUserIds, std::vector<std::string> entities,
        bool isStarterProduct, int64_t limit, int64_t pageOffset, std::optional<std::string> query,
        std::vector<std::string> teamIdList, std::vector<std::string> types, ContactModelSink sink);
    // Pages of 20 of the contacts created or updated in the window, then one empty page.
    QCoro::Task<> fetchContactPeriodically(std::string createdOnFromUtc, std::string createdOnToUtc,
                                           std::string updatedFromUtc, std::string updatedToUtc,
                                           ContactModelSink sink);
    QCoro::Task<int64_t> fetchContactCount(bool isStarterProduct);
    // Empty on an error.
    QCoro::Task<std::vector<ContactModel>> fetchContacts(bool isStarterProduct, int64_t offset,
                                                         std::optional<std::string> query);
    // Errors of the call itself pass on.
    QCoro::Task<Result<bool>> deleteContact(std::string id);
    // The product's own contacts for the add-to-existing picker: 50 at the offset.
    QCoro::Task<std::vector<Contact>> fetchPrivateOrSharedContacts(
        std::vector<std::string> createdByUserIds, std::vector<std::string> teamIdList,
        int64_t offset, std::string text);

    bool isLoadingMore() const { return _isLoadingMore; }
    int64_t totalCount() const { return _totalCount; }

private:
    std::shared_ptr<ContactService> _service;
    std::function<bool()> _online;
    bool _isLoadingMore = false;
    int64_t _totalCount = 0;
};

}  // namespace vennari
