#pragma once
// Store-internal: what a TableUse holds. The named table uses reach the open
// database through it to run their steps as single statements and transactions.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "store/record_table_store.h"
#include "store/sqlite_db.h"

namespace vartelo {

// What is wrong with a table file before SQLite touches it; nullopt when it may
// be opened. Every open of a table file asks first: SQLite itself would read
// whatever log stands beside a damaged file as its newest pages.
std::optional<std::string> damageBeforeOpening(const std::filesystem::path& file);

struct TableUse::Impl {
    // Declared first so that it is released last, after the database is closed.
    std::unique_lock<std::recursive_mutex> lock;
    RecordTableStore* store = nullptr;  // takes the connection back when the use ends
    TableSpec spec;
    std::filesystem::path file;
    sqlite::Database db;
    bool ok = false;
    // The key when this file's card fields are sealed (store/card_fields.h).
    std::shared_ptr<const CardKey> seal;
    int sealVersion = 0;  // of the file's marker, while seal is set
    // The cards in stock whose values do not open, once every row was tried
    // (store/stock_cards.cpp); kept with the connection while nobody else
    // writes the file, since this program writes only values that open.
    std::optional<std::vector<long long>> unreadableStock;

    // The current record by its seq; 0 when there is none (empty table, or
    // moved past the last record). Its number is worked out only when asked for.
    long long currentSeq = 0;
    std::optional<long long> currentNumber;

    // The quoted column of a field of this table; nullopt for any other name, so
    // that nothing from outside is ever spliced into a statement.
    std::optional<std::string> column(const std::string& field) const;
    // "f1", "f2", ... in field order.
    std::string columnList() const;
    // seq of the record at 1-based position n, or 0.
    long long seqAt(long long n);
    void moveTo(long long seq, std::optional<long long> number);
};

}  // namespace vartelo
