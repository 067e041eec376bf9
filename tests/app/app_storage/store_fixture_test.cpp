// Files written by an earlier build of the store (tests/app/app_storage/fixtures/stores) open,
// read and write with today's records, every field equal. Each fixture holds, for every record
// type no other type links, one record with every field set ("full") and one with its optional
// fields empty ("empty"). The values come from the records' own tables: every column and list
// item is filled through SQL from its path in the record, so nothing here names a field, and the
// same records are made again from today's tables to compare with.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <set>
#include <variant>

#include "tests/app/app_storage/store_files.h"

namespace vennari {
namespace {

using storage::Database;
using storage::Kind;
using storage::PropertyInfo;
using storage::Statement;
using storage::TypeInfo;
using test::StoreFile;

const char* const kRecordKeys[] = {"full", "empty", "added"};

std::string fixtureDir() {
    return qEnvironmentVariable("VENNARI_SOURCE_DIR").toStdString() +
           "/tests/app/app_storage/fixtures/stores";
}

storage::DatabaseConfig configOf(const StoreFile& file, const std::string& path) {
    return {.path = path, .schema = file.schema, .schemaVersion = file.version};
}

// Types of the file that no other type links: the records the store saves itself.
std::vector<const test::StoredKind*> roots(const StoreFile& file) {
    std::set<const TypeInfo*> linked;
    for (const auto* type : file.schema)
        for (const auto& property : type->properties)
            if (property.target)
                linked.insert(property.target);
    std::vector<const test::StoredKind*> out;
    for (const auto& kind : file.kinds)
        if (!linked.count(kind.type) && kind.expectEqual)
            out.push_back(&kind);
    return out;
}

uint64_t fnv(const std::string& text) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

using Value = std::variant<std::monostate, int64_t, double, std::string>;

// A value of `kind` that only its path gives.
Value valueFor(Kind kind, const std::string& path) {
    switch (kind) {
        case Kind::text:
            return path;
        case Kind::integer:
            return int64_t(fnv(path) % 100000 + 1);
        case Kind::floating:
            return double(fnv(path) % 1000) + 0.25;
        case Kind::boolean:
            return int64_t(1);
        case Kind::timestamp:
            return int64_t(1'700'000'000'000'000 + int64_t(fnv(path) % 1'000'000'000));
        case Kind::link:
            break;
    }
    return std::monostate{};
}

void bindValue(Statement& s, int index, const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v))
        s.bind(index, *i);
    else if (const auto* d = std::get_if<double>(&v))
        s.bind(index, *d);
    else if (const auto* t = std::get_if<std::string>(&v))
        s.bind(index, std::string_view(*t));
    else
        s.bindNull(index);
}

// Writes one record of `type` and everything it links straight into the tables; its row id.
// `full`: every optional column and list set too (links always full).
int64_t insertRecord(sqlite3* db, const TypeInfo& type, const std::string& path, bool full) {
    std::vector<Value> columns;
    for (int column : type.sql.columns) {
        const PropertyInfo& p = type.properties[static_cast<size_t>(column)];
        const std::string at = path + "." + p.name;
        if (p.kind == Kind::link)
            columns.push_back(full ? Value(insertRecord(db, *p.target, at, true)) : Value());
        else if (p.key == storage::Key::primary)
            columns.push_back(p.kind == Kind::text ? Value(path) : valueFor(p.kind, path));
        else if (p.optional && !full)
            columns.push_back(Value());
        else
            columns.push_back(valueFor(p.kind, at));
    }
    Statement insert(db, type.sql.insert);
    for (size_t i = 0; i < columns.size(); ++i)
        bindValue(insert, static_cast<int>(i + 1), columns[i]);
    insert.run();
    const int64_t id = sqlite3_last_insert_rowid(db);
    if (!full)
        return id;
    for (size_t i = 0; i < type.properties.size(); ++i) {
        const PropertyInfo& p = type.properties[i];
        if (!p.list)
            continue;
        Statement item(db, type.sql.listInsert[i]);
        for (int64_t position = 0; position < 2; ++position) {
            const std::string at = path + "." + p.name + "[" + std::to_string(position) + "]";
            item.bind(1, id);
            item.bind(2, position);
            bindValue(item, 3,
                      p.kind == Kind::link ? Value(insertRecord(db, *p.target, at, true))
                                           : valueFor(p.kind, at));
            item.run();
            item.reset();
        }
    }
    return id;
}

// Today's tables with the records every fixture is compared with, under kRecordKeys.
std::shared_ptr<Database> expectedRecords(const StoreFile& file, const std::string& path) {
    Database::open(configOf(file, path)).reset();
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    storage::execute(raw, "BEGIN");
    for (const auto* root : roots(file))
        for (const char* key : kRecordKeys)
            insertRecord(raw, *root->type, key, std::string(key) != "empty");
    storage::execute(raw, "COMMIT");
    sqlite3_close(raw);
    return Database::open(configOf(file, path));
}

// Run with VENNARI_WRITE_STORE_FIXTURES=<folder> to write the fixtures anew (see the README
// beside them): the "full" and "empty" records of every file, saved by this build's store.
TEST(StoreFixtureWriter, WritesEveryFile) {
    const QString out = qEnvironmentVariable("VENNARI_WRITE_STORE_FIXTURES");
    if (out.isEmpty())
        GTEST_SKIP() << "writes the fixtures only when asked";
    QTemporaryDir scratch;
    for (const auto& file : test::storeFiles()) {
        const auto expected = expectedRecords(
            file, scratch.filePath(QString::fromStdString(file.name)).toStdString());
        const std::string path = out.toStdString() + "/" + file.name + ".sqlite";
        QFile::remove(QString::fromStdString(path));
        auto db = Database::open(configOf(file, path));
        for (const auto* root : roots(file))
            for (const char* key : {"full", "empty"})
                root->copy(*expected, *db, key);
        db->checkpoint();
    }
}

TEST(StoreFixtures, EarlierFilesReadAndWriteEveryFieldAlike) {
    QTemporaryDir scratch;
    for (const auto& file : test::storeFiles()) {
        SCOPED_TRACE(file.name);
        const QString fixture = QString::fromStdString(fixtureDir() + "/" + file.name + ".sqlite");
        ASSERT_TRUE(QFile::exists(fixture)) << fixture.toStdString();
        const auto expected = expectedRecords(
            file, scratch.filePath(QString::fromStdString(file.name + ".expected")).toStdString());
        const QString copy = scratch.filePath(QString::fromStdString(file.name + ".sqlite"));
        ASSERT_TRUE(QFile::copy(fixture, copy));
        QFile(copy).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        const auto fileRoots = roots(file);
        ASSERT_FALSE(fileRoots.empty());
        {
            auto actual = Database::open(configOf(file, copy.toStdString()));
            for (const auto* root : fileRoots) {
                SCOPED_TRACE(root->type->name);
                for (const char* key : {"full", "empty"})
                    root->expectEqual(*expected, *actual, key);
                EXPECT_EQ(root->count(*actual), 2);
                // Saved again over themselves, and one more beside them.
                for (const char* key : kRecordKeys)
                    root->copy(*expected, *actual, key);
            }
            // Saving again replaced the linked records instead of adding to them.
            for (const auto& kind : file.kinds)
                EXPECT_EQ(kind.count(*actual), kind.count(*expected)) << kind.type->name;
        }
        auto reopened = Database::open(configOf(file, copy.toStdString()));
        for (const auto* root : fileRoots)
            for (const char* key : kRecordKeys)
                root->expectEqual(*expected, *reopened, key);
    }
}

}  // namespace
}  // namespace vennari
