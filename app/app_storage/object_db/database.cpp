#include "app/app_storage/object_db/database.h"

#include <sqlite3.h>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QtGlobal>
#include <utility>

#include "app/app_storage/object_db/encrypted_vfs.h"

namespace vennari::storage {

namespace {

struct DiskFull {
    std::function<void()> handler;
    bool told = false;
};

DiskFull& diskFull() {
    static DiskFull state;
    return state;
}

const char* affinity(Kind kind) {
    switch (kind) {
        case Kind::text:
            return "TEXT";
        case Kind::floating:
            return "REAL";
        default:
            return "INTEGER";
    }
}

}  // namespace

StorageError::StorageError(const std::string& what) : std::runtime_error(what) {
    auto& state = diskFull();
    if (state.told || !state.handler || what.find("database or disk is full") == std::string::npos)
        return;
    state.told = true;
    state.handler();
}

void setDiskFullHandler(std::function<void()> handler) {
    diskFull() = DiskFull{std::move(handler), false};
}

Database::Database(sqlite3* db, std::string path, bool inMemory,
                   std::vector<const TypeInfo*> schema)
    : _db(db),
      _path(std::move(path)),
      _inMemory(inMemory),
      _schema(std::move(schema)),
      _context(std::make_unique<QObject>()) {}

Database::~Database() {
    _deletionPlans.clear();
    _schemaStatements.clear();
    _statements.clear();
    sqlite3_close_v2(_db);
}

std::shared_ptr<Database> Database::openConnection(const DatabaseConfig& config, bool inMemory) {
    sqlite3* db = nullptr;
    const bool encrypted = !config.encryptionKey.empty();
    if (encrypted)
        EncryptedVfs::registerKey(config.path, config.encryptionKey);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(inMemory ? ":memory:" : config.path.c_str(), &db, flags,
                                   encrypted ? EncryptedVfs::name() : nullptr);
    if (rc != SQLITE_OK) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close_v2(db);
        throw StorageError("SQLite: cannot open " + config.path + ": " + message);
    }
    sqlite3_extended_result_codes(db, 1);
    std::shared_ptr<Database> database(new Database(db, config.path, inMemory, config.schema));
    if (!inMemory && config.exclusive)
        storage::execute(db, "PRAGMA locking_mode = EXCLUSIVE");  // before the first access
    if (!inMemory) {
        storage::execute(db, "PRAGMA busy_timeout = 2000");
        // Deleted records are overwritten where it costs no extra writes; in the encrypted
        // file always.
        storage::execute(db,
                         encrypted ? "PRAGMA secure_delete = ON" : "PRAGMA secure_delete = FAST");
        if (encrypted) {
            // The encrypting layer works on whole 4 KiB pages, and nothing may reach a temporary
            // file in the clear (statement journals, the copy VACUUM makes, memory maps).
            storage::execute(db, "PRAGMA page_size = 4096");
            storage::execute(db, "PRAGMA temp_store = MEMORY");
            storage::execute(db, "PRAGMA mmap_size = 0");
        }
        // The first pragma reads the header: an unreadable file fails the open here.
        // A new file must not pass through a rollback journal on its way to the log: the
        // encrypting layer refuses journals.
        if (encrypted)
            storage::execute(db, "PRAGMA journal_mode = MEMORY");
        storage::execute(db, "PRAGMA journal_mode = WAL");
        storage::execute(db, "PRAGMA synchronous = NORMAL");
    }
    return database;
}

std::shared_ptr<Database> Database::open(const DatabaseConfig& config) {
    auto database = openConnection(config, false);
    database->ensureSchema(config.schemaVersion);
    return database;
}

std::shared_ptr<Database> Database::openInMemory(const std::string& name,
                                                 std::vector<const TypeInfo*> schema) {
    DatabaseConfig config;
    config.path = name;
    config.schema = std::move(schema);
    auto database = openConnection(config, true);
    database->ensureSchema(0);
    return database;
}

bool Database::compact(const DatabaseConfig& config) {
    auto database = openConnection(config, false);
    if (queryInt(database->_db, "PRAGMA freelist_count") == 0)
        return false;
    storage::execute(database->_db, "VACUUM");
    storage::execute(database->_db, "PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

namespace {

// A text that changes whenever the declared schema does: a file whose stored fingerprint and
// version match needs no look at its tables.
std::string fingerprintOf(const std::vector<const TypeInfo*>& schema) {
    std::string out;
    for (const TypeInfo* type : schema) {
        out += type->name + "(";
        for (const auto& p : type->properties)
            out += p.name + ":" + std::to_string(int(p.kind)) + (p.list ? "*" : "") +
                   std::to_string(int(p.key)) + (p.target ? "->" + p.target->name : "") + ";";
        out += ")";
    }
    return out;
}

}  // namespace

void Database::ensureSchema(int64_t version) {
    const std::string fingerprint = fingerprintOf(_schema);
    if (queryInt(_db, "PRAGMA user_version") >= version &&
        queryInt(_db, "SELECT count(*) FROM sqlite_master WHERE name = '_schema'") == 1) {
        Statement stored(_db, "SELECT fingerprint FROM _schema");
        if (stored.step() && stored.text(0) == fingerprint)
            return;
    }
    storage::execute(_db, "BEGIN IMMEDIATE");
    try {
        for (const TypeInfo* type : _schema) {
            std::set<std::string> existing;
            {
                Statement info(_db, "SELECT name FROM pragma_table_info(?1)");
                info.bind(1, std::string_view(type->name));
                while (info.step())
                    existing.insert(info.text(0));
            }
            if (existing.empty()) {
                std::string sql = "CREATE TABLE " + type->sql.table + " (_id INTEGER PRIMARY KEY";
                for (int column : type->columnProperties()) {
                    const auto& property = type->properties[static_cast<size_t>(column)];
                    sql += ", " + quoteIdentifier(property.name) + " " + affinity(property.kind);
                }
                storage::execute(_db, sql + ")");
            } else {
                // An older file gains the columns it lacks; nothing is dropped or rewritten.
                for (int column : type->columnProperties()) {
                    const auto& property = type->properties[static_cast<size_t>(column)];
                    if (!existing.count(property.name))
                        storage::execute(_db, "ALTER TABLE " + type->sql.table + " ADD COLUMN " +
                                                  quoteIdentifier(property.name) + " " +
                                                  affinity(property.kind));
                }
            }
            for (const auto& property : type->properties) {
                if (property.list)
                    storage::execute(
                        _db, "CREATE TABLE IF NOT EXISTS " +
                                 quoteIdentifier(type->listTable(property)) +
                                 " (_owner INTEGER NOT NULL, _pos INTEGER NOT NULL, value " +
                                 affinity(property.kind) +
                                 ", PRIMARY KEY (_owner, _pos)) WITHOUT ROWID");
                if (property.key == Key::fullText && !property.list) {
                    createFullTextIndex(*type, property);
                    continue;
                }
                if (property.key == Key::none || property.list)
                    continue;
                const std::string index =
                    quoteIdentifier(type->name + "." + property.name + ".index");
                storage::execute(_db,
                                 std::string(property.key == Key::primary ? "CREATE UNIQUE INDEX"
                                                                          : "CREATE INDEX") +
                                     " IF NOT EXISTS " + index + " ON " + type->sql.table + " (" +
                                     quoteIdentifier(property.name) + ")");
            }
        }
        if (queryInt(_db, "PRAGMA user_version") < version)
            storage::execute(_db, "PRAGMA user_version = " + std::to_string(version));
        storage::execute(_db, "CREATE TABLE IF NOT EXISTS _schema (fingerprint TEXT)");
        storage::execute(_db, "DELETE FROM _schema");
        Statement save(_db, "INSERT INTO _schema (fingerprint) VALUES (?1)");
        save.bind(1, std::string_view(fingerprint));
        save.run();
        storage::execute(_db, "COMMIT");
    } catch (...) {
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void Database::createFullTextIndex(const TypeInfo& type, const PropertyInfo& property) {
    const std::string fts = type.fullTextTable(property);
    {
        Statement exists(_db, "SELECT count(*) FROM sqlite_master WHERE name = ?1");
        exists.bind(1, std::string_view(fts));
        if (exists.step() && exists.int64(0) > 0)
            return;
    }
    // An external-content index over the type's own column, kept in step by triggers, so the
    // text is stored once; records already in the file are indexed now. It keeps which records
    // hold each trigram, not where (about half the size): a search asks for all the trigrams of
    // its text and checks the candidates with LIKE.
    const std::string table = type.sql.table;
    const std::string column = quoteIdentifier(property.name);
    const std::string q = quoteIdentifier(fts);
    storage::execute(_db, "CREATE VIRTUAL TABLE " + q + " USING fts5(" + column +
                              ", content=" + quoteLiteral(type.name) + ", content_rowid='_id', " +
                              "tokenize='trigram', detail='none')");
    const std::string remove = "INSERT INTO " + q + "(" + q + ", rowid, " + column +
                               ") VALUES ('delete', old._id, old." + column + ");";
    const std::string add =
        "INSERT INTO " + q + "(rowid, " + column + ") VALUES (new._id, new." + column + ");";
    storage::execute(_db, "CREATE TRIGGER " + quoteIdentifier(fts + ".insert") +
                              " AFTER INSERT ON " + table + " BEGIN " + add + " END");
    storage::execute(_db, "CREATE TRIGGER " + quoteIdentifier(fts + ".delete") +
                              " AFTER DELETE ON " + table + " BEGIN " + remove + " END");
    storage::execute(_db, "CREATE TRIGGER " + quoteIdentifier(fts + ".update") +
                              " AFTER UPDATE ON " + table + " BEGIN " + remove + " " + add +
                              " END");
    storage::execute(_db, "INSERT INTO " + q + "(" + q + ") VALUES ('rebuild')");
}

bool Database::declares(const TypeInfo& type) const {
    for (const TypeInfo* declared : _schema)
        if (declared == &type)
            return true;
    return false;
}

const TypeInfo& Database::declared(const TypeInfo& type) const {
    if (!declares(type))
        throw StorageError("Record type " + type.name + " is not declared in the schema of " +
                           _path);
    return type;
}

void Database::requireWrite() const {
    if (!_inWrite)
        throw StorageError("Writing " + _path + " needs a write transaction");
}

Database::StatementHandle Database::use(const std::string& sql) {
    auto& slot = _statements[sql];
    if (!slot)
        slot = std::make_unique<Statement>(_db, sql);
    if (slot->busy())
        return StatementHandle(std::make_unique<Statement>(_db, sql));
    return StatementHandle(*slot);
}

Database::StatementHandle Database::useSchemaSql(const std::string& sql) {
    Statement*& cached = _schemaStatements[&sql];
    if (!cached) {
        auto& slot = _statements[sql];
        if (!slot)
            slot = std::make_unique<Statement>(_db, sql);
        cached = slot.get();
    }
    if (cached->busy())
        return StatementHandle(std::make_unique<Statement>(_db, sql));
    return StatementHandle(*cached);
}

int64_t Database::lastInsertId() const {
    return sqlite3_last_insert_rowid(_db);
}

void Database::execute(const std::string& sql, const std::vector<QueryValue>& arguments) {
    auto statement = use(sql);
    for (size_t i = 0; i < arguments.size() && static_cast<int>(i) < statement->parameterCount();
         ++i)
        bindQueryValue(*statement, static_cast<int>(i + 1), arguments[i]);
    statement->run();
}

void Database::touch(const TypeInfo& type) {
    for (const TypeInfo* touched : _touched)
        if (touched == &type)
            return;
    _touched.push_back(&type);
}

std::set<const TypeInfo*> Database::typesOf(const TypeInfo& type) {
    std::set<const TypeInfo*> types{&type};
    for (const auto& property : type.properties)
        if (property.target && !types.count(property.target))
            types.merge(typesOf(*property.target));
    return types;
}

int64_t Database::countWhere(const TypeInfo& type, const std::string& where,
                             const std::vector<QueryValue>& arguments) {
    declared(type);
    auto statement = use("SELECT count(*) FROM " + type.sql.table + where);
    for (size_t i = 0; i < arguments.size(); ++i)
        bindQueryValue(*statement, static_cast<int>(i + 1), arguments[i]);
    return statement->step() ? statement->int64(0) : 0;
}

int64_t Database::removeWhere(const TypeInfo& type, const std::string& where,
                              const std::vector<QueryValue>& arguments) {
    const int64_t removed = countWhere(type, where, arguments);
    if (removed == 0)
        return 0;
    noteRemovedRows(type, where, arguments);
    removeIds(type, "SELECT _id FROM " + type.sql.table + where, arguments);
    return removed;
}

void Database::planDeletion(const TypeInfo& type, const std::string& ids, bool childrenOnly,
                            DeletionPlan& plan) {
    for (const auto& property : type.properties) {
        if (property.target && property.target->owned()) {
            const std::string targets =
                property.list ? "SELECT value FROM " + quoteIdentifier(type.listTable(property)) +
                                    " WHERE _owner IN (" + ids + ")"
                              : "SELECT " + quoteIdentifier(property.name) + " FROM " +
                                    type.sql.table + " WHERE _id IN (" + ids + ")";
            planDeletion(*property.target, targets, false, plan);
        }
        if (property.list)
            plan.statements.push_back(std::make_unique<Statement>(
                _db, "DELETE FROM " + quoteIdentifier(type.listTable(property)) +
                         " WHERE _owner IN (" + ids + ")"));
    }
    if (!childrenOnly)
        plan.statements.push_back(std::make_unique<Statement>(
            _db, "DELETE FROM " + type.sql.table + " WHERE _id IN (" + ids + ")"));
    plan.types.push_back(&type);
}

void Database::runDeletion(const TypeInfo& type, const std::string& ids, bool childrenOnly,
                           const std::vector<QueryValue>& arguments) {
    auto key = std::make_tuple(&type, ids, childrenOnly);
    auto found = _deletionPlans.find(key);
    if (found == _deletionPlans.end()) {
        DeletionPlan plan;
        planDeletion(type, ids, childrenOnly, plan);
        found = _deletionPlans.emplace(std::move(key), std::move(plan)).first;
    }
    for (const auto& statement : found->second.statements) {
        const int parameters = statement->parameterCount();
        for (int i = 0; i < parameters && i < static_cast<int>(arguments.size()); ++i)
            bindQueryValue(*statement, i + 1, arguments[static_cast<size_t>(i)]);
        try {
            statement->run();
        } catch (...) {
            statement->reset();
            throw;
        }
        statement->reset();
    }
    for (const TypeInfo* touched : found->second.types)
        touch(*touched);
}

void Database::removeOwnedChildren(const TypeInfo& type, const std::string& ids,
                                   const std::vector<QueryValue>& arguments) {
    runDeletion(type, ids, true, arguments);
}

void Database::removeIds(const TypeInfo& type, const std::string& ids,
                         const std::vector<QueryValue>& arguments) {
    runDeletion(type, ids, false, arguments);
}

void Database::noteRow(const TypeInfo& type, int64_t id, bool removed) {
    if (!_rowListened.count(&type))
        return;
    auto& rows = _rowTouched[&type];
    (removed ? rows.removed : rows.written).insert(id);
}

void Database::noteRemovedRows(const TypeInfo& type, const std::string& where,
                               const std::vector<QueryValue>& arguments) {
    if (!_rowListened.count(&type))
        return;
    auto ids = use("SELECT _id FROM " + type.sql.table + where);
    for (size_t i = 0; i < arguments.size(); ++i)
        bindQueryValue(*ids, static_cast<int>(i + 1), arguments[i]);
    while (ids->step())
        noteRow(type, ids->int64(0), true);
}

void Database::removeEverything() {
    requireWrite();
    for (const auto& [type, listeners] : _rowListened)
        _rowTouched[type].whole = true;
    for (const TypeInfo* type : _schema) {
        for (const auto& property : type->properties)
            if (property.list)
                execute("DELETE FROM " + quoteIdentifier(type->listTable(property)), {});
        execute("DELETE FROM " + type->sql.table, {});
        // The triggers leave delete markers in a full-text index; empty it outright.
        for (const auto& property : type->properties)
            if (property.key == Key::fullText && !property.list) {
                const std::string fts = quoteIdentifier(type->fullTextTable(property));
                execute("INSERT INTO " + fts + "(" + fts + ") VALUES ('delete-all')", {});
            }
        touch(*type);
    }
}

void Database::checkpoint() {
    if (!_inMemory)
        storage::execute(_db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void Database::vacuum() {
    if (_inWrite)
        throw StorageError("Cannot compact " + _path + " inside a write transaction");
    if (_inMemory)
        return;
    storage::execute(_db, "VACUUM");
    storage::execute(_db, "PRAGMA wal_checkpoint(TRUNCATE)");
}

void Database::beginWrite() {
    if (_inWrite)
        throw StorageError("A write transaction is already open on " + _path);
    storage::execute(_db, "BEGIN IMMEDIATE");
    _inWrite = true;
    _touched.clear();
    _rowTouched.clear();
}

void Database::commitWrite() {
    const int rc = sqlite3_exec(_db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = sqlite3_errmsg(_db);
        rollbackWrite();
        throw StorageError("SQLite: commit failed: " + message);
    }
    _inWrite = false;
    std::vector<const TypeInfo*> touched = std::move(_touched);
    _touched.clear();
    auto rowTouched = std::move(_rowTouched);
    _rowTouched.clear();
    for (auto& [id, watcher] : _watchers) {
        bool fires = false;
        for (const TypeInfo* type : touched)
            if (watcher.types.count(type)) {
                fires = true;
                // A linked record changed: which results it changed is not told by rows.
                if (watcher.rowType && type != watcher.rowType)
                    watcher.pending.whole = true;
            }
        if (!fires)
            continue;
        if (watcher.rowType)
            if (auto rows = rowTouched.find(watcher.rowType); rows != rowTouched.end()) {
                watcher.pending.whole = watcher.pending.whole || rows->second.whole;
                watcher.pending.written.insert(rows->second.written.begin(),
                                               rows->second.written.end());
                watcher.pending.removed.insert(rows->second.removed.begin(),
                                               rows->second.removed.end());
            }
        post(id);
    }
}

void Database::rollbackWrite() {
    sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    _inWrite = false;
    _touched.clear();
    _rowTouched.clear();
}

Subscription Database::watchRows(const TypeInfo& type, std::set<const TypeInfo*> types,
                                 std::function<void(const RowChanges&)> fire) {
    const uint64_t id = _nextWatcher++;
    Watcher watcher{std::move(types), {}, &type, std::move(fire), RowChanges{.whole = true}};
    watcher.types.insert(&type);
    _watchers.emplace(id, std::move(watcher));
    ++_rowListened[&type];
    post(id);
    std::weak_ptr<Database> weak = weak_from_this();
    const TypeInfo* listened = &type;
    return Subscription([weak, id, listened] {
        auto database = weak.lock();
        if (!database || !database->_watchers.erase(id))
            return;
        if (--database->_rowListened[listened] == 0)
            database->_rowListened.erase(listened);
    });
}

Subscription Database::watch(std::set<const TypeInfo*> types, std::function<void()> fire) {
    const uint64_t id = _nextWatcher++;
    _watchers.emplace(id, Watcher{std::move(types), std::move(fire)});
    post(id);
    std::weak_ptr<Database> weak = weak_from_this();
    return Subscription([weak, id] {
        if (auto database = weak.lock())
            database->_watchers.erase(id);
    });
}

void Database::post(uint64_t watcher) {
    std::weak_ptr<Database> weak = weak_from_this();
    QMetaObject::invokeMethod(
        _context.get(),
        [weak, watcher] {
            auto database = weak.lock();
            if (!database)
                return;
            auto found = database->_watchers.find(watcher);
            if (found == database->_watchers.end())
                return;
            // A listener that cannot read (a file that fell back to memory declares no record
            // type) misses this change; thrown out of the event loop it would end the process.
            try {
                if (found->second.rowType) {
                    // One delivery for every commit since the last: later posts find nothing.
                    RowChanges rows = std::exchange(found->second.pending, RowChanges{});
                    if (rows.empty())
                        return;
                    auto fire = found->second.fireRows;  // it may cancel itself while it runs
                    fire(rows);
                } else {
                    auto fire = found->second.fire;  // it may cancel itself while it runs
                    fire();
                }
            } catch (const std::exception& error) {
                qWarning("Database: a listener of %s failed: %s", database->_path.c_str(),
                         error.what());
            }
        },
        Qt::QueuedConnection);
}

}  // namespace vennari::storage
