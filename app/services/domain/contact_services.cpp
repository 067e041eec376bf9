/*
 * Finds contacts for phone numbers, ids and calls through GraphQL, records which contact a call
 * was with, pages the contact list, and handles a number's default contact. Phone lookups meet in
 * resolveContactsByPhone, which answers from a process-wide cache when it can; a generation
 * counter moved by clearCache keeps late answers out of the cleared cache. The list queries build
 * a Request and go through contactsWithFilter, which checks the sign-in and turns the filters into
 * the query's input. Store-first reads ask the local store, then the service, and save what the
 * service gave. Most single-contact lookups catch and log their failures and give nothing, while
 * the list queries let exceptions reach the awaiting caller.
 */
#include "app/services/domain/contact_services.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <stdexcept>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/core/state/process_state_resets.h"
#include "app/core/state/run_detached.h"
#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/simdjson.h"
#include "app/loggers/app_logger.h"
#include "app/services/client.h"
#include "app/services/domain/answer_or_none.h"
#include "app/services/domain/selection_text.h"
#include "app/services/domain/service_errors.h"
#include "app/utils/ascii_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {

using graphql::Json;

namespace {

// Contact lists by the numeric portion of their phone number. A vector of pairs rather than a map,
// because the order of the entries decides which one is dropped first.
struct PhoneCache {
    // Oldest first: a store moves its key to the end.
    std::vector<std::pair<std::string, std::vector<graphql::Contact>>> entries;
    // Keys with a background query under way, so that repeated hits on one number do not start a
    // second query beside the first.
    std::set<std::string> refreshing;
};

// Built on the first call, so code that runs during static initialisation can use it whatever the
// order of the translation units.
PhoneCache& cache() {
    static PhoneCache instance;
    return instance;
}

// Counts the clears: an answer asked for before a clear (a sign-out while it was on its way) is
// the last user's, and is not kept.
uint64_t& cacheGeneration() {
    // Starts at 0 and only goes up. Users copy it before a wait and compare for equality
    // afterwards; any difference means a clear came in between.
    static uint64_t generation = 0;
    return generation;
}

// A case-sensitive substring test: "Local" is found in "LocalContact" but not in "local". Absent
// text never matches.
bool contains(const std::optional<std::string>& text, const char* part) {
    return text && text->find(part) != std::string::npos;
}

// Head and tail enclose the field selection that sendMapping puts between them. The head leaves
// two braces open and the tail closes both, so a change to one needs the matching change in the
// other.
constexpr const char* kSaveContactMappingHead =
    "mutation saveContactMapping($input: SaveContactMappingInput!) {\n"
    "  saveContactMapping(input: $input) {\n";
constexpr const char* kSaveContactMappingTail = "  }\n}\n";

// The contactId key is written even when there is no id, then with a default Json value, while an
// empty name leaves its key out altogether. With first name "Ann" and an empty last name the input
// holds callId, contactId and firstName.
Json mappingInput(const std::string& callId, const std::optional<std::string>& contactId,
                  const std::string& firstName, const std::string& lastName) {
    Json input = {{"callId", callId}, {"contactId", contactId ? Json(*contactId) : Json()}};
    if (!firstName.empty())
        input["firstName"] = firstName;
    if (!lastName.empty())
        input["lastName"] = lastName;
    return input;
}

// Sends the mapping; throws unless the service answered and recorded it (while signed out the
// chain fails it unsent).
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
    // Three outcomes are told apart, each with its own message: the request failed, it came back
    // without a saveContactMapping object, or the object does not say success. Callers see each of
    // them as an exception.
    if (result.exception)
        throw std::runtime_error("Failed to save contact mapping: " + errorText(result.exception));
    // Points into result, which stays in the coroutine frame until the checks below are done.
    const Json* answer = result.data && result.data->contains("saveContactMapping")
                             ? &(*result.data)["saveContactMapping"]
                             : nullptr;
    if (!answer || !answer->is_object())
        throw std::runtime_error("Failed to save contact mapping: no answer");
    // A missing success field counts as false, so only an explicit true passes.
    if (!answer->value("success", false))
        throw std::runtime_error("Failed to save contact mapping: the service did not record it");
}

}  // namespace

Contact toContact(const graphql::Contact& contact) {
    return Contact::fromJson(contact.toJson());
}

// Scans the entries and returns a copy, without changing their order. A number stored with no
// contacts gives an empty list, which differs from nullopt for a number that was never stored.
std::optional<std::vector<graphql::Contact>> ContactLookupService::cached(const std::string& key) {
    for (const auto& [k, list] : cache().entries)
        if (k == key)
            return list;
    return std::nullopt;
}

// Replaces the refreshing set along with the entries, so a number whose refresh was under way can
// be refreshed again at once. The generation moves in the same call; without that, a query already
// sent would put its answer into the new cache.
void ContactLookupService::clearCache() {
    cache() = PhoneCache{};
    ++cacheGeneration();
}
// Goes through clearCache rather than emptying the cache itself, so a reset moves the generation
// too.
const process_state::Reset kContactCacheReset{"the contact lookup cache",
                                              process_state::Between::kCase,
                                              [] { ContactLookupService::clearCache(); }};

// Puts the list in as the newest entry and drops the oldest ones over the limit. An empty key is
// refused, since all numbers without a numeric portion would otherwise share one entry.
void ContactLookupService::storeInCache(const std::string& key,
                                        std::vector<graphql::Contact> contacts) {
    if (key.empty())
        return;
    auto& entries = cache().entries;
    // The old entry goes first, which keeps each key unique and makes a repeated store count as
    // new. With 200 entries, storing a known key goes to 199 and back to 200 and evicts nothing; a
    // new key makes 201 and the front entry is dropped.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [&](const auto& e) { return e.first == key; }),
                  entries.end());
    entries.emplace_back(key, std::move(contacts));
    while (entries.size() > kCacheLimit)
        entries.erase(entries.begin());
}

// Asks the network again for a number that was just answered from the cache. Both strings are
// taken by value because the task is detached and outlives the caller's variables.
QCoro::Task<> ContactLookupService::refreshInBackground(std::string phoneNumber, std::string key) {
    if (key.empty() || cache().refreshing.count(key))
        co_return;
    cache().refreshing.insert(key);
    // Read before the wait; read after it, the value would always match and a clear in between
    // would go unnoticed.
    const auto asked = cacheGeneration();
    try {
        auto pending = graphql::Query::contactsByPhoneNumber(
            phoneNumber, 0,
            graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
        auto answer = co_await std::move(pending);
        if (cacheGeneration() == asked)
            storeInCache(key, std::move(answer));
    } catch (...) {
        // The failure ends here: the caller already has the cached list, and the old entry stays
        // for the next lookup.
        Log::d("GraphQL: contactsByPhoneNumber background refresh failed for \"" + phoneNumber +
               "\": " + errorText(std::current_exception()));
    }
    // Runs after success and failure alike, or the number could never be refreshed again. After a
    // clear the key is left alone, because it may by then belong to a newer refresh of the same
    // number.
    if (cacheGeneration() == asked)
        cache().refreshing.erase(key);
}

// The fetch policy applies only to the query made on a miss. A non-empty cached list is returned
// whatever the policy says, and the background refresh uses networkOnly.
QCoro::Task<std::vector<graphql::Contact>> ContactLookupService::resolveContactsByPhone(
    std::string phoneNumber, graphql::FetchPolicy fetchPolicy) {
    const std::string key = PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(phoneNumber);
    if (!key.empty()) {
        // An empty cached list does not count as a hit, so a number that had no contacts is asked
        // for again on each lookup and a contact added since can be found.
        if (auto hit = cached(key); hit && !hit->empty()) {
            runDetached(refreshInBackground(phoneNumber, key));
            // hit is a copy of the entry, so the refresh may replace the entry without changing
            // this answer.
            co_return *hit;
        }
    }
    const auto asked = cacheGeneration();
    auto pending = graphql::Query::contactsByPhoneNumber(
        phoneNumber, 0, graphql::CustomQueryOptions({.fetchPolicy = fetchPolicy}));
    auto answer = co_await std::move(pending);
    // The caller still gets the answer after a clear; it is just not kept.
    if (cacheGeneration() == asked)
        storeInCache(key, answer);
    co_return answer;
}

// Uses the same key derivation as resolveContactsByPhone, so the next lookup of the number in any
// of its formats with the same numeric portion meets this list.
void ContactLookupService::refreshContactOnDefaultChangedList(
    const std::string& number, std::vector<graphql::Contact> contacts) {
    storeInCache(PhoneNumberFormatter::extractNumericPortionOfPhoneNumber(number),
                 std::move(contacts));
}

// An unknown id and a failed query both give nothing; only the failure is logged.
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

// Looks up the number's contacts and takes the first that fits. A given externalContactId decides
// alone; without one it is the first contact with "Local" in its entity when localContactsOnly is
// set, else the first one flagged default.
QCoro::Task<std::optional<Contact>> ContactLookupService::fetchContactByPhoneNumber(
    std::string phoneNumber, std::string externalContactId, graphql::FetchPolicy fetchPolicy,
    bool localContactsOnly) {
    try {
        auto pending = resolveContactsByPhone(phoneNumber, fetchPolicy);
        const auto contacts = co_await std::move(pending);
        // Points into contacts, which lives in the coroutine frame until the result has been
        // converted.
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
        // Matters only when the contact was picked by externalContactId, since that match does not
        // look at the entity; the pick without an id has tested for "Local" already. Checking that
        // entity is present also covers the dereference in the log line.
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

// The rules are tried in a fixed order: local contacts only, then inbound calls, then outbound
// calls by their first participant. Each rule returns, so a later one never corrects an earlier
// one that found nothing.
QCoro::Task<std::optional<Contact>> ContactLookupService::findContactByPhoneNumber(
    CallContext call, std::optional<std::string> contactId, bool localContactsOnly) {
    try {
        // Only a dialled number goes through the destination processing; the remote identity of an
        // inbound call is looked up as it came.
        const std::string number =
            call.isOutbound ? PhoneNumberFormatter::processNumberForDestination(call.remoteIdentity)
                            : call.remoteIdentity;
        auto pending = resolveContactsByPhone(number, graphql::FetchPolicy::noCache);
        const auto contacts = co_await std::move(pending);
        if (contacts.empty())
            co_return std::nullopt;
        // Gives the first contact that passes the test, in the order of the list, so among several
        // matches the earlier one wins.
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
            // A given contactId is binding: when no contact of the number has that id the answer
            // is none, not the default contact.
            if (contactId && !contactId->empty())
                co_return first([&](const graphql::Contact& c) { return c.id == *contactId; });
            co_return first(isDefault);
        }
        // Thrown only to reach the catch below, which logs it and gives none. It also keeps
        // front() from being called on an empty list.
        if (call.participants.empty())
            throw std::runtime_error("the call has no participants");
        const auto& participant = call.participants.front();
        // The match is on participant.id; the presence of dataId only decides whether the default
        // contact may stand in when no id matches. Without dataId, the branch further down gives
        // none in that case.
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
        // A call without a mapping is an ordinary answer and gives none quietly, while a mapping
        // without contacts is thrown so that the catch logs it.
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

// Takes the id and names from the first participant and sends them. A failure of sendMapping is
// not caught here, so the caller must handle it, and the log line is written only after the
// service recorded the mapping.
QCoro::Task<> ContactMappingService::saveContactMapping(CallContext call) {
    if (call.participants.empty() || !call.participants.front().isContact)
        co_return;
    const auto& p = call.participants.front();
    // The id from the participant's data wins over the participant's own id when both are there.
    const std::string contactId = p.hasData && p.dataId ? *p.dataId : p.id;
    std::string firstName = ascii::trim(p.firstName);
    std::string lastName = ascii::trim(p.lastName);
    // The data's names are used only when both own names are blank after trimming. With first name
    // " " and last name "Lee" nothing is taken from the data, and the mapping goes out with the
    // last name alone.
    if (firstName.empty() && lastName.empty() && p.hasData) {
        firstName = ascii::trim(p.dataFirstName.value_or(""));
        lastName = ascii::trim(p.dataLastName.value_or(""));
    }
    auto pending = sendMapping(mappingInput(call.cdrCallId, contactId, firstName, lastName), true);
    co_await std::move(pending);
    Log::d("SaveContactMapping: callId: " + call.cdrCallId + " ==> contactId: " + contactId +
           " firstName: " + firstName + " lastName: " + lastName);
}

// Differs from saveContactMapping in that failures become false instead of an exception, the names
// are sent untrimmed, and __typename is not selected.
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

namespace vennari {

namespace {

// An empty list becomes an absent value, so the input tells "no filter" from a list with items.
// The items are wrapped in optionals to fit the type of the input's fields.
std::optional<std::vector<std::optional<std::string>>> listOrAbsent(
    const std::vector<std::string>& items) {
    if (items.empty())
        return std::nullopt;
    return std::vector<std::optional<std::string>>(items.begin(), items.end());
}

graphql::InputContactsWithFiltersInput filtersInput(const ContactService::Filters& f) {
    graphql::InputContactsWithFiltersInput::Args args{
        .createdByUserIds = listOrAbsent(f.createdByUserIds),
        .teamIdList = listOrAbsent(f.teamIdList),
        .types = listOrAbsent(f.types),
        .entities = listOrAbsent(f.entities),
        .dateFilters = std::nullopt,
    };
    // The bounds are read by position: created from, created to, updated from, updated to.
    // windowFilters fills the array in the same order; as all four are strings, a swap in either
    // place would still compile.
    if (f.dateWindow)
        args.dateFilters = graphql::InputContactDateFilters({
            .createdOnFromUtc = (*f.dateWindow)[0],
            .createdOnToUtc = (*f.dateWindow)[1],
            .updatedFromUtc = (*f.dateWindow)[2],
            .updatedToUtc = (*f.dateWindow)[3],
        });
    return graphql::InputContactsWithFiltersInput(std::move(args));
}

// Built outside the coroutine: g++ 12 miscompiles a braced array of texts inside one.
ContactService::Filters windowFilters(std::string createdFrom, std::string createdTo,
                                      std::string updatedFrom, std::string updatedTo) {
    ContactService::Filters filters;
    filters.dateWindow = std::array<std::string, 4>{std::move(createdFrom), std::move(createdTo),
                                                    std::move(updatedFrom), std::move(updatedTo)};
    return filters;
}

// The types asked for when a query is limited to the product's own contacts and the caller named
// none. The list is shared, so callers copy it into their filters.
const std::vector<std::string>& productTypes() {
    static const std::vector<std::string> types = {"Private", "Shared"};
    return types;
}

}  // namespace

// The one place where the list queries are sent. The sign-in check here covers every method that
// builds a Request, and signed out they get a result with nothing set.
QCoro::Task<graphql::ContactsWithFiltersResult> ContactService::contactsWithFilter(
    Request request) {
    if (!ServiceClient::isLoggedIn)
        co_return graphql::ContactsWithFiltersResult{};
    std::optional<graphql::InputContactsWithFiltersInput> filters;
    if (request.filters)
        filters = filtersInput(*request.filters);
    // The count asks for the total alone: no page to cut.
    const auto limit = request.totalOnly ? std::nullopt : std::optional<int64_t>(request.limit);
    const auto offset = request.totalOnly ? std::nullopt : std::optional<int64_t>(request.offset);
    // With totalOnly the selection is cut down to the total; otherwise no selection is passed and
    // the query function's own applies.
    auto pending = graphql::Query::contactsWithFilter(
        request.text, limit, offset, std::move(filters),
        graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}),
        request.totalOnly ? std::optional<Json>(selectionFromText("total")) : std::nullopt);
    co_return co_await std::move(pending);
}

QCoro::Task<graphql::MutationNonCrmDeleteContactResult> ContactService::nonCrmDeleteContact(
    std::string id) {
    auto pending = graphql::Mutation::nonCrmDeleteContact(
        graphql::InputNonCrmDeleteContactInput({.id = std::move(id)}), selectionFromText("success"),
        graphql::CustomMutationOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
    co_return co_await std::move(pending);
}

QCoro::Task<graphql::ContactsWithFiltersResult> ContactService::syncContactsWithFilter(
    int64_t offset) {
    Request request{.limit = 50, .offset = offset};
    co_return co_await contactsWithFilter(std::move(request));
}

QCoro::Task<graphql::ContactsWithFiltersResult> ContactService::fetchContactWithMoreFilters(
    std::vector<std::string> createdByUserIds, std::vector<std::string> entities,
    bool isStarterProduct, int64_t limit, int64_t pageOffset, std::optional<std::string> query,
    std::vector<std::string> teamIdList, std::vector<std::string> types) {
    Filters filters{.createdByUserIds = std::move(createdByUserIds),
                    .teamIdList = std::move(teamIdList),
                    .types = std::move(types),
                    .entities = std::move(entities)};
    // Starter mode rewrites the arguments before the request is built: given types are kept,
    // entities are discarded, and an absent query becomes an empty text, so a text is sent in any
    // case.
    if (isStarterProduct) {
        if (filters.types.empty())
            filters.types = productTypes();
        filters.entities.clear();
        query = query.value_or("");
    }
    Request request{.text = query, .limit = limit, .offset = pageOffset, .filters = filters};
    auto answer = co_await contactsWithFilter(std::move(request));
    // An empty page sets the total to 0 whatever the service reported. In starter mode a page of 7
    // contacts gives 7; otherwise the service's total stays as it came.
    if (answer.contacts.empty())
        answer.total = 0;
    else if (isStarterProduct)
        answer.total = static_cast<int64_t>(answer.contacts.size());
    co_return answer;
}

// Reads pages of 20 within a created and updated window. The offset stands between the two pairs
// of bounds in the parameter list, so calls need care with the order.
QCoro::Task<graphql::ContactsWithFiltersResult> ContactService::fetchContactPeriodically(
    std::string createdOnFromUtc, std::string createdOnToUtc, int64_t pageOffset,
    std::string updatedFromUtc, std::string updatedToUtc) {
    Request request{.limit = 20,
                    .offset = pageOffset,
                    .filters = windowFilters(std::move(createdOnFromUtc), std::move(createdOnToUtc),
                                             std::move(updatedFromUtc), std::move(updatedToUtc))};
    co_return co_await contactsWithFilter(std::move(request));
}

// Fetches no contacts, only the total. Starter mode counts Private and Shared contacts alone; the
// other mode sends no filters.
QCoro::Task<int64_t> ContactService::fetchContactCount(bool isStarterProduct) {
    if (!ServiceClient::isLoggedIn)
        co_return kFallbackCount;
    Request request{.totalOnly = true};
    if (isStarterProduct)
        request.filters = Filters{.types = productTypes()};
    auto answer = co_await contactsWithFilter(std::move(request));
    co_return answer.total.value_or(kFallbackCount);
}

QCoro::Task<std::vector<graphql::NonCrmContactList>> ContactService::fetchContacts(
    bool isStarterProduct, int64_t offset, std::optional<std::string> query) {
    Request request{.text = std::move(query), .limit = 50, .offset = offset};
    if (isStarterProduct)
        request.filters = Filters{.types = productTypes()};
    auto answer = co_await contactsWithFilter(std::move(request));
    // The move is written out because a member of a local is not moved implicitly; without it the
    // whole list would be copied.
    co_return std::move(answer.contacts);
}

QCoro::Task<std::vector<graphql::NonCrmContactList>> ContactService::fetchPrivateOrSharedContacts(
    int64_t limit, int64_t offset, std::string text, std::vector<std::string> types,
    std::vector<std::string> teamIdList, std::vector<std::string> createdByUserIds) {
    if (!ServiceClient::isLoggedIn)
        co_return std::vector<graphql::NonCrmContactList>{};
    // The emptiness of types is tested before it is moved from, and the default list is copied, so
    // the shared one stays intact.
    Filters filters{.createdByUserIds = std::move(createdByUserIds),
                    .teamIdList = std::move(teamIdList),
                    .types = types.empty() ? productTypes() : std::move(types)};
    // The text is set even when it is empty, unlike in fetchContacts, where an absent query stays
    // absent.
    Request request{.text = std::move(text), .limit = limit, .offset = offset, .filters = filters};
    auto answer = co_await contactsWithFilter(std::move(request));
    co_return std::move(answer.contacts);
}

// Chosen anew on each call, so the process-wide store is not touched until a read needs it.
AppStorage& ContactService::storage() const {
    return _storage ? *_storage : AppStorage::instance();
}

QCoro::Task<std::optional<Contact>> ContactService::contactFromService(std::string contactId) {
    auto pending = graphql::Query::contact(
        contactId, graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
    const auto contact = co_await std::move(pending);
    if (!contact)
        co_return std::nullopt;
    co_return toContact(*contact);
}

QCoro::Task<> ContactService::fetchContactByIdAndSave(std::string contactId) {
    if (!ServiceClient::isLoggedIn)
        co_return;
    try {
        auto pending = contactFromService(contactId);
        const auto contact = co_await std::move(pending);
        if (!contact)
            co_return;
        // Writes to the process-wide store even when this instance was given another one. No
        // member is used after the wait either, so the save does not depend on the instance still
        // being there.
        AppStorage::instance().saveContacts({toRContact(*contact)});
    } catch (...) {
        Log::printWrapped("ContactService: fetchContactByIdAndSave " + contactId +
                          " failed: " + errorText(std::current_exception()));
    }
}

QCoro::Task<std::optional<Contact>> ContactService::getContactByContactId(std::string contactId) {
    if (!ServiceClient::isLoggedIn)
        co_return std::nullopt;
    // The lambda refers to contactId in this coroutine's frame, which stays alive because the task
    // is awaited right here.
    auto asking = answerOrNone("Error fetching contact from GraphQL: ",
                               [&] { return contactFromService(contactId); });
    co_return co_await std::move(asking);
}

// Reads the store alone and never asks the service. The sign-in check comes first, so a contact
// that is stored is still not given out while signed out.
std::optional<Contact> ContactService::getContactFromStoreSync(const std::string& contactId) {
    if (!ServiceClient::isLoggedIn)
        return std::nullopt;
    try {
        const auto stored = storage().getContactById(contactId);
        if (!stored)
            return std::nullopt;
        return stored->toContact();
    } catch (...) {
        Log::printWrapped("Error reading contact " + contactId +
                          " from store: " + errorText(std::current_exception()));
        return std::nullopt;
    }
}

QCoro::Task<std::optional<Contact>> ContactService::getContactByContactIdStoreFirst(
    std::string contactId) {
    if (!ServiceClient::isLoggedIn)
        co_return std::nullopt;
    try {
        // A stored contact ends the lookup without a request, so it is returned as it was saved,
        // even if the service has a newer form.
        if (const auto stored = storage().getContactById(contactId))
            co_return stored->toContact();
        // Taken before the wait: callers make the service on the spot, so it may be gone when
        // the answer comes; the store outlives it.
        AppStorage& store = storage();
        auto pending = getContactByContactId(contactId);
        const auto contact = co_await std::move(pending);
        if (!contact)
            co_return std::nullopt;
        // Has its own catch because the outer one would turn a failed save into no contact,
        // although the service has already given one.
        try {
            store.saveContacts({toRContact(*contact)});
        } catch (...) {
            Log::printWrapped("Error backfilling contact " + contactId +
                              " into store: " + errorText(std::current_exception()));
        }
        co_return contact;
    } catch (...) {
        Log::printWrapped("Error resolving contact " + contactId +
                          " (store-first): " + errorText(std::current_exception()));
        co_return std::nullopt;
    }
}

// One pass, with kept mapping each id to its position in out. Positions stay valid while out
// grows, where pointers would not. Rows A, B, then A flagged default give the flagged A followed
// by B; a further flagged A changes nothing, as the kept row is default already.
std::vector<graphql::Contact> dedupeContactsById(const std::vector<graphql::Contact>& contacts) {
    std::vector<graphql::Contact> out;
    std::map<std::string, size_t> kept;
    for (const auto& c : contacts) {
        const std::string id = c.id;
        if (id.empty()) {
            out.push_back(c);
            continue;
        }
        const auto it = kept.find(id);
        if (it == kept.end()) {
            kept.emplace(id, out.size());
            out.push_back(c);
        } else if (c.defaultContact.value_or(false) &&
                   !out[it->second].defaultContact.value_or(false)) {
            out[it->second] = c;
        }
    }
    return out;
}

// Compares the whole entity after trimming and lowering it, unlike the substring test used for
// calls: " Shared " is left out, while "sharedlist" stays in. Rows with no entity or a blank one
// stay in as well.
std::vector<graphql::Contact> crmSyncSelectableContacts(
    const std::vector<graphql::Contact>& contacts) {
    std::vector<graphql::Contact> out;
    for (const auto& c : contacts) {
        const std::string entity = c.entity ? ascii::lower(ascii::trim(*c.entity)) : std::string();
        if (entity.empty() || (entity != "local" && entity != "private" && entity != "shared"))
            out.push_back(c);
    }
    return out;
}

// Asks once by the given policy and, if that answer may have come from a cache and looks short, a
// second time from the network. Repeated ids are folded in whichever answer is returned.
QCoro::Task<std::vector<graphql::Contact>> DefaultContactService::getContactsByPhoneNumber(
    std::string phoneNumber, graphql::FetchPolicy fetchPolicy) {
    const auto dedupe = [](std::vector<graphql::Contact> rows) {
        auto out = dedupeContactsById(rows);
        if (out.size() < rows.size())
            Log::printWrapped("DefaultContactService: dropped " +
                              std::to_string(rows.size() - out.size()) +
                              " duplicate contact(s) returned by contactsByPhoneNumber");
        return out;
    };
    try {
        const std::string cleaned =
            PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(phoneNumber);
        auto pending = graphql::Query::contactsByPhoneNumber(
            cleaned, 30, graphql::CustomQueryOptions({.fetchPolicy = fetchPolicy}));
        auto first = co_await std::move(pending);
        // networkOnly and noCache have asked the network already, so a second query would add
        // nothing, and cacheOnly means the caller wants no request at all.
        const bool mayBeCached = fetchPolicy != graphql::FetchPolicy::networkOnly &&
                                 fetchPolicy != graphql::FetchPolicy::noCache &&
                                 fetchPolicy != graphql::FetchPolicy::cacheOnly;
        if (mayBeCached && first.size() < 30) {
            auto again = graphql::Query::contactsByPhoneNumber(
                cleaned, 30,
                graphql::CustomQueryOptions({.fetchPolicy = graphql::FetchPolicy::networkOnly}));
            auto second = co_await std::move(again);
            // Only a longer second answer replaces the first: 3 rows and then 5 gives the 5, while
            // 5 and then 5 keeps the first. The sizes are compared before repeated ids are folded.
            if (second.size() > first.size())
                co_return dedupe(std::move(second));
        }
        co_return dedupe(std::move(first));
    } catch (...) {
        Log::printWrapped("Error fetching contacts by phone number: " +
                          errorText(std::current_exception()));
        co_return std::vector<graphql::Contact>{};
    }
}

QCoro::Task<bool> DefaultContactService::setDefaultContact(std::string contactId,
                                                           std::string phoneNumber) {
    // The lambda moves contactId out, so it is good for one call only; a second run would send a
    // moved-from id. The number is cleaned the same way as in getContactsByPhoneNumber, so both
    // methods name it to the service in the same form.
    auto setting = successOrFalse("Error setting default contact: ", [&] {
        const std::string cleaned =
            PhoneNumberFormatter::cleanNumberAndProcessNumberForDestination(phoneNumber);
        return graphql::Mutation::setDefaultContact(graphql::InputDefaultContactInput(
            {.id = std::move(contactId), .phoneNumber = cleaned}));
    });
    co_return co_await std::move(setting);
}

}  // namespace vennari
