/*
 * Records how many parts of a sub-order's text have reached the buyer and reads that count back.
 * It also looks up the option recorded for an order's item. Each call opens the delivered-cards
 * table and runs a single statement keyed by order number.
 */
#include "store/delivery_parts.h"

#include "store/record_table_store.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

bool notePartsSent(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId, int parts) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    auto update = db.prepare(R"(UPDATE delivery_units SET partsSent = ? WHERE "订单编号" = ? AND orderId = ?)");
    update.bind(1, static_cast<long long>(parts)).bind(2, orderNumber).bind(3, orderId);
    // Succeeds only when the update ran and matched at least one row, so an unknown order number
    // and orderId pair yields false rather than a silent success.
    return update.run() && db.changes() > 0;
}

std::optional<int> partsSentOf(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare(R"(SELECT partsSent FROM delivery_units WHERE "订单编号" = ? AND orderId = ?)");
    q.bind(1, orderNumber).bind(2, orderId);
    // No row means the sub-order is unknown. If several rows share the key, the first one SQLite
    // returns is used.
    if (q.step() != sqlite::Statement::Step::Row) return std::nullopt;
    return static_cast<int>(q.integer(0));
}

std::optional<std::string> deliveredOption(RecordTableStore& store, const std::string& orderNumber,
                                           const std::string& itemName) {
    auto use = store.openTable(tables::deliveredCards());
    if (!use.ok()) return std::nullopt;
    // When the order holds several rows of that title, the one with the lowest rowid decides.
    auto q = use.internals().db.prepare(
        R"(SELECT "规格" FROM delivery_units WHERE "订单编号" = ? AND "宝贝名称" = ? ORDER BY rowid LIMIT 1)");
    q.bind(1, orderNumber).bind(2, itemName);
    if (q.step() != sqlite::Statement::Step::Row) return std::nullopt;
    return q.text(0);
}

}  // namespace vartelo
