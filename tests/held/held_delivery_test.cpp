// The hold rules in a delivery pass against the stand-in marketplace: a held
// sub-order takes no card and waits for the seller; a release delivers it
// once, through the normal path; a refusal never; an order that leaves the
// pending list leaves the held list.
#include "delivery/health_reporter.h"
#include "delivery/shipment_confirmation.h"
#include "delivery_fixture.h"
#include "health/health_monitor.h"
#include "held/held_gate.h"
#include "held/held_store.h"
#include "notify/health_notifier.h"
#include "notify/send_queue.h"
#include "store/item_settings.h"

namespace vartelo::testing {
namespace {

class HeldDelivery : public DeliveryFixture {
protected:
    void SetUp() override {
        DeliveryFixture::SetUp();
        env.orderGate = heldGateFactory(clock);
    }
    // A pass as the program runs it, with its health reporting.
    void pass() {
        auto inner = std::shared_ptr<DeliveryObserver>(&observer, [](DeliveryObserver*) {});
        HealthReporter reporter(
            health, nullptr, store.get(), memory, [](const std::string&) { return -1LL; }, inner);
        DeliveryCycle cycle(env, reporter, ledger);
        cycle.run();
        reporter.passEnded();
    }
    void limit(const std::string& item, int purchaseLimit) {
        const auto items = loadMonitoredItems(*store).value();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].name != item) continue;
            MonitoredItem changed = items[i];
            changed.purchaseLimit = purchaseLimit;
            ASSERT_TRUE(writeMonitoredItem(*store, static_cast<long long>(i) + 1, changed));
        }
    }
    void floor(const std::string& item, const std::string& yuan) {
        ASSERT_TRUE(writeItemSetting(*store, item, "", itemkeys::minUnitPrice, yuan));
    }
    std::vector<HeldOrder> waiting() { return loadWaitingOrders(*store).value(); }
    std::vector<std::string> buyersSent() {
        std::vector<std::string> out;
        const auto messages = client.messages();
        for (const auto& m : messages) out.push_back(m.buyer);
        return out;
    }
    std::size_t recordsOf(const std::string& number) {
        std::size_t n = 0;
        const auto records = loadDeliveryRecords(*store).value();
        for (const auto& r : records) n += r.orderNumber == number;
        return n;
    }
    // The seller ships it on the marketplace by hand: it leaves the pending list.
    void shipByHand(const std::string& number, const std::string& id) {
        ASSERT_TRUE(confirmShipment(http, shipmentUrl(hosts, number, id), env.shipmentBody(), loginPageUrl(hosts)));
    }
    std::vector<std::string> heldProblems() {
        std::vector<std::string> out;
        const auto open = health.openProblems();
        for (const auto& p : open)
            if (p.condition == ProblemKind::OrdersHeld) out.push_back(p.text);
        return out;
    }

    HealthMonitor health;
    PassMemory memory;
};

// Each rule on its own holds its order and takes no card; an order just
// inside the rule goes out at the same pass.
struct RuleCase {
    const char* name;
    std::function<void()> arrange;
    // quantity, price, buyer of the order the rule holds, and of one it lets through
    const char *heldQty, *heldPrice, *heldBuyer;
    const char *passQty, *passPrice, *passBuyer;
    const char* reason;
};

TEST_F(HeldDelivery, EachRuleHoldsItsOrderAndTakesNoCard) {
    const std::vector<RuleCase> cases{
        {"limit", [this] { limit("点卡", 2); }, "3", "10.00", "b1", "2", "10.00", "b2", holdReason::overLimit},
        {"floor", [this] { floor("点卡", "10.5"); }, "2", "10.49", "b1", "2", "10.50", "b2", holdReason::belowFloor},
        {"no amount", [this] { floor("点卡", "0.01"); }, "1", "", "b1", "1", "0.01", "b2", holdReason::belowFloor},
        {"blacklist", [this] { ASSERT_TRUE(addToBlacklist(*store, "坏买家")); }, "1", "10.00", "坏买家", "1", "10.00",
         "好买家", holdReason::blacklisted},
        {"refund", [this] { ASSERT_TRUE(sim.setRefundRequested("idH", true)); }, "1", "10.00", "b1", "1", "10.00", "b2",
         holdReason::refundRequested},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sim.reset());
        auto [cookie2, token] = sim.openSession();
        cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
        cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
        store.reset();
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = std::make_unique<RecordTableStore>(dir);
        env.store = store.get();
        monitor("点卡");
        stock("点卡", {{"n1", "s1"}, {"n2", "s2"}, {"n3", "s3"}, {"n4", "s4"}, {"n5", "s5"}});
        ASSERT_TRUE(sim.addOrders({{"H", "idH", "点卡", c.heldPrice, c.heldQty, c.heldBuyer},
                                   {"P", "idP", "点卡", c.passPrice, c.passQty, c.passBuyer}}));
        c.arrange();
        const std::size_t sentBefore = client.messages().size();
        pass();
        pass();
        EXPECT_EQ(simState("H"), "pending");
        EXPECT_EQ(recordsOf("H"), 0u);
        EXPECT_EQ(simState("P"), "shipped");
        EXPECT_EQ(recordsOf("P"), static_cast<std::size_t>(std::stoi(c.passQty)));
        ASSERT_EQ(client.messages().size(), sentBefore + 1);
        EXPECT_EQ(client.messages().back().buyer, c.passBuyer);
        // The held order's cards stay in the stock, first in line.
        EXPECT_EQ(stockSecrets("点卡").size(), 5u - std::stoi(c.passQty));
        const auto held = waiting();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].orderNumber, "H");
        EXPECT_EQ(held[0].orderId, "idH");
        EXPECT_EQ(held[0].buyerNick, c.heldBuyer);
        EXPECT_EQ(held[0].quantity, std::stoi(c.heldQty));
        EXPECT_EQ(held[0].reasons, std::vector<std::string>{c.reason});
        EXPECT_EQ(held[0].heldTime, "2013-07-09 10:05:03");
        // One problem for the order, with its reason, begun once over two passes.
        const auto problems = heldProblems();
        ASSERT_EQ(problems.size(), 1u);
        EXPECT_NE(problems[0].find(c.reason), std::string::npos) << problems[0];
        EXPECT_EQ(problems[0].rfind(problemText::heldPrefix + std::string("H"), 0), 0u) << problems[0];
    }
}

TEST_F(HeldDelivery, EveryReasonOfAnOrderIsShown) {
    monitor("点卡");
    stock("点卡", {{"n1", "s1"}, {"n2", "s2"}, {"n3", "s3"}});
    limit("点卡", 1);
    floor("点卡", "5");
    ASSERT_TRUE(addToBlacklist(*store, "坏买家"));
    order("1", "点卡", "3", "坏买家", "1.00");
    ASSERT_TRUE(sim.setRefundRequested("id1", true));
    pass();
    const auto held = waiting();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].reasons,
              (std::vector<std::string>{"超过限拍数量", "低于最低单价", "黑名单买家", "买家申请退款"}));
    EXPECT_EQ(held[0].amountCents, 300);
    ASSERT_EQ(heldProblems().size(), 1u);
    EXPECT_NE(heldProblems()[0].find("超过限拍数量、低于最低单价、黑名单买家、买家申请退款"), std::string::npos);
    EXPECT_EQ(stockSecrets("点卡").size(), 3u);
}

TEST_F(HeldDelivery, ReleaseDeliversOnceToTheRightBuyerAndRefuseNever) {
    monitor("点卡");
    stock("点卡", {{"n1", "s1"}, {"n2", "s2"}, {"n3", "s3"}});
    limit("点卡", 1);
    order("R", "点卡", "2", "甲");
    order("F", "点卡", "2", "乙");
    pass();
    ASSERT_EQ(waiting().size(), 2u);
    EXPECT_EQ(heldProblems().size(), 2u);

    // Only a held order can be decided, and only once.
    EXPECT_EQ(decideHeld(*store, "X", std::nullopt, HeldState::Released, "t").outcome, Decision::Outcome::NotHeld);
    EXPECT_EQ(decideHeld(*store, "R", std::string("idR"), HeldState::Released, "2013-07-09 11:00:00").outcome,
              Decision::Outcome::Done);
    EXPECT_EQ(decideHeld(*store, "F", std::nullopt, HeldState::Refused, "2013-07-09 11:00:00").decided, 1);
    EXPECT_EQ(decideHeld(*store, "F", std::nullopt, HeldState::Released, "t").outcome, Decision::Outcome::NotHeld);
    EXPECT_TRUE(waiting().empty());

    // A restart between the decision and the next pass: new store, new run.
    store = std::make_unique<RecordTableStore>(dir);
    env.store = store.get();
    ConfirmationLedger fresh;
    for (int i = 0; i < 3; ++i) {
        auto inner = std::shared_ptr<DeliveryObserver>(&observer, [](DeliveryObserver*) {});
        HealthReporter reporter(
            health, nullptr, store.get(), memory, [](const std::string&) { return -1LL; }, inner);
        DeliveryCycle cycle(env, reporter, fresh);
        cycle.run();
        reporter.passEnded();
    }
    EXPECT_EQ(buyersSent(), std::vector<std::string>{"甲"});
    EXPECT_EQ(recordsOf("R"), 2u);
    EXPECT_EQ(recordsOf("F"), 0u);
    EXPECT_EQ(simState("R"), "shipped");
    EXPECT_EQ(simState("F"), "pending");
    EXPECT_EQ(consignRequests("R"), 1);
    EXPECT_EQ(stockSecrets("点卡"), std::vector<std::string>{"s3"});
    // Nothing waits for the seller any more.
    EXPECT_TRUE(heldProblems().empty());
    const auto counts = countHeld(*store, "2013-07-09", "2013-07-10").value();
    EXPECT_EQ(counts.held, 2);
    EXPECT_EQ(counts.released, 1);
    EXPECT_EQ(counts.refused, 1);
}

TEST_F(HeldDelivery, ARefundRequestThatEndsLetsTheOrderThrough) {
    monitor("点卡");
    stock("点卡", {{"n1", "s1"}});
    order("1", "点卡", "1", "甲");
    ASSERT_TRUE(sim.setRefundRequested("id1", true));
    pass();
    ASSERT_EQ(waiting().size(), 1u);
    EXPECT_TRUE(client.messages().empty());
    ASSERT_TRUE(sim.setRefundRequested("id1", false));
    pass();
    EXPECT_EQ(buyersSent(), std::vector<std::string>{"甲"});
    EXPECT_EQ(simState("1"), "shipped");
    EXPECT_TRUE(waiting().empty());
    EXPECT_TRUE(heldProblems().empty());
}

TEST_F(HeldDelivery, AHeldOrderThatLeavesThePendingListLeavesTheHeldList) {
    monitor("点卡");
    stock("点卡", {{"n1", "s1"}});
    ASSERT_TRUE(addToBlacklist(*store, "坏"));
    order("1", "点卡", "1", "坏");
    order("2", "点卡", "1", "坏");
    pass();
    ASSERT_EQ(waiting().size(), 2u);
    shipByHand("1", "id1");
    pass();
    const auto left = waiting();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].orderNumber, "2");
    EXPECT_EQ(decideHeld(*store, "1", std::nullopt, HeldState::Released, "t").outcome, Decision::Outcome::NotHeld);
    ASSERT_EQ(heldProblems().size(), 1u);
    EXPECT_EQ(stockSecrets("点卡"), std::vector<std::string>{"s1"});
}

// Nicks are compared byte for byte: another case or a trailing space is
// another buyer.
TEST_F(HeldDelivery, ABlacklistedNickIsThatNickExactly) {
    monitor("点卡");
    stock("点卡", {{"n1", "s1"}, {"n2", "s2"}, {"n3", "s3"}});
    ASSERT_TRUE(addToBlacklist(*store, "Bad"));
    order("1", "点卡", "1", "bad");
    order("2", "点卡", "1", "Bad ");
    order("3", "点卡", "1", "Bad");
    pass();
    const auto held = waiting();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].orderNumber, "3");
    EXPECT_EQ(simState("1"), "shipped");
    EXPECT_EQ(simState("2"), "shipped");
}

// A cart checkout: one order number, its sub-orders judged one by one.
TEST_F(HeldDelivery, ACartTradeIsDecidedPerSubOrder) {
    monitor("甲卡");
    monitor("乙卡");
    monitor("丙卡");
    stock("甲卡", {{"a1", "sa1"}, {"a2", "sa2"}});
    stock("乙卡", {{"b1", "sb1"}, {"b2", "sb2"}});
    stock("丙卡", {{"c1", "sc1"}});
    limit("甲卡", 1);
    floor("乙卡", "20");
    ASSERT_TRUE(sim.addOrders({{"T", "t1", "甲卡", "10.00", "2", "买家"},
                               {"T", "t2", "乙卡", "10.00", "1", "买家"},
                               {"T", "t3", "丙卡", "10.00", "1", "买家"}}));
    pass();
    auto held = waiting();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].orderId, "t1");
    EXPECT_EQ(held[0].reasons, std::vector<std::string>{"超过限拍数量"});
    EXPECT_EQ(held[1].orderId, "t2");
    EXPECT_EQ(held[1].reasons, std::vector<std::string>{"低于最低单价"});
    EXPECT_EQ(recordsOf("T"), 1u);  // 丙卡 went out
    EXPECT_EQ(stockSecrets("丙卡").size(), 0u);
    EXPECT_EQ(heldProblems().size(), 2u);

    // One sub-order released by its id, the other refused.
    ASSERT_EQ(decideHeld(*store, "T", std::string("t1"), HeldState::Released, "t").decided, 1);
    ASSERT_EQ(decideHeld(*store, "T", std::string("t2"), HeldState::Refused, "t").decided, 1);
    pass();
    pass();
    EXPECT_EQ(recordsOf("T"), 3u);
    EXPECT_EQ(stockSecrets("甲卡").size(), 0u);
    EXPECT_EQ(stockSecrets("乙卡").size(), 2u);
    const auto listed = sim.orders();
    for (const auto& o : listed)
        EXPECT_EQ(o.value("state", ""), o.value("orderId", "") == "t2" ? "pending" : "shipped") << o.dump();
    EXPECT_TRUE(heldProblems().empty());
}

// A newly held order is notified once, with its reasons; not at every pass.
TEST_F(HeldDelivery, AHeldOrderIsNotifiedOnceWithItsReasons) {
    std::mutex lock;
    std::vector<notify::Notice> sent;
    notify::SendQueue queue{{}, [&](const notify::ChannelConfig&, const notify::Notice& n, const auto&) {
                                std::lock_guard g(lock);
                                sent.push_back(n);
                                return std::string();
                            }};
    queue.setChannels({{notify::ChannelType::Webhook, "http://127.0.0.1:1/hook", "", {}}});
    notify::PolicySettings settings;
    settings.summaryAt = -1;
    auto notifier = std::make_unique<notify::HealthNotifier>(health, queue, nullptr, settings);
    monitor("点卡");
    stock("点卡", {{"n1", "s1"}});
    ASSERT_TRUE(addToBlacklist(*store, "坏"));
    order("1", "点卡", "1", "坏");
    pass();
    pass();
    pass();
    queue.waitIdle(std::chrono::seconds(10));
    {
        std::lock_guard g(lock);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].kind, notify::NoticeKind::OrdersHeld);
        EXPECT_EQ(sent[0].phase, notify::NoticePhase::Began);
        EXPECT_NE(sent[0].text.find("黑名单买家"), std::string::npos) << sent[0].text;
        EXPECT_NE(sent[0].text.find("订单待处理"), std::string::npos) << sent[0].text;
    }
    ASSERT_EQ(decideHeld(*store, "1", std::nullopt, HeldState::Refused, "t").decided, 1);
    pass();
    EXPECT_TRUE(heldProblems().empty());
    notifier.reset();
}

// Each option of a listing is an item of its own: its floor and its limit hold
// its own orders, not those of the listing's other options.
TEST_F(HeldDelivery, AnOptionsFloorAndLimitHoldOnlyThatOptionsOrders) {
    for (const std::string option : {"月卡", "年卡"}) {
        ASSERT_TRUE(addMonitoredItem(*store, "视频会员", option));
        std::vector<StockCard> cards;
        for (int i = 1; i <= 3; ++i) {
            StockCard card{"视频会员", option + "N" + std::to_string(i), option + "S" + std::to_string(i)};
            card.option = option;
            cards.push_back(card);
        }
        ASSERT_EQ(importStockCards(*store, cards).outcome, StockImport::Outcome::Stored);
    }
    ASSERT_TRUE(writeItemSetting(*store, "视频会员", "年卡", itemkeys::minUnitPrice, "100.00"));
    const auto items = loadMonitoredItems(*store).value();
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].option != "月卡") continue;
        MonitoredItem changed = items[i];
        changed.purchaseLimit = 1;
        ASSERT_TRUE(writeMonitoredItem(*store, static_cast<long long>(i) + 1, changed));
    }
    auto optionOrder = [this](const std::string& number, const std::string& option, const std::string& quantity) {
        marketsim::SimOrder o{number, "id" + number, "视频会员", "10.00", quantity, "买家" + number};
        o.option = option;
        ASSERT_TRUE(sim.addOrders({o}));
    };
    optionOrder("1", "月卡", "1");  // within the month card's limit, no floor
    optionOrder("2", "月卡", "2");  // over it
    optionOrder("3", "年卡", "2");  // no limit, below the year card's floor
    pass();

    EXPECT_EQ(simState("1"), "shipped");
    std::vector<std::string> held;
    for (const HeldOrder& o : waiting()) held.push_back(o.orderNumber + ":" + o.reasons.at(0));
    EXPECT_EQ(held, (std::vector<std::string>{"2:" + std::string(holdReason::overLimit),
                                              "3:" + std::string(holdReason::belowFloor)}));
    EXPECT_EQ(recordsOf("2") + recordsOf("3"), 0u);
}

}  // namespace
}  // namespace vartelo::testing
