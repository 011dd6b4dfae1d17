// The order-page patterns against pages built in the marketplace's markup.
#include <gtest/gtest.h>

#include <functional>

#include "delivery/pending_order_scan.h"
#include "store/tables.h"

using namespace vartelo;

namespace {

const std::string kBreak = "\r\n" + std::string(16, ' ') + std::string(4, '\t') + std::string(4, ' ');

struct Fragment {
    std::string number, title, price, quantity, nick, orderId;
};

std::string orderMarkup(const Fragment& f) {
    return "<div class=\"order-item\"><span class=\"order-number\">订单编号：" + f.number + "</span>\r\n" +
           "<a style=\"line-height:16px;\" target=\"_blank\" title=\"" + f.title + "\" href=\"#\">x</a>\r\n" +
           "<li class=\"total\">" + kBreak + "\t" + f.price + "× " + f.quantity + kBreak + "</li>\r\n" +
           "<span class=\"ww ww:token\" ww:params=\"nick=" + f.nick + "&amp;display=inline\"></span>\r\n" +
           "<a href=\"/user/consign.htm?trade_id=" + f.number + "&order_id=" + f.orderId + "&x=1\">发货</a></div>\r\n";
}

const OrderPagePatterns& compiled() {
    static OrderPagePatterns patterns;
    if (!patterns.isCompiled()) patterns.compile();
    return patterns;
}

}  // namespace

TEST(PendingOrderScan, PairsFieldsByPositionAndReadsNumbers) {
    const auto& patterns = compiled();
    std::string page = "<html>" + orderMarkup({"1001", "点卡A", "12.50", "2", "buyer one", "9001"}) +
                       orderMarkup({"1002", "点卡B", "abc", "x3", "买家二", "9002"}) +
                       orderMarkup({"1003", "点卡C", "１０", "３", "c", ""}) + "</html>";
    auto orders = patterns.parse(page);
    ASSERT_EQ(orders.size(), 3u);
    EXPECT_EQ(orders[0].orderNumber, "1001");
    EXPECT_EQ(orders[0].itemTitle, "点卡A");
    EXPECT_EQ(orders[0].quantity, 2);
    EXPECT_FLOAT_EQ(orders[0].amount, 25.0f);
    EXPECT_EQ(orders[0].buyerNick, "buyer one");
    EXPECT_EQ(orders[0].orderId, "9001");
    EXPECT_EQ(orders[0].status, 2);
    // A quantity that is no number gives 0, and so does the amount.
    EXPECT_EQ(orders[1].quantity, 0);
    EXPECT_FLOAT_EQ(orders[1].amount, 0.0f);
    EXPECT_EQ(orders[1].buyerNick, "买家二");
    // Full-width digits are digits.
    EXPECT_EQ(orders[2].quantity, 3);
    EXPECT_FLOAT_EQ(orders[2].amount, 30.0f);
    EXPECT_EQ(orders[2].orderId, "");
}

TEST(PendingOrderScan, ExtraMatchesUnusedAndMissingFieldsBuildNoOrder) {
    const auto& patterns = compiled();
    // Two titles, but only one nick: the second order lacks a field.
    std::string page = orderMarkup({"1", "T1", "1", "1", "n1", "o1"});
    std::string second = orderMarkup({"2", "T2", "1", "1", "n2", "o2"});
    second.replace(second.find("ww:params"), 9, "ww:other");
    auto orders = patterns.parse(page + second);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].orderNumber, "1");

    // Fields outside every order block belong to no order.
    std::string extra = "<span class=\"order-number\">订单编号：999</span>";
    orders = patterns.parse(extra + page);
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0].orderNumber, "1");
}

TEST(PendingOrderScan, MdashEntityInAnyCase) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"A&mdash;B", "A—B"}, {"A&MDASH;B", "A—B"},           {"A&MdAsH;B&mdash;", "A—B—"},
        {"&mdash", "&mdash"}, {"&amp;mdash;", "&amp;mdash;"},
    };
    for (const auto& c : cases) EXPECT_EQ(replaceMdash(c.in), c.out) << c.in;
}

TEST(PendingOrderScan, LeadingNumbers) {
    struct Case {
        std::string text;
        int integer;
        float decimal;
    } cases[] = {
        {"12.50", 12, 12.5f}, {"３", 3, 3.0f},  {"１２.５", 12, 12.5f}, {"", 0, 0.0f},
        {" 5", 0, 0.0f},      {"7件", 7, 7.0f}, {"-2", 0, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseLeadingInt(c.text), c.integer) << c.text;
        EXPECT_FLOAT_EQ(leadingDecimal(c.text), c.decimal) << c.text;
    }
}

TEST(PendingOrderScan, UncompiledPatternsYieldNothing) {
    OrderPagePatterns patterns;
    EXPECT_TRUE(patterns.parse(orderMarkup({"1", "T", "1", "1", "n", "o"})).empty());
}

// A hostile page must neither crash nor hold the cycle: an unterminated total
// cell repeated over megabytes makes the lazy patterns scan to the end from
// every start. The scan gives up and yields no orders for that pass.
TEST(PendingOrderScan, HostilePageEndsWithoutOrders) {
    const auto& patterns = compiled();
    std::string cell = "<li class=\"total\">" + kBreak + "\t1× 1 ";
    // A whole order first: without the bound it would be found.
    std::string page = orderMarkup({"1", "T", "1", "1", "n", "o"});
    page.reserve(10u << 20);
    while (page.size() < (10u << 20)) page += cell;
    EXPECT_TRUE(patterns.parse(page).empty());
}

// One odd block among good ones: the odd one gives no order (and is listed),
// every other order keeps exactly its own fields.
TEST(PendingOrderScan, EachOrderTakesItsFieldsFromItsOwnBlock) {
    const auto& patterns = compiled();
    const Fragment before{"1001", "A", "1", "1", "alice", "9001"};
    const Fragment after{"1003", "B", "2", "3", "carol", "9003"};
    struct Case {
        const char* label;
        std::function<std::string()> odd;
        std::string skippedLabel;
        SkippedBlock::Why why;
    } cases[] = {
        {"markup in a nick",
         [] {
             return orderMarkup({"1002", "A", "1", "2",
                                 "evil&amp;\"></span><span class=\"ww ww:token\" ww:params=\"nick=evil2", "9002"});
         },
         "1002", SkippedBlock::Why::ConflictingField},
        {"no order-number span",
         [] {
             std::string m = orderMarkup({"1002", "A", "1", "2", "bob", "9002"});
             m.replace(m.find("order-number"), 12, "order-nummer");
             return m;
         },
         "#2", SkippedBlock::Why::MissingField},
        {"a second title in a title",
         [] {
             return orderMarkup({"1002",
                                 "A\" href=\"#\">x</a><a style=\"line-height:16px;\" target=\"_blank\" title=\"B", "1",
                                 "2", "bob", "9002"});
         },
         "1002", SkippedBlock::Why::ConflictingField},
        {"no nick",
         [] {
             std::string m = orderMarkup({"1002", "A", "1", "2", "bob", "9002"});
             m.replace(m.find("ww:params"), 9, "ww:other");
             return m;
         },
         "1002", SkippedBlock::Why::MissingField},
    };
    for (const auto& c : cases) {
        std::vector<SkippedBlock> skipped;
        const auto orders = patterns.parse(orderMarkup(before) + c.odd() + orderMarkup(after), &skipped);
        ASSERT_EQ(orders.size(), 2u) << c.label;
        for (const auto& [order, f] : {std::pair{orders[0], before}, std::pair{orders[1], after}}) {
            EXPECT_EQ(order.orderNumber, f.number) << c.label;
            EXPECT_EQ(order.itemTitle, f.title) << c.label;
            EXPECT_EQ(order.buyerNick, f.nick) << c.label;
            EXPECT_EQ(order.orderId, f.orderId) << c.label;
            EXPECT_EQ(order.quantity, parseLeadingInt(f.quantity)) << c.label;
        }
        ASSERT_EQ(skipped.size(), 1u) << c.label;
        EXPECT_EQ(skipped[0].label, c.skippedLabel) << c.label;
        EXPECT_EQ(skipped[0].why, c.why) << c.label;
    }
}

TEST(PendingOrderScan, TitlesDecodeCharacterReferencesAfterTheMdashRule) {
    const auto& patterns = compiled();
    struct Case {
        std::string inPage, title;
    } cases[] = {
        {"A&amp;B", "A&B"},
        {"&lt;点卡&gt;", "<点卡>"},
        {"&quot;月卡&quot;", "\"月卡\""},
        {"A&#38;B", "A&B"},
        {"&#x4E2D;&#X56FD;", "中国"},
        {"&#20013;", "中"},
        {"A&nbsp;B",
         "A\xC2\xA0"
         "B"},
        {"&amp;mdash;", "&mdash;"},  // the page's escaped "&mdash;" text
        {"&MDASH;&amp;", "—&"},      // the mdash rule first, then the references
        {"A&unknown;B&amp", "A&unknown;B&amp"},
        {"&#0;&#xD800;&#x110000;&#99999999999;", "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"A & B", "A & B"},
    };
    for (const auto& c : cases) {
        const auto orders = patterns.parse(replaceMdash(orderMarkup({"1", c.inPage, "1", "1", "n", "o"})));
        ASSERT_EQ(orders.size(), 1u) << c.inPage;
        EXPECT_EQ(orders[0].itemTitle, c.title) << c.inPage;
    }
}
