// The uses of 已发卡密.edb, and the one transaction that moves cards from the
// stock into the delivery records.

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "store/card_fields.h"
#include "store/card_seal.h"
#include "store/table_schema.h"
#include "store/table_use_impl.h"
#include "store/tables.h"
#include "store/utf8_path.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

constexpr std::array<DeliveryState, 5> kStates{DeliveryState::Recorded, DeliveryState::Sending, DeliveryState::Sent,
                                               DeliveryState::SendFailed, DeliveryState::Confirmed};

// A state text this program did not write (another tool's edit) counts as
// finished: an unknown order is never sent again on its own.
DeliveryState stateFromText(std::string_view text) {
    for (auto s : kStates)
        if (text == deliveryStateName(s)) return s;
    return DeliveryState::Confirmed;
}

// The rows of a query selecting the eight fields in field order, then seq.
// A card value that fails to open reads as kUnreadableCardText and sets
// *unreadable, so that a caller about to send the cards can hold them back.
std::optional<std::vector<DeliveryRecord>> readRecords(TableUse::Impl& d, sqlite::Statement& q,
                                                       bool* unreadable = nullptr,
                                                       std::vector<long long>* unreadableNumbers = nullptr) {
    std::vector<DeliveryRecord> records;
    const auto& names = tables::deliveredCards().fields;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) return records;
        const long long seq = q.integer(8);
        std::vector<std::string> fields;
        bool rowUnreadable = false;
        for (int i = 0; i < 8; ++i) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            if (i != 4 && i != 5) {
                fields.push_back(q.text(i));
                continue;
            }
            auto plain = openedCardText(d, name, q.textView(i), seq);
            if (!plain) rowUnreadable = true;
            fields.push_back(plain ? std::move(*plain) : std::string(kUnreadableCardText));
        }
        if (rowUnreadable && unreadable) *unreadable = true;
        // Every row in seq order: the position is the record number.
        if (rowUnreadable && unreadableNumbers)
            unreadableNumbers->push_back(static_cast<long long>(records.size()) + 1);
        records.push_back(deliveryRecordFromFields(fields));
        records.back().seq = seq;
    }
}

// A unit owns the records in its seq range; a unit carried over from older
// data (range 0) owns the records of its order number that no ranged unit owns.
constexpr const char* kOwnedBy = R"(r."订单编号" = u."订单编号" AND
    (CASE WHEN u.firstSeq > 0 THEN r.seq BETWEEN u.firstSeq AND u.lastSeq
     ELSE NOT EXISTS (SELECT 1 FROM delivery_units v WHERE v."订单编号" = r."订单编号" AND v.firstSeq > 0
                      AND r.seq BETWEEN v.firstSeq AND v.lastSeq) END))";

// The eight fields of records aliased r, in field order.
std::string recordColumns() {
    std::string list;
    for (const auto& field : tables::deliveredCards().fields)
        list += (list.empty() ? "r." : ", r.") + sqlite::quoteIdentifier(field);
    return list;
}

std::optional<std::vector<DeliveryRecord>> recordsOfUnit(TableUse::Impl& d, const std::string& orderNumber,
                                                         const std::string& orderId, bool* unreadable) {
    auto q = d.db.prepare("SELECT " + recordColumns() + R"(, r.seq FROM records r, delivery_units u
        WHERE u."订单编号" = ? AND u.orderId = ? AND )" +
                          std::string(kOwnedBy) + " ORDER BY r.seq");
    q.bind(1, orderNumber).bind(2, orderId);
    return readRecords(d, q, unreadable);
}

// Whether the sub-order was delivered: its own state row; a state row of older
// data that named no order id (it may have been any sub-order, so all count);
// or records of the order number that no state row owns (data from before
// states were kept).
std::optional<bool> unitKnown(sqlite::Database& db, const std::string& orderNumber, const std::string& orderId) {
    auto q = db.prepare(R"(SELECT 1 FROM delivery_units
            WHERE "订单编号" = ?1 AND (orderId = ?2 OR (orderId = '' AND firstSeq = 0))
        UNION ALL
        SELECT 1 FROM records r WHERE r."订单编号" = ?1
            AND NOT EXISTS (SELECT 1 FROM delivery_units u WHERE )" +
                        std::string(kOwnedBy) + R"()
        LIMIT 1)");
    q.bind(1, orderNumber).bind(2, orderId);
    const auto step = q.step();
    if (step == Step::Error) return std::nullopt;
    return step == Step::Row;
}

std::optional<bool> orderKnown(sqlite::Database& db, const std::string& orderNumber) {
    auto q = db.prepare(R"(SELECT 1 FROM records WHERE "订单编号" = ? LIMIT 1)");
    q.bind(1, orderNumber);
    const auto step = q.step();
    if (step == Step::Error) return std::nullopt;
    if (step == Step::Row) return true;
    auto units = db.prepare(R"(SELECT 1 FROM delivery_units WHERE "订单编号" = ? LIMIT 1)");
    units.bind(1, orderNumber);
    const auto inUnits = units.step();
    if (inUnits == Step::Error) return std::nullopt;
    return inUnits == Step::Row;
}

}  // namespace

std::optional<bool> isOrderDeliveredChecked(RecordTableStore& store, const std::string& orderNumber) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare(R"(SELECT 1 FROM records WHERE "订单编号" = ? LIMIT 1)");
    q.bind(1, orderNumber);
    const auto step = q.step();
    if (step == Step::Error) return std::nullopt;
    return step == Step::Row;
}

bool isOrderDelivered(RecordTableStore& store, const std::string& orderNumber) {
    return isOrderDeliveredChecked(store, orderNumber).value_or(false);
}

bool recordDelivery(RecordTableStore& store, const DeliveryRecord& record) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok() || !use.addRecord(fieldsOf(record))) return false;
    // A record that no sub-order claims counts its order number as delivered
    // and finished, as setting its state would write it down; written now, the
    // unit carries the delivery's time into the sales figures.
    auto unit = db.prepare(R"(INSERT OR IGNORE INTO delivery_units("订单编号", orderId, state, "宝贝名称", "买家旺旺",
                              "购买数量", deliveredTime) VALUES(?1, '', ?2, ?3, ?4, ?5, )" +
                           sortableTimeSql("?6") + ")");
    unit.bind(1, record.orderNumber)
        .bind(2, deliveryStateName(DeliveryState::Confirmed))
        .bind(3, record.itemName)
        .bind(4, record.buyerNick)
        .bind(5, static_cast<long long>(record.quantity))
        .bind(6, record.deliveredAt);
    return unit.run() && tx.commit();
}

std::optional<std::vector<DeliveryRecord>> loadDeliveryRecords(RecordTableStore& store) {
    std::vector<long long> unreadable;
    return loadDeliveryRecords(store, unreadable);
}

std::optional<std::vector<DeliveryRecord>> loadDeliveryRecords(RecordTableStore& store,
                                                               std::vector<long long>& unreadable) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    auto q = d.db.prepare("SELECT " + d.columnList() + ", seq FROM records ORDER BY seq");
    return readRecords(d, q, nullptr, &unreadable);
}

const char* deliveryStateName(DeliveryState s) {
    switch (s) {
        case DeliveryState::Recorded:
            return "Recorded";
        case DeliveryState::Sending:
            return "Sending";
        case DeliveryState::Sent:
            return "Sent";
        case DeliveryState::SendFailed:
            return "SendFailed";
        case DeliveryState::Confirmed:
            return "Confirmed";
    }
    return "Confirmed";
}

const char* deliveryStateCaption(DeliveryState s) {
    switch (s) {
        case DeliveryState::Recorded:
        case DeliveryState::SendFailed:
            return "未发送";
        case DeliveryState::Sending:
            return "可能已发送";
        case DeliveryState::Sent:
            return "未确认发货";
        case DeliveryState::Confirmed:
            return "已发货";
    }
    return "已发货";
}

namespace {

// A take is two commits, one per file, so that each file commits alone with
// a single sync (WAL): first the cards leave the stock for taken_cards in the
// stock's own file, with the sub-order they are for; then the records and the
// sub-order's state are written to 已发卡密.edb. Between the two the cards are
// in neither list but not lost: taken_cards names them, and every take and
// every pass finishes what it finds there before anything else (docs/durability.md).

// One sub-order's cards set aside in taken_cards.
struct SetAside {
    OrderToRecord order;
    std::string deliveredAt;
    std::vector<StockCard> cards;  // in seq order, their values opened
    std::vector<long long> unreadable;  // seqs whose values did not open
};

constexpr const char* kSetAsideColumns =
    R"(seq, "宝贝名称", "规格", "宝贝卡号", "宝贝卡密", sealVersion, "订单编号", orderId, "买家旺旺", "购买数量",
       amountCents, "发货时间")";

// Every sub-order found in taken_cards, in the order they were taken. A value
// that does not open (its key replaced meanwhile) is reported and its
// sub-order is left where it is: never recorded with a card missing.
std::optional<std::vector<SetAside>> readSetAside(RecordTableStore& store, TableUse::Impl& stock) {
    auto q = stock.db.prepare(std::string("SELECT ") + kSetAsideColumns + " FROM taken_cards ORDER BY seq");
    std::vector<SetAside> units;
    const std::string& stockTable = tables::stockCards().fileName;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) return units;
        const long long seq = q.integer(0);
        const std::string number = q.text(6), id = q.text(7);
        auto unit = std::find_if(units.begin(), units.end(), [&](const SetAside& u) {
            return u.order.orderNumber == number && u.order.orderId == id;
        });
        if (unit == units.end()) {
            SetAside u;
            u.order.itemName = q.text(1);
            u.order.option = q.text(2);
            u.order.orderNumber = number;
            u.order.orderId = id;
            u.order.buyerNick = q.text(8);
            u.order.quantity = static_cast<int>(q.integer(9));
            if (q.textView(10).size() > 0) u.order.amount = static_cast<double>(q.integer(10)) / 100.0;
            u.deliveredAt = q.text(11);
            units.push_back(std::move(u));
            unit = std::prev(units.end());
        }
        // Each row says how its values were stored when they left the stock.
        const int version = static_cast<int>(q.integer(5));
        const CardKey* key = version == 0 ? nullptr : stock.seal.get();
        std::optional<std::string> cardNumber, cardSecret;
        if (version == 0 || key) {
            cardNumber = cardCodeOf(key, version, {stockTable, "宝贝卡号", seq}, q.textView(3));
            cardSecret = cardCodeOf(key, version, {stockTable, "宝贝卡密", seq}, q.textView(4));
        }
        if (!cardNumber || !cardSecret) {
            unit->unreadable.push_back(seq);
            store.reportUnreadable(UnreadableCard{stockTable, cardNumber ? "宝贝卡密" : "宝贝卡号", 0, seq});
            continue;
        }
        StockCard card;
        card.itemName = unit->order.itemName;
        card.option = unit->order.option;
        card.seq = seq;
        card.cardNumber = std::move(*cardNumber);
        card.cardSecret = std::move(*cardSecret);
        unit->cards.push_back(std::move(card));
    }
}

// The second commit of a take: the records and the sub-order's state, on
// 已发卡密.edb alone. AlreadyDelivered when the sub-order is known there
// already (nothing written).
TakeResult recordSetAside(RecordTableStore& store, const SetAside& taken) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return TakeResult::TableError;
    auto& d = use.internals();
    auto& db = d.db;
    const OrderToRecord& order = taken.order;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return TakeResult::TableError;
    const auto known = unitKnown(db, order.orderNumber, order.orderId);
    if (!known) return TakeResult::TableError;
    if (*known) return TakeResult::AlreadyDelivered;

    auto append = db.prepare(R"(INSERT INTO records(seq, "宝贝名称", "订单编号", "买家旺旺", "购买数量",
                                "已发卡号", "已发卡密", "已发备注", "发货时间", "规格")
                                VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, ?))");
    const std::string quantityText = std::to_string(order.quantity);
    // The records file seals what it gets when it is sealed itself, whatever
    // the stock file is: each card is sealed again for the row it becomes,
    // chosen first. The write lock is held throughout, so the unit's records
    // are one unbroken run of seqs.
    CardHashWriter hashes(db, d.seal.get());
    const auto nextSeq = nextRecordSeq(db);
    if (!nextSeq) return TakeResult::TableError;
    const std::string& recordsTable = tables::deliveredCards().fileName;
    long long firstSeq = 0, lastSeq = 0;
    for (const auto& card : taken.cards) {
        const long long seq = lastSeq == 0 ? *nextSeq : lastSeq + 1;
        append.reset();
        append.bind(1, seq)
            .bind(2, order.itemName)
            .bind(3, order.orderNumber)
            .bind(4, order.buyerNick)
            .bind(5, quantityText)
            .bind(6, storedCardText(d.seal.get(), {recordsTable, "已发卡号", seq}, card.cardNumber))
            .bind(7, storedCardText(d.seal.get(), {recordsTable, "已发卡密", seq}, card.cardSecret))
            .bind(8, taken.deliveredAt)
            .bind(9, order.option);
        if (!append.run()) return TakeResult::TableError;
        lastSeq = seq;
        if (!hashes.note(lastSeq, card.cardNumber)) return TakeResult::TableError;
        if (firstSeq == 0) firstSeq = lastSeq;
    }
    auto state = db.prepare(R"(INSERT INTO delivery_units("订单编号", orderId, state, "宝贝名称",
                               "买家旺旺", "购买数量", firstSeq, lastSeq, amountCents, "规格", deliveredTime)
                               VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, CASE WHEN ?9 THEN ?10 END, ?12, )" +
                            sortableTimeSql("?11") + ")");
    state.bind(1, order.orderNumber)
        .bind(2, order.orderId)
        .bind(3, deliveryStateName(DeliveryState::Recorded))
        .bind(4, order.itemName)
        .bind(5, order.buyerNick)
        .bind(6, static_cast<long long>(order.quantity))
        .bind(7, firstSeq)
        .bind(8, lastSeq)
        .bind(9, order.amount.has_value() ? 1LL : 0LL)
        .bind(10, order.amount ? std::llround(*order.amount * 100) : 0LL)
        .bind(11, taken.deliveredAt)
        .bind(12, order.option);
    if (!state.run() || !tx.commit()) return TakeResult::TableError;
    return TakeResult::Done;
}

// Whether 已发卡密.edb holds a record of the card for the order number.
std::optional<bool> cardRecordedFor(TableUse::Impl& records, const std::string& orderNumber,
                                    const std::string& cardNumber) {
    const auto seqs = seqsOfCardNumber(records, cardNumber);
    if (!seqs) return std::nullopt;
    auto same = records.db.prepare(R"(SELECT 1 FROM records WHERE seq = ? AND "订单编号" = ?)");
    for (long long seq : *seqs) {
        same.reset();
        same.bind(1, seq).bind(2, orderNumber);
        const auto step = same.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Row) return true;
    }
    return false;
}

// Finishes every take found half done: a sub-order not yet in 已发卡密.edb
// gets its records (the same cards, the same buyer, the same time). With
// `inStockTx` (the caller holds a write transaction on the stock), the rows of sub-orders
// that are recorded also leave taken_cards, in that transaction: a card
// recorded for its order is dropped, any other goes back into the stock under
// its own seq (the sub-order was recorded some other way meanwhile, by hand).
bool settleSetAside(RecordTableStore& store, TableUse::Impl& stock, bool inStockTx) {
    const auto units = readSetAside(store, stock);
    if (!units) return false;
    if (units->empty()) return true;
    auto drop = stock.db.prepare("DELETE FROM taken_cards WHERE seq = ?");
    auto putBack = stock.db.prepare(R"(INSERT INTO records(seq, "宝贝名称", "宝贝卡号", "宝贝卡密", "规格")
                                       VALUES(?, ?, ?, ?, ?))");
    CardHashWriter hashes(stock.db, stock.seal.get());
    for (const SetAside& unit : *units) {
        if (!unit.unreadable.empty()) continue;  // reported; the seller's to set right
        const TakeResult recorded = recordSetAside(store, unit);
        if (recorded == TakeResult::TableError) return false;
        if (!inStockTx) continue;
        auto records = store.openTable(tables::deliveredCards());
        if (!records.ok()) return false;
        for (const StockCard& card : unit.cards) {
            bool ours = recorded == TakeResult::Done;
            if (!ours) {
                const auto found = cardRecordedFor(records.internals(), unit.order.orderNumber, card.cardNumber);
                if (!found) return false;
                ours = *found;
            }
            if (!ours) {
                putBack.reset();
                putBack.bind(1, card.seq)
                    .bind(2, card.itemName)
                    .bind(3, storedCardText(stock, "宝贝卡号", card.seq, card.cardNumber))
                    .bind(4, storedCardText(stock, "宝贝卡密", card.seq, card.cardSecret))
                    .bind(5, card.option);
                if (!putBack.run() || !hashes.note(card.seq, card.cardNumber)) return false;
            }
            drop.reset();
            drop.bind(1, card.seq);
            if (!drop.run()) return false;
        }
    }
    return true;
}

bool anySetAside(TableUse::Impl& stock) {
    auto q = stock.db.prepare("SELECT 1 FROM taken_cards LIMIT 1");
    return q.step() != Step::Done;  // an error counts as "look closer"
}

// The first commit of a take, on the stock's file alone: the item's first
// `quantity` cards that open move to taken_cards for the sub-order. Set-aside
// rows of finished takes leave in the same commit.
TakeResult setCardsAside(RecordTableStore& store, TableUse::Impl& stock, const OrderToRecord& order,
                         const std::string& deliveredAt, SetAside& taken) {
    auto& db = stock.db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return TakeResult::TableError;
    const bool settled = anySetAside(stock);
    if (settled && !settleSetAside(store, stock, true)) return TakeResult::TableError;
    // What the clean-up did is kept whatever the take itself comes to.
    auto keepSettled = [&](TakeResult result) { return !settled || tx.commit() ? result : TakeResult::TableError; };

    const auto known = isUnitDeliveredChecked(store, order.orderNumber, order.orderId);
    if (!known) return TakeResult::TableError;
    if (*known) return keepSettled(TakeResult::AlreadyDelivered);
    if (order.quantity < 1) return keepSettled(TakeResult::ShortOfStock);  // nothing can be given

    // No LIMIT: a card whose value fails to open is passed over (and
    // reported), never given; the next good one takes its place.
    auto pick = db.prepare(R"(SELECT seq, "宝贝卡号", "宝贝卡密" FROM records
                              WHERE "宝贝名称" = ? AND "规格" = ? AND deleted = 0 ORDER BY seq)");
    pick.bind(1, order.itemName).bind(2, order.option);
    std::vector<StockCard> cards;
    while (cards.size() < static_cast<std::size_t>(order.quantity)) {
        const auto step = pick.step();
        if (step == Step::Error) return TakeResult::TableError;
        if (step == Step::Done) break;
        StockCard card;
        card.itemName = order.itemName;
        card.option = order.option;
        card.seq = pick.integer(0);
        auto number = openedCardText(stock, "宝贝卡号", pick.textView(1), card.seq);
        auto secret = openedCardText(stock, "宝贝卡密", pick.textView(2), card.seq);
        if (!number || !secret) continue;
        card.cardNumber = std::move(*number);
        card.cardSecret = std::move(*secret);
        cards.push_back(std::move(card));
    }
    pick.reset();
    if (cards.size() < static_cast<std::size_t>(order.quantity)) return keepSettled(TakeResult::ShortOfStock);

    // The stored bytes move as they are: sealed, they stay bound to the
    // stock's row (its seq is never handed out again).
    auto move = db.prepare(std::string("INSERT INTO taken_cards(") + kSetAsideColumns +
                           R"() SELECT seq, "宝贝名称", "规格", "宝贝卡号", "宝贝卡密", ?2, ?3, ?4, ?5, ?6,
                                  CASE WHEN ?7 THEN ?8 END, ?9 FROM records WHERE seq = ?1)");
    auto remove = db.prepare("DELETE FROM records WHERE seq = ?");
    const long long version = stock.seal ? stock.sealVersion : 0;
    for (const StockCard& card : cards) {
        move.reset();
        move.bind(1, card.seq)
            .bind(2, version)
            .bind(3, order.orderNumber)
            .bind(4, order.orderId)
            .bind(5, order.buyerNick)
            .bind(6, static_cast<long long>(order.quantity))
            .bind(7, order.amount.has_value() ? 1LL : 0LL)
            .bind(8, order.amount ? std::llround(*order.amount * 100) : 0LL)
            .bind(9, deliveredAt);
        if (!move.run() || db.changes() != 1) return TakeResult::TableError;
        remove.reset();
        remove.bind(1, card.seq);
        if (!remove.run()) return TakeResult::TableError;
    }
    if (!tx.commit()) return TakeResult::TableError;
    taken.order = order;
    taken.deliveredAt = deliveredAt;
    taken.cards = std::move(cards);
    return TakeResult::Done;
}

}  // namespace

bool finishSetAsideCards(RecordTableStore& store) {
    std::lock_guard guard(store.lock());
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    if (!anySetAside(use.internals())) return true;
    return settleSetAside(store, use.internals(), false);
}

TakeResult takeAndRecord(RecordTableStore& store, const OrderToRecord& order, const std::string& deliveredAt,
                         std::vector<StockCard>& cards) {
    std::lock_guard guard(store.lock());
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return TakeResult::TableError;
    SetAside taken;
    const TakeResult set = setCardsAside(store, use.internals(), order, deliveredAt, taken);
    if (set != TakeResult::Done) return set;
    // Should this fail, the cards wait in taken_cards for the next take or
    // pass, which records them for this same sub-order.
    const TakeResult recorded = recordSetAside(store, taken);
    if (recorded != TakeResult::Done) return TakeResult::TableError;
    cards = std::move(taken.cards);
    return TakeResult::Done;
}

std::optional<bool> isUnitDeliveredChecked(RecordTableStore& store, const std::string& orderNumber,
                                           const std::string& orderId) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    return unitKnown(db, orderNumber, orderId);
}

bool setDeliveryState(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId,
                      DeliveryState state) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    // A send begins from the first message of its text: the count of messages
    // that reached the buyer starts again in the same write.
    auto update = db.prepare(state == DeliveryState::Sending
                                 ? R"(UPDATE delivery_units SET state = ?, partsSent = 0 WHERE "订单编号" = ? AND orderId = ?)"
                                 : R"(UPDATE delivery_units SET state = ? WHERE "订单编号" = ? AND orderId = ?)");
    update.bind(1, deliveryStateName(state)).bind(2, orderNumber).bind(3, orderId);
    // Durable when it returns: one sync of the write-ahead log.
    return update.run() && db.changes() > 0;
}

bool setDeliveryState(RecordTableStore& store, const std::string& orderNumber, DeliveryState state) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto update = db.prepare(R"(UPDATE delivery_units SET state = ? WHERE "订单编号" = ?)");
    update.bind(1, deliveryStateName(state)).bind(2, orderNumber);
    if (!update.run()) return false;
    if (db.changes() == 0) {
        // An order recorded before states were kept: its first record tells the rest.
        auto first = db.prepare(R"(SELECT "宝贝名称", "买家旺旺", "购买数量" FROM records
                                   WHERE "订单编号" = ? ORDER BY seq LIMIT 1)");
        first.bind(1, orderNumber);
        if (first.step() != Step::Row) return false;
        auto insert = db.prepare(R"(INSERT INTO delivery_units("订单编号", orderId, state, "宝贝名称", "买家旺旺",
                                    "购买数量") VALUES(?, '', ?, ?, ?, ?))");
        insert.bind(1, orderNumber)
            .bind(2, deliveryStateName(state))
            .bind(3, first.text(0))
            .bind(4, first.text(1))
            .bind(5, static_cast<long long>(parseLeadingInt(first.text(2))));
        if (!insert.run()) return false;
    }
    return tx.commit();
}

std::optional<DeliveryState> deliveryStateOf(RecordTableStore& store, const std::string& orderNumber,
                                             const std::string& orderId) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    auto q = db.prepare(R"(SELECT state FROM delivery_units WHERE "订单编号" = ? AND orderId = ?)");
    q.bind(1, orderNumber).bind(2, orderId);
    const auto step = q.step();
    if (step == Step::Row) return stateFromText(q.text(0));
    if (step == Step::Error) return std::nullopt;
    const auto known = unitKnown(db, orderNumber, orderId);
    if (known && *known) return DeliveryState::Confirmed;
    return std::nullopt;
}

std::optional<DeliveryState> deliveryStateOf(RecordTableStore& store, const std::string& orderNumber) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    auto q = db.prepare(R"(SELECT state FROM delivery_units WHERE "订单编号" = ? ORDER BY rowid)");
    q.bind(1, orderNumber);
    std::optional<DeliveryState> result;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) break;
        const DeliveryState s = stateFromText(q.text(0));
        if (s != DeliveryState::Confirmed) return s;
        result = s;
    }
    if (result) return result;
    const auto known = orderKnown(db, orderNumber);
    if (known && *known) return DeliveryState::Confirmed;
    return std::nullopt;
}

std::optional<std::vector<UnfinishedDelivery>> loadUnfinishedDeliveries(RecordTableStore& store) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    sqlite::Transaction tx(d.db, sqlite::Transaction::Kind::Deferred);  // one consistent view
    auto q = d.db.prepare(R"(SELECT "订单编号", state, orderId, "宝贝名称", "买家旺旺", "购买数量", "规格"
                             FROM delivery_units WHERE state IN (?, ?, ?, ?) ORDER BY rowid)");
    q.bind(1, deliveryStateName(DeliveryState::Recorded))
        .bind(2, deliveryStateName(DeliveryState::Sent))
        .bind(3, deliveryStateName(DeliveryState::SendFailed))
        .bind(4, deliveryStateName(DeliveryState::Sending));
    std::vector<UnfinishedDelivery> result;
    for (;;) {
        const auto step = q.step();
        if (step == Step::Error) return std::nullopt;
        if (step == Step::Done) break;
        UnfinishedDelivery u;
        u.order.orderNumber = q.text(0);
        u.state = stateFromText(q.text(1));
        u.order.orderId = q.text(2);
        u.order.itemName = q.text(3);
        u.order.buyerNick = q.text(4);
        u.order.quantity = static_cast<int>(q.integer(5));
        u.order.option = q.text(6);
        bool unreadable = false;
        auto records = recordsOfUnit(d, u.order.orderNumber, u.order.orderId, &unreadable);
        if (!records) return std::nullopt;
        // Cards that fail to open are never sent: the sub-order waits, reported,
        // until the seller sets it right.
        if (unreadable) continue;
        u.records = std::move(*records);
        result.push_back(std::move(u));
    }
    return result;
}

bool noteResentByHand(RecordTableStore& store, const std::string& orderNumber, const std::string& buyerNick) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    // Only SendFailed and Sending: a Recorded sub-order may be in a pass's
    // hands right now, and its buyer is whoever the records name, which the
    // caller matched. A Sending one is in a pass's hands only while that pass
    // sends it, and the pass's own outcome is written after.
    auto update = db.prepare(R"(UPDATE delivery_units SET state = ?
                                WHERE "订单编号" = ? AND "买家旺旺" = ? AND state IN (?, ?))");
    update.bind(1, deliveryStateName(DeliveryState::Sent))
        .bind(2, orderNumber)
        .bind(3, buyerNick)
        .bind(4, deliveryStateName(DeliveryState::SendFailed))
        .bind(5, deliveryStateName(DeliveryState::Sending));
    return update.run() && db.changes() > 0;
}

}  // namespace vartelo
