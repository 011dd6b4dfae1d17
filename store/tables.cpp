#include "store/tables.h"

#include <climits>
#include <cstdio>

#include "store/table_schema.h"
#include "store/table_use_impl.h"

namespace vartelo {

namespace tables {

const TableSpec& monitoredItems() {
    static const TableSpec spec{"监控宝贝.edb", {"宝贝名称", "宝贝备注", "限拍件数", "是否需要卡密信息"}};
    return spec;
}

const TableSpec& stockCards() {
    static const TableSpec spec{"库存卡密.edb", {"宝贝名称", "宝贝卡密", "宝贝卡号"}};
    return spec;
}

const TableSpec& deliveredCards() {
    static const TableSpec spec{
        "已发卡密.edb",
        {"宝贝名称", "订单编号", "买家旺旺", "购买数量", "已发卡号", "已发卡密", "已发备注", "发货时间"}};
    return spec;
}

const TableSpec& configEntries() {
    static const TableSpec spec{"配置.edb", {"配置名", "配置数据"}};
    return spec;
}

const std::vector<const TableSpec*>& all() {
    static const std::vector<const TableSpec*> list{&monitoredItems(), &stockCards(), &deliveredCards(),
                                                    &configEntries()};
    return list;
}

}  // namespace tables

int parseLeadingInt(const std::string& text) {
    long long value = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        int digit = -1;
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= '0' && c <= '9') {
            digit = c - '0';
            i += 1;
        } else if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBC &&
                   static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99) {
            // U+FF10..U+FF19, the full-width digits an input method may leave in a field.
            digit = static_cast<unsigned char>(text[i + 2]) - 0x90;
            i += 3;
        } else {
            break;
        }
        value = value * 10 + digit;
        if (value > INT_MAX) value = INT_MAX;  // clamp instead of wrapping to a negative count
    }
    return static_cast<int>(value);
}

bool parseCardFlag(const std::string& text) {
    return text == "是" || text == "真";
}

std::string cardFlagText(bool flag) {
    return flag ? "真" : "假";
}

std::string deliveryTimeText(const std::tm& t) {
    char buffer[96];
    int n = std::snprintf(buffer, sizeof buffer, "%d年%d月%d日", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
    std::string text(buffer, static_cast<std::size_t>(n));
    if (t.tm_sec != 0)
        n = std::snprintf(buffer, sizeof buffer, "%d时%d分%d秒", t.tm_hour, t.tm_min, t.tm_sec);
    else if (t.tm_min != 0)
        n = std::snprintf(buffer, sizeof buffer, "%d时%d分", t.tm_hour, t.tm_min);
    else if (t.tm_hour != 0)
        n = std::snprintf(buffer, sizeof buffer, "%d时", t.tm_hour);
    else
        n = 0;
    text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

MonitoredItem monitoredItemFromFields(const std::vector<std::string>& fields) {
    MonitoredItem item;
    const auto at = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    item.name = at(0);
    item.note = at(1);
    item.purchaseLimit = parseLeadingInt(at(2));
    item.needsCards = parseCardFlag(at(3));
    return item;
}

std::vector<std::string> fieldsOf(const MonitoredItem& item) {
    return {item.name, item.note, std::to_string(item.purchaseLimit), cardFlagText(item.needsCards)};
}

std::vector<std::string> fieldsOf(const DeliveryRecord& r) {
    return {r.itemName,   r.orderNumber, r.buyerNick, std::to_string(r.quantity),
            r.cardNumber, r.cardSecret,  r.note,      r.deliveredAt};
}

DeliveryRecord deliveryRecordFromFields(const std::vector<std::string>& fields) {
    DeliveryRecord r;
    const auto at = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    r.itemName = at(0);
    r.orderNumber = at(1);
    r.buyerNick = at(2);
    r.quantity = parseLeadingInt(at(3));
    r.cardNumber = at(4);
    r.cardSecret = at(5);
    r.note = at(6);
    r.deliveredAt = at(7);
    return r;
}

// --- 监控宝贝.edb -----------------------------------------------------------

namespace {

std::vector<std::string> currentFields(TableUse& use) {
    std::vector<std::string> fields;
    for (const auto& f : use.internals().spec.fields) fields.push_back(use.readField(f));
    return fields;
}

std::vector<std::optional<std::string>> allOf(const std::vector<std::string>& fields) {
    return {fields.begin(), fields.end()};
}

}  // namespace

std::optional<std::vector<MonitoredItem>> loadMonitoredItems(RecordTableStore& store) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return std::nullopt;
    auto& d = use.internals();
    auto q = d.db.prepare("SELECT " + d.columnList() + ", \"规格\" FROM records ORDER BY seq");
    std::vector<MonitoredItem> items;
    for (;;) {
        const auto step = q.step();
        if (step == sqlite::Statement::Step::Error) return std::nullopt;
        if (step == sqlite::Statement::Step::Done) break;
        items.push_back(monitoredItemFromFields({q.text(0), q.text(1), q.text(2), q.text(3)}));
        items.back().option = q.text(4);
    }
    return items;
}

bool isItemMonitored(RecordTableStore& store, const std::string& title) {
    auto use = store.openTable(tables::monitoredItems());
    return use.findFirst(Condition::fieldEquals("宝贝名称", title));
}

bool isItemMonitored(RecordTableStore& store, const std::string& title, const std::string& option) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    auto q = use.internals().db.prepare(R"(SELECT 1 FROM records WHERE "宝贝名称" = ? AND "规格" = ? AND deleted = 0)");
    q.bind(1, title).bind(2, option);
    return q.step() == sqlite::Statement::Step::Row;
}

bool addMonitoredItem(RecordTableStore& store, const std::string& name, const std::string& option) {
    auto use = store.openTable(tables::monitoredItems());
    MonitoredItem item;
    item.name = name;
    if (option.empty()) return use.addRecord(fieldsOf(item));
    if (!use.ok()) return false;
    auto& d = use.internals();
    auto q = d.db.prepare("INSERT INTO records(" + d.columnList() + ", \"规格\") VALUES(?, ?, ?, ?, ?)");
    const auto fields = fieldsOf(item);
    for (std::size_t i = 0; i < fields.size(); ++i) q.bind(static_cast<int>(i) + 1, fields[i]);
    q.bind(5, option);
    return q.run();
}

std::optional<MonitoredItem> readMonitoredItem(RecordTableStore& store, long long n) {
    auto use = store.openTable(tables::monitoredItems());
    use.goToRecord(n);
    if (use.currentSeq() == 0) return std::nullopt;
    return monitoredItemFromFields(currentFields(use));
}

bool writeMonitoredItem(RecordTableStore& store, long long n, const MonitoredItem& item) {
    auto use = store.openTable(tables::monitoredItems());
    use.goToRecord(n);
    return use.modifyRecord(allOf(fieldsOf(item)));
}

bool writeMonitoredItemIfNamed(RecordTableStore& store, long long n, const std::string& expectedName,
                               const MonitoredItem& item) {
    auto use = store.openTable(tables::monitoredItems());
    if (!use.ok()) return false;
    // One write transaction, so that another process cannot rename the record
    // between the check and the write.
    sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
    use.goToRecord(n);
    if (!tx.ok() || use.currentSeq() == 0 || use.readField("宝贝名称") != expectedName) return false;
    return use.modifyRecord(allOf(fieldsOf(item))) && tx.commit();
}

bool removeMonitoredItems(RecordTableStore& store, const std::vector<std::pair<long long, std::string>>& rows) {
    // Both tables under one hold of the lock: no delivery sees the item gone
    // while its cards are still there.
    std::lock_guard guard(store.lock());
    std::vector<std::pair<std::string, std::string>> removedNames;  // title, option
    {
        auto use = store.openTable(tables::monitoredItems());
        if (!use.ok()) return false;
        sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
        if (!tx.ok()) return false;
        // Marking keeps every position valid until the single purge.
        for (const auto& [n, name] : rows) {
            use.goToRecord(n);
            if (use.currentSeq() == 0 || use.readField("宝贝名称") != name) continue;
            auto option = use.internals().db.prepare(R"(SELECT "规格" FROM records WHERE seq = ?)");
            option.bind(1, use.currentSeq());
            if (option.step() != sqlite::Statement::Step::Row) return false;
            std::string optionText = option.text(0);
            if (!use.markDeleted()) return false;
            removedNames.emplace_back(name, std::move(optionText));
        }
        if (!use.purgeDeleted() || !tx.commit()) return false;
    }
    if (removedNames.empty()) return true;
    auto use = store.openTable(tables::stockCards());
    if (!use.ok()) return false;
    sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
    if (!tx.ok()) return false;
    // Only the removed item's own option: the other options of its title keep their cards.
    auto mark = use.internals().db.prepare(R"(UPDATE records SET deleted = 1 WHERE "宝贝名称" = ? AND "规格" = ?)");
    for (const auto& [name, option] : removedNames) {
        mark.reset();
        mark.bind(1, name).bind(2, option);
        if (!mark.run()) return false;
    }
    return use.purgeDeleted() && tx.commit();
}

// --- 配置.edb ---------------------------------------------------------------

std::string loadClientPath(RecordTableStore& store) {
    auto use = store.openTable(tables::configEntries());
    if (!use.findFirst(Condition::fieldEquals("配置名", kClientPathEntry))) return {};
    return use.readField("配置数据");
}

bool storeClientPath(RecordTableStore& store, const std::string& path) {
    auto use = store.openTable(tables::configEntries());
    // The entry is only ever looked up and changed, never added here.
    if (!use.findFirst(Condition::fieldEquals("配置名", kClientPathEntry))) return false;
    return use.modifyRecord({std::nullopt, path});
}

}  // namespace vartelo
