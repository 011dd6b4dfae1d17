/*
 * Wraps the SQLite C handles in move-only owners. Database owns a connection. Statement prepares,
 * binds, steps and finalizes one query, and Transaction runs BEGIN when built and ROLLBACK when
 * destroyed unless COMMIT ran. A failed prepare, bind or step leaves the Statement not ok(), so
 * step() then refuses to run; a chain of binds can therefore be checked once. Database::exec runs
 * a temporary Statement to its end.
 */
#include "store/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

#include "store/utf8_path.h"

namespace vartelo::sqlite {

Statement::Statement(sqlite3* db, std::string_view sql) {
    if (db == nullptr) return;
    // After a failed prepare the handle may be set or null; finalize accepts either, and null
    // makes ok() false for every later call.
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
    }
}

// The moved-from object keeps a null handle, so its destructor finalizes nothing.
Statement::Statement(Statement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)), m_failed(std::exchange(other.m_failed, false)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        // Finalizes the statement this object held before taking over the other's.
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_failed = std::exchange(other.m_failed, false);
    }
    return *this;
}

Statement::~Statement() {
    sqlite3_finalize(m_stmt);
}

Statement& Statement::bind(int index, std::string_view text) {
    // An empty view may carry a null pointer, which SQLite would bind as NULL.
    static const char empty[] = "";
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's text may end right after the
    // call; any failure is held and reported by the next step.
    const char* data = text.empty() ? empty : text.data();
    if (m_stmt == nullptr ||
        sqlite3_bind_text(m_stmt, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        m_failed = true;
    return *this;
}

Statement& Statement::bind(int index, long long value) {
    if (m_stmt == nullptr || sqlite3_bind_int64(m_stmt, index, value) != SQLITE_OK) m_failed = true;
    return *this;
}

Statement::Step Statement::step() {
    // A missing statement or failed bind stops here, so a query never runs with a parameter left
    // unbound.
    if (!ok()) return Step::Error;
    switch (sqlite3_step(m_stmt)) {
        case SQLITE_ROW:
            return Step::Row;
        case SQLITE_DONE:
            return Step::Done;
        default:
            m_failed = true;
            return Step::Error;
    }
}

// Any rows are read and dropped; this suits BEGIN, INSERT, UPDATE and DELETE.
bool Statement::run() {
    for (;;) {
        switch (step()) {
            case Step::Row:
                continue;
            case Step::Done:
                return true;
            case Step::Error:
                return false;
        }
    }
}

void Statement::reset() {
    if (m_stmt == nullptr) return;
    sqlite3_reset(m_stmt);
    // Clearing bindings makes every parameter NULL again, and clearing the flag lets a reused
    // statement serve the next row after one failed.
    sqlite3_clear_bindings(m_stmt);
    m_failed = false;
}

std::string Statement::text(int column) const {
    if (m_stmt == nullptr) return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (data == nullptr) return {};
    // The length comes from SQLite, so text holding NUL bytes comes back whole.
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

std::string_view Statement::textView(int column) const {
    if (m_stmt == nullptr) return {};
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    if (data == nullptr) return {};
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)));
}

long long Statement::integer(int column) const {
    return m_stmt == nullptr ? 0 : sqlite3_column_int64(m_stmt, column);
}

Database::Database(Database&& other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Database::~Database() {
    sqlite3_close_v2(m_db);
}

Database Database::open(const std::filesystem::path& file, int busyTimeoutMs) {
    Database result;
    sqlite3* db = nullptr;
    const std::string name = utf8OfPath(file);
    const int rc = sqlite3_open_v2(name.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // A failed open may still hand back a handle that must be closed; the result stays null
        // and not ok().
        sqlite3_close_v2(db);
        return result;
    }
    // Another connection's lock is waited on for up to this many milliseconds before a query fails
    // as busy.
    sqlite3_busy_timeout(db, busyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    result.m_db = db;
    return result;
}

bool Database::exec(std::string_view sql) {
    if (m_db == nullptr) return false;
    return Statement(m_db, sql).run();
}

long long Database::changes() const {
    return m_db == nullptr ? 0 : sqlite3_changes64(m_db);
}

long long Database::lastInsertRowId() const {
    return m_db == nullptr ? 0 : sqlite3_last_insert_rowid(m_db);
}

bool Database::inTransaction() const {
    // Autocommit off means a transaction is open on this connection, whoever began it.
    return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0;
}

void Database::closeWithoutCheckpoint() {
    if (m_db != nullptr) sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

Transaction::Transaction(Database& db, Kind kind) : m_db(db) {
    // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN takes locks at first use.
    m_began = m_db.exec(kind == Kind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    m_open = m_began;
}

Transaction::~Transaction() {
    // A failed COMMIT may leave the transaction open; roll back whatever remains.
    if (m_began && m_db.inTransaction()) m_db.exec("ROLLBACK");
}

bool Transaction::commit() {
    if (!m_open) return false;
    // Cleared before COMMIT so a second commit returns false even when the first one failed.
    m_open = false;
    return m_db.exec("COMMIT");
}

// For example a"b becomes "a""b".
std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace vartelo::sqlite
