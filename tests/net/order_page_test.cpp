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

// Each order, sub-orders of one trade too, is a block of its own holding
// exactly its own fields; the head carries the sold-items list's title.
TEST(OrderPage, EachOrderIsABlockOfItsOwn) {
    const std::vector<SimOrder> orders{
        {"T1", "1", "A", "5.00", "1", "甲"},
        {"T1", "2", "B", "5.00", "2", "甲"},
        {"T2", "3", "C", "1.00", "1", "乙"},
    };
    const std::string page = gbkToUtf8(marketsim::renderOrderListPageGbk(orders));
    EXPECT_NE(page.find("<title>已卖出的宝贝 - 等待发货</title>"), std::string::npos);
    EXPECT_LT(page.find("<title>"), page.find("</head>"));
    const std::string marker = "<div class=\"order-item\">";
    std::vector<std::string> blocks;
    for (std::size_t at = page.find(marker); at != std::string::npos;) {
        const std::size_t next = page.find(marker, at + 1);
        blocks.push_back(page.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    ASSERT_EQ(blocks.size(), orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, blocks[i]),
                  std::vector<std::string>{orders[i].orderNumber});
        EXPECT_EQ(test::groupsOf(test::kOrderIdPattern, blocks[i]), std::vector<std::string>{orders[i].orderId});
        EXPECT_EQ(test::groupsOf(test::kTitlePattern, blocks[i]), std::vector<std::string>{orders[i].itemTitle});
        EXPECT_EQ(test::groupsOf(test::kNickPattern, blocks[i]), std::vector<std::string>{orders[i].buyerNick});
        EXPECT_EQ(test::groupsOf(test::quantityPattern(), blocks[i]), std::vector<std::string>{orders[i].quantity});
    }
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
