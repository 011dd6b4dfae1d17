// The take that moves an order's cards from 库存卡密.edb into 已发卡密.edb, one
// commit per file: whatever stops it in between, every card ends in the stock
// or in the records of the sub-order it was taken for, once.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "store/sqlite_db.h"
#include "store/tables.h"
#include "temp_data_dir.h"

namespace vartelo {
namespace {

using testing::queryRows;

class TakeAndRecordTest : public testing::StoreTest {
protected:
    void addCards(const std::string& item, const std::vector<std::string>& secrets) {
        std::vector<StockCard> cards;
        for (const auto& s : secrets) cards.push_back({item, "no-" + s, s});
        ASSERT_TRUE(addStockCards(store, cards));
    }
    std::vector<std::string> stockSecrets() {
        return queryRows(store.pathOf(tables::stockCards()), "SELECT \"宝贝卡密\" FROM records ORDER BY seq");
    }
    std::vector<std::string> recordRows() {
        return queryRows(store.pathOf(tables::deliveredCards()),
                         "SELECT \"宝贝名称\", \"订单编号\", \"买家旺旺\", \"购买数量\", \"已发卡号\", \"已发卡密\", "
                         "\"已发备注\", \"发货时间\" FROM records ORDER BY seq");
    }
    // Both files' content, to show that nothing changed at all.
    std::pair<std::vector<std::string>, std::vector<std::string>> snapshot() {
        return {testing::tableContent(store.pathOf(tables::stockCards())),
                testing::tableContent(store.pathOf(tables::deliveredCards()))};
    }
    // Only the tables and their logs: no rollback or super-journal left over.
    void expectNoJournalLeft() {
        for (const auto& entry : std::filesystem::directory_iterator(m_dataDir)) {
            const std::string name = entry.path().filename().string();
            const bool ours = name.ends_with(".edb") || name.ends_with(".edb-wal") || name.ends_with(".edb-shm");
            EXPECT_TRUE(ours) << entry.path();
        }
    }
    std::vector<std::string> setAsideSecrets() {
        return queryRows(store.pathOf(tables::stockCards()), "SELECT \"宝贝卡密\" FROM taken_cards ORDER BY seq");
    }
    OrderToRecord order(std::string number, int quantity, std::string item = "A") {
        std::string id = "id-" + number;
        return {std::move(item), std::move(number), "buyer", quantity, std::move(id)};
    }
};

TEST_F(TakeAndRecordTest, TakesTheFirstCardsInTableOrderAndRecordsEach) {
    addCards("A", {"a1"});
    addCards("B", {"b1"});
    addCards("A", {"a2", "a3"});
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, order("1001", 2), "2013年7月9日", cards), TakeResult::Done);
    ASSERT_EQ(cards.size(), 2u);
    EXPECT_EQ(cards[0].cardSecret, "a1");
    EXPECT_EQ(cards[0].cardNumber, "no-a1");
    EXPECT_EQ(cards[1].cardSecret, "a2");
    EXPECT_EQ(stockSecrets(), (std::vector<std::string>{"b1", "a3"}));
    EXPECT_EQ(recordRows(), (std::vector<std::string>{"A|1001|buyer|2|no-a1|a1||2013年7月9日",
                                                      "A|1001|buyer|2|no-a2|a2||2013年7月9日"}));
    EXPECT_TRUE(isOrderDelivered(store, "1001"));
    EXPECT_EQ(deliveryStateOf(store, "1001"), DeliveryState::Recorded);
    expectNoJournalLeft();
}

TEST_F(TakeAndRecordTest, ShortStockChangesNothing) {
    addCards("A", {"a1", "a2"});
    addCards("B", {"b1", "b2", "b3"});
    { auto use = store.openTable(tables::deliveredCards()); }
    const auto before = snapshot();
    std::vector<StockCard> cards{{"x", "y", "z"}};
    EXPECT_EQ(takeAndRecord(store, order("1001", 3), "t", cards), TakeResult::ShortOfStock);
    EXPECT_EQ(cards.size(), 1u);  // the caller's list is left as it was
    EXPECT_EQ(snapshot(), before);
    EXPECT_FALSE(isOrderDelivered(store, "1001"));
}

TEST_F(TakeAndRecordTest, QuantityBelowOneGivesNothingAndChangesNothing) {
    addCards("A", {"a1"});
    { auto use = store.openTable(tables::deliveredCards()); }
    const auto before = snapshot();
    std::vector<StockCard> cards;
    for (int quantity : {0, -1}) {
        EXPECT_EQ(takeAndRecord(store, order("1001", quantity), "t", cards), TakeResult::ShortOfStock);
        EXPECT_TRUE(cards.empty());
    }
    EXPECT_EQ(snapshot(), before);
}

TEST_F(TakeAndRecordTest, AnOrderIsRecordedOnlyOnce) {
    addCards("A", {"a1", "a2"});
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, order("1001", 1), "t", cards), TakeResult::Done);
    const auto stockBefore = stockSecrets();
    const auto recordsBefore = recordRows();
    std::vector<StockCard> again;
    EXPECT_EQ(takeAndRecord(store, order("1001", 1), "t", again), TakeResult::AlreadyDelivered);
    EXPECT_TRUE(again.empty());
    EXPECT_EQ(stockSecrets(), stockBefore);
    EXPECT_EQ(recordRows(), recordsBefore);
    // An order recorded card by card (older data) counts too.
    ASSERT_TRUE(recordDelivery(store, {"A", "2002", "b", 1, "n", "s", "", "t"}));
    EXPECT_EQ(takeAndRecord(store, order("2002", 1), "t", again), TakeResult::AlreadyDelivered);
    EXPECT_EQ(stockSecrets(), std::vector<std::string>{"a2"});
}

TEST_F(TakeAndRecordTest, SecondOrderOfTheSameItemTakesTheCardsBehind) {
    addCards("A", {"a1", "a2", "a3"});
    std::vector<StockCard> first, second;
    ASSERT_EQ(takeAndRecord(store, order("1", 1), "t", first), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(store, order("2", 2), "t", second), TakeResult::Done);
    EXPECT_EQ(first[0].cardSecret, "a1");
    EXPECT_EQ(second[0].cardSecret, "a2");
    EXPECT_EQ(second[1].cardSecret, "a3");
    EXPECT_TRUE(stockSecrets().empty());
}

TEST_F(TakeAndRecordTest, StatesMoveOnAndUnfinishedOrdersComeBackWithTheirCards) {
    addCards("A", {"a1", "a2", "a3", "a4"});
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, order("1", 2), "t1", cards), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(store, order("2", 1), "t2", cards), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(store, order("3", 1), "t3", cards), TakeResult::Done);
    ASSERT_TRUE(setDeliveryState(store, "2", DeliveryState::Confirmed));
    ASSERT_TRUE(setDeliveryState(store, "3", DeliveryState::SendFailed));
    const auto unfinished = loadUnfinishedDeliveries(store).value();
    ASSERT_EQ(unfinished.size(), 2u);
    EXPECT_EQ(unfinished[0].order.orderNumber, "1");
    EXPECT_EQ(unfinished[0].order.orderId, "id-1");
    EXPECT_EQ(unfinished[0].order.quantity, 2);
    EXPECT_EQ(unfinished[0].state, DeliveryState::Recorded);
    ASSERT_EQ(unfinished[0].records.size(), 2u);
    EXPECT_EQ(unfinished[0].records[0].cardSecret, "a1");
    EXPECT_EQ(unfinished[0].records[1].cardSecret, "a2");
    EXPECT_EQ(unfinished[1].order.orderNumber, "3");
    EXPECT_EQ(unfinished[1].state, DeliveryState::SendFailed);
    ASSERT_TRUE(setDeliveryState(store, "1", DeliveryState::Sent));
    EXPECT_EQ(deliveryStateOf(store, "1"), DeliveryState::Sent);
    EXPECT_EQ(deliveryStateOf(store, "2"), DeliveryState::Confirmed);
}

// A cart checkout: one order number, one order id per item. Each sub-order is
// delivered, and keeps its state and its records, on its own.
TEST_F(TakeAndRecordTest, SubOrdersOfOneTradeAreDeliveredAndTrackedEachOnItsOwn) {
    addCards("A", {"a1"});
    addCards("B", {"b1", "b2"});
    std::vector<StockCard> first, second, again;
    ASSERT_EQ(takeAndRecord(store, {"A", "T1", "buyer", 1, "1"}, "t", first), TakeResult::Done);
    EXPECT_EQ(isUnitDeliveredChecked(store, "T1", "1"), true);
    EXPECT_EQ(isUnitDeliveredChecked(store, "T1", "2"), false);
    ASSERT_EQ(takeAndRecord(store, {"B", "T1", "buyer", 2, "2"}, "t", second), TakeResult::Done);
    EXPECT_EQ(takeAndRecord(store, {"B", "T1", "buyer", 2, "2"}, "t", again), TakeResult::AlreadyDelivered);
    ASSERT_EQ(second.size(), 2u);

    ASSERT_TRUE(setDeliveryState(store, "T1", "1", DeliveryState::Confirmed));
    EXPECT_EQ(deliveryStateOf(store, "T1", "1"), DeliveryState::Confirmed);
    EXPECT_EQ(deliveryStateOf(store, "T1", "2"), DeliveryState::Recorded);
    EXPECT_EQ(deliveryStateOf(store, "T1"), DeliveryState::Recorded);  // not finished as a whole
    EXPECT_FALSE(setDeliveryState(store, "T1", "3", DeliveryState::Sent));

    const auto unfinished = loadUnfinishedDeliveries(store).value();
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].order.orderId, "2");
    EXPECT_EQ(unfinished[0].order.itemName, "B");
    ASSERT_EQ(unfinished[0].records.size(), 2u);  // only this sub-order's cards
    EXPECT_EQ(unfinished[0].records[0].cardSecret, "b1");
    EXPECT_EQ(unfinished[0].records[1].cardSecret, "b2");
    // Each record names its row, so a list of all records can find it.
    const auto all = loadDeliveryRecords(store).value();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(unfinished[0].records[0].seq, all[1].seq);
    EXPECT_EQ(unfinished[0].records[1].seq, all[2].seq);
    EXPECT_NE(all[0].seq, all[1].seq);
}

// A resend from the records grid that reached the buyer finishes the send of
// the order's failed sub-orders of that buyer, and nothing else.
TEST_F(TakeAndRecordTest, ResendByHandMovesOnlyThatBuyersFailedSubOrdersToSent) {
    addCards("A", {"a1", "a2", "a3", "a4"});
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, {"A", "T1", "bob", 1, "1"}, "t", cards), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(store, {"A", "T1", "bob", 1, "2"}, "t", cards), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(store, {"A", "T1", "bob", 1, "3"}, "t", cards), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(store, {"A", "T2", "carol", 1, "1"}, "t", cards), TakeResult::Done);
    ASSERT_TRUE(setDeliveryState(store, "T1", "1", DeliveryState::SendFailed));
    ASSERT_TRUE(setDeliveryState(store, "T1", "2", DeliveryState::SendFailed));
    ASSERT_TRUE(setDeliveryState(store, "T2", "1", DeliveryState::SendFailed));
    // T1/3 stays Recorded: a pass may be sending it right now.

    EXPECT_FALSE(noteResentByHand(store, "T1", "carol"));
    EXPECT_FALSE(noteResentByHand(store, "T9", "bob"));
    EXPECT_TRUE(noteResentByHand(store, "T1", "bob"));
    EXPECT_EQ(deliveryStateOf(store, "T1", "1"), DeliveryState::Sent);
    EXPECT_EQ(deliveryStateOf(store, "T1", "2"), DeliveryState::Sent);
    EXPECT_EQ(deliveryStateOf(store, "T1", "3"), DeliveryState::Recorded);
    EXPECT_EQ(deliveryStateOf(store, "T2", "1"), DeliveryState::SendFailed);
    EXPECT_FALSE(noteResentByHand(store, "T1", "bob"));  // nothing left to move
}

TEST_F(TakeAndRecordTest, TablesWithARollbackJournalAreMovedToTheLog) {
    {
        // Files of an older version, closed: no log beside them.
        RecordTableStore older(m_dataDir);
        ASSERT_TRUE(addStockCards(older, {{"A", "no-a1", "a1"}}));
        auto use = older.openTable(tables::deliveredCards());
    }
    for (const auto* spec : {&tables::stockCards(), &tables::deliveredCards()})
        testing::execSql(store.pathOf(*spec), "PRAGMA journal_mode=DELETE");
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, order("1001", 1), "t", cards), TakeResult::Done);
    for (const auto* spec : {&tables::stockCards(), &tables::deliveredCards()})
        EXPECT_EQ(queryRows(store.pathOf(*spec), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
    EXPECT_EQ(recordRows().size(), 1u);
    expectNoJournalLeft();
}

// A failure in either commit (the first moves the cards aside in the stock's
// file, the second writes the records): the take fails, nothing is given to
// anyone, and once the failure is gone the same cards end with this sub-order
// or, when the stock's commit failed, are still in the stock for the next.
struct FailurePoint {
    const char* label;
    bool onStock;  // trigger goes into 库存卡密.edb, else 已发卡密.edb
    const char* trigger;
};

const FailurePoint kFailurePoints[] = {
    {"second_record", false,
     "CREATE TRIGGER fail BEFORE INSERT ON records WHEN NEW.\"已发卡密\" = 'a2' "
     "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
    {"second_removal", true,
     "CREATE TRIGGER fail BEFORE DELETE ON records WHEN OLD.\"宝贝卡密\" = 'a2' "
     "BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
    {"state", false, "CREATE TRIGGER fail BEFORE INSERT ON delivery_units BEGIN SELECT RAISE(ABORT, 'disk gone'); END"},
};

class TakeAndRecordFailureTest : public TakeAndRecordTest, public ::testing::WithParamInterface<FailurePoint> {};

TEST_P(TakeAndRecordFailureTest, NoCardIsLostOrGivenToAnotherOrder) {
    addCards("A", {"a1", "a2", "a3"});
    { auto use = store.openTable(tables::deliveredCards()); }
    const auto& point = GetParam();
    const auto failing = store.pathOf(point.onStock ? tables::stockCards() : tables::deliveredCards());
    testing::execSql(failing, point.trigger);
    std::vector<StockCard> cards;
    EXPECT_EQ(takeAndRecord(store, order("1001", 2), "t", cards), TakeResult::TableError);
    EXPECT_TRUE(cards.empty());
    EXPECT_TRUE(recordRows().empty());
    EXPECT_FALSE(isOrderDelivered(store, "1001"));
    if (point.onStock) {
        EXPECT_EQ(stockSecrets(), (std::vector<std::string>{"a1", "a2", "a3"}));
        EXPECT_TRUE(setAsideSecrets().empty());
    } else {
        EXPECT_EQ(stockSecrets(), std::vector<std::string>{"a3"});
        EXPECT_EQ(setAsideSecrets(), (std::vector<std::string>{"a1", "a2"}));
        // Still failing: tried again, still nothing recorded, nothing lost.
        EXPECT_FALSE(finishSetAsideCards(store));
        EXPECT_EQ(setAsideSecrets(), (std::vector<std::string>{"a1", "a2"}));
    }

    testing::execSql(failing, "DROP TRIGGER fail");
    ASSERT_EQ(takeAndRecord(store, order("1002", 1), "t", cards), TakeResult::Done);
    if (point.onStock) {
        EXPECT_EQ(recordRows(), std::vector<std::string>{"A|1002|buyer|1|no-a1|a1||t"});
        EXPECT_EQ(stockSecrets(), (std::vector<std::string>{"a2", "a3"}));
    } else {
        EXPECT_EQ(recordRows(), (std::vector<std::string>{"A|1001|buyer|2|no-a1|a1||t", "A|1001|buyer|2|no-a2|a2||t",
                                                          "A|1002|buyer|1|no-a3|a3||t"}));
        EXPECT_EQ(deliveryStateOf(store, "1001", "id-1001"), DeliveryState::Recorded);
        EXPECT_TRUE(stockSecrets().empty());
    }
    expectNoJournalLeft();
}

INSTANTIATE_TEST_SUITE_P(Points, TakeAndRecordFailureTest, ::testing::ValuesIn(kFailurePoints),
                         [](const auto& info) { return std::string(info.param.label); });

#ifndef _WIN32
// The process is killed at random moments while it delivers order after
// order; after each kill every card is in the stock or in exactly one record,
// and every recorded order has all its records and its state.
TEST_F(TakeAndRecordTest, KilledAtAnyMomentEveryCardIsInStockOrInOneRecord) {
    constexpr int kCards = 300;
    std::vector<std::string> all;
    for (int i = 0; i < kCards; ++i) all.push_back("c" + std::to_string(i));
    addCards("A", all);
    { auto use = store.openTable(tables::deliveredCards()); }

    std::mt19937 random(12345);
    for (int round = 0; round < 12; ++round) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            RecordTableStore own(m_dataDir);
            for (int i = 0;; ++i) {
                std::vector<StockCard> cards;
                const auto number = std::to_string(round) + "-" + std::to_string(i);
                if (takeAndRecord(own, {"A", number, "b", 2, number}, "t", cards) != TakeResult::Done) _exit(0);
            }
        }
        usleep(std::uniform_int_distribution<useconds_t>(2000, 40000)(random));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        // What every pass does first: a take cut between its two commits is
        // finished for its own sub-order.
        ASSERT_TRUE(finishSetAsideCards(store)) << "round " << round;

        auto inStock = stockSecrets();
        const auto records =
            queryRows(store.pathOf(tables::deliveredCards()), "SELECT \"已发卡密\", \"订单编号\" FROM records");
        std::multiset<std::string> seen(inStock.begin(), inStock.end());
        std::map<std::string, int> perOrder;
        for (const auto& row : records) {
            const auto bar = row.find('|');
            seen.insert(row.substr(0, bar));
            ++perOrder[row.substr(bar + 1)];
        }
        ASSERT_EQ(seen, std::multiset<std::string>(all.begin(), all.end())) << "round " << round;
        for (const auto& [number, count] : perOrder) {
            EXPECT_EQ(count, 2) << number;
            EXPECT_EQ(deliveryStateOf(store, number), DeliveryState::Recorded) << number;
        }
        EXPECT_EQ(queryRows(store.pathOf(tables::deliveredCards()), "SELECT count(*) FROM delivery_units"),
                  std::vector<std::string>{std::to_string(perOrder.size())});
        if (inStock.size() < 2) break;
    }
}

// Killed for certain between the two commits: the records file is held
// locked, so the take waits there with its cards set aside until the kill.
TEST_F(TakeAndRecordTest, KilledBetweenItsTwoCommitsATakeEndsWithItsOwnSubOrder) {
    addCards("A", {"a1", "a2", "a3"});
    { auto use = store.openTable(tables::deliveredCards()); }
    auto blocker = sqlite::Database::open(store.pathOf(tables::deliveredCards()), 0);
    ASSERT_TRUE(blocker.exec("BEGIN IMMEDIATE"));

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        RecordTableStore own(m_dataDir);
        std::vector<StockCard> cards;
        takeAndRecord(own, {"A", "1001", "alice", 2, "id-1001"}, "2026年12月14日", cards);
        _exit(0);
    }
    for (int i = 0; i < 500 && setAsideSecrets().size() < 2; ++i) usleep(10000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(blocker.exec("ROLLBACK"));

    EXPECT_EQ(setAsideSecrets(), (std::vector<std::string>{"a1", "a2"}));
    EXPECT_EQ(stockSecrets(), std::vector<std::string>{"a3"});
    EXPECT_TRUE(recordRows().empty());
    // Another order gets none of them; the sub-order they were taken for is
    // finished with them, for its own buyer, and never takes cards again.
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, {"A", "1002", "bob", 1, "id-1002"}, "t", cards), TakeResult::Done);
    EXPECT_EQ(cards.at(0).cardSecret, "a3");
    EXPECT_EQ(recordRows(), (std::vector<std::string>{"A|1001|alice|2|no-a1|a1||2026年12月14日",
                                                      "A|1001|alice|2|no-a2|a2||2026年12月14日",
                                                      "A|1002|bob|1|no-a3|a3||t"}));
    EXPECT_EQ(deliveryStateOf(store, "1001", "id-1001"), DeliveryState::Recorded);
    EXPECT_EQ(setAsideSecrets(), std::vector<std::string>{"a3"});  // recorded; cleared by the next take
    ASSERT_TRUE(finishSetAsideCards(store));
    EXPECT_EQ(takeAndRecord(store, {"A", "1001", "alice", 2, "id-1001"}, "t", cards), TakeResult::AlreadyDelivered);
    EXPECT_TRUE(setAsideSecrets().empty());
    EXPECT_EQ(recordRows().size(), 3u);
}

// Recorded some other way while the take stood half done (a shipment the
// seller recorded by hand): the set-aside cards go back to the stock.
TEST_F(TakeAndRecordTest, CardsSetAsideForASubOrderRecordedByHandGoBackToTheStock) {
    addCards("A", {"a1", "a2"});
    { auto use = store.openTable(tables::deliveredCards()); }
    testing::execSql(store.pathOf(tables::deliveredCards()),
                     "CREATE TRIGGER fail BEFORE INSERT ON delivery_units WHEN NEW.orderId <> '' "
                     "BEGIN SELECT RAISE(ABORT, 'disk gone'); END");
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(store, order("1001", 1), "t", cards), TakeResult::TableError);
    ASSERT_EQ(setAsideSecrets(), std::vector<std::string>{"a1"});
    DeliveryRecord byHand;
    byHand.itemName = "A";
    byHand.orderNumber = "1001";
    byHand.buyerNick = "buyer";
    byHand.quantity = 1;
    byHand.deliveredAt = "t";
    ASSERT_TRUE(recordDelivery(store, byHand));
    testing::execSql(store.pathOf(tables::deliveredCards()), "DROP TRIGGER fail");
    ASSERT_EQ(takeAndRecord(store, order("1002", 1), "t", cards), TakeResult::Done);
    EXPECT_EQ(cards.at(0).cardSecret, "a1");  // back in the stock, first in line again
    EXPECT_EQ(stockSecrets(), std::vector<std::string>{"a2"});
}
#endif

}  // namespace
}  // namespace vartelo
