// Thin RAII wrappers over a SQLite connection and its prepared statements. Values only ever
// enter through bind calls; SQL text is built from schema names, never from data.
// Not thread-safe: a connection and its statements live on the thread that opened them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vennari::storage {

class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Binds by 1-based parameter index.
    void bindNull(int index);
    void bind(int index, int64_t value);
    void bind(int index, double value);
    void bind(int index, std::string_view value);

    // True while a row is available.
    bool step();
    // Runs to completion, ignoring rows.
    void run();
    void reset();

    bool isNull(int column) const;
    int64_t int64(int column) const;
    double real(int column) const;
    std::string text(int column) const;

    int parameterCount() const;
    bool busy() const { return _busy; }
    void setBusy(bool busy) { _busy = busy; }

private:
    [[noreturn]] void fail(const char* what) const;

    sqlite3* _db;
    sqlite3_stmt* _stmt = nullptr;
    bool _busy = false;
};

// Marks a cached statement as in use for the scope, and resets it on exit, so that a nested use
// of the same SQL text (a record type reached again while its own rows are read) gets a fresh
// statement instead of clobbering this one.
class StatementUse {
public:
    explicit StatementUse(Statement& statement) : _statement(statement) {
        _statement.setBusy(true);
    }
    ~StatementUse() {
        _statement.reset();
        _statement.setBusy(false);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    Statement* operator->() { return &_statement; }
    Statement& operator*() { return _statement; }

private:
    Statement& _statement;
};

// Runs SQL without results or parameters (pragmas, schema statements). Throws StorageError.
void execute(sqlite3* db, const std::string& sql);
// The first column of the first row of a parameterless query, as an integer.
int64_t queryInt(sqlite3* db, const std::string& sql);

// Double-quotes an identifier taken from a schema.
std::string quoteIdentifier(std::string_view identifier);
// A text as an SQL string literal, for schema statements only (values are always bound).
std::string quoteLiteral(std::string_view text);

}  // namespace vennari::storage
