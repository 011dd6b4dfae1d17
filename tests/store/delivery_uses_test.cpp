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

// A records file whose states were kept per order number: each state carries
// over to its sub-order, and the order's records stay with it.
TEST_F(DeliveryUsesTest, StatesKeptPerOrderNumberCarryOverToSubOrders) {
    std::string sql = "CREATE TABLE records(seq INTEGER PRIMARY KEY AUTOINCREMENT, deleted INTEGER NOT NULL DEFAULT 0";
    for (const auto& f : tables::deliveredCards().fields) sql += ", \"" + f + "\" TEXT NOT NULL DEFAULT ''";
    sql += R"(); CREATE TABLE delivery_state("订单编号" TEXT PRIMARY KEY NOT NULL, state TEXT NOT NULL,
        orderId TEXT NOT NULL DEFAULT '', "宝贝名称" TEXT NOT NULL DEFAULT '', "买家旺旺" TEXT NOT NULL DEFAULT '',
        "购买数量" INTEGER NOT NULL DEFAULT 0);
        INSERT INTO records("宝贝名称", "订单编号", "买家旺旺", "购买数量", "已发卡密") VALUES
            ('A', 'T1', 'bob', '2', 's1'), ('A', 'T1', 'bob', '2', 's2'), ('B', 'T2', 'eve', '1', 's3'),
            ('C', 'T3', 'dan', '1', 's4');
        INSERT INTO delivery_state VALUES('T1', 'SendFailed', 'o1', 'A', 'bob', 2), ('T2', 'Sent', '', 'B', 'eve', 1);)";
    testing::execSql(store.pathOf(tables::deliveredCards()), sql);

    EXPECT_EQ(deliveryStateOf(store, "T1", "o1"), DeliveryState::SendFailed);
    // The trade's other sub-orders were never delivered by the older program.
    EXPECT_EQ(isUnitDeliveredChecked(store, "T1", "o2"), false);
    // A state without an order id, and records without any state, stand for
    // the whole order number.
    EXPECT_EQ(isUnitDeliveredChecked(store, "T2", "any"), true);
    EXPECT_EQ(isUnitDeliveredChecked(store, "T3", "any"), true);
    EXPECT_EQ(deliveryStateOf(store, "T3", "any"), DeliveryState::Confirmed);
    const auto unfinished = loadUnfinishedDeliveries(store).value();
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_EQ(unfinished[0].order.orderNumber, "T1");
    ASSERT_EQ(unfinished[0].records.size(), 2u);
    EXPECT_EQ(unfinished[0].records[1].cardSecret, "s2");
    EXPECT_EQ(unfinished[1].order.orderNumber, "T2");
    ASSERT_EQ(unfinished[1].records.size(), 1u);
    EXPECT_TRUE(noteResentByHand(store, "T1", "bob"));
    EXPECT_EQ(deliveryStateOf(store, "T1"), DeliveryState::Sent);
}

}  // namespace
}  // namespace vartelo
