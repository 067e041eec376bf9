/*
 * Checks the JSON reading and writing of voicemails, campaigns, upcoming contacts and historical
 * summaries. Much of it concerns how strictly numbers are read, since the types differ: a
 * voicemail duration is truncated, a campaign retry count must be an integer, and a speaker given
 * as 0.0 is accepted. Expected output is compared as dumped text, which fixes the key order and
 * tells 30 from 30.0. Required fields are checked by removing them from a valid fixture.
 */
#include <gtest/gtest.h>

#include "app/entities/models/campaign.h"
#include "app/entities/models/historical_summary.h"
#include "app/entities/models/voicemail.h"

namespace vennari {
namespace {

// The fixture contains each key that is written, in order, with null for the unset ones, because a
// voicemail keeps such keys.
constexpr const char* kVoicemail =
    R"({"id": "vm-1", "userId": "u-1", "customerId": "cust-1", "isRead": null,
  "isDeleted": false, "callerId": "+12025550123", "callerIdName": "BO RAY", "number": "2025550123",
  "numberName": "Bo", "emailSent": 1, "emailError": 0, "accessKey": "k", "storageId": "s-1", "transcribed": true,
  "fileSize": 2048, "duration": 12, "transcribedText": "call me", "enabled": null, "text": null, "type": null,
  "audioLink": null, "voicemailToEmailAble": null, "createdAt": "2024-03-05T19:07:00.000Z",
  "updatedAt": "2024-03-05T19:08:00.000Z", "contactMapping": {"contactId": "c-1", "contactName": "Bo Ray"}})";

TEST(VoicemailTest, JsonFixtureRoundTrip) {
    const Json fixture = Json::parse(kVoicemail);
    const Voicemail v = Voicemail::fromJson(fixture);
    EXPECT_EQ(v.toJson().dump(), fixture.dump());
    EXPECT_EQ(Voicemail::fromJson(v.toJson()), v);
    EXPECT_EQ(v.getContactName(), (NameParts{"Bo", "Ray"}));
}

TEST(VoicemailTest, RequiredFieldsAndTruncation) {
    Json j = Json::parse(kVoicemail);
    // A real number within range is truncated toward zero, so 12.9 seconds becomes 12 and not 13.
    j["duration"] = 12.9;
    EXPECT_EQ(Voicemail::fromJson(j).duration, 12);
    // A real number past the 64-bit range is refused, not converted.
    for (const char* huge : {"1e19", "-1e19", "7.8e81"}) {
        Json big = Json::parse(kVoicemail);
        big["duration"] = Json::parse(huge);
        EXPECT_THROW(Voicemail::fromJson(big), JsonConversionError) << huge;
    }
    // This value is close to the lower limit but inside it, and a double holds it exactly, so the
    // result can be compared for equality.
    j["duration"] = -9.2e18;
    EXPECT_EQ(Voicemail::fromJson(j).duration, std::int64_t(-9200000000000000000));
    // Each round parses a new copy, so exactly one key is missing at a time and the error can be
    // traced to it.
    for (const char* key : {"id", "userId", "customerId", "duration", "createdAt", "updatedAt"}) {
        Json missing = Json::parse(kVoicemail);
        missing.erase(key);
        EXPECT_THROW(Voicemail::fromJson(missing), JsonConversionError) << key;
    }
    Json nullDate = Json::parse(kVoicemail);
    // For a required date, null is refused just like a missing key.
    nullDate["createdAt"] = nullptr;
    EXPECT_THROW(Voicemail::fromJson(nullDate), JsonConversionError);
}

TEST(VoicemailTest, ReadFlagCopyAndNames) {
    Voicemail v = Voicemail::fromJson(Json::parse(kVoicemail));
    // The fixture's isRead is null, and a copy made without an argument turns that into false. A
    // flag that is already true is kept.
    EXPECT_EQ(v.copyWith().isRead, false);
    EXPECT_EQ(v.copyWith(true).isRead, true);
    v.isRead = true;
    EXPECT_EQ(v.copyWith().isRead, true);
    v.contactMapping = ContactMapping{"c-1", "Ann"};
    // A contact name of one word gives "Unknown" here, whereas Thread keeps a single word as the
    // first name.
    EXPECT_EQ(v.getContactName(), (NameParts{"Unknown", ""}));
    // Runs of spaces count as one separator, and words after the second are dropped.
    v.contactMapping = ContactMapping{"c-1", "  Ann  Lee   Smith "};
    EXPECT_EQ(v.getContactName(), (NameParts{"Ann", "Lee"}));
    v.contactMapping.reset();
    EXPECT_EQ(v.getContactName(), (NameParts{"Unknown", ""}));
}

TEST(CampaignTest, NumbersAndRoundTrip) {
    const Json in = Json::parse(
        R"({"campaignName": "Spring", "createdAt": "2024-03-05T19:07:00Z", "wrapUpTime": 30,
      "maxBusyRetries": 2, "startDate": "2024-03-01", "active": true})");
    const Campaign c = Campaign::fromJson(in);
    EXPECT_EQ(c.wrapUpTime, 30.0);
    const Json out = c.toJson();
    // Six keys were read, but all 25 are written, with null for the unset ones.
    EXPECT_EQ(out.size(), 25u);
    // wrapUpTime is held as a real number, so the 30 that was read is written as 30.0, while
    // maxBusyRetries stays the integer 2.
    EXPECT_EQ(out.dump(),
              Json::parse(R"({"campaignId": null, "campaignName": "Spring", "groupId": null,
      "active": true, "wrapUpTime": 30.0, "maxBusyRetries": 2, "maxNoAnswerRetries": null,
      "maxVoicemailRetries": null, "maxRingingTime": null, "busyRetryInterval": null, "voicemailRetryInterval": null,
      "noAnswerRetryInterval": null, "ddi": null, "prioritizeUncalled": null, "startDate": "2024-03-01",
      "endDate": null, "description": null, "isDeleted": null, "isDraft": null, "agentCount": null,
      "contactCount": null, "priority": null, "createdAt": "2024-03-05T19:07:00.000Z", "updatedAt": null,
      "deletedAt": null})")
                  .dump());
    EXPECT_EQ(Campaign::fromJson(out), c);
    Campaign dated = c;
    // Half a second survives the round trip, so the fraction is not lost in writing.
    dated.updatedAt = *parseDateTime("2024-03-06T08:00:00.5Z");
    EXPECT_EQ(Campaign::fromJson(dated.toJson()), dated);
    Json real = in;
    // A retry count of 2.0 is refused although its value is whole; a voicemail duration would be
    // truncated instead.
    real["maxBusyRetries"] = 2.0;
    EXPECT_THROW(Campaign::fromJson(real), JsonConversionError);
    EXPECT_THROW(Campaign::fromJson(Json{{"createdAt", "2024-03-05"}}), JsonConversionError);
}

TEST(CampaignTest, UpcomingContactJson) {
    UpcomingContactFields f{
        .contactId = "c-1", .primaryNumber = "+1202", .groupId = "g-1", .outcome = "pending"};
    // Seven keys are written: the retry counters appear even at zero, and the three optional texts
    // are left out until they are set, which makes ten below.
    EXPECT_EQ(upcomingContactJson(f).dump(),
              R"({"contactId":"c-1","primaryNumber":"+1202","groupId":"g-1",)"
              R"("busyRetries":0,"noAnswerRetries":0,"voicemailRetries":0,"outcome":"pending"})");
    f.lastDialled = "2024-03-05";
    f.contactName = "Ann";
    f.lastAssignedAgentId = "u-1";
    EXPECT_EQ(upcomingContactJson(f).size(), 10u);
}

TEST(HistoricalSummaryTest, EmbeddedParagraphs) {
    // The value of paragraphs is a text that itself holds JSON, so it is parsed in a second step.
    const Json in = {
        {"status", {{"value", "COMPLETED"}}},
        {"summary", "Talked"},
        {"agent", {{"firstName", "Ann"}}},
        {"duration", 65},
        {"createdAt", "2024-03-05T19:07:00Z"},
        {"paragraphs",
         R"([{"end": 3.5, "start": 0, "speaker": 1, "num_words": 4, "sentences": [{"start": 0, "end": 3.5, "text": "Hi there"}, null]},
           {"end": 6, "start": 3.5, "speaker": 0.0, "num_words": 2}])"}};
    const HistoricalSummary s = HistoricalSummary::fromJson(in);
    ASSERT_EQ(s.paragraphs.size(), 2u);
    EXPECT_EQ(s.paragraphs[0].sentences->at(0)->text, "Hi there");
    // A null sentence is kept as an empty entry, so the others keep their positions, and each
    // entry has to be tested before use.
    EXPECT_FALSE(s.paragraphs[0].sentences->at(1));
    EXPECT_EQ(s.paragraphs[1].speaker, 0);
    // Paragraphs are written as a real list, not as the embedded text they were read from.
    // createdAt is passed through as text, so no milliseconds are added.
    EXPECT_EQ(s.toJson().dump(),
              Json::parse(R"({"status": {"value": "COMPLETED"}, "summary": "Talked",
      "agent": {"firstName": "Ann", "lastName": null}, "vennariUserId": null, "id": null,
      "localCallerIdNumber": null, "remoteCallerIdNumber": null, "recordingId": null, "duration": 65,
      "createdAt": "2024-03-05T19:07:00Z", "paragraphs": [
        {"end": 3.5, "start": 0.0, "speaker": 1, "num_words": 4, "sentences": [{"start": 0.0, "end": 3.5, "text": "Hi there"}, null]},
        {"end": 6.0, "start": 3.5, "speaker": 0, "num_words": 2, "sentences": null}]})")
                  .dump());
    Json listed = in;
    // A list in place of the embedded text is refused, even an empty one, so the output of toJson
    // cannot be read back by fromJson.
    listed["paragraphs"] = Json::array();
    EXPECT_THROW(HistoricalSummary::fromJson(listed), JsonConversionError);
    Json broken = in;
    broken["paragraphs"] = "[{";
    EXPECT_THROW(HistoricalSummary::fromJson(broken), JsonConversionError);
    const HistoricalSummary bare = HistoricalSummary::fromJson(Json::object());
    // A missing createdAt becomes the text "null" and missing paragraphs give an empty list;
    // neither is an error.
    EXPECT_EQ(bare.createdAt, "null");
    EXPECT_TRUE(bare.paragraphs.empty());
}

}  // namespace
}  // namespace vennari
