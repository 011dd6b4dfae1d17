// Each condition begins once and clears by itself, on real passes against the
// stand-in marketplace; and what the answer to the pending list tells.

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "delivery/health_reporter.h"
#include "delivery/pending_list_check.h"
#include "delivery_fixture.h"
#include "health/event_log.h"
#include "health/health_monitor.h"
#include "tools/market-sim/sim_pages.h"

namespace vartelo::testing {
namespace {

// One row of the table: the HTTP result and body handed to checkPendingListAnswer, the answer and
// reason it must give, and the requested URL and login page address that the redirect rows fill
// in; rows that leave those two out pass empty strings for them.
struct AnswerCase {
    const char* name;
    HttpResult result;
    std::string page;
    ListAnswer expected;
    std::string reason;
    std::string requestUrl;
    std::string loginPage;
};

class PendingListAnswer : public ::testing::TestWithParam<AnswerCase> {};

// Builds a result that completed with the given status. finalUrl stays empty unless a row passes
// one, as the redirect rows do.
HttpResult answered(long status, std::string finalUrl = {}) {
    HttpResult r;
    r.completed = true;
    r.status = status;
    r.finalUrl = std::move(finalUrl);
    return r;
}

// The reason is compared as well as the answer, so every List and LoginEnded row, whose expected
// reason is empty, needs check.reason to be empty too.
TEST_P(PendingListAnswer, IsToldApart) {
    const AnswerCase& c = GetParam();
    const PendingListCheck check = checkPendingListAnswer(c.result, c.page, c.requestUrl, c.loginPage);
    EXPECT_EQ(check.answer, c.expected);
    EXPECT_EQ(check.reason, c.reason);
}

// Only timedOut is set, with no status and no page; the TimedOut row expects Unreachable with the
// timeout text as the reason.
HttpResult timedOut() {
    HttpResult r;
    r.timedOut = true;
    return r;
}

// Only an error string is set; the Refused row expects that same string back unchanged as the
// reason.
HttpResult refused() {
    HttpResult r;
    r.error = "Couldn't connect to server";
    return r;
}

// These are the URLs the redirect rows requested. One is on the marketplace host and one on the
// local host, so the rows cover a login page on another host and on the list's own host.
const std::string kList = "http://wuliu.taobao.com/user/order_list_new.htm";
const std::string kLocalList = "http://127.0.0.1:18080/user/order_list_new.htm";

// A lost login is told by the login, never by the page's title: every other
// answer in time with a 2xx status is the list, read by the scan.
INSTANTIATE_TEST_SUITE_P(
    Cases, PendingListAnswer,
    ::testing::Values(
        AnswerCase{"EmptyList", answered(200), marketsim::renderOrderListPage({}), ListAnswer::List, ""},
        AnswerCase{"ListWithAnOrder", answered(200),
                   marketsim::renderOrderListPage({{"1", "2", "点卡", "1.00", "1", "b"}}), ListAnswer::List, ""},
        AnswerCase{"ListOfOrderBlocks", answered(200),
                   marketsim::renderOrderListPage({{"1", "2", "点卡", "1.00", "1", "b"}}, marketsim::PageLayout::Items),
                   ListAnswer::List, ""},
        AnswerCase{"LoginPage", answered(200), marketsim::renderLoginPage(), ListAnswer::LoginEnded, ""},
        // Not the login: the scan finds it is no list it understands.
        AnswerCase{"SellersHomePageServedAsTheList", answered(200), marketsim::renderMyTaobaoPage("卖家"),
                   ListAnswer::List, ""},
        AnswerCase{"EmptyBody", answered(200), "", ListAnswer::List, ""},
        AnswerCase{"SentOnToTheLoginHost", answered(200, "https://login.taobao.com/member/login.jhtml?f=top"),
                   "<html><script src=\"login.js\"></script></html>", ListAnswer::LoginEnded, "", kList,
                   "https://login.taobao.com/"},
        AnswerCase{"SentOnToTheLoginPageOfTheSameHost", answered(200, "http://127.0.0.1:18080/"), "<html></html>",
                   ListAnswer::LoginEnded, "", kLocalList, "http://127.0.0.1:18080/"},
        AnswerCase{"SignedInAgainOnTheWay", answered(200, "http://127.0.0.1:18080/my_taobao.htm"),
                   marketsim::renderMyTaobaoPage("卖家"), ListAnswer::LoginEnded, "", kLocalList,
                   "http://127.0.0.1:18080/"},
        AnswerCase{"ListAnswerOfTheListItself", answered(200, kList), marketsim::renderOrderListPage({}),
                   ListAnswer::List, "", kList, "https://login.taobao.com/"},
        AnswerCase{"ServerError", answered(503), marketsim::renderOrderListPage({}), ListAnswer::Unreachable,
                   "HTTP 503"},
        AnswerCase{"TimedOut", timedOut(), "", ListAnswer::Unreachable, "请求超时"},
        AnswerCase{"Refused", refused(), "", ListAnswer::Unreachable, "Couldn't connect to server"}),
    [](const auto& info) { return std::string(info.param.name); });

// Real passes run through a HealthReporter, and every HealthChange is recorded. told appends to
// changes under changesLock because a pass can report from another thread, as the overdue-answer
// test does by running pass on its own thread.
class Conditions : public DeliveryFixture {
protected:
    void SetUp() override {
        DeliveryFixture::SetUp();
        log = std::make_unique<EventLog>(dir / "log");
        told = health.subscribe([this](const HealthChange& c) {
            std::lock_guard g(changesLock);
            changes.push_back(c);
        });
        // Each beginning and clearing is also written to the event log, which logFiles reads back.
        logged = logHealthChanges(health, *log);
    }
    void TearDown() override {
        // logged is released first because it writes into log, so no change can reach the log
        // after it is gone; both go before the fixture's own teardown.
        logged.reset();
        log.reset();
        DeliveryFixture::TearDown();
    }

    // One pass as the program runs it: the reporter around the window's observer.
    void pass() {
        // A shared_ptr with a no-op deleter lets the reporter hold the fixture's observer without
        // ever deleting it.
        auto inner = std::shared_ptr<DeliveryObserver>(&observer, [](DeliveryObserver*) {});
        // The threshold lambda ignores the item name and returns the one fixture value for every
        // item.
        HealthReporter reporter(
            health, log.get(), store.get(), memory, [this](const std::string&) { return threshold; }, inner);
        DeliveryCycle cycle(env, reporter, ledger);
        cycle.run();
        // passEnded runs only after cycle.run() returns, and tests read health after pass(), so
        // they see what the end of the pass settles.
        reporter.passEnded();
    }
    // "+" for a beginning, "-" for a clearing, with the kind's name.
    std::vector<std::string> changeList() {
        std::lock_guard g(changesLock);
        std::vector<std::string> out;
        for (const auto& c : changes)
            out.push_back((c.began ? "+" : "-") + std::string(problemKindRow(c.problem.condition)->caption));
        return out;
    }
    std::string logFiles() {
        // The flush comes first so queued lines reach the files. Files are joined in directory
        // order, rotated ones included, so tests search with find and never by position.
        log->flush();
        std::string all;
        for (const auto& entry : std::filesystem::directory_iterator(dir / "log")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }
    void logIn() {
        auto [cookie2, token] = sim.openSession();
        cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
        cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
    }

    HealthMonitor health;
    std::unique_ptr<EventLog> log;
    PassMemory memory;
    long long threshold = -1;  // no stock alert unless a test sets one
    // Guards changes, which the subscription may fill from a pass's thread while changeList reads
    // it.
    std::mutex changesLock;
    std::vector<HealthChange> changes;
    Subscription told;
    Subscription logged;
};

// Two passes while logged out show that the second does not begin the problem again. The order
// waits and goes out exactly once, one consign and one message, after logIn.
TEST_F(Conditions, LoginEndedBeginsOnceAndClearsAfterANewLoginWhoseOrdersGoOutOnce) {
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}, {"N2", "S2"}});
    ASSERT_TRUE(sim.expireSession());
    order("70001", "点卡", "1", "买家甲");
    pass();
    pass();
    EXPECT_EQ(changeList(), std::vector<std::string>{"+登录失效"});
    EXPECT_EQ(health.openProblems().at(0).text, problemText::loginEnded);
    // Never "nothing found" while logged out, and nothing delivered.
    for (const auto& t : observer.texts) EXPECT_NE(t, status::noneFound);
    // value() requires the records to load; an empty list means nothing was taken from stock while
    // logged out.
    EXPECT_TRUE(loadDeliveryRecords(*store).value().empty());

    logIn();
    pass();
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+登录失效", "-登录失效"}));
    EXPECT_EQ(simState("70001"), "shipped");
    EXPECT_EQ(consignRequests("70001"), 1);
    EXPECT_EQ(client.messages().size(), 1u);
    const std::string lines = logFiles();
    EXPECT_NE(lines.find("问题开始：登录失效"), std::string::npos) << lines;
    EXPECT_NE(lines.find("问题解除：登录已恢复"), std::string::npos) << lines;
}

// For 600 s the sim answers 503. The text after the prefix is the HTTP status, and sending seconds
// 0 ends the outage before the next pass.
TEST_F(Conditions, OutageBeginsWithItsReasonAndClearsWhenTheListComesBack) {
    ASSERT_TRUE(sim.postJson("/__sim/outage", {{"mode", "status503"}, {"seconds", 600}}));
    pass();
    pass();
    ASSERT_EQ(changeList(), std::vector<std::string>{"+无法连接淘宝"});
    EXPECT_EQ(health.openProblems().at(0).text, std::string(problemText::unreachablePrefix) + "HTTP 503");

    ASSERT_TRUE(sim.postJson("/__sim/outage", {{"seconds", 0}}));
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+无法连接淘宝", "-无法连接淘宝"}));
    EXPECT_FALSE(health.anyOpen());
}

// Calls the check directly with a 1 s timeout instead of running a pass. A timed-out result with
// an empty page is Unreachable. The outage is switched off before the test ends.
TEST_F(Conditions, AHangingListIsUnreachableAfterItsTimeOut) {
    ASSERT_TRUE(sim.postJson("/__sim/outage", {{"mode", "hang"}, {"seconds", 600}}));
    HttpRequest request{pendingListUrl(hosts)};
    request.timeoutSeconds = 1;
    const HttpResult result = http.perform(request);
    EXPECT_EQ(checkPendingListAnswer(result, "").answer, ListAnswer::Unreachable);
    ASSERT_TRUE(sim.postJson("/__sim/outage", {{"seconds", 0}}));
}

// A list request that hangs far past a normal answer shows the marketplace
// unreachable while it still waits; the list answering again clears it.
TEST_F(Conditions, AListAnswerLongOverdueIsShownWhileTheRequestStillWaits) {
    env.overdueListAnswer = std::chrono::milliseconds(100);  // 20 s in the program
    ASSERT_TRUE(sim.postJson("/__sim/outage", {{"mode", "hang"}, {"seconds", 600}}));
    std::atomic<bool> passEnded{false};
    // The pass runs on its own thread because the list request blocks. This thread polls health
    // every 10 ms, at most 2000 times, about 20 s, for the problem to open.
    std::thread passing([&] {
        pass();
        passEnded = true;
    });
    bool shown = false;
    for (int i = 0; i < 2000 && !shown; ++i) {
        shown = health.isOpen(ProblemKind::MarketUnreachable);
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(shown);
    // A false passEnded shows the problem opened while the request was still waiting, not after it
    // failed.
    EXPECT_FALSE(passEnded.load());  // the request is still waiting
    ASSERT_FALSE(health.openProblems().empty());
    const std::string text = health.openProblems().at(0).text;
    EXPECT_EQ(text.find(problemText::unreachablePrefix), 0u) << text;
    EXPECT_TRUE(text.ends_with(problemText::overdueSuffix)) << text;
    // The outage is ended before join. The change list then shows a single beginning and a single
    // clearing, so the overdue showing and any later failure of the same request did not begin it
    // twice.
    ASSERT_TRUE(sim.postJson("/__sim/outage", {{"seconds", 0}}));
    passing.join();

    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+无法连接淘宝", "-无法连接淘宝"}));
    EXPECT_FALSE(health.anyOpen());
}

// At threshold 2 with 3 cards there is no alert. One card goes out and 2 remain, which equals the
// threshold, so the alert begins. One card added makes 3 and clears it.
TEST_F(Conditions, StockLowBeginsAtTheThresholdAndClearsWhenRefilled) {
    threshold = 2;
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}, {"N2", "S2"}, {"N3", "S3"}});
    pass();
    EXPECT_TRUE(changeList().empty());
    order("71001", "点卡", "1", "买家乙");
    pass();
    pass();
    ASSERT_EQ(changeList(), std::vector<std::string>{"+库存预警"});
    EXPECT_EQ(health.openProblems().at(0).subject, "点卡");
    EXPECT_EQ(health.openProblems().at(0).text, std::string(problemText::stockLowPrefix) + "点卡，剩余 2 张");

    stock("点卡", {{"N4", "S4"}});
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+库存预警", "-库存预警"}));
}

// The order wants 2 cards and only 1 is stocked, so it is held. Two more cards make 3; it ships
// and the problem clears.
TEST_F(Conditions, AnOrderHeldForStockIsAProblemUntilItGoesOut) {
    monitor("点卡");
    order("72001", "点卡", "2", "买家丙");
    stock("点卡", {{"N1", "S1"}});
    pass();
    pass();
    ASSERT_EQ(changeList(), std::vector<std::string>{"+库存不足"});

    stock("点卡", {{"N2", "S2"}, {"N3", "S3"}});
    pass();
    EXPECT_EQ(simState("72001"), "shipped");
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+库存不足", "-库存不足"}));
}

// With chats not opening, the first send fails and begins the problem; a good send for a second
// order clears it.
TEST_F(Conditions, MessengerFailingBeginsOnAFailedSendAndClearsOnTheNextGoodOne) {
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}, {"N2", "S2"}});
    client.setOpensChats(false);
    order("73001", "点卡", "1", "买家丁");
    pass();
    ASSERT_EQ(changeList(), std::vector<std::string>{"+旺旺发送失败"});

    client.setOpensChats(true);
    order("73002", "点卡", "1", "买家戊");
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+旺旺发送失败", "-旺旺发送失败"}));
}

// Consign failures are armed for kMaxRetries + 1 attempts. The loop makes kMaxRetries + 1 passes
// without a problem; only the pass after them raises it, with the order number as its subject.
TEST_F(Conditions, AConfirmationOutOfRetriesIsAProblemUntilTheOrderLeavesTheList) {
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}});
    ASSERT_TRUE(sim.armConsignFailures(ConfirmationLedger::kMaxRetries + 1, "status500"));
    order("74001", "点卡", "1", "买家己");
    for (int i = 0; i <= ConfirmationLedger::kMaxRetries; ++i) pass();
    EXPECT_TRUE(changeList().empty());
    pass();
    ASSERT_EQ(changeList(), std::vector<std::string>{"+淘宝发货未确认"});
    EXPECT_EQ(health.openProblems().at(0).subject, "74001");

    // The seller ships it by hand on the site: it leaves the list.
    const std::string token = cookies.valueFor("127.0.0.1", "_tb_token_").value_or("");
    // The hand shipment is a POST to the shipment URL carrying the session's token. It must answer
    // 200, and the next pass, no longer finding the order, clears the problem.
    HttpRequest ship{shipmentUrl(hosts, "74001", "id74001")};
    ship.method = "POST";
    ship.body = shipmentFormBody(token);
    ASSERT_EQ(http.perform(ship).status, 200);
    pass();
    EXPECT_EQ(changeList(), (std::vector<std::string>{"+淘宝发货未确认", "-淘宝发货未确认"}));
}

// refreshes counts the observer's list refreshes: one after the delivering pass, one more when a
// later pass only confirms, none when a pass does nothing.
TEST_F(Conditions, APassThatOnlyConfirmsAnEarlierOrderStillRefreshesTheLists) {
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}});
    ASSERT_TRUE(sim.armConsignFailures(1, "status500"));
    order("76001", "点卡", "1", "买家辛");
    pass();  // recorded and sent; the confirmation failed
    ASSERT_EQ(deliveryStateOf(*store, "76001"), DeliveryState::Sent);
    const int afterDelivery = observer.refreshes;
    EXPECT_EQ(afterDelivery, 1);

    pass();  // nothing new recorded: only the confirmation
    EXPECT_EQ(deliveryStateOf(*store, "76001"), DeliveryState::Confirmed);
    EXPECT_EQ(observer.refreshes, afterDelivery + 1);

    pass();  // nothing at all happened
    EXPECT_EQ(observer.refreshes, afterDelivery + 1);
}

// env.shipmentUrl is replaced by one that expires the session just before building the URL, so the
// POST goes out logged out. The order stays pending on the sim and its state stays Sent.
TEST_F(Conditions, ALoggedOutShipmentIsNotTakenForAConfirmation) {
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}});
    order("75001", "点卡", "1", "买家庚");
    // Logged out between the list and the shipment: the site sends the POST
    // on to its login page.
    env.shipmentUrl = [this](const PendingOrder& o) {
        sim.expireSession();
        return shipmentUrl(hosts, o.orderNumber, o.orderId);
    };
    pass();
    EXPECT_EQ(simState("75001"), "pending");
    EXPECT_EQ(deliveryStateOf(*store, "75001"), DeliveryState::Sent);
}

// Two passes over the same list write the found line once. None of the four codes appear in any
// log file, while the delivery, send and shipment lines do.
TEST_F(Conditions, TheLogTellsTheDeliveryButNeverACardCode) {
    monitor("点卡");
    stock("点卡", {{"CARDNO-7Q2X9", "SECRET-ZK4W1"}, {"CARDNO-8R3Y0", "SECRET-LM5V2"}});
    order("76001", "点卡", "2", "买家辛");
    pass();
    pass();  // the same list again: no second "found" line
    ASSERT_EQ(simState("76001"), "shipped");
    const std::string lines = logFiles();
    for (const char* code : {"CARDNO-7Q2X9", "SECRET-ZK4W1", "CARDNO-8R3Y0", "SECRET-LM5V2"}) {
        EXPECT_EQ(lines.find(code), std::string::npos) << code;
    }
    EXPECT_NE(lines.find("[发货] 发货：订单 76001，宝贝 点卡，数量 2，买家 买家辛，卡密 2 张"), std::string::npos)
        << lines;
    EXPECT_NE(lines.find("[发货] 发送给买家 买家辛（订单 76001）：成功"), std::string::npos) << lines;
    EXPECT_NE(lines.find("[发货] 淘宝发货 订单 76001：成功"), std::string::npos) << lines;
    std::size_t found = 0;
    for (std::size_t at = lines.find("发现待发货订单"); at != std::string::npos;
         at = lines.find("发现待发货订单", at + 1)) {
        ++found;
    }
    EXPECT_EQ(found, 1u) << lines;
}

}  // namespace
}  // namespace vartelo::testing
