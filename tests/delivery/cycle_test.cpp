// Delivery passes end to end against the stand-in marketplace.
#include <algorithm>
#include <fstream>
#include <thread>

#include "delivery_fixture.h"
#include "store/delivery_figures.h"

using namespace vartelo;
using namespace vartelo::testing;

namespace {

const std::string kHeader = "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆\r\n";
const std::string kBanner = "\r\n\r\n◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";

bool contains(const std::vector<std::string>& v, const std::string& s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

}  // namespace

TEST(DeliveryText, ByteForByte) {
    PendingOrder order;
    order.itemTitle = "点卡—A";
    order.quantity = 2;
    std::vector<StockCard> cards{{"点卡—A", "N1", "S1"}, {"点卡—A", "", "S2"}};
    EXPECT_EQ(deliveryText(order, cards), kHeader + "点卡—A\r\n\r\n卡号：N1 卡密：S1\r\n卡号： 卡密：S2\r\n" + kBanner);
    EXPECT_EQ(deliveryText(order, {}), kHeader + "点卡—A\r\n\r\n" + kBanner);
}

TEST_F(DeliveryFixture, DeliversOnlyExactMonitoredTitlesWithOldestCardsInOrder) {
    monitor("点卡A");
    stock("点卡A", {{"n1", "s1"}, {"n2", "s2"}, {"n3", "s3"}});
    order("1001", "点卡A", "2", "buyer1", "12.50");
    order("1002", "点卡B", "1", "buyer2");   // not monitored
    order("1003", "点卡A ", "1", "buyer3");  // trailing space
    order("1004", "点卡a", "1", "buyer4");   // other case
    order("1005", "点卡Ａ", "1", "buyer5");  // full-width letter

    EXPECT_TRUE(runPass());

    auto messages = client.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].seller, "卖家店");
    EXPECT_EQ(messages[0].buyer, "buyer1");
    EXPECT_EQ(messages[0].text, kHeader + "点卡A\r\n\r\n卡号：n1 卡密：s1\r\n卡号：n2 卡密：s2\r\n" + kBanner);

    auto records = loadDeliveryRecords(*store).value();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& r : records) {
        EXPECT_EQ(r.orderNumber, "1001");
        EXPECT_EQ(r.quantity, 2);
        EXPECT_EQ(r.buyerNick, "buyer1");
        EXPECT_EQ(r.note, "");
        EXPECT_EQ(r.deliveredAt, "2013年7月9日10时5分3秒");
    }
    EXPECT_EQ(records[0].cardSecret, "s1");
    EXPECT_EQ(records[1].cardSecret, "s2");
    EXPECT_EQ(stockSecrets("点卡A"), std::vector<std::string>{"s3"});
    EXPECT_EQ(simState("1001"), "shipped");
    for (auto n : {"1002", "1003", "1004", "1005"}) EXPECT_EQ(simState(n), "pending") << n;
    EXPECT_EQ(deliveryStateOf(*store, "1001"), DeliveryState::Confirmed);
    // What the page showed the order cost (12.50 × 2) stays beside it for the sales figures.
    const auto day = readDeliveryFigures(*store, {{"2013-07-09", "2013-07-10"}}, {}, {}).value();
    EXPECT_EQ(day.totals[0].amountCents, 2500);
    EXPECT_EQ(day.totals[0].unitsWithAmount, 1);
    EXPECT_EQ(day.totals[0].cards, 2);

    // Status texts in the order of the pass, and one reload after it.
    std::vector<std::string> expected{"发货到买家聊天窗口", "淘宝发货", "发货成功"};
    for (int i = 0; i < 5; ++i) expected.push_back("未发现待发货订单");
    EXPECT_EQ(observer.texts, expected);
    EXPECT_EQ(observer.refreshes, 1);
    EXPECT_EQ(observer.countdownResets, 1);

    // The next pass finds nothing new: nothing sent, nothing reloaded.
    observer.texts.clear();
    EXPECT_FALSE(runPass());
    EXPECT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(observer.refreshes, 1);
}

TEST_F(DeliveryFixture, RecordedOrderIsSkippedWithoutTouchingOtherTables) {
    monitor("点卡A");
    stock("点卡A", {{"n1", "s1"}});
    ASSERT_TRUE(recordDelivery(*store, DeliveryRecord{"点卡A", "2001", "b", 1, "x", "y", "", "t"}));
    order("2001", "点卡A", "1", "b");
    // The monitored table unreadable: a recorded order must not even look.
    std::filesystem::rename(store->pathOf(tables::monitoredItems()), dir / "moved.edb");
    { std::ofstream(store->pathOf(tables::monitoredItems())) << "not a database"; }

    EXPECT_FALSE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(stockSecrets("点卡A"), std::vector<std::string>{"s1"});
    EXPECT_EQ(consignRequests("2001"), 0);
}

TEST_F(DeliveryFixture, TwoOrdersOfOneBuyerGetTwoTextsWithTheirOwnCards) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    order("3001", "T", "1", "same");
    order("3002", "T", "2", "same");
    EXPECT_TRUE(runPass());
    auto messages = client.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, kHeader + "T\r\n\r\n卡号：a 卡密：1\r\n" + kBanner);
    EXPECT_EQ(messages[1].text, kHeader + "T\r\n\r\n卡号：b 卡密：2\r\n卡号：c 卡密：3\r\n" + kBanner);
    EXPECT_EQ(observer.refreshes, 1);
}

TEST_F(DeliveryFixture, ShortStockHoldsTheWholeOrderBackUntilRestocked) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("4001", "T", "3", "buyer");
    EXPECT_FALSE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_TRUE(loadDeliveryRecords(*store).value().empty());
    EXPECT_EQ(stockSecrets("T"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(simState("4001"), "pending");
    EXPECT_EQ(observer.texts.back(), "库存不足：T");

    stock("T", {{"c", "3"}});
    EXPECT_TRUE(runPass());
    ASSERT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(loadDeliveryRecords(*store).value().size(), 3u);
    EXPECT_TRUE(stockSecrets("T").empty());
    EXPECT_EQ(simState("4001"), "shipped");
}

TEST_F(DeliveryFixture, QuantityBelowOneIsNeitherSentRecordedNorConfirmed) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("5001", "T", "0", "buyer");
    order("5002", "T", "abc", "buyer");
    EXPECT_FALSE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_TRUE(loadDeliveryRecords(*store).value().empty());
    EXPECT_EQ(consignRequests("5001") + consignRequests("5002"), 0);
}

TEST_F(DeliveryFixture, DeliveredTableUnreadableDeliversNothingThatPass) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("6001", "T", "1", "buyer");
    ASSERT_TRUE(loadDeliveryRecords(*store));  // the table exists before it goes bad
    const auto path = store->pathOf(tables::deliveredCards());
    std::filesystem::rename(path, dir / "kept.edb");
    { std::ofstream(path) << "garbage, not SQLite"; }

    EXPECT_FALSE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"1"});
    EXPECT_EQ(consignRequests("6001"), 0);
    // The seller learns which file is damaged.
    EXPECT_EQ(observer.texts.back().find(status::tableFailed), 0u);
    EXPECT_NE(observer.texts.back().find(path.string()), std::string::npos) << observer.texts.back();

    // Back in place, the order is delivered once.
    std::filesystem::rename(dir / "kept.edb", path);
    EXPECT_TRUE(runPass());
    EXPECT_EQ(client.messages().size(), 1u);
}

TEST_F(DeliveryFixture, EmptiedHistoryIsNotANewOneAndNothingIsDeliveredAgain) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("6051", "T", "1", "buyer");
    ASSERT_TRUE(sim.armConsignFailures(1, "status500"));
    ASSERT_TRUE(runPass());
    ASSERT_EQ(client.messages().size(), 1u);
    ASSERT_EQ(simState("6051"), "pending");
    // A bad restore leaves the history file with no bytes.
    const auto path = store->pathOf(tables::deliveredCards());
    { std::ofstream truncate(path, std::ios::trunc); }

    EXPECT_FALSE(runPass());
    EXPECT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    EXPECT_EQ(observer.texts.back().find(status::tableFailed), 0u);
    EXPECT_NE(observer.texts.back().find(path.string()), std::string::npos) << observer.texts.back();
}

// A list page past the engine's limit is not read: the pass says so and
// delivers nothing, instead of the program growing until memory runs out.
TEST_F(DeliveryFixture, AListPagePastTheLimitIsShownAndDeliversNothing) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("6071", "T", "1", "buyer");
    http.setMaxBodyBytes(100);
    EXPECT_FALSE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"1"});
    ASSERT_FALSE(observer.texts.empty());
    EXPECT_EQ(observer.texts.back(), "待发货页面超过 100 字节 上限，未读取，本轮未发货");
}

TEST_F(DeliveryFixture, StockTableUnreadableSendsNothing) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("6101", "T", "1", "buyer");
    const auto path = store->pathOf(tables::stockCards());
    std::filesystem::rename(path, dir / "kept.edb");
    { std::ofstream(path) << "garbage, not SQLite"; }
    EXPECT_FALSE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_TRUE(loadDeliveryRecords(*store).value().empty());
    EXPECT_EQ(consignRequests("6101"), 0);
}

TEST_P(LayoutDelivery, FailedSendKeepsCardsRecordedAndIsFinishedLaterWithTheSameCards) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("7001", "T", "1", "buyer");
    client.setOpensChats(false);  // no chat window ever appears

    EXPECT_TRUE(runPass());
    EXPECT_TRUE(client.messages().empty());
    EXPECT_EQ(loadDeliveryRecords(*store).value().size(), 1u);
    EXPECT_EQ(deliveryStateOf(*store, "7001"), DeliveryState::SendFailed);
    EXPECT_EQ(consignRequests("7001"), 0);
    EXPECT_TRUE(contains(observer.texts, status::sendFailed));
    EXPECT_EQ(observer.texts.back(), status::sendFailed);

    // The client is back: the next pass sends the recorded card, to the same
    // buyer, and confirms; no other card leaves the stock.
    client.setOpensChats(true);
    EXPECT_FALSE(runPass());
    const auto messages = client.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buyer, "buyer");
    EXPECT_EQ(messages[0].text, kHeader + "T\r\n\r\n卡号：a 卡密：1\r\n" + kBanner);
    EXPECT_EQ(consignRequests("7001"), 1);
    EXPECT_EQ(simState("7001"), "shipped");
    EXPECT_EQ(deliveryStateOf(*store, "7001"), DeliveryState::Confirmed);
    EXPECT_EQ(loadDeliveryRecords(*store).value().size(), 1u);
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});
    EXPECT_FALSE(runPass());
    EXPECT_EQ(client.messages().size(), 1u);
}

// Sends that keep failing are tried again after 1, 2, 4, 8 passes, then no
// more in this run; never with other cards, never confirmed; then the seller is told.
TEST_F(DeliveryFixture, FailingSendsAreRetriedFurtherApartAndABoundedNumberOfTimes) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("7101", "T", "1", "buyer");
    client.setOpensChats(false);
    std::vector<int> tried, told;
    const std::string givenUp = std::string(status::sendGivenUpPrefix) + "7101";
    for (int pass = 1; pass <= 20; ++pass) {
        observer.texts.clear();
        runPass();
        if (contains(observer.texts, status::sending)) tried.push_back(pass);
        if (contains(observer.texts, givenUp)) told.push_back(pass);
    }
    EXPECT_EQ(tried, (std::vector<int>{1, 2, 4, 8, 16}));
    // Once no retry is left the seller is told, once, not left with an order
    // whose buyer silently has no codes.
    EXPECT_EQ(told, (std::vector<int>{17}));
    EXPECT_EQ(1 + ConfirmationLedger::kMaxSendRetries, static_cast<int>(tried.size()));
    EXPECT_EQ(consignRequests("7101"), 0);
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});
    EXPECT_EQ(deliveryStateOf(*store, "7101"), DeliveryState::SendFailed);
}

// The seller resent the codes from the records grid: the sub-order counts as
// sent and the next pass confirms it without sending anything.
TEST_F(DeliveryFixture, ResendByHandIsConfirmedAtTheNextPass) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("7201", "T", "1", "buyer");
    client.setOpensChats(false);
    runPass();
    ASSERT_EQ(deliveryStateOf(*store, "7201"), DeliveryState::SendFailed);
    ASSERT_TRUE(noteResentByHand(*store, "7201", "buyer"));
    runPass();
    EXPECT_EQ(simState("7201"), "shipped");
    EXPECT_EQ(deliveryStateOf(*store, "7201"), DeliveryState::Confirmed);
    EXPECT_TRUE(client.messages().empty());
}

TEST_F(DeliveryFixture, FailedConfirmationIsRetriedABoundedNumberOfTimesWithoutResending) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("8001", "T", "1", "buyer");
    ASSERT_TRUE(sim.armConsignFailures(1, "status500"));

    EXPECT_TRUE(runPass());
    EXPECT_EQ(observer.texts.back(), status::confirmFailed);
    EXPECT_FALSE(contains(observer.texts, status::confirmed));
    EXPECT_EQ(deliveryStateOf(*store, "8001"), DeliveryState::Sent);
    EXPECT_EQ(simState("8001"), "pending");

    EXPECT_FALSE(runPass());
    EXPECT_EQ(simState("8001"), "shipped");
    EXPECT_EQ(deliveryStateOf(*store, "8001"), DeliveryState::Confirmed);
    EXPECT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});

    order("8002", "T", "1", "other");
    ASSERT_TRUE(sim.armConsignFailures(100, "status500"));
    for (int i = 0; i < 8; ++i) runPass();
    EXPECT_EQ(consignRequests("8002"), 1 + ConfirmationLedger::kMaxRetries);
    EXPECT_EQ(client.messages().size(), 2u);
}

TEST_F(DeliveryFixture, InterruptedDeliveriesAreFinishedWithTheSameCards) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}, {"c", "3"}});
    order("9001", "T", "2", "recorded-only");
    order("9002", "T", "1", "sent-only");
    // As a pass that stopped after recording 9001, and after sending 9002.
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(*store, {"T", "9001", "recorded-only", 2, "id9001"}, "t", cards), TakeResult::Done);
    ASSERT_EQ(takeAndRecord(*store, {"T", "9002", "sent-only", 1, "id9002"}, "t", cards), TakeResult::Done);
    ASSERT_TRUE(setDeliveryState(*store, "9002", DeliveryState::Sent));

    runPass();
    auto messages = client.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buyer, "recorded-only");
    EXPECT_EQ(messages[0].text, kHeader + "T\r\n\r\n卡号：a 卡密：1\r\n卡号：b 卡密：2\r\n" + kBanner);
    EXPECT_EQ(simState("9001"), "shipped");
    EXPECT_EQ(simState("9002"), "shipped");
    EXPECT_EQ(loadDeliveryRecords(*store).value().size(), 3u);
    EXPECT_TRUE(stockSecrets("T").empty());
}

TEST_F(DeliveryFixture, EntityInTitleMatchesTheMonitoredName) {
    monitor("点卡—月卡");
    stock("点卡—月卡", {{"n", "s"}});
    order("9101", "点卡&MDASH;月卡", "1", "b");
    EXPECT_TRUE(runPass());
    ASSERT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(loadDeliveryRecords(*store).value()[0].itemName, "点卡—月卡");
}

TEST_F(DeliveryFixture, RunnerNeverOverlapsPasses) {
    monitor("T");
    stock("T", {{"a", "1"}});
    order("9201", "T", "1", "b");
    ASSERT_TRUE(sim.armConsignFailures(1, "hang"));
    DeliveryRunner runner(env);
    auto shared = std::make_shared<RecordingObserver>();
    std::atomic<int> finished{0};
    ASSERT_TRUE(runner.start(shared, [&](bool) { ++finished; }));
    // The first pass is held in its confirmation; a second must not start.
    for (int i = 0; i < 200 && consignRequests("9201") == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(runner.isRunning());
    EXPECT_FALSE(runner.start(shared, [&](bool) { ++finished; }));
    sim.releaseHangs();
    runner.wait();
    EXPECT_EQ(finished.load(), 1);
    EXPECT_EQ(client.messages().size(), 1u);
    ASSERT_TRUE(runner.start(shared, [&](bool) { ++finished; }));
    runner.wait();
    EXPECT_EQ(finished.load(), 2);
    EXPECT_EQ(client.messages().size(), 1u);
}

// A cart checkout: trade T1 with A×1 and B×2, each its own sub-order. The
// first sub-order's confirmation fails once; each sub-order still gets its own
// cards and its own confirmation, and only once.
TEST_P(LayoutDelivery, EverySubOrderOfATradeIsDeliveredAndConfirmedOnItsOwn) {
    monitor("A");
    monitor("B");
    stock("A", {{"a", "1"}});
    stock("B", {{"b", "1"}, {"b", "2"}, {"b", "3"}});
    ASSERT_TRUE(sim.addOrders({{"T1", "1", "A", "5.00", "1", "buyer"}, {"T1", "2", "B", "5.00", "2", "buyer"}}));
    ASSERT_TRUE(sim.armConsignFailures(1, "status500"));

    EXPECT_TRUE(runPass());
    EXPECT_EQ(deliveryStateOf(*store, "T1", "1"), DeliveryState::Sent);
    EXPECT_EQ(deliveryStateOf(*store, "T1", "2"), DeliveryState::Confirmed);
    runPass();
    runPass();

    const auto messages = client.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, kHeader + "A\r\n\r\n卡号：a 卡密：1\r\n" + kBanner);
    EXPECT_EQ(messages[1].text, kHeader + "B\r\n\r\n卡号：b 卡密：1\r\n卡号：b 卡密：2\r\n" + kBanner);
    EXPECT_EQ(loadDeliveryRecords(*store).value().size(), 3u);
    EXPECT_EQ(stockSecrets("B"), std::vector<std::string>{"3"});
    std::vector<std::string> consigned;
    for (const auto& r : sim.requests())
        if (r.value("path", "") == "/user/consign_dummy.htm") consigned.push_back(r.value("query", ""));
    ASSERT_EQ(consigned.size(), 3u);
    EXPECT_NE(consigned[0].find("order_id=1"), std::string::npos);
    EXPECT_NE(consigned[1].find("order_id=2"), std::string::npos);
    EXPECT_NE(consigned[2].find("order_id=1"), std::string::npos);
    for (const auto& o : sim.orders()) EXPECT_EQ(o.value("shipmentCount", 0), 1) << o.dump();
    EXPECT_EQ(deliveryStateOf(*store, "T1"), DeliveryState::Confirmed);
}

// After a crash between recording and sending, the page shows another nick
// for the order: the recorded buyer gets the recorded cards.
TEST_F(DeliveryFixture, ResendAfterACrashGoesToTheRecordedBuyer) {
    monitor("T");
    stock("T", {{"a", "1"}, {"b", "2"}});
    order("9301", "T", "1", "someone-else");
    std::vector<StockCard> cards;
    ASSERT_EQ(takeAndRecord(*store, {"T", "9301", "alice", 1, "id9301"}, "t", cards), TakeResult::Done);
    runPass();
    const auto messages = client.messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].buyer, "alice");
    EXPECT_EQ(simState("9301"), "shipped");
    EXPECT_EQ(stockSecrets("T"), std::vector<std::string>{"2"});
}

// A buyer nick carrying markup must not move any field of another order: the
// odd order is left alone (and shown once), the others get their own cards.
TEST_P(LayoutDelivery, MarkupInANickSpoilsOnlyItsOwnOrder) {
    monitor("A");
    stock("A", {{"n", "1"}, {"n", "2"}, {"n", "3"}, {"n", "4"}});
    const std::string evil = "evil&amp;\"></span><span class=\"ww ww:token\" ww:params=\"nick=evil2";
    ASSERT_TRUE(sim.addOrders({{"E1", "e1", "A", "1.00", "1", evil},
                               {"B1", "b1", "A", "1.00", "2", "bob"},
                               {"C1", "c1", "A", "1.00", "1", "carol"}}));
    EXPECT_TRUE(runPass());
    const auto messages = client.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].buyer, "bob");
    EXPECT_EQ(messages[0].text, kHeader + "A\r\n\r\n卡号：n 卡密：1\r\n卡号：n 卡密：2\r\n" + kBanner);
    EXPECT_EQ(messages[1].buyer, "carol");
    EXPECT_EQ(messages[1].text, kHeader + "A\r\n\r\n卡号：n 卡密：3\r\n" + kBanner);
    EXPECT_EQ(simState("E1"), "pending");
    EXPECT_EQ(simState("B1"), "shipped");
    EXPECT_EQ(simState("C1"), "shipped");
    const std::string notice = std::string(status::blockSkippedPrefix) + "E1";
    EXPECT_TRUE(contains(observer.texts, notice));
    EXPECT_TRUE(contains(observer.texts, listText::unreadOrders(1)));
    observer.texts.clear();
    runPass();
    EXPECT_FALSE(contains(observer.texts, notice));  // once per run
    // The order that cannot be read is told at every pass while it waits.
    EXPECT_TRUE(contains(observer.texts, listText::unreadOrders(1)));
    EXPECT_EQ(client.messages().size(), 2u);
}

// A page without block markup whose six patterns agree is delivered as the
// positional pairing gives it; one planted nick span delivers nothing on the
// page, and says so at every pass.
TEST_F(DeliveryFixture, AFlatPageIsDeliveredOnlyWhileItsSixPatternsAgree) {
    ASSERT_TRUE(sim.setPageLayout("flat"));
    monitor("A");
    stock("A", {{"n", "1"}, {"n", "2"}, {"n", "3"}, {"n", "4"}, {"n", "5"}});
    ASSERT_TRUE(sim.addOrders({{"F1", "f1", "A", "1.00", "1", "alice"}, {"F2", "f2", "A", "1.00", "2", "bob"}}));
    EXPECT_TRUE(runPass());
    auto messages = client.messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].buyer, "alice");
    EXPECT_EQ(messages[0].text, kHeader + "A\r\n\r\n卡号：n 卡密：1\r\n" + kBanner);
    EXPECT_EQ(messages[1].buyer, "bob");
    EXPECT_EQ(messages[1].text, kHeader + "A\r\n\r\n卡号：n 卡密：2\r\n卡号：n 卡密：3\r\n" + kBanner);
    EXPECT_EQ(simState("F1"), "shipped");
    EXPECT_EQ(simState("F2"), "shipped");

    const std::string evil = "evil&amp;\"></span><span class=\"ww ww:token\" ww:params=\"nick=evil2";
    ASSERT_TRUE(sim.addOrders({{"F3", "f3", "A", "1.00", "1", evil}, {"F4", "f4", "A", "1.00", "1", "dave"}}));
    observer.texts.clear();
    EXPECT_FALSE(runPass());
    EXPECT_FALSE(runPass());
    EXPECT_EQ(client.messages().size(), 2u);
    EXPECT_EQ(simState("F3"), "pending");
    EXPECT_EQ(simState("F4"), "pending");
    EXPECT_EQ(stockSecrets("A"), (std::vector<std::string>{"4", "5"}));
    EXPECT_EQ(std::count(observer.texts.begin(), observer.texts.end(), listText::unreadOrders(2)), 2);
}

// Titles read as a browser shows them: "&amp;" is "&".
TEST_F(DeliveryFixture, CharacterReferenceInTitleMatchesTheMonitoredName) {
    monitor("A&B");
    stock("A&B", {{"n", "s"}});
    order("9401", "A&amp;B", "1", "b");
    EXPECT_TRUE(runPass());
    ASSERT_EQ(client.messages().size(), 1u);
    EXPECT_EQ(loadDeliveryRecords(*store).value()[0].itemName, "A&B");
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutDelivery, ::testing::Values("trades", "items"),
                         [](const auto& info) { return std::string(info.param); });
