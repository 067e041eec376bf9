#include "app/app_storage/database_files.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/calls/queue_call_storage/models/r_queue_call.h"
#include "app/app_storage/company/models/r_company.h"
#include "app/app_storage/generated/records/call_plans.h"
#include "app/app_storage/generated/records/call_summary_feedback.h"
#include "app/app_storage/generated/records/campaigns.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/generated/records/kestra_ai_insights.h"
#include "app/app_storage/generated/records/notes.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/generated/records/teams.h"
#include "app/app_storage/generated/records/user_phone_numbers.h"
#include "app/app_storage/generated/records/voicemails.h"
#include "app/app_storage/messages/models/r_thread.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/app_storage/users/models/r_user.h"

namespace vennari {

namespace {

constexpr int64_t kMiB = 1024 * 1024;

using Schema = std::vector<const storage::TypeInfo*>;

DatabaseFileSpec storeFile(std::string fileName, Schema schema, int64_t schemaVersion,
                           int64_t compactAbove) {
    DatabaseFileSpec spec;
    spec.fileName = std::move(fileName);
    spec.schema = std::move(schema);
    spec.schemaVersion = schemaVersion;
    spec.compactAbove = compactAbove;
    return spec;
}

// Most stores start their lines with their name and a colon.
DatabaseFileSpec withColonTexts(DatabaseFileSpec spec, const std::string& store) {
    spec.compactionText = store + ": Compaction failed (non-fatal): ";
    spec.errorText = store + ": Error creating database: ";
    spec.stackText = store + ": Stack trace: ";
    return spec;
}

// The others bracket their name and say what the file holds when it cannot be made; a store of
// two files says which one failed to compact.
DatabaseFileSpec withBracketTexts(DatabaseFileSpec spec, const std::string& store,
                                  const std::string& holds,
                                  const std::string& compaction = "Compaction") {
    spec.compactionText = "[" + store + "] " + compaction + " failed (non-fatal): ";
    spec.errorText = "[" + store + "] Error creating " + holds + " database: ";
    spec.stackText = "[" + store + "] Stack trace: ";
    return spec;
}

DatabaseFileSpec withExtra(DatabaseFileSpec spec, DatabaseFileSpec::Extra extra) {
    spec.extra = extra;
    return spec;
}

}  // namespace

DatabaseFileSpec databaseFileSpec(AppStorage::File file) {
    using File = AppStorage::File;
    using Extra = DatabaseFileSpec::Extra;
    switch (file) {
        case File::syncStatus:
            return withColonTexts(
                storeFile("venn_sync_status", {&RSyncStatus::schema().info()}, 0, kMiB),
                "AppSyncStatus");
        case File::syncOffset:
            return withColonTexts(
                storeFile("venn_sync_offset", {&RSyncOffset::schema().info()}, 0, kMiB),
                "AppSyncOffset");
        case File::company:
            return withColonTexts(storeFile("venn_company", companyFileSchema(), 3, 5 * kMiB),
                                  "CompanyStorage");
        case File::contacts:
            return withExtra(withColonTexts(storeFile("venn_contacts",
                                                      {&RContact::schema().info(),
                                                       &RNonCrmPhonesTypes::schema().info(),
                                                       &RNonCrmAddressType::schema().info()},
                                                      0, 10 * kMiB),
                                            "ContactStorage"),
                             Extra::contacts);
        case File::user: {
            // The user file's texts name no store.
            DatabaseFileSpec spec = storeFile("venn_user", users::userFileSchema(), 6, 5 * kMiB);
            spec.compactionText = "UserStorage: Compaction failed (non-fatal): ";
            spec.errorText = "Error creating user database: ";
            spec.stackText = "Stack trace: ";
            spec.extra = Extra::user;
            return spec;
        }
        case File::calls:
            return withColonTexts(storeFile("venn_calls", {&RCall::schema().info()}, 2, 10 * kMiB),
                                  "CallStorage");
        case File::queueCalls:
            return withColonTexts(
                storeFile("venn_queue_calls",
                          {&RQueueCall::schema().info(), &RVoicemailData::schema().info()}, 2,
                          10 * kMiB),
                "QueueCallStorage");
        case File::teammates: {
            DatabaseFileSpec spec =
                withBracketTexts(storeFile("venn_teammates",
                                           {&teammates::RTeammate::schema().info(),
                                            &teammates::RPhoneNumber::schema().info()},
                                           1, 50 * kMiB),
                                 "TeammateStorage", "teammate");
            spec.errorText = "[TeammateStorage] Error with teammate database: ";
            spec.extra = Extra::teammates;
            return spec;
        }
        case File::voicemails:
            return withBracketTexts(
                storeFile("venn_voicemails",
                          {&RVoicemail::schema().info(), &RContactMapping::schema().info()}, 0,
                          10 * kMiB),
                "VoicemailStorage", "voicemail");
        case File::notes:
            return withColonTexts(storeFile("venn_notes", {&RNote::schema().info()}, 0, 5 * kMiB),
                                  "NoteStorage");
        case File::teams:
            return withBracketTexts(
                storeFile("venn_teams", {&teams::RTeam::schema().info()}, 1, 5 * kMiB),
                "TeamStorage", "team");
        case File::campaigns:
            return withBracketTexts(
                storeFile("venn_campaigns", {&RCampaign::schema().info()}, 0, 5 * kMiB),
                "CampaignStorage", "campaign");
        case File::userPhoneNumbers: {
            DatabaseFileSpec spec =
                storeFile("venn_user_phone_numbers",
                          {&user_phone_numbers::RUserPhoneNumbers::schema().info(),
                           &user_phone_numbers::RPhoneNumber::schema().info()},
                          1, 5 * kMiB);
            spec.compactionText = "UserStorage: Phone numbers compaction failed (non-fatal): ";
            spec.errorText = "Error creating user phone numbers database: ";
            spec.stackText = "Stack trace: ";
            return spec;
        }
        case File::callPlans:
            return withColonTexts(
                storeFile("venn_call_plans", {&RCallPlan::schema().info()}, 0, 5 * kMiB),
                "CallPlanStorage");
        case File::kestraAiInsights:
            return withColonTexts(storeFile("venn_kestra_ai_insights",
                                            {&RKestraAiInsight::schema().info()}, 0, 5 * kMiB),
                                  "KestraAiInsightStorage");
        case File::callSummaryFeedback:
            return withColonTexts(storeFile("venn_call_summary_feedback",
                                            {&RCallSummaryFeedback::schema().info()}, 0, 5 * kMiB),
                                  "CallSummaryFeedbackStorage");
        case File::threads:
            return withBracketTexts(
                storeFile("venn_threads", {&RThread::schema().info()}, 0, 5 * kMiB),
                "MessageStorage", "thread", "Thread compaction");
        case File::messages:
            return withBracketTexts(
                storeFile("venn_messages", {&RMessage::schema().info()}, 0, 10 * kMiB),
                "MessageStorage", "message", "Message compaction");
    }
    return {};
}

}  // namespace vennari
