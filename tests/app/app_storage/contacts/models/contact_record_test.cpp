/*
 * Checks the conversion between a Contact and its stored form, RContact, in both directions. The
 * first test fills a contact only partly, converts it with toRContact and rebuilds it through the
 * record's JSON map, pinning down how absent and null phones change on the way. The second fills
 * the contact completely and expects nothing to change, either in the map or after toContact.
 */
#include <gtest/gtest.h>

#include "app/app_storage/generated/records/contacts.h"
#include "app/entities/models/contact.h"

namespace vennari {
namespace {

TEST(ContactRecordTest, StoredAndReadBack) {
    Contact c;
    c.id = "c-1";
    c.firstName = "Ann";
    c.phoneNumbers = {"+12025550123"};
    // The value has non-zero digits down to the microsecond (.123456 s), so a round trip that
    // rounded to milliseconds would fail the final comparison.
    c.updatedAt = DateTime{std::chrono::microseconds{1709665620123456}};
    c.address = NonCrmAddressType{"1 Main St", std::nullopt, "Springfield", std::nullopt};
    c.teamId = "t-1";
    const RContact r = toRContact(c);
    // Setting phoneNumbers does not fill phones: the two are separate fields, and an unset phones
    // becomes an empty list in the record.
    EXPECT_TRUE(r.phones.empty());
    EXPECT_EQ(r.teamId, "t-1");
    ASSERT_TRUE(r.address);
    EXPECT_EQ(r.address->city, "Springfield");
    // Read back through the record's map: a contact without phones comes back with an empty list.
    const Contact back = Contact::fromJson(r.toJson());
    ASSERT_TRUE(back.phones);
    EXPECT_TRUE(back.phones->empty());
    Contact expected = c;
    // The one expected difference: unset phones come back as a set but empty list.
    expected.phones = std::vector<std::optional<NonCrmPhonesTypes>>{};
    EXPECT_EQ(back, expected);

    NonCrmPhonesTypes work;
    work.name = "work";
    work.dialCountryCode = 1;
    // The null entry is dropped in conversion, so two entries in give one out.
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{work, std::nullopt};
    const RContact withPhones = toRContact(c);
    ASSERT_EQ(withPhones.phones.size(), 1u);
    EXPECT_EQ(withPhones.phones[0].dialCountryCode, 1);
}

// With every field set (and so no null to drop), the record keeps all of the contact: its map is
// the contact's own, key for key, and reads back to the same contact.
TEST(ContactRecordTest, AFullContactKeepsEveryFieldInTheRecord) {
    Contact c;
    c.id = "c-1";
    std::size_t n = 0;
    // Each field gets its own text, from text-1 for firstName to text-25 for teamId, so two
    // swapped fields would break the comparisons. A new text field must be listed here to be
    // covered.
    for (OptText* text : {&c.firstName,
                          &c.lastName,
                          &c.entity,
                          &c.companyName,
                          &c.defaultSetByUserId,
                          &c.defaultSetByFullName,
                          &c.deeplinkUrl,
                          &c.customerId,
                          &c.updatedOn,
                          &c.countryCode,
                          &c.type,
                          &c.createdByUserId,
                          &c.updatedByUserId,
                          &c.createdOn,
                          &c.externalContactId,
                          &c.department,
                          &c.company,
                          &c.instanceId,
                          &c.clientConnectorId,
                          &c.owner,
                          &c.createdByUserName,
                          &c.updatedByUserName,
                          &c.emailAddress,
                          &c.title,
                          &c.teamId})
        *text = "text-" + std::to_string(++n);
    c.defaultContact = true;
    c.isInContactGroup = false;
    c.phoneNumbers = {"+12025550123", "+12025550124"};
    c.emails = {"ann@example.com"};
    c.updatedAt = DateTime{std::chrono::microseconds{1709665620123456}};
    c.lastSyncDate = DateTime{std::chrono::microseconds{1709665000000000}};
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{NonCrmPhonesTypes{
        "work", "202 555 0123", "2025550123", "+12025550123", "(202) 555-0123", 1}};
    c.address = NonCrmAddressType{"1 Main St", "Flat 2", "Springfield", "12345"};

    const RContact r = toRContact(c);
    EXPECT_EQ(r.toJson(), c.toJson());
    EXPECT_EQ(r.toContact(), c);
}

}  // namespace
}  // namespace vennari
