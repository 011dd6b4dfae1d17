// The uses of 库存卡密.edb. Cards marked for removal are never handed out or
// counted: a mark means the seller asked for the card to go.

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>

#include "store/card_fields.h"
#include "store/card_seal.h"
#include "store/stock_sealing.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

std::vector<std::string> stockFieldsOf(const StockCard& card) {
    // Field order of the table: 宝贝名称 宝贝卡密 宝贝卡号.
    return {card.itemName, card.cardSecret, card.cardNumber};
}

}  // namespace

bool addStockCard(RecordTableStore& store, const StockCard& card) {
    // The option is a column beside the fields, which the batch writes.
    if (!card.option.empty()) return addStockCards(store, {card});
    auto use = store.openTable(tables::stockCards());
    return use.addRecord(stockFieldsOf(card));
}

namespace {

using Step = sqlite::Statement::Step;

// Below this many cards a second thread would cost more than it saves.
constexpr std::size_t kSealAheadFrom = 512;

// The batch's rows, on the caller's write transaction.
bool insertStockCards(TableUse::Impl& d, const std::vector<StockCard>& cards,
                      const std::function<void(std::size_t, std::size_t)>& progress) {
    // One statement for the whole batch: preparing an INSERT per card costs
    // more than the insert itself on large pastes. Seqs are given, one after
    // another under the write lock: each sealed value is bound to its row.
    auto insert = d.db.prepare("INSERT INTO records(seq, " + d.columnList() + ", \"规格\") VALUES(?,?,?,?,?)");
    if (!insert.ok()) return false;
    const auto firstSeq = nextRecordSeq(d.db);
    if (!firstSeq) return false;
    const long long lastSeq = *firstSeq + static_cast<long long>(cards.size()) - 1;
    CardHashWriter hashes(d.db, d.seal.get(), CardHashWriter::NewRows{*firstSeq, lastSeq});
    if (!hashes.ok()) return false;
    // The hash index takes its rows in random order: a cache that holds it
    // keeps a large paste from spilling pages to disk before the commit.
    std::optional<ConnectionPragma> bigCache;
    if (d.seal) bigCache.emplace(d.db, "cache_size", -65536);
    // A large paste into a sealed file is sealed on a thread of its own, a
    // little ahead of the rows written here; without a thread to be had, here.
    std::optional<StockCardSealing> ahead;
    if (d.seal && cards.size() >= kSealAheadFrom) {
        try {
            ahead.emplace(*d.seal, d.spec.fileName, cards, *firstSeq);
        } catch (const std::system_error&) {
            ahead.reset();
        }
    }
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const StockCard& card = cards[i];
        const long long seq = *firstSeq + static_cast<long long>(i);
        insert.bind(1, seq).bind(2, card.itemName).bind(5, card.option);
        std::optional<long long> numberHash;
        if (ahead) {
            const StockCardSealing::Sealed sealed = ahead->take(i);
            insert.bind(3, sealed.secret).bind(4, sealed.number);
            numberHash = sealed.numberHash;
        } else {
            insert.bind(3, storedCardText(d, "宝贝卡密", seq, card.cardSecret))
                .bind(4, storedCardText(d, "宝贝卡号", seq, card.cardNumber));
        }
        if (!insert.run()) return false;
        insert.reset();
        if (!(numberHash ? hashes.noteHash(seq, *numberHash) : hashes.note(seq, card.cardNumber))) return false;
        if (progress) progress(i + 1, cards.size());
    }
    return true;
}

bool namesACard(std::string_view number) {
    return !number.empty() && number != "0";
}

// The seq of a card in stock (not marked) of an item with exactly a number;
// 0 when there is none, nullopt on a read error. A sealed file is asked
// through the numbers' keyed hashes; a plain one has no index on the number,
// so each item's numbers are read once.
class StockNumbers {
public:
    explicit StockNumbers(TableUse::Impl& d) : m_d(d) {}

    std::optional<long long> find(const std::string& itemName, const std::string& number) {
        if (m_d.seal) return bySealedHash(itemName, number);
        auto& numbers = m_plain[itemName];
        if (!numbers) {
            numbers.emplace();
            auto q = m_d.db.prepare(
                R"(SELECT seq, "宝贝卡号" FROM records WHERE "宝贝名称" = ? AND deleted = 0 ORDER BY seq)");
            q.bind(1, itemName);
            for (;;) {
                const auto step = q.step();
                if (step == Step::Error) return std::nullopt;
                if (step == Step::Done) break;
                numbers->try_emplace(q.text(1), q.integer(0));
            }
        }
        const auto found = numbers->find(number);
        return found == numbers->end() ? 0 : found->second;
    }

private:
    std::optional<long long> bySealedHash(const std::string& itemName, const std::string& number) {
        const auto seqs = seqsOfCardNumber(m_d, number);
        if (!seqs) return std::nullopt;
        auto same = m_d.db.prepare(R"(SELECT 1 FROM records WHERE seq = ? AND "宝贝名称" = ? AND deleted = 0)");
        for (long long seq : *seqs) {
            same.reset();
            same.bind(1, seq).bind(2, itemName);
            const auto step = same.step();
            if (step == Step::Error) return std::nullopt;
            if (step == Step::Row) return seq;
        }
        return 0;
    }

    TableUse::Impl& m_d;
    std::map<std::string, std::optional<std::unordered_map<std::string, long long>>> m_plain;
};

std::optional<std::vector<long long>> numbersOfSeqs(sqlite::Database& db, const std::vector<long long>& seqs);

}  // namespace

bool addStockCards(RecordTableStore& store, const std::vector<StockCard>& cards,
                   const std::function<void(std::size_t, std::size_t)>& progress) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto& d = use.internals();
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    return insertStockCards(d, cards, progress) && tx.commit();
}

StockImport importStockCards(RecordTableStore& store, const std::vector<StockCard>& cards,
                             const std::function<void(std::size_t, std::size_t)>& progress) {
    StockImport result;
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return result;
    auto& d = use.internals();
    // Checked under the same write lock as the insert: no other import can
    // bring the same card in between.
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return result;
    std::map<std::pair<std::string, std::string>, std::size_t> firstOfImport;
    std::vector<std::pair<std::size_t, long long>> inStock;  // card index, seq in stock
    StockNumbers inStockNumbers(d);
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const StockCard& card = cards[i];
        if (!namesACard(card.cardNumber)) continue;
        const auto [earlier, isNew] =
            firstOfImport.try_emplace({card.itemName + '\n' + card.option, card.cardNumber}, i);
        if (!isNew) {
            result.duplicates.push_back({i, 0, earlier->second});
            continue;
        }
        const auto seq = inStockNumbers.find(card.itemName, card.cardNumber);
        if (!seq) return result;
        if (*seq != 0) inStock.emplace_back(i, *seq);
    }
    if (!inStock.empty()) {
        std::sort(inStock.begin(), inStock.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        std::vector<long long> seqs;
        for (const auto& [index, seq] : inStock) seqs.push_back(seq);
        const auto numbers = numbersOfSeqs(d.db, seqs);
        if (!numbers) return result;
        for (std::size_t k = 0; k < inStock.size(); ++k)
            result.duplicates.push_back({inStock[k].first, (*numbers)[k], 0});
    }
    if (!result.duplicates.empty()) {
        std::sort(result.duplicates.begin(), result.duplicates.end(),
                  [](const auto& a, const auto& b) { return a.index < b.index; });
        result.outcome = StockImport::Outcome::Duplicates;
        return result;
    }
    if (!insertStockCards(d, cards, progress) || !tx.commit()) return result;
    result.outcome = StockImport::Outcome::Stored;
    return result;
}

namespace {

// Steps a query of (seq, 宝贝名称, 宝贝卡密, 宝贝卡号) into cards; nullopt on a read error.
std::optional<std::vector<StockCard>> readCards(TableUse::Impl& d, sqlite::Statement& q) {
    std::vector<StockCard> cards;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) return cards;
        StockCard card;
        card.seq = q.integer(0);
        card.itemName = q.text(1);
        card.cardSecret = shownCardText(d, "宝贝卡密", q.textView(2), card.seq);
        card.cardNumber = shownCardText(d, "宝贝卡号", q.textView(3), card.seq);
        cards.push_back(std::move(card));
    }
}

// Record numbers are positions among all rows, marked ones included: the rows
// up to the last seq asked for are walked once, by seq alone.
std::optional<std::vector<long long>> numbersOfSeqs(sqlite::Database& db, const std::vector<long long>& seqs) {
    std::vector<long long> numbers(seqs.size(), 0);
    if (seqs.empty()) return numbers;
    auto walk = db.prepare("SELECT seq FROM records WHERE seq <= ? ORDER BY seq");
    walk.bind(1, seqs.back());
    long long number = 0;
    std::size_t next = 0;
    while (next < seqs.size()) {
        const auto step = walk.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) break;
        ++number;
        const long long seq = walk.integer(0);
        while (next < seqs.size() && seqs[next] < seq) ++next;  // gone since
        if (next < seqs.size() && seqs[next] == seq) numbers[next++] = number;
    }
    return numbers;
}

}  // namespace

namespace {

// The item index holds seq behind each name, so the cards come in table order
// without reading the other items' rows. `open`: hand over plain codes.
// option: only the cards of that option of the title; null: every card of the title.
bool readCardsOfItem(RecordTableStore& store, const std::string& itemName, const StockCardSink& sink, bool open,
                     bool* sealed, const std::string* option = nullptr) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto& d = use.internals();
    auto& db = d.db;
    if (sealed) *sealed = d.seal != nullptr;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    if (!tx.ok()) return false;
    // Counted on the index alone (marked cards too): room for the list at once.
    auto count = db.prepare(R"(SELECT count(*) FROM records WHERE "宝贝名称" = ?)");
    count.bind(1, itemName);
    if (count.step() == Step::Row && sink.expect) sink.expect(static_cast<std::size_t>(count.integer(0)));
    auto q = db.prepare(
        std::string(R"(SELECT seq, "宝贝卡密", "宝贝卡号" FROM records WHERE "宝贝名称" = ? AND deleted = 0)") +
        (option ? R"( AND "规格" = ?)" : "") + " ORDER BY seq");
    q.bind(1, itemName);
    if (option) q.bind(2, *option);
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return false;
        if (step == Step::Done) return true;
        const long long seq = q.integer(0);
        if (!d.seal || !open) {
            sink.card(seq, q.textView(2), q.textView(1));
            continue;
        }
        // The sink sees plain codes only; a cell that fails to open shows as such.
        const std::string secret = shownCardText(d, "宝贝卡密", q.textView(1), seq);
        const std::string number = shownCardText(d, "宝贝卡号", q.textView(2), seq);
        sink.card(seq, number, secret);
    }
}

}  // namespace

bool readStockCardsOfItem(RecordTableStore& store, const std::string& itemName, const StockCardSink& sink) {
    return readCardsOfItem(store, itemName, sink, true, nullptr);
}

bool readStoredStockCardsOfItem(RecordTableStore& store, const std::string& itemName, const StockCardSink& sink,
                                bool& sealed) {
    return readCardsOfItem(store, itemName, sink, false, &sealed);
}

bool readStoredStockCardsOfOption(RecordTableStore& store, const std::string& itemName, const std::string& option,
                                  const StockCardSink& sink, bool& sealed) {
    return readCardsOfItem(store, itemName, sink, false, &sealed, &option);
}

std::optional<std::vector<std::string>> shownStockCardTexts(RecordTableStore& store,
                                                            const std::vector<StoredStockCardText>& cells) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    std::vector<std::string> shown;
    shown.reserve(cells.size());
    for (const StoredStockCardText& cell : cells)
        shown.push_back(shownCardText(use.internals(), cell.field == StockCardField::Number ? "宝贝卡号" : "宝贝卡密",
                                      cell.stored, cell.seq));
    return shown;
}

std::optional<std::vector<StockCard>> listStockCardsOfItem(RecordTableStore& store, const std::string& itemName) {
    std::vector<StockCard> cards;
    StockCardSink sink;
    sink.expect = [&cards](std::size_t n) { cards.reserve(n); };
    sink.card = [&cards](long long seq, std::string_view number, std::string_view secret) {
        StockCard card;
        card.seq = seq;
        card.cardNumber = number;
        card.cardSecret = secret;
        cards.push_back(std::move(card));
    };
    if (!readStockCardsOfItem(store, itemName, sink)) return std::nullopt;
    return cards;
}

std::optional<std::vector<long long>> stockRecordNumbers(RecordTableStore& store, const std::vector<long long>& seqs) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    return numbersOfSeqs(use.internals().db, seqs);
}

namespace {

// The live cards of an item in table order, each with its record number; an
// option given narrows them to that option's cards (and names it on each).
std::optional<std::vector<StockCard>> liveCards(RecordTableStore& store, const std::string& itemName,
                                                const std::string* option) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    if (!tx.ok()) return std::nullopt;
    auto q = db.prepare(option ? R"(SELECT seq, "宝贝名称", "宝贝卡密", "宝贝卡号" FROM records
                                   WHERE "宝贝名称" = ? AND "规格" = ? AND deleted = 0 ORDER BY seq)"
                               : R"(SELECT seq, "宝贝名称", "宝贝卡密", "宝贝卡号" FROM records
                                   WHERE "宝贝名称" = ? AND deleted = 0 ORDER BY seq)");
    q.bind(1, itemName);
    if (option) q.bind(2, *option);
    auto cards = readCards(use.internals(), q);
    if (!cards) return std::nullopt;
    std::vector<long long> seqs;
    seqs.reserve(cards->size());
    for (const StockCard& card : *cards) seqs.push_back(card.seq);
    const auto numbers = numbersOfSeqs(db, seqs);
    if (!numbers) return std::nullopt;
    for (std::size_t i = 0; i < cards->size(); ++i) {
        (*cards)[i].recordNumber = (*numbers)[i];
        if (option) (*cards)[i].option = *option;
    }
    return cards;
}

}  // namespace

std::optional<std::vector<StockCard>> listStockCards(RecordTableStore& store, const std::string& itemName) {
    return liveCards(store, itemName, nullptr);
}

std::optional<std::vector<StockCard>> listAllStockCards(RecordTableStore& store) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    auto q = d.db.prepare(R"(SELECT seq, deleted, "宝贝名称", "宝贝卡密", "宝贝卡号" FROM records ORDER BY seq)");
    std::vector<StockCard> cards;
    long long number = 0;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) break;
        ++number;
        if (q.integer(1) != 0) continue;
        StockCard card;
        card.itemName = q.text(2);
        card.seq = q.integer(0);
        card.cardSecret = shownCardText(d, "宝贝卡密", q.textView(3), card.seq);
        card.cardNumber = shownCardText(d, "宝贝卡号", q.textView(4), card.seq);
        card.recordNumber = number;
        cards.push_back(std::move(card));
    }
    return cards;
}

namespace {

// The seqs of the cards whose number or secret does not open, each reported;
// worked out once per connection (see TableUse::Impl::unreadableStock).
const std::vector<long long>* unreadableStockSeqs(TableUse::Impl& d) {
    if (d.unreadableStock) return &*d.unreadableStock;
    auto q = d.db.prepare(R"(SELECT seq, "宝贝卡号", "宝贝卡密" FROM records WHERE deleted = 0 ORDER BY seq)");
    std::vector<long long> bad;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return nullptr;
        if (step == Step::Done) break;
        const long long seq = q.integer(0);
        if (!openedCardText(d, "宝贝卡号", q.textView(1), seq) || !openedCardText(d, "宝贝卡密", q.textView(2), seq))
            bad.push_back(seq);
    }
    d.unreadableStock = std::move(bad);
    return &*d.unreadableStock;
}

}  // namespace

std::optional<long long> countStockCards(RecordTableStore& store, const std::string& itemName) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    auto q = d.db.prepare(R"(SELECT count(*) FROM records WHERE "宝贝名称" = ? AND deleted = 0)");
    q.bind(1, itemName);
    if (q.step() != Step::Row) return std::nullopt;
    long long count = q.integer(0);
    if (!d.seal || count == 0) return count;
    // A card that cannot be opened is never given: it is no stock.
    const auto* bad = unreadableStockSeqs(d);
    if (!bad) return std::nullopt;
    auto still = d.db.prepare(R"(SELECT 1 FROM records WHERE seq = ? AND "宝贝名称" = ? AND deleted = 0)");
    for (long long seq : *bad) {
        still.reset();
        still.bind(1, seq).bind(2, itemName);
        if (still.step() == Step::Row) --count;
    }
    return count;
}

std::optional<std::vector<StockCard>> listStockCardsOfOption(RecordTableStore& store, const std::string& itemName,
                                                             const std::string& option) {
    return liveCards(store, itemName, &option);
}

std::optional<long long> countStockCardsOfOption(RecordTableStore& store, const std::string& itemName,
                                                 const std::string& option) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    auto q = d.db.prepare(R"(SELECT count(*) FROM records WHERE "宝贝名称" = ? AND "规格" = ? AND deleted = 0)");
    q.bind(1, itemName).bind(2, option);
    if (q.step() != Step::Row) return std::nullopt;
    long long count = q.integer(0);
    if (!d.seal || count == 0) return count;
    const auto* bad = unreadableStockSeqs(d);
    if (!bad) return std::nullopt;
    auto still =
        d.db.prepare(R"(SELECT 1 FROM records WHERE seq = ? AND "宝贝名称" = ? AND "规格" = ? AND deleted = 0)");
    for (long long seq : *bad) {
        still.reset();
        still.bind(1, seq).bind(2, itemName).bind(3, option);
        if (still.step() == Step::Row) --count;
    }
    return count;
}

bool takeStockCard(RecordTableStore& store, const std::string& itemName, StockCard& card) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto& d = use.internals();
    auto& db = d.db;
    // Read and removal in one transaction: the card is gone from the file
    // exactly when the caller gets it.
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto first = db.prepare(
        R"(SELECT seq, "宝贝卡号", "宝贝卡密" FROM records WHERE "宝贝名称" = ? AND deleted = 0 ORDER BY seq LIMIT 1)");
    first.bind(1, itemName);
    const auto step = first.step();
    if (step == Step::Error) return false;
    if (step == Step::Done) return true;  // none of the item: the card stays as it was
    StockCard taken;
    taken.itemName = itemName;
    taken.seq = first.integer(0);
    taken.cardNumber = shownCardText(d, "宝贝卡号", first.textView(1), taken.seq);
    taken.cardSecret = shownCardText(d, "宝贝卡密", first.textView(2), taken.seq);
    auto remove = db.prepare("DELETE FROM records WHERE seq = ?");
    remove.bind(1, taken.seq);
    if (!remove.run() || !tx.commit()) return false;
    card = std::move(taken);  // recordNumber 0: the card has left the table
    return true;
}

bool renameStockCards(RecordTableStore& store, const std::string& oldName, const std::string& newName) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto q = use.internals().db.prepare(R"(UPDATE records SET "宝贝名称" = ? WHERE "宝贝名称" = ?)");
    q.bind(1, newName).bind(2, oldName);
    return q.run();
}

bool markStockCardsOfItem(RecordTableStore& store, const std::string& itemName) {
    auto use = store.openTable(tables::stockCards());
    return use.markDeletedWhere(Condition::fieldEquals("宝贝名称", itemName));
}

bool markStockCard(RecordTableStore& store, long long recordNumber) {
    auto use = store.openTable(tables::stockCards());
    return use.markDeletedWhere(Condition::numberEquals(recordNumber));
}

bool markStockCardsBySeq(RecordTableStore& store, const std::vector<long long>& seqs) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto mark = db.prepare("UPDATE records SET deleted = 1 WHERE seq = ?");
    for (long long seq : seqs) {
        mark.reset();
        mark.bind(1, seq);
        if (!mark.run()) return false;
    }
    return tx.commit();
}

bool purgeStockCards(RecordTableStore& store) {
    auto use = store.openTable(tables::stockCards());
    return use.purgeDeleted();
}

}  // namespace vartelo
