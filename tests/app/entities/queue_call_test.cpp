#include <gtest/gtest.h>

#include "app/extensions/queue_call_model_helper.h"
#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

class QueueCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    }
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
};

constexpr const char* kQueueLog = R"({
  "user_call_data_id": "ucd-1", "interaction_id": "int-1", "queue_id": "q-1", "queue_name": "Support",
  "queue_number": "2025550100", "is_missed_call": false, "dequeue_time": 12, "wait_time": 30,
  "user_name": "Ann Lee", "user_number": "2025550111", "contact_name": "Bo Ray", "contact_number": "2025550123",
  "duration": 65, "call_id": "call-1", "vennari_user_id": "u-1", "is_recorded": true, "recording_duration": 60.5,
  "contact_id": "c-9", "category_id": "cat-1", "category_name": "Sales", "consent_granted": false,
  "device_type": "deskphone", "vmdrop_duration": 14, "vm_storage_url": "s3://vm/1",
  "created_on": "2024-03-05 19:07:00.123000", "answered_on": "2024-03-05 19:07:05.000"})";

TEST_F(QueueCallTest, LogToModelToEntity) {
    const QueueCallModel m = toQueueCallModel(Json::parse(kQueueLog));
    // A six-digit fraction ending in three zeros is a UTC time with milliseconds.
    EXPECT_EQ(m.createdAt, *parseDateTime("2024-03-05T19:07:00.123Z"));
    EXPECT_EQ(m.dateTime, "2024-03-05 19:07:05.Z");
    EXPECT_EQ(m.waitTime, 12);
    EXPECT_EQ(m.queueNumber, "(202) 555-0100");
    EXPECT_EQ(m.status, "COMPLETED");
    const Json j = m.toJson();
    ASSERT_EQ(j.size(), 28u);
    EXPECT_EQ(j.begin().key(), "id");
    EXPECT_EQ(j["createdAt"], "2024-03-05T19:07:00.123Z");
    EXPECT_EQ((--j.end()).key(), "consentGranted");

    const QueueCall q = m.toEntity();
    EXPECT_EQ(q.createdAtId, "int-1");
    EXPECT_EQ(q.agentName, "Ann Lee");
    EXPECT_EQ(q.agentNumber, "(202) 555-0111");
    EXPECT_EQ(q.contactId, "c-9");
    EXPECT_EQ(q.contactName, "Bo Ray");
    EXPECT_EQ(q.contactNumber, "(202) 555-0123");
    EXPECT_EQ(q.waitTime, 12.0);
    EXPECT_EQ(q, m.toEntity());
    EXPECT_FALSE(q.isMissed());
}

TEST_F(QueueCallTest, TimeFallbacks) {
    // A non-zero microsecond part takes the fallback, which reads the service's time as UTC
    // (the test's zone is five hours behind: read as local time it would move by five hours).
    const QueueCallModel micro =
        toQueueCallModel(Json{{"created_on", "2024-03-05 14:07:00.123456"}});
    EXPECT_EQ(micro.createdAt, *parseDateTime("2024-03-05T14:07:00.123456Z"));
    const QueueCallModel offset =
        toQueueCallModel(Json{{"created_on", "2024-03-05 14:07:00.123456+01:00"}});
    EXPECT_EQ(offset.createdAt, *parseDateTime("2024-03-05T13:07:00.123456Z"));
    EXPECT_TRUE(hasMicrosecondInformation("2024-03-05 14:07:00.123456"));
    EXPECT_FALSE(hasMicrosecondInformation("2024-03-05 14:07:00.123000"));
    EXPECT_FALSE(hasMicrosecondInformation("not a time"));
    const QueueCallModel bare = toQueueCallModel(Json::object());
    EXPECT_EQ(bare.dateTime.back(), 'Z');  // now, in UTC
    EXPECT_EQ(bare.waitTime, 0);
    EXPECT_EQ(bare.id, std::nullopt);
    const QueueCallModel broken = toQueueCallModel(Json{{"created_on", "garbage"}});
    EXPECT_EQ(broken.dateTime.back(), 'Z');
    EXPECT_EQ(toQueueCallModel(Json{{"wait_time", 30}}).waitTime, 30);
    EXPECT_EQ(toQueueCallModel(Json{{"interaction_id", "int-7"}}).id, "int-7");
}

TEST_F(QueueCallTest, EntityFallbackNames) {
    QueueCallModel m;
    m.agentName = "";
    m.contactName = "";
    const QueueCall q = m.toEntity();
    EXPECT_EQ(q.agentName, "Unknown");
    EXPECT_EQ(q.contactName, "Unknown");
    EXPECT_EQ(q.contactId, "");
    m.contactName = "Cy";
    EXPECT_EQ(m.toEntity().contactName, "Cy");
    QueueCall missed = q;
    missed.status = "missed";
    EXPECT_FALSE(missed.isMissed());
}

TEST_F(QueueCallTest, QueueLogAsHistoryCall) {
    Json log = Json::parse(kQueueLog);
    const Call answered = queueCallToCall(log);
    EXPECT_EQ(answered.typeName, "queueLogs");
    EXPECT_EQ(answered.direction, "INBOUND");
    EXPECT_EQ(answered.callerName, "Ann Lee");
    EXPECT_EQ(answered.callerPhoneNumber, "2025550111");  // not formatted here
    EXPECT_EQ(answered.calleeName, "Bo Ray");
    EXPECT_EQ(answered.voicemailInfoDuration, "14");
    EXPECT_EQ(answered.vmRecordingUrl, "s3://vm/1");
    EXPECT_EQ(answered.phoneType, "deskphone");
    EXPECT_EQ(answered.createdAtId,
              std::to_string(answered.createdAt.time_since_epoch().count()) + "int-1");
    EXPECT_TRUE(answered.isQueueCall());
    log["is_missed_call"] = true;
    log.erase("vmdrop_duration");
    const Call missed = queueCallToCall(log);
    EXPECT_EQ(missed.status, "MISSED");
    EXPECT_EQ(missed.callerName, "Bo Ray");
    EXPECT_EQ(missed.callerPhoneNumber, "2025550123");
    EXPECT_EQ(missed.voicemailInfoDuration, "null");
}

}  // namespace
}  // namespace vennari
