// The backup SIP credentials in a real encrypted store file, with the keyring played by a test
// double: the stored keys and record, the descriptions, the failures that must not reach the
// caller, and where the store's key comes from.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <filesystem>

#include "app/managers/credentials_manager.h"
#include "platform/preferences/preference_store.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/managers/manager_logs.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::runTask;

// Exercises CredentialsManager over an encrypted file in a temporary folder, with a keyring double
// that can be emptied or made unavailable. The fixture resets the manager to play a restart while
// the file and the keyring stay, so a test sees what was really kept. record() and keyringKey()
// look at the file and the keyring without going through the manager. Time comes from the
// fixture's clock, which makes saved timestamps exact. The last test needs none of this and checks
// the text and JSON forms alone.
const std::string kPassword = "Pa55+word&%secret";
const std::vector<std::string> kUrls = {"wss://edge1.example.test:19306/ws",
                                        "wss://edge2.example.test:19306/ws"};

class CredentialsManagerTest : public test::LogFixture {
protected:
    void SetUp() override {
        test::LogFixture::SetUp();
        ASSERT_TRUE(storeDir.isValid());
        // The fixture keeps a share of the keyring, so its entries survive each reset of the
        // manager and tests can edit them between restarts.
        keyring = std::make_shared<test::FakeSecureStorage>();
        fresh();
    }
    // Adds a check to every test of this fixture: no log file may hold kPassword. The file count
    // guards that check, since a search through an empty folder would pass without proving
    // anything.
    void TearDown() override {
        CredentialsManager::resetInstanceForTests();
        drain();
        EXPECT_EQ(test::filesHolding(folder(), kPassword), std::vector<std::string>{})
            << "a password reached a log file";
        EXPECT_GT(test::fileCount(folder()), 0) << "no log file was written";
        test::LogFixture::TearDown();
    }

    // A new manager, as after a restart, over the same keyring and file.
    CredentialsManager& fresh() {
        // A second initialize() on one instance throws, so a restart has to begin with a reset.
        // References returned by earlier calls belong to the instance that is dropped here; use
        // the new one.
        CredentialsManager::resetInstanceForTests();
        auto& manager = CredentialsManager::instance();
        manager.setSecureStorage(keyring);
        manager.setStorePath(storePath());
        manager.setClock(clock);
        return manager;
    }
    CredentialsManager& initialized() {
        auto& manager = fresh();
        runTask(manager.initialize());
        return manager;
    }
    std::string storePath() const { return storeDir.filePath("backup.store").toStdString(); }
    // The store's key as the keyring keeps it.
    std::string keyringKey() const {
        // at() throws when the keyring has no entry, so call this only after an initialize() that
        // had a keyring to write to.
        return QByteArray::fromBase64(QByteArray::fromStdString(
                                          keyring->entries.at(CredentialsManager::kKeyringEntry)))
            .toStdString();
    }
    std::string record() {
        auto store = platform::openEncryptedPreferences(storePath(), keyringKey());
        return platform::getString(*store, CredentialsManager::kStoreKey).value_or("<none>");
    }
    std::vector<std::string> managerLines() {
        drain();
        return test::linesFrom(consoleLines(), "CredentialsManager: ");
    }

    QTemporaryDir storeDir;
    std::shared_ptr<test::FakeSecureStorage> keyring;
};

// The clock stands still, so the restart cannot alter the saved time. The log must hold exactly
// three lines, one for the save and one for each getCredentials(); initialize() and
// getCredentialInfo() add none of their own.
TEST_F(CredentialsManagerTest, SavedCredentialsSurviveARestartWithTheirRecord) {
    auto& manager = initialized();
    runTask(manager.saveCredentials("1001", kPassword, "softphone", kUrls));
    const BackupCredentials expected{"1001", kPassword, "softphone", kUrls};
    EXPECT_EQ(runTask(manager.getCredentials()), expected);

    auto& restarted = initialized();
    EXPECT_EQ(runTask(restarted.getCredentials()), expected);
    // The fixture's clock reads 09:59:58 local time.
    EXPECT_EQ(runTask(restarted.getCredentialInfo()),
              "Username: 1001, DeviceType: softphone, SavedAt: 2025-03-04T09:59:58.000");
    EXPECT_EQ(record(),
              R"({"username":"1001","password":"Pa55+word&%secret","deviceType":"softphone",)"
              R"("urls":["wss://edge1.example.test:19306/ws","wss://edge2.example.test:19306/ws"],)"
              R"("savedAt":"2025-03-04T09:59:58.000"})");
    EXPECT_EQ(managerLines(),
              (std::vector<std::string>{
                  "CredentialsManager: Successfully saved backup credentials for user: 1001, "
                  "deviceType: softphone",
                  "CredentialsManager: Retrieved backup credentials for user: 1001, deviceType: "
                  "softphone",
                  "CredentialsManager: Retrieved backup credentials for user: 1001, deviceType: "
                  "softphone",
              }));
}

// The URL list and the JSON record are kept apart. A save with no list or an empty one leaves the
// stored list alone, so getCredentials() still gives kUrls, while the record shows what this save
// was given, null or []. The clock moves 1.500123 s, from 09:59:58 to 09:59:59.500123, and the
// fraction is written with six digits when three would lose some.
TEST_F(CredentialsManagerTest, LaterSavesKeepAnEarlierUrlListAndStampTheirOwnTime) {
    struct Case {
        const char* name;
        std::optional<std::vector<std::string>> urls;
        const char* recordUrls;
    };
    const std::vector<Case> cases = {
        {"no list", std::nullopt, R"("urls":null)"},
        {"empty list", std::vector<std::string>{}, R"("urls":[])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(storePath());
        auto& manager = initialized();
        runTask(manager.saveCredentials("1001", kPassword, "softphone", kUrls));
        clock.advance(1500123us);
        runTask(manager.saveCredentials("1002", "second", "desktop", c.urls));
        EXPECT_EQ(runTask(manager.getCredentials()),
                  (BackupCredentials{"1002", "second", "desktop", kUrls}));
        EXPECT_NE(record().find(c.recordUrls), std::string::npos) << record();
        EXPECT_NE(record().find(R"("savedAt":"2025-03-04T09:59:59.500123")"), std::string::npos)
            << record();
        // The clock belongs to the fixture and not to the case. Without this step back the second
        // case would stamp 10:00:01.000246 and miss the expected time.
        clock.advance(-1500123us);
    }
}

TEST_F(CredentialsManagerTest, PartialEntriesAndClearingGiveNoCredentials) {
    auto& manager = initialized();
    runTask(manager.saveCredentials("1001", kPassword, "softphone", std::nullopt));
    EXPECT_EQ(runTask(manager.getCredentials()),
              (BackupCredentials{"1001", kPassword, "softphone", std::nullopt}));
    CredentialsManager::resetInstanceForTests();

    // Entries changed behind the manager's back, as another version of the program might.
    const std::string key = keyringKey();
    // credentials tells whether getCredentials() still finds a set, info what getCredentialInfo()
    // says. The two need different entries: without the record only SavedAt is lost, without the
    // password the credentials are gone but the description stays, and without the device type
    // both give nothing.
    struct Case {
        const char* name;
        std::vector<std::string> removed;
        bool credentials;
        std::string info;
    };
    const std::vector<Case> cases = {
        {"record gone",
         {CredentialsManager::kStoreKey},
         true,
         "Username: 1001, DeviceType: softphone"},
        {"device type gone", {"backup_device_type"}, false, "No backup credentials"},
        {"password gone",
         {"backup_password"},
         false,
         "Username: 1001, DeviceType: softphone, SavedAt: 2025-03-04T09:59:58.000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(storePath());
        runTask(initialized().saveCredentials("1001", kPassword, "softphone", std::nullopt));
        // The manager answers from memory, so it has to go before the file is edited; the next one
        // then loads the edited entries.
        CredentialsManager::resetInstanceForTests();
        {
            // The inner block closes this store before a new manager opens the same file.
            auto store = platform::openEncryptedPreferences(storePath(), key);
            for (const auto& entry : c.removed)
                store->remove(entry);
        }
        auto& reopened = initialized();
        EXPECT_EQ(runTask(reopened.getCredentials()).has_value(), c.credentials);
        EXPECT_EQ(runTask(reopened.getCredentialInfo()), c.info);
    }

    auto& last = initialized();
    runTask(last.saveCredentials("1001", kPassword, "softphone", kUrls));
    runTask(last.clearCredentials());
    EXPECT_EQ(runTask(last.getCredentials()), std::nullopt);
    EXPECT_EQ(runTask(last.getCredentialInfo()), "No backup credentials");
    // Clearing takes the record away along with the credentials, and leaves a file that still
    // opens under the same key.
    EXPECT_TRUE(platform::openEncryptedPreferences(storePath(), key)->keys().empty());
    const auto lines = managerLines();
    // getCredentialInfo() ran after getCredentials() but logs nothing, so the last line is still
    // the one from getCredentials().
    EXPECT_EQ(lines.back(), "CredentialsManager: No backup credentials found");
    EXPECT_EQ(lines[lines.size() - 2], "CredentialsManager: Cleared all backup credentials");
}

TEST_F(CredentialsManagerTest, FailuresAreLoggedAndNeverReachTheCaller) {
    auto& manager = fresh();
    // Before initialize(): every operation fails into its error path.
    runTask(manager.saveCredentials("1001", kPassword, "softphone", kUrls));
    EXPECT_EQ(runTask(manager.getCredentials()), std::nullopt);
    EXPECT_EQ(runTask(manager.getCredentialInfo()),
              "Error reading credential info: the credentials store is not initialized");
    runTask(manager.clearCredentials());
    EXPECT_FALSE(std::filesystem::exists(storePath()));

    runTask(manager.initialize());
    // The call itself throws, without runTask(): unlike a storage failure, a second initialize()
    // is a caller's mistake and is not swallowed.
    EXPECT_THROW(manager.initialize(), std::logic_error);
    // The store's folder vanishes: writes fail, reads of memory still answer.
    runTask(manager.saveCredentials("1001", kPassword, "softphone", kUrls));
    // With the folder gone, neither the failed save of 1002 nor the failed clear may change the
    // values in memory, which is why 1001 is still read back below.
    std::filesystem::remove_all(storeDir.path().toStdString());
    runTask(manager.saveCredentials("1002", "other", "desktop", kUrls));
    runTask(manager.clearCredentials());
    EXPECT_EQ(runTask(manager.getCredentials()),
              (BackupCredentials{"1001", kPassword, "softphone", kUrls}));
    const auto lines = managerLines();
    // Matches by prefix, because the text after "cannot create" is left open.
    const auto has = [&](const std::string& start) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(
        has("CredentialsManager: Error saving backup credentials: the credentials store "
            "is not initialized"));
    EXPECT_TRUE(
        has("CredentialsManager: Error retrieving backup credentials: the credentials "
            "store is not initialized"));
    EXPECT_TRUE(has("CredentialsManager: Error saving backup credentials: cannot create"));
    EXPECT_TRUE(has("CredentialsManager: Error clearing backup credentials: cannot create"));
}

TEST_F(CredentialsManagerTest, TheStoreKeyComesFromTheKeyringUnlessThereIsNone) {
    // kStoreKey has two uses: it names the record's entry in the store, and it is the built-in key
    // that seals the file when there is no keyring. Changing it would affect both.
    const std::string buildKey = CredentialsManager::kStoreKey;
    // An empty logLine means that no line is looked for, not that the log must be silent. The
    // unusable entry is valid base64 but gives only 5 bytes, where a key has 16.
    struct Case {
        const char* name;
        bool unavailable;
        std::optional<std::string> stored;  // the keyring's entry before start
        bool usesBuildKey;
        std::string logLine;
    };
    const std::vector<Case> cases = {
        {"empty keyring: a new random key", false, std::nullopt, false, ""},
        {"key already in the keyring", false,
         QByteArray("0123456789ABCDEF").toBase64().toStdString(), false, ""},
        {"unusable keyring entry: replaced", false, std::string("c2hvcnQ="), false,
         "CredentialsManager: The keyring's store key is not usable; a new one replaces it"},
        {"no keyring", true, std::nullopt, true,
         "CredentialsManager: No keyring available (no keyring); the backup credentials store "
         "uses the built-in key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case brings its own key, so a file left from the case before would be sealed under
        // a different one. The keyring must also be set up before initialized(), which is when the
        // key is fetched.
        std::filesystem::remove(storePath());
        keyring->entries.clear();
        if (c.stored)
            keyring->entries[CredentialsManager::kKeyringEntry] = *c.stored;
        keyring->unavailable = c.unavailable;
        auto& manager = initialized();
        runTask(manager.saveCredentials("1001", kPassword, "softphone", kUrls));

        if (c.usesBuildKey) {
            EXPECT_NO_THROW(platform::openEncryptedPreferences(storePath(), buildKey));
        } else {
            const std::string key = keyringKey();
            EXPECT_EQ(key.size(), 16u);
            EXPECT_NE(key, buildKey);
            // Picks out the case with a usable entry, which must be kept as it is. The replaced
            // entry also has stored set, but its logLine is not empty.
            if (c.stored && c.logLine.empty()) {
                EXPECT_EQ(key, "0123456789ABCDEF");
            }
            // Opening with the wrong key throws, and that is how the test tells which key sealed
            // the file.
            EXPECT_THROW(platform::openEncryptedPreferences(storePath(), buildKey),
                         platform::PreferenceError)
                << "the file must not open with the key built into the program";
            EXPECT_NO_THROW(platform::openEncryptedPreferences(storePath(), key));
        }
        if (!c.logLine.empty()) {
            const auto lines = managerLines();
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.logLine), lines.end());
        }
    }
    // Two fresh keyrings never give the same key.
    keyring->unavailable = false;
    keyring->entries.clear();
    std::filesystem::remove(storePath());
    // No save is needed here: initialize() alone makes the key and puts it in the keyring.
    initialized();
    const std::string first = keyringKey();
    keyring->entries.clear();
    std::filesystem::remove(storePath());
    initialized();
    EXPECT_NE(keyringKey(), first);
}

// A file that the current key cannot open does not stop the manager. It logs this, starts empty,
// and the next save leaves a file sealed under the new key, which the restart after it reads. The
// old credentials are not recovered.
TEST_F(CredentialsManagerTest, AFileSealedUnderAnotherKeyStartsEmpty) {
    runTask(initialized().saveCredentials("1001", kPassword, "softphone", kUrls));
    keyring->entries.clear();  // the keyring was reset: a new key
    auto& manager = initialized();
    EXPECT_EQ(runTask(manager.getCredentials()), std::nullopt);
    runTask(manager.saveCredentials("1001", kPassword, "softphone", kUrls));
    EXPECT_TRUE(runTask(initialized().getCredentials()).has_value());
    const auto lines = managerLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "CredentialsManager: The backup credentials store cannot be read and "
                        "starts empty"),
              lines.end());
}

// toString() reduces the password to hasPassword and the URLs to a count, so it can go into a log
// line. toJson() carries the password in full and must not. A missing URL list counts as 0 in the
// text but stays null in the JSON, and an empty password gives hasPassword false.
TEST(BackupCredentialsTest, TextAndJsonFormsNeverShowThePasswordInText) {
    struct Case {
        BackupCredentials credentials;
        std::string text;
        std::string json;
    };
    const std::vector<Case> cases = {
        {{"1001", "secret", "softphone", kUrls},
         "BackupCredentials(username: 1001, deviceType: softphone, hasPassword: true, urlsCount: "
         "2)",
         R"({"username":"1001","password":"secret","deviceType":"softphone","urls":[")" + kUrls[0] +
             R"(",")" + kUrls[1] + R"("]})"},
        {{"1001", "", "desktop", std::nullopt},
         "BackupCredentials(username: 1001, deviceType: desktop, hasPassword: false, urlsCount: 0)",
         R"({"username":"1001","password":"","deviceType":"desktop","urls":null})"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.credentials.toString(), c.text);
        EXPECT_EQ(c.credentials.toJson().dump(), c.json);
    }
}

}  // namespace
}  // namespace vennari
