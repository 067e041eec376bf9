/*
 * Checks the JSON maps that the GraphQL input types build from their constructor arguments. The
 * types differ in what they do with a value that wasn't given: some keys are left out, some get a
 * default and some are written as null. Most tests build an input and compare its toJson() text,
 * so both key order and presence count. The rest cover the accessors, reading contact data back
 * from JSON, and the normalisation that turns enum objects into the plain names used in requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/graphql/generated/schema_inputs.h"
#include "app/graphql/variables.h"

namespace vennari::graphql {
namespace {

// Key order is part of the contract, so maps are compared as text.
void expectMap(const Json& actual, const char* expected) {
    // The expected text is parsed and dumped again, so it may be spaced freely while its keys,
    // their order and the number forms must still match.
    EXPECT_EQ(actual.dump(), Json::parse(expected).dump());
}

TEST(Inputs, OptionalKeysOnlyWhenGivenInTableOrder) {
    // Only the search text is given. The roles key is left out, but isActive, isDeleted and
    // userType appear with their defaults.
    expectMap(
        InputUsersV2FilterInput({.search = "ann"}).toJson(),
        R"({"search":"ann","isActive":true,"isDeleted":false,"userType":{"value":"NORMAL"}})");
    // A list may hold empty entries, and these are skipped when the map is built: three entries
    // with one empty give two roles, in their original order.
    expectMap(
        InputUsersV2FilterInput(
            {.roles = std::vector<std::optional<UserRole>>{UserRole::ADMIN, std::nullopt,
                                                           UserRole::AGENT}})
            .toJson(),
        R"({"roles":[{"value":"ADMIN"},{"value":"AGENT"}],"isActive":true,"isDeleted":false,"userType":{"value":"NORMAL"}})");
    // The arguments' order does not matter: the map follows the table.
    const InputUpdateUserSettingsInput settings({
        .alwaysForward = InputUserPermissionAlwaysForwardInput(
            {.enabled = true, .externalPhoneNumber = "+15550100"}),
        .autoAnswer = false,
    });
    expectMap(
        settings.toJson(),
        R"({"alwaysForward":{"enabled":true,"externalPhoneNumber":"+15550100"},"autoAnswer":false})");
    // An empty string counts as given and is written. Only a value that was never set leaves its
    // key out.
    expectMap(
        InputUserPermissionForwardInput(
            {.enabled = true, .type = UserPermissionForwardType::TEAM, .externalPhoneNumber = ""})
            .toJson(),
        R"({"enabled":true,"type":{"value":"TEAM"},"externalPhoneNumber":""})");
    // These types have no defaults to write, so with nothing given the map is an empty object and
    // not null.
    expectMap(InputTeamFilterInput().toJson(), "{}");
    expectMap(InputCampaignsFilterInput().toJson(), "{}");
}

TEST(Inputs, FixedKeysAreAlwaysWritten) {
    // The type and the isGetAll flag are written although the caller named neither; changing such
    // a default changes what is sent for callers who rely on it.
    expectMap(InputGetSoundFile({.userId = "u1"}).toJson(),
              R"({"userId":"u1","type":{"value":"voicemailGreeting"},"isGetAll":true})");
    expectMap(InputCallPlanAiInsightTemplatesInput().toJson(),
              R"({"limit":50,"offset":0,"sort_by":"name","sort_order":"asc"})");
    // The defaults come first and the given customerId last, because position follows the type's
    // own table and not whether a value was supplied.
    expectMap(InputListAutonoteTempInput({.customerId = "c"}).toJson(),
              R"({"limit":100,"offset":0,"orderDir":"asc","status":"Published","customerId":"c"})");
    // A nested filter with no entries still appears, holding an empty list.
    expectMap(
        InputReportFilterInput({.from = "a",
                                .to = "b",
                                .dimensions = {"d"},
                                .metrics = {"m1", "m2"},
                                .filter = InputReportFilter({.dimensionFilters = {}})})
            .toJson(),
        R"({"type":{"value":"call"},"from":"a","to":"b","dimensions":["d"],"metrics":["m1","m2"],"filter":{"dimensionFilters":[]}})");
    expectMap(
        InputCreateNoteInput({.sessionId = "s",
                              .callCategory = "c",
                              .subject = "x",
                              .contactId = "k",
                              .notes = "n",
                              .participantPhoneNumber = "p"})
            .toJson(),
        R"({"sessionId":"s","callCategory":"c","interactionType":{"value":"CallNotes"},"subject":"x","contactId":"k","notes":"n","participantPhoneNumber":"p"})");
    // The default status is a list of two enum objects. This is the form before normalisation; the
    // last test shows the same input with plain names.
    expectMap(InputLiveCallInput({.offset = 0}).toJson(),
              R"({"status":[{"value":"pending"},{"value":"in_progress"}],"limit":100,"offset":0})");
    // A recordingId that isn't given becomes an empty string, not null and not a missing key.
    expectMap(InputCallRecordingInput({.callId = "c1", .sipCallId = "s1"}).toJson(),
              R"({"recordingId":"","callId":"c1","sipCallId":"s1"})");
    expectMap(InputUpdateVoicemailInput({.id = "v"}).toJson(), R"({"id":"v","isRead":true})");
    expectMap(InputUpdateVoicemailDropInput({.vdRefKey = "r", .userId = "u"}).toJson(),
              R"({"vdRefKey":"r","userId":"u","fileType":{"value":"USER"}})");
    expectMap(
        InputCreateVoicemailDropInput({.userId = "u",
                                       .fileName = "f",
                                       .extensionType = FileExtensionType::TTS,
                                       .ttsContent = "hi"})
            .toJson(),
        R"({"userId":"u","fileName":"f","fileType":{"value":"USER"},"extensionType":{"value":"TTS"},"ttsContent":"hi"})");
    expectMap(InputUserLocationsFilterInput().toJson(),
              R"({"locationType":{"value":"ACCOUNT_AND_USER"}})");
}

TEST(Inputs, AlwaysWrittenKeysCarryNull) {
    // Six of the optional fields aren't given and are written as null, each in its own place, with
    // the given city standing between them. A receiver therefore sees these keys every time,
    // unlike those of the filter types above.
    expectMap(
        InputUpdateLocationInput({.id = "l", .name = "Home", .city = "Oslo"}).toJson(),
        R"({"id":"l","name":"Home","type":{"value":"USER"},"isE911":true,"e911Number":null,"address1":null,"address2":null,"city":"Oslo","state":null,"country":null,"postalCode":null})");
    // Creating and updating use different orders: here isE911 and e911Number come last, while in
    // the update they precede the address.
    expectMap(
        InputCreateLocationInput({.name = "n",
                                  .address1 = "a1",
                                  .address2 = "a2",
                                  .city = "c",
                                  .state = "s",
                                  .country = "co",
                                  .postalCode = "p"})
            .toJson(),
        R"({"name":"n","type":{"value":"USER"},"address1":"a1","address2":"a2","city":"c","state":"s","country":"co","postalCode":"p","isE911":true,"e911Number":null})");
    expectMap(
        InputCreateDeskPhoneCallInput({.toNumber = "1", .fromNumber = "2"}).toJson(),
        R"({"toNumber":"1","fromNumber":"2","contactId":null,"contactName":null,"origin":{"value":"softphone"}})");
    // Two kinds of default meet in one type: recordingId falls back to an empty string and callId
    // to null.
    expectMap(InputCallRecordingInput({.sipCallId = "s1"}).toJson(),
              R"({"recordingId":"","callId":null,"sipCallId":"s1"})");
}

TEST(Inputs, ListsAreCopiesAndNullItemsDropOut) {
    std::vector<std::string> ids{"a", "b"};
    const InputUpdateReadStatusInput status({.channelId = "ch", .messageIds = ids, .isRead = true});
    // The caller's list grows after the input was built, yet the map still shows only "a" and "b".
    // The input must keep its own copy, so later changes by the caller can't alter a prepared
    // request.
    ids.push_back("c");
    expectMap(status.toJson(), R"({"channelId":"ch","messageIds":["a","b"],"isRead":true})");
    expectMap(InputDeleteMessageInput({.messageIds = {"m"}, .channelId = "ch"}).toJson(),
              R"({"messageIds":["m"],"channelId":"ch"})");
    expectMap(InputContactsWithFiltersInput(
                  {.types = std::vector<std::optional<std::string>>{"Private", std::nullopt}})
                  .toJson(),
              R"({"types":["Private"]})");
    // An empty list is written as [], which keeps it distinct from a list that wasn't given and
    // has no key at all.
    expectMap(InputCallSummaryFilterInput({.userIds = std::vector<std::optional<std::string>>{}})
                  .toJson(),
              R"({"userIds":[]})");
    expectMap(InputCallSummaryFilterInput(
                  {.phoneNumber = "+1",
                   .userIds = std::vector<std::optional<std::string>>{"u", std::nullopt}})
                  .toJson(),
              R"({"phoneNumber":"+1","userIds":["u"]})");
    // Both entries omit fields that weren't given, so p1 shrinks to its name alone. The empty
    // entry between them is dropped, and p2 moves up to second place.
    const InputNonCrmUpdatePhoneNumbersInput p1({.name = "w"});
    const InputNonCrmUpdatePhoneNumbersInput p2({.name = "m", .dialCountryCode = 44});
    const InputNonCrmUpdateContactInput contact(
        {.phones =
             std::vector<std::optional<InputNonCrmUpdatePhoneNumbersInput>>{p1, std::nullopt, p2},
         .entity = "e"});
    expectMap(contact.toJson(),
              R"({"phones":[{"name":"w"},{"name":"m","dialCountryCode":44}],"entity":"e"})");
    expectMap(
        InputListUserVoiceMailDropInput({.userId = "u", .teamIdList = std::vector<std::string>{}})
            .toJson(),
        R"({"userId":"u","teamIdList":[]})");
}

TEST(Inputs, NestedInputsAndExactOrders) {
    // Keys keep the spelling of the field names, including the underscores, and the nested input
    // is written in full under its own key.
    const InputSaveCallAiInsightsInput insights(
        {.user_call_data_id = "ucd",
         .vennari_user_id = "vu",
         .call_plan = InputCallAiInsightsContextInput({.call_type = "t", .learn = "l"})});
    expectMap(
        insights.toJson(),
        R"({"user_call_data_id":"ucd","vennari_user_id":"vu","call_plan":{"call_type":"t","learn":"l"}})");
    expectMap(InputReportDimensionFilter({.dimension = "d", .logical_op = "AND", .values = {"v"}})
                  .toJson(),
              R"({"dimension":"d","logical_op":"AND","values":["v"]})");
    expectMap(InputPagination({.rows = 500, .pgnum = 1}).toJson(), R"({"rows":500,"pgnum":1})");
    const InputLogsFilterInput logs({.type = LogsType::queue_call,
                                     .filter = InputReportFilter({.dimensionFilters = {}}),
                                     .pagination = InputPagination({.rows = 10, .pgnum = 2})});
    expectMap(
        logs.toJson(),
        R"({"type":{"value":"queue_call"},"filter":{"dimensionFilters":[]},"pagination":{"rows":10,"pgnum":2}})");
    expectMap(
        InputSaveCallRecordingConsentInput({.customerId = "c",
                                            .userId = "u",
                                            .contactNumber = "n",
                                            .contactName = "x",
                                            .interactionId = "i",
                                            .consentGranted = false})
            .toJson(),
        R"({"customerId":"c","userId":"u","contactNumber":"n","contactName":"x","interactionId":"i","consentGranted":false})");
    // The nested settings apply the same rule as on their own: only the caller id that was set
    // appears.
    expectMap(InputUpdateUserDDIInput(
                  {.id = "u",
                   .settings = InputUpdateUserSettingsInput({.defaultOutboundCallerId = "+1"})})
                  .toJson(),
              R"({"id":"u","settings":{"defaultOutboundCallerId":"+1"}})");
    // The start date is a floating-point value and is dumped as 5.0, so an integer here would fail
    // the text comparison. The false flag is written because it was given.
    expectMap(
        InputThreadMessageFilterInput({.channelId = "c", .startDateInMs = 5.0, .isRead = false})
            .toJson(),
        R"({"channelId":"c","startDateInMs":5.0,"isRead":false})");
    expectMap(
        InputMWBInput({.managerId = "m", .destCallId = "d", .mode = CallMode::WHISPER}).toJson(),
        R"({"managerId":"m","destCallId":"d","mode":{"value":"WHISPER"}})");
}

TEST(Inputs, ToJsonReturnsTheSameMapEachTime) {
    const InputTTSInput tts({.stringToSay = "hello"});
    // The addresses are compared, not the contents. It holds only while toJson() returns a
    // reference to one stored map; building a new map on each call would break it.
    EXPECT_EQ(&tts.toJson(), &tts.toJson());
}

TEST(Inputs, Accessors) {
    const InputCreateCallParticipantInput participant({.id = "p",
                                                       .callId = "c",
                                                       .userId = "u",
                                                       .customerId = "k",
                                                       .userCallDataId = "d",
                                                       .interactionId = "i",
                                                       .eventType = "e"});
    EXPECT_EQ(participant.id(), "p");
    // An optional field that wasn't given reads as nullopt, whether its key is missing, as here,
    // or stored as null, as with address2 below.
    EXPECT_EQ(participant.contactId(), std::nullopt);
    EXPECT_EQ(InputUpdateUserDDIInput({.id = "u", .settings = InputUpdateUserSettingsInput()}).id(),
              "u");
    EXPECT_EQ(InputUpdateLocationInput({.id = "l"}).address2(), std::nullopt);
    const InputNonCrmCreateContactInput contact({.entity = "e"});
    EXPECT_THROW(contact.firstName(), TypeError);  // required accessor of an absent key
    EXPECT_EQ(contact.id(), std::nullopt);
}

TEST(Inputs, ContactReadersRebuildThroughTheConstructor) {
    // The keys are in reverse order and the country code is a string, which lets one object test
    // both the ordering and the type check of the two readers.
    const Json phone =
        Json::parse(R"({"dialCountryCode":"44","e164number":"+44","number":"07","name":"home"})");
    // The update type holds the country code as a number, so the string "44" is rejected and not
    // converted.
    EXPECT_THROW(InputNonCrmUpdatePhoneNumbersInput::fromJson(phone), TypeError);
    // The other type keeps the code as a string and accepts the same object. Its map comes out in
    // the constructor's order, starting with the name, not in the order that was read.
    expectMap(InputNonCrmPhoneNumbersInput::fromJson(phone).toJson(),
              R"({"name":"home","number":"07","e164number":"+44","dialCountryCode":"44"})");
    // A null in the source counts as not given, so the rebuilt map has no address1 key.
    expectMap(InputNonCrmAddressInput::fromJson(Json::parse(R"({"city":"Oslo","address1":null})"))
                  .toJson(),
              R"({"city":"Oslo"})");
    // The number and the country code are both missing here. The reader throws instead of building
    // a partly filled phone entry.
    EXPECT_THROW(
        InputNonCrmPhoneNumbersInput::fromJson(Json::parse(R"({"name":"a","e164number":"+1"})")),
        TypeError);
    // An optional field may be absent or null, but a value of the wrong type is still an error.
    EXPECT_THROW(InputNonCrmAddressInput::fromJson(Json::parse(R"({"city":5})")), TypeError);
    // With a numeric country code the update type reads all four fields and writes them back
    // unchanged.
    expectMap(InputNonCrmUpdatePhoneNumbersInput::fromJson(
                  Json::parse(R"({"name":"a","number":"1","e164number":"+1","dialCountryCode":7})"))
                  .toJson(),
              R"({"name":"a","number":"1","e164number":"+1","dialCountryCode":7})");
}

TEST(Inputs, WireFormAfterNormalisation) {
    Json variables = Json::object();
    variables["input"] = InputLiveCallInput({.offset = 0});
    // Normalisation replaces each enum object with its name, so {"value":"pending"} becomes
    // "pending" even inside a list within the input. Numbers pass through as they are.
    expectMap(normaliseVariables(variables),
              R"({"input":{"status":["pending","in_progress"],"limit":100,"offset":0}})");
    variables = Json::object();
    variables["input"] = InputCreateLocationInput({.name = "n",
                                                   .address1 = "",
                                                   .address2 = "",
                                                   .city = "",
                                                   .state = "",
                                                   .country = "",
                                                   .postalCode = ""});
    // Only the type is checked: the default that the input wrote as {"value":"USER"} must arrive
    // as a plain string.
    EXPECT_EQ(normaliseVariables(variables)["input"]["type"], "USER");
    variables = Json::object();
    // The explicit array call keeps a single input wrapped in a list. The expected text shows that
    // normalisation also reaches enum objects inside the elements of such a list.
    variables["input"] = Json::array(
        {InputUpdateUserPresenceStatusInput({.id = "u", .status = UserPresenceStatusEnum::busy})});
    expectMap(normaliseVariables(variables), R"({"input":[{"id":"u","status":"busy"}]})");
}

}  // namespace
}  // namespace vennari::graphql
