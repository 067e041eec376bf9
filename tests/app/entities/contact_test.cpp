/*
 * Checks how a Contact is read from JSON, written back, compared, copied and built from a call
 * participant. Reading is tolerant of absent keys but strict about the kind of a value that is
 * present. The full fixture serves as the reference for the round trip and as the starting object
 * for the equality and copy checks.
 */
#include "app/entities/models/contact.h"

#include <gtest/gtest.h>

#include "app/models/participant.h"

namespace vennari {
namespace {

// Every key of the contact, in the order it is written.
constexpr const char* kFullContact = R"({
  "id": "c-1", "firstName": "Ann", "lastName": "Lee", "entity": "Contact", "defaultContact": true,
  "phoneNumbers": ["+12025550123"], "emails": ["ann@example.com"], "companyName": "Acme",
  "defaultSetByUserId": "u-1", "defaultSetByFullName": "Bo Ray", "deeplinkUrl": "https://crm.example/c-1",
  "updatedAt": "2024-03-05T19:07:00.000Z", "isInContactGroup": false, "lastSyncDate": "2024-03-04T10:00:00.123456Z",
  "customerId": "cust-9",
  "phones": [{"name": "work", "number": "2025550123", "strippedNumber": "2025550123", "e164number": "+12025550123",
              "nationalNumber": "(202) 555-0123", "dialCountryCode": 1}, null],
  "updatedOn": "2024-03-05", "countryCode": "US", "type": "Private", "createdByUserId": "u-2",
  "updatedByUserId": "u-3", "createdOn": "2024-01-01", "externalContactId": "ext-1", "department": "Sales",
  "address": {"address1": "1 Main St", "address2": null, "city": "Springfield", "zipCode": "12345"},
  "company": "Acme Inc", "instanceId": "i-1", "clientConnectorId": "cc-1", "owner": "o-1",
  "createdByUserName": "Cy", "updatedByUserName": "Di", "emailAddress": "ann@acme.example", "title": "CTO",
  "teamId": "t-1"})";

TEST(ContactTest, JsonRoundTripKeepsEveryKeyInOrder) {
    const Json fixture = Json::parse(kFullContact);
    const Contact c = Contact::fromJson(fixture);
    // Comparing text instead of objects also catches a changed key order. The null entry in phones
    // and the null address2 must survive the trip as well.
    EXPECT_EQ(c.toJson().dump(), fixture.dump());
    EXPECT_EQ(Contact::fromJson(c.toJson()), c);
    EXPECT_TRUE(c.isPrivate());
    EXPECT_FALSE(c.isCRM());
    // The two contacts come from separate reads, so the hash must depend on their contents and
    // agree with equality.
    EXPECT_EQ(std::hash<Contact>{}(c), std::hash<Contact>{}(Contact::fromJson(fixture)));
}

TEST(ContactTest, SparseMapGetsItsDefaults) {
    const Contact c =
        Contact::fromJson(Json::parse(R"({"phoneNumbers": null, "updatedAt": "not a date"})"));
    EXPECT_EQ(c.id, "");
    EXPECT_TRUE(c.phoneNumbers.empty());
    EXPECT_TRUE(c.updatedAt.has_value());  // unreadable change time counts as now
    const Json out = c.toJson();
    // The time is the moment of reading and cannot be written down beforehand, so the expected
    // text takes it from the contact. The id and both lists are written even when empty, while
    // other unset fields have no key.
    EXPECT_EQ(out.dump(), R"({"id":"","phoneNumbers":[],"emails":[],"updatedAt":")" +
                              toIso8601String(*c.updatedAt) + R"("})");
    // An absent change time is filled in just like an unreadable one.
    EXPECT_TRUE(Contact::fromJson(Json::object()).updatedAt.has_value());
}

TEST(ContactTest, ValuesOfTheWrongKindFail) {
    // The first case marks the limit of the tolerance above: a change time that is text but no
    // date is accepted, while a number is not.
    for (const char* bad :
         {R"({"updatedAt": 12})", R"({"id": 7})", R"({"phoneNumbers": "123"})",
          R"({"phoneNumbers": [1]})", R"({"address": "x"})", R"({"defaultContact": "yes"})"})
        EXPECT_THROW(Contact::fromJson(Json::parse(bad)), JsonConversionError) << bad;
}

TEST(ContactTest, DerivedFlagsAndEquality) {
    auto named = [](OptText first) {
        Contact c;
        c.firstName = std::move(first);
        return c;
    };
    // Three stars at the start or at the end mark a deleted contact; two in the middle do not, and
    // neither does a missing first name.
    EXPECT_TRUE(named("***Ann").isDeleted());
    EXPECT_TRUE(named("Ann***").isDeleted());
    EXPECT_FALSE(named("A**nn").isDeleted());
    EXPECT_FALSE(named(std::nullopt).isDeleted());
    Contact a = Contact::fromJson(Json::parse(kFullContact));
    Contact b = a;
    b.teamId = "t-2";
    EXPECT_NE(a, b);
    const Contact copy = a.copyWith({"+15550001111"});
    EXPECT_EQ(copy.phoneNumbers, std::vector<std::string>{"+15550001111"});
    // Putting the old numbers back must give an equal contact, which shows that copyWith carried
    // over the other fields that equality compares.
    EXPECT_EQ(copy.copyWith(a.phoneNumbers), a);
}

TEST(ContactTest, FromParticipant) {
    Participant p;
    p.firstName = "Ann";
    p.lastName = "Lee";
    p.number = "+12025550123";
    p.id = "c-1";
    const Contact c = Contact::fromParticipant(p);
    EXPECT_EQ(c.id, "c-1");
    EXPECT_EQ(c.entity, "Contact");
    EXPECT_EQ(c.defaultContact, false);
    EXPECT_EQ(c.phoneNumbers, std::vector<std::string>{"+12025550123"});
    // The list and its entries are both optional, so the conditions run in this order and the
    // ASSERT stops the test before the lines below dereference them.
    ASSERT_TRUE(c.phones && c.phones->size() == 1 && c.phones->front());
    EXPECT_EQ(c.phones->front()->name, "primary");
    EXPECT_EQ(c.phones->front()->number, "+12025550123");
    EXPECT_EQ(c.phones->front()->e164number, "+12025550123");
    EXPECT_FALSE(c.phones->front()->strippedNumber);

    // Without a number the contact has no phones list at all, while phoneNumbers is present and
    // empty. A missing id becomes an empty string.
    p.number.clear();
    p.id.reset();
    const Contact empty = Contact::fromParticipant(p);
    EXPECT_EQ(empty.id, "");
    EXPECT_TRUE(empty.phoneNumbers.empty());
    EXPECT_FALSE(empty.phones);
    EXPECT_TRUE(empty.emails.empty());
}

}  // namespace
}  // namespace vennari
