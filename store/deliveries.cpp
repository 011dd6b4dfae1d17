// The uses of 已发卡密.edb, and the one transaction that moves cards from the
// stock into the delivery records.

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
     ELSE NOT EXISTS (SELECT 1 FROM %Pdelivery_units v WHERE v."订单编号" = r."订单编号" AND v.firstSeq > 0
                      AND r.seq BETWEEN v.firstSeq AND v.lastSeq) END))";

std::string withSchema(std::string sql, std::string_view schema) {
    for (std::size_t at; (at = sql.find("%P")) != std::string::npos;) sql.replace(at, 2, schema);
    return sql;
}

// The eight fields of records aliased r, in field order.
std::string recordColumns() {
    std::string list;
    for (const auto& field : tables::deliveredCards().fields)
        list += (list.empty() ? "r." : ", r.") + sqlite::quoteIdentifier(field);
    return list;
}

std::optional<std::vector<DeliveryRecord>> recordsOfUnit(TableUse::Impl& d, const std::string& orderNumber,
                                                         const std::string& orderId, bool* unreadable) {
    auto q = d.db.prepare(withSchema("SELECT " + recordColumns() + R"(, r.seq FROM records r, delivery_units u
        WHERE u."订单编号" = ? AND u.orderId = ? AND )" +
                                         std::string(kOwnedBy) + " ORDER BY r.seq",
                                     ""));
    q.bind(1, orderNumber).bind(2, orderId);
    return readRecords(d, q, unreadable);
}

// Whether the sub-order was delivered: its own state row; a state row of older
// data that named no order id (it may have been any sub-order, so all count);
// or records of the order number that no state row owns (data from before
// states were kept).
std::optional<bool> unitKnown(sqlite::Database& db, std::string_view schema, const std::string& orderNumber,
                              const std::string& orderId) {
    auto q = db.prepare(withSchema(R"(SELECT 1 FROM %Pdelivery_units
            WHERE "订单编号" = ?1 AND (orderId = ?2 OR (orderId = '' AND firstSeq = 0))
        UNION ALL
        SELECT 1 FROM %Precords r WHERE r."订单编号" = ?1
            AND NOT EXISTS (SELECT 1 FROM %Pdelivery_units u WHERE )" +
                                       std::string(kOwnedBy) + R"()
        LIMIT 1)",
                                   schema));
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

// The take itself, on the stock's connection with 已发卡密.edb attached as `delivered`.
TakeResult takeInto(RecordTableStore& store, TableUse::Impl& stock, const OrderToRecord& order,
                    const std::string& deliveredAt, std::vector<StockCard>& cards) {
    auto& db = stock.db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return TakeResult::TableError;
    // The records file seals what it gets when it is sealed itself, whatever
    // the stock file is: the two are sealed one after the other.
    std::shared_ptr<const CardKey> recordsKey;
    if (const auto marker = sealMarkerOf(db, "delivered.")) {
        recordsKey = store.cardKey();
        if (!recordsKey || recordsKey->checkText() != marker->keyCheck) return TakeResult::TableError;
    }

    const auto known = unitKnown(db, "delivered.", order.orderNumber, order.orderId);
    if (!known) return TakeResult::TableError;
    if (*known) return TakeResult::AlreadyDelivered;
    if (order.quantity < 1) return TakeResult::ShortOfStock;  // nothing can be given: nothing changes

    // No LIMIT: a card whose value fails to open is passed over (and
    // reported), never given; the next good one takes its place.
    auto pick = db.prepare(R"(SELECT seq, "宝贝卡号", "宝贝卡密" FROM main.records
                              WHERE "宝贝名称" = ? AND "规格" = ? AND deleted = 0 ORDER BY seq)");
    pick.bind(1, order.itemName).bind(2, order.option);
    std::vector<StockCard> taken;
    while (taken.size() < static_cast<std::size_t>(order.quantity)) {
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
        taken.push_back(std::move(card));
    }
    pick.reset();
    if (taken.size() < static_cast<std::size_t>(order.quantity)) return TakeResult::ShortOfStock;

    auto remove = db.prepare("DELETE FROM main.records WHERE seq = ?");
    auto append = db.prepare(R"(INSERT INTO delivered.records(seq, "宝贝名称", "订单编号", "买家旺旺", "购买数量",
                                "已发卡号", "已发卡密", "已发备注", "发货时间", "规格")
                                VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, ?))");
    const std::string quantityText = std::to_string(order.quantity);
    CardHashWriter hashes(db, recordsKey.get(), "delivered.");
    // Each card is sealed again for the record it becomes: its row there is
    // chosen first. The write lock is held throughout, so the unit's records
    // are one unbroken run of seqs.
    const auto nextSeq = nextRecordSeq(db, "delivered.");
    if (!nextSeq) return TakeResult::TableError;
    const std::string& recordsTable = tables::deliveredCards().fileName;
    long long firstSeq = 0, lastSeq = 0;
    for (const auto& card : taken) {
        remove.reset();
        remove.bind(1, card.seq);
        if (!remove.run()) return TakeResult::TableError;
        const long long seq = lastSeq == 0 ? *nextSeq : lastSeq + 1;
        append.reset();
        append.bind(1, seq)
            .bind(2, order.itemName)
            .bind(3, order.orderNumber)
            .bind(4, order.buyerNick)
            .bind(5, quantityText)
            .bind(6, storedCardText(recordsKey.get(), {recordsTable, "已发卡号", seq}, card.cardNumber))
            .bind(7, storedCardText(recordsKey.get(), {recordsTable, "已发卡密", seq}, card.cardSecret))
            .bind(8, deliveredAt)
            .bind(9, order.option);
        if (!append.run()) return TakeResult::TableError;
        lastSeq = seq;
        if (!hashes.note(lastSeq, card.cardNumber)) return TakeResult::TableError;
        if (firstSeq == 0) firstSeq = lastSeq;
    }
    auto state = db.prepare(R"(INSERT INTO delivered.delivery_units("订单编号", orderId, state, "宝贝名称",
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
        .bind(11, deliveredAt)
        .bind(12, order.option);
    if (!state.run() || !tx.commit()) return TakeResult::TableError;
    cards = std::move(taken);
    return TakeResult::Done;
}

}  // namespace

TakeResult takeAndRecord(RecordTableStore& store, const OrderToRecord& order, const std::string& deliveredAt,
                         std::vector<StockCard>& cards) {
    std::lock_guard guard(store.lock());
    {
        // Checks the records table's layout (and brings its state table along)
        // before it is attached below.
        auto delivered = store.openTable(tables::deliveredCards());
        if (!delivered.ok()) return TakeResult::TableError;
    }
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return TakeResult::TableError;
    auto& stock = use.internals();
    auto& db = stock.db;

    auto attach = db.prepare("ATTACH DATABASE ? AS delivered");
    attach.bind(1, utf8OfPath(store.pathOf(tables::deliveredCards())));
    if (!attach.run()) return TakeResult::TableError;
    // With rollback journals on both files SQLite commits them together through
    // a super-journal: after a crash both or neither hold the change.
    db.exec("PRAGMA delivered.journal_mode=DELETE");
    // The commit is the deletion of the super-journal, which SQLite follows with
    // a sync of the folder at any level above OFF; FULL keeps each journal whole
    // (synced before its header counts its pages). EXTRA would add a folder
    // sync after each file's own journal is deleted, which this commit does not
    // need: a journal whose super-journal is gone is never played back.
    db.exec("PRAGMA main.synchronous=FULL");
    db.exec("PRAGMA delivered.synchronous=FULL");
    const TakeResult result = takeInto(store, stock, order, deliveredAt, cards);
    // The stock's connection is kept for its next use, as it was opened.
    db.exec("PRAGMA main.synchronous=EXTRA");
    db.exec("DETACH DATABASE delivered");
    return result;
}

std::optional<bool> isUnitDeliveredChecked(RecordTableStore& store, const std::string& orderNumber,
                                           const std::string& orderId) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Deferred);
    return unitKnown(db, "", orderNumber, orderId);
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
    // A sub-order's state may be lost to a power cut right after it was
    // written (FULL leaves the journal's deletion to the next sync of the
    // folder): the sub-order then stands one step back and the next pass that
    // finds it pending sends the same cards to the same buyer again. That is
    // worth one sync less on every order; the cards themselves are recorded
    // durably by takeAndRecord.
    db.exec("PRAGMA synchronous=FULL");
    const bool changed = update.run() && db.changes() > 0;
    db.exec("PRAGMA synchronous=EXTRA");
    return changed;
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
    const auto known = unitKnown(db, "", orderNumber, orderId);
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
