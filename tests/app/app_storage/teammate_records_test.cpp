// The teammate entity's map form, its stored record and the conversions both ways.
#include <gtest/gtest.h>

#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/features/contacts/domain/entities/teammate.h"

namespace vennari::teammates {
namespace {

using nlohmann::ordered_json;
using std::chrono::microseconds;

// The id is also the tail of the number, so number("2") holds "+15552"; the record test below
// relies on that. Everything else is the same for each id, which leaves two numbers different only
// in those two fields.
PhoneNumber number(const std::string& id) {
    return PhoneNumber{id,          true,  "Main", "+1555" + id,
                       "EXTENSION", "101", "HQ",   Timestamp(microseconds(1'600'000'000'000'000)),
                       std::nullopt};
}

// Builds a fresh, equal value on each call, so a test can change one copy and compare it with
// another. A value changed here changes what several tests expect.
Teammate full() {
    Teammate t;
    t.id = "u1";
    t.firstName = "Ann";
    t.lastName = "Lee";
    t.email = "ann@example.com";
    t.role = "AGENT";
    t.extension = "101";
    t.timezone = "Europe/Paris";
    t.emergencyAddress = "1 Main St";
    t.emergencyPhoneNumber = "911";
    t.imageUrl = "https://example.com/a.png";
    t.defaultPhoneNumber = number("1");
    t.phoneNumbers = std::vector<PhoneNumber>{number("1"), number("2")};
    t.presence = "Busy";
    // The time has digits below the millisecond. A conversion that cut it to milliseconds would
    // bring back 1'700'000'000'123'000 and break the equality after a round trip.
    t.createdAt = Timestamp(microseconds(1'700'000'000'123'456));
    t.updatedAt = Timestamp(microseconds(1'700'000'001'000'000));
    t.teamIds = std::vector<std::string>{"t1"};
    t.supervisedTeamIds = std::vector<std::string>{};
    t.presenceStatus = TeammatePresenceStatus::BUSY;
    return t;
}

TEST(TeammateEntity, MapFormRoundTripsAndHoldsEveryKey) {
    EXPECT_EQ(Teammate::fromJson(full().toJson()), full());
    Teammate bare;
    bare.id = "u2";
    // ordered_json keeps keys in the order they were inserted, while plain nlohmann::json would
    // sort them. The comparison below therefore fixes the order of the keys as well as their set.
    const ordered_json map = bare.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : map.items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{
                        "id", "firstName", "lastName", "email", "role", "extension", "timezone",
                        "emergencyAddress", "emergencyPhoneNumber", "imageUrl",
                        "defaultPhoneNumber", "phoneNumbers", "presence", "createdAt", "updatedAt",
                        "teamIds", "supervisedTeamIds", "presenceStatus"}));
    // An absent date is written as null rather than left out, and fromJson must read that null
    // back as absent for the last comparison to hold.
    EXPECT_TRUE(map["createdAt"].is_null());
    EXPECT_TRUE(map["updatedAt"].is_null());
    EXPECT_EQ(map["presenceStatus"], "NONE");
    EXPECT_EQ(Teammate::fromJson(map), bare);
}

TEST(TeammateEntity, ReadingDefaultsAndFailures) {
    // This phone leaves out only its id among what the test looks at, and it parses. The two phone
    // cases in the failure table lack "active" or "createdAt" and must throw instead.
    auto phone = ordered_json{{"active", true},
                              {"number", "+1"},
                              {"routingType", "QUEUE"},
                              {"createdAt", "2024-01-01T00:00:00.000Z"}};
    auto teammate = Teammate::fromJson(
        ordered_json{{"id", "u"}, {"phoneNumbers", ordered_json::array({phone})}});
    EXPECT_EQ(teammate.presenceStatus, TeammatePresenceStatus::NONE);
    EXPECT_EQ(teammate.phoneNumbers->at(0).id, "+1");  // no id: the number stands in

    // The name is printed when a case fails, as the loop goes through all the maps with one and
    // the same check.
    struct Case {
        const char* name;
        ordered_json map;
    } failures[] = {
        {"id not text", {{"id", 5}}},
        {"no id", ordered_json::object()},
        {"bad date", {{"id", "u"}, {"createdAt", "yesterday"}}},
        {"team id not text", {{"id", "u"}, {"teamIds", {1}}}},
        {"phone without active",
         {{"id", "u"},
          {"defaultPhoneNumber",
           {{"number", "1"}, {"routingType", "Q"}, {"createdAt", "2024-01-01"}}}}},
        {"phone without createdAt",
         {{"id", "u"},
          {"defaultPhoneNumber", {{"active", true}, {"number", "1"}, {"routingType", "Q"}}}}},
    };
    for (const auto& c : failures)
        EXPECT_THROW(Teammate::fromJson(c.map), TeammateFormatError) << c.name;
    // EXPECT_THROW would check the type alone; catching the error by hand gives access to its
    // text. FAIL() is reached only if nothing was thrown.
    try {
        Teammate::fromJson(ordered_json{{"id", "u"}, {"presenceStatus", "AWAY"}});
        FAIL();
    } catch (const TeammateFormatError& error) {
        // what() returns a C string, so EXPECT_STREQ compares the characters where EXPECT_EQ would
        // compare two pointers.
        EXPECT_STREQ(
            error.what(),
            "unknown presenceStatus \"AWAY\"; supported values: AVAILABLE, BUSY, OFFLINE, NONE");
    }
}

TEST(TeammateEntity, CopyWithChangesOnlyThePresence) {
    // The text and the status are separate arguments and both are replaced: "Busy" and BUSY become
    // "Available" and AVAILABLE. Comparing with a fresh full() shows that no other compared field
    // moved.
    const Teammate changed = full().copyWith("Available", TeammatePresenceStatus::AVAILABLE);
    Teammate expected = full();
    expected.presence = "Available";
    expected.presenceStatus = TeammatePresenceStatus::AVAILABLE;
    EXPECT_EQ(changed, expected);
}

TEST(TeammateRecord, ConversionsBothWays) {
    const RTeammate record = toRTeammate(full());
    EXPECT_EQ(record.presence, "Busy");
    EXPECT_FALSE(record.presenceStatus);  // never carried into the record
    EXPECT_FALSE(record.active);
    EXPECT_FALSE(record.status);
    // ASSERT ends the test on a wrong size, so the next line can't index past the end of the list.
    ASSERT_EQ(record.phoneNumbers.size(), 2u);
    EXPECT_EQ(record.phoneNumbers[1].number, "+15552");

    // Back from the record: everything but the presence status, which is read from the record.
    Teammate expected = full();
    // The entity went in as BUSY and comes out as NONE, even though the text "Busy" survives in
    // presence: the status is not worked out from that text.
    expected.presenceStatus = TeammatePresenceStatus::NONE;
    EXPECT_EQ(record.toEntity(), expected);

    // With only an id stored, the lists come back present and empty while the default number stays
    // absent. An absent optional never equals a vector, so the phoneNumbers check tells the two
    // apart.
    RTeammate bare{.id = "u3"};
    const Teammate fromBare = bare.toEntity();
    EXPECT_FALSE(fromBare.defaultPhoneNumber);
    EXPECT_EQ(fromBare.phoneNumbers, std::vector<PhoneNumber>{});
    EXPECT_EQ(fromBare.teamIds, std::vector<std::string>{});
}

// Stored text is matched without regard to case, and unknown or absent text gives NONE. The map
// form is stricter: there an unknown status such as "AWAY" throws.
TEST(TeammateRecord, PresenceStatusFromStoredText) {
    struct Case {
        std::optional<std::string> text;
        TeammatePresenceStatus expected;
    } cases[] = {{"busy", TeammatePresenceStatus::BUSY},
                 {"AVAILABLE", TeammatePresenceStatus::AVAILABLE},
                 {"Offline", TeammatePresenceStatus::OFFLINE},
                 {"NONE", TeammatePresenceStatus::NONE},
                 {"away", TeammatePresenceStatus::NONE},
                 {"", TeammatePresenceStatus::NONE},
                 {std::nullopt, TeammatePresenceStatus::NONE}};
    for (const auto& c : cases)
        EXPECT_EQ(mapPresenceStatusFromString(c.text), c.expected) << c.text.value_or("(absent)");
}

}  // namespace
}  // namespace vennari::teammates
