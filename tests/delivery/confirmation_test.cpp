// What counts as a confirmed shipment: a 2xx answer that is not the login.
#include <gtest/gtest.h>

#include <functional>

#include "delivery/shipment_confirmation.h"
#include "net/http_engine.h"
#include "tests/net/loopback_server.h"

using namespace vartelo;
using vartelo::test::LoopbackServer;
using vartelo::test::rawResponse;

namespace {

const std::string kShippedPage = "<html><head><title>发货</title></head><body><p>发货成功</p></body></html>";
const std::string kLoginForm =
    "<html><body><form action=\"/login\"><input type=\"text\" name=\"TPL_username\" />"
    "<input type=\"password\" name=\"TPL_password\" /></form></body></html>";

}  // namespace

TEST(ShipmentConfirmation, OnlyATwoHundredThatIsNotTheLoginCounts) {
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
        login.script({rawResponse("200 OK", {}, "<p>请登录</p>")});
        logistics.script(c.answers(login));
        HttpEngine http;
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
