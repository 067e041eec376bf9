#include <gtest/gtest.h>

#include "app/app_storage/contacts/models/r_contact.h"
#include "app/entities/models/contact.h"

namespace vennari {
namespace {

TEST(ContactRecordTest, StoredAndReadBack) {
    Contact c;
    c.id = "c-1";
    c.firstName = "Ann";
    c.phoneNumbers = {"+12025550123"};
    c.updatedAt = DateTime{std::chrono::microseconds{1709665620123456}};
    c.address = NonCrmAddressType{"1 Main St", std::nullopt, "Springfield", std::nullopt};
    c.teamId = "t-1";
    const RContact r = c.toRContact();
    EXPECT_TRUE(r.phones.empty());
    EXPECT_EQ(r.teamId, "t-1");
    ASSERT_TRUE(r.address);
    EXPECT_EQ(r.address->city, "Springfield");
    // Read back through the record's map: a contact without phones comes back with an empty list.
    const Contact back = Contact::fromJson(r.toJson());
    ASSERT_TRUE(back.phones);
    EXPECT_TRUE(back.phones->empty());
    Contact expected = c;
    expected.phones = std::vector<std::optional<NonCrmPhonesTypes>>{};
    EXPECT_EQ(back, expected);

    NonCrmPhonesTypes work;
    work.name = "work";
    work.dialCountryCode = 1;
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{work, std::nullopt};
    const RContact withPhones = c.toRContact();
    ASSERT_EQ(withPhones.phones.size(), 1u);
    EXPECT_EQ(withPhones.phones[0].dialCountryCode, 1);
}

}  // namespace
}  // namespace vennari
