/*
 * Moves the card columns of the stock and delivered tables between their stored form and plain
 * text. cardFieldsOf picks the columns, storedCardText seals on write, and cardCodeOf,
 * openedCardText and shownCardText open on read; openedCardText also reports a failed value to the
 * store with its record number. CardHashWriter keeps card_hash in step with each row's number only
 * when the file has a key. The remaining helpers read file state that sealing needs: the marker,
 * the next seq, a temporary connection setting, and sealed-looking text in a plain file.
 */
#include "store/card_fields.h"

#include "store/card_seal.h"
#include "store/tables.h"

namespace vartelo {

// Tables are matched by file name. Any other table gets empty names, which has() and
// holdsSealedLookingText read as having no card fields.
CardFieldNames cardFieldsOf(const TableSpec& spec) {
    if (spec.fileName == tables::stockCards().fileName) return {"宝贝卡号", "宝贝卡密"};
    if (spec.fileName == tables::deliveredCards().fileName) return {"已发卡号", "已发卡密"};
    return {};
}

// A null key means a plain file, so the plain text is stored as given.
std::string storedCardText(const CardKey* key, const CardCell& cell, std::string_view plain) {
    if (!key) return std::string(plain);
    return sealCardText(*key, cell, plain);
}

std::optional<std::string> cardCodeOf(const CardKey* key, int version, const CardCell& cell, std::string_view stored) {
    if (!key) {
        // A plain file cannot hold a real sealed value (its marker was lost), so such a text fails
        // rather than being passed on as a code.
        if (looksSealed(stored)) return std::nullopt;
        return std::string(stored);
    }
    // Column-bound v1 texts open only while the marker is still version 1. A value that opens to
    // another sealed-looking text also fails.
    auto plain = openCardText(*key, cell, stored, version == kColumnBoundSealVersion);
    if (!plain || looksSealed(*plain)) return std::nullopt;
    return plain;
}

std::optional<std::string> openedCardText(TableUse::Impl& use, std::string_view field, std::string_view stored,
                                          long long seq) {
    // A plain file with an ordinary-looking text skips opening and reporting.
    if (!use.seal && !looksSealed(stored)) return std::string(stored);
    if (auto plain = cardCodeOf(use.seal.get(), use.sealVersion, {use.spec.fileName, field, seq}, stored)) return plain;
    UnreadableCard bad;
    bad.table = use.spec.fileName;
    bad.field = std::string(field);
    bad.seq = seq;
    // The record number is the row's position by seq: with seqs 3, 7 and 9, seq 9 is record 3. If
    // the count fails, recordNumber keeps its default.
    auto number = use.db.prepare("SELECT count(*) FROM records WHERE seq <= ?");
    number.bind(1, seq);
    if (number.step() == sqlite::Statement::Step::Row) bad.recordNumber = number.integer(0);
    if (use.store) use.store->reportUnreadable(bad);
    return std::nullopt;
}

std::string shownCardText(TableUse::Impl& use, std::string_view field, std::string_view stored, long long seq) {
    if (!use.seal && !looksSealed(stored)) return std::string(stored);
    // The failure has already been reported by openedCardText.
    return openedCardText(use, field, stored, seq).value_or(kUnreadableCardText);
}

bool noteCardNumber(sqlite::Database& db, const CardKey* key, long long seq, std::string_view number) {
    // A writer made for one row, so the prepared statement is used once.
    return CardHashWriter(db, key).note(seq, number);
}

CardHashWriter::CardHashWriter(sqlite::Database& db, const CardKey* key) : m_key(key) {
    // REPLACE, since this seq may already carry the hash of an earlier number.
    if (m_key) m_insert = db.prepare("INSERT OR REPLACE INTO card_hash(seq, hash) VALUES(?, ?)");
}

CardHashWriter::CardHashWriter(sqlite::Database& db, const CardKey* key, NewRows rows) : m_key(key) {
    if (!m_key) return;
    // The range is cleared once so that each later plain INSERT cannot collide. The insert is
    // prepared even if the delete failed, so callers check ok().
    auto clear = db.prepare("DELETE FROM card_hash WHERE seq BETWEEN ? AND ?");
    clear.bind(1, rows.first).bind(2, rows.last);
    m_ok = clear.run();
    m_insert = db.prepare("INSERT INTO card_hash(seq, hash) VALUES(?, ?)");
}

bool CardHashWriter::note(long long seq, std::string_view number) {
    if (!m_key) return true;
    return noteHash(seq, cardNumberHash(*m_key, number));
}

bool CardHashWriter::noteHash(long long seq, long long hash) {
    if (!m_key) return true;
    // Reset before rebinding, so that the same statement runs again for the next row.
    m_insert.reset();
    m_insert.bind(1, seq).bind(2, hash);
    return m_insert.run();
}

ConnectionPragma::ConnectionPragma(sqlite::Database& db, std::string_view name, long long value)
    : m_db(db), m_name(name) {
    auto current = m_db.prepare("PRAGMA " + m_name);
    if (current.step() == sqlite::Statement::Step::Row) m_previous = current.integer(0);
    current.reset();
    m_db.exec("PRAGMA " + m_name + " = " + std::to_string(value));
}

ConnectionPragma::~ConnectionPragma() {
    if (m_previous) m_db.exec("PRAGMA " + m_name + " = " + std::to_string(*m_previous));
}

std::optional<SealMarker> sealMarkerOf(sqlite::Database& db) {
    auto exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'card_seal'");
    if (exists.step() != sqlite::Statement::Step::Row) return std::nullopt;
    auto marker = db.prepare("SELECT keyCheck, version FROM card_seal LIMIT 1");
    // A card_seal table without a row gives an empty check text and version 0, which is still not
    // read as plain.
    if (marker.step() != sqlite::Statement::Step::Row) return SealMarker{};
    return SealMarker{marker.text(0), static_cast<int>(marker.integer(1))};
}

std::optional<long long> nextRecordSeq(sqlite::Database& db) {
    // Without sqlite_sequence its term becomes 0, because querying a missing table would fail.
    auto sequence = db.prepare("SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'");
    const bool counted = sequence.step() == sqlite::Statement::Step::Row;
    // One more than the larger of the highest seq and the AUTOINCREMENT counter. With rows up to
    // 12 and a counter of 15 after deletes, this gives 16; a new file gives 1.
    auto q = db.prepare(std::string("SELECT max(coalesce((SELECT max(seq) FROM records), 0)") +
                        (counted ? ", coalesce((SELECT seq FROM sqlite_sequence WHERE name = 'records'), 0)" : ", 0") +
                        ") + 1");
    if (q.step() != sqlite::Statement::Step::Row) return std::nullopt;
    return q.integer(0);
}

std::optional<bool> holdsSealedLookingText(sqlite::Database& db, const TableSpec& spec) {
    const CardFieldNames fields = cardFieldsOf(spec);
    if (fields.number.empty()) return false;
    const std::string number = sqlite::quoteIdentifier(fields.number);
    const std::string secret = sqlite::quoteIdentifier(fields.secret);
    // The prefix narrows it down in SQL; the shape is checked here.
    auto q = db.prepare("SELECT " + number + ", " + secret + " FROM records WHERE substr(" + number +
                        ", 1, 3) IN ('v1:', 'v2:') OR substr(" + secret + ", 1, 3) IN ('v1:', 'v2:')");
    for (;;) {
        const auto step = q.step();
        // A read error gives nullopt, so an unread file is not reported as holding no such text.
        if (step == sqlite::Statement::Step::Error) return std::nullopt;
        if (step == sqlite::Statement::Step::Done) return false;
        if (looksSealed(q.textView(0)) || looksSealed(q.textView(1))) return true;
    }
}

}  // namespace vartelo
