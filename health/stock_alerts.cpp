#include "health/stock_alerts.h"

#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

}  // namespace

long long defaultStockThreshold(const SettingsFile& settings) {
    return parseLeadingInt(readSetting(settings, keys::stockAlertDefault));
}

std::optional<long long> readStockThreshold(RecordTableStore& store, const std::string& item) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    auto q = db.prepare(R"(SELECT threshold FROM stock_alert WHERE "宝贝名称" = ?)");
    q.bind(1, item);
    if (q.step() != Step::Row) return std::nullopt;
    return q.integer(0);
}

std::optional<std::map<std::string, long long>> loadStockThresholds(RecordTableStore& store) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return std::nullopt;
    auto& db = use.internals().db;
    auto q = db.prepare(R"(SELECT "宝贝名称", threshold FROM stock_alert)");
    std::map<std::string, long long> out;
    for (Step s = q.step(); s != Step::Done; s = q.step()) {
        if (s == Step::Error) return std::nullopt;
        out[q.text(0)] = q.integer(1);
    }
    return out;
}

bool writeStockThreshold(RecordTableStore& store, const std::string& item, long long threshold) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    auto q = db.prepare(R"(INSERT INTO stock_alert("宝贝名称", threshold) VALUES(?, ?)
                           ON CONFLICT("宝贝名称") DO UPDATE SET threshold = excluded.threshold)");
    q.bind(1, item).bind(2, threshold);
    return q.run();
}

bool renameStockThreshold(RecordTableStore& store, const std::string& oldName, const std::string& newName) {
    if (oldName == newName) return true;
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    // An item renamed onto a name that had a threshold takes its own along.
    auto drop = db.prepare(R"(DELETE FROM stock_alert WHERE "宝贝名称" = ? AND EXISTS
                              (SELECT 1 FROM stock_alert WHERE "宝贝名称" = ?))");
    drop.bind(1, newName).bind(2, oldName);
    auto move = db.prepare(R"(UPDATE stock_alert SET "宝贝名称" = ? WHERE "宝贝名称" = ?)");
    move.bind(1, newName).bind(2, oldName);
    return drop.run() && move.run() && tx.commit();
}

bool removeStockThresholds(RecordTableStore& store, const std::vector<std::string>& items) {
    if (items.empty()) return true;
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto drop = db.prepare(R"(DELETE FROM stock_alert WHERE "宝贝名称" = ?)");
    for (const std::string& item : items) {
        drop.reset();
        drop.bind(1, item);
        if (!drop.run()) return false;
    }
    return tx.commit();
}

}  // namespace vartelo
