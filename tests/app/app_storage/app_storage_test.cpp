// The store: start-up with its files and fallbacks, the sync bookkeeping, clearing, and the
// contact, teammate and team operations, under a temporary XDG_DATA_HOME.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include <sqlite3.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/generated/records/teams.h"
#include "app/app_storage/object_db/encrypted_vfs.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/entities/models/contact.h"
#include "app/features/contacts/domain/entities/teammate.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"
#include "tests/support/full_disk_vfs.h"
#include "tests/support/qt_wait.h"

namespace vennari {
namespace {

using namespace std::chrono_literals;
using storage::Query;
using storage::StorageError;
using teammates::RPhoneNumber;
using teammates::RTeammate;
using teammates::TeammatePresenceStatus;

// A date, a space and a time with three or six decimals, without a zone.
// "2024-01-02T03:04:05.000Z" does not match because of its T and Z, which lets the tests tell a
// time the store filled in from one they saved themselves.
const std::regex kLocalTimeText(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3}(\d{3})?)");
// The 4 that opens the third group is the UUID's version, and the 8, 9, a or b that opens the
// fourth is its variant; an identifier of another version fails here.
const std::regex kUuid4(R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12})");

// Gives each test an empty data folder, a fake keyring and a fresh store whose three outputs are
// collected line by line. The store is a process-wide instance, so restart() stands for ending the
// process and starting it again, while the folder and the keyring live on in the fixture.
class AppStorageTest : public ::testing::Test {
protected:
    QTemporaryDir home;
    // One list per output, because the tests also check which output a line went to.
    std::vector<std::string> printed, logged, muted;
    // Shared with the store and kept across restart(), so a key written by one start can be read
    // back by the next.
    std::shared_ptr<test::FakeSecureStorage> keyring = std::make_shared<test::FakeSecureStorage>();

    void SetUp() override {
        // Set before configure() asks for the new instance, so whenever the store looks the folder
        // up it finds the temporary one.
        qputenv("XDG_DATA_HOME", home.path().toUtf8());
        AppStorage::resetInstanceForTests();
        configure();
    }
    void TearDown() override {
        // The store goes before the fixture's members do: its output callbacks capture this
        // fixture and write into its lists, and its files lie in the temporary folder.
        AppStorage::resetInstanceForTests();
        qunsetenv("XDG_DATA_HOME");
    }

    // A reset store knows neither the outputs nor the keyring, so this has to follow each reset
    // that a test goes on from, and come before start().
    void configure() {
        StorageOutput out;
        out.print = [this](const std::string& line) { printed.push_back(line); };
        out.log = [this](const std::string& line) { logged.push_back(line); };
        out.mute = [this](const std::string& line) { muted.push_back(line); };
        store().setOutput(out);
        store().setSecureStorage(keyring);
    }
    // A new process: a fresh store over the same folder and keyring.
    void restart() {
        AppStorage::resetInstanceForTests();
        // Emptied so that positions count from the new start: after a restart, logged.at(0) is the
        // second start's first line.
        printed.clear();
        logged.clear();
        muted.clear();
        configure();
    }

    static AppStorage& store() { return AppStorage::instance(); }
    void start() { test::runTask(store().createDatabases(), 10s); }
    // The error that createDatabases failed with, or "" when it completed.
    std::string startError() {
        // The exception is caught inside the coroutine and comes back as text, so a test can
        // compare the message itself. An error that is not a std::exception would pass through.
        auto run = []() -> QCoro::Task<std::string> {
            try {
                co_await AppStorage::instance().createDatabases();
            } catch (const std::exception& error) {
                co_return error.what();
            }
            co_return std::string();
        };
        return test::runTask(run(), 10s);
    }
    std::string folder() const { return home.filePath("Vennari/VennariDS93").toStdString(); }
    std::string file(const std::string& name) const { return folder() + "/" + name + ".db"; }

    static bool has(const std::vector<std::string>& lines, const std::string& prefix) {
        // Compares the beginning only, because many lines end in an error text, a size or a path
        // that the tests do not fix. rfind with position 0 looks at the start of the line and
        // nowhere else.
        for (const auto& line : lines)
            if (line.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
    static std::string sqliteCli(const std::string& path, const std::string& sql) {
        // Reads the file through SQLite's own command-line tool, in another process and without
        // the store's code, so it shows what is really on the disk. Errors are returned along with
        // the output, so a caller can look for a message such as "not a database"; when the tool
        // cannot be started the result is empty.
        QProcess cli;
        cli.start("sqlite3", {QString::fromStdString(path), QString::fromStdString(sql)});
        cli.waitForFinished(10000);
        return (cli.readAllStandardOutput() + cli.readAllStandardError()).trimmed().toStdString();
    }
};

TEST_F(AppStorageTest, FirstStartCreatesFolderFilesAndOneSyncRecordEach) {
    start();
    // The creation line has to come first and the "exists" line second; the next test relies on
    // the first one being absent when the folder is already there.
    EXPECT_EQ(logged.at(0), "[AppStorage] Created database directory: " + folder());
    EXPECT_EQ(logged.at(1), "[AppStorage] Database directory exists: true at " + folder());
    EXPECT_TRUE(has(logged, "AppStorage: All databases created successfully"));
    for (const char* name :
         {"venn_sync_status", "venn_sync_offset", "venn_company", "venn_contacts", "venn_user",
          "venn_calls", "venn_queue_calls", "venn_teammates", "venn_voicemails", "venn_notes",
          "venn_teams", "venn_campaigns", "venn_user_phone_numbers", "venn_call_plans",
          "venn_kestra_ai_insights", "venn_call_summary_feedback", "venn_threads", "venn_messages"})
        EXPECT_TRUE(std::filesystem::exists(file(name))) << name;
    // A file can exist and still not be the one in use, so the fallback to memory is ruled out for
    // each database as well.
    for (size_t i = 0; i < AppStorage::kFileCount; ++i)
        EXPECT_FALSE(store().database(static_cast<AppStorage::File>(i))->inMemory()) << i;

    const std::string id = AppStorage::syncStatusId();
    EXPECT_TRUE(std::regex_match(id, kUuid4)) << id;
    EXPECT_EQ(store().syncStatusDatabase()->count<RSyncStatus>(), 1);
    // Compares the whole record: on a first start nothing but the id is set, so the synced flags
    // and times are still null rather than false or empty.
    EXPECT_EQ(store().getSyncStatus(), RSyncStatus{.id = id});
    EXPECT_EQ(store().getSyncOffset(), (RSyncOffset{.id = id, .contactOffset = 0}));
    // Failures of the start-up are written to this output by several of the files, so an empty
    // list belongs to a clean first start.
    EXPECT_TRUE(printed.empty());
}

TEST_F(AppStorageTest, SecondStartKeepsTheRecordsAndMakesNoNewOnes) {
    start();
    const std::string firstId = AppStorage::syncStatusId();
    store().saveContacts({RContact{.id = "c1"}});
    restart();
    start();
    EXPECT_EQ(logged.at(0), "[AppStorage] Database directory exists: true at " + folder());
    EXPECT_FALSE(has(logged, "[AppStorage] Created database directory"));
    // The static id is made anew for the process, while the record keeps the id of the start that
    // created it. Code that needs the record's id has to read it from the record.
    EXPECT_NE(AppStorage::syncStatusId(), firstId);
    EXPECT_EQ(store().getSyncStatus().id, firstId);
    EXPECT_EQ(store().syncStatusDatabase()->count<RSyncStatus>(), 1);
    EXPECT_EQ(store().getContacts().size(), 1);
    EXPECT_EQ(keyring->writes, 1);  // the user file's key was made once and read back
}

TEST_F(AppStorageTest, UnreadableOrCorruptFilesFallBackToMemoryAndStartUpGoesOn) {
    std::filesystem::create_directories(folder());
    {
        // 8192 equal bytes carry no SQLite header, so opening reports a file that is not a
        // database. The inner block closes the stream, and so writes the bytes out, before the
        // start.
        std::ofstream garbage(file("venn_contacts"), std::ios::binary);
        garbage << std::string(8192, '\x5a');
    }
    std::filesystem::create_directories(file("venn_teams"));  // a folder where the file should be
    start();

    // The contacts file reports to the log and the muted output, the teams file prints both of its
    // lines; each keeps its own prefix and its own output.
    EXPECT_TRUE(has(logged, "ContactStorage: Error creating database: "));
    EXPECT_TRUE(has(muted, "ContactStorage: Stack trace: "));
    EXPECT_TRUE(has(printed, "[TeamStorage] Error creating team database: "));
    EXPECT_TRUE(has(printed, "[TeamStorage] Stack trace: "));
    EXPECT_TRUE(has(logged, "AppStorage: All databases created successfully"));

    const auto& contacts = store().contactsDatabase();
    EXPECT_TRUE(contacts->inMemory());
    EXPECT_TRUE(std::regex_match(contacts->path(), std::regex(".*/VennariDS93/empty_\\d+\\.db")));
    EXPECT_TRUE(store().teamsDatabase()->inMemory());
    EXPECT_FALSE(store().teammatesDatabase()->inMemory());  // the next file still opened
    // The stand-ins hold the files' own record types: what the application keeps meanwhile
    // works, in memory, until it closes.
    EXPECT_TRUE(store().getContacts().isEmpty());
    store().saveContacts({RContact{.id = "c1"}});
    EXPECT_NE(store().getContactById("c1"), std::nullopt);
    store().saveTeams({teams::RTeam{"t", "n"}});
    EXPECT_EQ(store().getTeams().size(), 1);
    // The lookup above must find its record without going through the error path, which prints
    // this line and returns null just as a missing contact does.
    EXPECT_FALSE(has(printed, "Error finding contact by ID: "));
}

// Every start that keeps a file in memory tells its handler once, in the user's words, whatever
// kept the file off the disk; a start with every file on disk tells nothing.
// A restart on a full disk: the files open (without the log index the disk has no room for)
// and show what they hold; a save fails as a full disk, and works again once space is freed.
TEST_F(AppStorageTest, ARestartOnAFullDiskShowsWhatTheFilesHoldAndSavesOnceSpaceIsFreed) {
    test::FullDisk disk;
    disk.free();
    start();
    store().saveContacts({RContact{.id = "c1"}});
    // The old store is closed while there is still room, and the disk is filled before the new
    // start, so the new start alone meets the full disk.
    restart();
    disk.fill();
    start();
    EXPECT_FALSE(store().contactsDatabase()->inMemory());
    // The contacts file is opened from the disk all the same, and this line tells that it is held
    // for this process alone.
    EXPECT_TRUE(has(printed, "[AppStorage] venn_contacts.db opened for this process alone after: "))
        << (printed.empty() ? "" : printed[0]);
    EXPECT_EQ(store().getContacts().size(), 1);
    try {
        store().saveContacts({RContact{.id = "c2"}});
        // Records the failure when no exception came; without it a save that wrongly succeeded
        // would pass unnoticed.
        ADD_FAILURE() << "a save on a full disk succeeded";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("database or disk is full"), std::string::npos)
            << error.what();
    }
    // The failed save has left nothing behind: c1 is still there and c2 is not.
    EXPECT_EQ(store().getContacts().size(), 1);
    disk.free();
    store().saveContacts({RContact{.id = "c2"}});
    // Restarted once more so that the count of 2 comes from the file and not from what the running
    // store remembers.
    restart();
    start();
    EXPECT_EQ(store().getContacts().size(), 2);
}

// The same on a real full filesystem: a small tmpfs in a user namespace of its own, filled to
// its last block, where SQLite cannot make a log's index file. The case runs this binary again
// inside the namespace; without user namespaces it is skipped.
TEST_F(AppStorageTest, ARestartOnARealFullFilesystemOpensEveryFileWithWhatItHolds) {
    // The test plays two parts. Without the variable it is the outer run, which starts this binary
    // again in a namespace and judges its output; with the variable it is the inner run, which
    // skips this block and does the real work on the small filesystem.
    if (!qEnvironmentVariableIsSet("VENNARI_FULL_FILESYSTEM")) {
        QTemporaryDir mountPoint;
        ASSERT_TRUE(mountPoint.isValid());
        const QString self = QCoreApplication::applicationFilePath();
        QProcess child;
        // The -r option makes the user root inside a new user namespace and -m gives it mounts of
        // its own, so the tmpfs is not seen outside and goes away with the child. The three
        // arguments after the script become $0, the mount point, $1, this binary, and $2, the
        // filter. TMPDIR puts the inner run's QTemporaryDir on the tmpfs.
        child.start("unshare",
                    {"-rm", "sh", "-c",
                     "mount -t tmpfs -o size=2m tmpfs \"$0\" || exit 77; TMPDIR=\"$0\" "
                     "VENNARI_FULL_FILESYSTEM=1 exec \"$1\" --gtest_filter=\"$2\"",
                     mountPoint.path(), self,
                     "AppStorageTest.ARestartOnARealFullFilesystemOpensEveryFileWithWhatItHolds"});
        if (!child.waitForStarted(10000))
            GTEST_SKIP() << "no unshare";
        ASSERT_TRUE(child.waitForFinished(60000));
        const std::string output =
            (child.readAllStandardOutput() + child.readAllStandardError()).toStdString();
        // Exit code 77 means that the mount was refused. That, or an output without a passed test,
        // skips the case unless the output shows a failed one; a real failure falls through to the
        // check of the exit code, which prints the child's output.
        if (child.exitCode() == 77 || output.find("[  PASSED  ] 1 test") == std::string::npos) {
            if (output.find("[  FAILED  ]") == std::string::npos)
                GTEST_SKIP() << "no user namespace with a tmpfs here: " << output;
        }
        EXPECT_EQ(child.exitCode(), 0) << output;
        return;
    }
    start();
    store().saveContacts({RContact{.id = "c1"}});
    restart();
    {
        // The stream is closed at the end of this block, but the file stays, so its blocks remain
        // taken through the start that follows.
        std::ofstream fill(home.filePath("fill").toStdString(), std::ios::binary);
        const std::string block(4096, 'x');
        // Flushing after each block sends it to the filesystem at once, so the loop ends at the
        // write that no longer fits and not when a buffer happens to empty.
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size())) &&
               fill.flush()) {
        }
    }
    start();
    for (size_t i = 0; i < AppStorage::kFileCount; ++i)
        EXPECT_FALSE(store().database(static_cast<AppStorage::File>(i))->inMemory()) << i;
    // The user file, the encrypted one, is opened the same way as the others and writes the same
    // line.
    EXPECT_TRUE(has(printed, "[AppStorage] venn_user.db opened for this process alone after: "));
    EXPECT_EQ(store().getContacts().size(), 1);
    try {
        store().saveContacts({RContact{.id = "c2"}});
        ADD_FAILURE() << "a save on a full disk succeeded";
    } catch (const StorageError& error) {
        EXPECT_NE(std::string(error.what()).find("database or disk is full"), std::string::npos)
            << error.what();
    }
    // Deleting the fill file gives the space back, and the same store saves again without a
    // restart.
    std::filesystem::remove(home.filePath("fill").toStdString());
    store().saveContacts({RContact{.id = "c2"}});
    restart();
    start();
    EXPECT_EQ(store().getContacts().size(), 2);
}

TEST_F(AppStorageTest, EveryFileKeptInMemoryIsToldOnceInTheUsersWords) {
    // One start: which files are blocked, whether the keyring answers, and the text the handler
    // should get. Blocking is done with a folder in the file's place; without a keyring the user
    // file is the one that goes to memory.
    struct Case {
        const char* name;
        std::vector<std::string> folders;  // folders standing where these files should be
        bool keyringAnswers;
        const char* told;  // "" when nothing is told
    };
    // The expected texts show that files sharing a subject are named once: calls and queue calls
    // together give "call history". The order of the folders does not matter either, as notes
    // before contacts still gives "contacts, notes".
    const std::vector<Case> cases{
        {"every file on disk", {}, true, ""},
        {"the teams file", {"venn_teams"}, true, "your settings"},
        {"no key for the user file", {}, false, "your settings"},
        {"calls, queue calls, threads",
         {"venn_threads", "venn_queue_calls", "venn_calls"},
         true,
         "your call history and messages"},
        {"contacts, notes and the user file",
         {"venn_notes", "venn_contacts"},
         false,
         "your contacts, notes and settings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the round before left, its folders in the place of files included, so that a
        // round meets its own obstacles alone.
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        for (const auto& name : c.folders)
            std::filesystem::create_directories(file(name));
        keyring->unavailable = !c.keyringAnswers;
        restart();
        std::vector<std::string> told;
        // Starts at the opposite of the expected value, so the check below proves that the handler
        // passed false and not merely that nothing touched it.
        bool noRoom = true;
        // The handler refers to this round's variables, so it is replaced in each round and taken
        // away after the loop, before anything else could call it.
        AppStorage::setMemoryFallbackHandler(
            [&told, &noRoom](const std::string& unsaved, bool full) {
                told.push_back(unsaved);
                noRoom = full;
            });
        start();
        if (*c.told) {
            // Compares the whole list: one entry even when three files are in memory, so the user
            // is told once and not file by file.
            EXPECT_EQ(told, std::vector<std::string>{c.told});
            EXPECT_FALSE(noRoom);  // the test's disk has room
        } else
            EXPECT_TRUE(told.empty()) << told.front();
    }
    AppStorage::setMemoryFallbackHandler({});

    // Calls the wording directly with the files out of order: messages come first in the argument
    // and last in the text.
    EXPECT_EQ(AppStorage::unsavedDataText({AppStorage::File::messages, AppStorage::File::calls,
                                           AppStorage::File::queueCalls}),
              "your call history and messages");
    // Five files give four names here, as the teammates file adds no word of its own.
    EXPECT_EQ(AppStorage::unsavedDataText({AppStorage::File::notes, AppStorage::File::threads,
                                           AppStorage::File::contacts, AppStorage::File::voicemails,
                                           AppStorage::File::teammates}),
              "your messages, voicemails, contacts and notes");
}

TEST_F(AppStorageTest, AMissingSupportFolderFailsTheStartWithItsLine) {
    // Replaces the lookup of the support folder with one that fails, so the start stops before
    // there is a folder to put files in.
    store().setAppSupportDir([]() -> std::string { throw std::runtime_error("no home"); });
    EXPECT_EQ(startError(), "no home");
    EXPECT_EQ(logged.back(), "[AppStorage] Error creating databases: no home");
    EXPECT_THROW(store().contactsDatabase(), StorageError);
}

TEST_F(AppStorageTest, OversizedFilesAreCompactedAtStart) {
    start();
    // Refers to a database of the first store, so it must not be used after the restart below.
    auto& db = *store().contactsDatabase();
    std::vector<RContact> contacts;
    // 6000 names of 2000 characters make at least 12,000,000 bytes of text, safely above the limit
    // of 10,485,760.
    for (int i = 0; i < 6000; ++i)
        contacts.push_back(RContact{.id = std::to_string(i), .firstName = std::string(2000, 'x')});
    store().saveContacts(contacts);
    // Deleting the records frees pages inside the file but does not shrink it. The checkpoint then
    // moves the log into the main file, so its size on disk is what the next start measures.
    db.write([&] { db.removeAll<RContact>(); });
    db.checkpoint();
    restart();
    // Without this the test could pass on a file that was small from the beginning.
    ASSERT_GT(std::filesystem::file_size(file("venn_contacts")), 10485760u);
    start();
    EXPECT_TRUE(has(muted, "ContactStorage: Attempting compaction (size: "));
    EXPECT_TRUE(has(muted, "ContactStorage: Compaction successful"));
    EXPECT_TRUE(
        has(logged, "LocalDataStorage: Name: venn_contacts.db, PATH: " + file("venn_contacts")));
    EXPECT_LT(std::filesystem::file_size(file("venn_contacts")), 10485760u);
    // The size is divided by 1,048,576 and written with as many digits as the number needs, at
    // least one decimal: 6,291,456 gives 6.0, and one byte over 10 MiB gives 10.000000953674316.
    EXPECT_EQ(megabytesText(6291456), "6.0");
    EXPECT_EQ(megabytesText(10485761), "10.000000953674316");
}

// Each file has its own size above which it is compacted first, and its own lines when that
// and the opening fail: a file that cannot be read writes all three once it is over its size,
// and only the last two at its size.
TEST_F(AppStorageTest, EachFileWritesItsOwnLinesWhenItCannotBeRead) {
    constexpr int64_t kMiB = 1048576;
    // What one file should write: its name, the size above which it is compacted, and the
    // beginnings of its three lines. The beginnings differ in form from file to file, so they are
    // spelled out and not built from the name.
    struct Case {
        const char* file;
        int64_t compactAbove;
        const char* compaction;
        const char* error;
        const char* stack;
    };
    const std::vector<Case> cases{
        {"venn_sync_status", kMiB, "AppSyncStatus: Compaction failed (non-fatal): ",
         "AppSyncStatus: Error creating database: ", "AppSyncStatus: Stack trace: "},
        {"venn_sync_offset", kMiB, "AppSyncOffset: Compaction failed (non-fatal): ",
         "AppSyncOffset: Error creating database: ", "AppSyncOffset: Stack trace: "},
        {"venn_company", 5 * kMiB, "CompanyStorage: Compaction failed (non-fatal): ",
         "CompanyStorage: Error creating database: ", "CompanyStorage: Stack trace: "},
        {"venn_contacts", 10 * kMiB, "ContactStorage: Compaction failed (non-fatal): ",
         "ContactStorage: Error creating database: ", "ContactStorage: Stack trace: "},
        {"venn_user", 5 * kMiB, "UserStorage: Compaction failed (non-fatal): ",
         "Error creating user database: ", "Stack trace: "},
        {"venn_calls", 10 * kMiB, "CallStorage: Compaction failed (non-fatal): ",
         "CallStorage: Error creating database: ", "CallStorage: Stack trace: "},
        {"venn_queue_calls", 10 * kMiB, "QueueCallStorage: Compaction failed (non-fatal): ",
         "QueueCallStorage: Error creating database: ", "QueueCallStorage: Stack trace: "},
        {"venn_teammates", 50 * kMiB, "[TeammateStorage] Compaction failed (non-fatal): ",
         "[TeammateStorage] Error with teammate database: ", "[TeammateStorage] Stack trace: "},
        {"venn_voicemails", 10 * kMiB, "[VoicemailStorage] Compaction failed (non-fatal): ",
         "[VoicemailStorage] Error creating voicemail database: ",
         "[VoicemailStorage] Stack trace: "},
        {"venn_notes", 5 * kMiB, "NoteStorage: Compaction failed (non-fatal): ",
         "NoteStorage: Error creating database: ", "NoteStorage: Stack trace: "},
        {"venn_teams", 5 * kMiB, "[TeamStorage] Compaction failed (non-fatal): ",
         "[TeamStorage] Error creating team database: ", "[TeamStorage] Stack trace: "},
        {"venn_campaigns", 5 * kMiB, "[CampaignStorage] Compaction failed (non-fatal): ",
         "[CampaignStorage] Error creating campaign database: ", "[CampaignStorage] Stack trace: "},
        {"venn_user_phone_numbers", 5 * kMiB,
         "UserStorage: Phone numbers compaction failed (non-fatal): ",
         "Error creating user phone numbers database: ", "Stack trace: "},
        {"venn_call_plans", 5 * kMiB, "CallPlanStorage: Compaction failed (non-fatal): ",
         "CallPlanStorage: Error creating database: ", "CallPlanStorage: Stack trace: "},
        {"venn_kestra_ai_insights", 5 * kMiB,
         "KestraAiInsightStorage: Compaction failed (non-fatal): ",
         "KestraAiInsightStorage: Error creating database: ",
         "KestraAiInsightStorage: Stack trace: "},
        {"venn_call_summary_feedback", 5 * kMiB,
         "CallSummaryFeedbackStorage: Compaction failed (non-fatal): ",
         "CallSummaryFeedbackStorage: Error creating database: ",
         "CallSummaryFeedbackStorage: Stack trace: "},
        {"venn_threads", 5 * kMiB, "[MessageStorage] Thread compaction failed (non-fatal): ",
         "[MessageStorage] Error creating thread database: ", "[MessageStorage] Stack trace: "},
        {"venn_messages", 10 * kMiB, "[MessageStorage] Message compaction failed (non-fatal): ",
         "[MessageStorage] Error creating message database: ", "[MessageStorage] Stack trace: "},
    };
    // Ties the table to the store: a file added there without a row here stops the test.
    ASSERT_EQ(cases.size(), AppStorage::kFileCount);
    start();  // the user file's key is made: from now on an unreadable user file is opened too
    // The limit is exclusive. For a 1 MiB file the first round uses 1,048,576 bytes and expects no
    // compaction line; the second uses 1,048,577 and expects one.
    for (const bool over : {false, true}) {
        SCOPED_TRACE(over ? "over its size" : "at its size");
        std::filesystem::remove_all(folder());
        std::filesystem::create_directories(folder());
        // Zeros, sparse: no disk is taken, and no file reads as a database.
        for (const auto& c : cases) {
            std::ofstream(file(c.file), std::ios::binary).close();
            std::filesystem::resize_file(file(c.file), c.compactAbove + (over ? 1 : 0));
        }
        restart();
        start();
        // Which output a line goes to differs between the files, so the three lists are joined and
        // only the text is checked.
        std::vector<std::string> lines = printed;
        lines.insert(lines.end(), logged.begin(), logged.end());
        lines.insert(lines.end(), muted.begin(), muted.end());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file);
            // Checks both directions with one line: the compaction line must be there when the
            // file is over its size and must be absent when it is exactly at it.
            EXPECT_EQ(has(lines, c.compaction), over);
            EXPECT_TRUE(has(lines, c.error));
            EXPECT_TRUE(has(lines, std::string(c.stack) + "(not available)"));
        }
        for (size_t i = 0; i < AppStorage::kFileCount; ++i)
            EXPECT_TRUE(store().database(static_cast<AppStorage::File>(i))->inMemory()) << i;
    }
}

// A file that has to start empty in memory holds no sync any more: its kinds are marked never
// synced (the conversations' watermark gone too), so the next sync fetches them in full; the
// kinds of the files that opened keep their marks.
TEST_F(AppStorageTest, AFileKeptInMemoryIsNoLongerMarkedSynced) {
    start();
    // The record's own id is read back first, so the saved status changes the existing record's
    // marks and nothing else about it.
    const std::string storedId = store().getSyncStatus().id;
    store().saveSyncStatus(RSyncStatus{.id = storedId,
                                       .isContactSyncedOnce = true,
                                       .isCallSyncedOnce = true,
                                       .isThreadSyncedOnce = true,
                                       .threadLastSyncTimestamp = "2024-01-02T03:04:05.000Z",
                                       .isMessagesSyncedOnce = true});
    restart();
    // The store is reset before this, and each file is removed so that a folder can take its name.
    // The sync status file is left alone, so the marks saved above are what the next start finds.
    for (const char* name : {"venn_threads", "venn_calls"}) {
        std::filesystem::remove(file(name));
        std::filesystem::create_directories(file(name));
    }
    start();
    ASSERT_TRUE(store().threadsDatabase()->inMemory());
    const RSyncStatus status = store().getSyncStatus();
    EXPECT_EQ(status.isThreadSyncedOnce, false);
    // The messages file itself was not replaced; its mark goes because the threads file, which
    // holds the conversations, starts empty.
    EXPECT_EQ(status.isMessagesSyncedOnce, false);
    // Accepts a null as well as an empty text, since both mean that there is no watermark to
    // continue from.
    EXPECT_EQ(status.threadLastSyncTimestamp.value_or(""), "");
    EXPECT_EQ(status.isCallSyncedOnce, false);
    // The contacts file opened from the disk, so its mark must survive; clearing the marks of the
    // lost files may not reset the whole record.
    EXPECT_EQ(status.isContactSyncedOnce, true);
}

TEST_F(AppStorageTest, SyncStatusMergeKeepsWhatAPartialLeavesOut) {
    start();
    const std::string storedId = store().getSyncStatus().id;
    store().saveSyncStatus(RSyncStatus{.id = storedId,
                                       .isContactSyncedOnce = true,
                                       .isThreadSyncedOnce = true,
                                       .threadLastSyncTimestamp = "2024-01-02T03:04:05.000Z"});
    // Carries another id and leaves out the contact and thread fields: the merge must keep the
    // stored id, add the team fields to the existing record and not create a second one.
    store().saveSyncStatus(
        RSyncStatus{.id = "another id", .isTeamSyncedOnce = true, .teamLastSyncTimestamp = "T"});
    const RSyncStatus merged = store().getSyncStatus();
    EXPECT_EQ(merged.id, storedId);
    EXPECT_EQ(store().syncStatusDatabase()->count<RSyncStatus>(), 1);
    EXPECT_EQ(merged.isContactSyncedOnce, true);
    EXPECT_EQ(merged.isTeamSyncedOnce, true);
    // Neither save mentioned the teammates, so the flag is still null; the merge does not turn
    // unknown into false.
    EXPECT_EQ(merged.isTeammateSyncedOnce, std::nullopt);
    EXPECT_EQ(merged.teamLastSyncTimestamp, "T");
    EXPECT_EQ(merged.threadLastSyncTimestamp, "2024-01-02T03:04:05.000Z");
    // None of the saves gave these five times, yet they are set: the store fills a missing time
    // with the current form of local time text. The thread and team times, which were given, are
    // kept as they were.
    for (const auto& text : {merged.contactLastSyncTimestamp, merged.callLastSyncTimestamp,
                             merged.queueCallLastSyncTimestamp, merged.teammateLastSyncTimestamp,
                             merged.voicemailLastSyncTimestamp}) {
        ASSERT_TRUE(text);
        EXPECT_TRUE(std::regex_match(*text, kLocalTimeText)) << *text;
    }
    // false is written; only null keeps.
    store().saveSyncStatus(RSyncStatus{.isContactSyncedOnce = false});
    EXPECT_EQ(store().getSyncStatus().isContactSyncedOnce, false);

    store().resetSyncStatus();
    const RSyncStatus reset = store().getSyncStatus();
    // A reset writes false into each flag, the teammates' flag included, which was null until now.
    for (const auto& flag :
         {reset.isContactSyncedOnce, reset.isTeammateSyncedOnce, reset.isCallSyncedOnce,
          reset.isQueueCallSyncedOnce, reset.isVoicemailSyncedOnce, reset.isTeamSyncedOnce,
          reset.isThreadSyncedOnce, reset.isMessagesSyncedOnce})
        EXPECT_EQ(flag, false);
    ASSERT_TRUE(reset.threadLastSyncTimestamp);
    // The saved thread time had a T and a Z and would not match, so a match shows that the reset
    // replaced it.
    EXPECT_TRUE(std::regex_match(*reset.threadLastSyncTimestamp, kLocalTimeText));
}

TEST_F(AppStorageTest, SyncOffsetMergeResetAndContactOffset) {
    start();
    // Microseconds since 1970, with a whole number of seconds, so the value can be compared
    // exactly after it is read back.
    const storage::Timestamp when{std::chrono::microseconds(1'700'000'000'000'000)};
    store().saveSyncOffset(RSyncOffset{.contactOffset = 150, .contactLastSync = when});
    // A null offset and a missing time change nothing: 150 and the time from the first save stay.
    store().saveSyncOffset(RSyncOffset{.contactOffset = std::nullopt});
    EXPECT_EQ(store().getSyncOffset().contactOffset, 150);
    EXPECT_EQ(store().getSyncOffset().contactLastSync, when);
    // Puts the offset back to 0 but leaves the time of the last contact sync in place.
    store().resetSyncOffset();
    EXPECT_EQ(store().getSyncOffset().contactOffset, 0);
    EXPECT_EQ(store().getSyncOffset().contactLastSync, when);
    store().saveSyncOffset(RSyncOffset{.contactOffset = 50});
    store().resetContactOffset();
    // No save gave an id, and the record still has that of the status record: the two share one id
    // through merges and resets.
    EXPECT_EQ(store().getSyncOffset(),
              (RSyncOffset{
                  .id = store().getSyncStatus().id, .contactOffset = 0, .contactLastSync = when}));
}

TEST_F(AppStorageTest, AStatusRecordWithoutItsOffsetRecordIsRepairedAtStart) {
    start();
    const std::string id = store().getSyncStatus().id;
    auto& offsets = *store().syncOffsetDatabase();
    // Takes the offset record away and leaves the status record, the state the next start has to
    // mend. Reading the offset then throws and does not invent a default.
    offsets.write([&] { offsets.removeAll<RSyncOffset>(); });
    EXPECT_THROW(store().getSyncOffset(), StorageError);
    restart();
    start();
    // The new offset record takes the id of the stored status and not the id of the new process,
    // so the two match again. The status is not created a second time.
    EXPECT_EQ(store().getSyncOffset(), (RSyncOffset{.id = id, .contactOffset = 0}));
    EXPECT_EQ(store().syncStatusDatabase()->count<RSyncStatus>(), 1);
}

TEST_F(AppStorageTest, ClearingEmptiesEveryFileLinkedRecordsIncluded) {
    start();
    RContact contact{.id = "c1", .firstName = "Ann"};
    // The phone and the address are records of their own types linked to the contact, so deleting
    // contacts alone could leave them behind; the counts below check each type separately.
    contact.phones = {RNonCrmPhonesTypes{.number = "+15550100"}};
    contact.address = RNonCrmAddressType{.city = "Springfield"};
    store().saveContacts({contact});
    RTeammate teammate{.id = "u1", .extension = "101"};
    teammate.phoneNumbers = {
        RPhoneNumber{.id = "p", .number = "+1555", .routingType = "EXTENSION"}};
    auto& mates = *store().teammatesDatabase();
    mates.write([&] { mates.add(teammate); });
    store().saveTeams({teams::RTeam{"t1", "Sales"}});
    store().saveSyncStatus(RSyncStatus{.isTeamSyncedOnce = true});

    ASSERT_TRUE(store().clearAllDatabases());
    // The databases are emptied in place: the same objects, the earlier reference to the teammates
    // among them, are used again after the clearing.
    auto& contacts = *store().contactsDatabase();
    EXPECT_EQ(contacts.count<RContact>(), 0);
    EXPECT_EQ(contacts.count<RNonCrmPhonesTypes>(), 0);
    EXPECT_EQ(contacts.count<RNonCrmAddressType>(), 0);
    EXPECT_EQ(mates.count<RTeammate>(), 0);
    EXPECT_EQ(mates.count<RPhoneNumber>(), 0);
    EXPECT_EQ(store().getTeams().size(), 0);
    // The sync records are not gone but reset, so they can be read straight away and the next sync
    // begins from nothing.
    EXPECT_EQ(store().getSyncStatus().isTeamSyncedOnce, false);
    EXPECT_EQ(store().getSyncOffset().contactOffset, 0);
    // Compares the full output: the saves before the clearing printed nothing, and the clearing
    // prints a heading, the four counts and a line of 60 asterisks.
    EXPECT_EQ(printed,
              (std::vector<std::string>{
                  "******************** After resetting ***********************",
                  "Contacts: 0, Calls: 0, QueueCalls: 0, Teammates: 0", std::string(60, '*')}));
    // Nothing of the old records is left in the files' free pages or logs.
    EXPECT_EQ(sqliteCli(file("venn_contacts"), "SELECT count(*) FROM RContact"), "0");
    std::ifstream raw(file("venn_contacts"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
    // Searches the raw bytes, because SQL no longer sees a deleted row even when its text is still
    // in the file.
    EXPECT_EQ(bytes.find("Springfield"), std::string::npos);
}

// Thousands of records fill whole pages, which deleting only frees: after clearing, none of
// their text may be found anywhere in the folder (files, logs, shared-memory indexes).
TEST_F(AppStorageTest, ClearingLeavesNoTextOfTheOldRecordsInAnyFile) {
    start();
    std::vector<RContact> contacts;
    std::vector<RTeammate> mates;
    // The number in each name keeps the records distinct while the search below needs just the
    // common beginning, such as "Oldcontact".
    for (int i = 0; i < 2000; ++i) {
        const std::string n = std::to_string(i);
        contacts.push_back(RContact{.id = "c" + n, .firstName = "Oldcontact" + n});
        mates.push_back(RTeammate{.id = "u" + n, .firstName = "Oldmate" + n});
    }
    store().saveContacts(contacts);
    auto& teammates = *store().teammatesDatabase();
    teammates.write([&] { teammates.addAll(mates); });
    store().saveTeams({teams::RTeam{"t1", "Oldteam"}});

    ASSERT_TRUE(store().clearAllDatabases());
    std::vector<std::string> found;
    // Goes through the folder and not a list of names, so the files SQLite puts beside a database
    // are searched as well.
    for (const auto& entry : std::filesystem::directory_iterator(folder())) {
        std::ifstream raw(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(raw)), {});
        for (const char* text : {"Oldcontact", "Oldmate", "Oldteam"})
            if (bytes.find(text) != std::string::npos)
                found.push_back(entry.path().filename().string() + ": " + text);
    }
    // Compared with an empty list so that a failure prints which file still holds which text.
    EXPECT_EQ(found, std::vector<std::string>{});
    EXPECT_EQ(store().contactsDatabase()->count<RContact>(), 0);
    EXPECT_EQ(teammates.count<RTeammate>(), 0);
}

// Files that cannot be cleared (here two held by another writer) leave the others to be cleared
// all the same, the in-memory stand-in of a file that could not be opened among them; every
// failure is printed.
TEST_F(AppStorageTest, AFailedClearingClearsTheOtherFilesAndReportsEveryFailure) {
    std::filesystem::create_directories(file("venn_sync_status"));
    start();
    store().saveContacts({RContact{.id = "c1"}});
    store().saveTeams({teams::RTeam{"t1", "Sales"}});
    printed.clear();  // the sync file's failed open

    std::vector<sqlite3*> others;
    for (const char* name : {"venn_company", "venn_campaigns"}) {
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open(file(name).c_str(), &other), SQLITE_OK);
        // BEGIN IMMEDIATE takes the write lock without changing anything, so the store's own write
        // to this file has to fail while the transaction is open.
        ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        others.push_back(other);
    }
    const bool cleared = store().clearAllDatabases();
    // The locks are released before the checks, so a failed check that ends the test early leaves
    // no transaction or connection open.
    for (sqlite3* other : others) {
        sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }

    EXPECT_FALSE(cleared);
    ASSERT_FALSE(printed.empty());
    EXPECT_EQ(printed[0], "Error in deleting all local the data.");
    // The heading and one line for each of the two held files make 3; more lines are allowed.
    EXPECT_GE(printed.size(), 3u);  // both held files' errors at least
    EXPECT_TRUE(std::any_of(printed.begin(), printed.end(), [](const std::string& line) {
        return line.find("venn_company") != std::string::npos ||
               line.find("locked") != std::string::npos;
    }));
    // Contacts and teams are empty although the clearing as a whole reported failure, so one held
    // file does not stop the rest.
    EXPECT_EQ(store().getContacts().size(), 0);
    EXPECT_EQ(store().getTeams().size(), 0);
}

TEST_F(AppStorageTest, ContactOperations) {
    // Without start() there is no contacts database. The lookup catches the error itself, so the
    // caller gets the same null as for an unknown id and the printed line is the one sign of
    // trouble.
    EXPECT_EQ(store().getContactById("c1"), std::nullopt);  // before start-up: caught and printed
    ASSERT_EQ(printed.size(), 1u);
    EXPECT_EQ(printed[0].rfind("Error finding contact by ID: ", 0), 0u);
    printed.clear();
    start();

    store().saveContacts({RContact{.id = "1", .firstName = "Bea", .lastName = "Zed"},
                          RContact{.id = "2", .firstName = "ann", .lastName = "Young"},
                          RContact{.id = "3", .firstName = "Bea", .lastName = "Adams"},
                          RContact{.id = "4", .lastName = "Nobody"}});
    std::string order;
    for (const auto& c : store().getContactsAlphabetically().toVector())
        order += c.id;
    // Traced: 4 has no first name, 2 is "ann" and comes before "Bea" without regard to case, and
    // of the two called Bea, 3 (Adams) precedes 1 (Zed).
    EXPECT_EQ(order, "4231");  // absent names first, letter case ignored, then last name
    EXPECT_EQ(store().getContactById("missing"), std::nullopt);
    EXPECT_TRUE(printed.empty());

    // Has no last name, unlike the stored contact 1. Saving replaces the record as a whole, so Zed
    // must be gone; this differs from the sync status, where what is left out is kept.
    RContact replaced{.id = "1", .firstName = "Bea"};
    replaced.phones = {RNonCrmPhonesTypes{.name = "primary", .dialCountryCode = 1}};
    store().saveContacts({replaced});
    store().saveContacts({replaced});
    EXPECT_EQ(store().getContactById("1"), replaced);
    EXPECT_EQ(store().getContacts().size(), 4);
    // Saved twice with one phone each time and still one phone record: the linked records of the
    // old version go when it is replaced.
    EXPECT_EQ(store().contactsDatabase()->count<RNonCrmPhonesTypes>(), 1);

    // An unknown id is passed over without an error, so of these two calls one removes a contact
    // and 4 become 3.
    store().deleteContactById(RContact{.id = "nope"});
    store().deleteContactById(RContact{.id = "2"});
    EXPECT_EQ(store().getContacts().size(), 3);

    store().saveSyncStatus(RSyncStatus{.isContactSyncedOnce = true});
    store().saveSyncOffset(RSyncOffset{.contactOffset = 100});
    // Empties the contacts and sets their offset back to 0, but the flag that they were synced
    // once stays, in contrast to clearing the whole store.
    test::runTask(store().clearContactsFromCache());
    EXPECT_TRUE(store().getContacts().isEmpty());
    EXPECT_EQ(store().getSyncOffset().contactOffset, 0);
    EXPECT_EQ(store().getSyncStatus().isContactSyncedOnce, true);
}

TEST_F(AppStorageTest, ContactJsonHoldsSetKeysInSchemaOrder) {
    RContact contact{.id = "c", .firstName = "Ann", .defaultContact = false, .phoneNumbers = {"1"}};
    // The microseconds hold 123 milliseconds, which the JSON below must show as .123Z.
    contact.updatedAt = storage::Timestamp(std::chrono::microseconds(1'700'000'000'123'000));
    contact.address = RNonCrmAddressType{.city = "X"};
    contact.phones = {RNonCrmPhonesTypes{.number = "5", .dialCountryCode = 44}};
    // Unset fields such as the last name are left out, while false is a value and is written. The
    // lists appear even when they are empty, as emails does here.
    EXPECT_EQ(
        contact.toJson().dump(),
        R"({"id":"c","firstName":"Ann","defaultContact":false,"phoneNumbers":["1"],"emails":[],)"
        R"("updatedAt":"2023-11-14T22:13:20.123Z","phones":[{"number":"5","dialCountryCode":44}],)"
        R"("address":{"city":"X"}})");
    EXPECT_EQ(RContact{.id = "bare"}.toJson().dump(),
              R"({"id":"bare","phoneNumbers":[],"emails":[],"phones":[]})");

    // To the entity and back to a record: the same values.
    const Contact entity = contact.toContact();
    EXPECT_EQ(entity.firstName, "Ann");
    EXPECT_EQ(entity.updatedAt, *contact.updatedAt);
    ASSERT_TRUE(entity.phones);
    // Compares the whole record, so a field lost on the way to the entity or back makes the test
    // fail.
    EXPECT_EQ(toRContact(entity), contact);
    // Without updatedAt the entity's is the time of the conversion.
    const auto before = std::chrono::system_clock::now();
    const Contact undated = RContact{.id = "bare"}.toContact();
    ASSERT_TRUE(undated.updatedAt);
    // The second of tolerance covers clocks and roundings that put the conversion's time slightly
    // before the one taken here.
    EXPECT_GE(*undated.updatedAt + std::chrono::seconds(1),
              std::chrono::time_point_cast<std::chrono::microseconds>(before));
}

TEST_F(AppStorageTest, TeammatesByIdAndExtensionAndTeamsWatched) {
    start();
    auto& db = *store().teammatesDatabase();
    RTeammate first{.id = "u1", .firstName = "Ann", .extension = "101", .presenceStatus = "busy"};
    first.defaultPhoneNumber = RPhoneNumber{.id = "d", .number = "+1", .routingType = "EXTENSION"};
    first.phoneNumbers = {
        RPhoneNumber{.id = "a", .number = "+2", .routingType = "QUEUE"},
        RPhoneNumber{.id = "b", .number = "+3", .routingType = "QUEUE", .active = false}};
    RTeammate second{.id = "u2", .extension = "101"};
    db.write([&] { db.addAll(std::vector<RTeammate>{first, second}); });
    EXPECT_EQ(store().getTeammates().size(), 2);
    EXPECT_EQ(db.find<RTeammate>("u1"), first);
    EXPECT_EQ(db.find<RTeammate>("u9"), std::nullopt);
    // Both teammates have the extension 101, so the query finds two and first() has to pick u1,
    // which was added before u2.
    auto byExtension = db.query<RTeammate>(Query().equals("extension", std::string("101")));
    EXPECT_EQ(byExtension.first()->id, "u1");  // the first match in the file's order

    // The default number is the teammate's own copy; saving again keeps one set of numbers.
    db.write([&] { db.add(first); });
    // One default number and two others make 3. If saving again added new linked records without
    // removing the old ones, there would be 6.
    EXPECT_EQ(db.count<RPhoneNumber>(), 3);

    std::vector<std::vector<teams::RTeam>> seen;
    auto subscription =
        store().getTeams().listen([&](const std::vector<teams::RTeam>& t) { seen.push_back(t); });
    // Waits for the list delivered on listening, empty at this point, before saving; otherwise
    // that first delivery could already hold the new teams and the count would not fit.
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 1; }));
    store().saveTeams({teams::RTeam{"t1", "Sales"}, teams::RTeam{"t2", "Support"}});
    store().saveTeams({teams::RTeam{"t1", "Sales EMEA"}});
    // Saving an empty list removes nothing: teams are updated by id and those not mentioned stay.
    store().saveTeams({});
    ASSERT_TRUE(test::waitUntil([&] { return seen.size() == 3; }));
    // The third delivery shows t1 renamed in its old place and t2 still there, although the second
    // save named t1 alone.
    EXPECT_EQ(seen[2], (std::vector<teams::RTeam>{{"t1", "Sales EMEA"}, {"t2", "Support"}}));
}

TEST_F(AppStorageTest, UserFileIsEncryptedWithAKeyFromTheSecureStorage) {
    start();
    ASSERT_EQ(keyring->entries.count(AppStorage::kUserKeyEntry), 1u);
    EXPECT_FALSE(store().userDatabase()->inMemory());
    // The second start finds the key in the keyring and opens the same file with it, which a key
    // kept only in the process could not do.
    restart();
    start();
    EXPECT_FALSE(store().userDatabase()->inMemory());
    // The tool does not know the key, so it finds no SQLite header and refuses the file; that is
    // the sign that the contents are encrypted.
    EXPECT_NE(
        sqliteCli(file("venn_user"), "SELECT count(*) FROM sqlite_master").find("not a database"),
        std::string::npos);
    // Another file is plain SQLite.
    EXPECT_EQ(sqliteCli(file("venn_teams"), "SELECT count(*) FROM RTeam"), "0");

    // The key no longer fits: the file is not opened, the store runs on a fallback.
    keyring->entries[AppStorage::kUserKeyEntry] =
        QByteArray::fromStdString(storage::EncryptedVfs::generateKey()).toBase64().toStdString();
    restart();
    start();
    EXPECT_TRUE(store().userDatabase()->inMemory());
    EXPECT_TRUE(has(printed, "Error creating user database: "));

    // No keyring: never opened without encryption.
    keyring->unavailable = true;
    restart();
    start();
    EXPECT_TRUE(store().userDatabase()->inMemory());
    EXPECT_TRUE(
        has(printed, "UserStorage: The secure storage did not give the user database key: "));

    // The key is gone: the unreadable file is set aside, whole, and a new one is made.
    keyring->unavailable = false;
    keyring->entries.clear();
    restart();
    start();
    EXPECT_FALSE(store().userDatabase()->inMemory());
    EXPECT_TRUE(has(printed, "UserStorage: The user database had no key; it is kept as "));
}

}  // namespace
}  // namespace vennari
