#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"

// The reading and writing rules where the record types depart from the plain case or where a wrong
// value must fail the whole record: one table of input and outcome per type family.
namespace vennari::graphql {
namespace {

// "TypeError", "FormatError: <message>" or the toJson text; both readers must give the same.
template <class T>
std::string outcome(const std::string& text) {
    const auto run = [&](auto decode) -> std::string {
        try {
            return decode().toJson().dump();
        } catch (const TypeError&) {
            return "TypeError";
        } catch (const FormatError& e) {
            return std::string("FormatError: ") + e.what();
        }
    };
    const std::string viaValue = run([&] { return T::fromJson(Json::parse(text)); });
    const std::string viaBytes = run([&] { return decodeRecord<T>(text); });
    EXPECT_EQ(viaValue, viaBytes) << text;
    return viaValue;
}

struct Case {
    std::function<std::string(const std::string&)> decode;
    std::string input;
    std::string expected;  // empty: written back unchanged
};

void runCases(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(c.decode(c.input), c.expected.empty() ? Json::parse(c.input).dump() : c.expected);
    }
}

constexpr const char* kType = "TypeError";

TEST(RecordRules, UserAndItsRecords) {
    const std::string user =
        R"({"__typename":"User","id":"u1","firstName":"Ada","lastName":"L","email":"a@example.com",)"
        R"("role":"ADMIN","extension":"201","createdAt":"2024-05-01T10:20:30.123Z",)"
        R"("updatedAt":"2024-05-02T10:20:30.123Z")";
    runCases({
        // Absent required lists become empty and are written; an absent optional list stays absent.
        {outcome<User>, user + "}",
         R"({"__typename":"User","id":"u1","firstName":"Ada","lastName":"L","email":"a@example.com",)"
         R"("role":{"value":"ADMIN"},"extension":"201","phoneNumbers":[],"createdAt":"2024-05-01T10:20:30.123Z",)"
         R"("updatedAt":"2024-05-02T10:20:30.123Z","credentials":[]})"},
        {outcome<User>, user + R"(,"phoneNumbers":[null]})", kType},
        {outcome<User>, user + R"(,"teamIds":["t1",null],"teams":[{"__typename":"Team","id":"t1"}]})", kType},
        {outcome<User>, user + R"(,"role":null})", "FormatError: Invalid JSON for enum: null"},
        {outcome<User>, user + R"(,"email":null})", kType},
        {outcome<User>, user + R"(,"sipCredentials":{"username":"s"}})", kType},
        // A DDI update event: only the three texts; __typename and errors are not kept.
        {outcome<MutationUserResult>,
         R"({"__typename":"MutationUserResult","id":"u1","customerId":"c1","defaultOutboundCallerId":"+4420","errors":[]})",
         R"({"id":"u1","customerId":"c1","defaultOutboundCallerId":"+4420"})"},
        {outcome<PhoneNumber>,
         R"({"id":"p","active":true,"number":"+1","routingType":"QUEUE","createdAt":"2024-05-01T10:20:30.123Z","updatedAt":"soon"})",
         R"({"id":"p","active":true,"number":"+1","routingType":{"value":"QUEUE"},"createdAt":"2024-05-01T10:20:30.123Z"})"},
        {outcome<PhoneNumber>, R"({"id":"p","active":true,"number":"+1","createdAt":"2024-05-01T10:20:30.123Z"})",
         "FormatError: Invalid JSON for enum: null"},
        {outcome<Product>, R"({"createdAtUtc":"yesterday-ish","updatedAtUtc":"2024-05-01 10:20"})", ""},
        {outcome<Credentials>, R"({"deviceType":"nokia"})", R"({"deviceType":{"value":"Unknown"}})"},
        {outcome<Credentials>, R"({"deviceType":{"value":"Unknown"},"urls":["a",null]})", ""},
        {outcome<National>, R"({"allowanceValue":1000})", kType},
    });
}

TEST(RecordRules, UserUpdatedAtReadsAsNowAndIsWrittenEvenWhenNull) {
    const auto user = User::fromJson(Json::parse(
        R"({"__typename":"User","id":"u1","firstName":"A","lastName":"L","email":"e","role":"USER","extension":"1"})"));
    ASSERT_TRUE(user.updatedAt.has_value());
    const Json written = user.toJson();
    // Defaults are local times, written without a zone.
    EXPECT_EQ(written["createdAt"].get<std::string>().back() != 'Z', true);
    EXPECT_EQ(written["updatedAt"].get<std::string>().back() != 'Z', true);
    User built = user;
    built.updatedAt.reset();
    EXPECT_TRUE(built.toJson().contains("updatedAt"));
    EXPECT_TRUE(built.toJson()["updatedAt"].is_null());
    PhoneNumber number = PhoneNumber::fromJson(Json::parse(R"({"id":"p","active":true,"number":"1","routingType":"QUEUE"})"));
    EXPECT_FALSE(number.updatedAt.has_value());
    EXPECT_FALSE(number.toJson().contains("updatedAt"));
}

TEST(RecordRules, UserSettings) {
    runCases({
        {outcome<UserSettings>, "{}", ""},
        {outcome<UserSettings>, R"({"callRecording":{}})", kType},
        {outcome<UserSettings>, R"({"callRecording":null})", "{}"},
        {outcome<UserSettings>, R"({"callRecording":{"enabled":"true"}})", kType},
        {outcome<UserSettings>, R"({"alwaysForward":{"type":"TEAM"}})", kType},
        {outcome<UserSettings>, R"({"ifBusyForward":{"enabled":false}})", ""},
        {outcome<UserSettings>, R"({"callPreferences":{"enabled":true,"wrapUpTime":30.0}})", kType},
        {outcome<UserSettings>, R"({"ifNoAnswerForward":{"enabled":true,"waitingTime":20}})", kType},
        {outcome<UserSettings>, R"({"userRingTime":30})", kType},
        {outcome<UserSettings>, R"({"callFeedbackPrompt":{"showFeedbackLater":true}})", kType},
        {outcome<UserSettings>, R"({"crmOpenDeeplinkWhenCallingInSoftphoneV2":{},"voicemailDrop":{},"callFeedbackPrompt":{}})", ""},
        {outcome<UserSettings>, R"({"smsNumbers":["+1",null]})", ""},
        {outcome<UserSettings>, R"({"trustedList":["+1",null]})", kType},
        {outcome<UserSettings>, R"({"exceptionList":[null]})", kType},
        {outcome<UserSettings>, R"({"accessToOthersActivityHistory":"TEAM_LEVEL_ACCESS"})",
         R"({"accessToOthersActivityHistory":{"value":"TEAM_LEVEL_ACCESS"}})"},
        {outcome<UserSettings>, R"({"role":7})", "FormatError: Invalid JSON for enum: 7"},
    });
}

// An integral literal in a Double field reads as the double; a double in an Int field fails.
TEST(RecordRules, NumberKinds) {
    runCases({
        {outcome<TranscribedSentence>, R"({"end":5,"start":1.5,"text":"hi"})", R"({"end":5.0,"start":1.5,"text":"hi"})"},
        {outcome<ListUserVoiceMailDrop>, R"({"fileName":"f","vdRefKey":"k","accountId":"a","length":12})",
         R"({"fileName":"f","vdRefKey":"k","accountId":"a","length":12.0})"},
        {outcome<CallSummaryAiInsightsSentiment>, R"({"score":2.5})", kType},
        {outcome<VoicemailPage>, R"({"count":3.0})", kType},
        {outcome<VoicemailPage>, R"({"nextId":"n"})", kType},
        {outcome<VoicemailPage>, R"({"count":3})", ""},
        {outcome<TranscribedSentence>, R"({"end":"5"})", kType},
    });
}

// Events keep times as text and flags as integers; nothing in them is required.
TEST(RecordRules, LiveCallEventsAndLists) {
    runCases({
        {outcome<LiveCallResult>, "{}", ""},
        {outcome<LiveCallResult>, R"({"eventDateTime":"not a time","team":[null,{}]})", ""},
        {outcome<LiveCallData>, R"({"isMissed":1,"answeredOn":"2024-05-01 10:20:30"})", R"({"answeredOn":"2024-05-01 10:20:30","isMissed":1})"},
        {outcome<LiveCallData>, R"({"isMissed":true})", kType},
        {outcome<LiveCallData>, R"({"campaignId":"12"})", kType},
        {outcome<LiveCallsResult>, R"({"items":[null],"totalCount":1})", ""},
        {outcome<LiveCallsResult>, R"({"items":[{"callId":"c"}]})", kType},
        {outcome<CallParticipantResult>, R"({"direction":"INBOUND","transfered":true})", ""},
    });
}

TEST(RecordRules, HistoryLists) {
    runCases({
        {outcome<CallLogsListResult>, R"({"items":[null,{"id":"a"}],"totalCount":2,"errors":[null]})", ""},
        {outcome<CallLogsListResult>, R"({"items":{"id":"a"}})", kType},
        {outcome<QueueLogsResult>, R"({"items":[{"active_agents":["a",null]}]})", ""},
        // Report rows are AWSJSON: an object or its text is read, each row is written as text.
        {outcome<ReportResult>, R"({"data":[{"a":1},null,"{\"b\":2}"]})", R"({"data":["{\"a\":1}",null,"{\"b\":2}"]})"},
    });
}

TEST(RecordRules, ThreadsMessagesAndVoicemail) {
    runCases({
        {outcome<MutationDeleteChannelMessagesResult>, R"({"messageIds":["a",null]})", ""},
        {outcome<DeleteChannelMessagesResultValue>, R"({"messageIds":["a",null]})", kType},
        {outcome<UpdateReadStatusSource>, R"({"channelId":"c","messageIds":null,"isRead":true})",
         R"({"channelId":"c","messageIds":[],"isRead":true})"},
        {outcome<VoicemailLinkFragment>, "{}", kType},
        // An AWSJSON object read from the bytes, nested arrays and objects included.
        {outcome<PublishChannelMessageInfo>, R"({"trackingIds":{"a":[1,{"b":null}]}})",
         R"({"trackingIds":"{\"a\":[1,{\"b\":null}]}"})"},
        {outcome<CreateCallCategory>, R"({"message":"lower","Message":"upper"})", R"({"Message":"upper"})"},
    });
}

TEST(RecordRules, OutcomeWrappers) {
    runCases({
        {outcome<UserPresenceStatusResult>, R"({"__typename":"R","success":true})", ""},
        {outcome<UserPresenceStatusResult>, R"({"__typename":"R"})", kType},
        {outcome<MutationUploadUserImageResult>, R"({"__typename":"X","success":true})", R"({"success":true})"},
        {outcome<MutationPresignedUrlResult>, R"({"success":true,"value":{"url":"u"}})", kType},
        {outcome<MutationNoteResult>, R"({"__typename":"M","success":false,"errors":[null]})", kType},
        // The update and delete drop results write errors before success.
        {outcome<MutationDeleteVoicemailDropResult>,
         R"({"__typename":"M","success":true,"errors":[],"value":{"isDeleted":true}})",
         R"({"__typename":"M","errors":[],"success":true,"value":{"isDeleted":true}})"},
        {outcome<MutationCreateVoicemailDropResult>,
         R"({"__typename":"M","errors":[],"success":true,"value":{"vdRefKey":"k"}})",
         R"({"__typename":"M","success":true,"errors":[],"value":{"vdRefKey":"k"}})"},
        {outcome<MutationDeleteVoicemailDropResult>, R"({"__typename":"M","success":true,"value":{}})", kType},
        {outcome<MutationTTSResult>, R"({"value":{"url":"u"}})", ""},
        {outcome<CreateAutonoteResult>, R"({"__typename":"C","success":false})", kType},
    });
}

TEST(RecordRules, ContactsCampaignsAndPlaces) {
    runCases({
        {outcome<ContactsWithFiltersResult>, R"({"total":0})", R"({"total":0,"contacts":[]})"},
        {outcome<ContactsWithFiltersResult>, R"({"contacts":[null]})", kType},
        {outcome<NonCrmUpsertContactResult>, R"({"successIds":["a",null]})", ""},
        {outcome<CampaignCallListResult>, R"({"totalCount":0,"limit":10,"offset":0})",
         R"({"data":[],"totalCount":0,"limit":10,"offset":0})"},
        {outcome<CampaignCallListResult>, R"({"data":[],"limit":10,"offset":0})", kType},
        {outcome<SearchSuggestionResponse>, "{}", R"({"Results":[]})"},
        {outcome<SearchSuggestionResponse>, R"({"Results":[null]})", ""},
        {outcome<SearchSummaryResult>, R"({"text":"x","MaxResults":5,"DataSource":"d"})", kType},
    });
}

}  // namespace
}  // namespace vennari::graphql
