/*
 * Finds who is on a call from two sources: the contact services, asked through coroutines, and the
 * teammates in the local database, read synchronously. Each coroutine keeps its service object as
 * a local, so the service lives in the coroutine frame until the awaited request has finished. The
 * campaign look-up and the mapping save catch and log their own exceptions, while in the other
 * coroutines an exception reaches whoever awaits them.
 */
#include "app/features/dial/bloc/call/service_call_contacts.h"

#include "app/app_storage/app_storage.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/features/contacts/data/teammate_repository_impl.h"
#include "app/features/dial/bloc/call/service_recording_signals.h"
#include "app/loggers/app_logger.h"
#include "app/services/domain/contact_services.h"
#include "app/services/domain/small_services.h"

namespace vennari::callbloc {

namespace {

// The stored teammate whose `column` holds `value` (a bound argument of the query, never part
// of its text); none for an empty value.
std::optional<teammates::Teammate> firstStoredTeammate(const char* column,
                                                       const std::string& value) {
    // An empty value would otherwise be queried like any other and could match a record whose
    // column is empty.
    if (value.empty())
        return std::nullopt;
    auto stored = AppStorage::instance().teammatesDatabase()->query<teammates::RTeammate>(
        storage::Query().equals(column, value));
    // The loop returns on its first pass, so when several records hold the value, the first in the
    // query's order wins.
    for (const auto& record : stored.toVector())
        return record.toEntity();
    return std::nullopt;
}

}  // namespace

QCoro::Task<std::optional<Contact>> ServiceCallContacts::fetchContactById(std::string id) {
    ContactLookupService service;
    auto fetch = service.fetchContactById(std::move(id));
    co_return co_await std::move(fetch);
}

QCoro::Task<std::optional<Contact>> ServiceCallContacts::findContactByPhoneNumber(
    CallInfo call, std::string contactId, bool localContactsOnly) {
    ContactLookupService service;
    // An empty contact id is passed on as nullopt, so that the service is told there is no id
    // instead of being given an empty one.
    auto find = service.findContactByPhoneNumber(
        callContextOf(call),
        contactId.empty() ? std::nullopt : std::optional<std::string>(std::move(contactId)),
        localContactsOnly);
    co_return co_await std::move(find);
}

QCoro::Task<std::optional<Contact>> ServiceCallContacts::contactForCampaignCall(
    std::string lumoraCallId) {
    // Two requests in a row: the call id gives a contact id, and that gives the contact. An
    // exception in either comes out as none, so the caller cannot tell a failed request from a
    // call without a contact.
    try {
        ContactLookupService lookup;
        auto asking = lookup.queryContactIdWithCallId(std::move(lumoraCallId));
        const auto contactId = co_await std::move(asking);
        // Ends here so that the second request is not made without an id.
        if (!contactId || contactId->empty())
            co_return std::nullopt;
        ContactService contacts;
        auto reading = contacts.getContactByContactId(*contactId);
        co_return co_await std::move(reading);
    } catch (const std::exception& error) {
        Log::printWrapped(std::string("lookupContactForCampaignCall: ") + error.what());
        co_return std::nullopt;
    }
}

QCoro::Task<> ServiceCallContacts::saveContactMapping(CallInfo call) {
    // A failed save is logged and goes no further, so the code awaiting it carries on as after a
    // good one.
    try {
        ContactMappingService service;
        auto saving = service.saveContactMapping(callContextOf(call));
        co_await std::move(saving);
    } catch (const std::exception& error) {
        Log::printWrapped(error.what());
    }
}

QCoro::Task<std::optional<Contact>> ServiceCallContacts::lookupContactByPhoneNumber(
    std::string number, std::string externalContactId, bool localContactsOnly) {
    ContactLookupService service;
    auto fetch =
        service.fetchContactByPhoneNumber(std::move(number), std::move(externalContactId),
                                          graphql::FetchPolicy::networkOnly, localContactsOnly);
    co_return co_await std::move(fetch);
}

std::optional<teammates::Teammate> ServiceCallContacts::storedTeammateById(
    const std::string& userId) {
    return firstStoredTeammate("id", userId);
}

std::optional<teammates::Teammate> ServiceCallContacts::storedTeammateByExtension(
    const std::string& extension) {
    return firstStoredTeammate("extension", extension);
}

QCoro::Task<std::optional<teammates::Teammate>> ServiceCallContacts::searchTeammate(
    std::string text) {
    TeammateService service;
    auto fetch = service.fetchTeammates(1, std::move(text), 0, std::nullopt, std::nullopt);
    TeammateService::UsersPage page = co_await std::move(fetch);
    // The service's first user is taken as it comes. Nothing here compares that user with the
    // text, so a caller that needs an exact match has to check it.
    if (page.users.empty())
        co_return std::nullopt;
    co_return TeammateModel::fromUser(page.users.front()).toEntity();
}

}  // namespace vennari::callbloc
