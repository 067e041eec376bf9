/*
 * Feeds small JSON texts to the record types and compares what comes out with an expected text.
 * ruleOutcome reads each text twice, through the general Json value and straight from the bytes,
 * and folds a rewritten record or a decoding error into one string. runRuleCases walks a table of
 * such cases, and a row picks its record type by naming a ruleOutcome instantiation. One test
 * works without a table, because times that default to the current moment have no fixed text to
 * expect.
 */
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
std::string ruleOutcome(const std::string& text) {
    // Decoding and toJson both run inside the try, so an error from either step becomes the
    // outcome text. Exceptions of other types are not translated and leave ruleOutcome.
    const auto run = [&](auto decode) -> std::string {
        try {
            return decode().toJson().dump();
        } catch (const TypeError&) {
            // The message is dropped here, so the two readers need to agree only on the kind of
            // error. For a FormatError the message is part of the outcome and has to match as
            // well.
            return "TypeError";
        } catch (const FormatError& e) {
            return std::string("FormatError: ") + e.what();
        }
    };
    const std::string viaValue = run([&] { return T::fromJson(Json::parse(text)); });
    const std::string viaBytes = run([&] { return decodeRecord<T>(text); });
    // A disagreement is reported with its input and does not stop the run; the caller still
    // compares the general value's outcome with the expected one.
    EXPECT_EQ(viaValue, viaBytes) << text;
    return viaValue;
}

// The std::function gives instantiations for different record types one signature, so a single
// table can mix types.
struct RuleCase {
    std::function<std::string(const std::string&)> decode;
    std::string input;
    std::string expected;  // empty: written back unchanged
};

void runRuleCases(const std::vector<RuleCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Both sides are dumped text, so key order and 5 versus 5.0 count, while spacing in the
        // input does not. A row that should fail must spell out its error, since an empty
        // expectation stands for the input itself.
        EXPECT_EQ(c.decode(c.input), c.expected.empty() ? Json::parse(c.input).dump() : c.expected);
    }
}

// Has to stay equal to the text ruleOutcome returns for a TypeError.
constexpr const char* kTypeError = "TypeError";

TEST(RecordRules, UserAndItsRecords) {
    // Left without its closing brace so that rows can append fields. An appended key that repeats
    // an earlier one wins in both readers: with "role":null added after "role":"ADMIN", the
    // outcome is the enum error for null.
    const std::string user =
        R"({"__typename":"User","id":"u1","firstName":"Ada","lastName":"L","email":"a@example.com",)"
        R"("role":"ADMIN","extension":"201","createdAt":"2024-05-01T10:20:30.123Z",)"
        R"("updatedAt":"2024-05-02T10:20:30.123Z")";
    // An enum reads from a bare name or from its written form {"value":name}, and an unlisted
    // deviceType such as "nokia" becomes Unknown. An absent routingType gives the same error text
    // as an explicit null. A PhoneNumber whose updatedAt is the unreadable "soon" is written
    // without that key, whereas Product hands back its time texts unchanged.
    runRuleCases({
        // Absent required lists become empty and are written; an absent optional list stays absent.
        {ruleOutcome<User>, user + "}",
         R"({"__typename":"User","id":"u1","firstName":"Ada","lastName":"L","email":"a@example.com",)"
         R"("role":{"value":"ADMIN"},"extension":"201","phoneNumbers":[],"createdAt":"2024-05-01T10:20:30.123Z",)"
         R"("updatedAt":"2024-05-02T10:20:30.123Z","credentials":[]})"},
        {ruleOutcome<User>, user + R"(,"phoneNumbers":[null]})", kTypeError},
        {ruleOutcome<User>,
         user + R"(,"teamIds":["t1",null],"teams":[{"__typename":"Team","id":"t1"}]})", kTypeError},
        {ruleOutcome<User>, user + R"(,"role":null})", "FormatError: Invalid JSON for enum: null"},
        {ruleOutcome<User>, user + R"(,"email":null})", kTypeError},
        {ruleOutcome<User>, user + R"(,"sipCredentials":{"username":"s"}})", kTypeError},
        // A DDI update event: only the three texts; __typename and errors are not kept.
        {ruleOutcome<MutationUserResult>,
         R"({"__typename":"MutationUserResult","id":"u1","customerId":"c1","defaultOutboundCallerId":"+4420","errors":[]})",
         R"({"id":"u1","customerId":"c1","defaultOutboundCallerId":"+4420"})"},
        {ruleOutcome<PhoneNumber>,
         R"({"id":"p","active":true,"number":"+1","routingType":"QUEUE","createdAt":"2024-05-01T10:20:30.123Z","updatedAt":"soon"})",
         R"({"id":"p","active":true,"number":"+1","routingType":{"value":"QUEUE"},"createdAt":"2024-05-01T10:20:30.123Z"})"},
        {ruleOutcome<PhoneNumber>,
         R"({"id":"p","active":true,"number":"+1","createdAt":"2024-05-01T10:20:30.123Z"})",
         "FormatError: Invalid JSON for enum: null"},
        {ruleOutcome<Product>,
         R"({"createdAtUtc":"yesterday-ish","updatedAtUtc":"2024-05-01 10:20"})", ""},
        {ruleOutcome<Credentials>, R"({"deviceType":"nokia"})",
         R"({"deviceType":{"value":"Unknown"}})"},
        {ruleOutcome<Credentials>, R"({"deviceType":{"value":"Unknown"},"urls":["a",null]})", ""},
        {ruleOutcome<National>, R"({"allowanceValue":1000})", kTypeError},
    });
}

// The input has no createdAt or updatedAt, so the values depend on the clock; the test therefore
// checks presence and the missing Z suffix instead of a full text.
TEST(RecordRules, UserUpdatedAtReadsAsNowAndIsWrittenEvenWhenNull) {
    const auto user = User::fromJson(Json::parse(
        R"({"__typename":"User","id":"u1","firstName":"A","lastName":"L","email":"e","role":"USER","extension":"1"})"));
    ASSERT_TRUE(user.updatedAt.has_value());
    const Json written = user.toJson();
    // Defaults are local times, written without a zone.
    EXPECT_EQ(written["createdAt"].get<std::string>().back() != 'Z', true);
    EXPECT_EQ(written["updatedAt"].get<std::string>().back() != 'Z', true);
    User built = user;
    // Clearing the field by hand gives a state that reading an absent key does not produce for
    // User. toJson then writes the key with null instead of leaving it out.
    built.updatedAt.reset();
    EXPECT_TRUE(built.toJson().contains("updatedAt"));
    EXPECT_TRUE(built.toJson()["updatedAt"].is_null());
    // PhoneNumber follows the opposite rule for the same key: absent on reading stays absent, and
    // toJson omits it. A change to one type's handling must not be carried over to the other.
    PhoneNumber number = PhoneNumber::fromJson(
        Json::parse(R"({"id":"p","active":true,"number":"1","routingType":"QUEUE"})"));
    EXPECT_FALSE(number.updatedAt.has_value());
    EXPECT_FALSE(number.toJson().contains("updatedAt"));
}

TEST(RecordRules, UserSettings) {
    // A null callRecording counts as absent and is omitted on writing, but an empty object there
    // fails, while voicemailDrop and callFeedbackPrompt accept one. Lists differ too: smsNumbers
    // keeps null items, trustedList and exceptionList reject them. A wrong enum value is quoted in
    // the error, as in the 7 given for role.
    runRuleCases({
        {ruleOutcome<UserSettings>, "{}", ""},
        {ruleOutcome<UserSettings>, R"({"callRecording":{}})", kTypeError},
        {ruleOutcome<UserSettings>, R"({"callRecording":null})", "{}"},
        {ruleOutcome<UserSettings>, R"({"callRecording":{"enabled":"true"}})", kTypeError},
        {ruleOutcome<UserSettings>, R"({"alwaysForward":{"type":"TEAM"}})", kTypeError},
        {ruleOutcome<UserSettings>, R"({"ifBusyForward":{"enabled":false}})", ""},
        {ruleOutcome<UserSettings>, R"({"callPreferences":{"enabled":true,"wrapUpTime":30.0}})",
         kTypeError},
        {ruleOutcome<UserSettings>, R"({"ifNoAnswerForward":{"enabled":true,"waitingTime":20}})",
         kTypeError},
        {ruleOutcome<UserSettings>, R"({"userRingTime":30})", kTypeError},
        {ruleOutcome<UserSettings>, R"({"callFeedbackPrompt":{"showFeedbackLater":true}})",
         kTypeError},
        {ruleOutcome<UserSettings>,
         R"({"crmOpenDeeplinkWhenCallingInSoftphoneV2":{},"voicemailDrop":{},"callFeedbackPrompt":{}})",
         ""},
        {ruleOutcome<UserSettings>, R"({"smsNumbers":["+1",null]})", ""},
        {ruleOutcome<UserSettings>, R"({"trustedList":["+1",null]})", kTypeError},
        {ruleOutcome<UserSettings>, R"({"exceptionList":[null]})", kTypeError},
        {ruleOutcome<UserSettings>, R"({"accessToOthersActivityHistory":"TEAM_LEVEL_ACCESS"})",
         R"({"accessToOthersActivityHistory":{"value":"TEAM_LEVEL_ACCESS"}})"},
        {ruleOutcome<UserSettings>, R"({"role":7})", "FormatError: Invalid JSON for enum: 7"},
    });
}

// An integral literal in a Double field reads as the double; a double in an Int field fails.
TEST(RecordRules, NumberKinds) {
    // The widened value shows in the output, where 5 is written as 5.0. Narrowing fails even
    // without a fraction, so 3.0 is no valid count, and the quoted "5" is not converted to a
    // number. Count is also required: nextId alone fails.
    runRuleCases({
        {ruleOutcome<TranscribedSentence>, R"({"end":5,"start":1.5,"text":"hi"})",
         R"({"end":5.0,"start":1.5,"text":"hi"})"},
        {ruleOutcome<ListUserVoiceMailDrop>,
         R"({"fileName":"f","vdRefKey":"k","accountId":"a","length":12})",
         R"({"fileName":"f","vdRefKey":"k","accountId":"a","length":12.0})"},
        {ruleOutcome<CallSummaryAiInsightsSentiment>, R"({"score":2.5})", kTypeError},
        {ruleOutcome<VoicemailPage>, R"({"count":3.0})", kTypeError},
        {ruleOutcome<VoicemailPage>, R"({"nextId":"n"})", kTypeError},
        {ruleOutcome<VoicemailPage>, R"({"count":3})", ""},
        {ruleOutcome<TranscribedSentence>, R"({"end":"5"})", kTypeError},
    });
}

// Events keep times as text and flags as integers; nothing in them is required.
TEST(RecordRules, LiveCallEventsAndLists) {
    // LiveCallData is written in its own key order, so answeredOn comes before isMissed although
    // the input has them reversed. The flag accepts 1 but not true. In LiveCallsResult a null item
    // is kept, while an item holding just callId fails the whole record.
    runRuleCases({
        {ruleOutcome<LiveCallResult>, "{}", ""},
        {ruleOutcome<LiveCallResult>, R"({"eventDateTime":"not a time","team":[null,{}]})", ""},
        {ruleOutcome<LiveCallData>, R"({"isMissed":1,"answeredOn":"2024-05-01 10:20:30"})",
         R"({"answeredOn":"2024-05-01 10:20:30","isMissed":1})"},
        {ruleOutcome<LiveCallData>, R"({"isMissed":true})", kTypeError},
        {ruleOutcome<LiveCallData>, R"({"campaignId":"12"})", kTypeError},
        {ruleOutcome<LiveCallsResult>, R"({"items":[null],"totalCount":1})", ""},
        {ruleOutcome<LiveCallsResult>, R"({"items":[{"callId":"c"}]})", kTypeError},
        {ruleOutcome<CallParticipantResult>, R"({"direction":"INBOUND","transfered":true})", ""},
    });
}

TEST(RecordRules, HistoryLists) {
    // Null items keep their position in items, errors and active_agents. A single object where a
    // list belongs is an error and is not wrapped into a one-item list.
    runRuleCases({
        {ruleOutcome<CallLogsListResult>,
         R"({"items":[null,{"id":"a"}],"totalCount":2,"errors":[null]})", ""},
        {ruleOutcome<CallLogsListResult>, R"({"items":{"id":"a"}})", kTypeError},
        {ruleOutcome<QueueLogsResult>, R"({"items":[{"active_agents":["a",null]}]})", ""},
        // Report rows are AWSJSON: an object or its text is read, each row is written as text.
        {ruleOutcome<ReportResult>, R"({"data":[{"a":1},null,"{\"b\":2}"]})",
         R"({"data":["{\"a\":1}",null,"{\"b\":2}"]})"},
    });
}

TEST(RecordRules, ThreadsMessagesAndVoicemail) {
    // The two delete results share the key messageIds but not its rule: the outer one keeps a null
    // item, the value type rejects it. UpdateReadStatusSource turns a null list into an empty one.
    // Keys match by case, so message is dropped as unknown and Message is kept.
    runRuleCases({
        {ruleOutcome<MutationDeleteChannelMessagesResult>, R"({"messageIds":["a",null]})", ""},
        {ruleOutcome<DeleteChannelMessagesResultValue>, R"({"messageIds":["a",null]})", kTypeError},
        {ruleOutcome<UpdateReadStatusSource>,
         R"({"channelId":"c","messageIds":null,"isRead":true})",
         R"({"channelId":"c","messageIds":[],"isRead":true})"},
        {ruleOutcome<VoicemailLinkFragment>, "{}", kTypeError},
        // An AWSJSON object read from the bytes, nested arrays and objects included.
        {ruleOutcome<PublishChannelMessageInfo>, R"({"trackingIds":{"a":[1,{"b":null}]}})",
         R"({"trackingIds":"{\"a\":[1,{\"b\":null}]}"})"},
        {ruleOutcome<CreateCallCategory>, R"({"message":"lower","Message":"upper"})",
         R"({"Message":"upper"})"},
    });
}

TEST(RecordRules, OutcomeWrappers) {
    // UserPresenceStatusResult needs success, while MutationTTSResult reads without it. Some
    // wrappers write __typename back and MutationUploadUserImageResult drops it. The two voicemail
    // drop rows that succeed feed success and errors in the opposite order from the one they
    // expect, which shows that the order comes from the type and not from the input.
    runRuleCases({
        {ruleOutcome<UserPresenceStatusResult>, R"({"__typename":"R","success":true})", ""},
        {ruleOutcome<UserPresenceStatusResult>, R"({"__typename":"R"})", kTypeError},
        {ruleOutcome<MutationUploadUserImageResult>, R"({"__typename":"X","success":true})",
         R"({"success":true})"},
        {ruleOutcome<MutationPresignedUrlResult>, R"({"success":true,"value":{"url":"u"}})",
         kTypeError},
        {ruleOutcome<MutationNoteResult>, R"({"__typename":"M","success":false,"errors":[null]})",
         kTypeError},
        // The update and delete drop results write errors before success.
        {ruleOutcome<MutationDeleteVoicemailDropResult>,
         R"({"__typename":"M","success":true,"errors":[],"value":{"isDeleted":true}})",
         R"({"__typename":"M","errors":[],"success":true,"value":{"isDeleted":true}})"},
        {ruleOutcome<MutationCreateVoicemailDropResult>,
         R"({"__typename":"M","errors":[],"success":true,"value":{"vdRefKey":"k"}})",
         R"({"__typename":"M","success":true,"errors":[],"value":{"vdRefKey":"k"}})"},
        {ruleOutcome<MutationDeleteVoicemailDropResult>,
         R"({"__typename":"M","success":true,"value":{}})", kTypeError},
        {ruleOutcome<MutationTTSResult>, R"({"value":{"url":"u"}})", ""},
        {ruleOutcome<CreateAutonoteResult>, R"({"__typename":"C","success":false})", kTypeError},
    });
}

TEST(RecordRules, ContactsCampaignsAndPlaces) {
    // An absent list is filled in at its own place in the key order, so data comes first in
    // CampaignCallListResult even when the input lacks it. An absent totalCount is not filled in
    // and fails the record. Null items are kept in Results but rejected in contacts.
    runRuleCases({
        {ruleOutcome<ContactsWithFiltersResult>, R"({"total":0})", R"({"total":0,"contacts":[]})"},
        {ruleOutcome<ContactsWithFiltersResult>, R"({"contacts":[null]})", kTypeError},
        {ruleOutcome<NonCrmUpsertContactResult>, R"({"successIds":["a",null]})", ""},
        {ruleOutcome<CampaignCallListResult>, R"({"totalCount":0,"limit":10,"offset":0})",
         R"({"data":[],"totalCount":0,"limit":10,"offset":0})"},
        {ruleOutcome<CampaignCallListResult>, R"({"data":[],"limit":10,"offset":0})", kTypeError},
        {ruleOutcome<SearchSuggestionResponse>, "{}", R"({"Results":[]})"},
        {ruleOutcome<SearchSuggestionResponse>, R"({"Results":[null]})", ""},
        {ruleOutcome<SearchSummaryResult>, R"({"text":"x","MaxResults":5,"DataSource":"d"})",
         kTypeError},
    });
}

}  // namespace
}  // namespace vennari::graphql
