/*
 * Follows a call-history row from JSON to CallModel, on to the Call entity and back to JSON, then
 * checks what a Call derives from its fields. The model holds its times as text and the entity
 * holds them as time values, so an unreadable time is handled differently at each step. Several
 * checks compare whole dumps or key positions, which makes the order of the keys part of the
 * contract.
 */
#include "app/entities/models/call.h"

#include <gtest/gtest.h>

#include "app/entities/models/call_model.h"
#include "app/extensions/call_model_helper.h"
#include "app/utils/date_time_text.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

// The formatter's locale source is static and shared by the whole process. Each test sets it to
// en-US so that the expected phone texts hold, and TearDown clears it so that it does not reach
// later tests.
class CallTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    }
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }

    // Builds the base call that the tests vary. Names, numbers and contact mapping stay unset, so
    // a test sees only what it fills in itself. The designated initializers must follow the order
    // in which Call declares its fields.
    static Call call(std::string direction = "INBOUND", std::string typeName = "external") {
        return Call{.callId = "call-1",
                    .id = "row-1",
                    .typeName = std::move(typeName),
                    .status = "COMPLETED",
                    .direction = std::move(direction),
                    .createdAt = *parseDateTime("2024-03-05T19:07:00Z")};
    }
};

// A row of the call-history search as the service writes it.
constexpr const char* kLog = R"({
  "id": "row-1", "call_id": "call-1", "call_type": "external", "is_missed_call": false, "is_recorded": true,
  "direction": "inbound", "duration": 65, "user_number": "+12025550100", "contact_number": "2025550123",
  "user_name": "Ann Lee", "contact_name": "Bo Ray", "vennari_user_id": "u-1", "recording_duration": 60.5,
  "device_type": "softphone", "contact_id": "c-9", "category_id": "cat-1", "category_name": "Sales",
  "consent_granted": true, "created_on": "2024-03-05T19:07:00.000000", "answered_on": "2024-03-05T19:07:05.000000"})";

TEST_F(CallTest, HistoryRowToModelToEntityToJson) {
    const CallModel model = *toCallModel(Json::parse(kLog));
    // Parsing and dumping the expected text removes its line breaks but keeps its key order. The
    // row's user side becomes the caller and its contact side the callee, although the call is
    // inbound. device_type fills both deviceType and phoneType, and the times become text five
    // hours behind the row's UTC values.
    EXPECT_EQ(model.toJson().dump(),
              Json::parse(R"({"id": "row-1", "callId": "call-1", "__typename": "external",
      "status": "COMPLETED", "userId": "u-1", "recorded": true, "direction": "INBOUND", "duration": 65,
      "recordingDuration": 60.5, "transcribedText": null, "createdAt": "2024-03-05 14:07:00.000",
      "answeredAt": "2024-03-05 14:07:05.000", "callerPhoneNumber": "+1 (202) 555-0100", "callerName": "Ann Lee",
      "calleePhoneNumber": "(202) 555-0123", "calleeName": "Bo Ray", "queueName": null, "interactionId": null,
      "deviceType": "softphone", "phoneType": "softphone", "contactMapping": {"contactId": "c-9", "contactName": "Bo Ray"},
      "user": null, "caller": null, "callee": null, "categoryId": "cat-1", "category": "Sales",
      "consentGranted": true})")
                  .dump());
    const Call c = model.toEntity();
    // The trip through the model's time text must end at the same instant: 19:07 UTC becomes 14:07
    // in the model and 19:07 UTC again here.
    EXPECT_EQ(c.createdAt, *parseDateTime("2024-03-05T19:07:00Z"));
    const Json json = c.toJson();
    // A key added to or removed from the entity's JSON changes this count, and a moved key can
    // break the positions checked below. It is an ASSERT because those checks index into the list.
    ASSERT_EQ(json.size(), 55u);
    EXPECT_EQ(json["createdAt"], "2024-03-05T19:07:00.000Z");
    EXPECT_EQ(json["contactMapping"], (Json{{"contactId", "c-9"}, {"contactName", "Bo Ray"}}));
    std::vector<std::string> keys;
    for (const auto& [k, v] : json.items())
        keys.push_back(k);
    EXPECT_EQ(keys.front(), "callId");
    EXPECT_EQ(keys[29], "caleeExtension");
    EXPECT_EQ(keys[48], "consentGranted");
    EXPECT_EQ(keys.back(), "callIsMuted");
    // The row's contact id goes into the contact mapping only; the entity's own contactId stays
    // empty.
    EXPECT_FALSE(c.contactId);
}

TEST_F(CallTest, HistoryRowDefaults) {
    const CallModel m = *toCallModel(Json::parse(R"({"answered_on": "2024-03-05T19:07:05Z"})"));
    EXPECT_EQ(m.status, "COMPLETED");
    EXPECT_EQ(m.typename_, "internal");
    EXPECT_EQ(m.id, "");
    EXPECT_EQ(m.direction, "");
    EXPECT_FALSE(m.recorded);
    EXPECT_FALSE(m.contactMapping);
    EXPECT_TRUE(m.toEntity().isInternalCall());
    // This row has no time at all and still gives a model. Rows are left out when both times are
    // present but unreadable, as a later test shows.
    EXPECT_EQ(toCallModel(Json{{"is_missed_call", true}, {"user_call_data_id", "ucd-1"}})->status,
              "MISSED");
    // Without an id of its own, the row takes user_call_data_id.
    EXPECT_EQ(toCallModel(Json{{"user_call_data_id", "ucd-1"}})->id, "ucd-1");
    // A name alone is enough to create the mapping, and the missing contact id becomes an empty
    // string.
    EXPECT_EQ(toCallModel(Json{{"contact_name", "Bo"}})->contactMapping,
              (ContactMapping{"", "Bo"}));
    // The model accepts any text as its time, so bad text comes to light only in toEntity, which
    // throws instead of picking another time.
    CallModel broken = m;
    broken.createdAt = "garbage";
    EXPECT_THROW(broken.toEntity(), JsonConversionError);
}

// A time that cannot be read never becomes "now": it takes the call's other time, and a row
// with neither readable is left out of the history.
TEST_F(CallTest, UnreadableTimesTakeTheOtherTimeOrLeaveTheRowOut) {
    struct Row {
        const char* log;
        std::optional<std::string> createdAt, answeredAt;  // none: the row is left out
    };
    const Row rows[] = {
        {R"({"created_on": "yesterday", "answered_on": "2024-03-05T19:07:05Z"})",
         "2024-03-05T19:07:05Z", "2024-03-05T19:07:05Z"},
        {R"({"created_on": "2024-03-05T19:07:00Z", "answered_on": "soon"})", "2024-03-05T19:07:00Z",
         "2024-03-05T19:07:00Z"},
        {R"({"created_on": "2024-03-05T19:07:00Z", "answered_on": "2024-03-05T19:07:05Z"})",
         "2024-03-05T19:07:00Z", "2024-03-05T19:07:05Z"},
        {R"({"created_on": "yesterday", "answered_on": "soon"})", std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        const auto model = toCallModel(Json::parse(row.log));
        // A set createdAt in the table means that a model is expected, so this one comparison
        // covers both the kept and the left-out rows.
        ASSERT_EQ(model.has_value(), row.createdAt.has_value()) << row.log;
        if (!model)
            continue;
        // The model stores formatted text, so the expected UTC time goes through the same
        // formatter before the comparison.
        const auto local = [](const char* utc) {
            return toDefaultText(*parseDateTime(utc), false);
        };
        EXPECT_EQ(model->createdAt, local(row.createdAt->c_str())) << row.log;
        EXPECT_EQ(model->answeredAt, local(row.answeredAt->c_str())) << row.log;
    }
}

TEST_F(CallTest, DerivedValues) {
    // Direction and type are given in the opposite letter case to the helper's defaults and must
    // still match.
    Call c = call("inbound", "EXTERNAL");
    EXPECT_TRUE(c.isInbound());
    EXPECT_TRUE(c.isExternalCall());
    EXPECT_TRUE(c.isMessageableCallType());
    EXPECT_FALSE(c.isQueueCall());
    // An empty interaction id counts as no id, so only a non-empty one makes a queue call.
    c.interactionId = "";
    EXPECT_FALSE(c.isQueueCall());
    c.interactionId = "int-1";
    EXPECT_TRUE(c.isQueueCall());
    // Letter case matters for the status: lower-case "missed" does not count, while toCallModel
    // writes "MISSED".
    c.status = "missed";
    EXPECT_FALSE(c.isMissed());

    struct Desk {
        const char* direction;
        OptText device, phone;
        bool expected;
    };
    // The device type decides only for an upper-case OUTBOUND call: a desk phone gives true there
    // but false for INBOUND and for "outbound". For an inbound call the phone type decides, so
    // "YeaLink" gives true even beside a softphone device type.
    for (const Desk& d : {Desk{"INBOUND", "deskphone", std::nullopt, false},
                          Desk{"OUTBOUND", "DeskPhone", std::nullopt, true},
                          Desk{"outbound", "deskphone", std::nullopt, false},
                          Desk{"INBOUND", "softphone", "YeaLink", true},
                          Desk{"INBOUND", std::nullopt, "polycom", true},
                          Desk{"OUTBOUND", "softphone", "other", false}}) {
        Call x = call(d.direction);
        x.deviceType = d.device;
        x.phoneType = d.phone;
        EXPECT_EQ(x.isDeviceTypeDeskPhone(), d.expected)
            << d.direction << " " << d.device.value_or("-");
    }
}

TEST_F(CallTest, NameSplitting) {
    Call c = call();
    EXPECT_EQ(c.getContactName(), (NameParts{"Unknown", ""}));
    // A contact name needs two words, so "Ann" alone still gives Unknown. parseTeammateName below
    // accepts a single word.
    c.contactMapping = ContactMapping{"c-1", "Ann"};
    EXPECT_EQ(c.getContactName(), (NameParts{"Unknown", ""}));
    // Extra spaces are skipped and words after the second are dropped.
    c.contactMapping = ContactMapping{"c-1", " Ann  Lee Smith "};
    EXPECT_EQ(c.getContactName(), (NameParts{"Ann", "Lee"}));

    EXPECT_EQ(c.parseTeammateName(), (NameParts{"Unknown", ""}));  // inbound, no callee name
    c.calleeName = "  Bo  ";
    EXPECT_EQ(c.parseTeammateName(), (NameParts{"Bo", ""}));
    // With an empty direction the teammate is the caller, whereas the inbound call above used the
    // callee.
    Call undirected = call("");
    undirected.callerName = "Cy  Dee Eve";
    undirected.calleeName = "Not Used";
    EXPECT_EQ(undirected.parseTeammateName(), (NameParts{"Cy", "Dee"}));
}

TEST_F(CallTest, EqualityCopyAndText) {
    Call a = call();
    Call b = a;
    // These two flags take no part in equality; consentGranted below does.
    b.isSpeakerEnabled = true;
    b.callIsMuted = true;
    EXPECT_EQ(a, b);
    b.consentGranted = true;
    EXPECT_NE(a, b);

    a.contactMapping = ContactMapping{"c-1", "Ann Lee"};
    a.contactName = "Ann";
    a.queueNumber = "+12025550100";
    a.voicemailInfoCallerName = "never filled";
    const Call copy = a.copyWith("hello");
    EXPECT_EQ(copy.vmTranscriptions, "hello");
    EXPECT_EQ(copy.contactMapping, a.contactMapping);
    EXPECT_EQ(copy.contactName, "Ann");
    EXPECT_EQ(copy.queueNumber, a.queueNumber);
    // copyWith does not carry this field over, so a value set on the source is absent in the copy.
    EXPECT_FALSE(copy.voicemailInfoCallerName);
    EXPECT_EQ(a.toString(),
              "Call{id: row-1, callId: call-1, status: COMPLETED, direction: INBOUND, callerPhone: "
              "null, calleePhone: null}");
    EXPECT_EQ(CallUser{}.fullName(), "");
    // A missing last name leaves no trailing space.
    EXPECT_EQ((CallUser{"Ann", std::nullopt}.fullName()), "Ann");
}

TEST_F(CallTest, ListResultJson) {
    CallListResult page;
    page.items.push_back(*toCallModel(Json::parse(kLog)));
    const Json j = page.toJson();
    // Seventeen characters reach just past the quote that opens the first item's id, which proves
    // that items comes first and id leads each row.
    EXPECT_EQ(j.dump().substr(0, 17), R"({"items":[{"id":")");
    EXPECT_TRUE(j["csvData"].is_null());
    // The total is not counted from the items: the page holds one and still says 0.
    EXPECT_EQ(j["totalCount"], 0);
}

}  // namespace
}  // namespace vennari
