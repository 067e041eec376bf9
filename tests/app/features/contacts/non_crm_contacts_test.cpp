// The answer of a create, update or import of product-stored contacts (NonCrmValues and its
// Success or Failure, with the read-back of the first saved contact), the delete answer, and
// the contact a user without CRM access may store. The requests themselves are shown against
// the sandbox endpoint in contacts_world_test.cpp.
#include <gtest/gtest.h>

#include "app/features/contacts/data/non_crm_contact_data_sources.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/simdjson.h"
#include "app/services/domain/contact_services.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

// Stands in for the service that fetches a saved contact again. It notes the requested ids and
// finishes at once, so the tests can tell whether a read-back happened, for which id and how
// often.
class RecordingContactService final : public ContactService {
public:
    std::vector<std::string> readBack;
    QCoro::Task<> fetchContactByIdAndSave(std::string contactId) override {
        readBack.push_back(std::move(contactId));
        co_return;
    }
};

// Takes the whole mutation answer as text and runs it through the generated parser, so a case
// exercises the parsing as well as the reading of the result.
graphql::MutationNonCrmUpsertContactResult answer(const char* json) {
    return graphql::MutationNonCrmUpsertContactResult::fromJson(Json::parse(json));
}

TEST(NonCrmValuesTest, AbsentStaysAbsentEmptyStaysEmptyAndEntriesKeepTheirParts) {
    // Keys that are missing altogether must give unset lists, the same as a default-constructed
    // value, and not empty ones.
    const auto none = NonCrmValues::fromJson(Json::object());
    EXPECT_EQ(none, NonCrmValues{});
    // The three lists are always written, the other two only when present.
    EXPECT_EQ(none.toJson(), Json::parse(R"({"successIds":null,"exactDuplicateContacts":null,
                                             "partialDuplicateContacts":null})"));

    // Puts the two forms side by side: "[]" must become a list that is present and empty, null
    // must become an unset one. Later code can then tell "none" from "not said".
    const auto empty = NonCrmValues::fromJson(Json::parse(
        R"({"successIds":[],"exactDuplicateContacts":[],"partialDuplicateContacts":null,
            "validationErrors":[],"failedIds":null})"));
    EXPECT_EQ(empty.successIds, std::vector<std::string>{});
    EXPECT_EQ(empty.exactDuplicateContacts, std::vector<DuplicateContacts>{});
    EXPECT_FALSE(empty.partialDuplicateContacts);
    EXPECT_EQ(empty.validationErrors, std::vector<ValidationErrors>{});
    EXPECT_FALSE(empty.failedIds);

    // One document with the awkward entries together: a null among the ids, a null among the
    // contacts, a group without a contact list, and error entries without a contact.
    const Json full = Json::parse(R"({
        "successIds":["a",null,"b"],
        "exactDuplicateContacts":[{"contacts":[{"id":"d1","firstName":"Ann"},null]},{}],
        "partialDuplicateContacts":[{"contacts":[]}],
        "validationErrors":[{"indexOfContact":2,"messages":["No number"],
                             "contact":{"id":"","firstName":"Bo"}},
                            {"messages":["No name"]}],
        "failedIds":[{"contact":{"id":"f1"},"error":"timeout"},{"error":"lost"}]})");
    const auto values = NonCrmValues::fromJson(full);
    // A null id turns into an empty text and keeps its place, so three entries stay three and "b"
    // is still the third.
    EXPECT_EQ(values.successIds, (std::vector<std::string>{"a", "", "b"}));
    ASSERT_EQ(values.exactDuplicateContacts->size(), 2u);
    // Contacts are treated differently from ids: the null is dropped, and two entries become one.
    ASSERT_EQ(values.exactDuplicateContacts->front().contacts->size(), 1u);
    EXPECT_EQ(values.exactDuplicateContacts->front().contacts->front().firstName, "Ann");
    // The group "{}" is kept but its contact list is unset; the partial group with "[]" gives a
    // list that is present and empty.
    EXPECT_FALSE(values.exactDuplicateContacts->back().contacts);
    EXPECT_EQ(values.partialDuplicateContacts->front().contacts, std::vector<Contact>{});
    ASSERT_EQ(values.validationErrors->size(), 2u);
    EXPECT_EQ(values.validationErrors->front().indexOfContact, 2);
    EXPECT_EQ(values.validationErrors->front().contact->firstName, "Bo");
    // An entry without its contact keeps what it says.
    EXPECT_EQ(values.validationErrors->back().messages, std::vector<std::string>{"No name"});
    EXPECT_FALSE(values.validationErrors->back().contact);
    EXPECT_EQ(values.failedIds->back().error, "lost");
    EXPECT_FALSE(values.failedIds->back().contact);
    // Written back and read again, nothing changes.
    EXPECT_EQ(NonCrmValues::fromJson(values.toJson()), values);
    // The written form is checked on its own as well, because the round trip above would also pass
    // if an unset member were written in another form that reads back as unset.
    const Json written = values.toJson();
    EXPECT_FALSE(written["validationErrors"][1].contains("contact"));
    // An unset index is written as null, while an unset contact leaves its key out. Code that
    // reads this JSON has to expect both forms.
    EXPECT_TRUE(written["validationErrors"][1]["indexOfContact"].is_null());
    EXPECT_FALSE(written["failedIds"][1].contains("contact"));

    // A value of the wrong type is an error at whatever depth it stands: the list itself, an id, a
    // contact, a message or a contact's id. Null was accepted among the ids above, but the number
    // 1 in the same place throws.
    for (const char* bad :
         {R"({"successIds":"a"})", R"({"successIds":[1]})", R"({"failedIds":[{"contact":"f1"}]})",
          R"({"validationErrors":[{"messages":[3]}]})",
          R"({"exactDuplicateContacts":[{"contacts":[{"id":5}]}]})"})
        EXPECT_THROW(NonCrmValues::fromJson(Json::parse(bad)), JsonConversionError) << bad;
}

TEST(NonCrmAnswerTest, RefusalsAreFailuresWithTheServicesMessage) {
    struct Case {
        const char* json;
        const char* message;
    };
    // Three forms of missing or present errors give three texts: no "errors" key gives an empty
    // message, an empty list gives "Failed", and with two errors the first one's text "Taken" is
    // used.
    const Case cases[] = {
        {R"({"__typename":"R","success":false})", ""},
        {R"({"__typename":"R","success":false,"errors":[]})", "Failed"},
        {R"({"__typename":"R","success":false,"errors":[{"code":"RECORD_EXISTS","message":"Taken"},
             {"code":"BAD_REQUEST","message":"Second"}]})",
         "Taken"},
        // Refused although the answer carries what would have been saved.
        {R"({"__typename":"R","success":false,"errors":[{"code":"BAD_REQUEST","message":"No"}],
             "value":{"successIds":["s1"]}})",
         "No"},
        // Accepted without saying what was saved: nothing is known to be saved.
        {R"({"__typename":"R","success":true})", ""},
    };
    for (const auto& c : cases) {
        // A fresh service for each case, so an id read back in one case cannot be mistaken for one
        // of the next.
        auto service = std::make_shared<RecordingContactService>();
        // The reader is a coroutine because it may have to wait for the read-back; runTask drives
        // it to its end and hands over the result.
        const auto result = test::runTask(readUpsertAnswer(answer(c.json), service));
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << c.json;
        EXPECT_EQ(resultMessage(result), c.message) << c.json;
        // A refusal must not cause a fetch, not even in the case whose value names "s1" as saved.
        EXPECT_TRUE(service->readBack.empty()) << c.json;
    }
}

// Covers accepted answers that carry a value. Success here means that the service answered, not
// that something was saved: an empty value and one with duplicates succeed too, so callers must
// still look at the lists.
TEST(NonCrmAnswerTest, ASaveSucceedsAfterTheFirstSavedContactIsReadBack) {
    struct Case {
        const char* value;
        std::vector<std::string> readBack;
    };
    // An id is fetched only if it is the first and has text: "s1","s2","s3" leads to one fetch of
    // "s1", and a first id of "" leads to none.
    const Case cases[] = {
        {R"({})", {}},
        {R"({"successIds":[]})", {}},
        {R"({"successIds":[""]})", {}},
        {R"({"successIds":["s1","s2","s3"]})", {"s1"}},  // a bulk import too: the first only
        {R"({"successIds":null,"exactDuplicateContacts":[{"contacts":[{"id":"d"}]}]})", {}},
    };
    for (const auto& c : cases) {
        auto service = std::make_shared<RecordingContactService>();
        // The case's value is placed inside an accepted answer, so "{}" becomes an answer whose
        // value is present but empty, unlike the accepted answer without a value in the refusals
        // above.
        const std::string json =
            std::string(R"({"__typename":"R","success":true,"value":)") + c.value + "}";
        const auto result = test::runTask(readUpsertAnswer(answer(json.c_str()), service));
        ASSERT_TRUE(std::holds_alternative<Success<NonCrmValues>>(result)) << c.value;
        const auto& success = std::get<Success<NonCrmValues>>(result);
        EXPECT_EQ(success.message, "Contact created successfully");
        // The value as the answer carried it.
        const auto carried = NonCrmValues::fromJson(Json::parse(c.value));
        EXPECT_EQ(success.data.successIds, carried.successIds) << c.value;
        // For the duplicates only their presence is compared; how their entries are parsed is
        // covered by the NonCrmValues test.
        EXPECT_EQ(success.data.exactDuplicateContacts.has_value(),
                  carried.exactDuplicateContacts.has_value())
            << c.value;
        EXPECT_EQ(service->readBack, c.readBack) << c.value;
    }
    // With no saved id there is nothing to fetch, so the answer can be read with a null service
    // and still succeeds.
    const auto none = test::runTask(
        readUpsertAnswer(answer(R"({"__typename":"R","success":true,"value":{}})"), nullptr));
    EXPECT_EQ(std::get<Success<NonCrmValues>>(none).data, NonCrmValues{});
}

TEST(NonCrmAnswerTest, DeleteAnswers) {
    // The optional holds the expected failure text, and null stands for success. An empty text is
    // therefore still a failure, as in the second case.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {R"({"__typename":"R","success":true})", std::nullopt},
        {R"({"__typename":"R","success":false})", ""},
        {R"({"__typename":"R","success":false,"errors":[]})", "Failed"},
        {R"({"__typename":"R","success":false,"errors":[{"code":"NOT_FOUND","message":"Gone"}]})",
         "Gone"},
    };
    for (const auto& [json, failure] : cases) {
        // The delete answer is read by a plain function: there is no contact to fetch afterwards,
        // so it needs neither a service nor a task.
        const auto result = readDeleteAnswer(
            graphql::MutationNonCrmDeleteContactResult::fromJson(Json::parse(json)));
        // This asks whether a failure is expected at all, not whether its text is empty.
        if (!failure) {
            ASSERT_TRUE(std::holds_alternative<Success<bool>>(result)) << json;
            EXPECT_EQ(resultMessage(result), "Contact deleted successfully");
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Failure>(result)) << json;
        EXPECT_EQ(resultMessage(result), *failure) << json;
    }
}

TEST(NonCrmLocalOnlyTest, TheStoredFormIsTheGivenMapAsLocalWithoutTheAuditNames) {
    using graphql::InputNonCrmAddressInput;
    using graphql::InputNonCrmPhoneNumbersInput;
    using graphql::InputNonCrmUpdatePhoneNumbersInput;
    // Mixes filled, empty and unset members so that a copy which confuses them shows up: lastName
    // is an empty text, id and department are unset.
    const graphql::InputNonCrmCreateContactInput added({
        .countryCode = "US",
        .firstName = "Ann",
        .lastName = "",  // an empty text stays an empty text
        .phones = std::vector<InputNonCrmPhoneNumbersInput>{InputNonCrmPhoneNumbersInput(
            {.name = "Main", .number = "+15550100", .e164number = "+15550100"})},
        .type = "Private",
        .entity = "Lead",
        .company = "Acme",
        .id = std::nullopt,
        .createdByUserId = "me",
        .createdOn = "2024-01-01T00:00:00.000Z",
        .department = std::nullopt,
        .address = InputNonCrmAddressInput({.address1 = "1 Road", .city = "Town"}),
        .title = "Dr",
        .emailAddress = "ann@example.com",
    });
    // The expectation is derived from the input's own JSON with one key replaced, "Lead" becoming
    // "Local". A member that gets lost, changed or turned into null on the way fails the
    // comparison.
    Json expected = added.toJson();
    expected["entity"] = "Local";
    EXPECT_EQ(localOnlyContact(added).toJson(), expected);

    // Nearly all members are filled here, so that one left out of the copy is noticed; title stays
    // unset to show that this survives too. A member added to the input type should be filled here
    // as well.
    const graphql::InputNonCrmUpdateContactInput updated({
        .id = "c1",
        .firstName = "Ann",
        .lastName = "Lee",
        .phones =
            std::vector<std::optional<InputNonCrmUpdatePhoneNumbersInput>>{
                InputNonCrmUpdatePhoneNumbersInput({.name = "Main",
                                                    .number = "+15550100",
                                                    .e164number = "+15550100",
                                                    .strippedNumber = "15550100",
                                                    .dialCountryCode = 1})},
        .type = "Shared",
        .customerId = "cust",
        .countryCode = "US",
        .entity = "Contact",
        .updatedOn = "2024-02-01T00:00:00.000Z",
        .createdByUserId = "me",
        .updatedByUserId = "me",
        .createdOn = "2024-01-01T00:00:00.000Z",
        .externalContactId = "x1",
        .department = "Sales",
        .address = InputNonCrmAddressInput({.zipCode = "12345"}),
        .company = "Acme",
        .instanceId = "i1",
        .clientConnectorId = "cc1",
        .createdByUserName = "Me Myself",
        .updatedByUserName = "Me Myself",
        .title = std::nullopt,
        .emailAddress = "ann@example.com",
    });
    expected = updated.toJson();
    expected["entity"] = "Local";
    // The two names must be missing from the result, since a key with null would not equal an
    // erased one. The ids of the same users, createdByUserId and updatedByUserId, stay.
    expected.erase("createdByUserName");
    expected.erase("updatedByUserName");
    EXPECT_EQ(localOnlyContact(updated).toJson(), expected);
}

}  // namespace
}  // namespace vennari
