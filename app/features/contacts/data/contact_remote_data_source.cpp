#include "app/features/contacts/data/contact_remote_data_source.h"

#include "app/core/state/convert_each.h"
#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/graphql/generated/schema_types.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/service_errors.h"

namespace vennari {

RemoteDataSourceImpl::RemoteDataSourceImpl(std::shared_ptr<ContactService> service,
                                           std::function<bool()> online)
    : _service(std::move(service)), _online(std::move(online)) {}

QCoro::Task<> RemoteDataSourceImpl::fetchContactsWithFilters(ContactModelSink sink) {
    int64_t offset = 0;
    int requests = 0;
    try {
        while (offset <= kMaxOffset && requests < kSyncMaxRequests) {
            _isLoadingMore = true;
            Log::p("ContactBloc: RemoteDataSource: Contacts PageOffset: " + std::to_string(offset) +
                   ", requestCount: " + std::to_string(requests) + ", isLoadingMore: true");
            if (_online && !_online())
                break;
            auto pending = _service->syncContactsWithFilter(offset);
            const auto answer = co_await std::move(pending);
            if (answer.contacts.empty())
                break;
            _totalCount = answer.total.value_or(0);
            sink(convertEach(answer.contacts, ContactModel::fromRow));
            ++requests;
            offset += kSyncPageSize;
        }
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
    }
    _isLoadingMore = false;
    sink({});
}

QCoro::Task<> RemoteDataSourceImpl::fetchContactWithMoreFilters(
    std::vector<std::string> createdByUserIds, std::vector<std::string> entities,
    bool isStarterProduct, int64_t limit, int64_t pageOffset, std::optional<std::string> query,
    std::vector<std::string> teamIdList, std::vector<std::string> types, ContactModelSink sink) {
    _isLoadingMore = true;
    Log::d("ContactBloc: RemoteDataSource: fetchContactWithMoreFilters PageOffset: " +
           std::to_string(pageOffset) + ", isLoadingMore: true");
    std::vector<ContactModel> page;
    try {
        auto pending = _service->fetchContactWithMoreFilters(
            std::move(createdByUserIds), std::move(entities), isStarterProduct, limit, pageOffset,
            std::move(query), std::move(teamIdList), std::move(types));
        const auto answer = co_await std::move(pending);
        _totalCount = answer.contacts.empty() ? 0 : answer.total.value_or(0);
        page = convertEach(answer.contacts, ContactModel::fromRow);
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
        _isLoadingMore = false;
        co_return;
    }
    _isLoadingMore = false;
    sink(std::move(page));
}

QCoro::Task<> RemoteDataSourceImpl::fetchContactPeriodically(std::string createdOnFromUtc,
                                                             std::string createdOnToUtc,
                                                             std::string updatedFromUtc,
                                                             std::string updatedToUtc,
                                                             ContactModelSink sink) {
    int64_t offset = 0;
    try {
        while (offset <= kMaxOffset) {
            _isLoadingMore = true;
            Log::p("ContactBloc: RemoteDataSource: Periodic Contacts PageOffset: " +
                   std::to_string(offset) + ", isLoadingMore: true");
            auto pending = _service->fetchContactPeriodically(createdOnFromUtc, createdOnToUtc,
                                                              offset, updatedFromUtc, updatedToUtc);
            const auto answer = co_await std::move(pending);
            if (answer.contacts.empty())
                break;
            _totalCount = answer.total.value_or(0);
            sink(convertEach(answer.contacts, ContactModel::fromRow));
            offset += kPeriodicPageSize;
        }
    } catch (...) {
        Log::d("ContactBloc Error " + errorText(std::current_exception()));
    }
    _isLoadingMore = false;
    sink({});
}

QCoro::Task<int64_t> RemoteDataSourceImpl::fetchContactCount(bool isStarterProduct) {
    auto pending = _service->fetchContactCount(isStarterProduct);
    const int64_t count = co_await std::move(pending);
    _totalCount = count;
    Log::d("ContactBloc: Fetched contact count: " + std::to_string(count));
    co_return count;
}

QCoro::Task<std::vector<ContactModel>> RemoteDataSourceImpl::fetchContacts(
    bool isStarterProduct, int64_t offset, std::optional<std::string> query) {
    try {
        auto pending = _service->fetchContacts(isStarterProduct, offset, std::move(query));
        const auto rows = co_await std::move(pending);
        co_return convertEach(rows, ContactModel::fromRow);
    } catch (...) {
        Log::printWrapped(errorText(std::current_exception()));
        co_return std::vector<ContactModel>{};
    }
}

QCoro::Task<Result<bool>> RemoteDataSourceImpl::deleteContact(std::string id) {
    auto pending = _service->nonCrmDeleteContact(std::move(id));
    const auto answer = co_await std::move(pending);
    co_return readDeleteAnswer(answer);
}

QCoro::Task<std::vector<Contact>> RemoteDataSourceImpl::fetchPrivateOrSharedContacts(
    std::vector<std::string> createdByUserIds, std::vector<std::string> teamIdList, int64_t offset,
    std::string text) {
    auto pending = _service->fetchPrivateOrSharedContacts(
        50, offset, std::move(text), {}, std::move(teamIdList), std::move(createdByUserIds));
    const auto rows = co_await std::move(pending);
    co_return convertEach(rows,
                          [](const auto& row) { return ContactModel::fromRow(row).toEntity(); });
}

}  // namespace vennari
