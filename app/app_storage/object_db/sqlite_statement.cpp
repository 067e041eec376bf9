/*
 * Carries Statement's calls to SQLite and turns a failed prepare, bind or step into a StorageError
 * with SQLite's message. A statement is prepared once, then goes through rounds of bind, step or
 * run, column reads and reset; columns may be read only while the last step() returned true. The
 * quoting helpers serve SQL text built from schema names.
 */
#include "app/app_storage/object_db/sqlite_statement.h"

#include <sqlite3.h>

#include "app/app_storage/object_db/storage_error.h"

namespace vennari::storage {

Statement::Statement(sqlite3* db, std::string_view sql) : _db(db) {
    // PERSISTENT tells SQLite that the statement will be kept and reused. On failure SQLite leaves
    // _stmt null, so the throw leaks nothing although the destructor will not run.
    if (sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &_stmt, nullptr) != SQLITE_OK)
        throw StorageError(std::string("SQLite: ") + sqlite3_errmsg(db) +
                           " in: " + std::string(sql));
}

Statement::~Statement() {
    sqlite3_finalize(_stmt);
}

void Statement::fail(const char* what) const {
    throw StorageError(std::string("SQLite: ") + what + ": " + sqlite3_errmsg(_db));
}

void Statement::bindNull(int index) {
    if (sqlite3_bind_null(_stmt, index) != SQLITE_OK)
        fail("bind");
}
void Statement::bind(int index, int64_t value) {
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK)
        fail("bind");
}
void Statement::bind(int index, double value) {
    if (sqlite3_bind_double(_stmt, index, value) != SQLITE_OK)
        fail("bind");
}
void Statement::bind(int index, std::string_view value) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may go away before
    // step().
    if (sqlite3_bind_text64(_stmt, index, value.data(), value.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8) != SQLITE_OK)
        fail("bind");
}

bool Statement::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    fail("step");
}

void Statement::run() {
    while (step()) {
    }
}

void Statement::reset() {
    // SQLite refuses new bindings on a statement that has been stepped but not reset, and a reset
    // alone keeps the old values. The result code is ignored because it only repeats the last
    // step's error, and ~StatementUse calls this.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

bool Statement::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}
int64_t Statement::int64(int column) const {
    return sqlite3_column_int64(_stmt, column);
}
double Statement::real(int column) const {
    return sqlite3_column_double(_stmt, column);
}
std::string Statement::text(int column) const {
    // The text must be fetched before its byte count, since fetching may convert the value. Using
    // the count keeps embedded zero bytes; NULL reads as an empty string.
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(_stmt, column)))
                : std::string();
}
int Statement::parameterCount() const {
    return sqlite3_bind_parameter_count(_stmt);
}

void execute(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is SQLite's allocation: copy it, free it, then throw.
        std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StorageError("SQLite: " + text);
    }
}

int64_t queryInt(sqlite3* db, const std::string& sql) {
    Statement statement(db, sql);
    return statement.step() ? statement.int64(0) : 0;
}

namespace {

// SQL's one escape, the same for names and texts: the quote doubled inside its pair.
std::string quotedWith(char quote, std::string_view text) {
    std::string out(1, quote);
    for (char c : text) {
        // A quote inside the text is written twice: a"b becomes "a""b".
        if (c == quote)
            out += quote;
        out += c;
    }
    out += quote;
    return out;
}

}  // namespace

std::string quoteIdentifier(std::string_view identifier) {
    return quotedWith('"', identifier);
}

std::string quoteLiteral(std::string_view text) {
    return quotedWith('\'', text);
}

}  // namespace vennari::storage
