// Database: one open database file (or an in-memory database) of the object store, with its
// declared record types. Reads need no transaction; every write runs inside write(), which
// commits or rolls back synchronously on the calling turn. Change listeners hear about a commit
// on a later turn of the Qt event loop, once per committed transaction that touched what they
// watch.
//
// Lives on the thread that opened it (the UI thread); shared by AppStorage and the live result
// sets made from it, which keep it alive.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "app/app_storage/object_db/query.h"
#include "app/app_storage/object_db/schema.h"
#include "app/app_storage/object_db/sqlite_statement.h"
#include "app/app_storage/object_db/storage_error.h"
#include "app/core/state/subscription.h"

struct sqlite3;
class QObject;

namespace vennari::storage {

struct DatabaseConfig {
    std::string path;
    std::vector<const TypeInfo*> schema;  // record types, in schema order
    int64_t schemaVersion = 0;
    // Raw key of an encrypted file (AES-256-XTS, 64 bytes); empty for a plain file.
    std::string encryptionKey;
    // Holds the file's lock until it closes and keeps the log's index in memory instead of a
    // shared-memory file beside it: a full disk has no room for that file, so only this opens
    // a file there (to read it; writes fail until space is freed).
    bool exclusive = false;
};

// Not constrained here but in its body, so that a declaration can name Results of a record type
// it has only declared (the store's header does).
template <class R>
class Results;

// What commits did to the records of one type since a row listener's last delivery, by their
// row ids. `whole`: not told row by row (the first delivery, everything removed at once, or a
// change of a linked type): the listener reads its whole result again.
struct RowChanges {
    bool whole = false;
    std::set<int64_t> written;  // added or saved again
    std::set<int64_t> removed;
    bool empty() const { return !whole && written.empty() && removed.empty(); }
};

// What a live result gained, changed and lost since its last delivery.
template <class R>
struct ResultChanges {
    // The first delivery: `added` holds the whole result, in its order.
    bool whole = false;
    std::vector<R> added;
    std::vector<R> changed;  // their new values
    std::vector<R> removed;  // as they were last delivered
    size_t size = 0;         // the records in the result now
};

class Database : public std::enable_shared_from_this<Database> {
public:
    // Opens (creating when missing) the file and brings its tables up to the declared schema by
    // adding what is missing. Throws StorageError when the file cannot be opened or read.
    static std::shared_ptr<Database> open(const DatabaseConfig& config);
    // An in-memory database that is never written to disk; `name` only labels it.
    static std::shared_ptr<Database> openInMemory(const std::string& name,
                                                  std::vector<const TypeInfo*> schema = {});
    // Rewrites the file without its free pages. False when it had none (nothing to gain).
    static bool compact(const DatabaseConfig& config);

    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return _path; }
    bool inMemory() const { return _inMemory; }
    bool declares(const TypeInfo& type) const;

    // Runs `body` in one write transaction: it commits when `body` returns and rolls back when it
    // throws (the error passes on).
    template <class F>
    void write(F&& body) {
        beginWrite();
        try {
            body();
        } catch (...) {
            rollbackWrite();
            throw;
        }
        commitWrite();
    }
    bool inWriteTransaction() const { return _inWrite; }

    // Upsert by primary key (insert-only when `update` is false: an existing key is an error).
    template <StoredRecord R>
    void add(const R& record, bool update = true) {
        saveRecord(record, update);
    }
    template <StoredRecord R>
    void addAll(const std::vector<R>& records, bool update = true) {
        for (const R& record : records)
            saveRecord(record, update);
    }

    template <StoredRecord R>
    Results<R> all();
    template <StoredRecord R>
    Results<R> query(const Query& query);
    // Primary-key look-up; nothing when no record has the key.
    template <StoredRecord R, class K>
    std::optional<R> find(const K& key);
    template <StoredRecord R>
    int64_t count() {
        const TypeInfo& type = declared(R::schema().info());
        return countWhere(type, "", {});
    }

    // Deletes the record with this primary key; false when there was none.
    template <StoredRecord R, class K>
    bool removeByKey(const K& key) {
        const TypeInfo& type = declared(R::schema().info());
        requireWrite();
        if (type.primaryKey < 0)
            throw StorageError(type.name + " has no primary key");
        QueryValue value = keyValue(key);
        return removeWhere(
                   type,
                   " WHERE " +
                       quoteIdentifier(type.properties[static_cast<size_t>(type.primaryKey)].name) +
                       " IS ?1",
                   {value}) > 0;
    }
    // Deletes every record of the type (and what those records own).
    template <StoredRecord R>
    int64_t removeAll() {
        const TypeInfo& type = declared(R::schema().info());
        requireWrite();
        return removeWhere(type, "", {});
    }
    template <StoredRecord R>
    int64_t removeAll(const Results<R>& results);
    // Deletes every record of every declared type, linked records included.
    void removeEverything();
    // Moves the write-ahead log into the file and empties the log, so that no copy of deleted
    // pages stays beside the file.
    void checkpoint();
    // Rebuilds the file from its live records and empties the log: no byte of a deleted record
    // stays in a free page of the file or in the log. Outside a write transaction only.
    void vacuum();

    // Listeners: `fire` runs on a later loop turn after each commit that wrote one of `types`,
    // and once soon after subscribing.
    Subscription watch(std::set<const TypeInfo*> types, std::function<void()> fire);
    // Row listeners: `fire` runs on a later loop turn after each commit that wrote `type` or
    // one of `types` (what it links), with the rows written and removed since its last run;
    // its first run, soon after subscribing, has `whole` set. A few changes of a long list cost
    // a few look-ups instead of a read of the list.
    Subscription watchRows(const TypeInfo& type, std::set<const TypeInfo*> types,
                           std::function<void(const RowChanges&)> fire);

    // Internal interface of the record accessors and result sets.
    struct StatementHandle {
        StatementHandle(Statement& shared) : statement(&shared) { statement->setBusy(true); }
        explicit StatementHandle(std::unique_ptr<Statement> own)
            : owned(std::move(own)), statement(owned.get()) {}
        ~StatementHandle() {
            statement->reset();
            statement->setBusy(false);
        }
        StatementHandle(const StatementHandle&) = delete;
        StatementHandle& operator=(const StatementHandle&) = delete;
        Statement* operator->() { return statement; }
        Statement& operator*() { return *statement; }
        std::unique_ptr<Statement> owned;
        Statement* statement;
    };
    StatementHandle use(const std::string& sql);
    // For the SQL texts of a schema (TypeInfo::sql), which live as long as the program: looked
    // up by address instead of by text.
    StatementHandle useSchemaSql(const std::string& sql);
    int64_t lastInsertId() const;
    const TypeInfo& declared(const TypeInfo& type) const;
    void requireWrite() const;
    void touch(const TypeInfo& type);
    // A row of `type` written in this transaction (kept only while a row listener has the type).
    void touchRow(const TypeInfo& type, int64_t id) {
        if (!_rowListened.empty())
            noteRow(type, id, false);
    }
    // The type and every type it links, directly or through others.
    static std::set<const TypeInfo*> typesOf(const TypeInfo& type);

    template <StoredRecord R>
    int64_t saveRecord(const R& record, bool update);
    template <StoredRecord R>
    R loadRow(const Statement& row);
    int64_t countWhere(const TypeInfo& type, const std::string& where,
                       const std::vector<QueryValue>& arguments);
    int64_t removeWhere(const TypeInfo& type, const std::string& where,
                        const std::vector<QueryValue>& arguments);
    void removeOwnedChildren(const TypeInfo& type, const std::string& ids,
                             const std::vector<QueryValue>& arguments);

private:
    Database(sqlite3* db, std::string path, bool inMemory, std::vector<const TypeInfo*> schema);
    static std::shared_ptr<Database> openConnection(const DatabaseConfig& config, bool inMemory);
    void ensureSchema(int64_t version);
    void createFullTextIndex(const TypeInfo& type, const PropertyInfo& property);
    void beginWrite();
    void commitWrite();
    void rollbackWrite();
    void removeIds(const TypeInfo& type, const std::string& ids,
                   const std::vector<QueryValue>& arguments);
    void execute(const std::string& sql, const std::vector<QueryValue>& arguments);
    template <class K>
    static QueryValue keyValue(const K& key) {
        if constexpr (std::is_same_v<K, QueryValue>)
            return key;
        else if constexpr (std::is_convertible_v<K, std::string>)
            return QueryValue(std::string(key));
        else if constexpr (std::is_integral_v<K>)
            return QueryValue(int64_t(key));
        else
            return QueryValue(key);
    }

    sqlite3* _db;
    std::string _path;
    bool _inMemory;
    std::vector<const TypeInfo*> _schema;
    std::unordered_map<std::string, std::unique_ptr<Statement>> _statements;
    std::unordered_map<const std::string*, Statement*> _schemaStatements;
    bool _inWrite = false;
    std::vector<const TypeInfo*> _touched;

    // The statements that delete records (and what they own) selected by an ids query, made
    // once per type and query.
    struct DeletionPlan {
        std::vector<std::unique_ptr<Statement>> statements;
        std::vector<const TypeInfo*> types;
    };
    std::map<std::tuple<const TypeInfo*, std::string, bool>, DeletionPlan> _deletionPlans;
    void planDeletion(const TypeInfo& type, const std::string& ids, bool childrenOnly,
                      DeletionPlan& plan);
    void runDeletion(const TypeInfo& type, const std::string& ids, bool childrenOnly,
                     const std::vector<QueryValue>& arguments);

    void noteRow(const TypeInfo& type, int64_t id, bool removed);
    void noteRemovedRows(const TypeInfo& type, const std::string& where,
                         const std::vector<QueryValue>& arguments);
    // Row ids written and removed by the open transaction, for the types row listeners have.
    std::unordered_map<const TypeInfo*, RowChanges> _rowTouched;
    std::unordered_map<const TypeInfo*, int> _rowListened;

    struct Watcher {
        std::set<const TypeInfo*> types;
        std::function<void()> fire;
        // A row listener's type, what it is told and what it has not been told yet.
        const TypeInfo* rowType = nullptr;
        std::function<void(const RowChanges&)> fireRows;
        RowChanges pending;
    };
    std::unordered_map<uint64_t, Watcher> _watchers;
    uint64_t _nextWatcher = 1;
    std::unique_ptr<QObject> _context;  // posts deliveries to the loop of the opening thread
    void post(uint64_t watcher);
};

// A live result set: every access reads the file as it is now, in the order asked for.
template <class R>
class Results {
    static_assert(StoredRecord<R>, "Results holds a stored record type");

public:
    Results(std::shared_ptr<Database> db, Query::Rendered rendered)
        : _db(std::move(db)), _rendered(std::move(rendered)) {}

    int64_t size() const {
        return _db->countWhere(R::schema().info(), _rendered.where, _rendered.arguments);
    }
    bool isEmpty() const { return size() == 0; }
    std::optional<R> first() const {
        auto rows = range(0, 1);
        if (rows.empty())
            return std::nullopt;
        return std::move(rows.front());
    }
    // Throws StorageError past the end.
    R at(int64_t index) const {
        auto rows = range(index, 1);
        if (rows.empty())
            throw StorageError("index " + std::to_string(index) + " is out of range");
        return std::move(rows.front());
    }
    std::vector<R> range(int64_t skip, int64_t take) const {
        const TypeInfo& type = _db->declared(R::schema().info());
        // Room for every row from the start: growing by doubling would move each record
        // through about fourteen copies on a read of ten thousand.
        int64_t rows = take;
        if (take < 0 || take > 64)
            rows = std::max<int64_t>(0, size() - std::max<int64_t>(skip, 0));
        if (take >= 0)
            rows = std::min(rows, take);
        const auto n = static_cast<int>(_rendered.arguments.size());
        auto statement =
            _db->use(type.sql.selectAll + _rendered.where + _rendered.order + " LIMIT ?" +
                     std::to_string(n + 1) + " OFFSET ?" + std::to_string(n + 2));
        for (int i = 0; i < n; ++i)
            bindQueryValue(*statement, i + 1, _rendered.arguments[static_cast<size_t>(i)]);
        statement->bind(n + 1, take);
        statement->bind(n + 2, skip);
        std::vector<R> out;
        out.reserve(static_cast<size_t>(rows));
        while (statement->step())
            out.push_back(_db->loadRow<R>(*statement));
        return out;
    }
    std::vector<R> toVector() const { return range(0, -1); }

    // Delivers the complete current result on a later loop turn, and again after every commit
    // that changed the record type or what it links.
    Subscription listen(std::function<void(const std::vector<R>&)> onResult) const {
        Results copy = *this;
        return _db->watch(Database::typesOf(R::schema().info()),
                          [copy, onResult = std::move(onResult)] { onResult(copy.toVector()); });
    }

    // Delivers the whole result on a later loop turn, then after every commit that changed it,
    // what it gained, changed and lost (a save of an equal record is no change). Each change
    // is looked up by its row, so a save of one record costs one look-up however long the
    // result is; a change of a linked type reads the whole result and compares.
    Subscription listenChanges(std::function<void(const ResultChanges<R>&)> onChanges)
        const requires std::equality_comparable<R> {
        struct Known {
            bool started = false;
            std::unordered_map<int64_t, R> rows;
        };
        auto known = std::make_shared<Known>();
        Results copy = *this;
        // Not checked against the schema here: a file that fell back to memory fails each read
        // inside the delivery, which logs it, as a plain listener's does.
        const TypeInfo& type = R::schema().info();
        return _db->watchRows(
            type, Database::typesOf(type),
            [copy, known, onChanges = std::move(onChanges)](const RowChanges& rows) {
                ResultChanges<R> out;
                if (!known->started) {
                    auto now = copy.rowsWithIds();
                    out.whole = true;
                    out.added.reserve(now.size());
                    for (auto& [id, record] : now) {
                        known->rows.emplace(id, record);
                        out.added.push_back(std::move(record));
                    }
                    known->started = true;
                } else if (rows.whole) {
                    std::unordered_map<int64_t, R> next;
                    for (auto& [id, record] : copy.rowsWithIds()) {
                        auto was = known->rows.find(id);
                        if (was == known->rows.end())
                            out.added.push_back(record);
                        else if (!(was->second == record))
                            out.changed.push_back(record);
                        next.emplace(id, std::move(record));
                    }
                    for (auto& [id, record] : known->rows)
                        if (!next.count(id))
                            out.removed.push_back(std::move(record));
                    known->rows = std::move(next);
                } else {
                    for (int64_t id : rows.removed)
                        if (auto was = known->rows.find(id); was != known->rows.end()) {
                            out.removed.push_back(std::move(was->second));
                            known->rows.erase(was);
                        }
                    for (int64_t id : rows.written) {
                        auto now = copy.rowWithId(id);
                        auto was = known->rows.find(id);
                        if (!now) {
                            // It left the result (its filtered property changed).
                            if (was != known->rows.end()) {
                                out.removed.push_back(std::move(was->second));
                                known->rows.erase(was);
                            }
                        } else if (was == known->rows.end()) {
                            known->rows.emplace(id, *now);
                            out.added.push_back(std::move(*now));
                        } else if (!(was->second == *now)) {
                            was->second = *now;
                            out.changed.push_back(std::move(*now));
                        }
                    }
                }
                out.size = known->rows.size();
                if (out.whole || !out.added.empty() || !out.changed.empty() || !out.removed.empty())
                    onChanges(out);
            });
    }

    const Query::Rendered& rendered() const { return _rendered; }
    Database& database() const { return *_db; }

private:
    std::vector<std::pair<int64_t, R>> rowsWithIds() const {
        const TypeInfo& type = _db->declared(R::schema().info());
        auto statement = _db->use(type.sql.selectAll + _rendered.where + _rendered.order);
        for (size_t i = 0; i < _rendered.arguments.size(); ++i)
            bindQueryValue(*statement, int(i + 1), _rendered.arguments[i]);
        std::vector<std::pair<int64_t, R>> out;
        out.reserve(static_cast<size_t>(size()));
        while (statement->step())
            out.emplace_back(statement->int64(0), _db->loadRow<R>(*statement));
        return out;
    }
    // The record of this row when it is in the result.
    std::optional<R> rowWithId(int64_t id) const {
        const TypeInfo& type = _db->declared(R::schema().info());
        const auto n = static_cast<int>(_rendered.arguments.size());
        auto statement = _db->use(
            type.sql.selectAll + (_rendered.where.empty() ? " WHERE " : _rendered.where + " AND ") +
            "_id = ?" + std::to_string(n + 1));
        for (int i = 0; i < n; ++i)
            bindQueryValue(*statement, i + 1, _rendered.arguments[static_cast<size_t>(i)]);
        statement->bind(n + 1, id);
        if (!statement->step())
            return std::nullopt;
        return _db->loadRow<R>(*statement);
    }

    std::shared_ptr<Database> _db;
    Query::Rendered _rendered;
};

template <StoredRecord R>
Results<R> Database::all() {
    declared(R::schema().info());
    return Results<R>(shared_from_this(), Query().render(R::schema().info()));
}

template <StoredRecord R>
Results<R> Database::query(const Query& q) {
    const TypeInfo& type = declared(R::schema().info());
    return Results<R>(shared_from_this(), q.render(type));
}

template <StoredRecord R, class K>
std::optional<R> Database::find(const K& key) {
    const TypeInfo& type = declared(R::schema().info());
    if (type.primaryKey < 0)
        throw StorageError(type.name + " has no primary key");
    auto statement =
        use(type.sql.selectAll + " WHERE " +
            quoteIdentifier(type.properties[static_cast<size_t>(type.primaryKey)].name) + " IS ?1");
    bindQueryValue(*statement, 1, keyValue(key));
    if (!statement->step())
        return std::nullopt;
    return loadRow<R>(*statement);
}

template <StoredRecord R>
int64_t Database::removeAll(const Results<R>& results) {
    const TypeInfo& type = declared(R::schema().info());
    requireWrite();
    return removeWhere(type, results.rendered().where, results.rendered().arguments);
}

template <StoredRecord R>
int64_t Database::saveRecord(const R& record, bool update) {
    const auto& schema = R::schema();
    const TypeInfo& type = declared(schema.info());
    requireWrite();
    const auto& accessors = schema.accessors();
    std::optional<int64_t> existing;
    if (type.primaryKey >= 0) {
        auto statement = useSchemaSql(type.sql.selectIdByKey);
        accessors[static_cast<size_t>(type.primaryKey)].bind(record, *this, *statement, 1);
        if (statement->step())
            existing = statement->int64(0);
    }
    if (existing && !update)
        throw StorageError(type.name + ": a record with this primary key is already stored");
    if (existing) {
        // The record's lists and the records it owns are replaced whole. "IN (?1)" is a plain
        // equality to SQLite; "IN (SELECT ?1)" built and dropped a temporary table per statement,
        // which made small transactions several times slower than hand-written SQL.
        removeOwnedChildren(type, "?1", {QueryValue(*existing)});
    }
    int64_t id = 0;
    {
        auto statement = useSchemaSql(existing ? type.sql.update : type.sql.insert);
        int index = 1;
        for (int column : type.sql.columns)
            accessors[static_cast<size_t>(column)].bind(record, *this, *statement, index++);
        if (existing) {
            statement->bind(index, *existing);
            statement->run();
            id = *existing;
        } else {
            statement->run();
            id = lastInsertId();
        }
    }
    for (size_t i = 0; i < type.properties.size(); ++i) {
        const PropertyInfo& property = type.properties[i];
        if (!property.list)
            continue;
        auto insert = useSchemaSql(type.sql.listInsert[i]);
        accessors[i].insertItems(record, *this, *insert, id);
    }
    touch(type);
    touchRow(type, id);
    return id;
}

template <StoredRecord R>
R Database::loadRow(const Statement& row) {
    const auto& schema = R::schema();
    const TypeInfo& type = schema.info();
    const auto& accessors = schema.accessors();
    R record{};
    int column = 1;
    for (int property : type.sql.columns)
        accessors[static_cast<size_t>(property)].load(record, *this, row, column++);
    const int64_t id = row.int64(0);
    for (size_t i = 0; i < type.properties.size(); ++i) {
        const PropertyInfo& property = type.properties[i];
        if (!property.list)
            continue;
        auto items = useSchemaSql(type.sql.listSelect[i]);
        items->bind(1, id);
        while (items->step())
            accessors[i].appendItem(record, *this, *items, 0);
    }
    return record;
}

template <StoredRecord T>
int64_t saveLinked(Database& db, const T& record) {
    return db.saveRecord(record, true);
}

template <StoredRecord T>
T loadLinked(Database& db, int64_t rowId) {
    const TypeInfo& type = db.declared(T::schema().info());
    auto statement = db.useSchemaSql(type.sql.selectById);
    statement->bind(1, rowId);
    if (!statement->step())
        throw StorageError(type.name + ": a linked record is missing");
    return db.loadRow<T>(*statement);
}

}  // namespace vennari::storage
