// The keyring implementation against a real Secret Service: a private session bus with an
// unlocked gnome-keyring, started by scripts/world/keyring and stopped by its PIDs.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "platform/secure_storage/secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari::platform {
namespace {

using namespace std::chrono_literals;

// One keyring serves the whole suite, while each test makes its own storage object. The suite's
// setup runs before that object is built, so the bus address is already in the environment by
// then.
class KeyringSecureStorage : public ::testing::Test {
protected:
    static inline QTemporaryDir* world = nullptr;

    static QString script() {
        return qEnvironmentVariable("VENNARI_SOURCE_DIR") + "/scripts/world/keyring";
    }

    static void SetUpTestSuite() {
        world = new QTemporaryDir();
        QProcess start;
        start.start(script(), {"start", world->path()});
        // The script has to end by itself within 20 s and leave the keyring running behind it.
        ASSERT_TRUE(start.waitForFinished(20000));
        ASSERT_EQ(start.exitCode(), 0) << start.readAllStandardError().toStdString();
        // The script prints its settings as NAME=value lines. sizeof counts the literal's closing
        // zero, so 24 letters give 25, which is just the length of the name with its "=".
        for (const QByteArray& line : start.readAllStandardOutput().split('\n'))
            if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                qputenv("DBUS_SESSION_BUS_ADDRESS",
                        line.mid(int(sizeof("DBUS_SESSION_BUS_ADDRESS"))));
    }
    static void TearDownTestSuite() {
        // Stopping comes before the delete, since the script is given the directory and
        // QTemporaryDir removes it when destroyed.
        QProcess::execute(script(), {"stop", world->path()});
        delete world;
        world = nullptr;
    }

    // Filled by write() alone, for the message of a failed expectation.
    std::string lastError;
    std::unique_ptr<SecureStorage> storage = makeSecureStorage("VennariTest");

    // Runs the loop until the answer is there. A timeout fails the test but does not end it, so a
    // default result is returned instead of reading an empty optional.
    SecureStorage::ReadResult read(const std::string& key) {
        std::optional<SecureStorage::ReadResult> result;
        storage->read(key, [&](SecureStorage::ReadResult r) { result = std::move(r); });
        EXPECT_FALSE(result) << "answered inside the call";
        EXPECT_TRUE(test::waitUntil([&] { return result.has_value(); }, 15s));
        return result.value_or(SecureStorage::ReadResult{});
    }
    SecureStorage::Status write(const std::string& key, const std::string& value) {
        std::optional<SecureStorage::Status> status;
        storage->write(key, value, [&](SecureStorage::Status s, std::string error) {
            status = s;
            lastError = error;
        });
        EXPECT_TRUE(test::waitUntil([&] { return status.has_value(); }, 15s));
        // Without an answer in time the status counts as failed, so a comparison with ok fails as
        // well.
        return status.value_or(SecureStorage::Status::failed);
    }
    SecureStorage::Status remove(const std::string& key) {
        std::optional<SecureStorage::Status> status;
        storage->remove(key, [&](SecureStorage::Status s, std::string) { status = s; });
        EXPECT_TRUE(test::waitUntil([&] { return status.has_value(); }, 15s));
        return status.value_or(SecureStorage::Status::failed);
    }
};

TEST_F(KeyringSecureStorage, KeepsBinarySecretsUntilRemoved) {
    const std::string key = "database key";
    // The length is given because the text starts with a zero byte, at which a plain C string
    // would end: 2 bytes, 6 letters and 1 byte make 9.
    const std::string secret("\x00\x01secret\xff", 9);
    EXPECT_EQ(read(key).status, SecureStorage::Status::notFound);
    EXPECT_EQ(write(key, secret), SecureStorage::Status::ok) << lastError;
    const auto back = read(key);
    EXPECT_EQ(back.status, SecureStorage::Status::ok) << back.error;
    EXPECT_EQ(back.value, secret);
    // Writing to an existing key must replace its value. The last read checks this too: had both
    // values been kept as separate items, one could survive the removal.
    EXPECT_EQ(write(key, "second"), SecureStorage::Status::ok);
    const auto second = read(key);
    EXPECT_EQ(second.status, SecureStorage::Status::ok) << second.error;
    EXPECT_EQ(second.value, "second");
    EXPECT_EQ(remove(key), SecureStorage::Status::ok);
    EXPECT_EQ(read(key).status, SecureStorage::Status::notFound);
}

}  // namespace
}  // namespace vennari::platform
