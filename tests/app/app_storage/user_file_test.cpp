// The user file: what it keeps of the signed-in user and what it shows to anyone without its
// key, what happens when the key is missing or wrong, and the user's record rules (the linked
// records of one save, the JSON form for logs).
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/user_phone_numbers.h"
#include "app/app_storage/object_db/encrypted_vfs.h"
#include "app/app_storage/users/models/r_user.h"
#include "app/cache/product_cache.h"
#include "app/graphql/generated/schema_types.h"
#include "tests/app/app_storage/sample_records.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using storage::StorageError;
using test::at;
using users::RUser;

// Runs the real store over a temporary folder and a fake keyring. The store is one instance for
// the whole process, so the fixture drops it around each test. A test calls start() to open the
// databases, and restart() followed by start() to see what a later launch would find.
class UserFileTest : public ::testing::Test {
protected:
    // Members are destroyed after TearDown has run, so the store is reset before this folder is
    // deleted.
    QTemporaryDir home;
    // Holds the lines printed since the last restart() only, as restart() empties it.
    std::vector<std::string> printed;
    // Outlives the store, which is handed the same keyring after each restart(). Tests edit its
    // entries in between to act out a lost or a wrong key.
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();

    // The environment variable has to be set before a store is opened, or the files would land
    // outside the temporary folder. The product cache is shared by the process, so products of an
    // earlier test are cleared too.
    void SetUp() override {
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        ProductCache::instance().clearCache();
        restart();
    }
    void TearDown() override {
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }
    // A new process over the same folder and keyring.
    void restart() {
        AppStorage::resetInstanceForTests();
        printed.clear();
        StorageOutput out;
        // The lambda keeps a pointer to the fixture, which is one more reason why TearDown must
        // drop the store before the fixture is destroyed.
        out.print = [this](const std::string& line) { printed.push_back(line); };
        // Log and mute lines are discarded, so printed holds nothing but what came through print.
        out.log = out.mute = [](const std::string&) {};
        store().setOutput(out);
        store().setSecureStorage(keyring);
    }
    static AppStorage& store() { return AppStorage::instance(); }
    // Kept apart from restart() so that a test can read the files or change the keyring before the
    // databases are opened.
    void start() { test::runTask(store().createDatabases(), 10s); }
    std::string folder() const { return home.filePath("Vennari/VennariDS93").toStdString(); }
    std::string userFile() const { return folder() + "/venn_user.db"; }

    // Joins both output channels because sqlite3 reports a file it can't read on the error
    // channel, and the tests search for that message.
    static std::string run(const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(10000);
        return (process.readAllStandardOutput() + process.readAllStandardError()).toStdString();
    }
    // Reads in binary and without skipping white space, so two results are equal only if the files
    // match byte for byte. A file that can't be opened gives an empty string.
    static std::string bytesOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Every file of the folder, logs and set-aside files included.
    std::vector<std::string> filesInFolder() const {
        // Lists the top level of the folder only and throws if the folder does not exist, so the
        // store must have been started first.
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            out.push_back(entry.path().string());
        return out;
    }
};

TEST_F(UserFileTest, WithoutItsKeyTheFileShowsNothingOfTheUser) {
    start();
    store().saveUser(users::toRUser(test::fullUser()));
    restart();  // the write-ahead log is folded into the file when the last handle closes
    start();
    // Shows that the user really is in the file and can be read with the key. Without this,
    // finding no text below could just mean that nothing had been saved.
    ASSERT_TRUE(store().getUser());

    // The sqlite3 tool opens the file without a key. It sees no valid SQLite header and answers
    // that the file is not a database.
    EXPECT_NE(run("sqlite3", {QString::fromStdString(userFile()), "SELECT * FROM RUser"})
                  .find("not a database"),
              std::string::npos);
    // No file of the store, the user file's log included, holds a text of the user in the clear.
    for (const std::string& path : filesInFolder()) {
        SCOPED_TRACE(path);
        // "-a" scans the whole file and "-n 6" lists runs of at least six printable characters, so
        // a text shorter than six would not be found this way.
        const std::string found = run("strings", {"-a", "-n", "6", QString::fromStdString(path)});
        for (const char* secret :
             {"Quenneville", test::kUserNumber, test::kSipPassword, test::kDevicePassword})
            EXPECT_EQ(found.find(secret), std::string::npos) << secret;
    }
}

TEST_F(UserFileTest, AWrongKeyRunsOnTheFallbackAndLeavesTheFileAsItWas) {
    start();
    store().saveUser(users::toRUser(test::fullUser()));
    const std::string rightKey = keyring->entries.at(AppStorage::kUserKeyEntry);
    // Closes the store before the bytes are taken, so that the copy is of a settled file and not
    // of one with changes still in its log.
    restart();
    const std::string before = bytesOf(userFile());

    // The new entry has the stored form of a key, base64 of generated bytes, so it is the wrong
    // key rather than a malformed entry.
    keyring->entries[AppStorage::kUserKeyEntry] =
        QByteArray::fromStdString(storage::EncryptedVfs::generateKey()).toBase64().toStdString();
    restart();
    start();
    // The store still starts, on a database in memory. Reads then find no user, while a save
    // throws instead of seeming to succeed and being lost at exit.
    EXPECT_TRUE(store().userDatabase()->inMemory());
    EXPECT_EQ(store().getUser(), std::nullopt);  // readers see no user, not an error
    EXPECT_THROW(store().saveUser(users::toRUser(test::fullUser())), StorageError);
    restart();
    EXPECT_EQ(bytesOf(userFile()), before);

    // The right key again: everything is there.
    keyring->entries[AppStorage::kUserKeyEntry] = rightKey;
    restart();
    start();
    ASSERT_TRUE(store().getUser());
    // Compares whole entities, so this covers the linked records as well as the user's own fields.
    EXPECT_EQ(store().getUser()->toEntity(), test::fullUser());
}

TEST_F(UserFileTest, AMissingKeyKeepsTheOldFileAsideAndStartsAnEncryptedOne) {
    start();
    store().saveUser(users::toRUser(test::fullUser()));
    restart();
    const std::string before = bytesOf(userFile());
    const std::string oldKey = keyring->entries.at(AppStorage::kUserKeyEntry);

    // The file is still there but its key is gone. Unlike the wrong-key case this one ends with a
    // new file on disk, and the old one is moved aside.
    keyring->entries.clear();
    restart();
    start();
    EXPECT_FALSE(store().userDatabase()->inMemory());
    EXPECT_EQ(store().getUser(), std::nullopt);
    std::string kept;
    // The end of the kept name varies, so the file is found by the fixed part. The -wal and -shm
    // companions carry the same part and are passed over.
    for (const auto& path : filesInFolder())
        if (path.find("venn_user.db.unreadable-") != std::string::npos &&
            path.find("-wal") == std::string::npos && path.find("-shm") == std::string::npos)
            kept = path;
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(bytesOf(kept), before);  // kept whole, not deleted
    // The message must name the very file found above, since it is how a reader of the output
    // learns where the old data went.
    EXPECT_NE(
        std::find(printed.begin(), printed.end(),
                  "UserStorage: The user database had no key; it is kept as " +
                      std::filesystem::path(kept).filename().string() + " and a new one is made"),
        printed.end());
    // The new file is encrypted too, under a new key.
    store().saveUser(users::toRUser(test::fullUser()));
    restart();
    // Saving under the old key again would also give an encrypted file, so the key itself is
    // compared.
    EXPECT_NE(keyring->entries.at(AppStorage::kUserKeyEntry), oldKey);
    EXPECT_NE(run("sqlite3", {QString::fromStdString(userFile()), "SELECT 1 FROM RUser"})
                  .find("not a database"),
              std::string::npos);
}

// No answer is not the same as no entry: a key may exist, so the store neither makes a new one nor
// writes a file. It runs in memory, where a missing entry would have led to a new encrypted file.
TEST_F(UserFileTest, AKeyringThatDoesNotAnswerNeverGivesAPlainFile) {
    keyring->unavailable = true;
    start();
    EXPECT_TRUE(store().userDatabase()->inMemory());
    EXPECT_FALSE(std::filesystem::exists(userFile()));
    EXPECT_EQ(store().getUser(), std::nullopt);
}

TEST_F(UserFileTest, TheJsonFormForLogsCarriesNoPasswordAndNoPresence) {
    // The form is made from the record alone, so this test never starts the store.
    const RUser user = users::toRUser(test::fullUser());
    const std::string text = user.toJson().dump();
    // The quoted "password" looks for the key as well as the values: even an empty or masked
    // password field would fail here.
    for (const char* hidden :
         {test::kSipPassword, test::kDevicePassword, "other-pass", "\"password\"", "cust-1"})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
    const auto json = user.toJson();
    for (const char* key : {"customerId", "status", "presenceStatus"})
        EXPECT_FALSE(json.contains(key)) << key;
    // Comparing the whole object means that any further field added to the SIP credentials fails
    // the test, not just a password.
    EXPECT_EQ(json["sipCredentials"], (nlohmann::ordered_json{{"username", "pq-sip"}}));
    EXPECT_EQ(json["credentials"][0]["username"], "pq-dev");
    // The time ends one microsecond past the second, so six decimals are written. A time on a
    // whole millisecond gets three, as ".001Z" in the number case further down shows.
    EXPECT_EQ(json["createdAt"], "2023-07-22T04:26:40.000001Z");
}

TEST_F(UserFileTest, SavingTheUserAgainReplacesItsWholeGraph) {
    start();
    store().saveUser(users::toRUser(test::fullUser()));
    // The changes cover the different kinds of link: a picture and a forward removed, a number
    // replaced, a credential dropped, a nested value changed and a list emptied.
    user::User changed = test::fullUser();
    changed.firstName = "Pippa";
    changed.image.reset();
    changed.phoneNumbers = {test::userNumber("n3", "+14155550111")};
    changed.credentials.pop_back();
    changed.userSettings->ifBusyForward->waitingTime = "99";
    changed.userSettings->alwaysForward.reset();
    changed.userSettings->exceptionList = {};
    changed.updatedAt.reset();
    store().saveUser(users::toRUser(changed));
    // Without this the product could come from the cache, and the comparison would say nothing
    // about the record just saved.
    ProductCache::instance().clearCache();

    auto& db = *store().userDatabase();
    EXPECT_EQ(db.count<RUser>(), 1);
    EXPECT_EQ(store().getUser()->toEntity(), changed);
    // What a key finds is overwritten; what nothing keys is replaced with its owner, so saves
    // do not pile up records.
    EXPECT_EQ(db.count<users::RUserSettings>(), 1);
    EXPECT_EQ(db.count<users::RCredentials>(), 1);
    EXPECT_EQ(db.count<users::RUserPermissionForward>(), 2);
    // The forward was reset and has no key of its own, so its record must go with the settings
    // that owned it. A count of 1 would mean an orphan was left.
    EXPECT_EQ(db.count<users::RUserPermissionAlwaysForward>(), 0);
    EXPECT_EQ(db.count<users::RUserPermissionVoicemail>(), 2);
    EXPECT_EQ(db.count<users::RAllowance>(), 2);
    EXPECT_EQ(db.count<users::RNationalAllowance>(), 2);
    EXPECT_EQ(db.count<users::RPhoneNumber>(), 3);  // keyed numbers stay, as the old picture does
    EXPECT_EQ(db.count<users::RImage>(), 1);
    // If each save left its 16 switches behind, these 20 saves alone would add 320 records, yet
    // the counts after the loop have to stay at 16 and 1.
    for (int i = 0; i < 20; ++i)
        store().saveUser(users::toRUser(changed));
    EXPECT_EQ(db.count<users::RUserPermissionSetting>(), 16);  // the settings' 16 switches
    EXPECT_EQ(db.count<users::RCallFeedbackPrompt>(), 1);
}

TEST_F(UserFileTest, TheRecordsFormsFollowTheirRules) {
    using users::RUserSettings;
    // A settings record with only its id: three empty lists, nothing else.
    EXPECT_EQ(RUserSettings{.id = "s"}.toJson().dump(),
              R"({"id":"s","exceptionList":[],"smsNumbers":[],"trustedList":[]})");
    EXPECT_EQ(RUserSettings{}.toJson().contains("id"), false);
    RUserSettings withGap{.id = "s"};
    // The gap must keep its place as null. Dropping it would shift "+2" from index 2 to index 1.
    withGap.smsNumbers = {"+1", std::nullopt, "+2"};
    EXPECT_EQ(withGap.toJson()["smsNumbers"].dump(), R"(["+1",null,"+2"])");

    struct Case {
        const char* what;
        nlohmann::ordered_json json;
        const char* expected;
    };
    // Forms are compared as text, so key order counts. Absent values are left out but set ones are
    // written even when zero, as with wrapUpTime 0. The ids 7 and 3 of the forward and the
    // voicemail don't appear in the output, while those of a product, a number and a team do.
    const Case cases[] = {
        {"setting off", users::RUserPermissionSetting{false}.toJson(), R"({"enabled":false})"},
        {"forward, only enabled", users::RUserPermissionForward{.id = 7, .enabled = true}.toJson(),
         R"({"enabled":true})"},
        {"call preferences, wrap-up 0",
         users::RUserPermissionCallPreferences{.enabled = true, .wrapUpTime = 0}.toJson(),
         R"({"enabled":true,"wrapUpTime":0})"},
        {"empty voicemail", users::RUserPermissionVoicemail{.id = 3}.toJson(), "{}"},
        {"empty voicemail drop", users::RUserPermissionVoicemailDrop{}.toJson(), "{}"},
        {"empty prompt", users::RCallFeedbackPrompt{}.toJson(), "{}"},
        {"deeplink, outbound only", users::RCrmOpenDeeplinkWhenCalling{{}, true}.toJson(),
         R"({"outbound":true})"},
        {"allowance with no part", users::RAllowance{}.toJson(), "{}"},
        {"product without allowances", users::RProduct{.id = "p"}.toJson(),
         R"({"id":"p","restrictionSet":[]})"},
        {"number, only required",
         users::RPhoneNumber{
             .id = "n", .number = "+1", .routingType = "QUEUE", .createdAt = at(1'000)}
             .toJson(),
         R"({"id":"n","active":false,"number":"+1","routingType":"QUEUE","createdAt":"1970-01-01T00:00:00.001Z"})"},
        {"team", users::RTeam{"t", "Team", "Sales"}.toJson(),
         R"({"__typename":"Team","id":"t","name":"Sales"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.json.dump(), c.expected) << c.what;

    const RUser bare{.id = "u", .typename_ = "User", .createdAt = at(0)};
    const auto json = bare.toJson();
    // The user writes an absent updatedAt as null, unlike the records above, which leave absent
    // values out. contains() comes first because indexing a const json with a missing key is
    // undefined.
    EXPECT_TRUE(json.contains("updatedAt") && json["updatedAt"].is_null());
    for (const char* list :
         {"phoneNumbers", "credentials", "teams", "teamIds", "supervisedTeamIds"})
        EXPECT_EQ(json[list], nlohmann::ordered_json::array()) << list;
    const user::User entity = bare.toEntity();
    EXPECT_FALSE(entity.image || entity.sipCredentials || entity.userSettings || entity.product);
    // Missing links become absent in the entity, but the team list is present and empty.
    EXPECT_TRUE(entity.teams && entity.teams->empty());
}

TEST_F(UserFileTest, ProductsComeFromTheCacheUntilItIsCleared) {
    users::RProduct product{.id = "p", .name = "Starter"};
    EXPECT_EQ(product.toEntity().name, "Starter");
    product.name = "Pro";
    // The first conversion put "Starter" in the cache, so the changed record still gives that
    // name. Only after clearCache() does "Pro" show, which is why other tests clear the cache
    // before they compare.
    EXPECT_EQ(product.toEntity().name, "Starter");
    ProductCache::instance().clearCache();
    EXPECT_EQ(product.toEntity().name, "Pro");
}

TEST_F(UserFileTest, PhoneListNumbersConvertToTheServicesEnums) {
    using graphql::PhoneNumberOwnershipType;
    using graphql::PhoneNumberRoutingType;
    struct Case {
        const char* routing;
        std::optional<std::string> ownership;
        PhoneNumberRoutingType routingType;
        std::optional<PhoneNumberOwnershipType> ownershipType;
    };
    // Names match by exact case: "extension" is not EXTENSION and falls back to NOT_ROUTED. For
    // ownership, absent stays absent, while text that is not recognised, such as "private",
    // becomes Unknown.
    const Case cases[] = {
        {"EXTENSION", "PRE_PROVISIONED", PhoneNumberRoutingType::EXTENSION,
         PhoneNumberOwnershipType::PRE_PROVISIONED},
        {"Unknown", std::nullopt, PhoneNumberRoutingType::Unknown, std::nullopt},
        {"extension", "", PhoneNumberRoutingType::NOT_ROUTED, PhoneNumberOwnershipType::Unknown},
        {"WORKFLOW", "private", PhoneNumberRoutingType::WORKFLOW,
         PhoneNumberOwnershipType::Unknown},
    };
    for (const auto& c : cases) {
        // This is the record of the phone list, a different type from users::RPhoneNumber used in
        // the tests above.
        user_phone_numbers::RPhoneNumber n{.id = "n", .routingType = c.routing};
        n.ownershipType = c.ownership;
        const auto converted = n.toSchemaPhoneNumber();
        EXPECT_EQ(converted.routingType, c.routingType) << c.routing;
        EXPECT_EQ(converted.ownershipType, c.ownershipType) << c.routing;
        EXPECT_FALSE(converted.carrier || converted.isSms);
    }
}

}  // namespace
}  // namespace vennari
