// market-sim run as a child process and driven through the engine: sessions,
// the pending list, shipment, rating, the admin API and its knobs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "net/http_engine.h"
#include "net/system_cookie_store.h"
#include "net/text_encoding.h"
#include "tests/net/loopback_server.h"
#include "tests/net/order_patterns.h"
#include "tools/market-sim/sim_process.h"

namespace vartelo {
namespace {

using marketsim::SimOrder;
using marketsim::SimProcess;

const SimOrder kCardOrder{"1001", "5001", "游戏点卡100元", "12.50", "2", "买家甲"};
const SimOrder kPhoneOrder{"1002", "5002", "话费50元", "49.00", "1", "buyer_b"};

class MarketSim : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started()) << SimProcess::defaultBinary();
        ASSERT_TRUE(sim.addOrders({kCardOrder, kPhoneOrder}));
    }

    // The session's cookies put into the store, as the login browser leaves them.
    std::string logIn() {
        auto [cookie2, token] = sim.openSession();
        store.add({"cookie2", cookie2, "127.0.0.1", "/", false, true});
        store.add({"_tb_token_", token, "127.0.0.1", "/"});
        return token;
    }

    HttpResult post(const std::string& path, const std::string& body, std::optional<int> timeout = {}) {
        HttpRequest request{sim.url(path)};
        request.method = "POST";
        request.body = body;
        request.timeoutSeconds = timeout;
        return engine.perform(request);
    }

    std::string pendingPage() { return gbkToUtf8(engine.httpRequest({sim.url("/user/order_list_new.htm")})); }

    std::string orderState(const std::string& orderNumber) {
        for (const auto& order : sim.orders()) {
            if (order["orderNumber"] == orderNumber) {
                return order["state"].get<std::string>() + "/" + std::to_string(order["shipmentCount"].get<int>());
            }
        }
        return "missing";
    }

    std::string consignPath(const SimOrder& order) {
        return "/user/consign_dummy.htm?trade_id=" + order.orderNumber + "&order_id=" + order.orderId;
    }

    SimProcess sim;
    SystemCookieStore store;
    HttpEngine engine{&store};
};

TEST_F(MarketSim, PendingListNeedsASession) {
    std::string page = pendingPage();
    EXPECT_NE(page.find("action=\"/login\""), std::string::npos);
    EXPECT_TRUE(test::groupsOf(test::kTitlePattern, page).empty());

    logIn();
    std::string headers;
    HttpRequest request{sim.url("/user/order_list_new.htm")};
    request.responseHeaders = &headers;
    page = gbkToUtf8(engine.httpRequest(request));
    EXPECT_NE(headers.find("Content-Type: text/html; charset=GBK\r\n"), std::string::npos) << headers;
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, page), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_EQ(test::groupsOf(test::kTitlePattern, page), (std::vector<std::string>{"游戏点卡100元", "话费50元"}));

    ASSERT_TRUE(sim.expireSession());
    EXPECT_TRUE(test::groupsOf(test::kTitlePattern, pendingPage()).empty());
}

TEST_F(MarketSim, ShipmentWithSessionAndTokenShipsTheOrder) {
    std::string token = logIn();
    HttpResult result = post(consignPath(kCardOrder), "source=&callUrl=&_tb_token_=" + token + "&action=x");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(orderState("1001"), "shipped/1");
    EXPECT_EQ(orderState("1002"), "pending/0");
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, pendingPage()), std::vector<std::string>{"1002"});
}

TEST_F(MarketSim, ShipmentIsRefusedWithoutSessionOrWithAWrongToken) {
    // Logged out, the site sends the request on to its login page.
    EXPECT_NE(post(consignPath(kCardOrder), "_tb_token_=whatever").body.find("TPL_password"), std::string::npos);
    logIn();
    EXPECT_EQ(post(consignPath(kCardOrder), "_tb_token_=Ys7kQm2Lx9").status, 403);
    EXPECT_EQ(post(consignPath(kCardOrder), "source=&callUrl=").status, 403);
    EXPECT_EQ(orderState("1001"), "pending/0");
}

TEST_F(MarketSim, ArmedFailuresRefuseThenLetThrough) {
    std::string token = logIn();
    ASSERT_TRUE(sim.armConsignFailures(1, "status500"));
    EXPECT_EQ(post(consignPath(kCardOrder), "_tb_token_=" + token).status, 500);
    EXPECT_EQ(orderState("1001"), "pending/0");
    EXPECT_EQ(post(consignPath(kCardOrder), "_tb_token_=" + token).status, 200);
    EXPECT_EQ(orderState("1001"), "shipped/1");
}

TEST_F(MarketSim, HangingShipmentTimesOutAndShipsNothing) {
    std::string token = logIn();
    ASSERT_TRUE(sim.armConsignFailures(1, "hang"));
    HttpResult result = post(consignPath(kCardOrder), "_tb_token_=" + token, 1);
    EXPECT_TRUE(result.timedOut);
    EXPECT_TRUE(result.body.empty());
    ASSERT_TRUE(sim.releaseHangs());
    EXPECT_EQ(orderState("1001"), "pending/0");
}

TEST_F(MarketSim, RatingIsRecordedRawWithASession) {
    const std::string path = "/remark_buyer.jhtml?spm=y2g45.0.83.49.edMg8H&tradeID=1001";
    EXPECT_NE(post(path, "_tb_token_=x&good-all=on").body.find("TPL_password"), std::string::npos);
    EXPECT_TRUE(sim.ratings().empty());
    logIn();
    EXPECT_EQ(post(path, "_tb_token_=x&good-all=on&rateContents5001=%BA%DC%BA%C3").status, 200);
    auto ratings = sim.ratings();
    ASSERT_EQ(ratings.size(), 1u);
    EXPECT_EQ(ratings[0]["tradeID"], "1001");
    EXPECT_EQ(ratings[0]["query"], "spm=y2g45.0.83.49.edMg8H&tradeID=1001");
    EXPECT_EQ(ratings[0]["body"], "_tb_token_=x&good-all=on&rateContents5001=%BA%DC%BA%C3");
}

// The marketplace renews the session on a list answer: the next shipment
// goes out with the new session and token, and ships.
TEST_F(MarketSim, ARenewedSessionIsKeptForTheNextRequests) {
    const std::string oldToken = logIn();
    ASSERT_TRUE(sim.armSessionRenewals(1));
    EXPECT_FALSE(pendingPage().empty());
    const std::optional<std::string> token = store.valueFor("127.0.0.1", "_tb_token_");
    ASSERT_TRUE(token);
    EXPECT_NE(*token, oldToken);
    // The renewed cookies replace the login browser's, path and flags as set.
    int sessions = 0;
    for (const Cookie& c : store.list()) sessions += c.name == "cookie2" ? 1 : 0;
    EXPECT_EQ(sessions, 1);

    const HttpResult shipped = post(consignPath(kCardOrder), "_tb_token_=" + *token);
    EXPECT_EQ(shipped.status, 200) << shipped.body;
    EXPECT_EQ(orderState("1001"), "shipped/1");
    // The old session has ended: only the kept renewal could have shipped it.
    EXPECT_NE(pendingPage().find("1002"), std::string::npos);
}

TEST_F(MarketSim, RequestLogKeepsMethodPathQueryCookieAndBody) {
    std::string token = logIn();
    post(consignPath(kPhoneOrder), "_tb_token_=" + token);
    auto log = sim.requests();
    ASSERT_FALSE(log.empty());
    const auto& last = log.back();
    EXPECT_EQ(last["method"], "POST");
    EXPECT_EQ(last["path"], "/user/consign_dummy.htm");
    EXPECT_EQ(last["query"], "trade_id=1002&order_id=5002");
    EXPECT_NE(last["cookie"].get<std::string>().find("cookie2="), std::string::npos);
    EXPECT_EQ(last["body"], "_tb_token_=" + token);
}

TEST_F(MarketSim, RequestsToUnknownPathsAreLoggedToo) {
    HttpResult result = engine.perform({sim.url("/user/no_such_page.htm?x=1")});
    EXPECT_EQ(result.status, 404);
    // An unrouted request is logged once its answer has gone out, so the log
    // may lag the answer by a moment.
    ASSERT_TRUE(test::eventually([&] { return !sim.requests().empty(); }));
    auto log = sim.requests();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0]["path"], "/user/no_such_page.htm");
    EXPECT_EQ(log[0]["query"], "x=1");
}

TEST_F(MarketSim, LoginFormLeadsToTheConfirmPageWithinOneRequest) {
    // The session cookies set on the redirect travel with the request that
    // follows it; the store is left alone without storeCookies.
    HttpResult result = post("/login", "TPL_username=seller&TPL_password=pw");
    EXPECT_EQ(result.status, 200);
    std::string page = gbkToUtf8(result.body);
    EXPECT_NE(page.find("name=\"确认\""), std::string::npos) << page;
    EXPECT_TRUE(store.list().empty());
}

TEST_F(MarketSim, ConfirmClicksAreCountedAndTheAnswerHasNoButton) {
    HttpResult result = post("/confirm", "%C8%B7%C8%CF=%C8%B7%C8%CF");
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(gbkToUtf8(result.body).find("确认\""), std::string::npos);
    EXPECT_EQ(sim.confirmClicks(), 1);
}

TEST_F(MarketSim, ResetForgetsEverything) {
    logIn();
    ASSERT_TRUE(sim.reset());
    EXPECT_TRUE(sim.orders().empty());
    EXPECT_TRUE(sim.requests().empty());
    EXPECT_NE(pendingPage().find("action=\"/login\""), std::string::npos);
}

// Options and refund requests travel through the admin API and show on the page.
TEST_F(MarketSim, OptionsAndRefundRequestsAreKeptAndListed) {
    SimOrder withOption{"1003", "5003", "月卡", "30.00", "1", "买家乙", "颜色分类：红色"};
    ASSERT_TRUE(sim.addOrders({withOption}));
    ASSERT_TRUE(sim.setRefundRequested("5001", true));
    auto field = [&](const std::string& id, const char* key) {
        for (const auto& order : sim.orders())
            if (order["orderId"] == id) return order[key];
        return nlohmann::json();
    };
    EXPECT_EQ(field("5003", "option"), "颜色分类：红色");
    EXPECT_EQ(field("5001", "option"), "");
    EXPECT_EQ(field("5001", "refundRequested"), true);
    EXPECT_EQ(field("5002", "refundRequested"), false);

    logIn();
    std::string page = pendingPage();
    EXPECT_NE(page.find("<label>颜色分类：</label><span>红色</span>"), std::string::npos) << page;
    EXPECT_NE(page.find("买家申请退款"), std::string::npos);

    ASSERT_TRUE(sim.setRefundRequested("5001", false));
    EXPECT_EQ(field("5001", "refundRequested"), false);
    EXPECT_EQ(pendingPage().find("买家申请退款"), std::string::npos);
    // An unknown order, or a request without its fields, changes nothing.
    EXPECT_FALSE(sim.setRefundRequested("no-such-id", true));
    EXPECT_FALSE(sim.postJson("/__sim/refund-request", {{"orderId", "5001"}}));
    EXPECT_EQ(field("5001", "refundRequested"), false);
}

TEST_F(MarketSim, PageLayoutIsSwitchedThroughTheAdminApi) {
    logIn();
    EXPECT_EQ(sim.getJson("/__sim/page-layout")["layout"], "trades");
    EXPECT_NE(pendingPage().find("j_expressTbody"), std::string::npos);
    ASSERT_TRUE(sim.setPageLayout("items"));
    EXPECT_NE(pendingPage().find("order-item"), std::string::npos);
    ASSERT_TRUE(sim.setPageLayout("flat"));
    const std::string flat = pendingPage();
    EXPECT_EQ(flat.find("order-item"), std::string::npos);
    EXPECT_EQ(flat.find("j_expressTbody"), std::string::npos);
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, flat), (std::vector<std::string>{"1001", "1002"}));
    EXPECT_FALSE(sim.setPageLayout("table"));
    EXPECT_EQ(sim.getJson("/__sim/page-layout")["layout"], "flat");
}

TEST(MarketSimStart, PageLayoutIsChosenAtStart) {
    SimProcess sim({"--page-layout", "items"});
    ASSERT_TRUE(sim.started());
    EXPECT_EQ(sim.getJson("/__sim/page-layout")["layout"], "items");
}

TEST(MarketSimStart, AutoLoginOpensASessionAtOnce) {
    SimProcess sim({"--auto-login"});
    ASSERT_TRUE(sim.started());
    HttpEngine engine;
    std::string page = gbkToUtf8(engine.httpRequest({sim.url("/")}));
    EXPECT_NE(page.find("name=\"确认\""), std::string::npos) << page;
}

TEST(MarketSimStart, OrdersFileIsLoaded) {
    auto dir = std::filesystem::temp_directory_path() / "market-sim-orders";
    std::filesystem::create_directories(dir);
    auto file = dir / "orders.json";
    std::ofstream(file) << R"([{"orderNumber":"77","orderId":"88","itemTitle":"点卡","price":"1.00",)"
                        << R"("quantity":"3","buyerNick":"nick","option":"10元","refundRequested":true}])";
    SimProcess sim({"--orders", file.string()});
    ASSERT_TRUE(sim.started());
    auto orders = sim.orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["itemTitle"], "点卡");
    EXPECT_EQ(orders[0]["option"], "10元");
    EXPECT_EQ(orders[0]["refundRequested"], true);
    EXPECT_EQ(orders[0]["state"], "pending");
}

}  // namespace
}  // namespace vartelo
