/*
 * Gives live-call events to LiveFeedUtility and checks the flat LiveFeed that comes out. The tests
 * parse one shared event and change only the fields their case needs. Ordinary events go through
 * toLiveFeed, which may return nothing, while attended transfers have their own conversion that
 * returns a feed directly and takes several values from other places in the event.
 */
#include "app/extensions/live_feed_utility.h"

#include <gtest/gtest.h>

#include "app/utils/phone_number_formatter.h"

namespace vennari {
namespace {

// Phone numbers are formatted with a locale from a static source, so each test sets it to en-US
// and clears it again afterwards.
class LiveFeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        PhoneNumberFormatter::setSourceLocaleProvider([] { return "en-US"; });
    }
    void TearDown() override { PhoneNumberFormatter::setSourceLocaleProvider(nullptr); }
};

// A live-call event of an external inbound call, as the subscription delivers it.
constexpr const char* kEvent = R"({
  "eventType": "call_answered", "userId": "u-1", "direction": "inbound", "callType": "Direct",
  "userCallDataId": "ucd-1", "action": "monitor", "destCallId": "d-1", "managerId": "m-1", "mode": "listen",
  "response": 200, "device": {"type": "softphone", "phoneType": "webrtc"},
  "vennariMetadata": {"first_last_name": "Ann Lee", "default_outbound_caller_id": "+12025550100", "role": "SUPERVISOR",
    "teams": [{"id": "t-1", "supervisorId": "s-1"}, {"id": "t-2", "supervisorId": "s-2"}],
    "supervised_teams": [{"id": "t-9"}],
    "call_and_sms_logs_access": {"accessType": "TEAM", "userIds": ["u-1", "u-2"]}},
  "contact": {"data": {"contacts": [null, {"contactId": "c-1", "contactName": "Bo Ray"}]}},
  "callData": {"callId": "call-1", "callScope": "external", "numberFrom": "2025550123", "numberTo": "1001",
    "nameFrom": "BO RAY", "nameTo": "Ann", "duration": 30, "createdOn": "2024-03-05T19:07:00.000000",
    "answeredOn": "2024-03-05T19:07:05.000000", "campaignId": 42, "fromTransfer": 1}})";

TEST_F(LiveFeedTest, ExternalInboundCall) {
    const auto feed = LiveFeedUtility::toLiveFeed(Json::parse(kEvent));
    ASSERT_TRUE(feed);
    // The call id and the direction are joined without a separator.
    EXPECT_EQ(feed->callIdDirection, "call-1inbound");
    EXPECT_EQ(feed->status, "call_answered");
    EXPECT_EQ(feed->createdAt, *parseDateTime("2024-03-05T19:07:00Z"));
    // The user's name comes from the metadata, not from nameTo, which says only "Ann".
    EXPECT_EQ(feed->callerName, "Ann Lee");
    EXPECT_EQ(feed->callerPhoneNumber, "Ext: 1001");  // the number called, for an inbound call
    EXPECT_EQ(feed->calleeName, "Bo Ray");            // the event's first contact
    EXPECT_EQ(feed->calleePhoneNumber, "(202) 555-0123");
    EXPECT_EQ(feed->contactId, "c-1");
    // The event carries the campaign id as a number, and the feed turns it into text.
    EXPECT_EQ(feed->campaignId, "42");
    // These are the supervisorId values of the teams, not the team ids, and supervised_teams plays
    // no part.
    EXPECT_EQ(feed->teamSupervisors, (std::vector<std::string>{"s-1", "s-2"}));
    EXPECT_EQ(feed->selectedUsers, (std::vector<std::string>{"u-1", "u-2"}));
    EXPECT_EQ(feed->userDDI, "+1 (202) 555-0100");
    EXPECT_EQ(feed->isMissed, 0);
    EXPECT_EQ(feed->queueCallExtension, std::nullopt);
    const Json j = feed->toJson();
    // The key count and the first and last key fix the shape of the written feed, so a new key
    // needs a change here.
    EXPECT_EQ(j.size(), 38u);
    EXPECT_EQ(j.begin().key(), "callId");
    EXPECT_EQ((--j.end()).key(), "userDDI");
    EXPECT_EQ(j["createdAt"], "2024-03-05T19:07:00.000Z");
    EXPECT_EQ(j["cdrCallId"], "ucd-1");
    EXPECT_EQ(j["response"], 200);
}

TEST_F(LiveFeedTest, EdgeCases) {
    // An event type alone gives no feed. The next event lacks a type but has a direction and call
    // data, and it becomes a feed with the status call_ended.
    EXPECT_FALSE(LiveFeedUtility::toLiveFeed(Json{{"eventType", "call_ended"}}));
    const Json upper = {{"direction", "INBOUND"},
                        {"callData", {{"numberFrom", "2025550123"}, {"numberTo", "2025550199"}}}};
    const auto f = LiveFeedUtility::toLiveFeed(upper);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->status, "call_ended");
    // Upper case is inbound too: the numbers stand as for "inbound".
    EXPECT_EQ(f->callerPhoneNumber, "(202) 555-0199");
    EXPECT_EQ(f->calleePhoneNumber, "(202) 555-0123");
    EXPECT_EQ(f->userRole, "AGENT");
    EXPECT_FALSE(f->callerName);
    // Without an outbound caller id the number is empty, and only the prefix of the extension form
    // remains.
    EXPECT_EQ(f->userDDI, "Ext: ");
    EXPECT_FALSE(f->teamSupervisors);
    EXPECT_TRUE(f->isCompleted());
    EXPECT_FALSE(f->isMissedCall());

    Json queued = Json::parse(kEvent);
    queued["eventType"] = "call_initiated";
    queued["callType"] = "Queue";
    queued["callData"]["interactionId"] = "int-1";
    queued["callData"]["interactionRoutingPhoneNumber"] = "2025550177";
    queued["callData"]["queueName"] = "Support";
    // The braces make an array holding one null, not a null value.
    queued["contact"]["data"]["contacts"] = {nullptr};
    const auto q = LiveFeedUtility::toLiveFeed(queued);
    // For a queue call the queue's name and routing number take the place of the user's name and
    // the number called.
    EXPECT_EQ(q->callerName, "Support");
    EXPECT_EQ(q->callerPhoneNumber, "(202) 555-0177");
    EXPECT_EQ(q->queueCallExtension, "(202) 555-0177");
    EXPECT_EQ(q->calleeName, "BO RAY");  // only null contacts: the name the call carries
    EXPECT_FALSE(q->contactId);
    EXPECT_FALSE(LiveFeedUtility::firstContact(queued));

    Json badTime = Json::parse(kEvent);
    badTime["callData"]["createdOn"] = "soon";
    const auto bt = LiveFeedUtility::toLiveFeed(badTime);
    // An unreadable creation time takes the answer time, here 19:07:05.
    EXPECT_EQ(bt->createdAt, bt->answeredAt);
    Json nullTeam = Json::parse(kEvent);
    // A null entry is skipped among the contacts, but among the teams it makes the whole
    // conversion fail.
    nullTeam["vennariMetadata"]["teams"] = {nullptr};
    EXPECT_THROW(LiveFeedUtility::toLiveFeed(nullTeam), JsonConversionError);
}

TEST_F(LiveFeedTest, AttendedTransfer) {
    Json e = Json::parse(kEvent);
    e.erase("eventType");
    // A transfer has a single event time that fills both createdAt and answeredAt; the 19:07:05 in
    // the call data is not used.
    e["eventDateTime"] = "2024-03-05T19:07:00.000000";
    e["contactName"] = "Bo Ray";
    e["fromNumber"] = "+442079460123";
    const LiveFeed f = LiveFeedUtility::attendedTransferToLiveFeedCall(e);
    // The event type was removed above, so this status comes from the conversion itself.
    EXPECT_EQ(f.status, "transfer_complete_outcome");
    EXPECT_EQ(f.createdAt, f.answeredAt);
    EXPECT_EQ(f.createdAt, *parseDateTime("2024-03-05T19:07:00Z"));
    EXPECT_EQ(f.callerName, "Ann Lee");
    // The caller's number is the default outbound caller id here, not the 1001 that toLiveFeed
    // shows for the same event.
    EXPECT_EQ(f.callerPhoneNumber, "+1 (202) 555-0100");
    EXPECT_EQ(f.calleePhoneNumber, "+44 207 946 0123");
    // The call data still says external, yet the transfer feed is internal.
    EXPECT_EQ(f.callScope, "internal");
    // Here the ids of supervised_teams are used, unlike in toLiveFeed, which reads the supervisors
    // of teams.
    EXPECT_EQ(f.teamSupervisors, std::vector<std::string>{"t-9"});
    // The call data has a duration of 30, but a transfer feed leaves it unset.
    EXPECT_FALSE(f.duration);
    EXPECT_FALSE(f.queueName);
    EXPECT_FALSE(f.userDDI);
}

}  // namespace
}  // namespace vennari
