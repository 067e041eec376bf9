/*
 * Builds the list of store files that the tests loop over, turning record types known at compile
 * time into plain functions they can call without naming a type. storeFiles() names each file's
 * types twice, as template arguments and as the declared schema; file() checks that the two agree,
 * and kind() wraps each type's count, compare, copy and defaults. Everything is built anew on each
 * call, and a disagreement is reported as a gtest failure in the calling test. Default values are
 * computed only when a test calls that function.
 */
#include "tests/app/app_storage/store_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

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

namespace vennari::test {
namespace {

// What a default-constructed R stores, property by property, bound through its own accessors
// into a scratch in-memory SQLite (a default record links nothing, so the database the accessors
// are handed is never used).
template <class R>
std::vector<std::string> defaultsOf() {
    sqlite3* raw = nullptr;
    sqlite3_open(":memory:", &raw);
    std::vector<std::string> out;
    {
        // The columns have no declared type, so SQLite applies no conversion and each item keeps
        // the type it was bound with.
        storage::execute(raw, "CREATE TABLE items (owner, pos, value)");
        const auto db = storage::Database::openInMemory("defaults");
        const R record{};
        const auto& schema = R::schema();
        for (size_t i = 0; i < schema.info().properties.size(); ++i) {
            // Accessors and properties run in parallel: the accessor at i handles the property at
            // i.
            const auto& accessor = schema.accessors()[i];
            if (!schema.info().properties[i].list) {
                // quote() returns the value as an SQL literal, which keeps look-alikes apart: null
                // gives NULL, empty text gives '', integer 0 gives 0 and floating zero gives 0.0.
                storage::Statement value(raw, "SELECT quote(?1)");
                accessor.bind(record, *db, value, 1);
                value.step();
                out.push_back(value.text(0));
                continue;
            }
            // The table is shared by all list properties of the record, so items of the previous
            // one must go first or they would be listed again here.
            storage::execute(raw, "DELETE FROM items");
            {
                storage::Statement insert(raw, "INSERT INTO items VALUES (?1, ?2, ?3)");
                accessor.insertItems(record, *db, insert, 0);
            }
            storage::Statement items(raw, "SELECT quote(value) FROM items ORDER BY pos");
            std::string list = "[";
            // The text starts as "[", so a size above 1 means an item is already there and a comma
            // is due. No items give [], and two texts give ['a', 'b'].
            while (items.step())
                list += (list.size() > 1 ? ", " : "") + items.text(0);
            out.push_back(list + "]");
        }
    }
    // sqlite3_close refuses with SQLITE_BUSY while prepared statements remain on the connection,
    // so keep the Statement objects inside the loop, where they end before this call.
    sqlite3_close(raw);
    return out;
}

// The type R lives on only inside the stored functions; from outside, a kind is recognised by the
// address of its TypeInfo, which file() and the tests compare.
template <class R>
StoredKind kind() {
    StoredKind k;
    k.type = &R::schema().info();
    k.defaults = defaultsOf<R>;
    k.count = [](storage::Database& db) { return db.count<R>(); };
    // Owned types leave here with expectEqual and copy empty. Calling an empty std::function
    // throws std::bad_function_call, so test it first, as roots() in the fixture test does.
    if (k.type->owned())
        return k;
    k.expectEqual = [](storage::Database& expected, storage::Database& actual,
                       const std::string& key) {
        // A failed ASSERT leaves only this function, not the test that called it, so the caller's
        // loop goes on to the next key.
        const auto want = expected.find<R>(key);
        ASSERT_TRUE(want) << R::schema().info().name << " " << key << " missing from the expected";
        const auto got = actual.find<R>(key);
        ASSERT_TRUE(got) << R::schema().info().name << " " << key << " not found";
        EXPECT_TRUE(*got == *want) << R::schema().info().name << " " << key << " differs";
    };
    k.copy = [](storage::Database& from, storage::Database& to, const std::string& key) {
        const auto record = from.find<R>(key);
        ASSERT_TRUE(record) << R::schema().info().name << " " << key;
        // The fixture test copies over keys that already exist and expects unchanged counts, so it
        // relies on add() replacing a record with the same key.
        to.write([&] { to.add(*record); });
    };
    return k;
}

template <class... R>
StoreFile file(std::string name, std::vector<const storage::TypeInfo*> schema, int64_t version) {
    // The braces evaluate kind<R>() from left to right, so kinds follow the order of the template
    // arguments. Name and schema are moved from here on; use f.name and f.schema below.
    StoreFile f{std::move(name), std::move(schema), version, {kind<R>()...}};
    // The typed list must be the declared one, in its order.
    EXPECT_EQ(f.kinds.size(), f.schema.size()) << f.name;
    // Both bounds are needed because the size check above does not stop the function. The
    // comparison is by address, so a type of the same name from another namespace is a mismatch.
    for (size_t i = 0; i < f.kinds.size() && i < f.schema.size(); ++i)
        EXPECT_EQ(f.kinds[i].type, f.schema[i]) << f.name << " type " << i;
    return f;
}

}  // namespace

// With namespace users open, a bare RTeam or RPhoneNumber is the user file's type; the others of
// those names need their prefix. A new record type goes into both the template arguments and the
// schema list, at the same position.
std::vector<StoreFile> storeFiles() {
    using namespace users;
    namespace upn = user_phone_numbers;
    // The record tables test prints files and types in this order, so moving an entry fails it
    // even when no stored file changes.
    return {
        file<RUser, RImage, RPhoneNumber, RSipCredentials, RCredentials, RUserSettings,
             RUserPermissionCallPreferences, RTeam, RUserPermissionVoicemail,
             RUserPermissionSetting, RUserPermissionAlwaysForward, RUserPermissionForward,
             RUserPermissionVoicemailDrop, RProduct, RAllowance, RNationalAllowance,
             RInternationalAllowance, RCallFeedbackPrompt, RCrmOpenDeeplinkWhenCalling>(
            "venn_user", userFileSchema(), 6),
        file<upn::RUserPhoneNumbers, upn::RPhoneNumber>(
            "venn_user_phone_numbers",
            {&upn::RUserPhoneNumbers::schema().info(), &upn::RPhoneNumber::schema().info()}, 1),
        file<RCompany, RSettings, RCompanySetting, RCompanySettingAlwaysForward,
             RCompanySettingForward, RSoundNotifications, REmailNotifications,
             RCompanyCallRecordingConsent>("venn_company", companyFileSchema(), 3),
        file<RContact, RNonCrmPhonesTypes, RNonCrmAddressType>(
            "venn_contacts",
            {&RContact::schema().info(), &RNonCrmPhonesTypes::schema().info(),
             &RNonCrmAddressType::schema().info()},
            0),
        file<teammates::RTeammate, teammates::RPhoneNumber>(
            "venn_teammates",
            {&teammates::RTeammate::schema().info(), &teammates::RPhoneNumber::schema().info()}, 1),
        file<teams::RTeam>("venn_teams", {&teams::RTeam::schema().info()}, 1),
        file<RCall>("venn_calls", {&RCall::schema().info()}, 2),
        file<RQueueCall, RVoicemailData>(
            "venn_queue_calls", {&RQueueCall::schema().info(), &RVoicemailData::schema().info()},
            2),
        file<RVoicemail, RContactMapping>(
            "venn_voicemails", {&RVoicemail::schema().info(), &RContactMapping::schema().info()},
            0),
        file<RNote>("venn_notes", {&RNote::schema().info()}, 0),
        file<RCampaign>("venn_campaigns", {&RCampaign::schema().info()}, 0),
        file<RCallPlan>("venn_call_plans", {&RCallPlan::schema().info()}, 0),
        file<RKestraAiInsight>("venn_kestra_ai_insights", {&RKestraAiInsight::schema().info()}, 0),
        file<RCallSummaryFeedback>("venn_call_summary_feedback",
                                   {&RCallSummaryFeedback::schema().info()}, 0),
        file<RThread>("venn_threads", {&RThread::schema().info()}, 0),
        file<RMessage>("venn_messages", {&RMessage::schema().info()}, 0),
        file<RSyncStatus>("venn_sync_status", {&RSyncStatus::schema().info()}, 0),
        file<RSyncOffset>("venn_sync_offset", {&RSyncOffset::schema().info()}, 0),
    };
}

}  // namespace vennari::test
