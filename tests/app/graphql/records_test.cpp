/*
 * Decodes one JSON fixture per record type through both readers and compares the re-encoded result
 * with the fixture. RECORD_TYPES is the single list of types; recordTable expands it into a map
 * from type name to a recordRoundTrip instantiation, and the same name is the stem of the
 * fixture's file. One test compares the names in the table with the files in the fixture
 * directory, so an entry on one side without its partner fails there. The other test runs each
 * table entry on the text of its file.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "app/graphql/decode.h"
#include "app/graphql/generated/schema_types.h"
#include "app/graphql/json.h"

// Every record type of the schema against its fixture in data/records/<Type>.json: a full object
// with every kept key set (time-of-day fields aside: they read as a time on the current day), keys
// in the order the service sends them and toJson writes them.
namespace vennari::graphql {
namespace {

namespace fs = std::filesystem;

// Without VENNARI_SOURCE_DIR the path is relative to the working directory, so the tests then have
// to be started from the source root. If the directory does not exist, the directory_iterator in
// the first test throws.
fs::path recordFixtureDir() {
    const char* source = std::getenv("VENNARI_SOURCE_DIR");
    return fs::path(source ? source : ".") / "tests/app/graphql/data/records";
}

std::string readRecordFixture(const fs::path& path) {
    // Binary mode keeps the bytes as stored, without newline translation. A file that cannot be
    // opened is not reported here: the result is an empty string, and Json::parse throws on it
    // later in the round trip test.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The record's toJson through both readers, and whether reading that back gives the same record.
struct RecordRoundTrip {
    // Both results stay Json values here; the caller dumps them, which is where key order and
    // number kinds come to be compared.
    Json viaValue;
    Json viaBytes;
    // Starts as false so that a result that was never filled in cannot pass for a successful round
    // trip.
    bool stable = false;
};

// T has to provide fromJson, toJson and operator==, and be readable by decodeRecord. Nothing is
// caught here: an exception from one of the three decodings goes to the caller, which attributes
// it to the type being run.
template <class T>
RecordRoundTrip recordRoundTrip(const std::string& text) {
    const T fromValue = T::fromJson(Json::parse(text));
    const T fromBytes = decodeRecord<T>(text);
    // Reads the record's own output, so the written forms must be readable too, for example an
    // enum sent as a bare name but written as {"value":name}.
    const T again = T::fromJson(fromValue.toJson());
    // Both comparisons are against fromValue, so stable means that the record from the bytes and
    // the one read back from toJson equal the record from the general value.
    return {fromValue.toJson(), fromBytes.toJson(), again == fromValue && fromBytes == fromValue};
}

// A list to be expanded under a definition of RECORD that the user supplies, including the
// separator between entries. To add a type, add its entry here and a fixture with exactly the same
// name and case, as in agentInfo and agentInfo.json. Order has no effect because the map sorts by
// name, and a repeated entry would collapse into one. Each line but the last needs its trailing
// backslash, or the list ends early.
#define RECORD_TYPES                                   \
    RECORD(AiInsightsResult)                           \
    RECORD(Autonote)                                   \
    RECORD(AutonoteResult)                             \
    RECORD(AutonoteTempPage)                           \
    RECORD(AutonoteTemplate)                           \
    RECORD(Bundle)                                     \
    RECORD(CallAiInsightInitiatedResult)               \
    RECORD(CallAiInsights)                             \
    RECORD(CallAiInsightsResult)                       \
    RECORD(CallAiInsightsResultDetails)                \
    RECORD(CallAndSmsLogsAccess)                       \
    RECORD(CallContactAiInsightsResult)                \
    RECORD(CallFeedbackPromptSetting)                  \
    RECORD(CallIdFragment)                             \
    RECORD(CallLogs)                                   \
    RECORD(CallLogsListResult)                         \
    RECORD(CallParticipantResult)                      \
    RECORD(CallPlanAiInsightTemplatesPagination)       \
    RECORD(CallPlanAiInsightTemplatesResult)           \
    RECORD(CallPlanTemplateAiInsight)                  \
    RECORD(CallRecording)                              \
    RECORD(CallRecordingConsentSetting)                \
    RECORD(CallRecordingUrl)                           \
    RECORD(CallStateForPluginResult)                   \
    RECORD(CallStatePluginValues)                      \
    RECORD(CallSummary)                                \
    RECORD(CallSummaryAiInsightsInsightItem)           \
    RECORD(CallSummaryAiInsightsKeyInsights)           \
    RECORD(CallSummaryAiInsightsResult)                \
    RECORD(CallSummaryAiInsightsSentiment)             \
    RECORD(CallSummaryAiInsightsSentimentDistribution) \
    RECORD(CallSummaryAiInsightsSummary)               \
    RECORD(CallSummaryListResult)                      \
    RECORD(CallTranscription)                          \
    RECORD(CallV2)                                     \
    RECORD(CallsAllowanceType)                         \
    RECORD(Campaign)                                   \
    RECORD(CampaignCallListResult)                     \
    RECORD(CampaignListResult)                         \
    RECORD(CampaignUpcomingCallContactsResult)         \
    RECORD(Category)                                   \
    RECORD(ChannelMessage)                             \
    RECORD(ChannelSearchInfo)                          \
    RECORD(ChannelStatsResult)                         \
    RECORD(ClientConfigData)                           \
    RECORD(ClientConnectorFeature)                     \
    RECORD(Company)                                    \
    RECORD(CompanySetting)                             \
    RECORD(CompanySettingAlwaysForward)                \
    RECORD(CompanySettingForward)                      \
    RECORD(ConnectorData)                              \
    RECORD(Contact)                                    \
    RECORD(ContactCallDetails)                         \
    RECORD(ContactMapping)                             \
    RECORD(ContactStore)                               \
    RECORD(Contacts)                                   \
    RECORD(ContactsWithFiltersResult)                  \
    RECORD(CreateAutonoteResult)                       \
    RECORD(CreateCallAiInsights)                       \
    RECORD(CreateCallCategory)                         \
    RECORD(CreateDeskPhoneCallResult)                  \
    RECORD(CreateVoicemailDropResult)                  \
    RECORD(Credentials)                                \
    RECORD(CrmEntities)                                \
    RECORD(CrmOpenDeeplinkWhenCalling)                 \
    RECORD(DeleteChannelMessagesResultValue)           \
    RECORD(DeleteContactCallAiInsight)                 \
    RECORD(DeleteVoicemailDropResult)                  \
    RECORD(DuplicateContacts)                          \
    RECORD(EmailNotifications)                         \
    RECORD(ExtensionData)                              \
    RECORD(ExternalCallSubscriptionUserFragment)       \
    RECORD(FeatureConfigurations)                      \
    RECORD(FetchVoiceMailDropResult)                   \
    RECORD(GenericResult)                              \
    RECORD(GenericStringValueResult)                   \
    RECORD(GetContactEntitiesResult)                   \
    RECORD(GetCrmSettings)                             \
    RECORD(Image)                                      \
    RECORD(International)                              \
    RECORD(ListAutonoteTempResult)                     \
    RECORD(ListUserVoiceMailDrop)                      \
    RECORD(ListUserVoiceMailDropResult)                \
    RECORD(LiveCallAccessInfo)                         \
    RECORD(LiveCallCampaign)                           \
    RECORD(LiveCallContact)                            \
    RECORD(LiveCallContactData)                        \
    RECORD(LiveCallContactItem)                        \
    RECORD(LiveCallData)                               \
    RECORD(LiveCallDevice)                             \
    RECORD(LiveCallDeviceToken)                        \
    RECORD(LiveCallMemberInfo)                         \
    RECORD(LiveCallQueue)                              \
    RECORD(LiveCallRecordingInfo)                      \
    RECORD(LiveCallResult)                             \
    RECORD(LiveCallTeam)                               \
    RECORD(LiveCallsResult)                            \
    RECORD(Location)                                   \
    RECORD(LocationAddress)                            \
    RECORD(MemberDetails)                              \
    RECORD(Members)                                    \
    RECORD(MonitorWhisperBarge)                        \
    RECORD(MutationCallRecordingDetails)               \
    RECORD(MutationChannelMessageResult)               \
    RECORD(MutationCreateCategoryForCall)              \
    RECORD(MutationCreateVoicemailDropResult)          \
    RECORD(MutationDeleteChannelMessagesResult)        \
    RECORD(MutationDeleteContactCallAiInsightResult)   \
    RECORD(MutationDeleteThreadResult)                 \
    RECORD(MutationDeleteVoicemailDropResult)          \
    RECORD(MutationLocationResult)                     \
    RECORD(MutationMessageReadStatusUpdateResult)      \
    RECORD(MutationNonCrmDeleteContactResult)          \
    RECORD(MutationNonCrmUpsertContactResult)          \
    RECORD(MutationNoteResult)                         \
    RECORD(MutationPlayVoicemailDropResult)            \
    RECORD(MutationPresignedUrlResult)                 \
    RECORD(MutationSaveCallAiInsightsResult)           \
    RECORD(MutationTTSResult)                          \
    RECORD(MutationTTSVoicemailGreetingResult)         \
    RECORD(MutationTranscriptionResult)                \
    RECORD(MutationUnreadCountResult)                  \
    RECORD(MutationUpdateCallSummaryAiInsightResult)   \
    RECORD(MutationUpdateVoicemailDropResult)          \
    RECORD(MutationUploadUserImageResult)              \
    RECORD(MutationUserAdhocResult)                    \
    RECORD(MutationUserResult)                         \
    RECORD(MutationVoicemailResult)                    \
    RECORD(National)                                   \
    RECORD(NonCrmAddressType)                          \
    RECORD(NonCrmContactList)                          \
    RECORD(NonCrmPhonesTypes)                          \
    RECORD(NonCrmUpsertContactResult)                  \
    RECORD(NonCrmUpsertFailedIds)                      \
    RECORD(Note)                                       \
    RECORD(OutboundCampaignType)                       \
    RECORD(PhoneNumber)                                \
    RECORD(PlaceResponse)                              \
    RECORD(PlaceResult)                                \
    RECORD(PlayVoicemailDropResult)                    \
    RECORD(PresignedUrl)                               \
    RECORD(Product)                                    \
    RECORD(PublishChannelMessageDetails)               \
    RECORD(PublishChannelMessageInfo)                  \
    RECORD(PublishChannelMessageResult)                \
    RECORD(PublishPresenceResult)                      \
    RECORD(PublishVoicemailResult)                     \
    RECORD(QuerySearchChannelResult)                   \
    RECORD(QueueLogs)                                  \
    RECORD(QueueLogsResult)                            \
    RECORD(QueueMemberObj)                             \
    RECORD(QueueVoicemailListResult)                   \
    RECORD(ReportResult)                               \
    RECORD(ResultError)                                \
    RECORD(SMSAllowanceType)                           \
    RECORD(SMSLogsV2ListResult)                        \
    RECORD(SearchSuggestionResponse)                   \
    RECORD(SearchSuggestionResult)                     \
    RECORD(SearchSummaryResult)                        \
    RECORD(Settings)                                   \
    RECORD(SipCredentials)                             \
    RECORD(SoundFileResult)                            \
    RECORD(SoundNotifications)                         \
    RECORD(TTSResult)                                  \
    RECORD(Team)                                       \
    RECORD(TeamListResult)                             \
    RECORD(TemplateCallPlan)                           \
    RECORD(ThreadChatDetails)                          \
    RECORD(ThreadDetails)                              \
    RECORD(ThreadMessagesResult)                       \
    RECORD(TimeSlot)                                   \
    RECORD(TranscribedParagraph)                       \
    RECORD(TranscribedSentence)                        \
    RECORD(Transcription)                              \
    RECORD(UnreadCountData)                            \
    RECORD(UnreadCountResult)                          \
    RECORD(UpcomingContactsDetails)                    \
    RECORD(UpdateAutonoteMessage)                      \
    RECORD(UpdateAutonoteResult)                       \
    RECORD(UpdateCallSummaryAiInsight)                 \
    RECORD(UpdateReadStatusSource)                     \
    RECORD(UpdateVoicemailDropResult)                  \
    RECORD(UploadUserImage)                            \
    RECORD(User)                                       \
    RECORD(UserAvailability)                           \
    RECORD(UserCallParticipant)                        \
    RECORD(UserNoteFragment)                           \
    RECORD(UserNumber)                                 \
    RECORD(UserPartialLumora)                          \
    RECORD(UserPermissionAlwaysForward)                \
    RECORD(UserPermissionCallPreferences)              \
    RECORD(UserPermissionForward)                      \
    RECORD(UserPermissionSetting)                      \
    RECORD(UserPermissionVoicemail)                    \
    RECORD(UserPermissionVoicemailDrop)                \
    RECORD(UserPresenceStatus)                         \
    RECORD(UserPresenceStatusResult)                   \
    RECORD(UserSettings)                               \
    RECORD(UserTeams)                                  \
    RECORD(UserV2)                                     \
    RECORD(UserV2List)                                 \
    RECORD(ValidationError)                            \
    RECORD(Voicemail)                                  \
    RECORD(VoicemailData)                              \
    RECORD(VoicemailGreeting)                          \
    RECORD(VoicemailLink)                              \
    RECORD(VoicemailLinkFragment)                      \
    RECORD(VoicemailListResult)                        \
    RECORD(VoicemailPage)                              \
    RECORD(agentInfo)                                  \
    RECORD(contactInfo)                                \
    RECORD(listThreadDetails)                          \
    RECORD(smsLogsV2)

const std::map<std::string, std::function<RecordRoundTrip(const std::string&)>>& recordTable() {
// Stringises the type for the key and instantiates the round trip for the value: RECORD(Team)
// becomes {"Team", &recordRoundTrip<Team>} with a comma after it. The comma left behind by the
// last entry is allowed in a braced list. The #undef after the table frees the short name again.
#define RECORD(T) {#T, &recordRoundTrip<T>},
    // Built on the first call and kept for the rest of the run, so the returned reference stays
    // valid and both tests see the same table.
    static const std::map<std::string, std::function<RecordRoundTrip(const std::string&)>> table{
        RECORD_TYPES};
#undef RECORD
    return table;
}

TEST(RecordFixtures, EveryTypeHasOneAndEveryFixtureHasAType) {
    // Sets make the comparison independent of the order in which the directory is listed, and a
    // failure prints both sides, which shows the names that differ.
    std::set<std::string> files;
    for (const auto& entry : fs::directory_iterator(recordFixtureDir())) {
        // Files with other extensions are ignored, and subdirectories are not entered. The stem
        // drops just the extension, so Team.json is compared as Team.
        if (entry.path().extension() == ".json")
            files.insert(entry.path().stem().string());
    }
    std::set<std::string> types;
    for (const auto& [name, _] : recordTable())
        types.insert(name);
    // Equality covers both directions at once: a type added to the list without a fixture fails,
    // and so does a fixture left behind after its type was removed from the list.
    EXPECT_EQ(files, types);
}

// Decoding and encoding gives back the fixture byte for byte (key order, number kinds, nested
// records, enums as {"value": name}, null list items), through the general value and the bytes
// alike.
TEST(RecordFixtures, RoundTripInExactKeyOrder) {
    // Types run in name order. Reading and parsing the fixture take place outside the try below,
    // so a fixture that is not valid JSON ends the whole test, while a decoding error costs just
    // its own type.
    for (const auto& [name, run] : recordTable()) {
        SCOPED_TRACE(name);
        const std::string text = readRecordFixture(recordFixtureDir() / (name + ".json"));
        // Date-only values come back as midnight UTC of their day.
        std::string expected = Json::parse(text).dump();
        // The search text includes both quotes, hence 12 characters for a 10-character date, and
        // so passes over full date-times such as "2024-05-01T10:20:30.123Z". The position need not
        // be advanced after a replacement, because the new text has a T where the closing quote
        // was and no longer matches. Only this one day is rewritten, so a fixture's date-only
        // values have to use it.
        for (std::size_t at = 0; (at = expected.find("\"2024-05-01\"", at)) != std::string::npos;) {
            expected.replace(at, 12, "\"2024-05-01T00:00:00.000Z\"");
        }
        // Declared outside the try because the comparisons after it need the result.
        RecordRoundTrip r;
        try {
            r = run(text);
        } catch (const std::exception& e) {
            // Records the failure and moves on to the next type, so one type that throws does not
            // hide the outcome of the rest. Going on with r would compare empty values and add
            // misleading failures.
            ADD_FAILURE() << e.what();
            continue;
        }
        // Compares dumped text and not Json values, since value comparison takes 5 and 5.0 as
        // equal. The expected side was parsed and dumped as well, so the layout of the fixture
        // file does not matter.
        EXPECT_EQ(r.viaValue.dump(), expected);
        // Checked separately from the general value, so a failure shows which of the two readers
        // departs from the fixture.
        EXPECT_EQ(r.viaBytes.dump(), expected);
        // A date-only value is written as a date-time, which the date reader does not take back.
        if (text.find("\"2024-05-01\"") == std::string::npos) {
            // Goes beyond the two text comparisons: equality of the records can also reveal a
            // difference in a field that toJson does not write. Fixtures with a date-only value
            // skip this check but have still had both outputs compared above.
            EXPECT_TRUE(r.stable);
        }
    }
}

}  // namespace
}  // namespace vennari::graphql
