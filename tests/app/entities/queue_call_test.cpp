/*
 * Checks how a queue log row becomes a QueueCall and how the same row becomes a history Call.
 * toQueueCall formats the phone numbers and fills in defaults for missing fields; queueCallToCall
 * leaves numbers as they are and picks the caller by the missed flag. The time checks compare
 * instants in UTC and need a local zone other than UTC to reveal a time wrongly read as local.
 */
#include <gtest/gtest.h>

#include "app/extensions/queue_call_model_helper.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

// Numbers such as "(202) 555-0100" in the expected values depend on the en-US provider, which is
// static state and so is cleared after each test.
class QueueCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    }
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
};

// The row holds competing values, such as a dequeue time of 12 and a wait time of 30, or two
// different ids, so the tests can tell which one is preferred.
constexpr const char* kQueueLog = R"({
  "user_call_data_id": "ucd-1", "interaction_id": "int-1", "queue_id": "q-1", "queue_name": "Support",
  "queue_number": "2025550100", "is_missed_call": false, "dequeue_time": 12, "wait_time": 30,
  "user_name": "Ann Lee", "user_number": "2025550111", "contact_name": "Bo Ray", "contact_number": "2025550123",
  "duration": 65, "call_id": "call-1", "vennari_user_id": "u-1", "is_recorded": true, "recording_duration": 60.5,
  "contact_id": "c-9", "category_id": "cat-1", "category_name": "Sales", "consent_granted": false,
  "device_type": "deskphone", "vmdrop_duration": 14, "vm_storage_url": "s3://vm/1",
  "created_on": "2024-03-05 19:07:00.123000", "answered_on": "2024-03-05 19:07:05.000"})";

TEST_F(QueueCallTest, LogToEntity) {
    const QueueCall q = toQueueCall(Json::parse(kQueueLog));
    // A six-digit fraction ending in three zeros is a UTC time with milliseconds.
    EXPECT_EQ(q.createdAt, *parseDateTime("2024-03-05T19:07:00.123Z"));
    EXPECT_EQ(q.dateTime, "2024-03-05 19:07:05.Z");
    EXPECT_EQ(q.queueNumber, "(202) 555-0100");
    // The status is derived from is_missed_call, which is false here; the row has no status of its
    // own.
    EXPECT_EQ(q.status, "COMPLETED");
    // user_call_data_id comes first. The interaction id is used as the id when that key is
    // missing, as with "int-7" in TimeFallbacks.
    EXPECT_EQ(q.id, "ucd-1");
    EXPECT_EQ(q.createdAtId, "int-1");
    EXPECT_EQ(q.agentName, "Ann Lee");
    EXPECT_EQ(q.agentNumber, "(202) 555-0111");
    EXPECT_EQ(q.contactId, "c-9");
    EXPECT_EQ(q.contactName, "Bo Ray");
    EXPECT_EQ(q.contactNumber, "(202) 555-0123");
    EXPECT_EQ(q.waitTime, 12.0);  // the dequeue time before the wait time
    EXPECT_EQ(q.length, 65);
    EXPECT_EQ(q.userId, "u-1");
    EXPECT_EQ(q.isRecorded, true);
    EXPECT_EQ(q.recordingDuration, 60.5);
    EXPECT_EQ(q.category, "Sales");
    EXPECT_EQ(q.consentGranted, false);
    // Not read from the row.
    EXPECT_EQ(q.callType, std::nullopt);
    EXPECT_EQ(q.voicemailData, std::nullopt);
    EXPECT_EQ(q, toQueueCall(Json::parse(kQueueLog)));
    EXPECT_FALSE(q.isMissed());
}

TEST_F(QueueCallTest, TimeFallbacks) {
    // A non-zero microsecond part takes the fallback, which reads the service's time as UTC
    // (the test's zone is five hours behind: read as local time it would move by five hours).
    const QueueCall micro = toQueueCall(Json{{"created_on", "2024-03-05 14:07:00.123456"}});
    EXPECT_EQ(micro.createdAt, *parseDateTime("2024-03-05T14:07:00.123456Z"));
    const QueueCall offset = toQueueCall(Json{{"created_on", "2024-03-05 14:07:00.123456+01:00"}});
    // An offset in the text is honoured: 14:07 at +01:00 is 13:07 UTC.
    EXPECT_EQ(offset.createdAt, *parseDateTime("2024-03-05T13:07:00.123456Z"));
    EXPECT_TRUE(hasMicrosecondInformation("2024-03-05 14:07:00.123456"));
    // The fraction .123000 is a whole number of milliseconds, so it has no microsecond part. Text
    // that is not a time gives false as well, without an error.
    EXPECT_FALSE(hasMicrosecondInformation("2024-03-05 14:07:00.123000"));
    EXPECT_FALSE(hasMicrosecondInformation("not a time"));
    const QueueCall bare = toQueueCall(Json::object());
    EXPECT_EQ(bare.dateTime->back(), 'Z');  // now, in UTC
    EXPECT_EQ(bare.waitTime, 0.0);
    EXPECT_EQ(bare.length, 0);
    // An empty row leaves the id unset, but the user id becomes an empty string, the wait time and
    // length zero, and the recorded flag false.
    EXPECT_EQ(bare.id, std::nullopt);
    EXPECT_EQ(bare.userId, "");
    EXPECT_EQ(bare.isRecorded, false);
    // A time that cannot be read does not throw; dateTime still gets a text ending in Z.
    const QueueCall broken = toQueueCall(Json{{"created_on", "garbage"}});
    EXPECT_EQ(broken.dateTime->back(), 'Z');
    EXPECT_EQ(toQueueCall(Json{{"wait_time", 30}}).waitTime, 30.0);
    EXPECT_EQ(toQueueCall(Json{{"interaction_id", "int-7"}}).id, "int-7");
}

TEST_F(QueueCallTest, FallbackNames) {
    // Empty names are treated like missing ones and become "Unknown", whereas the contact id falls
    // back to an empty string.
    const QueueCall q = toQueueCall(Json{{"user_name", ""}, {"contact_name", ""}});
    EXPECT_EQ(q.agentName, "Unknown");
    EXPECT_EQ(q.contactName, "Unknown");
    EXPECT_EQ(q.contactId, "");
    EXPECT_EQ(toQueueCall(Json{{"contact_name", "Cy"}}).contactName, "Cy");
    EXPECT_EQ(toQueueCall(Json::object()).contactName, "Unknown");
    QueueCall missed = q;
    missed.status = "missed";
    // A lower-case status does not count as missed; queueCallToCall writes it as "MISSED".
    EXPECT_FALSE(missed.isMissed());
}

TEST_F(QueueCallTest, QueueLogAsHistoryCall) {
    Json log = Json::parse(kQueueLog);
    const Call answered = queueCallToCall(log);
    EXPECT_EQ(answered.typeName, "queueLogs");
    EXPECT_EQ(answered.direction, "INBOUND");
    // For an answered call the agent is given as the caller and the contact as the callee,
    // although the direction is INBOUND.
    EXPECT_EQ(answered.callerName, "Ann Lee");
    EXPECT_EQ(answered.callerPhoneNumber, "2025550111");  // not formatted here
    EXPECT_EQ(answered.calleeName, "Bo Ray");
    EXPECT_EQ(answered.voicemailInfoDuration, "14");
    EXPECT_EQ(answered.vmRecordingUrl, "s3://vm/1");
    EXPECT_EQ(answered.phoneType, "deskphone");
    // The id is the tick count of createdAt followed by the interaction id. It is in DateTime's
    // own unit, so a change of that type's resolution would change these ids.
    EXPECT_EQ(answered.createdAtId,
              std::to_string(answered.createdAt.time_since_epoch().count()) + "int-1");
    EXPECT_TRUE(answered.isQueueCall());
    log["is_missed_call"] = true;
    log.erase("vmdrop_duration");
    const Call missed = queueCallToCall(log);
    EXPECT_EQ(missed.status, "MISSED");
    // A missed call has the contact as the caller instead of the agent.
    EXPECT_EQ(missed.callerName, "Bo Ray");
    EXPECT_EQ(missed.callerPhoneNumber, "2025550123");
    // A missing duration becomes the text "null", not an empty string, so code that reads this
    // field has to expect that word.
    EXPECT_EQ(missed.voicemailInfoDuration, "null");
}

}  // namespace
}  // namespace vennari
