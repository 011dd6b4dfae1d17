// Per-item settings kept beside the item records.

#include "store/item_settings.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

class ItemSettingsTest : public testing::StoreTest {};

TEST_F(ItemSettingsTest, SettingsFollowTheItemAndItsOption) {
    ASSERT_TRUE(writeItemSetting(store, "点券", "", itemkeys::minUnitPrice, "9.50"));
    ASSERT_TRUE(writeItemSetting(store, "点券", "680点", itemkeys::minUnitPrice, "60"));
    ASSERT_TRUE(writeItemSetting(store, "点券", "680点", itemkeys::minUnitPrice, "65"));  // replaces
    ASSERT_TRUE(writeItemSetting(store, "月卡", "", itemkeys::deliveryTemplate, "x"));

    EXPECT_EQ(readItemSettings(store, "点券").value().at(itemkeys::minUnitPrice), "9.50");
    EXPECT_EQ(readItemSettings(store, "点券", "680点").value().at(itemkeys::minUnitPrice), "65");
    // Names are compared byte for byte, as everywhere.
    EXPECT_TRUE(readItemSettings(store, "点券 ").value().empty());

    ASSERT_TRUE(renameItemSettings(store, "点券", "王者点券"));
    EXPECT_TRUE(readItemSettings(store, "点券").value().empty());
    EXPECT_EQ(readItemSettings(store, "王者点券", "680点").value().at(itemkeys::minUnitPrice), "65");

    ASSERT_TRUE(writeItemSetting(store, "王者点券", "", itemkeys::minUnitPrice, ""));  // empty clears
    EXPECT_EQ(readItemSettings(store, "王者点券").value().count(itemkeys::minUnitPrice), 0u);

    ASSERT_TRUE(removeItemSettings(store, {"王者点券"}));
    const auto all = loadItemSettings(store).value();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].item, "月卡");
    EXPECT_EQ(all[0].key, itemkeys::deliveryTemplate);
}

TEST_F(ItemSettingsTest, AnOlderFileGainsTheTableAndKeepsItsItems) {
    ASSERT_TRUE(addMonitoredItem(store, "旧宝贝"));
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(utf8OfPath(store.pathOf(tables::monitoredItems())).c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE item_settings", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    RecordTableStore reopened(m_dataDir);
    ASSERT_TRUE(writeItemSetting(reopened, "旧宝贝", "", itemkeys::minUnitPrice, "1"));
    EXPECT_EQ(readItemSettings(reopened, "旧宝贝").value().at(itemkeys::minUnitPrice), "1");
    EXPECT_EQ(loadMonitoredItems(reopened).value().size(), 1u);
}

}  // namespace
}  // namespace vartelo
