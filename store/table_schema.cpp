#include "store/table_schema.h"

#include "store/sqlite_db.h"

namespace vartelo {

std::string createRecordsSql(const TableSpec& spec) {
    // AUTOINCREMENT: a seq is never handed out twice, so a list that remembers
    // the seqs it showed cannot hit a card added after a removal.
    std::string sql =
        "CREATE TABLE IF NOT EXISTS records(seq INTEGER PRIMARY KEY AUTOINCREMENT, "
        "deleted INTEGER NOT NULL DEFAULT 0";
    for (const auto& field : spec.fields) sql += ", " + sqlite::quoteIdentifier(field) + " TEXT NOT NULL DEFAULT ''";
    sql += ")";
    return sql;
}

std::vector<SchemaObject> extraSchemaOf(const TableSpec& spec) {
    if (spec.fileName == tables::monitoredItems().fileName)
        return {{"records_by_name", "CREATE INDEX IF NOT EXISTS records_by_name ON records(\"宝贝名称\")"}};
    if (spec.fileName == tables::stockCards().fileName)
        // SQLite keeps the rowid (seq) behind every index key, so the cards of one
        // item come out of this index already in table order.
        return {{"records_by_item", "CREATE INDEX IF NOT EXISTS records_by_item ON records(\"宝贝名称\")"}};
    if (spec.fileName == tables::deliveredCards().fileName)
        return {
            {"records_by_order", "CREATE INDEX IF NOT EXISTS records_by_order ON records(\"订单编号\")"},
            {"delivery_state",
             "CREATE TABLE IF NOT EXISTS delivery_state(\"订单编号\" TEXT PRIMARY KEY NOT NULL, "
             "state TEXT NOT NULL, orderId TEXT NOT NULL DEFAULT '', \"宝贝名称\" TEXT NOT NULL DEFAULT '', "
             "\"买家旺旺\" TEXT NOT NULL DEFAULT '', \"购买数量\" INTEGER NOT NULL DEFAULT 0)"},
            {"delivery_state_by_state", "CREATE INDEX IF NOT EXISTS delivery_state_by_state ON delivery_state(state)"},
            // One row per sub-order delivered (order number and order id): a
            // trade of several items is several units, each sent and confirmed
            // on its own. firstSeq..lastSeq are its records; 0 for a unit
            // carried over from delivery_state, which owned every record of its
            // order number not claimed by another unit.
            {"delivery_units",
             "CREATE TABLE IF NOT EXISTS delivery_units(\"订单编号\" TEXT NOT NULL, orderId TEXT NOT NULL DEFAULT '', "
             "state TEXT NOT NULL, \"宝贝名称\" TEXT NOT NULL DEFAULT '', \"买家旺旺\" TEXT NOT NULL DEFAULT '', "
             "\"购买数量\" INTEGER NOT NULL DEFAULT 0, firstSeq INTEGER NOT NULL DEFAULT 0, "
             "lastSeq INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(\"订单编号\", orderId))",
             "INSERT OR IGNORE INTO delivery_units(\"订单编号\", orderId, state, \"宝贝名称\", \"买家旺旺\", "
             "\"购买数量\") "
             "SELECT \"订单编号\", orderId, state, \"宝贝名称\", \"买家旺旺\", \"购买数量\" FROM delivery_state"},
            {"delivery_units_by_state", "CREATE INDEX IF NOT EXISTS delivery_units_by_state ON delivery_units(state)"},
        };
    return {};
}

std::vector<std::vector<std::string>> initialRowsOf(const TableSpec& spec) {
    if (spec.fileName == tables::configEntries().fileName) return {{kClientPathEntry, ""}};
    return {};
}

}  // namespace vartelo
