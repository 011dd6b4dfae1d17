#include "store/table_schema.h"

#include "store/sqlite_db.h"

namespace vartelo {

namespace {

// The 发货时间 of the first record a unit owns.
std::string firstRecordTimeSql(const std::string& unit) {
    return "(SELECT " + sortableTimeSql(R"(r."发货时间")") + " FROM records r WHERE r.\"订单编号\" = " + unit +
           ".\"订单编号\" AND (" + unit + ".firstSeq = 0 OR r.seq BETWEEN " + unit + ".firstSeq AND " + unit +
           ".lastSeq) ORDER BY r.seq LIMIT 1)";
}

// Once, when the units gain their time: each takes that of its first record.
std::string unitTimesFillSql() {
    return "UPDATE delivery_units SET deliveredTime = " + firstRecordTimeSql("delivery_units") +
           " WHERE deliveredTime IS NULL";
}

// Once, with the index on the times: an order number whose records no unit
// owns (data from before units were kept) gets the unit that setting its state
// would give it, made from its first record, so that every delivered order
// is counted by the times.
std::string legacyUnitsFillSql() {
    return R"(INSERT OR IGNORE INTO delivery_units("订单编号", orderId, state, "宝贝名称", "买家旺旺", "购买数量",
                                                 deliveredTime)
        SELECT "订单编号", '', 'Confirmed', "宝贝名称", "买家旺旺", CAST("购买数量" AS INTEGER), )" +
           sortableTimeSql("\"发货时间\"") + R"( FROM
            (SELECT r."订单编号", r."宝贝名称", r."买家旺旺", r."购买数量", r."发货时间", min(r.seq) FROM records r
             WHERE NOT EXISTS (SELECT 1 FROM delivery_units u WHERE u."订单编号" = r."订单编号"
                               AND (u.firstSeq = 0 OR r.seq BETWEEN u.firstSeq AND u.lastSeq))
             GROUP BY r."订单编号"))";
}

}  // namespace

std::string sortableTimeSql(const std::string& textSql) {
    // The markers become JSON array separators: "2013年7月9日10时" reads
    // ["2013","7","9","10",""]; a part left out counts as 0.
    std::string array = "'[\"' || " + textSql + " || '\"]'";
    for (const char* mark : {"年", "月", "日", "时", "分"}) array = "replace(" + array + ", '" + mark + "', '\",\"')";
    array = "replace(" + array + ", '秒', '')";
    auto part = [](int i) {
        return "coalesce(CAST(json_extract(j, '$[" + std::to_string(i) + "]') AS INTEGER), 0) AS p" + std::to_string(i);
    };
    return "(SELECT CASE WHEN p0 > 0 AND p1 BETWEEN 1 AND 12 AND p2 BETWEEN 1 AND 31 AND p3 BETWEEN 0 AND 23 "
           "AND p4 BETWEEN 0 AND 59 AND p5 BETWEEN 0 AND 59 "
           "THEN printf('%04d-%02d-%02d %02d:%02d:%02d', p0, p1, p2, p3, p4, p5) END FROM (SELECT " +
           part(0) + ", " + part(1) + ", " + part(2) + ", " + part(3) + ", " + part(4) + ", " + part(5) +
           " FROM (SELECT " + array + " AS j) WHERE json_valid(j)))";
}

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

namespace {

// The option (规格) of the listing that an item, a card or a delivered card
// belongs to, beside the described fields: "" for a listing without options,
// which is what every row written before options existed reads as.
SchemaObject optionColumnOf(const std::string& table) {
    return {"规格", "ALTER TABLE " + table + " ADD COLUMN \"规格\" TEXT NOT NULL DEFAULT ''", "", table};
}

}  // namespace

std::vector<SchemaObject> extraSchemaOf(const TableSpec& spec) {
    if (spec.fileName == tables::monitoredItems().fileName)
        return {
            {"records_by_name", "CREATE INDEX IF NOT EXISTS records_by_name ON records(\"宝贝名称\")"},
            optionColumnOf("records"),
            // Settings the item records have no field for (store/item_settings.h).
            {"item_settings",
             "CREATE TABLE IF NOT EXISTS item_settings(\"宝贝名称\" TEXT NOT NULL, \"规格\" TEXT NOT NULL DEFAULT '', "
             "name TEXT NOT NULL, value TEXT NOT NULL, PRIMARY KEY(\"宝贝名称\", \"规格\", name))"},
            // Each item's own low-stock threshold (health/stock_alerts.h).
            {"stock_alert",
             "CREATE TABLE IF NOT EXISTS stock_alert(\"宝贝名称\" TEXT PRIMARY KEY NOT NULL, threshold INTEGER NOT "
             "NULL)"}};
    if (spec.fileName == tables::stockCards().fileName)
        // SQLite keeps the rowid (seq) behind every index key, so the cards of one
        // item come out of this index already in table order.
        return {{"records_by_item", "CREATE INDEX IF NOT EXISTS records_by_item ON records(\"宝贝名称\")"},
                optionColumnOf("records"),
                // Cards taken out of the stock for a sub-order whose records are
                // not yet written (store/deliveries.cpp): the first half of a
                // take, kept in the stock's own file so that it commits alone.
                // The card values are the stock row's bytes, sealed as they
                // were (sealVersion 0: a plain file's text); the rest is what
                // the records will say.
                {"taken_cards",
                 "CREATE TABLE IF NOT EXISTS taken_cards(seq INTEGER PRIMARY KEY, \"宝贝名称\" TEXT NOT NULL, "
                 "\"规格\" TEXT NOT NULL DEFAULT '', \"宝贝卡号\" TEXT NOT NULL, \"宝贝卡密\" TEXT NOT NULL, "
                 "sealVersion INTEGER NOT NULL, \"订单编号\" TEXT NOT NULL, orderId TEXT NOT NULL, "
                 "\"买家旺旺\" TEXT NOT NULL, \"购买数量\" INTEGER NOT NULL, amountCents INTEGER, "
                 "\"发货时间\" TEXT NOT NULL)"}};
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
            // What the order page showed the sub-order cost (price × quantity),
            // in fen; NULL for sub-orders delivered before it was kept.
            {"amountCents", "ALTER TABLE delivery_units ADD COLUMN amountCents INTEGER", "", "delivery_units"},
            // 发货时间 in a form that sorts, so that the figures of a period are
            // a range of one index rather than a parse of every record.
            {"deliveredTime", "ALTER TABLE delivery_units ADD COLUMN deliveredTime TEXT", unitTimesFillSql(),
             "delivery_units"},
            // Covering what the figures read, so that a period is one walk
            // along the index without a visit to each row.
            {"delivery_units_by_time",
             "CREATE INDEX IF NOT EXISTS delivery_units_by_time ON delivery_units(deliveredTime, \"宝贝名称\", "
             "\"订单编号\", \"买家旺旺\", \"购买数量\", amountCents)",
             legacyUnitsFillSql()},
            // Sub-orders a rule kept from delivery, and what the seller decided
            // (held/held_store.h); beside the states a release leads to.
            {"held_orders",
             "CREATE TABLE IF NOT EXISTS held_orders(\"订单编号\" TEXT NOT NULL, orderId TEXT NOT NULL DEFAULT '', "
             "\"宝贝名称\" TEXT NOT NULL DEFAULT '', \"买家旺旺\" TEXT NOT NULL DEFAULT '', "
             "\"购买数量\" INTEGER NOT NULL DEFAULT 0, amountCents INTEGER NOT NULL DEFAULT 0, "
             "reasons TEXT NOT NULL DEFAULT '', state TEXT NOT NULL, heldTime TEXT NOT NULL, "
             "decidedTime TEXT NOT NULL DEFAULT '', listed INTEGER NOT NULL DEFAULT 1, "
             "PRIMARY KEY(\"订单编号\", orderId))"},
            optionColumnOf("records"),
            optionColumnOf("delivery_units"),
            // How many messages of a sub-order's text have reached the buyer
            // while it is still Sending: a text cut into several messages is
            // known to be incomplete when a stop falls between two of them.
            {"partsSent", "ALTER TABLE delivery_units ADD COLUMN partsSent INTEGER NOT NULL DEFAULT 0", "",
             "delivery_units"},
            // Orders rated, so that each is rated at most once across restarts (store/ratings.h).
            {"rated_orders",
             "CREATE TABLE IF NOT EXISTS rated_orders(\"订单编号\" TEXT PRIMARY KEY NOT NULL, ratedAt TEXT NOT NULL)"},
        };
    if (spec.fileName == tables::configEntries().fileName)
        // Nicks of buyers whose orders wait for the seller (held/held_store.h).
        return {{"buyer_blacklist", "CREATE TABLE IF NOT EXISTS buyer_blacklist(nick TEXT PRIMARY KEY NOT NULL)"}};
    return {};
}

std::vector<std::vector<std::string>> initialRowsOf(const TableSpec& spec) {
    if (spec.fileName == tables::configEntries().fileName) return {{kClientPathEntry, ""}};
    return {};
}

}  // namespace vartelo
