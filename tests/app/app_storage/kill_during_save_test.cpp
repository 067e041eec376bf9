// A process killed with SIGKILL while it saves 500 contacts, or 1,000 calls, in one transaction
// leaves all of them or none, and a sound file. The test runs a copy of this binary as the writer
// (its helper cases do nothing unless the environment names a folder) and reads the file back with
// the sqlite3 command-line tool. The writer stops at a point the test chose (a marked place, or
// the n-th write to the file or its log) and says so, and the test kills it there: each kill lands
// at its point whatever the machine's speed.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <functional>

#include <unistd.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/calls/call_storage/models/r_call.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/entities/models/call.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/full_disk_vfs.h"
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

// Saves round after round with `save` and stops before the write VENNARI_KILL_AT names: "log 31"
// is the 31st write to the write-ahead log, "file 1" the first to the database file itself
// (which only a checkpoint writes), counted from the first save. There it says how many saves
// had returned and waits for the kill.
void saveUntilStopped(const std::function<void(int round)>& save) {
    const QStringList point = qEnvironmentVariable("VENNARI_KILL_AT").split(' ');
    const bool toLog = point.value(0) == "log";
    const int chosen = point.value(1).toInt();
    test::watchWrites({});  // the files are opened through the watching VFS
    startStore();
    int saved = 0, seen = 0;
    test::watchWrites([&](bool log) {
        if (log != toLog || ++seen != chosen)
            return;
        std::printf("stopped after %d saves\n", saved);
        std::fflush(stdout);
        ::pause();  // until the kill
    });
    for (; saved < 1000; ++saved)
        save(saved);
    say("never stopped");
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

// Writer: saves batch after batch, as saveContacts does, until it is killed at its point.
TEST(KillDuringSaveHelper, SavesBatchesUntilKilled) {
    if (qEnvironmentVariableIsEmpty("VENNARI_KILL_HELPER"))
        GTEST_SKIP() << "runs only as the writer process";
    saveUntilStopped([](int round) { AppStorage::instance().saveContacts(batch(round)); });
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

// Writer: saves page after page of 1,000 calls with saveCalls until it is killed at its point.
TEST(KillDuringSaveHelper, SavesCallPagesUntilKilled) {
    if (qEnvironmentVariableIsEmpty("VENNARI_KILL_HELPER"))
        GTEST_SKIP() << "runs only as the writer process";
    saveUntilStopped([](int round) { AppStorage::instance().saveCalls(callBatch(round)); });
}

class KillDuringSave : public ::testing::Test {
protected:
    QTemporaryDir home;

    // Runs the writer until it says `line` (or ends), kills it there and returns what it said.
    std::string killWriterAt(const char* helper, const char* line, const char* point = "") {
        QProcess writer;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VENNARI_KILL_HELPER", "1");
        env.insert("VENNARI_KILL_AT", point);
        env.insert("XDG_DATA_HOME", home.path());
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--gtest_filter=KillDuringSaveHelper.") + helper});
        if (!writer.waitForStarted(10000)) {
            ADD_FAILURE() << "the writer did not start";
            return {};
        }
        QByteArray output;
        test::waitUntil(
            [&] {
                output += writer.readAllStandardOutput();
                return output.contains(line) || writer.state() == QProcess::NotRunning;
            },
            30s);
        // No kill for a writer that has ended: its id is 0 then, which names this process group.
        if (const auto pid = static_cast<pid_t>(writer.processId()); pid > 0)
            ::kill(pid, SIGKILL);
        writer.waitForFinished(10000);
        output += writer.readAllStandardOutput();
        EXPECT_TRUE(output.contains(line))
            << point << ": " << output.toStdString() << writer.readAllStandardError().toStdString();
        EXPECT_EQ(writer.state(), QProcess::NotRunning);
        EXPECT_EQ(writer.exitStatus(), QProcess::CrashExit) << point;
        return output.toStdString();
    }

    // How many saves had returned when the writer stopped at its point.
    static int savesBefore(const std::string& output) {
        const auto match =
            QRegularExpression("stopped after (\\d+) saves").match(QString::fromStdString(output));
        return match.hasMatch() ? match.captured(1).toInt() : -1;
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
    killWriterAt("PausesInsideTheTransaction", "inside");
    EXPECT_EQ(cli("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(cli("SELECT count(*) FROM RContact"), "0");
    EXPECT_EQ(cli("SELECT count(*) FROM RNonCrmPhonesTypes"), "0");
}

// The points run from the first write over the first saves (each some 60 writes to the log) to
// the first checkpoint (after some 2,000) and the saves that write the log again from its start.
// Every save that had returned is kept; the one under way is kept whole or not at all.
TEST_F(KillDuringSave, KilledAtAnyMomentLeavesWholeBatches) {
    for (const char* point :
         {"log 1", "log 23", "log 90", "log 370", "log 1100", "file 1", "file 200", "log 2100"}) {
        const int saved = savesBefore(killWriterAt("SavesBatchesUntilKilled", "stopped", point));
        ASSERT_GE(saved, 0) << point;
        EXPECT_EQ(cli("PRAGMA integrity_check"), "ok") << point;
        const int contacts = std::stoi(cli("SELECT count(*) FROM RContact"));
        EXPECT_EQ(contacts % kRows, 0) << point;
        EXPECT_GE(contacts, saved * kRows) << point << ": a save that had returned was lost";
        EXPECT_LE(contacts, (saved + 1) * kRows) << point;
        EXPECT_EQ(cli("SELECT count(*) FROM RNonCrmPhonesTypes"), std::to_string(contacts))
            << point;
    }
}

TEST_F(KillDuringSave, KilledInsideACallSaveLeavesNone) {
    killWriterAt("PausesInsideTheCallSave", "inside");
    EXPECT_EQ(cli("PRAGMA integrity_check", "venn_calls"), "ok");
    EXPECT_EQ(cli("SELECT count(*) FROM RCall", "venn_calls"), "0");
}

// As for the contacts: a page is some 80 writes to the log, the first checkpoint comes after
// some 2,000.
TEST_F(KillDuringSave, KilledAtAnyMomentLeavesWholeCallPages) {
    for (const char* point :
         {"log 1", "log 41", "log 160", "log 800", "file 1", "file 379", "log 2100"}) {
        const int saved = savesBefore(killWriterAt("SavesCallPagesUntilKilled", "stopped", point));
        ASSERT_GE(saved, 0) << point;
        EXPECT_EQ(cli("PRAGMA integrity_check", "venn_calls"), "ok") << point;
        const int calls = std::stoi(cli("SELECT count(*) FROM RCall", "venn_calls"));
        EXPECT_EQ(calls % kCalls, 0) << point;
        EXPECT_GE(calls, saved * kCalls) << point << ": a page that had returned was lost";
        EXPECT_LE(calls, (saved + 1) * kCalls) << point;
    }
}

}  // namespace
}  // namespace vennari
