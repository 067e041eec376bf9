/*
 * Checks how a teammate becomes a call participant by three routes: a strict conversion, a lenient
 * one that picks a number, and a JSON map for calls. The fixture pins the phone formatter to a US
 * locale and builds a teammate with or without an extension. The strict conversion and the map
 * throw when the extension is missing, while the lenient one falls back to a phone number and then
 * to an empty string.
 */
#include <gtest/gtest.h>

#include "app/features/contacts/domain/entities/teammate.h"
#include "app/models/participant.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

class ParticipantTeammateTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    }
    // The provider is static and outlives a test, so it is cleared here.
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }

    static teammates::Teammate teammate(std::optional<std::string> extension) {
        teammates::Teammate t;
        t.id = "tm-1";
        t.firstName = "Cy";
        t.extension = std::move(extension);
        return t;
    }
};

TEST_F(ParticipantTeammateTest, FromTeammate) {
    const Participant p = Participant::fromTeammate(teammate("205"));
    EXPECT_EQ(p.number, "205");
    EXPECT_EQ(p.formattedPhoneNumber, "Ext: 205");
    EXPECT_EQ(p.participantType, ParticipantTypeEnum::Teammate);
    EXPECT_EQ(p.lastName, "");
    EXPECT_EQ(p.imageUrl, "");
    EXPECT_EQ(p.data, teammate("205").toJson());
    // A try block instead of EXPECT_THROW, because the message is checked too.
    try {
        Participant::fromTeammate(teammate(std::nullopt));
        ADD_FAILURE() << "a teammate without an extension was accepted";
    } catch (const ParticipantArgumentError& e) {
        EXPECT_STREQ(e.what(), "Teammate must have at least one phone number");
    }
}

TEST_F(ParticipantTeammateTest, ByNumberNeverFails) {
    teammates::Teammate t = teammate(std::nullopt);
    EXPECT_EQ(Participant::fromTeammateByNumber(t).number, "");
    teammates::PhoneNumber n;
    n.number = "2025550123";
    t.phoneNumbers = std::vector<teammates::PhoneNumber>{n};
    // The country code comes from the en-US locale: ten digits gain +1.
    EXPECT_EQ(Participant::fromTeammateByNumber(t).number, "+12025550123");
    t.extension = "205";
    // The phone number is still set, so this shows that the extension wins.
    EXPECT_EQ(Participant::fromTeammateByNumber(t).number, "205");
}

TEST_F(ParticipantTeammateTest, CallParticipantMap) {
    const Json m = Participant::makeCallParticipant(teammate("205"));
    EXPECT_EQ(m["number"], "205");
    EXPECT_EQ(m["formattedPhoneNumber"], "Ext: 205");
    EXPECT_EQ(m["participantType"], "TEAMMATE");
    EXPECT_EQ(m["firstName"], "Cy");
    EXPECT_TRUE(m["lastName"].is_null());  // the teammate's names as they stand
    EXPECT_EQ(m["id"], "tm-1");
    EXPECT_EQ(m["externalContactId"], "");
    // The nested teammate data spells the type differently from the map's own "TEAMMATE".
    EXPECT_EQ(m["data"]["participantType"], "Teammate");
    // Passing a number does not make up for the missing extension.
    EXPECT_THROW(Participant::makeCallParticipant(teammate(std::nullopt), "205"),
                 ParticipantArgumentError);
}

}  // namespace
}  // namespace vennari
