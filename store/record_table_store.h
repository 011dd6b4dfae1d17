#pragma once
// The record-table store: the four .edb tables, each an SQLite file holding one
// table `records` (seq INTEGER PRIMARY KEY, deleted INTEGER, one TEXT column per
// field). Record numbers are 1-based positions in seq order among all rows.
//
// The store keeps one current table and one current record for the whole
// process. Every use runs whole under one store-wide lock, taken by openTable and
// released by closeTable; TableUse holds it with RAII so no path leaves it held.
//
// A table's SQLite connection outlives its use: it is kept while the file is
// the same file, untouched by anyone else since our last use (same device,
// inode, size and times of the file and of its write-ahead log), and every use
// of a file that changed goes through all the checks of a first open again.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vartelo {

struct TableSpec {
    std::string fileName;             // "监控宝贝.edb"
    std::vector<std::string> fields;  // field names in field order
};

namespace tables {
const TableSpec& monitoredItems();  // 监控宝贝.edb: 宝贝名称 宝贝备注 限拍件数 是否需要卡密信息
const TableSpec& stockCards();      // 库存卡密.edb: 宝贝名称 宝贝卡密 宝贝卡号
const TableSpec&
deliveredCards();  // 已发卡密.edb: 宝贝名称 订单编号 买家旺旺 购买数量 已发卡号 已发卡密 已发备注 发货时间
const TableSpec& configEntries();  // 配置.edb: 配置名 配置数据
const std::vector<const TableSpec*>& all();
}  // namespace tables

// A condition of findFirst / markDeletedWhere: field equals text (byte for byte),
// or the record's number equals n.
struct Condition {
    std::string field;  // empty: compare the record number
    std::string text;
    long long recordNumber = 0;
    static Condition fieldEquals(std::string field, std::string text) { return {std::move(field), std::move(text), 0}; }
    static Condition numberEquals(long long n) { return {{}, {}, n}; }
};

class RecordTableStore;
class CardKey;

// A sealed card value that failed to open: changed by hand or damaged.
struct UnreadableCard {
    std::string table;  // file name, "已发卡密.edb"
    std::string field;  // "已发卡密"
    long long recordNumber = 0;
    long long seq = 0;
};

// One use of one table: open on construction, close on destruction (the store
// keeps the connection for the next use of an unchanged file). Holds the
// store-wide lock for its whole life. ok() is false when the table could not be
// opened; every operation then fails (false, 0, empty text).
class TableUse {
public:
    TableUse(TableUse&&) noexcept;
    TableUse& operator=(TableUse&&) = delete;
    ~TableUse();

    bool ok() const;
    long long recordCount();
    std::string readField(const std::string& field);
    void skipRecord();
    void goToRecord(long long n);
    long long currentRecordNumber();
    bool findFirst(const Condition& c);
    // Values fill the fields in field order; fields left out stay empty.
    bool addRecord(const std::vector<std::string>& values);
    // Values in field order; std::nullopt keeps the field as it is.
    bool modifyRecord(const std::vector<std::optional<std::string>>& values);
    bool markDeleted();
    bool markDeletedWhere(const Condition& c);
    bool purgeDeleted();

    // The stable row id of the current record (never reused), for callers that
    // must act on exactly the record a list showed.
    long long currentSeq();

    struct Impl;
    // Store-internal access for the named table uses (store/*.cpp).
    Impl& internals() { return *d; }

private:
    friend class RecordTableStore;
    explicit TableUse(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

class RecordTableStore {
public:
    // dataDir holds the four tables and the settings file. Missing directory and
    // tables are created on first use with their fields; 配置.edb then gets its
    // one entry "阿里旺旺核心文件路径" with an empty value. A table file that
    // exists but is empty or holds no table is damaged and fails every use.
    explicit RecordTableStore(std::filesystem::path dataDir);
    ~RecordTableStore();

    const std::filesystem::path& dataDir() const { return m_dataDir; }
    std::filesystem::path pathOf(const TableSpec& table) const;

    // openTable: the returned use is the current table until it is destroyed.
    TableUse openTable(const TableSpec& table);

    // For store-internal operations that span two tables in one transaction.
    std::recursive_mutex& lock() { return m_lock; }

    // The file and its damage for the last table that could not be opened,
    // e.g. "/x/data/已发卡密.edb 是空文件（0 字节），数据已丢失"; empty when none failed.
    // An existing file is never replaced: only a missing table is created.
    std::string lastFailure() const;

    // The key of the sealed card fields (store/card_seal.h), handed over by the
    // store's owner, who fetches it from the credential store. Without it a
    // sealed table refuses every use; plain tables work either way.
    void setCardKey(std::shared_ptr<const CardKey> key);
    std::shared_ptr<const CardKey> cardKey() const;
    // Told of each card value that fails to open, on the reading thread.
    void setUnreadableCardListener(std::function<void(const UnreadableCard&)> listener);
    void reportUnreadable(const UnreadableCard& card);

private:
    friend class TableUse;
    struct KeptConnection;
    void noteFailure(const TableSpec& table, const std::string& damage);
    // Store-internal: a use hands its checked connection back when it ends.
    void keepConnection(TableUse::Impl& use);

    std::filesystem::path m_dataDir;
    std::map<std::string, std::unique_ptr<KeptConnection>> m_kept;  // by file name; under m_lock
    std::recursive_mutex m_lock;
    mutable std::mutex m_failureMutex;
    std::string m_lastFailure;
    mutable std::mutex m_keyMutex;
    std::shared_ptr<const CardKey> m_cardKey;
    std::function<void(const UnreadableCard&)> m_unreadableListener;
};

}  // namespace vartelo
