// The checker on worlds built by hand: a run that kept every promise passes,
// and each way of breaking one is named with its promise and its order.

#include "delivery/delivery_cycle.h"
#include "soak/promise_checker.h"

#include <gtest/gtest.h>

#include <functional>

namespace vartelo::soak {
namespace {

// Builds a delivery message in the layout that codesInText reads back: a banner line, the title, a
// blank line, then one line per card with its number label and secret label, then a closing
// banner, all with CRLF line ends.
std::string deliveryText(const std::string& title, const std::vector<std::pair<std::string, std::string>>& cards) {
    std::string text = "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆\r\n" + title + "\r\n\r\n";
    for (const auto& [number, secret] : cards) text += "卡号：" + number + " 卡密：" + secret + "\r\n";
    return text + "\r\n\r\n◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";
}

// The seventh field is left empty and the delivery time and state are fixed strings, so rows built
// here differ only in item, order, buyer, quantity and card.
RecordRow record(const std::string& item, const std::string& order, const std::string& buyer, int quantity,
                 const std::string& number, const std::string& secret) {
    return {item, order, buyer, quantity, number, secret, "", "2026年12月14日", "已发货"};
}

// Two checkouts: a cart of two sub-orders (one of an unmonitored item), and a
// single order of quantity 2; one card left in stock; a login lost and back.
World goodWorld() {
    World w;
    w.orders = {{"8001", "800101", "点券100", "星河小鹿", 1, true, 1},
                {"8001", "800102", "迅雷会员周卡", "星河小鹿", 1, false, 0},
                {"8002", "800201", "视频月卡", "tb moon", 2, true, 1}};
    w.withheld[{"8001", "800102"}] = Withheld::Unmonitored;
    // Stock balances per item: the first item has 8 imported cards, 1 in a record and 7 in stock;
    // the second has 2 imported, both recorded, none left.
    w.imported = {
        {"点券100", "KN1", "KS1"}, {"点券100", "KN2", "KS2"}, {"视频月卡", "KN3", "KS3"}, {"视频月卡", "KN4", "KS4"}};
    // The six extra cards keep the first item's stock at 7, so a low-stock problem left open for
    // it counts as broken.
    for (int i = 0; i < 6; ++i) w.imported.push_back({"点券100", "KNX" + std::to_string(i), "KSX" + std::to_string(i)});
    w.records = {record("点券100", "8001", "星河小鹿", 1, "KN1", "KS1"),
                 record("视频月卡", "8002", "tb moon", 2, "KN3", "KS3"),
                 record("视频月卡", "8002", "tb moon", 2, "KN4", "KS4")};
    w.stock = {{"点券100", "KN2", "KS2"}};
    for (int i = 0; i < 6; ++i) w.stock.push_back({"点券100", "KNX" + std::to_string(i), "KSX" + std::to_string(i)});
    // Each message comes before its shipment (1000 before 1500, 2000 before 2500), which
    // ShippedAfterCodes requires; the second carries both cards of the quantity-2 order.
    w.messages = {{"店", "星河小鹿", deliveryText("点券100", {{"KN1", "KS1"}}), "workbench", 1000},
                  {"店", "tb moon", deliveryText("视频月卡", {{"KN3", "KS3"}, {"KN4", "KS4"}}), "single", 2000}};
    w.shipments = {{"8001", "800101", 1500}, {"8002", "800201", 2500}};
    w.ratingOn = true;
    w.ratedTrades = {"8001", "8002"};
    // Two problems begin after the start and each is cleared; the second clears with a different
    // detail than it began with and still counts as cleared.
    w.eventLog = {"2026-12-14 08:00:00 [程序] 程序启动",
                  "2026-12-14 08:00:30 [问题] 问题开始：登录失效，请重新登录淘宝",
                  "2026-12-14 08:00:50 [问题] 问题解除：登录已恢复",
                  "2026-12-14 08:01:00 [问题] 问题开始：无法连接淘宝：HTTP 503",
                  "2026-12-14 08:01:20 [问题] 问题解除：无法连接淘宝：请求超时"};
    // A threshold of 0 for the second item, whose stock is empty, makes a low-stock problem for it
    // justified.
    w.stockThreshold["视频月卡"] = 0;
    return w;
}

TEST(PromiseChecker, AWorldThatKeptEveryPromisePasses) {
    const Outcome outcome = checkPromises(goodWorld());
    // Each broken promise is reported as its own failure, so one run lists all of them with their
    // details.
    for (const BrokenPromise& b : outcome.broken)
        ADD_FAILURE() << promiseName(b.promise) << " " << b.subject << ": " << b.detail;
    // Three order lines give three sub-orders: two monitored and deliverable, both shipped, and
    // one withheld.
    EXPECT_EQ(outcome.subOrders, 3);
    EXPECT_EQ(outcome.deliverable, 2);
    EXPECT_EQ(outcome.shipped, 2);
    EXPECT_EQ(outcome.withheld, 1);
    EXPECT_EQ(outcome.messages, 2);
    EXPECT_EQ(outcome.problemsBegun, 2);
}

// One named case: the change made to a fresh good world, and the promise and subject the checker
// is expected to report.
struct Breakage {
    const char* what;
    std::function<void(World&)> change;
    Promise promise;
    std::string subject;
};

TEST(PromiseChecker, EachBreakageIsNamedWithItsPromiseAndOrder) {
    // Subjects depend on the promise: sub-orders as "number/id", trades and records by order
    // number, repeated codes by card number, stock by item, stray codes by receiving buyer, files
    // by relative path, problems by a label of the checker's own.
    const std::vector<Breakage> cases{
        {"shipped twice", [](World& w) { w.orders[0].shipmentCount = 2; }, Promise::ShippedOnce, "8001/800101"},
        {"never shipped", [](World& w) { w.orders[2] = {"8002", "800201", "视频月卡", "tb moon", 2, false, 0}; },
         Promise::ShippedOnce, "8002/800201"},
        {"shipped before the message", [](World& w) { w.shipments[1].atMs = 1999; }, Promise::ShippedAfterCodes,
         "8002/800201"},
        {"shipped after a message that lacked a card",
         [](World& w) {
             // The message now lacks the second card, so the shipment at 2500 follows a message
             // that does not hold every recorded card.
             w.messages[1].text = deliveryText("视频月卡", {{"KN3", "KS3"}});
         },
         Promise::ShippedAfterCodes, "8002/800201"},
        {"codes to another buyer",
         [](World& w) {
             // Sending the first order's card to another buyer breaks this promise; the next case
             // makes the same change and expects NoCodeTwice, since one change can break two
             // promises.
             w.messages.push_back({"店", "阿飞", deliveryText("点券100", {{"KN1", "KS1"}}), "single", 3000});
         },
         Promise::CodesToOwnBuyer, "8001"},
        {"the same code to two buyers",
         [](World& w) {
             w.messages.push_back({"店", "阿飞", deliveryText("点券100", {{"KN1", "KS1"}}), "single", 3000});
         },
         Promise::NoCodeTwice, "KN1"},
        {"a code nobody recorded",
         [](World& w) {
             // No record holds this code, so no order can own it and the break is reported against
             // the buyer who received it.
             w.messages.push_back({"店", "阿飞", deliveryText("点券100", {{"KN9", "KS9"}}), "single", 3000});
         },
         Promise::CodesToOwnBuyer, "阿飞"},
        {"codes into a decoy window", [](World& w) { w.messages[0].window = "decoy"; }, Promise::CodesToOwnBuyer,
         "星河小鹿"},
        {"a card recorded twice", [](World& w) { w.records.push_back(w.records[0]); }, Promise::NoCodeTwice, "8001"},
        {"a card recorded twice breaks the balance", [](World& w) { w.records.push_back(w.records[0]); },
         Promise::StockBalance, "点券100"},
        {"a card lost", [](World& w) { w.stock.erase(w.stock.begin()); }, Promise::StockBalance, "点券100"},
        {"a card made up",
         [](World& w) {
             // A card in stock that was never imported makes the item's counts disagree.
             w.stock.push_back({"点券100", "KN7", "KS7"});
         },
         Promise::StockBalance, "点券100"},
        {"fewer cards than the quantity",
         [](World& w) {
             // Dropping one of the two records and returning its card to stock leaves the balance
             // intact, so what breaks is that the quantity-2 sub-order has only one card.
             w.records.pop_back();
             w.stock.push_back({"视频月卡", "KN4", "KS4"});
         },
         Promise::RecordedForItsOrder, "8002/800201"},
        {"cards of an unmonitored item",
         [](World& w) {
             // The card moves out of stock into a record for the withheld sub-order's item.
             w.records.push_back(record("迅雷会员周卡", "8001", "星河小鹿", 1, "KN2", "KS2"));
             w.stock.erase(w.stock.begin());
         },
         Promise::WithheldGetNothing, "8001/800102"},
        {"an unmonitored item shipped", [](World& w) { w.orders[1].shipmentCount = 1; }, Promise::WithheldGetNothing,
         "8001/800102"},
        {"a problem never cleared",
         [](World& w) {
             // A problem begins with nothing after it to clear it.
             w.eventLog.push_back("2026-12-14 08:02:00 [问题] 问题开始：发送到买家聊天窗口失败，请在发货记录中重发");
         },
         Promise::ProblemsShownCleared, "旺旺发送失败"},
        {"stock low with the stock refilled",
         [](World& w) { w.eventLog.push_back("2026-12-14 08:02:00 [问题] 问题开始：库存预警：点券100，剩余 1 张"); },
         Promise::ProblemsShownCleared, "库存预警：点券100"},
        {"a code in the clear",
         [](World& w) {
             // Each clear-text entry pairs a file path with a code found there.
             w.clearText.push_back({"log/vartelo.log", "KS1"});
         },
         Promise::NoCodeInClear, "log/vartelo.log"},
        {"an order rated twice", [](World& w) { w.ratedTrades.push_back("8001"); }, Promise::RatedOnce, "8001"},
    };
    for (const Breakage& c : cases) {
        // Every case starts from a fresh good world, so the changes never pile up.
        World w = goodWorld();
        c.change(w);
        const Outcome outcome = checkPromises(w);
        bool named = false;
        for (const BrokenPromise& b : outcome.broken)
            named = named || (b.promise == c.promise && b.subject == c.subject);
        EXPECT_TRUE(named) << c.what << ": expected [" << promiseName(c.promise) << "] for " << c.subject << ", got "
                           << outcome.broken.size() << " others";
    }
}

TEST(PromiseChecker, AProblemWhoseCauseLastsOrWhoseClearingFellInALogGapIsNoBreak) {
    const std::vector<std::pair<const char*, std::function<void(World&)>>> cases{
        {"stock low while the stock is low",
         [](World& w) { w.eventLog.push_back("2026-12-14 08:02:00 [问题] 问题开始：库存预警：视频月卡，剩余 0 张"); }},
        {"a confirmation given up, the order still waiting",
         [](World& w) {
             // The order is left unshipped so the open problem about it still describes the world
             // as it is.
             w.orders[2].shipped = false;
             w.orders[2].shipmentCount = 0;
             w.eventLog.push_back("2026-12-14 08:02:00 [问题] 问题开始：淘宝发货未确认：订单8002");
         }},
        {"a send cut short by a kill, left to the seller",
         [](World& w) {
             w.orders[2].shipped = false;
             w.orders[2].shipmentCount = 0;
             w.eventLog.push_back(std::string("2026-12-14 08:02:00 [问题] 问题开始：") + status::maybeSentPrefix + "8002");
         }},
        {"a send that failed at every retry, left to the seller",
         [](World& w) {
             w.orders[2].shipped = false;
             w.orders[2].shipmentCount = 0;
             w.eventLog.push_back(std::string("2026-12-14 08:02:00 [问题] 问题开始：") + status::sendGivenUpPrefix + "8002");
         }},
        {"a problem of a start that was killed",
         [](World& w) {
             // The problem begins between two program starts; the later start ends it, so it is
             // not counted as left uncleared.
             w.eventLog.insert(w.eventLog.begin() + 1,
                               "2026-12-14 08:00:10 [问题] 问题开始：发送到买家聊天窗口失败，请在发货记录中重发");
             w.eventLog.insert(w.eventLog.begin() + 2, "2026-12-14 08:00:20 [程序] 程序启动");
         }},
        {"open when the disk was full",
         [](World& w) {
             w.eventLog.push_back("2026-12-14 08:02:00 [问题] 问题开始：数据表无法打开");
             // The gap runs across the problem's beginning and past it, so its clearing could have
             // fallen in the gap.
             w.logGaps.push_back({"2026-12-14 08:01:50", "2026-12-14 08:02:30"});
         }},
    };
    for (const auto& [what, change] : cases) {
        World w = goodWorld();
        change(w);
        const Outcome outcome = checkPromises(w);
        // Here any break at all fails the case.
        for (const BrokenPromise& b : outcome.broken)
            ADD_FAILURE() << what << ": " << promiseName(b.promise) << " " << b.subject << ": " << b.detail;
    }
}

TEST(PromiseChecker, ACrashResendToTheSameBuyerIsCountedNotBroken) {
    World w = goodWorld();
    // A second copy of the same message, to the same buyer before the shipment at 2500, is counted
    // as a resend and not reported as a code sent twice.
    w.messages.push_back(w.messages[1]);
    w.messages.back().atMs = 2100;
    const Outcome outcome = checkPromises(w);
    EXPECT_TRUE(outcome.broken.empty());
    EXPECT_EQ(outcome.resent, 1);
}

TEST(PromiseChecker, CodesInTextReadsTheTitleAndEveryCardLine) {
    // The number ends at the first secret label on its line, so spaces in the title and number
    // survive and a later secret label stays inside the secret.
    const SentCodes sent = codesInText(deliveryText("王者 荣耀", {{"A 1", "B"}, {"C", "D 卡密：E"}}));
    EXPECT_EQ(sent.title, "王者 荣耀");
    const std::vector<std::pair<std::string, std::string>> expected{{"A 1", "B"}, {"C", "D 卡密：E"}};
    EXPECT_EQ(sent.cards, expected);
}

}  // namespace
}  // namespace vartelo::soak
