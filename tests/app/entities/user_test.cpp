/*
 * Checks that a user with nested settings, phone numbers, credentials and product is read from
 * JSON and written back unchanged, and which fields count for equality. One full fixture serves as
 * both input and expected output, and a minimal user shows what is written when little is set.
 * Equality and JSON do not cover the same fields, so the tests compare objects and written text
 * separately.
 */
#include "app/features/auth/user/domain/entities/user.h"

#include <gtest/gtest.h>

namespace vennari {
namespace {

using namespace user;

// Every key a user writes, in the order it is written.
constexpr const char* kFullUser = R"({
  "__typename": "User", "id": "u-1", "firstName": "Ann", "lastName": "Lee", "email": "ann@example.com",
  "role": "SUPERVISOR", "extension": "1001", "companyName": "Acme", "jobTitle": "Lead", "department": "Sales",
  "timezone": "America/New_York", "emergencyAddress": "1 Main St", "emergencyPhoneNumber": "+12025550199",
  "image": {"url": "https://img.example/a.png", "caption": "Ann"},
  "defaultPhoneNumber": {"id": "p-1", "active": true, "number": "+12025550100", "routingType": "USER",
    "createdAt": "2024-01-01T00:00:00.000Z"},
  "defaultOutboundCallerId": "+12025550100",
  "phoneNumbers": [{"id": "p-1", "active": true, "name": "Main", "number": "+12025550100", "routingType": "USER",
    "routingData": "u-1", "routingLocationName": "HQ", "createdAt": "2024-01-01T00:00:00.000Z",
    "updatedAt": "2024-02-01T00:00:00.000Z", "ownershipType": "OWNED", "carrier": "c", "isSms": true,
    "status": "ACTIVE", "accountName": "acct", "city": "Washington", "state": "DC", "country": "US"}],
  "createdAt": "2023-12-31T23:59:59.999Z", "updatedAt": "2024-03-05T19:07:00.123456Z",
  "sipCredentials": {"username": "sip-ann", "password": "sip-secret"},
  "credentials": [{"username": "desk-ann", "password": "desk-secret", "deviceType": "deskphone",
    "urls": ["sip.example:5060"]}, {}],
  "userSettings": {"id": "s-1", "accessToOthersActivityHistory": "TEAM_LEVEL_ACCESS",
    "accessToReport": {"enabled": null}, "alwaysForward": {"enabled": false, "type": "TEAM", "teamId": "t-1"},
    "callPreferences": {"enabled": true, "wrapUpTime": 30}, "callSummary": {"enabled": true},
    "crmOpenDeeplinkWhenCallingInSoftphoneV2": {"inbound": true}, "exceptionList": [],
    "ifBusyForward": {"enabled": true, "waitingTime": "20", "externalPhoneNumber": "+12025550188"},
    "locale": "en-US", "sms": true, "smsNumbers": ["+12025550100"], "trustedList": ["+1202"],
    "voicemail": {"enabled": true, "type": "TEXT_TO_SPEECH", "text": "Hi"}, "voicemailDrop": {},
    "c2cOutboundCallDevice": "SOFTPHONE", "autoAnswer": false, "aiAutoCallSummary": {"enabled": false},
    "aiSyncSummaryToCRM": {"enabled": true}, "callFeedbackPrompt": {"enabled": true, "showFeedbackLater": "1d"},
    "kestraCall": {"enabled": true}, "autoCallRecording": {"enabled": false}},
  "locationId": "loc-1", "teams": [{"__typename": "Team", "id": "t-1", "name": "Support"}],
  "teamIds": ["t-1"], "supervisedTeamIds": ["t-1", "t-2"],
  "voicemail": {"enabled": true, "audioFile": "greeting.mp3", "voicemailToEmailAble": true},
  "productName": "Pro", "productId": "prod-1",
  "product": {"id": "prod-1", "name": "Pro", "restrictionSet": ["teams"],
    "callsAllowance": {"national": {"phoneNumberPrefixes": ["+1"], "isAllowanceUnlimited": true},
                       "international": {"callingCountryCodes": ["44", "33"], "allowanceValue": 100}}}})";

// Sets four fields and leaves the rest at their defaults, so tests can tell fixed keys from
// optional ones.
User minimalUser() {
    User u;
    u.typename_ = "User";
    u.id = "u-2";
    u.firstName = "Ann";
    u.createdAt = *parseDateTime("2024-01-01T00:00:00Z");
    return u;
}

TEST(UserTest, JsonFixtureInOrderAndRoundTrip) {
    const Json fixture = Json::parse(kFullUser);
    const User u = User::fromJson(fixture);
    // The dumped texts are compared, so each key of the fixture has to stand where the writer puts
    // it; a newly written field needs its place there as well. The fixture's times also show that
    // the fraction follows the value: .999 keeps three digits and .123456 keeps six.
    EXPECT_EQ(u.toJson().dump(), fixture.dump());
    EXPECT_EQ(User::fromJson(u.toJson()), u);
    EXPECT_EQ(u.fullName(), "Ann Lee");
    ASSERT_TRUE(u.userSettings);
    EXPECT_EQ(UserSettings::fromJson(u.userSettings->toJson()), *u.userSettings);
}

TEST(UserTest, MinimalUserWritesItsFixedKeys) {
    const User u = minimalUser();
    // An unset updatedAt is written as null and empty lists as [], while other unset parts such as
    // image, product and userSettings leave no key.
    EXPECT_EQ(
        u.toJson().dump(),
        R"({"__typename":"User","id":"u-2","firstName":"Ann","lastName":"","email":"",)"
        R"("role":"","extension":"","phoneNumbers":[],"createdAt":"2024-01-01T00:00:00.000Z",)"
        R"("updatedAt":null,"credentials":[]})");
    EXPECT_EQ(u.fullName(), "Ann");
    PhoneNumber p{.id = "p-1", .number = "+1", .routingType = "USER"};
    // A phone number leaves out an unset updatedAt, where the user itself writes null.
    EXPECT_FALSE(p.toJson().contains("updatedAt"));
}

TEST(UserTest, EqualityCoversFieldsNeverWritten) {
    const User a = minimalUser();
    // The plus turns each lambda into a plain function pointer. Without it the three would have
    // different types, and the list in the loop could not be deduced.
    for (auto change : {+[](User& u) { u.customerId = "c"; }, +[](User& u) { u.status = "ACTIVE"; },
                        +[](User& u) { u.presenceStatus = "busy"; }}) {
        User b = a;
        change(b);
        // The written forms are the same although the users differ, so comparing users by their
        // JSON would miss changes to these three fields.
        EXPECT_EQ(b.toJson(), a.toJson());
        EXPECT_NE(b, a);
    }
    User withProduct = a;
    withProduct.product = Product{.id = "prod-1"};
    EXPECT_NE(withProduct, a);
    User sameProduct = a;
    sameProduct.product = Product{.id = "prod-1"};
    // Two products built separately are equal when their contents are, so the product is compared
    // by value.
    EXPECT_EQ(withProduct, sameProduct);
}

TEST(UserTest, SettingsClasses) {
    UserSettings a, b;
    a.accessToCRMContacts = true;
    b.accessToCRMContacts = false;
    // accessToCRMContacts is true in one and false in the other, yet they are equal: the field
    // takes no part in equality or in the JSON. The sms flag below does count.
    EXPECT_EQ(a, b);
    EXPECT_FALSE(a.toJson().contains("accessToCRMContacts"));
    // The three lists are written even when empty; the other settings appear only once they are
    // set.
    EXPECT_EQ(a.toJson().dump(), R"({"exceptionList":[],"smsNumbers":[],"trustedList":[]})");
    b.sms = true;
    EXPECT_NE(a, b);
    // The permission types differ when nothing is set: this one writes enabled as null, while the
    // voicemail drop writes no key at all.
    EXPECT_EQ(UserPermissionSetting{}.toJson().dump(), R"({"enabled":null})");
    EXPECT_EQ(UserPermissionVoicemailDrop{}.toJson().dump(), "{}");
    // A false flag is a set value and is written; the unset type is left out.
    EXPECT_EQ((UserPermissionForward{.enabled = false, .teamId = "t"}).toJson().dump(),
              R"({"enabled":false,"teamId":"t"})");
    EXPECT_EQ((Credentials{}).toJson().dump(), "{}");
    EXPECT_EQ((Allowance{}).toJson().dump(), "{}");
    // A product always writes its restrictionSet, even when empty, unlike the credentials and
    // allowance above.
    EXPECT_EQ((Product{.id = "p"}).toJson().dump(), R"({"id":"p","restrictionSet":[]})");
}

TEST(UserTest, WrongKindsFail) {
    Json j = Json::parse(kFullUser);
    j["teams"] = "t-1";
    EXPECT_THROW(User::fromJson(j), JsonConversionError);
    // Starts again from the full fixture, so the missing createdAt is the sole reason for the
    // error and not the teams value changed above.
    Json k = Json::parse(kFullUser);
    k.erase("createdAt");
    EXPECT_THROW(User::fromJson(k), JsonConversionError);
}

}  // namespace
}  // namespace vennari
