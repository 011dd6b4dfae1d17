// The plain uses of 已发卡密.edb and the delivery states kept beside it.

#include <gtest/gtest.h>

#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

using DeliveryUsesTest = testing::StoreTest;

TEST_F(DeliveryUsesTest, NoOrderIsDeliveredWhileTheTableIsEmpty) {
    EXPECT_EQ(isOrderDeliveredChecked(store, "1001"), false);
    EXPECT_FALSE(isOrderDelivered(store, ""));
}

TEST_F(DeliveryUsesTest, RecordedOrderIsDeliveredAndReadsBackInFieldOrder) {
    const DeliveryRecord r{"宝贝", "1001", "买家", 2, "卡号1", "卡密1", "", "2013年7月9日10时5分3秒"};
    ASSERT_TRUE(recordDelivery(store, r));
    ASSERT_TRUE(recordDelivery(store, {"宝贝", "1001", "买家", 2, "卡号2", "卡密2", "", "2013年7月9日"}));
    EXPECT_TRUE(isOrderDelivered(store, "1001"));
    EXPECT_FALSE(isOrderDelivered(store, "1001 "));
    EXPECT_FALSE(isOrderDelivered(store, "100"));
    const auto records = loadDeliveryRecords(store).value();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(fieldsOf(records[0]), fieldsOf(r));
    EXPECT_EQ(records[1].cardSecret, "卡密2");
    EXPECT_EQ(testing::queryRows(store.pathOf(tables::deliveredCards()),
                                 "SELECT \"购买数量\" FROM records WHERE \"已发卡号\" = '卡号1'"),
              std::vector<std::string>{"2"});
}

TEST_F(DeliveryUsesTest, OrdersWithoutStateCountAsConfirmed) {
    ASSERT_TRUE(recordDelivery(store, {"A", "1001", "b", 1, "n", "s", "", "t"}));
    EXPECT_EQ(deliveryStateOf(store, "1001"), DeliveryState::Confirmed);
    EXPECT_EQ(deliveryStateOf(store, "9999"), std::nullopt);
    EXPECT_TRUE(loadUnfinishedDeliveries(store).value().empty());
}

TEST_F(DeliveryUsesTest, StateOfAnOlderOrderCanBeSetFromItsRecords) {
    ASSERT_TRUE(recordDelivery(store, {"A", "1001", "buyer", 3, "n", "s", "", "t"}));
    ASSERT_TRUE(setDeliveryState(store, "1001", DeliveryState::SendFailed));
    const auto unfinished = loadUnfinishedDeliveries(store).value();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].state, DeliveryState::SendFailed);
    EXPECT_EQ(unfinished[0].order.itemName, "A");
    EXPECT_EQ(unfinished[0].order.buyerNick, "buyer");
    EXPECT_EQ(unfinished[0].order.quantity, 3);
    EXPECT_EQ(unfinished[0].order.orderId, "");
    EXPECT_FALSE(setDeliveryState(store, "2002", DeliveryState::Sent));  // never delivered
    EXPECT_EQ(deliveryStateOf(store, "2002"), std::nullopt);
}

TEST_F(DeliveryUsesTest, StateNamesAreStable) {
    EXPECT_STREQ(deliveryStateName(DeliveryState::Recorded), "Recorded");
    EXPECT_STREQ(deliveryStateName(DeliveryState::Sent), "Sent");
    EXPECT_STREQ(deliveryStateName(DeliveryState::SendFailed), "SendFailed");
    EXPECT_STREQ(deliveryStateName(DeliveryState::Confirmed), "Confirmed");
}

TEST_F(DeliveryUsesTest, OlderRecordsFileGainsTheStateTable) {
    // A records file made before states were kept: only `records`.
    std::string sql = "CREATE TABLE records(seq INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0";
    for (const auto& f : tables::deliveredCards().fields) sql += ", \"" + f + "\" TEXT";
    sql += "); INSERT INTO records(\"订单编号\", \"购买数量\") VALUES('1001', '1');";
    testing::execSql(store.pathOf(tables::deliveredCards()), sql);
    EXPECT_TRUE(isOrderDelivered(store, "1001"));
    EXPECT_EQ(deliveryStateOf(store, "1001"), DeliveryState::Confirmed);
    ASSERT_TRUE(setDeliveryState(store, "1001", DeliveryState::Sent));
    EXPECT_EQ(deliveryStateOf(store, "1001"), DeliveryState::Sent);
}

}  // namespace
}  // namespace vartelo
