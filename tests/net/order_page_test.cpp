// The stand-in's pending-shipment page, in each of its layouts, against the
// program's order-page patterns exactly as they are written for the real page.

#include <gtest/gtest.h>

#include <boost/regex.hpp>

#include "net/text_encoding.h"
#include "tests/net/order_patterns.h"
#include "tools/market-sim/sim_pages.h"

namespace vartelo {
namespace {

using marketsim::PageLayout;
using marketsim::SimOrder;

std::vector<std::string> cut(const std::string& page, const std::string& marker) {
    std::vector<std::string> parts;
    for (std::size_t at = page.find(marker); at != std::string::npos;) {
        const std::size_t next = page.find(marker, at + 1);
        parts.push_back(page.substr(at, next == std::string::npos ? std::string::npos : next - at));
        at = next;
    }
    return parts;
}

std::string pageOf(const std::vector<SimOrder>& orders, PageLayout layout) {
    // As the scan reads it: the page's GBK bytes turned into UTF-8.
    return gbkToUtf8(marketsim::renderOrderListPageGbk(orders, layout));
}

class EveryLayout : public ::testing::TestWithParam<PageLayout> {};

TEST_P(EveryLayout, EveryPatternFindsEachOrderInTurn) {
    const std::vector<SimOrder> orders{
        {"2470001", "9100001", "游戏点卡&mdash;100元", "12.50", "2", "买家甲"},
        {"2470002", "9100002", "话费充值 50 元", "49.00", "1", "buyer_b"},
        {"2470003", "", "Q币 10个", "9.8", "abc", "买家丙"},
    };
    const std::string page = pageOf(orders, GetParam());

    EXPECT_EQ(test::groupsOf(test::kTitlePattern, page),
              (std::vector<std::string>{"游戏点卡&mdash;100元", "话费充值 50 元", "Q币 10个"}));
    EXPECT_EQ(test::groupsOf(test::pricePattern(), page), (std::vector<std::string>{"12.50", "49.00", "9.8"}));
    EXPECT_EQ(test::groupsOf(test::quantityPattern(), page), (std::vector<std::string>{"2", "1", "abc"}));
    EXPECT_EQ(test::groupsOf(test::kNickPattern, page), (std::vector<std::string>{"买家甲", "buyer_b", "买家丙"}));
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, page),
              (std::vector<std::string>{"2470001", "2470002", "2470003"}));
    EXPECT_EQ(test::groupsOf(test::kOrderIdPattern, page), (std::vector<std::string>{"9100001", "9100002", ""}));
}

TEST_P(EveryLayout, EmptyListHasNoOrderFragments) {
    const std::string page = pageOf({}, GetParam());
    EXPECT_TRUE(test::groupsOf(test::kTitlePattern, page).empty());
    EXPECT_TRUE(test::groupsOf(test::kOrderIdPattern, page).empty());
    EXPECT_TRUE(test::groupsOf(test::pricePattern(), page).empty());
    EXPECT_TRUE(test::groupsOf(test::kNickPattern, page).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, EveryLayout,
                         ::testing::Values(PageLayout::Trades, PageLayout::Items, PageLayout::Flat),
                         [](const auto& info) { return std::string(marketsim::layoutName(info.param)); });

// Each order, sub-orders of one trade too, is a block of its own holding
// exactly its own fields; the head carries the sold-items list's title.
TEST(OrderPage, ItemsLayoutGivesEachOrderABlockOfItsOwn) {
    std::vector<SimOrder> orders{
        {"T1", "1", "A", "5.00", "1", "甲"},
        {"T1", "2", "B", "5.00", "2", "甲"},
        {"T2", "3", "C", "1.00", "1", "乙"},
    };
    orders[1].option = "颜色分类：红色";
    orders[2].refundRequested = true;
    const std::string page = pageOf(orders, PageLayout::Items);
    EXPECT_NE(page.find("<title>已卖出的宝贝 - 等待发货</title>"), std::string::npos);
    EXPECT_LT(page.find("<title>"), page.find("</head>"));
    const auto blocks = cut(page, "<div class=\"order-item\">");
    ASSERT_EQ(blocks.size(), orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, blocks[i]),
                  std::vector<std::string>{orders[i].orderNumber});
        EXPECT_EQ(test::groupsOf(test::kOrderIdPattern, blocks[i]), std::vector<std::string>{orders[i].orderId});
        EXPECT_EQ(test::groupsOf(test::kTitlePattern, blocks[i]), std::vector<std::string>{orders[i].itemTitle});
        EXPECT_EQ(test::groupsOf(test::kNickPattern, blocks[i]), std::vector<std::string>{orders[i].buyerNick});
        EXPECT_EQ(test::groupsOf(test::quantityPattern(), blocks[i]), std::vector<std::string>{orders[i].quantity});
    }
    EXPECT_EQ(blocks[0].find("<label>"), std::string::npos);
    EXPECT_NE(blocks[1].find("<label>颜色分类：</label><span>红色</span>"), std::string::npos) << blocks[1];
    EXPECT_EQ(blocks[1].find(marketsim::kRefundRequestedText), std::string::npos);
    EXPECT_NE(blocks[2].find(std::string(">") + marketsim::kRefundRequestedText + "<"), std::string::npos);
}

// The real list as public facts describe it: a table #J_Express, a tbody per
// trade with the trade's number, buyer and 发货 button once in its .info line,
// then one orderdetail element per sub-order with the sub-order's own fields.
TEST(OrderPage, TradesLayoutGroupsSubOrdersUnderTheirTrade) {
    std::vector<SimOrder> orders{
        {"T1", "1", "A", "5.00", "1", "甲"},
        {"T2", "3", "C", "1.00", "1", "乙"},
        {"T1", "2", "B", "5.00", "2", "甲"},
    };
    orders[0].option = "10元";
    orders[2].option = "颜色分类：红色；尺码：XL";
    orders[2].refundRequested = true;
    const std::string page = pageOf(orders, PageLayout::Trades);
    EXPECT_EQ(page.find("已卖出的宝贝"), std::string::npos);
    EXPECT_NE(page.find(std::string("<title>") + marketsim::kTradesPageTitle + "</title>"), std::string::npos);
    EXPECT_NE(page.find("<table id=\"J_Express\""), std::string::npos);
    EXPECT_EQ(page.find("order-item"), std::string::npos);

    const auto trades = cut(page, "<tbody class=\"j_expressTbody\">");
    ASSERT_EQ(trades.size(), 2u);
    // Orders sharing a number are one trade, in the order the trades first show.
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, trades[0]), std::vector<std::string>{"T1"});
    EXPECT_EQ(test::groupsOf(test::kNickPattern, trades[0]), std::vector<std::string>{"甲"});
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, trades[1]), std::vector<std::string>{"T2"});
    const std::string head = trades[0].substr(0, trades[0].find("orderdetail"));
    EXPECT_NE(head.find("class=\"info\""), std::string::npos);
    EXPECT_NE(head.find(">发货</a>"), std::string::npos);
    EXPECT_TRUE(test::groupsOf(test::kOrderIdPattern, head).empty());

    const auto details = cut(trades[0], "<tr class=\"orderdetail\">");
    ASSERT_EQ(details.size(), 2u);
    const SimOrder* expected[] = {&orders[0], &orders[2]};
    for (std::size_t i = 0; i < details.size(); ++i) {
        EXPECT_EQ(test::groupsOf(test::kTitlePattern, details[i]), std::vector<std::string>{expected[i]->itemTitle});
        EXPECT_EQ(test::groupsOf(test::kOrderIdPattern, details[i]), std::vector<std::string>{expected[i]->orderId});
        EXPECT_EQ(test::groupsOf(test::quantityPattern(), details[i]), std::vector<std::string>{expected[i]->quantity});
        EXPECT_TRUE(test::groupsOf(test::kNickPattern, details[i]).empty());
    }
    // A bare option is shown under "规格："; a labelled one keeps its label.
    EXPECT_NE(details[0].find("<label>规格：</label><span>10元</span>"), std::string::npos) << details[0];
    EXPECT_EQ(details[0].find(marketsim::kRefundRequestedText), std::string::npos);
    EXPECT_NE(details[1].find("<label>颜色分类：</label><span>红色</span>"), std::string::npos) << details[1];
    EXPECT_NE(details[1].find("<label>尺码：</label><span>XL</span>"), std::string::npos) << details[1];
    EXPECT_NE(details[1].find(marketsim::kRefundRequestedText), std::string::npos);
}

TEST(OrderPage, FlatLayoutHasNoBlockMarkup) {
    std::vector<SimOrder> orders{{"T1", "1", "A", "5.00", "1", "甲"}, {"T1", "2", "B", "5.00", "2", "甲"}};
    orders[0].option = "红色";
    orders[1].refundRequested = true;
    const std::string page = pageOf(orders, PageLayout::Flat);
    for (const char* mark : {"order-item", "tbody", "orderdetail", "J_Express", "<label>", "<div", "<ul", "<table"})
        EXPECT_EQ(page.find(mark), std::string::npos) << mark;
    EXPECT_EQ(test::groupsOf(test::kOrderNumberPattern, page), (std::vector<std::string>{"T1", "T1"}));
}

TEST(OrderPage, LoginPageHasNoOrderFragments) {
    const std::string page = marketsim::renderLoginPage();
    EXPECT_TRUE(test::groupsOf(test::kTitlePattern, page).empty());
    EXPECT_NE(page.find("action=\"/login\""), std::string::npos);
}

TEST(OrderPage, LayoutNamesRoundTrip) {
    for (PageLayout layout : {PageLayout::Trades, PageLayout::Items, PageLayout::Flat})
        EXPECT_EQ(marketsim::layoutFromName(marketsim::layoutName(layout)), layout);
    EXPECT_FALSE(marketsim::layoutFromName("table").has_value());
}

}  // namespace
}  // namespace vartelo
