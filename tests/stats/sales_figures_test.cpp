// The figures of the statistics page against a small table of deliveries
// counted by hand: sub-orders through the delivery transaction (with amounts),
// older records without amounts, two items, repeat buyers, the edges of the
// periods, and the problems the program wrote down.

#include "stats/sales_figures.h"

#include <gtest/gtest.h>

#include "health/problem_history.h"
#include "health/stock_alerts.h"
#include "held/held_store.h"
#include "held/hold_rules.h"
#include "store/clock.h"
#include "store/delivery_figures.h"
#include "store/tables.h"
#include "tests/store/temp_data_dir.h"

namespace vartelo::stats {
namespace {

const std::string A = "王者荣耀点券100", B = "腾讯视频VIP月卡", C = "网易一卡通—50元";
const std::tm kNow = makeLocalTime(2026, 12, 14, 15, 30, 0);
// The low-stock threshold of items without their own.
constexpr long long kDefaultThreshold = 1;

struct Delivered {
    std::string order, orderId, item, buyer;
    int quantity;
    std::string at;                // 发货时间
    std::optional<double> amount;  // nullopt: recorded the older way, without one
};

// Today is 2026-12-14; the last 7 days start on 12-08, the last 30 on 11-15.
const std::vector<Delivered> kDeliveries = {
    {"T1", "a", A, "甲", 2, "2026年12月14日9时5分3秒", 20.00},
    {"T2", "a", B, "乙", 1, "2026年12月14日10时", 15.50},
    {"T2", "b", A, "乙", 1, "2026年12月14日10时", 10.00},  // the same order, its other sub-order
    {"Y1", "a", A, "甲", 1, "2026年12月13日23时59分59秒", 10.00},
    {"W1", "", B, "丙", 2, "2026年12月8日", std::nullopt},  // two records, the older way
    {"M1", "a", A, "丁", 3, "2026年11月15日0时0分1秒", 30.00},
    {"E1", "", A, "戊", 1, "2026年11月14日23时59分59秒", std::nullopt},  // a day too old for 30
    {"F1", "", A, "甲", 1, "2026年12月15日1时", std::nullopt},           // tomorrow's counts nowhere
};

class SalesFiguresTest : public testing::StoreTest {
protected:
    void SetUp() override {
        for (const auto& item : {A, B, C}) ASSERT_TRUE(addMonitoredItem(store, item));
        ASSERT_TRUE(writeStockThreshold(store, C, 5));
        std::vector<StockCard> stock;
        for (int i = 0; i < 9; ++i) stock.push_back({A, "A-" + std::to_string(i), "a"});
        for (int i = 0; i < 2; ++i) stock.push_back({B, "B-" + std::to_string(i), "b"});
        for (int i = 0; i < 5; ++i) stock.push_back({C, "C-" + std::to_string(i), "c"});
        ASSERT_TRUE(addStockCards(store, stock));
        for (const auto& d : kDeliveries) {
            if (d.amount) {
                std::vector<StockCard> cards;
                ASSERT_EQ(
                    takeAndRecord(store, {d.item, d.order, d.buyer, d.quantity, d.orderId, d.amount}, d.at, cards),
                    TakeResult::Done);
            } else {
                for (int i = 0; i < d.quantity; ++i)
                    ASSERT_TRUE(recordDelivery(store, {d.item, d.order, d.buyer, d.quantity, "K", "S", "", d.at}));
            }
        }
        StockCard taken;
        ASSERT_TRUE(takeStockCard(store, C, taken));  // C: 4 left, at or below its own 5
        // The history the program keeps, and the log beside it with lines
        // that read like beginnings: only the history counts.
        testing::writeBytes(logDir() / kProblemHistoryFile,
                            "2026-12-14 08:00:00 0\n"
                            "2026-12-14 11:00:00 4\n"
                            "2026-12-14 11:00");  // cut short by a crash
        testing::writeBytes(logDir() / "problems.1.txt",
                            "2026-11-14 23:00:00 1\n"
                            "2026-11-20 07:00:00 1\n"
                            "2026-12-13 22:00:00 5\n");
        testing::writeBytes(logDir() / "vartelo.log",
                            "2026-12-14 08:00:00 [问题] 问题开始：登录失效，请重新登录淘宝\n"
                            "2026-12-14 08:10:00 [问题] 问题解除：登录已恢复\n"
                            "2026-12-14 09:00:00 [问题] 问题开始：无法连接淘宝：超时\n");
    }
    std::filesystem::path logDir() const { return m_root / "log"; }
};

TEST_F(SalesFiguresTest, PeriodsMatchTheHandCount) {
    const auto figures = loadSalesFigures(store, kNow, logDir(), kDefaultThreshold);
    ASSERT_TRUE(figures);
    struct Expected {
        const char* caption;
        long long orders, cards, buyers, problems;
        std::optional<long long> amountCents;
        long long withoutAmount;
    };
    const Expected expected[] = {
        {"今日", 2, 4, 2, 2, 4550, 0},
        {"昨日", 1, 1, 1, 1, 1000, 0},
        {"近7日", 4, 7, 3, 3, 5550, 1},
        {"近30日", 5, 10, 4, 4, 8550, 1},
    };
    ASSERT_EQ(figures->periods.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& p = figures->periods[i];
        const auto& e = expected[i];
        SCOPED_TRACE(e.caption);
        EXPECT_STREQ(p.caption, e.caption);
        EXPECT_EQ(p.orders, e.orders);
        EXPECT_EQ(p.cards, e.cards);
        EXPECT_EQ(p.buyers, e.buyers);
        EXPECT_EQ(p.problems, e.problems);
        EXPECT_EQ(p.amountCents, e.amountCents);
        EXPECT_EQ(p.ordersWithoutAmount, e.withoutAmount);
    }
}

// Held orders count on the day they were held; releases and refusals on the
// day the seller decided.
TEST_F(SalesFiguresTest, HeldReleasedAndRefusedCountPerPeriod) {
    auto hold = [this](const std::string& order, const std::string& at) {
        ASSERT_TRUE(holdOrder(store, {order, "a", A, "甲", 1, 1000, {holdReason::overLimit}}, at));
    };
    hold("H1", "2026-12-14 00:00:00");
    hold("H2", "2026-12-13 23:59:59");
    hold("H3", "2026-12-08 12:00:00");
    hold("H4", "2026-11-14 23:59:59");  // a day too old for 30
    ASSERT_EQ(decideHeld(store, "H2", std::nullopt, HeldState::Released, "2026-12-14 09:00:00").decided, 1);
    ASSERT_EQ(decideHeld(store, "H3", std::nullopt, HeldState::Refused, "2026-12-13 10:00:00").decided, 1);
    ASSERT_EQ(decideHeld(store, "H4", std::nullopt, HeldState::Refused, "2026-12-15 10:00:00").decided, 1);
    const auto figures = loadSalesFigures(store, kNow, logDir(), kDefaultThreshold);
    ASSERT_TRUE(figures);
    const long long expected[][3] = {{1, 1, 0}, {1, 0, 1}, {3, 1, 1}, {3, 1, 1}};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& p = figures->periods[i];
        SCOPED_TRACE(p.caption);
        EXPECT_EQ(p.held, expected[i][0]);
        EXPECT_EQ(p.released, expected[i][1]);
        EXPECT_EQ(p.refused, expected[i][2]);
    }
}

TEST_F(SalesFiguresTest, ChartCountsOrdersPerDayAndItem) {
    const auto figures = loadSalesFigures(store, kNow, {}, kDefaultThreshold);
    ASSERT_TRUE(figures);
    ASSERT_EQ(figures->days.size(), 30u);
    EXPECT_EQ(figures->days.front(), "2026-11-15");
    EXPECT_EQ(figures->days.back(), "2026-12-14");
    std::map<std::string, std::map<std::string, long long>> nonZero;
    for (const auto& item : figures->ordersByItem)
        for (std::size_t day = 0; day < item.perDay.size(); ++day)
            if (item.perDay[day]) nonZero[item.item][figures->days[day]] = item.perDay[day];
    const std::map<std::string, std::map<std::string, long long>> expected = {
        {A, {{"2026-11-15", 1}, {"2026-12-13", 1}, {"2026-12-14", 2}}},
        {B, {{"2026-12-08", 1}, {"2026-12-14", 1}}},
    };
    EXPECT_EQ(nonZero, expected);
    for (const auto& p : figures->periods) EXPECT_EQ(p.problems, 0) << "no log directory given";
}

TEST_F(SalesFiguresTest, StockLastsAtTheWeeksRate) {
    const auto figures = loadSalesFigures(store, kNow, {}, kDefaultThreshold);
    ASSERT_TRUE(figures);
    ASSERT_EQ(figures->stock.size(), 3u);
    // Low as the status bar counts it: at or below the item's own threshold,
    // else the default (1 here), whatever the days left.
    const auto& a = figures->stock[0];  // 2 left, 4 sold: 3.5 days
    EXPECT_EQ(a.item, A);
    EXPECT_EQ(a.stock, 2);
    EXPECT_EQ(a.soldLastWeek, 4);
    ASSERT_TRUE(a.daysLeft);
    EXPECT_DOUBLE_EQ(*a.daysLeft, 3.5);
    EXPECT_FALSE(a.low);
    const auto& b = figures->stock[1];  // 1 left, 3 sold: 2.3 days; at the default
    EXPECT_EQ(b.stock, 1);
    EXPECT_EQ(b.soldLastWeek, 3);
    EXPECT_TRUE(b.low);
    const auto& c = figures->stock[2];  // nothing sold; 4 left, its own threshold 5
    EXPECT_EQ(c.stock, 4);
    EXPECT_FALSE(c.daysLeft);
    EXPECT_TRUE(c.low);
}

// A file from before amounts and times were kept: the units gain both columns
// once, take the time of their first record, and an order number whose records
// no unit owns gets one; orders and cards count, amounts do not.
TEST(SalesFiguresUpgrade, OlderFilesGainTimesOnce) {
    const auto root = testing::makeTempDir();
    {
        RecordTableStore store(root);
        ASSERT_TRUE(loadDeliveryRecords(store));
    }
    const auto file = RecordTableStore(root).pathOf(tables::deliveredCards());
    testing::execSql(file, R"(DROP INDEX delivery_units_by_time;
        ALTER TABLE delivery_units DROP COLUMN amountCents; ALTER TABLE delivery_units DROP COLUMN deliveredTime;
        INSERT INTO records("宝贝名称", "订单编号", "买家旺旺", "购买数量", "发货时间") VALUES
            ('A', 'U1', '甲', '1', '2026年12月14日8时'), ('A', 'L1', '乙', '2', '2026年12月13日9时1分'),
            ('A', 'L1', '乙', '2', '2026年12月13日9时1分'), ('A', 'X1', '丙', '1', '不是时间');
        INSERT INTO delivery_units("订单编号", orderId, state, "宝贝名称", "买家旺旺", "购买数量", firstSeq, lastSeq)
            VALUES('U1', 'a', 'Confirmed', 'A', '甲', 1, 1, 1);)");
    RecordTableStore store(root);
    for (int open = 0; open < 2; ++open) {
        const auto reads = readDeliveryFigures(store, {{"2026-12-13", "2026-12-14"}, {"2026-12-14", "2026-12-15"}},
                                               {"2026-12-13", "2026-12-15"}, {"2026-12-13", "2026-12-15"});
        ASSERT_TRUE(reads);
        EXPECT_EQ(reads->totals[0].orders, 1);
        EXPECT_EQ(reads->totals[0].cards, 2);
        EXPECT_EQ(reads->totals[1].orders, 1);
        EXPECT_EQ(reads->totals[1].unitsWithAmount, 0);
    }
    EXPECT_EQ(testing::queryRows(file,
                                 "SELECT \"订单编号\" || '|' || orderId || '|' || ifnull(deliveredTime, '-') "
                                 "FROM delivery_units ORDER BY \"订单编号\""),
              (std::vector<std::string>{"L1||2026-12-13 09:01:00", "U1|a|2026-12-14 08:00:00", "X1||-"}));
    // The legacy order numbers now have a state, the one they had before.
    EXPECT_EQ(deliveryStateOf(store, "L1"), DeliveryState::Confirmed);
    EXPECT_EQ(isUnitDeliveredChecked(store, "L1", "any"), true);
    // A file that has the columns but lost its index opens as before.
    testing::execSql(file, "DROP INDEX delivery_units_by_time");
    EXPECT_TRUE(loadDeliveryRecords(store));
    EXPECT_EQ(testing::queryRows(file, "SELECT count(*) FROM delivery_units"), std::vector<std::string>{"3"});
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace vartelo::stats
