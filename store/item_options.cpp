/*
 * Reads and changes the option (规格) of a monitored item and builds the one name an item is shown
 * by. Both table functions open the monitored-items table through the store, go to record n and
 * check it still carries expectedName before anything else, then read or write the 规格 column by
 * seq straight through the use's database. changeItemOption holds the store's lock across two
 * table uses: the item and its settings change in one transaction, and only after that are the
 * stock cards moved from the old option to the new one.
 */
#include "store/item_options.h"

#include <mutex>

#include "store/record_table_store.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {

namespace {

using Step = sqlite::Statement::Step;

}  // namespace

std::string itemLabel(const std::string& title, const std::string& option) {
    // An empty option gives the bare title: ("卡", "") is "卡", ("卡", "红") is "卡（红）", the same text
    // kItemLabelSql builds in SQL.
    return option.empty() ? title : title + "（" + option + "）";
}

std::optional<std::string> monitoredItemOption(RecordTableStore& store, long long n, const std::string& expectedName) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return std::nullopt;
    use.goToRecord(n);
    // currentSeq is 0 when no record has number n; a different name means the numbering moved
    // since n was taken, so another item's option is never returned.
    if (use.currentSeq() == 0 || use.readField("宝贝名称") != expectedName) return std::nullopt;
    // The option column is not one of the spec's fields, so readField cannot reach it: it is read
    // by seq directly.
    auto q = use.internals().db.prepare(R"(SELECT "规格" FROM records WHERE seq = ?)");
    q.bind(1, use.currentSeq());
    if (q.step() != Step::Row) return std::nullopt;
    return q.text(0);
}

OptionChange changeItemOption(RecordTableStore& store, long long n, const std::string& expectedName,
                              const std::string& newOption) {
    // Items, then cards, under one hold of the lock: no delivery sees the
    // item with its new option and its cards still under the old one.
    std::lock_guard guard(store.lock());
    std::string oldOption;
    {
        auto use = store.openTable(tables::monitoredItems());
        if (!use.ok()) return OptionChange::TableError;
        auto& db = use.internals().db;
        // Immediate takes the write lock before the reads, so the Taken check and the updates see
        // one state that no other writer can change in between.
        sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
        if (!tx.ok()) return OptionChange::TableError;
        use.goToRecord(n);
        if (use.currentSeq() == 0 || use.readField("宝贝名称") != expectedName) return OptionChange::Gone;
        const long long seq = use.currentSeq();
        auto old = db.prepare(R"(SELECT "规格" FROM records WHERE seq = ?)");
        old.bind(1, seq);
        if (old.step() != Step::Row) return OptionChange::TableError;
        oldOption = old.text(0);
        // Asking for the option the item already has is Done with nothing written.
        if (oldOption == newOption) return OptionChange::Done;
        // Only undeleted records count, and the item's own row cannot match because its option
        // differs from newOption by now.
        auto taken = db.prepare(R"(SELECT 1 FROM records WHERE "宝贝名称" = ? AND "规格" = ? AND deleted = 0)");
        taken.bind(1, expectedName).bind(2, newOption);
        if (taken.step() == Step::Row) return OptionChange::Taken;
        auto set = db.prepare(R"(UPDATE records SET "规格" = ? WHERE seq = ?)");
        set.bind(1, newOption).bind(2, seq);
        // Settings stored under the name and the old option follow the item to the new option.
        auto settings = db.prepare(R"(UPDATE item_settings SET "规格" = ? WHERE "宝贝名称" = ? AND "规格" = ?)");
        settings.bind(1, newOption).bind(2, expectedName).bind(3, oldOption);
        if (!set.run() || !settings.run() || !tx.commit()) return OptionChange::TableError;
    }
    // The cards live in another table file, so they take a separate use outside the items
    // transaction; if this update fails, TableError comes back after the item and its settings
    // already changed.
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return OptionChange::TableError;
    auto cards = use.internals().db.prepare(R"(UPDATE records SET "规格" = ? WHERE "宝贝名称" = ? AND "规格" = ?)");
    cards.bind(1, newOption).bind(2, expectedName).bind(3, oldOption);
    return cards.run() ? OptionChange::Done : OptionChange::TableError;
}

}  // namespace vartelo
