// The uses of 库存卡密.edb. Cards marked for removal are never handed out or
// counted: a mark means the seller asked for the card to go.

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
    auto use = store.openTable(tables::stockCards());
    return use.addRecord(stockFieldsOf(card));
}

bool addStockCards(RecordTableStore& store, const std::vector<StockCard>& cards,
                   const std::function<void(std::size_t, std::size_t)>& progress) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto& d = use.internals();
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    // One statement for the whole batch: preparing an INSERT per card costs
    // more than the insert itself on large pastes.
    auto insert = d.db.prepare("INSERT INTO records(" + d.columnList() + ") VALUES(?,?,?)");
    if (!insert.ok()) return false;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const auto fields = stockFieldsOf(cards[i]);
        for (int f = 0; f < 3; ++f) insert.bind(f + 1, fields[static_cast<std::size_t>(f)]);
        if (!insert.run()) return false;
        insert.reset();
        if (progress) progress(i + 1, cards.size());
    }
    return tx.commit();
}

namespace {

// itemName null: the cards of every name.
std::optional<std::vector<StockCard>> listCards(RecordTableStore& store, const std::string* itemName) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    // Record numbers are positions among all rows, so the whole table is walked
    // once and counted; the item's rows are picked out on the way.
    auto q = d.db.prepare(R"(SELECT seq, deleted, "宝贝名称", "宝贝卡密", "宝贝卡号" FROM records ORDER BY seq)");
    std::vector<StockCard> cards;
    long long number = 0;
    for (;;) {
        const auto step = q.step();
        if (step == sqlite::Statement::Step::Error) return std::nullopt;
        if (step == sqlite::Statement::Step::Done) break;
        ++number;
        if (q.integer(1) != 0 || (itemName && q.text(2) != *itemName)) continue;
        StockCard card;
        card.itemName = q.text(2);
        card.cardSecret = q.text(3);
        card.cardNumber = q.text(4);
        card.recordNumber = number;
        card.seq = q.integer(0);
        cards.push_back(std::move(card));
    }
    return cards;
}

}  // namespace

std::optional<std::vector<StockCard>> listStockCards(RecordTableStore& store, const std::string& itemName) {
    return listCards(store, &itemName);
}

std::optional<std::vector<StockCard>> listAllStockCards(RecordTableStore& store) {
    return listCards(store, nullptr);
}

std::optional<long long> countStockCards(RecordTableStore& store, const std::string& itemName) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare(R"(SELECT count(*) FROM records WHERE "宝贝名称" = ? AND deleted = 0)");
    q.bind(1, itemName);
    if (q.step() != sqlite::Statement::Step::Row) return std::nullopt;
    return q.integer(0);
}

bool takeStockCard(RecordTableStore& store, const std::string& itemName, StockCard& card) {
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    // Read and removal in one transaction: the card is gone from the file
    // exactly when the caller gets it.
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto first = db.prepare(
        R"(SELECT seq, "宝贝卡号", "宝贝卡密" FROM records WHERE "宝贝名称" = ? AND deleted = 0 ORDER BY seq LIMIT 1)");
    first.bind(1, itemName);
    const auto step = first.step();
    if (step == sqlite::Statement::Step::Error) return false;
    if (step == sqlite::Statement::Step::Done) return true;  // none of the item: the card stays as it was
    StockCard taken;
    taken.itemName = itemName;
    taken.seq = first.integer(0);
    taken.cardNumber = first.text(1);
    taken.cardSecret = first.text(2);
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
