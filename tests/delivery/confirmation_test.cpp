// What counts as a confirmed shipment: a 2xx answer that is not the login.
#include <gtest/gtest.h>

#include <functional>

#include "delivery/shipment_confirmation.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "tools/market-sim/sim_process.h"
#include "tests/net/loopback_server.h"

using namespace vartelo;
using vartelo::test::LoopbackServer;
using vartelo::test::rawResponse;

namespace {

// A successful answer whose body has no login fields.
const std::string kShippedPage = "<html><head><title>发货</title></head><body><p>发货成功</p></body></html>";
// A body with the username and password inputs of a login form. With a 200 status it must still
// not count as a confirmation.
const std::string kLoginForm =
    "<html><body><form action=\"/login\"><input type=\"text\" name=\"TPL_username\" />"
    "<input type=\"password\" name=\"TPL_password\" /></form></body></html>";

}  // namespace

TEST(ShipmentConfirmation, OnlyATwoHundredThatIsNotTheLoginCounts) {
    // loginOnItsOwnHost chooses which address is passed as the login page: the login server's or
    // the logistics server's own. Every listed case uses the login server.
    struct Case {
        const char* label;
        // The logistics host's answers in turn, given the login host's address.
        std::function<std::vector<std::string>(const LoopbackServer& login)> answers;
        bool loginOnItsOwnHost;
        bool confirmed;
    } cases[] = {
        {"shipped", [](auto&) { return std::vector{rawResponse("200 OK", {}, kShippedPage)}; }, true, true},
        {"server error", [](auto&) { return std::vector{rawResponse("500 Error", {}, kShippedPage)}; }, true, false},
        {"login form answered with 200", [](auto&) { return std::vector{rawResponse("200 OK", {}, kLoginForm)}; }, true,
         false},
    };
    for (const auto& c : cases) {
        LoopbackServer logistics(LoopbackServer::Mode::Scripted);
        LoopbackServer login(LoopbackServer::Mode::Scripted);
        // The login server only supplies a login address distinct from the logistics host. It
        // answers once with a plain page.
        login.script({rawResponse("200 OK", {}, "<p>请登录</p>")});
        logistics.script(c.answers(login));
        HttpEngine http;
        // The request and its form body are the same in every case, so only the scripted answer
        // decides the result.
        const std::string loginPage = c.loginOnItsOwnHost ? login.url("/") : logistics.url("/");
        EXPECT_EQ(
            confirmShipment(http, logistics.url("/user/consign_dummy.htm?trade_id=1&order_id=2"), "a=1", loginPage),
            c.confirmed)
            << c.label;
    }
}

// Where the redirects of an answer ended decides too. (Checked on the addresses:
// a redirected POST is not followed by the engine within a test's time.)
TEST(ShipmentConfirmation, RedirectsEndingOnTheLoginAreNoConfirmation) {
    // The port is given explicitly, and the comparison still treats this as the request's own
    // address.
    const std::string request = "http://wuliu.example:80/user/consign_dummy.htm?trade_id=1&order_id=2";
    struct Case {
        const char* label;
        std::string finalUrl, loginPage;
        bool login;
    } cases[] = {
        {"no redirect", request, "https://login.example/", false},
        {"login host", "https://LOGIN.example/member/login.jhtml?redirect=x", "https://login.example/", true},
        {"other host", "http://trade.example/done.htm", "https://login.example/", false},
        {"shared host, login page", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/", true},
        {"shared host, other page", "http://127.0.0.1:8080/done.htm", "http://127.0.0.1:8080/", false},
        {"no login address known", "https://login.example/", "", false},
    };
    for (const auto& c : cases) {
        const std::string shared = "http://127.0.0.1:8080/user/consign_dummy.htm";
        const std::string from = c.loginPage.find("127.0.0.1") != std::string::npos ? shared : request;
        EXPECT_EQ(answerIsLogin(from, c.finalUrl, "<p>ok</p>", c.loginPage), c.login) << c.label;
    }
}

// A remembered login that signs in again on the way answers a shipment with
// the seller's home page: the session had ended, nothing was shipped, and the
// order must be tried again, not marked shipped.
TEST(ShipmentConfirmation, TheHomePageAfterALoginOnTheWayIsNoConfirmation) {
    marketsim::SimProcess sim({"--auto-login"});
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.addOrders({{"9901", "990101", "点卡", "1.00", "1", "buyer"}}));
    // The session's cookie2 and _tb_token_ are given to the engine's cookie store, so the shipment
    // is sent as a signed-in seller until the session is expired below.
    auto [cookie2, token] = sim.openSession();
    SystemCookieStore cookies;
    cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
    cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
    HttpEngine http{&cookies};
    MarketHosts hosts;
    // All hosts point to the one sim address, so the login and the shipment share a host and only
    // the page tells them apart.
    hosts.login = hosts.logistics = hosts.rating = hosts.main = sim.host();
    hosts.loginScheme = "http";
    // The session ends before the shipment, so the answer arrives only after the sim signs in
    // again on the way.
    ASSERT_TRUE(sim.expireSession());

    EXPECT_FALSE(confirmShipment(http, shipmentUrl(hosts, "9901", "990101"), shipmentFormBody(token),
                                 loginPageUrl(hosts)));
    // The sim still holds the order as pending, so the false result matches what the marketplace
    // did.
    EXPECT_EQ(sim.orders().at(0).value("state", ""), "pending");
}

// Only a final address that differs from the request and is the seller's home or the quick-login
// page counts. An empty final address is treated as no redirect.
TEST(ShipmentConfirmation, OnlyAnotherPageThatIsTheSellersHomeIsALoginOnTheWay) {
    const std::string request = "http://127.0.0.1:8080/user/consign_dummy.htm?trade_id=1&order_id=2";
    struct Case {
        const char* label;
        std::string finalUrl;
        bool landed;
    } cases[] = {
        {"no redirect", request, false},
        {"seller's home", "http://127.0.0.1:8080/my_taobao.htm", true},
        {"quick login", "http://127.0.0.1:8080/member/quicklogin.htm?x=1", true},
        {"another page", "http://127.0.0.1:8080/done.htm", false},
        {"no final address", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(landedAfterALogin(request, c.finalUrl), c.landed) << c.label;
}
