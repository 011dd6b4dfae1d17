/*
 * Reads and writes the item_settings side table kept in the monitored-items table file, one row
 * per item name, option and setting name. Each function opens that table through the store and
 * queries item_settings straight through the use's database, leaving the record fields alone.
 * Reads give nullopt on any step error rather than a partial map or list. Rename and removal touch
 * several rows and run inside one immediate transaction, so their rows commit together or not at
 * all.
 */
#include "store/item_settings.h"

#include "store/record_table_store.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

}  // namespace

std::optional<std::map<std::string, std::string>> readItemSettings(RecordTableStore& store, const std::string& item,
                                                                   const std::string& option) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return std::nullopt;
    // Only rows of exactly this option: the default "" reads the plain item, not its options.
    auto q = use.internals().db.prepare(R"(SELECT name, value FROM item_settings WHERE "宝贝名称" = ? AND "规格" = ?)");
    q.bind(1, item).bind(2, option);
    std::map<std::string, std::string> out;
    for (Step s = q.step(); s != Step::Done; s = q.step()) {
        // An error part-way drops what was read so far, so callers never get a partial map.
        if (s == Step::Error) return std::nullopt;
        out[q.text(0)] = q.text(1);
    }
    return out;
}

std::optional<std::vector<ItemSettingRow>> loadItemSettings(RecordTableStore& store) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return std::nullopt;
    auto q = use.internals().db.prepare(
        R"(SELECT "宝贝名称", "规格", name, value FROM item_settings ORDER BY "宝贝名称", "规格", name)");
    std::vector<ItemSettingRow> out;
    for (Step s = q.step(); s != Step::Done; s = q.step()) {
        if (s == Step::Error) return std::nullopt;
        out.push_back({q.text(0), q.text(1), q.text(2), q.text(3)});
    }
    return out;
}

bool writeItemSetting(RecordTableStore& store, const std::string& item, const std::string& option,
                      const std::string& key, const std::string& value) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    // An empty value and no row mean the same, so the row is deleted; deleting a key never set
    // changes no row.
    if (value.empty()) {
        auto q = db.prepare(R"(DELETE FROM item_settings WHERE "宝贝名称" = ? AND "规格" = ? AND name = ?)");
        q.bind(1, item).bind(2, option).bind(3, key);
        return q.run();
    }
    // The upsert needs the unique key on the three columns: a second write of one key replaces its
    // value in place instead of adding a row.
    auto q = db.prepare(R"(INSERT INTO item_settings("宝贝名称", "规格", name, value) VALUES(?, ?, ?, ?)
                           ON CONFLICT("宝贝名称", "规格", name) DO UPDATE SET value = excluded.value)");
    q.bind(1, item).bind(2, option).bind(3, key).bind(4, value);
    return q.run();
}

bool renameItemSettings(RecordTableStore& store, const std::string& oldName, const std::string& newName) {
    // Without this early return the drop below would delete every setting of the name, since the
    // EXISTS test finds the same rows, and the move would bring nothing back.
    if (oldName == newName) return true;
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    // An item renamed onto a name that had settings takes its own along.
    auto drop = db.prepare(R"(DELETE FROM item_settings WHERE "宝贝名称" = ? AND EXISTS
                              (SELECT 1 FROM item_settings WHERE "宝贝名称" = ?))");
    // With settings under both A and B, renaming A to B deletes B's rows first, then A's become
    // B's, so the unique key never collides; when A has none, B's stay as they were.
    drop.bind(1, newName).bind(2, oldName);
    auto move = db.prepare(R"(UPDATE item_settings SET "宝贝名称" = ? WHERE "宝贝名称" = ?)");
    move.bind(1, newName).bind(2, oldName);
    // A failed drop skips the move and the commit.
    return drop.run() && move.run() && tx.commit();
}

bool removeItemSettings(RecordTableStore& store, const std::vector<std::string>& items) {
    // An empty list succeeds without opening the table.
    if (items.empty()) return true;
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto& db = use.internals().db;
    sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    auto drop = db.prepare(R"(DELETE FROM item_settings WHERE "宝贝名称" = ?)");
    for (const std::string& item : items) {
        // One prepared statement serves every item: reset before each rebind; any failure returns
        // before the commit.
        drop.reset();
        drop.bind(1, item);
        if (!drop.run()) return false;
    }
    return tx.commit();
}

}  // namespace vartelo
