// The contact services of calls: the contact behind a number or a call (with a process-wide
// cache of the last 200 numbers), the contact id recorded for a call, and the mapping of a call
// to its contact. No state except the cache; callers create instances freely. UI thread.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app/entities/models/contact.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/operation_options.h"
#include "app/services/domain/call_context.h"

namespace vennari {

class AppStorage;

class ContactLookupService {
public:
    static constexpr size_t kCacheLimit = 200;

    QCoro::Task<std::optional<Contact>> fetchContactById(std::string id);
    QCoro::Task<std::optional<Contact>> fetchContactByPhoneNumber(
        std::string phoneNumber, std::string externalContactId = "",
        graphql::FetchPolicy fetchPolicy = graphql::FetchPolicy::networkOnly,
        bool localContactsOnly = false);
    // The contact of a live call, by its remote number with a tie-break over the contacts that
    // share it; none on any failure (printed).
    QCoro::Task<std::optional<Contact>> findContactByPhoneNumber(
        CallContext call, std::optional<std::string> contactId, bool localContactsOnly);
    QCoro::Task<std::optional<std::string>> queryContactIdWithCallId(std::string callId);
    // Replaces the cached list of the number after a default-contact change.
    void refreshContactOnDefaultChangedList(const std::string& number,
                                            std::vector<graphql::Contact> contacts);

    // The cached list when it is not empty (refreshed in the background), else the query's.
    QCoro::Task<std::vector<graphql::Contact>> resolveContactsByPhone(
        std::string phoneNumber, graphql::FetchPolicy fetchPolicy);

    // Forgets every cached number: the next user of the process must not meet the contacts
    // (private ones among them) that the last one looked up.
    static void clearCache();
    // The cache, for tests.
    static std::optional<std::vector<graphql::Contact>> cached(const std::string& key);

private:
    static void storeInCache(const std::string& key, std::vector<graphql::Contact> contacts);
    static QCoro::Task<> refreshInBackground(std::string phoneNumber, std::string key);
};

// The shared contact entity of a service contact (through its JSON form).
Contact toContact(const graphql::Contact& contact);

class ContactMappingService {
public:
    virtual ~ContactMappingService() = default;
    // Records which contact the call was with. Nothing is sent unless the call's first
    // participant is a contact. Fails when the request fails, when the service answers success
    // false, and while signed out (no request reaches the service then).
    QCoro::Task<> saveContactMapping(CallContext call);
    // True only when the service recorded the mapping.
    virtual QCoro::Task<bool> saveContactMappingWithCallId(std::string callId,
                                                           std::string contactId,
                                                           std::string firstName,
                                                           std::string lastName);
};

// The contacts list's queries: pages of `contactsWithFilter` with text, limit, offset and
// filters, its total, and the delete of a product-stored contact. Every query runs network-only;
// signed out nothing is sent and the answers are empty. UI thread; callers create instances.
class ContactService {
public:
    struct Filters {
        std::vector<std::string> createdByUserIds;
        std::vector<std::string> teamIdList;
        std::vector<std::string> types;
        std::vector<std::string> entities;
        // The four bounds of the created/updated window, in that order; none when absent.
        std::optional<std::array<std::string, 4>> dateWindow;
        bool operator==(const Filters&) const = default;
    };
    struct Request {
        std::optional<std::string> text;
        int64_t limit = 50;
        int64_t offset = 0;
        std::optional<Filters> filters;
        bool totalOnly = false;  // select `total` alone
        bool operator==(const Request&) const = default;
    };
    static constexpr int64_t kFallbackCount = 0;

    // The store that the store-first reads use and backfill; null: the process-wide one.
    explicit ContactService(AppStorage* storage = nullptr) : _storage(storage) {}
    virtual ~ContactService() = default;

    // One request as described; throws on a failed request. Signed out: an empty answer.
    virtual QCoro::Task<graphql::ContactsWithFiltersResult> contactsWithFilter(Request request);
    // Throws when the mutation call itself fails.
    virtual QCoro::Task<graphql::MutationNonCrmDeleteContactResult> nonCrmDeleteContact(
        std::string id);

    // One page of 50 at the offset, no text and no filters.
    QCoro::Task<graphql::ContactsWithFiltersResult> syncContactsWithFilter(int64_t offset);
    // Starter mode asks for Private and Shared contacts (when no types are given), sends no
    // entities and counts the page itself; otherwise empty lists go as absent filters.
    QCoro::Task<graphql::ContactsWithFiltersResult> fetchContactWithMoreFilters(
        std::vector<std::string> createdByUserIds, std::vector<std::string> entities,
        bool isStarterProduct, int64_t limit, int64_t pageOffset, std::optional<std::string> query,
        std::vector<std::string> teamIdList, std::vector<std::string> types);
    QCoro::Task<graphql::ContactsWithFiltersResult> fetchContactPeriodically(
        std::string createdOnFromUtc, std::string createdOnToUtc, int64_t pageOffset,
        std::string updatedFromUtc, std::string updatedToUtc);
    // kFallbackCount while signed out or when the total is missing.
    QCoro::Task<int64_t> fetchContactCount(bool isStarterProduct);
    QCoro::Task<std::vector<graphql::NonCrmContactList>> fetchContacts(
        bool isStarterProduct, int64_t offset, std::optional<std::string> query);
    // Reads the contact from the service and stores it in the process-wide contacts store,
    // after it was saved there. Never fails: errors are printed. Signed out it does nothing.
    virtual QCoro::Task<> fetchContactByIdAndSave(std::string contactId);
    // The service's contact of the id; none while signed out, when unknown, or on a failure
    // (printed).
    QCoro::Task<std::optional<Contact>> getContactByContactId(std::string contactId);
    // The stored contact of the id, read at once; none while signed out, when not stored, or on
    // a store failure (printed).
    std::optional<Contact> getContactFromStoreSync(const std::string& contactId);
    // The stored contact, else the service's, which is then stored so that the next read finds
    // it locally; none while signed out, when unknown, or on a failure (printed). A failed
    // backfill still gives the service's contact.
    QCoro::Task<std::optional<Contact>> getContactByContactIdStoreFirst(std::string contactId);
    // Private and Shared contacts (unless types are given) for the add-to-existing picker.
    QCoro::Task<std::vector<graphql::NonCrmContactList>> fetchPrivateOrSharedContacts(
        int64_t limit, int64_t offset, std::string text, std::vector<std::string> types,
        std::vector<std::string> teamIdList, std::vector<std::string> createdByUserIds);

private:
    AppStorage& storage() const;
    // The query by id, network-only; none when not found. Throws on a failed request.
    static QCoro::Task<std::optional<Contact>> contactFromService(std::string contactId);

    AppStorage* _storage = nullptr;
};

// The contacts of one number and the choice of its default (CRM sync) contact.
class DefaultContactService {
public:
    virtual ~DefaultContactService() = default;
    // Never fails: an error is printed and gives an empty list. Repeated ids are folded.
    virtual QCoro::Task<std::vector<graphql::Contact>> getContactsByPhoneNumber(
        std::string phoneNumber, graphql::FetchPolicy fetchPolicy);
    // True when the service reports success; false on any failure (printed).
    virtual QCoro::Task<bool> setDefaultContact(std::string contactId, std::string phoneNumber);
};

// Drops repeated ids, keeping the order of first occurrence; a repeat flagged default replaces
// a kept row that is not. Rows with an empty id are always kept.
std::vector<graphql::Contact> dedupeContactsById(const std::vector<graphql::Contact>& contacts);
// The contacts that may be chosen as CRM sync contact: those not stored by the product itself.
std::vector<graphql::Contact> crmSyncSelectableContacts(
    const std::vector<graphql::Contact>& contacts);

}  // namespace vennari
