// The marketplace's addresses and shipment form from the settings file, and a
// shipment sent with them to market-sim.

#include <gtest/gtest.h>

#include <filesystem>

#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "store/settings_file.h"
#include "tools/market-sim/sim_process.h"

namespace vartelo {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMemo =
    "%C4%FA%BF%C9%D2%D4%D4%DA%B4%CB%CA%E4%C8%EB%B1%B8%CD%FC%D0%C5%CF%A2%A3%A8%BD%F6%C2%F4%BC%D2%D7%D4%BC%BA%BF%C9%BC%FB"
    "%A3%A9%A1%A3";

fs::path freshDirectory() {
    fs::path dir =
        fs::temp_directory_path() / "endpoints" / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

class Endpoints : public ::testing::Test {
protected:
    fs::path dir = freshDirectory();
    SettingsFile settings{SettingsFile::defaultPath(dir)};
};

TEST_F(Endpoints, AnswerLimitFromTheSettingsFile) {
    const struct {
        const char* stored;
        std::size_t bytes;
    } cases[] = {
        {"", 32u << 20}, {"8", 8u << 20}, {"0", 32u << 20}, {"abc", 32u << 20}, {"99999", std::size_t{2047} << 20}};
    for (const auto& c : cases) {
        ASSERT_TRUE(writeSetting(settings, keys::answerLimitMegabytes, c.stored));
        EXPECT_EQ(answerLimitBytes(settings), c.bytes) << c.stored;
    }
}

TEST_F(Endpoints, DefaultHostsWithoutASettingsFile) {
    MarketHosts hosts = readMarketHosts(settings);
    EXPECT_EQ(loginPageUrl(hosts), "https://login.taobao.com/");
    EXPECT_EQ(pendingListUrl(hosts), "http://wuliu.taobao.com/user/order_list_new.htm");
    EXPECT_EQ(ratingUrl(hosts, "1001"),
              "http://rate.taobao.com/remark_buyer.jhtml?spm=y2g45.0.83.49.edMg8H&tradeID=1001");
    EXPECT_EQ(hosts.main, "www.taobao.com");
}

TEST_F(Endpoints, ConfiguredHostsMayCarryAPort) {
    ASSERT_TRUE(writeSetting(settings, keys::loginHost, "127.0.0.1:18080"));
    ASSERT_TRUE(writeSetting(settings, keys::logisticsHost, " 127.0.0.1:18081 "));
    ASSERT_TRUE(writeSetting(settings, keys::ratingHost, "127.0.0.1:18082"));
    ASSERT_TRUE(writeSetting(settings, keys::loginScheme, "http"));
    MarketHosts hosts = readMarketHosts(settings);
    EXPECT_EQ(loginPageUrl(hosts), "http://127.0.0.1:18080/");
    EXPECT_EQ(pendingListUrl(hosts), "http://127.0.0.1:18081/user/order_list_new.htm");
    EXPECT_EQ(shipmentUrl(hosts, "1001", "5001"),
              "http://127.0.0.1:18081/user/consign_dummy.htm?trade_id=1001&order_id=5001");
    EXPECT_EQ(ratingUrl(hosts, "1001"),
              "http://127.0.0.1:18082/remark_buyer.jhtml?spm=y2g45.0.83.49.edMg8H&tradeID=1001");
}

TEST_F(Endpoints, UnknownSchemeFallsBackToHttps) {
    ASSERT_TRUE(writeSetting(settings, keys::loginScheme, "ftp"));
    EXPECT_EQ(loginPageUrl(readMarketHosts(settings)), "https://login.taobao.com/");
}

TEST_F(Endpoints, PageValuesCannotAddQueryKeys) {
    MarketHosts hosts = readMarketHosts(settings);
    EXPECT_EQ(shipmentUrl(hosts, "1001&order_id=9", "5001"),
              "http://wuliu.taobao.com/user/consign_dummy.htm?trade_id=1001%26order_id%3D9&order_id=5001");
    EXPECT_EQ(shipmentUrl(hosts, "1001", ""), "http://wuliu.taobao.com/user/consign_dummy.htm?trade_id=1001&order_id=");
    EXPECT_EQ(ratingUrl(hosts, "订单 1"),
              "http://rate.taobao.com/remark_buyer.jhtml?spm=y2g45.0.83.49.edMg8H&tradeID=%B6%A9%B5%A5%201");
}

TEST_F(Endpoints, ShipmentFormFieldsInOrder) {
    EXPECT_EQ(shipmentFormBody("Ys7kQm2Lx9"),
              std::string("source=&callUrl=&_tb_token_=Ys7kQm2Lx9&action=user%2Fconsign_action"
                          "&event_submit_do_dummy=anything&_fmw.n._0.g=") +
                  kMemo);
    EXPECT_EQ(shipmentFormBody("a&b=c"),
              std::string("source=&callUrl=&_tb_token_=a%26b%3Dc&action=user%2Fconsign_action"
                          "&event_submit_do_dummy=anything&_fmw.n._0.g=") +
                  kMemo);
}

TEST_F(Endpoints, TokenFromTheLogisticsHostsCookieElseTheSetting) {
    ASSERT_TRUE(writeSetting(settings, keys::logisticsHost, "127.0.0.1:18081"));
    MarketHosts hosts = readMarketHosts(settings);
    SystemCookieStore store;
    EXPECT_EQ(formToken(settings, nullptr, hosts), "Ys7kQm2Lx9");
    EXPECT_EQ(formToken(settings, &store, hosts), "Ys7kQm2Lx9");
    ASSERT_TRUE(writeSetting(settings, keys::formToken, "Ab3dEf6hJk"));
    EXPECT_EQ(formToken(settings, &store, hosts), "Ab3dEf6hJk");
    store.add({"_tb_token_", "fromOtherHost", "login.example.com", "/"});
    EXPECT_EQ(formToken(settings, &store, hosts), "Ab3dEf6hJk");
    store.add({"_tb_token_", "fromCookie", "127.0.0.1", "/"});
    EXPECT_EQ(formToken(settings, &store, hosts), "fromCookie");
}

TEST(EndpointsLoggedIn, MarksAreCaseSensitive) {
    EXPECT_TRUE(isLoggedInAddress("http://127.0.0.1:18080/my_taobao.htm"));
    EXPECT_TRUE(isLoggedInAddress("https://login.taobao.com/member/quicklogin.jhtml"));
    EXPECT_FALSE(isLoggedInAddress("http://127.0.0.1:18080/My_Taobao.htm"));
    EXPECT_FALSE(isLoggedInAddress("https://login.taobao.com/"));
}

TEST_F(Endpoints, ShipmentBuiltHereIsAcceptedByTheMarketplace) {
    marketsim::SimProcess sim;
    ASSERT_TRUE(sim.started());
    ASSERT_TRUE(sim.addOrders({{"1001", "5001", "点卡", "1.00", "1", "nick"}}));
    ASSERT_TRUE(writeSetting(settings, keys::logisticsHost, sim.host()));
    MarketHosts hosts = readMarketHosts(settings);
    SystemCookieStore store;
    HttpEngine engine(&store);
    HttpRequest request{shipmentUrl(hosts, "1001", "5001")};
    request.method = "POST";

    // The session alone is not enough: the built-in token is not the session's.
    auto [cookie2, token] = sim.openSession();
    store.add({"cookie2", cookie2, "127.0.0.1", "/"});
    request.body = shipmentFormBody(formToken(settings, &store, hosts));
    EXPECT_EQ(engine.perform(request).status, 403);

    store.add({"_tb_token_", token, "127.0.0.1", "/"});
    request.body = shipmentFormBody(formToken(settings, &store, hosts));
    EXPECT_EQ(engine.perform(request).status, 200);
    auto orders = sim.orders();
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0]["state"], "shipped");
    EXPECT_EQ(orders[0]["shipmentCount"], 1);
}

}  // namespace
}  // namespace vartelo
