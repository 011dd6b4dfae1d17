// The record-table operations on real table files.

#include <gtest/gtest.h>

#include <thread>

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
        EXPECT_EQ(queryRows(store.pathOf(*spec), "SELECT name FROM pragma_table_info('records') ORDER BY cid"),
                  expected)
            << spec->fileName;
    }
    EXPECT_TRUE(queryRows(store.pathOf(tables::stockCards()), "SELECT * FROM records").empty());
    EXPECT_EQ(queryRows(store.pathOf(tables::configEntries()), "SELECT \"配置名\", \"配置数据\" FROM records"),
              std::vector<std::string>{"阿里旺旺核心文件路径|"});
}

TEST_F(RecordTableStoreTest, ConfigurationEntryIsAddedOnlyWhenTheTableIsCreated) {
    { auto use = store.openTable(tables::configEntries()); }
    testing::execSql(store.pathOf(tables::configEntries()), "DELETE FROM records");
    { auto use = store.openTable(tables::configEntries()); }
    EXPECT_TRUE(queryRows(store.pathOf(tables::configEntries()), "SELECT * FROM records").empty());
}

TEST_F(RecordTableStoreTest, TablesUseRollbackJournal) {
    { auto use = store.openTable(tables::deliveredCards()); }
    EXPECT_EQ(queryRows(store.pathOf(tables::deliveredCards()), "PRAGMA journal_mode"),
              std::vector<std::string>{"delete"});
}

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

}  // namespace
}  // namespace vartelo
