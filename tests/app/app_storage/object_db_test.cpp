// The object store layer on its own: schemas to tables, upserts through links and lists,
// queries, transactions, change delivery, migration, compaction and the encrypted file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/app_storage/object_db/database.h"
#include "app/app_storage/object_db/encrypted_vfs.h"
#include "tests/support/qt_wait.h"

namespace vennari::storage {
namespace {

using namespace std::chrono_literals;

// A keyed record linked by key, and keyless ones owned by their parent.
struct Tag {
    std::string code;
    std::optional<std::string> label;
    static const Schema<Tag>& schema() {
        static const Schema<Tag> s =
            Schema<Tag>("Tag").add("code", &Tag::code, Key::primary).add("label", &Tag::label);
        return s;
    }
    friend bool operator==(const Tag&, const Tag&) = default;
};

struct Note {
    std::string text;
    std::vector<std::optional<std::string>> words;
    static const Schema<Note>& schema() {
        static const Schema<Note> s =
            Schema<Note>("Note").add("text", &Note::text).add("words", &Note::words);
        return s;
    }
    friend bool operator==(const Note&, const Note&) = default;
};

struct Item {
    std::string id;
    std::optional<std::string> name;
    int64_t rank = 0;
    std::optional<double> weight;
    std::optional<bool> flag;
    std::optional<Timestamp> when;
    std::vector<std::string> aliases;
    std::optional<Tag> tag;
    std::optional<Note> note;
    std::vector<Note> notes;
    std::vector<Tag> tags;
    static const Schema<Item>& schema() {
        static const Schema<Item> s = Schema<Item>("Item")
                                          .add("id", &Item::id, Key::primary)
                                          .add("name", &Item::name, Key::indexed)
                                          .add("rank", &Item::rank)
                                          .add("weight", &Item::weight)
                                          .add("flag", &Item::flag)
                                          .add("when", &Item::when)
                                          .add("aliases", &Item::aliases)
                                          .add("tag", &Item::tag)
                                          .add("note", &Item::note)
                                          .add("notes", &Item::notes)
                                          .add("tags", &Item::tags);
        return s;
    }
    friend bool operator==(const Item&, const Item&) = default;
};

// The same type as an older build of it declared it: fewer properties.
struct ItemV1 {
    std::string id;
    std::optional<std::string> name;
    static const Schema<ItemV1>& schema() {
        static const Schema<ItemV1> s =
            Schema<ItemV1>("Item").add("id", &ItemV1::id, Key::primary).add("name", &ItemV1::name);
        return s;
    }
};

// A record without links: its saves and removals are told row by row.
struct Plain {
    std::string id;
    std::string group;
    int64_t rank = 0;
    static const Schema<Plain>& schema() {
        static const Schema<Plain> s = Schema<Plain>("Plain")
                                           .add("id", &Plain::id, Key::primary)
                                           .add("group", &Plain::group, Key::indexed)
                                           .add("rank", &Plain::rank);
        return s;
    }
    friend bool operator==(const Plain&, const Plain&) = default;
};

std::vector<const TypeInfo*> itemSchema() {
    return {&Item::schema().info(), &Tag::schema().info(), &Note::schema().info()};
}

Item sample(const std::string& id) {
    Item item;
    item.id = id;
    item.name = "Name " + id;
    item.rank = 7;
    item.weight = 2.5;
    item.flag = false;
    item.when = Timestamp(1'700'000'000'123'456us);
    item.aliases = {"b", "a", "b"};
    item.tag = Tag{"t1", "first"};
    item.note = Note{"n", {"x", std::nullopt}};
    item.notes = {Note{"one", {}}, Note{"two", {"y"}}};
    item.tags = {Tag{"t2", std::nullopt}, Tag{"t1", "first"}};
    return item;
}

int64_t rowsOf(const std::string& path, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    const int64_t n = queryInt(db, "SELECT count(*) FROM " + quoteIdentifier(table));
    sqlite3_close(db);
    return n;
}

class ObjectDbTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path() const { return dir.filePath("items.db").toStdString(); }
    std::shared_ptr<Database> open(int64_t version = 1) {
        return Database::open(DatabaseConfig{path(), itemSchema(), version, {}});
    }
};

TEST_F(ObjectDbTest, SavedRecordsReadBackWithEveryKindOfProperty) {
    auto db = open();
    Item full = sample("a");
    Item bare;
    bare.id = "b";
    db->write([&] { db->addAll(std::vector<Item>{full, bare}); });

    EXPECT_EQ(db->find<Item>("a"), full);
    EXPECT_EQ(db->find<Item>("b"), bare);  // absent stays absent, lists stay empty
    EXPECT_EQ(db->find<Item>("c"), std::nullopt);
    EXPECT_EQ(db->count<Item>(), 2);
    // A keyed record linked twice is one record.
    EXPECT_EQ(db->count<Tag>(), 2);
}

TEST_F(ObjectDbTest, UpsertReplacesEveryValueAndLeavesNothingUnlinked) {
    auto db = open();
    for (int round = 0; round < 5; ++round)
        db->write([&] { db->add(sample("a")); });
    Item changed;
    changed.id = "a";
    changed.aliases = {"only"};
    changed.notes = {Note{"new", {}}};
    db->write([&] { db->add(changed); });

    EXPECT_EQ(db->find<Item>("a"), changed);
    EXPECT_EQ(db->count<Item>(), 1);
    // The notes it owned before were deleted with each save; only the current one is left.
    EXPECT_EQ(db->count<Note>(), 1);
    // Keyed linked records live on their own.
    EXPECT_EQ(db->count<Tag>(), 2);
}

TEST_F(ObjectDbTest, DeletingARecordDeletesWhatItOwnsButNotKeyedLinks) {
    auto db = open();
    db->write([&] { db->addAll(std::vector<Item>{sample("a"), sample("b")}); });
    db->write([&] { EXPECT_TRUE(db->removeByKey<Item>("a")); });
    EXPECT_EQ(db->count<Note>(), 3);  // b's note and two notes
    db->write([&] { EXPECT_FALSE(db->removeByKey<Item>("a")); });
    db->write([&] { EXPECT_EQ(db->removeAll<Item>(), 1); });
    EXPECT_EQ(db->count<Note>(), 0);
    EXPECT_EQ(rowsOf(path(), "Item.aliases"), 0);
    EXPECT_EQ(rowsOf(path(), "Note.words"), 0);
    EXPECT_EQ(db->count<Tag>(), 2);
    db->write([&] { db->removeEverything(); });
    EXPECT_EQ(db->count<Tag>(), 0);
}

TEST_F(ObjectDbTest, WritesNeedATransactionAndAFailedBodyLeavesNothing) {
    auto db = open();
    EXPECT_THROW(db->add(sample("a")), StorageError);
    EXPECT_THROW(db->write([&] {
        db->add(sample("a"));
        throw std::runtime_error("boom");
    }),
                 std::runtime_error);
    EXPECT_EQ(db->count<Item>(), 0);
    EXPECT_EQ(db->count<Tag>(), 0);
    EXPECT_THROW(db->write([&] { db->write([] {}); }), StorageError);
    EXPECT_FALSE(db->inWriteTransaction());
    // Insert-only refuses a stored key and undoes the whole transaction.
    db->write([&] { db->add(sample("a")); });
    EXPECT_THROW(db->write([&] {
        db->add(sample("b"));
        db->add(sample("a"), false);
    }),
                 StorageError);
    EXPECT_EQ(db->count<Item>(), 1);
}

TEST_F(ObjectDbTest, ADatabaseWithoutTheTypeRefusesEveryTypedOperation) {
    auto empty = Database::openInMemory("empty_1.db");
    EXPECT_THROW(empty->all<Item>(), StorageError);
    EXPECT_THROW(empty->count<Item>(), StorageError);
    EXPECT_THROW(empty->find<Item>("a"), StorageError);
    EXPECT_THROW(empty->write([&] { empty->add(sample("a")); }), StorageError);
    EXPECT_THROW(empty->write([&] { empty->removeAll<Item>(); }), StorageError);
    EXPECT_NO_THROW(empty->write([&] { empty->removeEverything(); }));
}

// A file that fell back to memory declares no record type: a listener reading it throws. It
// misses that delivery; the exception must not leave the event loop (that ends the process), and
// the file's other listeners are still served.
TEST_F(ObjectDbTest, AListenerThatCannotReadMissesItsChangeAndTheOthersAreStillServed) {
    auto empty = Database::openInMemory("empty_2.db");
    int failed = 0;
    int served = 0;
    auto failing = empty->watch(Database::typesOf(Item::schema().info()), [&] {
        ++failed;
        (void)empty->all<Item>().toVector();
    });
    auto other = empty->watch(Database::typesOf(Item::schema().info()), [&] { ++served; });
    // A change listener of that file fails the same way, in its delivery, not when it starts.
    int told = 0;
    Subscription changes;
    EXPECT_NO_THROW(changes = Results<Item>(empty, {}).listenChanges(
                        [&](const ResultChanges<Item>&) { ++told; }));
    ASSERT_TRUE(test::waitUntil([&] { return failed == 1 && served == 1; }));
    EXPECT_EQ(told, 0);
}

TEST_F(ObjectDbTest, InMemoryDatabaseWritesNothingToDisk) {
    auto db = Database::openInMemory(dir.filePath("mem.db").toStdString(), itemSchema());
    db->write([&] { db->add(sample("a")); });
    EXPECT_EQ(db->count<Item>(), 1);
    EXPECT_FALSE(std::filesystem::exists(dir.filePath("mem.db").toStdString()));
}

TEST_F(ObjectDbTest, QueriesFilterSortAndStayLive) {
    auto db = open();
    std::vector<Item> items;
    for (auto [id, name, rank] :
         std::vector<std::tuple<const char*, const char*, int64_t>>{{"1", "Bob", 2},
                                                                    {"2", "alice", 1},
                                                                    {"3", "Bob", 1},
                                                                    {"4", "100% _real_ \\o/", 5},
                                                                    {"5", "100x areal", 5}}) {
        Item item;
        item.id = id;
        item.name = name;
        item.rank = rank;
        items.push_back(item);
    }
    db->write([&] { db->addAll(items); });
    auto ids = [](const std::vector<Item>& found) {
        std::string out;
        for (const auto& item : found)
            out += item.id;
        return out;
    };
    auto sorted = db->query<Item>(Query().sortBy("name").sortBy("rank", false));
    EXPECT_EQ(ids(sorted.toVector()), "45213");
    EXPECT_EQ(ids(sorted.range(1, 2)), "52");
    EXPECT_EQ(sorted.at(4).id, "3");
    EXPECT_THROW(sorted.at(5), StorageError);

    // Wildcards in the searched text are literal characters.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {{"BOB", "13"}, {"%", "4"},    {"_real_", "4"}, {"\\o", "4"},
                 {"0% _", "4"}, {"", "12345"}, {"zzz", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(ids(db->query<Item>(Query().contains("name", c.text)).toVector()), c.expected)
            << c.text;

    auto bobs = db->query<Item>(Query().equals("name", std::string("Bob")).sortBy("rank"));
    EXPECT_EQ(ids(bobs.toVector()), "31");
    Item another;
    another.id = "6";
    another.name = "Bob";
    db->write([&] { db->add(another); });
    EXPECT_EQ(bobs.size(), 3);  // the same result set sees the new record
    EXPECT_EQ(ids(db->query<Item>(Query().equals("name", QueryValue())).toVector()), "");

    EXPECT_THROW(db->query<Item>(Query().equals("nope", int64_t(1))), StorageError);
    EXPECT_THROW(db->query<Item>(Query().sortBy("aliases")), StorageError);
    db->write([&] { EXPECT_EQ(db->removeAll(bobs), 3); });
    EXPECT_EQ(db->count<Item>(), 3);
}

// A read of many records holds them in one allocation of the right size from the start,
// rather than moving every record through each step of the vector's growth.
TEST_F(ObjectDbTest, ReadsReserveForTheRowsTheyReturn) {
    auto db = open();
    std::vector<Item> items;
    for (int i = 0; i < 1000; ++i) {
        Item item;
        item.id = std::to_string(i);
        item.rank = i % 10;
        items.push_back(item);
    }
    db->write([&] { db->addAll(items); });
    struct Case {
        const char* name;
        std::vector<Item> rows;
        size_t expected;
    };
    auto all = db->all<Item>();
    auto ranked = db->query<Item>(Query().equals("rank", int64_t(3)));
    const Case cases[] = {
        {"everything", all.toVector(), 1000},
        {"a filtered query", ranked.toVector(), 100},
        {"from an offset to the end", all.range(990, -1), 10},
        {"a window", all.range(100, 300), 300},
        {"a window past the end", all.range(900, 300), 100},
        {"past the end", all.range(2000, -1), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.rows.size(), c.expected);
        EXPECT_EQ(c.rows.capacity(), c.expected);
    }
}

TEST_F(ObjectDbTest, ChangesArriveAfterCommitOncePerTransaction) {
    auto db = open();
    auto other = Database::openInMemory("other", itemSchema());
    std::vector<size_t> deliveries;
    auto subscription = db->all<Item>().listen(
        [&](const std::vector<Item>& items) { deliveries.push_back(items.size()); });
    EXPECT_TRUE(deliveries.empty());  // never inside the call
    ASSERT_TRUE(test::waitUntil([&] { return deliveries.size() == 1; }));
    EXPECT_EQ(deliveries[0], 0u);

    db->write([&] {
        for (int i = 0; i < 10; ++i)
            db->add(sample(std::to_string(i)));
        EXPECT_EQ(deliveries.size(), 1u);  // nothing before the commit
    });
    EXPECT_EQ(deliveries.size(), 1u);  // nor within the committing turn
    ASSERT_TRUE(test::waitUntil([&] { return deliveries.size() == 2; }));
    EXPECT_EQ(deliveries[1], 10u);

    // A rolled-back transaction, a transaction that touched nothing watched and another file's
    // commit deliver nothing; a change of a linked type does.
    EXPECT_THROW(db->write([&] {
        db->add(sample("x"));
        throw std::runtime_error("no");
    }),
                 std::runtime_error);
    db->write([] {});
    other->write([&] { other->add(sample("y")); });
    db->write([&] { db->add(Tag{"t1", "renamed"}); });
    ASSERT_TRUE(test::waitUntil([&] { return deliveries.size() == 3; }));
    EXPECT_FALSE(test::waitUntil([&] { return deliveries.size() > 3; }, 100ms));

    subscription.cancel();
    db->write([&] { db->add(sample("z")); });
    EXPECT_FALSE(test::waitUntil([&] { return deliveries.size() > 3; }, 100ms));
}

// A change listener hears the whole result once, then only what each commit (or each run of
// commits before it could be told) added to, changed in and removed from its result.
TEST_F(ObjectDbTest, ChangeListenersHearWhatTheirResultGainedChangedAndLost) {
    auto db = Database::openInMemory("plain", {&Plain::schema().info()});
    db->write([&] {
        db->addAll(std::vector<Plain>{{"a", "g", 2}, {"b", "g", 1}, {"x", "other", 0}});
    });
    std::vector<ResultChanges<Plain>> told;
    auto subscription =
        db->query<Plain>(Query().equals("group", std::string("g")).sortBy("rank"))
            .listenChanges([&](const ResultChanges<Plain>& c) { told.push_back(c); });
    EXPECT_TRUE(told.empty());  // never inside the call
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 1; }));
    const auto ids = [](const std::vector<Plain>& rows) {
        std::vector<std::string> out;
        for (const auto& r : rows)
            out.push_back(r.id + ":" + std::to_string(r.rank));
        std::sort(out.begin(), out.end());
        std::string joined;
        for (const auto& id : out)
            joined += (joined.empty() ? "" : " ") + id;
        return joined;
    };
    EXPECT_TRUE(told[0].whole);
    EXPECT_EQ(told[0].added.front().id, "b") << "in the result's order";
    EXPECT_EQ(ids(told[0].added), "a:2 b:1");

    struct Step {
        const char* name;
        std::function<void()> write;
        const char *added, *changed, *removed;
        size_t size;
    };
    const auto put = [&](Plain p) { db->write([&] { db->add(p); }); };
    const Step steps[] = {
        {"a new record",
         [&] {
             put({"c", "g", 3});
         },
         "c:3", "", "", 3},
        // Saves that change nothing in the result are not heard; the next change is, alone.
        {"an equal save and one outside, then a change",
         [&] {
             put({"a", "g", 2});
             put({"x", "other", 9});
             put({"b", "g", 4});
         },
         "", "b:4", "", 3},
        {"a record that leaves the result",
         [&] {
             put({"a", "other", 2});
         },
         "", "", "a:2", 2},
        {"a record that joins it",
         [&] {
             put({"x", "g", 9});
         },
         "x:9", "", "", 3},
        {"a removal by key", [&] { db->write([&] { db->removeByKey<Plain>("c"); }); }, "", "",
         "c:3", 2},
        {"commits before one delivery: added, then saved again",
         [&] {
             put({"d", "g", 5});
             put({"d", "g", 6});
         },
         "d:6", "", "", 3},
        {"a removal and a save in one transaction",
         [&] {
             db->write([&] {
                 db->removeByKey<Plain>("d");
                 db->add(Plain{"e", "g", 7});
             });
         },
         "e:7", "", "d:6", 3},
        {"everything removed", [&] { db->write([&] { db->removeEverything(); }); }, "", "",
         "b:4 e:7 x:9", 0},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const size_t before = told.size();
        step.write();
        ASSERT_TRUE(test::waitUntil([&] { return told.size() == before + 1; }));
        const auto& c = told.back();
        EXPECT_FALSE(c.whole);
        EXPECT_EQ(ids(c.added), step.added);
        EXPECT_EQ(ids(c.changed), step.changed);
        EXPECT_EQ(ids(c.removed), step.removed);
        EXPECT_EQ(c.size, step.size);
    }
    EXPECT_FALSE(test::waitUntil([&] { return told.size() > std::size(steps) + 1; }, 100ms));

    // A record that links others: a change of a linked record alone changes it too.
    auto items = open();
    items->write([&] { items->add(sample("i")); });
    std::vector<ResultChanges<Item>> heard;
    auto linked =
        items->all<Item>().listenChanges([&](const ResultChanges<Item>& c) { heard.push_back(c); });
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() == 1; }));
    items->write([&] { items->add(Tag{"t1", "renamed"}); });
    ASSERT_TRUE(test::waitUntil([&] { return heard.size() == 2; }));
    ASSERT_EQ(heard[1].changed.size(), 1u);
    EXPECT_EQ(heard[1].changed[0].tag->label, "renamed");

    subscription.cancel();
    put({"z", "g", 1});
    linked.cancel();
    items->write([&] { items->add(sample("j")); });
    EXPECT_FALSE(test::waitUntil(
        [&] { return told.size() > std::size(steps) + 1 || heard.size() > 2; }, 100ms));
}

TEST_F(ObjectDbTest, AnOlderFileGainsWhatIsMissingAndKeepsItsRecords) {
    {
        auto old = Database::open(DatabaseConfig{path(), {&ItemV1::schema().info()}, 0, {}});
        old->write([&] { old->add(ItemV1{"a", "kept"}); });
    }
    auto db = open(3);
    auto item = db->find<Item>("a");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->name, "kept");
    EXPECT_EQ(item->rank, 0);  // a required property added later reads as its zero value
    EXPECT_FALSE(item->weight);
    db->write([&] { db->add(sample("b")); });
    EXPECT_EQ(db->find<Item>("b"), sample("b"));
    sqlite3* raw = nullptr;
    sqlite3_open(path().c_str(), &raw);
    EXPECT_EQ(queryInt(raw, "PRAGMA user_version"), 3);
    sqlite3_close(raw);
    // A lower declared version never lowers the file's.
    db.reset();
    open(1).reset();
    sqlite3_open(path().c_str(), &raw);
    EXPECT_EQ(queryInt(raw, "PRAGMA user_version"), 3);
    sqlite3_close(raw);
}

TEST_F(ObjectDbTest, CompactionReclaimsFreePagesOnly) {
    DatabaseConfig config{path(), itemSchema(), 1, {}};
    {
        auto db = Database::open(config);
        db->write([&] {
            for (int i = 0; i < 2000; ++i) {
                Item item = sample(std::to_string(i));
                item.name = std::string(400, 'x');
                db->add(item);
            }
        });
        db->write([&] { db->removeAll<Item>(); });
        db->checkpoint();
    }
    const auto before = std::filesystem::file_size(path());
    EXPECT_TRUE(Database::compact(config));
    EXPECT_LT(std::filesystem::file_size(path()), before);
    EXPECT_FALSE(Database::compact(config));
}

class EncryptedFileTest : public ObjectDbTest {
protected:
    std::string key = EncryptedVfs::generateKey();
    DatabaseConfig config() const { return DatabaseConfig{path(), itemSchema(), 1, key}; }

    std::string bytesOf(const std::string& file) const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(EncryptedFileTest, FileAndLogHoldNoPlaintextAndReadBackWithTheKey) {
    {
        auto db = Database::open(config());
        db->write([&] {
            for (int i = 0; i < 300; ++i) {
                Item item = sample("secret-id-" + std::to_string(i));
                item.name = "sip-password-hunter2";
                db->add(item);
            }
        });
        // Before the checkpoint the records sit in the log: it must be sealed too.
        const std::string log = bytesOf(path() + "-wal");
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.find("hunter2"), std::string::npos);
        EXPECT_EQ(log.find("secret-id"), std::string::npos);
        db->checkpoint();
    }
    const std::string file = bytesOf(path());
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    EXPECT_EQ(file.find("SQLite format 3"), std::string::npos);

    auto db = Database::open(config());
    EXPECT_EQ(db->count<Item>(), 300);
    EXPECT_EQ(db->find<Item>("secret-id-7")->name, "sip-password-hunter2");
    db->write([&] { db->removeAll<Item>(); });
    db.reset();
    EXPECT_TRUE(Database::compact(config()));
    EXPECT_EQ(Database::open(config())->count<Item>(), 0);
}

TEST_F(EncryptedFileTest, AnotherKeyOrNoKeyCannotReadIt) {
    Database::open(config())->write([] {});
    {
        auto db = Database::open(config());
        db->write([&] { db->add(sample("a")); });
    }
    DatabaseConfig wrong = config();
    wrong.encryptionKey = EncryptedVfs::generateKey();
    EXPECT_THROW(Database::open(wrong), StorageError);
    DatabaseConfig plain = config();
    plain.encryptionKey.clear();
    EXPECT_THROW(Database::open(plain), StorageError);
    DatabaseConfig bad = config();
    bad.encryptionKey = std::string(64, 'k');  // equal halves are no XTS key
    EXPECT_THROW(Database::open(bad), StorageError);
    EXPECT_EQ(Database::open(config())->count<Item>(), 1);
}

// SQLite writes and reads whole pages; ranges that split or span pages must still land and
// come back byte for byte, and what lies past the end must read as a short read of zeros.
TEST_F(EncryptedFileTest, ByteRangesAcrossPagesWriteAndReadBackThroughTheFile) {
    EncryptedVfs::registerKey(path(), key);
    sqlite3_vfs* vfs = sqlite3_vfs_find(EncryptedVfs::name());
    ASSERT_NE(vfs, nullptr);
    std::string full(static_cast<size_t>(vfs->mxPathname) + 1, '\0');
    ASSERT_EQ(vfs->xFullPathname(vfs, path().c_str(), static_cast<int>(full.size()), full.data()),
              SQLITE_OK);
    full.resize(std::strlen(full.c_str()));
    // Laid out as SQLite passes a database name: zeros before it, and after it the (empty)
    // parameter list.
    const std::string name = std::string(4, '\0') + full + std::string(4, '\0');
    std::vector<char> storage(static_cast<size_t>(vfs->szOsFile));
    auto* file = reinterpret_cast<sqlite3_file*>(storage.data());
    int outFlags = 0;
    ASSERT_EQ(
        vfs->xOpen(vfs, name.data() + 4, file,
                   SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &outFlags),
        SQLITE_OK);

    constexpr int page = EncryptedVfs::kPageSize;
    std::string mirror;  // what the file should read as
    const auto write = [&](int offset, int length, char fill) {
        std::string bytes(static_cast<size_t>(length), fill);
        for (int i = 0; i < length; ++i)
            bytes[static_cast<size_t>(i)] = static_cast<char>(fill + i % 7);
        if (mirror.size() < static_cast<size_t>(offset + length))
            mirror.resize(static_cast<size_t>(offset + length), '\0');
        mirror.replace(static_cast<size_t>(offset), bytes.size(), bytes);
        return file->pMethods->xWrite(file, bytes.data(), length, offset);
    };
    struct Range {
        int offset;
        int length;
        char fill;
    };
    const Range writes[] = {
        {0, 3 * page, 'a'},         // three whole pages at once
        {page - 10, 20, 'b'},       // the end of one page and the start of the next
        {page / 2, 2 * page, 'c'},  // from mid-page across a whole page into a third
        {3 * page, page, 'd'},      // a fourth page appended whole
        {3 * page + 100, 50, 'e'},  // a piece inside a stored page
    };
    for (const auto& w : writes)
        ASSERT_EQ(write(w.offset, w.length, w.fill), SQLITE_OK) << w.offset << "+" << w.length;
    ASSERT_EQ(mirror.size(), static_cast<size_t>(4 * page));

    const Range reads[] = {{0, 4 * page, 0},
                           {page - 10, 20, 0},
                           {page / 2 + 1, 2 * page + 3, 0},
                           {3 * page + 99, 52, 0}};
    for (const auto& r : reads) {
        std::string back(static_cast<size_t>(r.length), '?');
        EXPECT_EQ(file->pMethods->xRead(file, back.data(), r.length, r.offset), SQLITE_OK);
        EXPECT_EQ(back, mirror.substr(static_cast<size_t>(r.offset), back.size()))
            << r.offset << "+" << r.length;
    }
    // A read that runs past the end: what exists comes back, the rest is zeros.
    std::string tail(static_cast<size_t>(2 * page), '?');
    EXPECT_EQ(file->pMethods->xRead(file, tail.data(), 2 * page, 3 * page),
              SQLITE_IOERR_SHORT_READ);
    EXPECT_EQ(tail.substr(0, page), mirror.substr(static_cast<size_t>(3 * page)));
    EXPECT_EQ(tail.substr(page), std::string(static_cast<size_t>(page), '\0'));
    EXPECT_EQ(file->pMethods->xClose(file), SQLITE_OK);

    const std::string onDisk = bytesOf(path());
    EXPECT_EQ(onDisk.size(), mirror.size());
    EXPECT_EQ(onDisk.find(mirror.substr(0, 64)), std::string::npos);
}

// Names and texts from a schema enter statements quoted: the quote of their kind doubled inside,
// the other kind's left as it is.
TEST(SqlQuoting, EachKindDoublesItsOwnQuoteOnly) {
    const struct {
        const char* text;
        const char* identifier;
        const char* literal;
    } cases[] = {
        {"", R"("")", "''"},
        {"contacts", R"("contacts")", "'contacts'"},
        {R"(a"b)", R"("a""b")", R"('a"b')"},
        {"it's", R"("it's")", "'it''s'"},
        {R"("'")", R"("""'""")", R"('"''"')"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(quoteIdentifier(c.text), c.identifier) << c.text;
        EXPECT_EQ(quoteLiteral(c.text), c.literal) << c.text;
    }
}

TEST(StorageErrors, TheFirstDiskFullErrorTellsItsHandlerOnceAndNoOtherErrorDoes) {
    int told = 0;
    setDiskFullHandler([&] { ++told; });
    struct Case {
        const char* text;
        int toldAfter;
    } cases[] = {
        {"SQLite: commit failed: disk I/O error", 0},
        {"Item has no primary key", 0},
        {"SQLite: commit failed: database or disk is full", 1},
        {"SQLite: step: database or disk is full", 1},  // the same news: told once
        {"SQLite: cannot open /x/venn_user.db: unable to open database file", 1},
    };
    for (const auto& c : cases) {
        const StorageError error(c.text);
        EXPECT_STREQ(error.what(), c.text);
        EXPECT_EQ(told, c.toldAfter) << c.text;
    }
    // A new handler (a new process's) hears the next one.
    int toldAgain = 0;
    setDiskFullHandler([&] { ++toldAgain; });
    StorageError again("SQLite: database or disk is full");
    EXPECT_EQ(toldAgain, 1);
    setDiskFullHandler({});
    StorageError unheard("SQLite: database or disk is full");
    EXPECT_EQ(told + toldAgain, 2);
}

}  // namespace
}  // namespace vennari::storage
