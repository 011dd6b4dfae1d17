#include "store/sealed_cards.h"

#include <system_error>
#include <tuple>

#include "store/card_fields.h"
#include "store/card_seal.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

// The trigger keeps the hashes in step with every removal, a purge or
// another tool's DELETE included; rows are only ever added by this program.
const char* const kSealSchema[] = {
    "CREATE TABLE IF NOT EXISTS card_seal(version INTEGER NOT NULL, keyCheck TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS card_hash(seq INTEGER PRIMARY KEY, hash INTEGER NOT NULL)",
    "CREATE INDEX IF NOT EXISTS card_hash_by_hash ON card_hash(hash)",
    "CREATE TRIGGER IF NOT EXISTS card_hash_gone AFTER DELETE ON records "
    "BEGIN DELETE FROM card_hash WHERE seq = old.seq; END",
};

// One transaction: the values, their hashes and the marker together.
bool sealTable(TableUse& use, const std::shared_ptr<const CardKey>& key) {
    auto& d = use.internals();
    const CardFieldNames fields = cardFieldsOf(d.spec);
    const std::string number = sqlite::quoteIdentifier(fields.number);
    const std::string secret = sqlite::quoteIdentifier(fields.secret);
    // Overwritten cells are zeroed rather than left in the page's free space.
    ConnectionPragma zeroed(d.db, "secure_delete", 1);
    {
        sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Immediate);
        if (!tx.ok()) return false;
        // Checked again under the write lock: another process may have sealed it.
        if (const auto marker = sealMarkerOf(d.db)) return *marker == key->checkText();
        for (const char* sql : kSealSchema)
            if (!d.db.exec(sql)) return false;
        // Read whole before writing: an UPDATE under a running scan of the
        // same table may or may not be seen by the scan.
        std::vector<std::tuple<long long, std::string, std::string>> rows;
        auto read = d.db.prepare("SELECT seq, " + number + ", " + secret + " FROM records ORDER BY seq");
        for (;;) {
            const auto step = read.step();
            if (step == Step::Error) return false;
            if (step == Step::Done) break;
            rows.emplace_back(read.integer(0), read.text(1), read.text(2));
        }
        d.seal = key;
        ConnectionPragma bigCache(d.db, "cache_size", -65536);
        CardHashWriter hashes(d.db, key.get());
        auto update = d.db.prepare("UPDATE records SET " + number + " = ?, " + secret + " = ? WHERE seq = ?");
        for (auto& [seq, plainNumber, plainSecret] : rows) {
            update.reset();
            update.bind(1, sealCardText(*key, fields.number, plainNumber))
                .bind(2, sealCardText(*key, fields.secret, plainSecret))
                .bind(3, seq);
            if (!update.run() || !hashes.note(seq, plainNumber)) {
                d.seal.reset();
                return false;
            }
        }
        auto marker = d.db.prepare("INSERT INTO card_seal(version, keyCheck) VALUES(?, ?)");
        marker.bind(1, static_cast<long long>(kSealVersion)).bind(2, key->checkText());
        if (!marker.run() || !tx.commit()) {
            d.seal.reset();
            return false;
        }
    }
    // A fresh copy of the file: nothing of the plain pages is left in it. A
    // failure here leaves the values sealed; only the free space may still
    // hold old text until the next VACUUM.
    d.db.exec("VACUUM");
    return true;
}

}  // namespace

std::optional<std::vector<long long>> seqsOfCardNumber(TableUse::Impl& d, std::string_view number) {
    const CardFieldNames fields = cardFieldsOf(d.spec);
    sqlite::Statement q;
    if (d.seal) {
        q = d.db.prepare("SELECT r.seq, r." + sqlite::quoteIdentifier(fields.number) +
                         " FROM card_hash h JOIN records r ON r.seq = h.seq WHERE h.hash = ? ORDER BY r.seq");
        q.bind(1, cardNumberHash(*d.seal, number));
    } else {
        q = d.db.prepare("SELECT seq, " + sqlite::quoteIdentifier(fields.number) + " FROM records WHERE " +
                         sqlite::quoteIdentifier(fields.number) + " = ? ORDER BY seq");
        q.bind(1, number);
    }
    std::vector<long long> seqs;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) return seqs;
        // The hash found the row; the value itself has the last word, so a
        // changed cell is not taken for the card asked about.
        const auto plain = openedCardText(d, fields.number, q.textView(1), q.integer(0));
        if (plain && *plain == number) seqs.push_back(q.integer(0));
    }
}

namespace {

std::optional<std::vector<long long>> findByNumber(RecordTableStore& store, const TableSpec& table,
                                                   const std::string& number) {
    auto use = store.openTable(table);
    if (!use.ok()) return std::nullopt;
    return seqsOfCardNumber(use.internals(), number);
}

}  // namespace

const std::vector<const TableSpec*>& cardTables() {
    static const std::vector<const TableSpec*> list{&tables::stockCards(), &tables::deliveredCards()};
    return list;
}

CardSealInfo cardSealInfo(const RecordTableStore& store, const TableSpec& table) {
    const auto path = store.pathOf(table);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec) return {};
    if (ec || std::filesystem::file_size(path, ec) == 0 || ec) return {CardSealState::Unreadable, {}};
    auto db = sqlite::Database::open(path, 5000);
    if (!db.ok()) return {CardSealState::Unreadable, {}};
    auto probe = db.prepare("SELECT count(*) FROM sqlite_master");
    if (probe.step() != Step::Row) return {CardSealState::Unreadable, {}};
    if (auto marker = sealMarkerOf(db)) return {CardSealState::Sealed, *marker};
    return {};
}

bool sealCardTables(RecordTableStore& store) {
    const auto key = store.cardKey();
    if (!key) return false;
    bool allSealed = true;
    for (const TableSpec* table : cardTables()) {
        auto use = store.openTable(*table);
        if (!use.ok()) {
            allSealed = false;
            continue;
        }
        if (use.internals().seal) continue;
        if (!sealTable(use, key)) allSealed = false;
    }
    return allSealed;
}

std::optional<std::vector<long long>> findDeliveryRecordSeqsByCardNumber(RecordTableStore& store,
                                                                         const std::string& number) {
    return findByNumber(store, tables::deliveredCards(), number);
}

std::optional<std::vector<long long>> findStockCardSeqsByNumber(RecordTableStore& store, const std::string& number) {
    return findByNumber(store, tables::stockCards(), number);
}

}  // namespace vartelo
