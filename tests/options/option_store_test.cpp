// Files written before options existed: read as items, cards and records of
// no option, and given the option column on first use.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "store/item_options.h"
#include "store/record_table_store.h"
#include "store/tables.h"

namespace vartelo {
namespace {

class OptionStore : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("option-store-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    void exec(const std::filesystem::path& file, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    std::filesystem::path dir;
};

TEST_F(OptionStore, OlderFilesReadAsItemsWithoutOption) {
    exec(dir / "监控宝贝.edb",
         "CREATE TABLE records(seq INTEGER PRIMARY KEY AUTOINCREMENT, deleted INTEGER NOT NULL DEFAULT 0, "
         "\"宝贝名称\" TEXT NOT NULL DEFAULT '', \"宝贝备注\" TEXT NOT NULL DEFAULT '', "
         "\"限拍件数\" TEXT NOT NULL DEFAULT '', \"是否需要卡密信息\" TEXT NOT NULL DEFAULT '');"
         "INSERT INTO records(\"宝贝名称\", \"宝贝备注\", \"限拍件数\", \"是否需要卡密信息\") "
         "VALUES('旧宝贝', '备注', '0', '真');");
    exec(dir / "库存卡密.edb",
         "CREATE TABLE records(seq INTEGER PRIMARY KEY AUTOINCREMENT, deleted INTEGER NOT NULL DEFAULT 0, "
         "\"宝贝名称\" TEXT NOT NULL DEFAULT '', \"宝贝卡密\" TEXT NOT NULL DEFAULT '', "
         "\"宝贝卡号\" TEXT NOT NULL DEFAULT '');"
         "INSERT INTO records(\"宝贝名称\", \"宝贝卡密\", \"宝贝卡号\") VALUES('旧宝贝', 'S1', 'N1');");
    RecordTableStore store(dir);
    const auto items = loadMonitoredItems(store);
    ASSERT_TRUE(items) << store.lastFailure();
    ASSERT_EQ(items->size(), 1u);
    EXPECT_EQ((*items)[0].name, "旧宝贝");
    EXPECT_EQ((*items)[0].note, "备注");
    EXPECT_EQ((*items)[0].option, "");
    EXPECT_EQ(countStockCardsOfOption(store, "旧宝贝", "").value(), 1);

    // Giving the old item an option takes its cards along; its title's plain
    // item may then be added beside it.
    EXPECT_EQ(changeItemOption(store, 1, "旧宝贝", "月卡"), OptionChange::Done);
    EXPECT_EQ(countStockCardsOfOption(store, "旧宝贝", "月卡").value(), 1);
    EXPECT_FALSE(isItemMonitored(store, "旧宝贝", ""));
    ASSERT_TRUE(addMonitoredItem(store, "旧宝贝"));
    EXPECT_EQ(changeItemOption(store, 2, "旧宝贝", "月卡"), OptionChange::Taken);
    // Removing the option item leaves the plain item's stock alone, and the other way round.
    ASSERT_TRUE(addStockCard(store, StockCard{"旧宝贝", "N2", "S2"}));
    ASSERT_TRUE(removeMonitoredItems(store, {{1, "旧宝贝"}}));
    EXPECT_EQ(countStockCardsOfOption(store, "旧宝贝", "月卡").value(), 0);
    EXPECT_EQ(countStockCardsOfOption(store, "旧宝贝", "").value(), 1);
}

}  // namespace
}  // namespace vartelo
