// The backup credentials end to end against a real keyring (a private session bus with an
// unlocked gnome-keyring, started by scripts/world/keyring and stopped by its PIDs): the store's
// key is made in the keyring at first use and found there by the next start, and neither the
// store file nor any log file shows the password.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>

#include "app/managers/credentials_manager.h"
#include "platform/preferences/preference_store.h"
#include "platform/secure_storage/secure_storage.h"
#include "tests/app/loggers/log_fixture.h"
#include "tests/app/managers/manager_logs.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using test::runTask;

const std::string kUser = "sipuser4711";
const std::string kPassword = "Kx9+q&r%Tz-backup";

QString keyringScript() {
    return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/keyring";
}

class CredentialsKeyringTest : public test::LogFixture {
protected:
    static inline QTemporaryDir* world = nullptr;

    static void SetUpTestSuite() {
        world = new QTemporaryDir();
        QProcess start;
        start.start(keyringScript(), {"start", world->path()});
        ASSERT_TRUE(start.waitForFinished(20000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                qputenv("DBUS_SESSION_BUS_ADDRESS",
                        line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
    }
    static void TearDownTestSuite() {
        QProcess::execute(keyringScript(), {"stop", world->path()});
        delete world;
        world = nullptr;
    }
    void TearDown() override {
        CredentialsManager::resetInstanceForTests();
        test::LogFixture::TearDown();
    }

    CredentialsManager& started() {
        CredentialsManager::resetInstanceForTests();
        auto& manager = CredentialsManager::instance();
        manager.setStorePath(storePath());
        manager.setClock(clock);
        runTask(manager.initialize(), 20s);
        return manager;
    }
    std::string storePath() const { return storeDir.filePath("backup.store").toStdString(); }

    // The printable runs of the file, as strings(1) shows them.
    std::string printableRuns(const std::string& path) {
        QProcess strings;
        strings.start("strings", {"-a", "-n", "3", QString::fromStdString(path)});
        EXPECT_TRUE(strings.waitForFinished(10000));
        EXPECT_EQ(strings.exitCode(), 0);
        return strings.readAllStandardOutput().toStdString();
    }
    platform::SecureStorage::ReadResult keyringEntry() {
        auto keyring = platform::makeSecureStorage(CredentialsManager::kKeyringService);
        std::optional<platform::SecureStorage::ReadResult> result;
        keyring->read(CredentialsManager::kKeyringEntry,
                      [&](platform::SecureStorage::ReadResult r) { result = std::move(r); });
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15s));
        return result.value_or(platform::SecureStorage::ReadResult{});
    }

    QTemporaryDir storeDir;
};

TEST_F(CredentialsKeyringTest, CredentialsRoundTripUnderAKeyringKeyAndTheFileShowsNoSecret) {
    const std::vector<std::string> urls = {"wss://edge.example.test:19306/ws"};
    runTask(started().saveCredentials(kUser, kPassword, "softphone", urls));

    // The key lives in the keyring, and it is not the one built into the program.
    const auto entry = keyringEntry();
    ASSERT_EQ(entry.status, platform::SecureStorage::Status::ok) << entry.error;
    const std::string key =
        QByteArray::fromBase64(QByteArray::fromStdString(entry.value)).toStdString();
    EXPECT_EQ(key.size(), 16u);
    EXPECT_THROW(platform::openEncryptedPreferences(storePath(), CredentialsManager::kStoreKey),
                 platform::PreferenceError);

    const std::string runs = printableRuns(storePath());
    for (const std::string& secret :
         {kUser, kPassword, std::string("Kx9"), std::string("backup_password"),
          std::string("edge.example"), std::string(CredentialsManager::kStoreKey)})
        EXPECT_EQ(runs.find(secret), std::string::npos) << secret << " in:\n" << runs;

    // The next start finds the same key in the keyring and reads the copy back.
    auto& restarted = started();
    EXPECT_EQ(runTask(restarted.getCredentials()),
              (BackupCredentials{kUser, kPassword, "softphone", urls}));
    EXPECT_EQ(keyringEntry().value, entry.value);
    runTask(restarted.clearCredentials());
    EXPECT_EQ(runTask(restarted.getCredentials()), std::nullopt);

    drain();
    EXPECT_GT(test::fileCount(folder()), 0);
    EXPECT_EQ(test::filesHolding(folder(), kPassword), std::vector<std::string>{})
        << "a password reached a log file";
    const auto lines = test::linesFrom(consoleLines(), "CredentialsManager: ");
    for (const auto& line : lines)
        EXPECT_EQ(line.find("built-in key"), std::string::npos) << line;
}

}  // namespace
}  // namespace vennari
