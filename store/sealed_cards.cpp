#include "store/sealed_cards.h"

#include <system_error>
#include <tuple>
#include <unordered_map>

#include "store/card_fields.h"
#include "store/card_seal.h"
#include "store/tables.h"
#include "store/utf8_path.h"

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

bool sealSetAside(sqlite::Database& db, const CardKey& key, const std::string& table) {
    std::vector<std::tuple<long long, std::string, std::string>> rows;
    auto read = db.prepare(R"(SELECT seq, "宝贝卡号", "宝贝卡密" FROM taken_cards WHERE sealVersion = 0)");
    for (;;) {
        const auto step = read.step();
        if (step == Step::Error) return false;
        if (step == Step::Done) break;
        rows.emplace_back(read.integer(0), read.text(1), read.text(2));
    }
    auto update = db.prepare(R"(UPDATE taken_cards SET "宝贝卡号" = ?, "宝贝卡密" = ?, sealVersion = ? WHERE seq = ?)");
    for (auto& [seq, plainNumber, plainSecret] : rows) {
        update.reset();
        update.bind(1, sealCardText(key, {table, "宝贝卡号", seq}, plainNumber))
            .bind(2, sealCardText(key, {table, "宝贝卡密", seq}, plainSecret))
            .bind(3, static_cast<long long>(kSealVersion))
            .bind(4, seq);
        if (!update.run()) return false;
    }
    return true;
}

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
        if (const auto marker = sealMarkerOf(d.db)) return marker->keyCheck == key->checkText();
        // Its texts are not codes: sealed again they would open to sealed text.
        if (holdsSealedLookingText(d.db, d.spec).value_or(true)) return false;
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
        d.sealVersion = kSealVersion;
        ConnectionPragma bigCache(d.db, "cache_size", -65536);
        CardHashWriter hashes(d.db, key.get());
        auto update = d.db.prepare("UPDATE records SET " + number + " = ?, " + secret + " = ? WHERE seq = ?");
        for (auto& [seq, plainNumber, plainSecret] : rows) {
            update.reset();
            update.bind(1, sealCardText(*key, {d.spec.fileName, fields.number, seq}, plainNumber))
                .bind(2, sealCardText(*key, {d.spec.fileName, fields.secret, seq}, plainSecret))
                .bind(3, seq);
            if (!update.run() || !hashes.note(seq, plainNumber)) {
                d.seal.reset();
                return false;
            }
        }
        // Cards a take set aside in the stock's file, waiting for their
        // records (store/deliveries.cpp): sealed with the same cell, each row
        // saying it is sealed now.
        if (d.spec.fileName == tables::stockCards().fileName && !sealSetAside(d.db, *key, d.spec.fileName)) {
            d.seal.reset();
            return false;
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
    // The write-ahead log still holds the plain pages the sealing replaced:
    // folded into the file and emptied. Should another process hold the log
    // meanwhile, they stay in it until it starts over.
    d.db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    return true;
}

using CardRows = std::vector<std::tuple<long long, std::string, std::string>>;

std::optional<CardRows> readCardRows(sqlite::Database& db, const CardFieldNames& fields) {
    CardRows rows;
    auto read = db.prepare("SELECT seq, " + sqlite::quoteIdentifier(fields.number) + ", " +
                           sqlite::quoteIdentifier(fields.secret) + " FROM records ORDER BY seq");
    for (;;) {
        const auto step = read.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) return rows;
        rows.emplace_back(read.integer(0), read.text(1), read.text(2));
    }
}

// A file sealed with values bound to their column only becomes one whose
// values are bound to their rows, in one transaction: killed, it stays as it
// was. A value that does not open stays as it is and fails in its row as
// before. A column-bound value found in two rows was copied from one to the
// other, and nobody can tell which one it came from: neither is carried over,
// so that neither card is ever given; both are reported when read.
bool upgradeTable(TableUse& use) {
    auto& d = use.internals();
    const auto key = d.seal;
    const CardFieldNames fields = cardFieldsOf(d.spec);
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    const auto marker = sealMarkerOf(d.db);
    if (!marker || marker->keyCheck != key->checkText()) return false;
    if (marker->version >= kSealVersion) return true;  // another process did it meanwhile
    auto rows = readCardRows(d.db, fields);
    if (!rows) return false;
    std::unordered_map<std::string, int> seen;
    for (const auto& [seq, number, secret] : *rows) {
        ++seen[number];
        ++seen[secret];
    }
    auto rebound = [&](long long seq, std::string_view column, const std::string& text) -> std::optional<std::string> {
        if (!text.starts_with(kColumnBoundPrefix) || seen[text] > 1) return std::nullopt;
        const CardCell cell{d.spec.fileName, column, seq};
        const auto plain = openCardText(*key, cell, text, true);
        if (!plain || looksSealed(*plain)) return std::nullopt;
        return sealCardText(*key, cell, *plain);
    };
    ConnectionPragma bigCache(d.db, "cache_size", -65536);
    auto update = d.db.prepare("UPDATE records SET " + sqlite::quoteIdentifier(fields.number) + " = ?, " +
                               sqlite::quoteIdentifier(fields.secret) + " = ? WHERE seq = ?");
    for (const auto& [seq, number, secret] : *rows) {
        const auto newNumber = rebound(seq, fields.number, number);
        const auto newSecret = rebound(seq, fields.secret, secret);
        if (!newNumber && !newSecret) continue;
        update.reset();
        update.bind(1, newNumber.value_or(number)).bind(2, newSecret.value_or(secret)).bind(3, seq);
        if (!update.run()) return false;
    }
    auto version = d.db.prepare("UPDATE card_seal SET version = ?");
    version.bind(1, static_cast<long long>(kSealVersion));
    if (!version.run() || !tx.commit()) return false;
    d.sealVersion = kSealVersion;
    return true;
}

// A file whose marker was lost: when every value opens with the key in its
// cell, the marker and the number hashes are written anew, in one
// transaction; otherwise nothing changes. Version 1 when column-bound values
// are among them, so that the upgrade then handles them.
bool rebuildMarker(const RecordTableStore& store, const TableSpec& table, const CardKey& key) {
    if (damageBeforeOpening(store.pathOf(table))) return false;
    auto db = sqlite::Database::open(store.pathOf(table), 5000);
    if (!db.ok()) return false;
    const CardFieldNames fields = cardFieldsOf(table);
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok() || sealMarkerOf(db)) return false;
    const auto rows = readCardRows(db, fields);
    if (!rows) return false;
    bool columnBound = false;
    std::vector<std::pair<long long, std::string>> numbers;
    for (const auto& [seq, number, secret] : *rows) {
        const auto plainNumber =
            cardCodeOf(&key, kColumnBoundSealVersion, {table.fileName, fields.number, seq}, number);
        const auto plainSecret =
            cardCodeOf(&key, kColumnBoundSealVersion, {table.fileName, fields.secret, seq}, secret);
        if (!plainNumber || !plainSecret) return false;
        columnBound = columnBound || number.starts_with(kColumnBoundPrefix) || secret.starts_with(kColumnBoundPrefix);
        numbers.emplace_back(seq, *plainNumber);
    }
    for (const char* sql : kSealSchema)
        if (!db.exec(sql)) return false;
    if (!db.exec("DELETE FROM card_hash")) return false;
    CardHashWriter hashes(db, &key);
    for (const auto& [seq, number] : numbers)
        if (!hashes.note(seq, number)) return false;
    auto marker = db.prepare("INSERT INTO card_seal(version, keyCheck) VALUES(?, ?)");
    marker.bind(1, static_cast<long long>(columnBound ? kColumnBoundSealVersion : kSealVersion))
        .bind(2, key.checkText());
    return marker.run() && tx.commit();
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
    if (ec || damageBeforeOpening(path)) return {CardSealState::Unreadable, {}};
    auto db = sqlite::Database::open(path, 5000);
    if (!db.ok()) return {CardSealState::Unreadable, {}};
    auto probe = db.prepare("SELECT count(*) FROM sqlite_master");
    if (probe.step() != Step::Row) return {CardSealState::Unreadable, {}};
    if (auto marker = sealMarkerOf(db)) return {CardSealState::Sealed, marker->keyCheck, marker->version};
    // A file that is no table of ours yet tells nothing here; its uses say what is wrong.
    if (auto lost = holdsSealedLookingText(db, table); lost && *lost) return {CardSealState::MarkerLost, {}, 0};
    return {};
}

bool sealCardTables(RecordTableStore& store) {
    return sealCardTablesReporting(store).allSealed;
}

CardSealing sealCardTablesReporting(RecordTableStore& store) {
    CardSealing result;
    const auto key = store.cardKey();
    if (!key) {
        result.allSealed = false;
        return result;
    }
    const auto fail = [&](std::string problem) {
        result.allSealed = false;
        result.problems.push_back(std::move(problem));
    };
    for (const TableSpec* table : cardTables()) {
        const std::string file = utf8OfPath(store.pathOf(*table));
        if (cardSealInfo(store, *table).state == CardSealState::MarkerLost) {
            if (!rebuildMarker(store, *table, *key)) {
                fail(file +
                     " 中的卡密是加密文本，但文件缺少加密标记（card_seal 表），且不是每张卡都能用本机的密钥解开："
                     "数据表已损坏，程序不读写其中的卡密，请用备份恢复这个文件");
                continue;
            }
            result.markersRebuilt.push_back(file);
        }
        auto use = store.openTable(*table);
        if (!use.ok()) {
            fail(store.lastFailure());
            continue;
        }
        auto& d = use.internals();
        if (d.seal) {
            if (d.sealVersion < kSealVersion && !upgradeTable(use))
                fail(file + " 暂时无法升级加密方式（正被占用），程序下次启动时再升级");
            continue;
        }
        if (!sealTable(use, key)) fail(file + " 暂时无法加密（正被占用），其中的卡密仍是明文；程序下次启动时再加密");
    }
    return result;
}

std::optional<std::vector<long long>> findDeliveryRecordSeqsByCardNumber(RecordTableStore& store,
                                                                         const std::string& number) {
    return findByNumber(store, tables::deliveredCards(), number);
}

std::optional<std::vector<long long>> findStockCardSeqsByNumber(RecordTableStore& store, const std::string& number) {
    return findByNumber(store, tables::stockCards(), number);
}

}  // namespace vartelo
