/*
 * Sends contacts to the server as GraphQL mutations and reads the answers into a Result. The
 * form's source first cuts the contact down with localOnlyContact when asked, then goes through
 * upsert or update, as the review's source does without that step. Sharing and import send their
 * lists themselves, but all of these meet in readUpsertAnswer, which also has ContactService fetch
 * the first saved contact. Deleting goes through ContactService and readDeleteAnswer. The form's
 * source passes its own service along; the others pass null, and one is made when it is needed.
 */
#include "app/features/contacts/data/non_crm_contact_data_sources.h"

#include "app/graphql/generated/schema_catalogue.h"
#include "app/graphql/generated/schema_types.h"
#include "app/services/domain/contact_services.h"

namespace vennari {

namespace {

using graphql::InputNonCrmAddressInput;
using graphql::InputNonCrmCreateContactInput;
using graphql::InputNonCrmUpdateContactInput;

// The message of each Success from readUpsertAnswer, so updates, shares and imports carry it as
// well as creations.
constexpr const char* kSaved = "Contact created successfully";

// The first error's message; empty without errors, "Failed" when there is no first entry.
std::string refusal(const std::optional<std::vector<graphql::ResultError>>& errors) {
    if (!errors)
        return "";
    if (errors->empty())
        return "Failed";
    return errors->front().message;
}

std::optional<InputNonCrmAddressInput> addressOf(const Json& m) {
    const Json* address = json_fields::optMap(m, "address");
    if (!address)
        return std::nullopt;
    return InputNonCrmAddressInput::fromJson(*address);
}

// Keeps "no list" apart from "empty list": a missing or non-array value gives nullopt, an empty
// array an empty vector. Entries that are not objects are skipped, so an array of an object, a
// null and an object gives two phones.
template <class Phone>
std::optional<std::vector<Phone>> phonesOf(const Json& m) {
    const Json* phones = json_fields::find(m, "phones");
    if (!phones || !phones->is_array())
        return std::nullopt;
    std::vector<Phone> out;
    for (const Json& phone : *phones)
        if (phone.is_object())
            out.push_back(Phone::fromJson(phone));
    return out;
}

QCoro::Task<Result<NonCrmValues>> upsert(InputNonCrmCreateContactInput contact,
                                         bool allowPartialMatch,
                                         std::shared_ptr<ContactService> service) {
    std::vector<InputNonCrmCreateContactInput> contacts{std::move(contact)};
    auto pending = graphql::Mutation::nonCrmUpsertContact(graphql::InputNonCrmUpsertContactInput(
        {.allowPartialMatchContact = allowPartialMatch, .contacts = std::move(contacts)}));
    auto answer = co_await std::move(pending);
    auto reading = readUpsertAnswer(std::move(answer), std::move(service));
    co_return co_await std::move(reading);
}

QCoro::Task<Result<NonCrmValues>> update(InputNonCrmUpdateContactInput contact,
                                         bool allowPartialMatch,
                                         std::shared_ptr<ContactService> service) {
    std::vector<InputNonCrmUpdateContactInput> contacts{std::move(contact)};
    auto pending = graphql::Mutation::nonCrmUpdateContact(graphql::InputNonCrmUpdateContactsInput(
        {.allowPartialMatchContact = allowPartialMatch, .contacts = std::move(contacts)}));
    auto answer = co_await std::move(pending);
    // The update's answer goes through the same reader as the upsert's, so both follow one rule
    // for success, refusal and reading back.
    auto reading = readUpsertAnswer(std::move(answer), std::move(service));
    co_return co_await std::move(reading);
}

}  // namespace

QCoro::Task<Result<NonCrmValues>> readUpsertAnswer(
    graphql::MutationNonCrmUpsertContactResult answer, std::shared_ptr<ContactService> service) {
    // The success flag alone is not enough: an answer without a value is a Failure too. With no
    // error list its message is empty, with an empty list it is "Failed", so callers have to tell
    // a refusal by the Failure and not by its text.
    if (!answer.success || !answer.value)
        co_return Failure{refusal(answer.errors)};
    NonCrmValues values = NonCrmValues::fromJson(answer.value->toJson());
    // Only the first saved contact is read back; the rest arrive with the next sync.
    if (values.successIds && !values.successIds->empty() && !values.successIds->front().empty()) {
        // Null comes from sharing, import and the review. The service is made only here, so a
        // refused save never needs one, and the parameter keeps it alive across the await below.
        if (!service)
            service = std::make_shared<ContactService>();
        auto refreshing = service->fetchContactByIdAndSave(values.successIds->front());
        // What the lookup returns is dropped, so it has no part in the Result, but the Success is
        // returned only once the lookup has ended.
        co_await std::move(refreshing);
    }
    co_return Success<NonCrmValues>{std::move(values), kSaved};
}

Result<bool> readDeleteAnswer(const graphql::MutationNonCrmDeleteContactResult& answer) {
    if (answer.success)
        return Success<bool>{true, "Contact deleted successfully"};
    return Failure{refusal(answer.errors)};
}

// Rebuilds the input from a fixed list of fields, so anything not named here is dropped, and
// whatever entity the contact had is replaced. A field added to the input type has to be added
// here too, or it is lost for local-only users.
InputNonCrmCreateContactInput localOnlyContact(const InputNonCrmCreateContactInput& contact) {
    const Json& m = contact.toJson();
    const auto text = [&m](const char* key) { return json_fields::optText(m, key); };
    return InputNonCrmCreateContactInput({
        .countryCode = text("countryCode"),
        .firstName = text("firstName"),
        .lastName = text("lastName"),
        .phones = phonesOf<graphql::InputNonCrmPhoneNumbersInput>(m),
        .type = text("type"),
        .entity = std::string("Local"),
        .company = text("company"),
        .id = text("id"),
        .createdByUserId = text("createdByUserId"),
        .createdOn = text("createdOn"),
        .department = text("department"),
        .address = addressOf(m),
        .title = text("title"),
        .emailAddress = text("emailAddress"),
    });
}

InputNonCrmUpdateContactInput localOnlyContact(const InputNonCrmUpdateContactInput& contact) {
    const Json& m = contact.toJson();
    const auto text = [&m](const char* key) { return json_fields::optText(m, key); };
    std::optional<std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>>> phones;
    // The update input wants optional entries, so the phones that were read are copied into a
    // vector of optionals. Without a phones array, phones stays nullopt instead of becoming an
    // empty list.
    if (auto read = phonesOf<graphql::InputNonCrmUpdatePhoneNumbersInput>(m))
        phones.emplace(read->begin(), read->end());
    // The audit names are the service's to write: they are not carried over.
    return InputNonCrmUpdateContactInput({
        .id = text("id"),
        .firstName = text("firstName"),
        .lastName = text("lastName"),
        .phones = std::move(phones),
        .type = text("type"),
        .customerId = text("customerId"),
        .countryCode = text("countryCode"),
        .entity = std::string("Local"),
        .updatedOn = text("updatedOn"),
        .createdByUserId = text("createdByUserId"),
        .updatedByUserId = text("updatedByUserId"),
        .createdOn = text("createdOn"),
        .externalContactId = text("externalContactId"),
        .department = text("department"),
        .address = addressOf(m),
        .company = text("company"),
        .instanceId = text("instanceId"),
        .clientConnectorId = text("clientConnectorId"),
        .createdByUserName = std::nullopt,
        .updatedByUserName = std::nullopt,
        .title = text("title"),
        .emailAddress = text("emailAddress"),
    });
}

ContactRemoteDataSourceImpl::ContactRemoteDataSourceImpl(std::shared_ptr<ContactService> service)
    : _service(service ? std::move(service) : std::make_shared<ContactService>()) {}

QCoro::Task<Result<NonCrmValues>> ContactRemoteDataSourceImpl::addContact(
    InputNonCrmCreateContactInput contact, bool localOnly) {
    // Only the chosen branch is evaluated, so the contact is moved from only when it goes out
    // whole. The task gets its own share of _service and can finish even if this data source has
    // gone by then.
    auto sending =
        upsert(localOnly ? localOnlyContact(contact) : std::move(contact), false, _service);
    co_return co_await std::move(sending);
}

QCoro::Task<Result<NonCrmValues>> ContactRemoteDataSourceImpl::updateContact(
    InputNonCrmUpdateContactInput contact, bool localOnly) {
    // The argument type picks the update overload of localOnlyContact, whose field list also keeps
    // customerId, externalContactId, instanceId and clientConnectorId.
    auto sending =
        update(localOnly ? localOnlyContact(contact) : std::move(contact), false, _service);
    co_return co_await std::move(sending);
}

graphql::InputNonCrmUpdateContactInput shareInputOf(const Contact& contact) {
    std::vector<std::optional<graphql::InputNonCrmUpdatePhoneNumbersInput>> phones;
    // Null entries are left out: a phone, a null and a phone give two entries. A contact without
    // phones ends up with an empty list, not an absent one.
    if (contact.phones)
        for (const auto& phone : *contact.phones)
            if (phone)
                phones.push_back(
                    graphql::InputNonCrmUpdatePhoneNumbersInput({.name = phone->name,
                                                                 .number = phone->number,
                                                                 .e164number = phone->e164number}));
    // Without a stored address these Args keep their defaults, and an address input is still built
    // from them below.
    graphql::InputNonCrmAddressInput::Args address;
    if (contact.address)
        address = {.address1 = contact.address->address1,
                   .address2 = contact.address->address2,
                   .city = contact.address->city,
                   .zipCode = contact.address->zipCode};
    // The designated initialisers have to follow the order in which Args declares its fields. An
    // absent or empty entity becomes "Local"; the dereference is reached only when value_or gave a
    // non-empty text, so the optional holds a value there.
    graphql::InputNonCrmUpdateContactInput::Args args{
        .id = contact.id,
        .firstName = contact.firstName,
        .lastName = contact.lastName,
        .phones = std::move(phones),
        .type = std::string("Shared"),
        .countryCode = contact.countryCode,
        .entity = contact.entity.value_or("").empty() ? std::string("Local") : *contact.entity,
        .department = contact.department,
        .address = graphql::InputNonCrmAddressInput(address),
        .company = contact.companyName,
        .title = contact.title,
        .emailAddress = contact.emailAddress,
    };
    return graphql::InputNonCrmUpdateContactInput(std::move(args));
}

QCoro::Task<Result<NonCrmValues>> ShareContactRemoteDataSourceImpl::shareContacts(
    std::vector<InputNonCrmUpdateContactInput> contacts) {
    // The type "Shared" is not set here: it has to be in the inputs already, as shareInputOf puts
    // it. When three contacts are shared, at most the first saved one is read back.
    auto pending = graphql::Mutation::nonCrmUpdateContact(graphql::InputNonCrmUpdateContactsInput(
        {.allowPartialMatchContact = true, .contacts = std::move(contacts)}));
    auto answer = co_await std::move(pending);
    auto reading = readUpsertAnswer(std::move(answer), nullptr);
    co_return co_await std::move(reading);
}

QCoro::Task<Result<NonCrmValues>> ImportContactRemoteDataSourceImpl::importContacts(
    std::vector<InputNonCrmCreateContactInput> contacts) {
    // The import has a mutation of its own and sends no allowPartialMatchContact, yet its answer
    // is read like the others.
    auto pending = graphql::Mutation::nonCrmBulkImportContact(
        graphql::InputNonCrmBulkImportContactsInput({.contacts = std::move(contacts)}));
    auto answer = co_await std::move(pending);
    auto reading = readUpsertAnswer(std::move(answer), nullptr);
    co_return co_await std::move(reading);
}

QCoro::Task<Result<NonCrmValues>> ReviewMergeRemoteDataSourceImpl::addContact(
    InputNonCrmCreateContactInput contact, bool) {
    // The caller's flag is left unnamed and localOnlyContact is not applied, so the contact goes
    // out with the entity it came with.
    auto sending = upsert(std::move(contact), true, nullptr);
    co_return co_await std::move(sending);
}

QCoro::Task<Result<NonCrmValues>> ReviewMergeRemoteDataSourceImpl::updateContact(
    InputNonCrmUpdateContactInput contact, bool) {
    auto sending = update(std::move(contact), true, nullptr);
    co_return co_await std::move(sending);
}

QCoro::Task<Result<bool>> ReviewMergeRemoteDataSourceImpl::deleteContact(std::string id) {
    // The service lives in the coroutine frame and is declared before the task that uses it, so it
    // is still there when the task resumes and is destroyed after it.
    ContactService service;
    auto pending = service.nonCrmDeleteContact(std::move(id));
    const auto answer = co_await std::move(pending);
    co_return readDeleteAnswer(answer);
}

ReviewMergeRepositoryImpl::ReviewMergeRepositoryImpl(
    std::shared_ptr<ReviewMergeRemoteDataSourceImpl> remote)
    : _remote(std::move(remote)) {}

QCoro::Task<Result<NonCrmValues>> ReviewMergeRepositoryImpl::addContact(
    InputNonCrmCreateContactInput contact) {
    // The use case in front calls with the contact alone, while the remote's signature wants a
    // bool as well. The false only fills that place and has no effect on what is sent. _remote is
    // used without a check, so it must not be null.
    auto forwarded = _remote->addContact(std::move(contact), false);
    co_return co_await std::move(forwarded);
}

QCoro::Task<Result<NonCrmValues>> ReviewMergeRepositoryImpl::updateContact(
    InputNonCrmUpdateContactInput contact) {
    auto forwarded = _remote->updateContact(std::move(contact), false);
    co_return co_await std::move(forwarded);
}

QCoro::Task<Result<bool>> ReviewMergeRepositoryImpl::deleteContact(std::string id) {
    auto forwarded = _remote->deleteContact(std::move(id));
    co_return co_await std::move(forwarded);
}

}  // namespace vennari
