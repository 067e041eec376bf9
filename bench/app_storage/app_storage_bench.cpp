// Store against raw SQLite: each case does the same work twice, through the object store and
// through hand-written prepared statements on the same tables, so the ratio of the two is the
// store's own cost. Target: the store within 2x of raw SQLite.
//
//   Save/N         50 and 500 contacts (two numbers, an e-mail, a typed phone entry) upserted in
//                  one transaction: sync pages and single edits make the small ones
//   Read10k        10,000 teammates (a default number, a listed number, a team id) read newest
//                  first and converted to entities; Read10kFirst once, as the first read of a
//                  fresh process; StoreRead100k the same over 100,000
//   StartUp        opening all eighteen files with 20,000 contacts and 2,000 teammates stored,
//                  counting both as the closing line does
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>

#include <qcoro/qcorotask.h>

#include "app/app_storage/app_storage.h"
#include "app/app_storage/database_file.h"
#include "app/app_storage/generated/records/contacts.h"
#include "app/app_storage/generated/records/sync_status.h"
#include "app/app_storage/object_db/encrypted_vfs.h"
#include "app/app_storage/teammates/models/r_teammate.h"
#include "app/features/contacts/domain/entities/teammate.h"
#include "tests/platform/secure_storage/fake_secure_storage.h"

namespace vennari {
namespace {

using storage::Database;
using storage::Statement;
using storage::Timestamp;
using teammates::RPhoneNumber;
using teammates::RTeammate;

// Times the object store and plain SQLite in pairs of benchmarks over the same made-up contacts
// and teammates: saving, reading and opening. contact() and teammate() derive a record from a
// number, so both sides of a pair handle equal data. On the raw side the store creates the tables
// first, and hand-written statements then work on them through a separate connection. Files that
// serve several runs are built by function-local statics on first use, outside the timed loops,
// and the start-up pair shares one populated folder and one fake keyring. This temporary directory
// holds the save and start-up files and is deleted with them when the process ends.
QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

// The same i gives the same id, so saving a batch again updates rows instead of adding more. For i
// = 7 the id is contact-7 and the first number +155501007. RawSave dereferences the two names,
// updatedAt and the fields of the phone entry without a check, so they must stay set here.
RContact contact(int i) {
    RContact c{.id = "contact-" + std::to_string(i),
               .firstName = "First" + std::to_string(i),
               .lastName = "Last",
               .phoneNumbers = {"+15550100" + std::to_string(i), "+15550199"},
               .emails = {"c" + std::to_string(i) + "@example.com"}};
    c.updatedAt = Timestamp(std::chrono::microseconds(1'700'000'000'000'000 + i));
    c.phones = {RNonCrmPhonesTypes{
        .name = "primary", .number = "+15550100" + std::to_string(i), .dialCountryCode = 1}};
    return c;
}

// createdAt grows by a millisecond per i, so no two teammates tie in the newest-first order and
// the last one added is read first. The product i * 1000 is worked out as an int before it is
// widened: 99,999 gives 99,999,000, and i must stay below about 2.1 million. The one number is
// both the default and the sole listed entry, so a reader meets it twice.
RTeammate teammate(int i) {
    RPhoneNumber number{.id = "n" + std::to_string(i),
                        .number = "+1555" + std::to_string(i),
                        .routingType = "EXTENSION",
                        .createdAt = Timestamp(std::chrono::microseconds(1'600'000'000'000'000))};
    RTeammate t{.id = "user-" + std::to_string(i),
                .firstName = "Mate",
                .lastName = std::to_string(i),
                .email = "m@example.com",
                .extension = std::to_string(100 + i),
                .defaultPhoneNumber = number,
                .phoneNumbers = {number},
                .presence = "Available",
                .presenceStatus = "AVAILABLE",
                .createdAt = Timestamp(std::chrono::microseconds(1'700'000'000'000'000 + i * 1000)),
                .teamIds = {"team-1"}};
    return t;
}

// Deletes the database file of that name before opening, so a benchmark that the library enters
// again with a larger iteration count does not build on the file of its previous run. The two
// other schemas are passed because the phones and address of a contact are rows in tables of their
// own.
std::shared_ptr<Database> openContacts(const std::string& name) {
    std::filesystem::remove(scratch().filePath(QString::fromStdString(name)).toStdString());
    return Database::open({scratch().filePath(QString::fromStdString(name)).toStdString(),
                           {&RContact::schema().info(), &RNonCrmPhonesTypes::schema().info(),
                            &RNonCrmAddressType::schema().info()},
                           0,
                           {}});
}

// --- 500 rows in one transaction ---

void StoreSave(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto db = openContacts("store_save.db");
    std::vector<RContact> batch;
    for (int i = 0; i < rows; ++i)
        batch.push_back(contact(i));
    // The first pass meets an empty table and inserts; later passes save the same ids again, so
    // over many iterations the figure is mostly that of updating. The batch is built before the
    // loop and its cost is left out.
    for (auto _ : state)
        db->write([&] { db->addAll(batch); });
    state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(StoreSave)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// For each contact it looks up the row by key, clears the old child rows if there is one, writes
// the main row, then inserts numbers, e-mails and phone entries under its row id. As in StoreSave,
// the first pass inserts and the later ones replace.
void RawSave(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    // The store makes the tables; the statements below are what a hand-written data layer would
    // run against them: look the key up, update or insert, replace the lists and owned entries.
    auto made = openContacts("raw_save.db");
    // Gives up the store's handle once the tables exist, so that the timed work goes through the
    // raw connection.
    made.reset();
    sqlite3* db = nullptr;
    sqlite3_open(scratch().filePath("raw_save.db").toUtf8().constData(), &db);
    storage::execute(db, "PRAGMA journal_mode = WAL");
    storage::execute(db, "PRAGMA synchronous = NORMAL");
    storage::execute(db, "PRAGMA secure_delete = FAST");
    // The same statement texts the store runs, bound by hand: every column of the record.
    const storage::TypeSql& sql = RContact::schema().info().sql;
    // The insert and update texts take the columns as parameters 1 to this count, and the update
    // takes the row id as one more after them.
    const int columns = static_cast<int>(sql.columns.size());
    Statement find(db, sql.selectIdByKey);
    Statement insert(db, sql.insert);
    Statement update(db, sql.update);
    // Finds the entries through the link table, so it has to run while the links are still there.
    // With dropPhoneLinks first it would match nothing and the entries would stay behind without
    // an owner.
    Statement dropPhones(db,
                         "DELETE FROM RNonCrmPhonesTypes WHERE _id IN (SELECT value FROM "
                         "\"RContact.phones\" WHERE _owner = ?1)");
    // Reads the address from the contact's own row, so it must run before the update binds null to
    // that column. contact() sets no address, so here the inner select yields null and nothing is
    // deleted, but the look-up is still paid for.
    Statement dropAddress(db,
                          "DELETE FROM RNonCrmAddressType WHERE _id IN (SELECT address FROM "
                          "RContact WHERE _id = ?1)");
    Statement dropNumbers(db, "DELETE FROM \"RContact.phoneNumbers\" WHERE _owner = ?1");
    Statement dropEmails(db, "DELETE FROM \"RContact.emails\" WHERE _owner = ?1");
    Statement dropPhoneLinks(db, "DELETE FROM \"RContact.phones\" WHERE _owner = ?1");
    Statement addNumber(
        db, "INSERT INTO \"RContact.phoneNumbers\" (_owner, _pos, value) VALUES (?1, ?2, ?3)");
    Statement addEmail(db,
                       "INSERT INTO \"RContact.emails\" (_owner, _pos, value) VALUES (?1, ?2, ?3)");
    Statement addPhone(
        db, "INSERT INTO RNonCrmPhonesTypes (name, number, dialCountryCode) VALUES (?1, ?2, ?3)");
    Statement addPhoneLink(
        db, "INSERT INTO \"RContact.phones\" (_owner, _pos, value) VALUES (?1, ?2, ?3)");
    std::vector<RContact> batch;
    for (int i = 0; i < rows; ++i)
        batch.push_back(contact(i));
    auto runOnce = [](Statement& s) {
        s.run();
        s.reset();
    };
    for (auto _ : state) {
        // IMMEDIATE takes the write lock at the start instead of at the first write. The whole
        // batch shares one commit, as it does in StoreSave.
        storage::execute(db, "BEGIN IMMEDIATE");
        for (const RContact& c : batch) {
            find.bind(1, std::string_view(c.id));
            std::optional<int64_t> existing;
            // The id is copied out before the reset, which ends the row the statement stands on.
            // When there is no row, existing stays empty and that selects the insert below.
            if (find.step())
                existing = find.int64(0);
            find.reset();
            if (existing) {
                // Old child rows are removed rather than compared, so the lists can be written
                // again from position 0. The order in this list matters: dropPhones comes before
                // dropPhoneLinks, and all five run before the contact's row is updated.
                for (Statement* s :
                     {&dropPhones, &dropAddress, &dropNumbers, &dropEmails, &dropPhoneLinks}) {
                    s->bind(1, *existing);
                    runOnce(*s);
                }
            }
            Statement& row = existing ? update : insert;
            // All column parameters are set to null and four are then filled, so a column without
            // a value in this data is written as null and nothing bound for the previous contact
            // can remain.
            for (int i = 1; i <= columns; ++i)
                row.bindNull(i);
            row.bind(1, std::string_view(c.id));  // id
            row.bind(2, std::string_view(*c.firstName));
            row.bind(3, std::string_view(*c.lastName));
            // The positions follow the column order of the schema. A column added before updatedAt
            // would move it away from 10, and the time would land in its neighbour.
            row.bind(10, int64_t(c.updatedAt->time_since_epoch().count()));  // updatedAt
            if (existing)
                row.bind(columns + 1, *existing);
            runOnce(row);
            // Has to be read before any child row goes in, because those inserts change the
            // connection's last rowid. An update does not set that value, so a known contact uses
            // the id found by the look-up.
            const int64_t id = existing ? *existing : int64_t(sqlite3_last_insert_rowid(db));
            // The list index becomes _pos, so the two numbers of a contact get 0 and 1, and a
            // reader that sorts by _pos gets the list back in its order.
            for (size_t i = 0; i < c.phoneNumbers.size(); ++i) {
                addNumber.bind(1, id);
                addNumber.bind(2, int64_t(i));
                addNumber.bind(3, std::string_view(c.phoneNumbers[i]));
                runOnce(addNumber);
            }
            for (size_t i = 0; i < c.emails.size(); ++i) {
                addEmail.bind(1, id);
                addEmail.bind(2, int64_t(i));
                addEmail.bind(3, std::string_view(c.emails[i]));
                runOnce(addEmail);
            }
            for (size_t i = 0; i < c.phones.size(); ++i) {
                addPhone.bind(1, std::string_view(*c.phones[i].name));
                addPhone.bind(2, std::string_view(*c.phones[i].number));
                addPhone.bind(3, *c.phones[i].dialCountryCode);
                runOnce(addPhone);
                addPhoneLink.bind(1, id);
                addPhoneLink.bind(2, int64_t(i));
                // This is the rowid of the phone entry inserted just above. It is taken before
                // addPhoneLink runs, since that insert replaces it.
                addPhoneLink.bind(3, int64_t(sqlite3_last_insert_rowid(db)));
                runOnce(addPhoneLink);
            }
        }
        storage::execute(db, "COMMIT");
    }
    state.SetItemsProcessed(state.iterations() * rows);
    sqlite3_close(db);
}
BENCHMARK(RawSave)->Arg(50)->Arg(500)->Unit(benchmark::kMillisecond);

// --- 10,000 rows newest first into entities ---

// The teammates file outlives the process, so that a fresh process reads a file it has not just
// written (and so warmed): in $VENNARI_BENCH_DATA, else in the temporary folder. Made once.
// Files of 10,000 and 100,000 teammates (the ten-fold read shows whether reading grows with the
// file faster than with the rows).
std::string makeTeammatesFile(int count) {
    {
        // A variable that is set but empty counts as unset.
        const char* data = std::getenv("VENNARI_BENCH_DATA");
        const std::filesystem::path folder =
            data && *data ? std::filesystem::path(data)
                          : std::filesystem::temp_directory_path() / "vennari-app-storage-bench";
        std::filesystem::create_directories(folder);
        // 10,000 gives teammates-10k.db and 100,000 gives teammates-100k.db. The division drops
        // the remainder, so 10,500 would share the first name; sizes must differ in whole
        // thousands to get files of their own.
        const std::string file =
            (folder / ("teammates-" + std::to_string(count / 1000) + "k.db")).string();
        auto db = Database::open(
            {file, {&RTeammate::schema().info(), &RPhoneNumber::schema().info()}, 1, {}});
        // The row count alone decides whether an existing file is used again, so after a change to
        // teammate() the old file has to be deleted before the new data appears. A file with
        // another count, such as a new one with 0 rows, is cleared and refilled in one
        // transaction.
        if (db->count<RTeammate>() != count) {
            db->write([&] {
                db->removeEverything();
                for (int i = 0; i < count; ++i)
                    db->add(teammate(i));
            });
            // Moves the write-ahead log into the main file, so that a later process does not start
            // by reading through a large log.
            db->checkpoint();
        }
        return file;
    }
}

// Meant for 10,000 or 100,000: any other count gets the larger file. A static is built when
// control first reaches it, so asking for the large file also prepares the small one, while a run
// filtered to the 10,000 reads does not build the large one.
const std::string& teammatesFile(int count = 10000) {
    static const std::string small = makeTeammatesFile(10000);
    if (count == 10000)
        return small;
    static const std::string large = makeTeammatesFile(100000);
    return large;
}

// The count picks the file, sizes the vector and sets the items reported, so it must be the number
// of rows stored. Opening the file and making the query stay outside the loop; toVector() and the
// conversion to entities are timed on each pass.
void StoreRead(benchmark::State& state, int count) {
    auto db = Database::open({teammatesFile(count),
                              {&RTeammate::schema().info(), &RPhoneNumber::schema().info()},
                              1,
                              {}});
    auto newestFirst = db->query<RTeammate>(storage::Query().sortBy("createdAt", false));
    for (auto _ : state) {
        std::vector<teammates::Teammate> entities;
        entities.reserve(static_cast<size_t>(count));
        for (const RTeammate& record : newestFirst.toVector())
            entities.push_back(record.toEntity());
        // Keeps the compiler from treating the vector as unused and dropping the work that fills
        // it.
        benchmark::DoNotOptimize(entities);
    }
    state.SetItemsProcessed(state.iterations() * count);
}
void StoreRead10k(benchmark::State& state) {
    StoreRead(state, 10000);
}
void StoreRead100k(benchmark::State& state) {
    StoreRead(state, 100000);
}
BENCHMARK(StoreRead10k)->Unit(benchmark::kMillisecond);
// An explicit iteration count skips the trial runs the library otherwise makes to find one, so the
// 100,000 rows are read three times per repetition.
BENCHMARK(StoreRead100k)->Iterations(3)->Unit(benchmark::kMillisecond);
// The first read of a process, as the application does it once at start: run each alone in a
// fresh process (--benchmark_filter='^StoreRead10kFirst$', then '^RawRead10kFirst$').
BENCHMARK(StoreRead10k)->Name("StoreRead10kFirst")->Iterations(1)->Unit(benchmark::kMillisecond);

std::optional<std::string> optionalText(Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.text(column);
}

// Reads the row the statement stands on by position and has to keep step with numberColumns in
// RawRead10k. Columns 0 to 4 are read without a null test; 5 to 8 may be null and then stay empty
// in the record.
RPhoneNumber rawNumber(Statement& s) {
    RPhoneNumber n;
    n.id = s.text(0);
    n.number = s.text(1);
    n.routingType = s.text(2);
    n.createdAt = Timestamp(std::chrono::microseconds(s.int64(3)));
    n.active = s.int64(4) != 0;
    n.name = optionalText(s, 5);
    n.routingData = optionalText(s, 6);
    n.routingLocationName = optionalText(s, 7);
    if (!s.isNull(8))
        n.updatedAt = Timestamp(std::chrono::microseconds(s.int64(8)));
    return n;
}

// On this data each teammate takes five small look-ups after its own row: the default number, the
// list of numbers, the one number in that list, the team ids and the supervised team ids. That
// makes 50,000 per pass on top of the sorted scan.
void RawRead10k(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(teammatesFile().c_str(), &db);
    Statement rows(
        db,
        "SELECT _id, id, firstName, lastName, email, role, extension, timezone, emergencyAddress, "
        "emergencyPhoneNumber, imageUrl, defaultPhoneNumber, presence, presenceStatus, createdAt, "
        "updatedAt "
        "FROM RTeammate ORDER BY createdAt DESC, _id ASC");
    const char* numberColumns =
        "SELECT id, number, routingType, createdAt, active, name, routingData, "
        "routingLocationName, updatedAt FROM RPhoneNumber";
    Statement numberById(db, std::string(numberColumns) + " WHERE _id = ?1");
    Statement numbers(
        db, "SELECT value FROM \"RTeammate.phoneNumbers\" WHERE _owner = ?1 ORDER BY _pos");
    Statement teamIds(db,
                      "SELECT value FROM \"RTeammate.teamIds\" WHERE _owner = ?1 ORDER BY _pos");
    Statement supervised(
        db, "SELECT value FROM \"RTeammate.supervisedTeamIds\" WHERE _owner = ?1 ORDER BY _pos");
    // One statement serves the default number and the listed ones, so it is reset before returning
    // and can be bound again. The result of the step is not examined: the id must come from a
    // reference to a row that exists.
    auto loadNumber = [&](int64_t id) {
        numberById.bind(1, id);
        numberById.step();
        RPhoneNumber n = rawNumber(numberById);
        numberById.reset();
        return n;
    };
    for (auto _ : state) {
        std::vector<teammates::Teammate> entities;
        entities.reserve(10000);
        while (rows.step()) {
            RTeammate r;
            const int64_t owner = rows.int64(0);
            r.id = rows.text(1);
            r.firstName = optionalText(rows, 2);
            r.lastName = optionalText(rows, 3);
            r.email = optionalText(rows, 4);
            r.role = optionalText(rows, 5);
            r.extension = optionalText(rows, 6);
            r.timezone = optionalText(rows, 7);
            r.emergencyAddress = optionalText(rows, 8);
            r.emergencyPhoneNumber = optionalText(rows, 9);
            r.imageUrl = optionalText(rows, 10);
            if (!rows.isNull(11))
                r.defaultPhoneNumber = loadNumber(rows.int64(11));
            r.presence = optionalText(rows, 12);
            r.presenceStatus = optionalText(rows, 13);
            if (!rows.isNull(14))
                r.createdAt = Timestamp(std::chrono::microseconds(rows.int64(14)));
            if (!rows.isNull(15))
                r.updatedAt = Timestamp(std::chrono::microseconds(rows.int64(15)));
            numbers.bind(1, owner);
            while (numbers.step())
                r.phoneNumbers.push_back(loadNumber(numbers.int64(0)));
            numbers.reset();
            // Both id lists have the same shape, so one loop runs the two statements. teammate()
            // sets no supervised teams, yet that query still runs and its cost is counted.
            for (auto [list, out] :
                 {std::pair{&teamIds, &r.teamIds}, std::pair{&supervised, &r.supervisedTeamIds}}) {
                list->bind(1, owner);
                while (list->step())
                    out->push_back(list->text(0));
                list->reset();
            }
            entities.push_back(r.toEntity());
        }
        // Puts the finished statement back at its start, so the next pass steps from the newest
        // teammate again.
        rows.reset();
        benchmark::DoNotOptimize(entities);
    }
    state.SetItemsProcessed(state.iterations() * 10000);
    sqlite3_close(db);
}
BENCHMARK(RawRead10k)->Unit(benchmark::kMillisecond);
BENCHMARK(RawRead10k)->Name("RawRead10kFirst")->Iterations(1)->Unit(benchmark::kMillisecond);

// --- Start-up with populated files ---

std::shared_ptr<test::FakeSecureStorage>& keyring() {
    // One instance serves the whole process. The key of the user file is left in it when the
    // folder is populated, and the start-up runs need that same key to open the file again.
    static auto fake = std::make_shared<test::FakeSecureStorage>();
    return fake;
}

const std::string& populatedHome() {
    static const std::string home = [] {
        const std::string dir = scratch().filePath("home").toStdString();
        // Set before the store is touched here and left set, so that the stores opened later by
        // StoreStartUp find the same folder.
        qputenv("XDG_DATA_HOME", QByteArray::fromStdString(dir));
        auto& store = AppStorage::instance();
        store.setSecureStorage(keyring());
        // The three callbacks drop the text they are given, so the store's messages do not mix
        // with the benchmark report.
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        // waitFor runs an event loop until the task is done, which is why main creates the
        // application object before any benchmark runs.
        QCoro::waitFor(store.createDatabases());
        std::vector<RContact> contacts;
        for (int i = 0; i < 20000; ++i)
            contacts.push_back(contact(i));
        store.saveContacts(contacts);
        auto& mates = *store.teammatesDatabase();
        mates.write([&] {
            for (int i = 0; i < 2000; ++i)
                mates.add(teammate(i));
        });
        // Lets go of the filled store, so the benchmarks open the files anew instead of meeting an
        // instance that already has them open.
        AppStorage::resetInstanceForTests();
        return dir;
    }();
    return home;
}

void StoreStartUp(benchmark::State& state) {
    // Called for its effect: the folder is filled and the environment variable set before the
    // clock starts.
    populatedHome();
    for (auto _ : state) {
        // Drops the store of the previous pass so that this one opens the files again. Its release
        // falls inside the timed loop; the last store is released after it.
        AppStorage::resetInstanceForTests();
        auto& store = AppStorage::instance();
        store.setSecureStorage(keyring());
        store.setOutput(StorageOutput{[](const std::string&) {}, [](const std::string&) {},
                                      [](const std::string&) {}});
        QCoro::waitFor(store.createDatabases());
        benchmark::DoNotOptimize(store.getContacts().size());
    }
    AppStorage::resetInstanceForTests();
}
BENCHMARK(StoreStartUp)->Unit(benchmark::kMillisecond);

void RawStartUp(benchmark::State& state) {
    // Has to come before the keyring is read below, since populating the folder is what puts the
    // key there.
    const std::string folder = databaseFolder(populatedHome() + "/Vennari");
    // The counts below pick handles by position in this list: 0 is sync status, 3 contacts and 7
    // teammates. An entry inserted higher up would send them to other databases.
    const char* names[] = {"venn_sync_status",
                           "venn_sync_offset",
                           "venn_company",
                           "venn_contacts",
                           "venn_user",
                           "venn_calls",
                           "venn_queue_calls",
                           "venn_teammates",
                           "venn_voicemails",
                           "venn_notes",
                           "venn_teams",
                           "venn_campaigns",
                           "venn_user_phone_numbers",
                           "venn_call_plans",
                           "venn_kestra_ai_insights",
                           "venn_call_summary_feedback",
                           "venn_threads",
                           "venn_messages"};
    // The keyring holds the key as base64 text, while the encrypted VFS is given the decoded
    // bytes.
    const std::string key =
        QByteArray::fromBase64(
            QByteArray::fromStdString(keyring()->entries.at(AppStorage::kUserKeyEntry)))
            .toStdString();
    for (auto _ : state) {
        std::vector<sqlite3*> handles;
        for (const char* name : names) {
            sqlite3* db = nullptr;
            const std::string path = folder + "/" + name + ".db";
            const bool user = std::string_view(name) == "venn_user";
            // The key is registered ahead of the open and under the same path that the open uses.
            if (user)
                storage::EncryptedVfs::registerKey(path, key);
            // Without the create flag a missing file makes the open fail instead of leaving a new,
            // empty database. A null VFS name selects SQLite's default, which the seventeen files
            // other than venn_user use.
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE,
                            user ? storage::EncryptedVfs::name() : nullptr);
            storage::execute(db, "PRAGMA journal_mode = WAL");
            storage::execute(db, "PRAGMA synchronous = NORMAL");
            handles.push_back(db);
        }
        benchmark::DoNotOptimize(storage::queryInt(handles[3], "SELECT count(*) FROM RContact"));
        benchmark::DoNotOptimize(storage::queryInt(handles[7], "SELECT count(*) FROM RTeammate"));
        benchmark::DoNotOptimize(storage::queryInt(handles[0], "SELECT count(*) FROM RSyncStatus"));
        // Closing the handles belongs to the timed pass, as releasing the previous store does in
        // StoreStartUp.
        for (sqlite3* db : handles)
            sqlite3_close(db);
    }
}
BENCHMARK(RawStartUp)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vennari

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the flags the library knows, such as --benchmark_filter, out of argv before the runs
    // start.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
