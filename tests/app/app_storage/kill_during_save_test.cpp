// A process killed with SIGKILL while it saves 500 contacts, or 1,000 calls, in one transaction
// leaves all of them or none, and a sound file. The test runs a copy of this binary as the writer
// (its helper cases do nothing unless the environment names a folder) and reads the file back with
// the sqlite3 command-line tool.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <thread>

#include <unistd.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/entities/models/call.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

constexpr int kRows = 500;

std::vector<RContact> batch(int round) {
    std::vector<RContact> contacts;
    for (int i = 0; i < kRows; ++i) {
        RContact contact{.id = std::to_string(round) + "-" + std::to_string(i),
                         .firstName = "Contact"};
        contact.phoneNumbers = {"+1555" + std::to_string(i)};
        contact.phones = {RNonCrmPhonesTypes{.number = "+1555" + std::to_string(i)}};
        contacts.push_back(std::move(contact));
    }
    return contacts;
}

constexpr int kCalls = 1000;

std::vector<RCall> callBatch(int round) {
    std::vector<RCall> calls;
    for (int i = 0; i < kCalls; ++i) {
        Call call;
        call.callId = std::to_string(round) + "-" + std::to_string(i);
        call.id = call.callId;
        call.typeName = "external";
        call.status = "COMPLETED";
        call.direction = "INBOUND";
        call.createdAt = DateTime(std::chrono::microseconds(int64_t(round) * kCalls + i));
        call.callerPhoneNumber = "+1555" + std::to_string(i);
        call.contactMapping = ContactMapping{"contact", "Contact " + std::to_string(i)};
        calls.push_back(toRCall(call));
    }
    return calls;
}

void startStore() {
    AppStorage::instance().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
    AppStorage::instance().setOutput(StorageOutput{
        [](const std::string&) {}, [](const std::string&) {}, [](const std::string&) {}});
    test::runTask(AppStorage::instance().createDatabases(), 20s);
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Writer: pauses inside the transaction, half way through its 500 rows, until it is killed.
TEST(KillDuringSaveHelper, PausesInsideTheTransaction) {
    if (qEnvironmentVariableIsEmpty("VENNARI_KILL_HELPER"))
        GTEST_SKIP() << "runs only as the writer process";
    startStore();
    auto& db = *AppStorage::instance().contactsDatabase();
    const auto contacts = batch(0);
    db.write([&] {
        for (int i = 0; i < kRows; ++i) {
            db.add(contacts[static_cast<size_t>(i)]);
            if (i == kRows / 2) {
                say("inside");
                ::pause();  // until the kill
            }
        }
    });
}

// Writer: saves batch after batch, as saveContacts does, until it is killed at any moment.
TEST(KillDuringSaveHelper, SavesBatchesUntilKilled) {
    if (qEnvironmentVariableIsEmpty("VENNARI_KILL_HELPER"))
        GTEST_SKIP() << "runs only as the writer process";
    startStore();
    say("saving");
    for (int round = 0; round < 1000; ++round)
        AppStorage::instance().saveContacts(batch(round));
}

// Writer: pauses inside the save of 1,000 calls, half way through, until it is killed.
TEST(KillDuringSaveHelper, PausesInsideTheCallSave) {
    if (qEnvironmentVariableIsEmpty("VENNARI_KILL_HELPER"))
        GTEST_SKIP() << "runs only as the writer process";
    startStore();
    auto& db = *AppStorage::instance().callsDatabase();
    const auto calls = callBatch(0);
    db.write([&] {
        for (int i = 0; i < kCalls; ++i) {
            db.add(calls[static_cast<size_t>(i)]);
            if (i == kCalls / 2) {
                say("inside");
                ::pause();  // until the kill
            }
        }
    });
}

// Writer: saves page after page of 1,000 calls with saveCalls until it is killed.
TEST(KillDuringSaveHelper, SavesCallPagesUntilKilled) {
    if (qEnvironmentVariableIsEmpty("VENNARI_KILL_HELPER"))
        GTEST_SKIP() << "runs only as the writer process";
    startStore();
    say("saving");
    for (int round = 0; round < 1000; ++round)
        AppStorage::instance().saveCalls(callBatch(round));
}

class KillDuringSave : public ::testing::Test {
protected:
    QTemporaryDir home;

    void killWriterAfter(const char* helper, const char* line, std::chrono::milliseconds delay) {
        QProcess writer;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VENNARI_KILL_HELPER", "1");
        env.insert("XDG_DATA_HOME", home.path());
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=KillDuringSaveHelper.") + helper});
        ASSERT_TRUE(writer.waitForStarted(10000));
        QByteArray output;
        const bool ready = test::waitUntil(
            [&] {
                output += writer.readAllStandardOutput();
                return output.contains(line);
            },
            30s);
        ASSERT_TRUE(ready) << output.toStdString() << writer.readAllStandardError().toStdString();
        // fixed wait: the kill is to land at a moment of the saves chosen by time; the writer
        // announces none of its moments but the first.
        std::this_thread::sleep_for(delay);
        ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit);
    }

    std::string cli(const std::string& sql, const char* file = "venn_contacts") const {
        QProcess sqlite;
        sqlite.start("sqlite3", {home.filePath(QString("Vennari/VennariDS93/") + file + ".db"),
                                 QString::fromStdString(sql)});
        sqlite.waitForFinished(10000);
        return sqlite.readAllStandardOutput().trimmed().toStdString();
    }
};

TEST_F(KillDuringSave, KilledInsideTheTransactionLeavesNone) {
    killWriterAfter("PausesInsideTheTransaction", "inside", 0ms);
    EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(cli("SELECT count(*) FROM RContact"), "0");
    EXPECT_EQ(cli("SELECT count(*) FROM RNonCrmPhonesTypes"), "0");
}

TEST_F(KillDuringSave, KilledAtAnyMomentLeavesWholeBatches) {
    for (auto delay : {0ms, 7ms, 31ms, 90ms, 200ms}) {
        killWriterAfter("SavesBatchesUntilKilled", "saving", delay);
        EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
        const int contacts = std::stoi(cli("SELECT count(*) FROM RContact"));
        EXPECT_EQ(contacts % kRows, 0) << "after " << delay.count() << " ms";
        EXPECT_EQ(cli("SELECT count(*) FROM RNonCrmPhonesTypes"), std::to_string(contacts));
    }
}

TEST_F(KillDuringSave, KilledInsideACallSaveLeavesNone) {
    killWriterAfter("PausesInsideTheCallSave", "inside", 0ms);
    EXPECT_EQ(cli("PRAGMA integrity_check", "venn_calls"), "ok");
    EXPECT_EQ(cli("SELECT count(*) FROM RCall", "venn_calls"), "0");
}

TEST_F(KillDuringSave, KilledAtAnyMomentLeavesWholeCallPages) {
    for (auto delay : {0ms, 11ms, 47ms, 150ms}) {
        killWriterAfter("SavesCallPagesUntilKilled", "saving", delay);
        EXPECT_EQ(cli("PRAGMA integrity_check", "venn_calls"), "ok");
        const int calls = std::stoi(cli("SELECT count(*) FROM RCall", "venn_calls"));
        EXPECT_EQ(calls % kCalls, 0) << "after " << delay.count() << " ms";
    }
}

}  // namespace
}  // namespace vennari
