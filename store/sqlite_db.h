#pragma once
// RAII over the SQLite C handles. The C header stays in sqlite_db.cpp; the rest
// of the store sees only these types.

#include <filesystem>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace vartelo::sqlite {

class Statement {
public:
    enum class Step { Row, Done, Error };

    Statement() = default;
    Statement(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    bool ok() const { return m_stmt != nullptr && !m_failed; }

    // Parameters count from 1, as in SQLite.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, long long value);

    Step step();
    // Steps to the end; true when the statement completed without error.
    bool run();
    void reset();

    std::string text(int column) const;
    // The same text without a copy; valid until the next step or reset.
    std::string_view textView(int column) const;
    long long integer(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
    bool m_failed = false;
};

class Database {
public:
    Database() = default;
    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Opens (creating when missing) the file for reading and writing. Opening
    // reads nothing: a file that is not a database fails only at the first query.
    static Database open(const std::filesystem::path& file, int busyTimeoutMs);

    bool ok() const { return m_db != nullptr; }
    bool exec(std::string_view sql);
    Statement prepare(std::string_view sql) { return Statement(m_db, sql); }
    long long changes() const;
    long long lastInsertRowId() const;
    bool inTransaction() const;
    // Closing the last connection of a file in WAL mode folds the log into
    // the file; this one will close without writing anything.
    void closeWithoutCheckpoint();

private:
    sqlite3* m_db = nullptr;
};

// BEGIN on construction; ROLLBACK on destruction unless commit() succeeded.
class Transaction {
public:
    enum class Kind { Deferred, Immediate };
    Transaction(Database& db, Kind kind);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();

    bool ok() const { return m_open; }
    bool commit();

private:
    Database& m_db;
    bool m_began = false;  // this object started the transaction
    bool m_open = false;
};

// "name" with inner quotes doubled, for identifiers the store itself owns.
std::string quoteIdentifier(std::string_view name);

}  // namespace vartelo::sqlite
