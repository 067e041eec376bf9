// A process killed with SIGKILL in the middle of a full thread synchronisation loses nothing that
// was stored before it, leaves sound files, and the next run's synchronisation completes. The
// test runs copies of this binary as the syncing process (its helper cases do nothing unless the
// environment names them) and reads the files back with the sqlite3 command-line tool.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/features/messages/data/data_sources/local/message_local_data_source.h"
#include "app/features/messages/data/data_sources/local/thread_sync_watermark_store.h"
#include "tests/app/features/messages/fake_message_remote.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;

constexpr int kServiceThreads = 20000;
constexpr int kSeededThreads = 40;
constexpr int kMessagesPerSeededThread = 50;

void startStore() {
    AppStorage::instance().setSecureStorage(std::make_shared<test::FakeSecureStorage>());
    AppStorage::instance().setOutput(StorageOutput{
        [](const std::string&) {}, [](const std::string&) {}, [](const std::string&) {}});
    test::runTask(AppStorage::instance().createDatabases(), 20s);
}

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// The service: 20,000 threads, of which the first 40 are the ones stored before the run.
template <class Remote = test::FakeMessageRemote>
std::shared_ptr<Remote> service() {
    auto remote = std::make_shared<Remote>();
    for (int i = 0; i < kServiceThreads; ++i)
        remote->threads.push_back(test::thread("t" + std::to_string(i), test::kNow - i));
    return remote;
}

// The service, saying each page of threads it is asked for ("page 3"): the killing process
// kills on the page it chose.
class AnnouncingRemote : public test::FakeMessageRemote {
public:
    QCoro::Task<std::vector<Thread>> listThreads(int64_t offset) override {
        say("page " + std::to_string(offset / 100));
        auto page = test::FakeMessageRemote::listThreads(offset);
        co_return co_await std::move(page);
    }
};

std::shared_ptr<MessageRepositoryImpl> repositoryOver(
    std::shared_ptr<test::FakeMessageRemote> remote, FakeClock& clock, InProcessMessageSync& sync) {
    auto& storage = AppStorage::instance();
    return std::make_shared<MessageRepositoryImpl>(MessageRepositoryParts{
        .remote = remote,
        .local = std::make_shared<MessageLocalDataSourceImpl>(storage, clock),
        .watermark = std::make_shared<AppStorageThreadSyncWatermarkStore>(storage),
        .contacts = nullptr,
        .clock = &clock,
        .sync = &sync,
    });
}

// Stores the conversations the user had before the run.
TEST(KillDuringSyncHelper, Seeds) {
    if (qEnvironmentVariableIsEmpty("VENNARI_SYNC_HELPER"))
        GTEST_SKIP() << "runs only as the syncing process";
    startStore();
    FakeClock clock;
    MessageLocalDataSourceImpl local(AppStorage::instance(), clock);
    for (int t = 0; t < kSeededThreads; ++t) {
        const std::string id = "t" + std::to_string(t);
        local.saveThreads({toRThread(test::thread(id, test::kNow - t))});
        std::vector<RMessage> messages;
        for (int m = 0; m < kMessagesPerSeededThread; ++m)
            messages.push_back(
                toRMessage(test::message(id + "-" + std::to_string(m), id, test::kNow - 1000 + m)));
        local.saveMessages(messages);
    }
    say("seeded");
}

// Runs a full synchronisation until it is killed.
TEST(KillDuringSyncHelper, SyncsUntilKilled) {
    if (qEnvironmentVariableIsEmpty("VENNARI_SYNC_HELPER"))
        GTEST_SKIP() << "runs only as the syncing process";
    startStore();
    FakeClock clock;
    InProcessMessageSync sync(clock);
    auto repository = repositoryOver(service<AnnouncingRemote>(), clock, sync);
    test::runTask(repository->syncAllThreads(), 120s);
    say("finished");
}

// The next start: the synchronisation completes.
TEST(KillDuringSyncHelper, SyncsToTheEnd) {
    if (qEnvironmentVariableIsEmpty("VENNARI_SYNC_HELPER"))
        GTEST_SKIP() << "runs only as the syncing process";
    startStore();
    FakeClock clock;
    InProcessMessageSync sync(clock);
    auto repository = repositoryOver(service(), clock, sync);
    auto answer = test::runTask(repository->syncAllThreads(), 120s);
    say(std::string("completed ") + (answer ? "delta" : "full"));
}

class KillDuringSync : public ::testing::Test {
protected:
    QTemporaryDir home;

    // Runs the helper until it says `waitFor`, then kills it there or lets it end.
    QByteArray runHelper(const char* helper, const std::string& waitFor, bool kill) {
        QProcess process;
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert("VENNARI_SYNC_HELPER", "1");
        env.insert("XDG_DATA_HOME", home.path());
        process.setProcessEnvironment(env);
        process.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--gtest_filter=KillDuringSyncHelper.") + helper});
        EXPECT_TRUE(process.waitForStarted(10000));
        QByteArray output;
        const bool seen = test::waitUntil(
            [&] {
                output += process.readAllStandardOutput();
                return output.contains(waitFor.c_str());
            },
            120s);
        EXPECT_TRUE(seen) << output.toStdString() << process.readAllStandardError().toStdString();
        if (kill) {
            ::kill(static_cast<pid_t>(process.processId()), SIGKILL);
            EXPECT_TRUE(process.waitForFinished(10000));
            EXPECT_EQ(process.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_TRUE(process.waitForFinished(120000));
            output += process.readAllStandardOutput();
        }
        return output;
    }

    std::string cli(const std::string& sql, const char* file) const {
        QProcess sqlite;
        sqlite.start("sqlite3", {home.filePath(QString("Vennari/VennariDS93/") + file + ".db"),
                                 QString::fromStdString(sql)});
        sqlite.waitForFinished(10000);
        return sqlite.readAllStandardOutput().trimmed().toStdString();
    }
};

TEST_F(KillDuringSync, KilledMidSyncLosesNothingStoredAndTheNextSyncCompletes) {
    runHelper("Seeds", "seeded", false);
    const std::string seededMessages = std::to_string(kSeededThreads * kMessagesPerSeededThread);
    ASSERT_EQ(cli("SELECT count(*) FROM RMessage", "venn_messages"), seededMessages);
    bool killedMidway = false;
    // Killed as it asks for the first page, early, halfway and late (of 200).
    for (int page : {0, 3, 40, 120}) {
        runHelper("SyncsUntilKilled", "page " + std::to_string(page) + "\n", true);
        EXPECT_EQ(cli("PRAGMA integrity_check", "venn_threads"), "ok");
        EXPECT_EQ(cli("PRAGMA integrity_check", "venn_messages"), "ok");
        EXPECT_EQ(cli("SELECT count(*) FROM RMessage", "venn_messages"), seededMessages)
            << "killed at page " << page;
        // Pages are stored whole: the seeded threads are still there, and nothing was pruned.
        const int threads = std::stoi(cli("SELECT count(*) FROM RThread", "venn_threads"));
        EXPECT_GE(threads, kSeededThreads);
        killedMidway = killedMidway || threads < kServiceThreads;
        EXPECT_TRUE(threads == kSeededThreads || threads % 100 == 0 || threads == kServiceThreads)
            << threads;
    }
    EXPECT_TRUE(killedMidway) << "every kill came after the synchronisation ended";
    const auto output = runHelper("SyncsToTheEnd", "completed", false);
    EXPECT_TRUE(output.contains("completed full")) << output.toStdString();
    EXPECT_EQ(cli("SELECT count(*) FROM RThread", "venn_threads"), std::to_string(kServiceThreads));
    EXPECT_EQ(cli("SELECT count(*) FROM RMessage", "venn_messages"), seededMessages);
    EXPECT_EQ(cli("SELECT isThreadSyncedOnce FROM RSyncStatus", "venn_sync_status"), "1");
}

}  // namespace
}  // namespace vennari
