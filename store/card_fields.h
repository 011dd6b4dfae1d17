#pragma once
// Store-internal: the card fields at the SQL read and write sites. A use of a
// sealed file seals what it writes and opens what it reads; a use of a plain
// file passes the text through, so every other part of the program keeps
// handling plain std::string.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/card_seal.h"
#include "store/table_use_impl.h"

namespace vartelo {

// The two card fields of a table, the number first; empty for tables without.
struct CardFieldNames {
    std::string_view number;
    std::string_view secret;
    bool has(std::string_view field) const { return !number.empty() && (field == number || field == secret); }
};
CardFieldNames cardFieldsOf(const TableSpec& spec);

// What goes into the column of row seq for a plain value; key null: the file
// is plain. A sealed file is always written in the newest form.
std::string storedCardText(const CardKey* key, const CardCell& cell, std::string_view plain);
inline std::string storedCardText(const TableUse::Impl& use, std::string_view field, long long seq,
                                  std::string_view plain) {
    return storedCardText(use.seal.get(), {use.spec.fileName, field, seq}, plain);
}
// The card code a stored text holds: nullopt when a sealed value does not open
// in its cell, when a plain file holds a sealed-looking text (its marker was
// lost), and when what opens is itself a sealed text. key null: a plain file;
// version: the file's marker's.
std::optional<std::string> cardCodeOf(const CardKey* key, int version, const CardCell& cell, std::string_view stored);
// The same for a use's file; nullopt also tells the store (table and record).
std::optional<std::string> openedCardText(TableUse::Impl& use, std::string_view field, std::string_view stored,
                                          long long seq);
// The same for display and export: kUnreadableCardText in place of a failed value.
std::string shownCardText(TableUse::Impl& use, std::string_view field, std::string_view stored, long long seq);

// Keeps card_hash in step with a row's card number; nothing for a plain file.
bool noteCardNumber(sqlite::Database& db, const CardKey* key, long long seq, std::string_view number);
inline bool noteCardNumber(TableUse::Impl& use, long long seq, std::string_view number) {
    return noteCardNumber(use.db, use.seal.get(), seq, number);
}
// The same for many rows on one prepared statement.
class CardHashWriter {
public:
    CardHashWriter(sqlite::Database& db, const CardKey* key);
    // Rows new to the file, seqs first to last: what another hand may have
    // left for those seqs goes at once, so that each row then goes in with a
    // plain INSERT, which costs less than INSERT OR REPLACE beside the index
    // on the hash. ok() tells whether that went through.
    struct NewRows {
        long long first = 0;
        long long last = 0;
    };
    CardHashWriter(sqlite::Database& db, const CardKey* key, NewRows rows);
    bool ok() const { return m_ok; }
    bool note(long long seq, std::string_view number);
    // The same with the number's hash made beforehand (cardNumberHash).
    bool noteHash(long long seq, long long hash);

private:
    const CardKey* m_key;
    sqlite::Statement m_insert;
    bool m_ok = true;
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
// text of its key (empty when the marker lost its row) and its scheme version.
struct SealMarker {
    std::string keyCheck;
    int version = 0;
};
std::optional<SealMarker> sealMarkerOf(sqlite::Database& db);

// The seq the next row of records gets, as AUTOINCREMENT would
// hand it out: a value is sealed for its row before the row is written. Only
// inside a write transaction. nullopt on a read error.
std::optional<long long> nextRecordSeq(sqlite::Database& db);

// Whether a plain file holds a text that looks sealed in a card column: its
// marker was lost, and its texts must never be taken for codes.
std::optional<bool> holdsSealedLookingText(sqlite::Database& db, const TableSpec& spec);

}  // namespace vartelo
