/*
 * Checks how a call party is built from JSON, from a contact or from a bare number, and what is
 * derived from it, such as initials, a placeholder contact and a formatted number. Participant
 * objects come from fromJson and fromContact, while makeCallParticipant returns a JSON map with
 * its own key order and upper-case type names. Number formatting reads a locale provider held in
 * static state, so the fixture sets it before each test and clears it afterwards.
 */
#include "app/models/participant.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

// Under the en-US locale set here, national numbers are read as +1 numbers: "(202) 555-0123"
// becomes +12025550123.
class ParticipantTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    }
    // The provider outlives the fixture object, so it is removed here to keep it from reaching
    // later tests in the same process.
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
};

TEST_F(ParticipantTest, EmptyMapIsAnAnonymousParty) {
    const Participant p = Participant::fromJson(Json::object());
    EXPECT_EQ(p.participantType, ParticipantTypeEnum::Anonymous);
    EXPECT_EQ(p.number, "");
    EXPECT_EQ(p.firstName, "");
    EXPECT_EQ(p.imageUrl, "");
    EXPECT_EQ(p.deeplinkUrl, "");
    EXPECT_EQ(p.externalContactId, "");
    // Missing text fields become empty strings, but id, entity and data stay unset, so the two
    // groups need different tests for absence.
    EXPECT_FALSE(p.id);
    EXPECT_FALSE(p.entity);
    EXPECT_FALSE(p.data);
    EXPECT_FALSE(p.contactRecordId());
}

TEST_F(ParticipantTest, TypeIsReadInAnyCase) {
    const std::pair<const char*, ParticipantTypeEnum> rows[] = {
        {"teammate", ParticipantTypeEnum::Teammate},
        {"CONTACT", ParticipantTypeEnum::Contact},
        {"vennariuser", ParticipantTypeEnum::VennariUser},
        {"VennariUser", ParticipantTypeEnum::VennariUser},
        {"robot", ParticipantTypeEnum::Anonymous}};
    // An unknown type name falls back to Anonymous without an error; a value of the wrong JSON
    // kind, such as a numeric "number", throws.
    for (const auto& [name, type] : rows)
        EXPECT_EQ(Participant::fromJson(Json{{"participantType", name}}).participantType, type)
            << name;
    EXPECT_THROW(Participant::fromJson(Json{{"number", 5}}), JsonConversionError);
}

TEST_F(ParticipantTest, JsonFormInOrder) {
    const Json in =
        Json::parse(R"({"participantType": "Contact", "number": "+12025550123", "firstName": "Ann",
      "lastName": "Lee", "id": "c-1", "deeplinkUrl": "https://crm.example/own", "entity": "Lead",
      "data": {"firstName": "Ann", "deeplinkUrl": "https://crm.example/c-1"}})");
    const Participant p = Participant::fromJson(in);
    // Parsing and dumping the expected text removes its layout but keeps the key order, so order
    // is compared too. The output gains the two derived phone keys and the empty imageUrl and
    // externalContactId, and the input's entity is not written.
    EXPECT_EQ(p.toJson().dump(), Json::parse(R"({"formattedPhoneNumber": "+1 (202) 555-0123",
      "participantType": "Contact", "number": "+12025550123", "e164phoneOrExtension": "+12025550123",
      "firstName": "Ann", "lastName": "Lee", "id": "c-1", "imageUrl": "", "deeplinkUrl": "https://crm.example/c-1",
      "externalContactId": "", "data": {"firstName": "Ann", "deeplinkUrl": "https://crm.example/c-1"}})")
                                     .dump());
    // The link written is the one of the data, not the field.
    Participant noLink = p;
    noLink.data = Json{{"firstName", "Ann"}};
    EXPECT_TRUE(noLink.toJson()["deeplinkUrl"].is_null());
    EXPECT_EQ(Participant::fromJson(p.toJson()).toJson(), p.toJson());
}

TEST_F(ParticipantTest, DerivedNames) {
    Participant p;
    p.firstName = "ann";
    p.lastName = "lee";
    EXPECT_EQ(p.initials(), "AL");
    EXPECT_EQ(p.fullName(), "ann lee");
    p.lastName = "";
    // Initials need both names, while the full name makes do with one and adds no trailing space.
    EXPECT_FALSE(p.initials());
    EXPECT_EQ(p.fullName(), "ann");
    p.firstName = "  ";
    // A blank first name counts as missing, so the name is taken from data and trimmed: " Bo "
    // gives "Bo".
    p.data = Json{{"firstName", " Bo "}};
    const auto placeholder = p.asPlaceholderContact();
    ASSERT_TRUE(placeholder);
    EXPECT_EQ(placeholder->firstName, "Bo");
    EXPECT_EQ(placeholder->lastName, "");
    EXPECT_EQ(placeholder->id, "");
    EXPECT_FALSE(placeholder->updatedAt);
    p.data.reset();
    EXPECT_FALSE(p.asPlaceholderContact());
}

TEST_F(ParticipantTest, FromContact) {
    Contact c;
    c.id = "c-1";
    c.firstName = "Ann";
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{};
    EXPECT_THROW(Participant::fromContact(c), ParticipantArgumentError);
    // An explicit number does not help a contact that has no number of its own.
    EXPECT_THROW(Participant::fromContact(c, std::string("+12025550123")),
                 ParticipantArgumentError);
    // The call is repeated to read the message. If nothing were thrown, the check in the handler
    // would be passed over silently; the EXPECT_THROW above covers that case.
    try {
        Participant::fromContact(c);
    } catch (const ParticipantArgumentError& e) {
        EXPECT_STREQ(e.what(), "Contact must have at least one phone number");
    }
    c.phoneNumbers = {"(202) 555-0123"};
    Participant p = Participant::fromContact(c);
    EXPECT_EQ(p.number, "+12025550123");
    EXPECT_EQ(p.formattedPhoneNumber, "+1 (202) 555-0123");
    EXPECT_EQ(p.lastName, "");
    EXPECT_EQ(p.participantType, ParticipantTypeEnum::Contact);
    EXPECT_EQ(p.data, c.toJson());
    EXPECT_EQ(Participant::fromContact(c, std::string("+442079460123")).number, "+442079460123");
    // An empty explicit number counts as not given, so the contact's own number is used.
    EXPECT_EQ(Participant::fromContact(c, std::string("")).number, "+12025550123");
}

TEST_F(ParticipantTest, CallParticipantMaps) {
    const Json party = Json{{"number", "+44 20 7946 0123"}};
    const Json m = Participant::makeCallParticipant(party);
    std::vector<std::string> keys;
    for (const auto& [k, v] : m.items())
        keys.push_back(k);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"number", "e164phoneOrExtension", "formattedPhoneNumber",
                                        "data", "participantType", "firstName", "lastName",
                                        "externalContactId", "id", "entity"}));
    EXPECT_EQ(m["number"], "+442079460123");
    EXPECT_EQ(m["formattedPhoneNumber"], "+44 207 946 0123");
    EXPECT_EQ(m["participantType"], "ANONYMOUS");
    // The party is kept in data as it was given, spaces in the number included, while the
    // top-level number is normalised.
    EXPECT_EQ(m["data"], party);
    EXPECT_TRUE(m["entity"].is_null());
    // The pattern is that of a random UUID: the third group starts with the version digit 4 and
    // the fourth with 8, 9, a or b.
    const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    EXPECT_TRUE(std::regex_match(m["id"].get<std::string>(), uuid)) << m["id"];
    // Each call makes a new id, so two maps of the same party cannot be matched by it.
    EXPECT_NE(Participant::makeCallParticipant(party)["id"], m["id"]);

    EXPECT_EQ(Participant::makeCallParticipant(Json{{"number", "123"}})["formattedPhoneNumber"],
              "Ext: 123");

    Contact c;
    c.id = "c-1";
    c.entity = "Lead";
    c.phoneNumbers = {"2025550100"};
    NonCrmPhonesTypes phone;
    phone.number = "2025550111";
    // The contact holds three different numbers, ending in 0100, 0111 and 0199, so the result
    // shows which source was used.
    phone.e164number = "+12025550199";
    c.phones = std::vector<std::optional<NonCrmPhonesTypes>>{phone};
    const Json cm = Participant::makeCallParticipant(c);
    EXPECT_EQ(cm["number"], "+12025550199");  // the first typed entry's E.164 number wins
    EXPECT_EQ(cm["participantType"], "CONTACT");
    EXPECT_EQ(cm["id"], "c-1");
    EXPECT_EQ(cm["entity"], "Lead");
    EXPECT_EQ(cm["data"]["participantType"], "Contact");
    // A number passed by the caller comes before all of the contact's numbers.
    EXPECT_EQ(Participant::makeCallParticipant(c, "1001")["number"], "1001");
    // The typed entry in phones is still there, yet an empty phoneNumbers list is enough to throw.
    c.phoneNumbers.clear();
    EXPECT_THROW(Participant::makeCallParticipant(c), ParticipantArgumentError);
}

}  // namespace
}  // namespace vennari
