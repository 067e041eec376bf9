#include "app/services/domain/contact_services.h"

#include <algorithm>
#include <stdexcept>

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using graphql::Json;

namespace {

struct PhoneCache {
    // Oldest first: a store moves its key to the end.
    std::vector<std::pair<std::string, std::vector<graphql::Contact>>> entries;
    std::set<std::string> refreshing;
};

PhoneCache& cache() {
    static PhoneCache instance;
    return instance;
}

bool contains(const std::optional<std::string>& text, const char* part) {
    return text && text->find(part) != std::string::npos;
}

constexpr const char* kSaveContactMappingHead =
    "mutation saveContactMapping($input: SaveContactMappingInput!) {\n"
    "  saveContactMapping(input: $input) {\n";
constexpr const char* kSaveContactMappingTail = "  }\n}\n";

Json mappingInput(const std::string& callId, const std::optional<std::string>& contactId,
                  const std::string& firstName, const std::string& lastName) {
    Json input = {{"callId", callId}, {"contactId", contactId ? Json(*contactId) : Json()}};
    if (!firstName.empty())
        input["firstName"] = firstName;
    if (!lastName.empty())
        input["lastName"] = lastName;
    return input;
}

// Sends the mapping; throws unless the service answered and recorded it. While signed out the
// chain answers with an empty response, which records nothing and so is a failure too.
QCoro::Task<> sendMapping(Json input, bool withTypename) {
    std::string document = kSaveContactMappingHead;
    document += withTypename ? "    __typename\n" : "";
    document +=
        "    success\n    value\n    id\n    contactId\n    contactName\n    type\n    userId\n"
        "    customerId\n";
    document += kSaveContactMappingTail;
    auto pending = ServiceClient::client().mutate(
        graphql::CustomMutationOptions({.document = graphql::GraphQLDocument{document},
                                        .variables = Json{{"input", std::move(input)}},
                                        .fetchPolicy = graphql::FetchPolicy::networkOnly}));
    const graphql::OperationResult result = co_await std::move(pending);
    if (result.exception)
        throw std::runtime_error("Failed to save contact mapping: " + errorText(result.exception));
    const Json* answer = result.data && result.data->contains("saveContactMapping")
                             ? &(*result.data)["saveContactMapping"]
                             : nullptr;
    if (!answer || !answer->is_object())
        throw std::runtime_error("Failed to save contact mapping: no answer");
    if (!answer->value("success", false))
        throw std::runtime_error("Failed to save contact mapping: the service did not record it");
}

}  // namespace

Contact toContact(const graphql::Contact& contact) {
    return Contact::fromJson(contact.toJson());
}

std::optional<std::vector<graphql::Contact>> ContactLookupService::cached(const std::string& key) {
    for (const auto& [k, list] : cache().entries)
        if (k == key)
            return list;
    return std::nullopt;
}

void ContactLookupService::clearCacheForTesting() {
    cache() = PhoneCache{};
}

void ContactLookupService::storeInCache(const std::string& key,
                                        std::vector<graphql::Contact> contacts) {
    if (key.empty())
        return;
    auto& entries = cache().entries;
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.first == key; }),
                  entries.end());
    entries.emplace_back(key, std::move(contacts));
    while (entries.size() > kCacheLimit)
        entries.erase(entries.begin());
}

QCoro::Task<> ContactLookupService::refreshInBackground(std::string phoneNumber, std::string key) {
    if (key.empty() || cache().refreshing.count(key))
        co_return;
    cache().refreshing.insert(key);
    try {
        auto pending = graphql::Query::contactsByPhoneNumber(
            phoneNumber, 0,
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        auto answer = co_await std::move(pending);
        storeInCache(key, std::move(answer));
    } catch (...) {
        Log::d("GraphQL: contactsByPhoneNumber background refresh failed for \"" + phoneNumber +
               "\": " + errorText(std::current_exception()));
    }
    cache().refreshing.erase(key);
}

QCoro::Task<std::vector<graphql::Contact>> ContactLookupService::resolveContactsByPhone(
    std::string phoneNumber, graphql::FetchPolicy fetchPolicy) {
    const std::string key = PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(phoneNumber);
    if (!key.empty()) {
        if (auto hit = cached(key); hit && !hit->empty()) {
            refreshInBackground(phoneNumber, key);
            co_return *hit;
        }
    }
    auto pending = graphql::Query::contactsByPhoneNumber(
        phoneNumber, 0, graphql::CustomQueryOptions({.fetchPolicy = fetchPolicy}));
    auto answer = co_await std::move(pending);
    storeInCache(key, answer);
    co_return answer;
}

void ContactLookupService::refreshContactOnDefaultChangedList(
    const std::string& number, std::vector<graphql::Contact> contacts) {
    storeInCache(PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(number),
                 std::move(contacts));
}

QCoro::Task<std::optional<Contact>> ContactLookupService::fetchContactById(std::string id) {
    try {
        auto pending = graphql::Query::contact(
            id, graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        const auto contact = co_await std::move(pending);
        if (!contact)
            co_return std::nullopt;
        co_return toContact(*contact);
    } catch (...) {
        Log::d("GraphQL: fetchContactsByPhoneNumber Unable to fetch contact by ID " +
               errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Contact>> ContactLookupService::fetchContactByPhoneNumber(
    std::string phoneNumber, std::string externalContactId, graphql::FetchPolicy fetchPolicy,
    bool localContactsOnly) {
    try {
        auto pending = resolveContactsByPhone(phoneNumber, fetchPolicy);
        const auto contacts = co_await std::move(pending);
        const graphql::Contact* chosen = nullptr;
        for (const auto& c : contacts) {
            const bool match = externalContactId.empty()
                                   ? (localContactsOnly ? contains(c.entity, "Local")
                                                        : c.defaultContact.value_or(false))
                                   : c.externalContactId == externalContactId;
            if (match) {
                chosen = &c;
                break;
            }
        }
        if (chosen && !externalContactId.empty() && localContactsOnly && chosen->entity &&
            !contains(chosen->entity, "Local")) {
            Log::printWrapped("ContactLookupService: Blocking CRM contact (entity: " +
                              *chosen->entity + ") for user without CRM access");
            co_return std::nullopt;
        }
        if (!chosen)
            co_return std::nullopt;
        co_return toContact(*chosen);
    } catch (...) {
        Log::d("GraphQL: fetchContactsByPhoneNumber Unable to fetch contact by phone number " +
               errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<Contact>> ContactLookupService::findContactByPhoneNumber(
    CallContext call, std::optional<std::string> contactId, bool localContactsOnly) {
    try {
        const std::string number =
            call.isOutbound ? PhoneNumberFormatter::processNumberForDestination(call.remoteIdentity)
                            : call.remoteIdentity;
        auto pending = resolveContactsByPhone(number, graphql::FetchPolicy::noCache);
        const auto contacts = co_await std::move(pending);
        if (contacts.empty())
            co_return std::nullopt;
        auto first = [&](auto&& test) -> std::optional<Contact> {
            for (const auto& c : contacts)
                if (test(c))
                    return toContact(c);
            return std::nullopt;
        };
        auto isDefault = [](const graphql::Contact& c) { return c.defaultContact.value_or(false); };
        if (localContactsOnly)
            co_return first([](const graphql::Contact& c) {
                return contains(c.entity, "Private") || contains(c.entity, "Shared") ||
                       contains(c.entity, "Local");
            });
        if (!call.isOutbound) {
            if (contactId && !contactId->empty())
                co_return first([&](const graphql::Contact& c) { return c.id == *contactId; });
            co_return first(isDefault);
        }
        if (call.participants.empty())
            throw std::runtime_error("the call has no participants");
        const auto& participant = call.participants.front();
        if (participant.hasData && participant.dataId && !participant.dataId->empty()) {
            if (auto byId =
                    first([&](const graphql::Contact& c) { return c.id == participant.id; }))
                co_return byId;
            co_return first(isDefault);
        }
        if (!participant.id.empty())
            co_return first([&](const graphql::Contact& c) { return c.id == participant.id; });
        co_return std::nullopt;
    } catch (...) {
        Log::printWrapped("Unable to do contact lookup " + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<std::string>> ContactLookupService::queryContactIdWithCallId(
    std::string callId) {
    try {
        std::vector<std::string> ids{callId};
        auto pending = graphql::Query::contactMapByIds(
            std::move(ids), selectionFromText("id type contacts { contactId contactName }"),
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        const auto result = co_await std::move(pending);
        if (result.empty())
            co_return std::nullopt;
        if (result.front().contacts.empty())
            throw std::runtime_error("the call's mapping holds no contact");
        co_return result.front().contacts.front().contactId;
    } catch (...) {
        const auto text = errorText(std::current_exception());
        Log::printWrapped(text);
        Log::d("GraphQL: fqueryContactIdWithCallId Unable to query contact by ID " + text);
        co_return std::nullopt;
    }
}

QCoro::Task<> ContactMappingService::saveContactMapping(CallContext call) {
    if (call.participants.empty() || !call.participants.front().isContact)
        co_return;
    const auto& p = call.participants.front();
    const std::string contactId = p.hasData && p.dataId ? *p.dataId : p.id;
    std::string firstName = ascii::trim(p.firstName);
    std::string lastName = ascii::trim(p.lastName);
    if (firstName.empty() && lastName.empty() && p.hasData) {
        firstName = ascii::trim(p.dataFirstName.value_or(""));
        lastName = ascii::trim(p.dataLastName.value_or(""));
    }
    auto pending = sendMapping(mappingInput(call.cdrCallId, contactId, firstName, lastName), true);
    co_await std::move(pending);
    Log::d("SaveContactMapping: callId: " + call.cdrCallId + " ==> contactId: " + contactId +
           " firstName: " + firstName + " lastName: " + lastName);
}

QCoro::Task<bool> ContactMappingService::saveContactMappingWithCallId(std::string callId,
                                                                      std::string contactId,
                                                                      std::string firstName,
                                                                      std::string lastName) {
    try {
        auto pending = sendMapping(mappingInput(callId, contactId, firstName, lastName), false);
        co_await std::move(pending);
    } catch (...) {
        Log::d("SaveContactMapping: " + errorText(std::current_exception()));
        co_return false;
    }
    Log::p("SaveContactMapping: saveContactMappingWithCallId: " + callId +
           " ==> contactId: " + contactId + " firstName: " + firstName + " lastName: " + lastName);
    co_return true;
}

}  // namespace vennari
