// The record-table operations on real table files.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <csignal>
#include <thread>

#include "store/table_use_impl.h"
#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

using testing::queryRows;
using testing::StoreTest;

class RecordTableStoreTest : public StoreTest {
protected:
    // 库存卡密.edb with cards named by `names`, secret "s<i>", number "n<i>" (i from 1).
    void fillStock(const std::vector<std::string>& names) {
        auto use = store.openTable(tables::stockCards());
        ASSERT_TRUE(use.ok());
        for (std::size_t i = 0; i < names.size(); ++i)
            ASSERT_TRUE(use.addRecord({names[i], "s" + std::to_string(i + 1), "n" + std::to_string(i + 1)}));
    }
    std::vector<std::string> stockSecrets() {
        return queryRows(store.pathOf(tables::stockCards()), "SELECT \"宝贝卡密\" FROM records ORDER BY seq");
    }
};

TEST_F(RecordTableStoreTest, FirstUseCreatesEveryTableWithItsFieldsInOrder) {
    ASSERT_FALSE(std::filesystem::exists(m_dataDir));
    for (const auto* spec : tables::all()) {
        auto use = store.openTable(*spec);
        EXPECT_TRUE(use.ok()) << spec->fileName;
    }
    for (const auto* spec : tables::all()) {
        std::vector<std::string> expected{"seq", "deleted"};
        expected.insert(expected.end(), spec->fields.begin(), spec->fields.end());
        // After the fields, the option (规格) of items, cards and delivered cards.
        if (spec != &tables::configEntries()) expected.push_back("规格");
        EXPECT_EQ(queryRows(store.pathOf(*spec), "SELECT name FROM pragma_table_info('records') ORDER BY cid"),
                  expected)
            << spec->fileName;
    }
    EXPECT_TRUE(queryRows(store.pathOf(tables::stockCards()), "SELECT * FROM records").empty());
    EXPECT_EQ(queryRows(store.pathOf(tables::configEntries()), "SELECT \"配置名\", \"配置数据\" FROM records"),
              std::vector<std::string>{"阿里旺旺核心文件路径|"});
}

// A full disk while a table is first made (here: a file-size limit that fails
// every write) must leave no file behind: an empty one reads as a lost table
// for good, and delivery would never start again once there is room.
TEST_F(RecordTableStoreTest, ATableThatCouldNotBeMadeLeavesNothingAndIsMadeOnceThereIsRoom) {
    std::filesystem::create_directories(m_dataDir);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    tiny.rlim_cur = 0;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tiny), 0);
    for (const auto* spec : tables::all()) EXPECT_FALSE(store.openTable(*spec).ok()) << spec->fileName;
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);

    EXPECT_TRUE(std::filesystem::is_empty(m_dataDir));
    for (const auto* spec : tables::all()) EXPECT_TRUE(store.openTable(*spec).ok()) << spec->fileName;
    EXPECT_EQ(queryRows(store.pathOf(tables::configEntries()), "SELECT \"配置名\" FROM records"),
              std::vector<std::string>{"阿里旺旺核心文件路径"});
}

TEST_F(RecordTableStoreTest, ConfigurationEntryIsAddedOnlyWhenTheTableIsCreated) {
    { auto use = store.openTable(tables::configEntries()); }
    testing::execSql(store.pathOf(tables::configEntries()), "DELETE FROM records");
    { auto use = store.openTable(tables::configEntries()); }
    EXPECT_TRUE(queryRows(store.pathOf(tables::configEntries()), "SELECT * FROM records").empty());
}

TEST_F(RecordTableStoreTest, TablesUseTheWriteAheadLogAndSyncEveryCommit) {
    { auto use = store.openTable(tables::deliveredCards()); }
    EXPECT_EQ(queryRows(store.pathOf(tables::deliveredCards()), "PRAGMA journal_mode"),
              std::vector<std::string>{"wal"});
    auto use = store.openTable(tables::deliveredCards());
    auto sync = use.internals().db.prepare("PRAGMA synchronous");
    ASSERT_EQ(sync.step(), sqlite::Statement::Step::Row);
    EXPECT_EQ(sync.integer(0), 2);  // FULL: the log is synced at every commit
}

// A table file gone while its log stays (moved or deleted by hand after a
// crash): not taken for a new table, which would take up the log's pages.
TEST_F(RecordTableStoreTest, ATableWhoseLogOutlivedItIsNotMadeAgain) {
    const auto file = store.pathOf(tables::deliveredCards());
    auto wal = file;
    wal += "-wal";
    testing::writeBytes(wal, std::string(4096, 'x'));
    auto use = store.openTable(tables::deliveredCards());
    EXPECT_FALSE(use.ok());
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_NE(store.lastFailure().find("-wal"), std::string::npos) << store.lastFailure();
}

// A table's connection is kept between uses; whatever happens to the file in
// between is seen by the next use, and damage fails it as at a first open.
struct FileChange {
    const char* label;
    void (*apply)(const std::filesystem::path& stock, const std::filesystem::path& spare);
    std::vector<std::string> secretsAfter;  // empty: the use fails
    const char* failure;                    // the end of lastFailure() when it fails
};

const FileChange kFileChanges[] = {
    {"written_by_another_program",
     [](const std::filesystem::path& stock, const std::filesystem::path&) {
         testing::execSql(stock, "INSERT INTO records(\"宝贝名称\", \"宝贝卡密\") VALUES('B', 'other')");
     },
     {"s1", "other"}, ""},
    {"replaced_by_another_file",
     [](const std::filesystem::path& stock, const std::filesystem::path& spare) {
         std::filesystem::rename(spare, stock);
     },
     {"spare"}, ""},
    {"emptied", [](const std::filesystem::path& stock, const std::filesystem::path&) { testing::writeBytes(stock, ""); },
     {}, "是空文件（0 字节），数据已丢失"},
    {"overwritten_with_text",
     [](const std::filesystem::path& stock, const std::filesystem::path&) {
         testing::writeBytes(stock, std::string(5000, 'x'));
     },
     {}, "不是本程序的数据表（文件内容已损坏）"},
};

class KeptConnectionTest : public RecordTableStoreTest, public ::testing::WithParamInterface<FileChange> {};

TEST_P(KeptConnectionTest, TheNextUseSeesWhatHappenedToTheFile) {
    fillStock({"A"});
    const auto spare = m_dataDir / "spare.edb";
    {
        RecordTableStore other(m_dataDir / "spare");
        auto use = other.openTable(tables::stockCards());
        ASSERT_TRUE(use.addRecord({"S", "spare", "n"}));
    }  // closed: its log folded into the file
    std::filesystem::rename(RecordTableStore(m_dataDir / "spare").pathOf(tables::stockCards()), spare);
    ASSERT_EQ(stockSecrets(), std::vector<std::string>{"s1"});
    { ASSERT_TRUE(store.openTable(tables::stockCards()).ok()); }  // the connection is kept now

    GetParam().apply(store.pathOf(tables::stockCards()), spare);
    auto use = store.openTable(tables::stockCards());
    const auto& expected = GetParam().secretsAfter;
    ASSERT_EQ(use.ok(), !expected.empty());
    if (expected.empty()) {
        const std::string failure = store.lastFailure();
        const std::string tail = GetParam().failure;
        ASSERT_GE(failure.size(), tail.size());
        EXPECT_EQ(failure.substr(failure.size() - tail.size()), tail);
        return;
    }
    std::vector<std::string> secrets;
    for (; use.currentSeq() != 0; use.skipRecord()) secrets.push_back(use.readField("宝贝卡密"));
    EXPECT_EQ(secrets, expected);
}

INSTANTIATE_TEST_SUITE_P(Changes, KeptConnectionTest, ::testing::ValuesIn(kFileChanges),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RecordTableStoreTest, FindFirstOnAnEmptyTableIsFalse) {
    auto use = store.openTable(tables::deliveredCards());
    ASSERT_TRUE(use.ok());
    EXPECT_EQ(use.recordCount(), 0);
    EXPECT_EQ(use.currentRecordNumber(), 0);
    EXPECT_FALSE(use.findFirst(Condition::fieldEquals("订单编号", "")));
    EXPECT_EQ(use.readField("订单编号"), "");
}

TEST_F(RecordTableStoreTest, WalksRecordsInTableOrder) {
    fillStock({"A", "B", "C"});
    auto use = store.openTable(tables::stockCards());
    ASSERT_EQ(use.recordCount(), 3);
    std::vector<std::string> seen;
    for (long long n = 1; n <= use.recordCount(); ++n) {
        EXPECT_EQ(use.currentRecordNumber(), n);
        seen.push_back(use.readField("宝贝名称") + use.readField("宝贝卡密") + use.readField("宝贝卡号"));
        use.skipRecord();
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"As1n1", "Bs2n2", "Cs3n3"}));
    use.goToRecord(2);
    EXPECT_EQ(use.readField("宝贝名称"), "B");
    use.goToRecord(4);
    EXPECT_EQ(use.readField("宝贝名称"), "");
    EXPECT_FALSE(use.modifyRecord({std::string("X")}));
}

TEST_F(RecordTableStoreTest, FindFirstSearchesFromTheCurrentRecordAndStaysWhenNotFound) {
    fillStock({"A", "B", "A", "C"});
    auto use = store.openTable(tables::stockCards());
    use.goToRecord(2);
    ASSERT_TRUE(use.findFirst(Condition::fieldEquals("宝贝名称", "A")));
    EXPECT_EQ(use.currentRecordNumber(), 3);
    EXPECT_TRUE(use.findFirst(Condition::fieldEquals("宝贝名称", "A")));  // the current record itself counts
    EXPECT_EQ(use.currentRecordNumber(), 3);
    EXPECT_FALSE(use.findFirst(Condition::fieldEquals("宝贝名称", "B")));
    EXPECT_EQ(use.currentRecordNumber(), 3);
    EXPECT_EQ(use.readField("宝贝卡密"), "s3");
    EXPECT_FALSE(use.findFirst(Condition::numberEquals(1)));
    EXPECT_TRUE(use.findFirst(Condition::numberEquals(4)));
    EXPECT_EQ(use.readField("宝贝名称"), "C");
}

TEST_F(RecordTableStoreTest, AddRecordLeavesMissingFieldsEmptyAndRefusesExtraValues) {
    auto use = store.openTable(tables::deliveredCards());
    ASSERT_TRUE(use.addRecord({"item", "order"}));
    EXPECT_EQ(use.readField("订单编号"), "order");
    EXPECT_EQ(use.readField("发货时间"), "");
    EXPECT_FALSE(use.addRecord(std::vector<std::string>(9, "x")));
    EXPECT_EQ(use.recordCount(), 1);
}

TEST_F(RecordTableStoreTest, ModifyRecordKeepsLeftOutFields) {
    fillStock({"A", "B"});
    auto use = store.openTable(tables::stockCards());
    use.goToRecord(2);
    ASSERT_TRUE(use.modifyRecord({std::string("Z")}));
    ASSERT_TRUE(use.modifyRecord({std::nullopt, std::nullopt, std::string("new")}));
    EXPECT_EQ(use.readField("宝贝名称"), "Z");
    EXPECT_EQ(use.readField("宝贝卡密"), "s2");
    EXPECT_EQ(use.readField("宝贝卡号"), "new");
    use.goToRecord(1);
    EXPECT_EQ(use.readField("宝贝名称"), "A");
}

TEST_F(RecordTableStoreTest, PurgeRemovesExactlyTheMarkedRecordsAndRenumbers) {
    fillStock({"A", "B", "C", "D", "E"});
    {
        auto use = store.openTable(tables::stockCards());
        // Marks by number (as the stock page does) and the current record.
        ASSERT_TRUE(use.markDeletedWhere(Condition::numberEquals(2)));
        ASSERT_TRUE(use.markDeletedWhere(Condition::numberEquals(4)));
        use.goToRecord(5);
        ASSERT_TRUE(use.markDeleted());
        EXPECT_EQ(use.recordCount(), 5);  // marked records keep their places until the purge
        use.goToRecord(3);
        ASSERT_TRUE(use.purgeDeleted());
        EXPECT_EQ(use.readField("宝贝名称"), "C");
        EXPECT_EQ(use.currentRecordNumber(), 2);
    }
    EXPECT_EQ(stockSecrets(), (std::vector<std::string>{"s1", "s3"}));
}

TEST_F(RecordTableStoreTest, MarkDeletedWhereMarksEveryMatchAndKeepsTheCurrentRecord) {
    fillStock({"A", "B", "A", "A "});
    auto use = store.openTable(tables::stockCards());
    use.goToRecord(2);
    ASSERT_TRUE(use.markDeletedWhere(Condition::fieldEquals("宝贝名称", "A")));
    EXPECT_EQ(use.currentRecordNumber(), 2);
    EXPECT_EQ(use.readField("宝贝名称"), "B");
    ASSERT_TRUE(use.purgeDeleted());
    EXPECT_EQ(stockSecrets(), (std::vector<std::string>{"s2", "s4"}));
}

TEST_F(RecordTableStoreTest, FieldNamesOfOtherTablesAreRefused) {
    fillStock({"A"});
    const std::string injected = "宝贝名称\" = \"宝贝名称\" OR 1=1 OR \"x";
    auto use = store.openTable(tables::stockCards());
    for (const std::string& field : {std::string("订单编号"), injected, std::string("seq"), std::string()}) {
        EXPECT_EQ(use.readField(field), "") << field;
        if (field.empty()) continue;  // an empty field is the record-number condition
        EXPECT_FALSE(use.findFirst(Condition::fieldEquals(field, "A"))) << field;
        EXPECT_FALSE(use.markDeletedWhere(Condition::fieldEquals(field, "A"))) << field;
    }
    EXPECT_TRUE(use.purgeDeleted());
    EXPECT_EQ(use.recordCount(), 1);
}

TEST_F(RecordTableStoreTest, ValuesAreStoredByteForByte) {
    const std::vector<std::string> values{"x'); DROP TABLE records; --", std::string("a\0b", 3), " 全角　空格 "};
    {
        auto use = store.openTable(tables::stockCards());
        ASSERT_TRUE(use.addRecord(values));
    }
    auto use = store.openTable(tables::stockCards());
    EXPECT_EQ(use.readField("宝贝名称"), values[0]);
    EXPECT_EQ(use.readField("宝贝卡密"), values[1]);
    EXPECT_EQ(use.readField("宝贝卡号"), values[2]);
    EXPECT_TRUE(use.findFirst(Condition::fieldEquals("宝贝卡密", values[1])));
    EXPECT_FALSE(use.findFirst(Condition::fieldEquals("宝贝卡密", "a")));
}

TEST_F(RecordTableStoreTest, SeqIsNeverHandedOutTwice) {
    fillStock({"A", "B"});
    long long lastSeq = 0;
    {
        auto use = store.openTable(tables::stockCards());
        use.goToRecord(2);
        lastSeq = use.currentSeq();
        ASSERT_TRUE(use.markDeleted());
        ASSERT_TRUE(use.purgeDeleted());
        ASSERT_TRUE(use.addRecord({"C"}));
        EXPECT_GT(use.currentSeq(), lastSeq);
    }
}

TEST_F(RecordTableStoreTest, UseHoldsTheStoreLockUntilItEnds) {
    auto held = std::make_unique<TableUse>(store.openTable(tables::stockCards()));
    const auto otherThreadCanLock = [&] {
        bool locked = false;
        std::thread other([&] {
            locked = store.lock().try_lock();
            if (locked) store.lock().unlock();
        });
        other.join();
        return locked;
    };
    EXPECT_FALSE(otherThreadCanLock());
    TableUse moved(std::move(*held));
    held.reset();
    EXPECT_FALSE(otherThreadCanLock());
    { TableUse gone(std::move(moved)); }
    EXPECT_TRUE(otherThreadCanLock());
}

TEST_F(RecordTableStoreTest, UsesFromTwoThreadsDoNotInterleave) {
    // Each thread adds a card and takes the first card of its own item; with
    // the lock every card added is taken exactly once.
    constexpr int kRounds = 50;
    std::vector<std::string> takenA, takenB;
    const auto work = [&](const std::string& item, std::vector<std::string>& taken) {
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_TRUE(addStockCard(store, {item, std::to_string(i), item + std::to_string(i)}));
            StockCard card;
            ASSERT_TRUE(takeStockCard(store, item, card));
            taken.push_back(card.cardSecret);
        }
    };
    std::thread a([&] { work("A", takenA); });
    std::thread b([&] { work("B", takenB); });
    a.join();
    b.join();
    ASSERT_EQ(takenA.size(), static_cast<std::size_t>(kRounds));
    for (int i = 0; i < kRounds; ++i) {
        EXPECT_EQ(takenA[static_cast<std::size_t>(i)], "A" + std::to_string(i));
        EXPECT_EQ(takenB[static_cast<std::size_t>(i)], "B" + std::to_string(i));
    }
    EXPECT_TRUE(stockSecrets().empty());
}

// The delivery path's lookups must be index searches, not scans, or they slow
// down with every card and record the seller keeps.
struct PlanCase {
    const TableSpec& (*table)();
    const char* query;
    const char* index;
};

class DeliveryPathPlanTest : public testing::StoreTest, public ::testing::WithParamInterface<PlanCase> {};

TEST_P(DeliveryPathPlanTest, UsesTheIndexWithoutSorting) {
    const auto& c = GetParam();
    { auto use = store.openTable(c.table()); }
    std::string plan;
    for (const auto& row : queryRows(store.pathOf(c.table()), std::string("EXPLAIN QUERY PLAN ") + c.query))
        plan += row + "\n";
    EXPECT_NE(plan.find(std::string("INDEX ") + c.index), std::string::npos) << plan;
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, DeliveryPathPlanTest,
    ::testing::Values(PlanCase{tables::stockCards,
                               "SELECT seq FROM records WHERE \"宝贝名称\" = 'A' AND deleted = 0 ORDER BY seq LIMIT 2",
                               "records_by_item"},
                      PlanCase{tables::deliveredCards, "SELECT 1 FROM records WHERE \"订单编号\" = '1' LIMIT 1",
                               "records_by_order"},
                      PlanCase{tables::monitoredItems,
                               "SELECT seq FROM records WHERE seq >= 1 AND \"宝贝名称\" = 'A' ORDER BY seq LIMIT 1",
                               "records_by_name"}));

TEST_F(RecordTableStoreTest, OlderTableGainsItsIndexes) {
    testing::execSql(store.pathOf(tables::stockCards()),
                     "CREATE TABLE records(seq INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0, "
                     "\"宝贝名称\" TEXT, \"宝贝卡密\" TEXT, \"宝贝卡号\" TEXT, extra TEXT);"
                     "INSERT INTO records(\"宝贝名称\", \"宝贝卡密\", \"宝贝卡号\") VALUES('A', 's', 'n');");
    EXPECT_EQ(countStockCards(store, "A"), 1);
    EXPECT_EQ(
        queryRows(store.pathOf(tables::stockCards()), "SELECT name FROM sqlite_master WHERE name = 'records_by_item'"),
        std::vector<std::string>{"records_by_item"});
}

TEST_F(RecordTableStoreTest, WaitsForAnotherProgramsShortWrite) {
    fillStock({"A"});
    // Another program (a command-line tool) holds the write lock for a moment.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(utf8OfPath(store.pathOf(tables::stockCards())).c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; INSERT INTO records(\"宝贝名称\") VALUES('B')", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    StockCard card;
    const bool taken = takeStockCard(store, "A", card);
    release.join();
    sqlite3_close(other);
    EXPECT_TRUE(taken);
    EXPECT_EQ(card.cardSecret, "s1");
    EXPECT_EQ(stockSecrets(), std::vector<std::string>{""});  // B's card, from the other program
}

}  // namespace
}  // namespace vartelo
