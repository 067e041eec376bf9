// The contact services of calls: the contact behind a number or a call (with a process-wide
// cache of the last 200 numbers), the contact id recorded for a call, and the mapping of a call
// to its contact. No state except the cache; callers create instances freely. UI thread.
#pragma once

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

    // The cache, for tests.
    static std::optional<std::vector<graphql::Contact>> cached(const std::string& key);
    static void clearCacheForTesting();

private:
    static void storeInCache(const std::string& key, std::vector<graphql::Contact> contacts);
    static QCoro::Task<> refreshInBackground(std::string phoneNumber, std::string key);
};

// The shared contact entity of a service contact (through its JSON form).
Contact toContact(const graphql::Contact& contact);

class ContactMappingService {
public:
    // Records which contact the call was with. Nothing is sent unless the call's first
    // participant is a contact. Fails when the request fails, when the service answers success
    // false, and while signed out (no request reaches the service then).
    QCoro::Task<> saveContactMapping(CallContext call);
    // True only when the service recorded the mapping.
    QCoro::Task<bool> saveContactMappingWithCallId(std::string callId, std::string contactId,
                                                   std::string firstName, std::string lastName);
};

}  // namespace vennari
