// The stand-in's pending-shipment page against the program's order-page
// patterns, exactly as they are written for the real page.

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "net/text_encoding.h"
#include "tests/net/order_patterns.h"
#include "tools/market-sim/sim_pages.h"

namespace vartelo {
namespace {

using marketsim::SimOrder;

TEST(OrderPage, EveryPatternFindsEachOrderInTurn) {
    const std::vector<SimOrder> orders{
        {"2470001", "9100001", "游戏点卡&mdash;100元", "12.50", "2", "买家甲"},
        {"2470002", "9100002", "话费充值 50 元", "49.00", "1", "buyer_b"},
        {"2470003", "", "Q币 10个", "9.8", "abc", "买家丙"},
    };
    // As the scan reads it: the page's GBK bytes turned into UTF-8.
    const std::string page = gbkToUtf8(marketsim::renderOrderListPageGbk(orders));

    EXPECT_EQ(test::groupsOf(test::kTitlePattern, page),
              (std::vector<std::string>{"游戏点卡&mdash;100元", "话费充值 50 元", "Q币 10个"}));
    EXPECT_EQ(test::groupsOf(test::pricePattern(), page), (std::vector<std::string>{"12.50", "49.00", "9.8"}));
    EXPECT_EQ(test::groupsOf(test::quantityPattern(), page), (std::vector<std::string>{"2", "1", "abc"}));
    EXPECT_EQ(test::groupsOf(test::kNickPattern, page), (std::vector<std::string>{"买家甲", "buyer_b", "买家丙"}));
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, page),
              (std::vector<std::string>{"2470001", "2470002", "2470003"}));
    EXPECT_EQ(test::groupsOf(test::kOrderIdPattern, page), (std::vector<std::string>{"9100001", "9100002", ""}));
}

TEST(OrderPage, EmptyListHasNoOrderFragments) {
    const std::string page = gbkToUtf8(marketsim::renderOrderListPageGbk({}));
    EXPECT_TRUE(test::groupsOf(test::kTitlePattern, page).empty());
    EXPECT_TRUE(test::groupsOf(test::kOrderIdPattern, page).empty());
    EXPECT_TRUE(test::groupsOf(test::pricePattern(), page).empty());
}

TEST(OrderPage, LoginPageHasNoOrderFragments) {
    const std::string page = marketsim::renderLoginPage();
    EXPECT_TRUE(test::groupsOf(test::kTitlePattern, page).empty());
    EXPECT_NE(page.find("action=\"/login\""), std::string::npos);
}

}  // namespace
}  // namespace vartelo
