#pragma once
// Store-internal: the card fields at the SQL read and write sites. A use of a
// sealed file seals what it writes and opens what it reads; a use of a plain
// file passes the text through, so every other part of the program keeps
// handling plain std::string.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/table_use_impl.h"

namespace vartelo {

// The two card fields of a table, the number first; empty for tables without.
struct CardFieldNames {
    std::string_view number;
    std::string_view secret;
    bool has(std::string_view field) const { return !number.empty() && (field == number || field == secret); }
};
CardFieldNames cardFieldsOf(const TableSpec& spec);

// What goes into the column for a plain value; key null: the file is plain.
std::string storedCardText(const CardKey* key, std::string_view field, std::string_view plain);
inline std::string storedCardText(const TableUse::Impl& use, std::string_view field, std::string_view plain) {
    return storedCardText(use.seal.get(), field, plain);
}
// The plain value of a column's text; nullopt (and the store told) when a
// sealed value fails to open.
std::optional<std::string> openedCardText(TableUse::Impl& use, std::string_view field, std::string_view stored,
                                          long long seq);
// The same for display and export: kUnreadableCardText in place of a failed value.
std::string shownCardText(TableUse::Impl& use, std::string_view field, std::string_view stored, long long seq);

// Keeps card_hash (of the schema, "" or "delivered.") in step with a row's
// card number; nothing for a plain file.
bool noteCardNumber(sqlite::Database& db, const CardKey* key, long long seq, std::string_view number,
                    std::string_view schema = "");
inline bool noteCardNumber(TableUse::Impl& use, long long seq, std::string_view number) {
    return noteCardNumber(use.db, use.seal.get(), seq, number);
}
// The same for many rows on one prepared statement.
class CardHashWriter {
public:
    CardHashWriter(sqlite::Database& db, const CardKey* key, std::string_view schema = "");
    bool note(long long seq, std::string_view number);

private:
    const CardKey* m_key;
    sqlite::Statement m_insert;
};

// The seqs, in table order, of the rows whose card number is exactly `number`:
// by the keyed hash when the file is sealed, by the column when it is plain.
// nullopt on a read error.
std::optional<std::vector<long long>> seqsOfCardNumber(TableUse::Impl& use, std::string_view number);

// A connection setting for one bulk write (cache_size, secure_delete), set
// back as it was when the write ends: the store keeps the connection for later
// uses, which must not inherit a 64 MiB cache or zeroed deletes. `name` is one
// of the program's own constants.
class ConnectionPragma {
public:
    ConnectionPragma(sqlite::Database& db, std::string_view name, long long value);
    ~ConnectionPragma();
    ConnectionPragma(const ConnectionPragma&) = delete;
    ConnectionPragma& operator=(const ConnectionPragma&) = delete;

private:
    sqlite::Database& m_db;
    std::string m_name;
    std::optional<long long> m_previous;
};

// The seal marker of an open file: nullopt when it is plain, else the check
// text of its key (empty when the marker lost its row).
std::optional<std::string> sealMarkerOf(sqlite::Database& db, std::string_view schema = "");

}  // namespace vartelo
