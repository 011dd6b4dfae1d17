// The order-page patterns against pages built in the marketplace's markup.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "delivery/pending_order_scan.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tools/market-sim/sim_pages.h"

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
// every start. The scan gives up and yields no orders for that pass, inside an
// order block and inside a trade alike, and says that the page holds an
// order it could not read.
TEST(PendingOrderScan, HostilePageEndsWithoutOrders) {
    const auto& patterns = compiled();
    std::string cell = "<li class=\"total\">" + kBreak + "\t1× 1 ";
    const std::string trade = marketsim::renderOrderListPage({{"1", "o", "T", "1", "1", "n"}});
    // A whole order first: without the bound it would be found.
    for (const std::string& start :
         {orderMarkup({"1", "T", "1", "1", "n", "o"}), trade.substr(0, trade.rfind("</tbody>"))}) {
        std::string page = start;
        page.reserve(10u << 20);
        while (page.size() < (10u << 20)) page += cell;
        const PageReading reading = patterns.read(page);
        EXPECT_TRUE(reading.orders.empty());
        EXPECT_GE(reading.unreadOrders(), 1u);
        ASSERT_EQ(reading.skipped.size(), 1u);
        EXPECT_EQ(reading.skipped[0].why, SkippedBlock::Why::Unreadable);
    }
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

namespace {

using marketsim::PageLayout;
using marketsim::SimOrder;

struct Expected {
    std::string number, id, title, nick, option;
    int quantity;
    float amount;
    bool refund;
};

std::vector<SimOrder> cartAndSingle() {
    std::vector<SimOrder> orders{
        {"T1", "11", "点卡A", "5.00", "1", "甲"},
        {"T2", "21", "点卡&amp;C", "1.50", "2", "乙"},
        {"T1", "12", "点卡B", "2.00", "3", "甲"},
    };
    orders[0].option = "10元";
    orders[2].option = "颜色分类：红色；尺码：XL";
    orders[2].refundRequested = true;
    return orders;
}

void expectOrders(const std::vector<PendingOrder>& got, const std::vector<Expected>& want, const std::string& label) {
    ASSERT_EQ(got.size(), want.size()) << label;
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].orderNumber, want[i].number) << label << " " << i;
        EXPECT_EQ(got[i].orderId, want[i].id) << label << " " << i;
        EXPECT_EQ(got[i].itemTitle, want[i].title) << label << " " << i;
        EXPECT_EQ(got[i].buyerNick, want[i].nick) << label << " " << i;
        EXPECT_EQ(got[i].quantity, want[i].quantity) << label << " " << i;
        EXPECT_FLOAT_EQ(got[i].amount, want[i].amount) << label << " " << i;
        EXPECT_EQ(got[i].option, want[i].option) << label << " " << i;
        EXPECT_EQ(got[i].refundRequested, want[i].refund) << label << " " << i;
        EXPECT_EQ(got[i].status, 2) << label;
    }
}

std::string tradesPage(const std::vector<SimOrder>& orders) {
    return marketsim::renderOrderListPage(orders, PageLayout::Trades);
}

// The n-th occurrence of `what` replaced.
std::string replaced(std::string page, const std::string& what, const std::string& with, int n = 0) {
    std::size_t at = page.find(what);
    for (int i = 0; i < n && at != std::string::npos; ++i) at = page.find(what, at + 1);
    if (at != std::string::npos) page.replace(at, what.size(), with);
    return page;
}

}  // namespace

// The stand-in's page in each layout gives the same orders; the trades and
// items layouts also give each sub-order its own option and refund request.
TEST(PendingOrderScan, ReadsEveryLayoutOfTheStandIn) {
    const auto& patterns = compiled();
    const auto orders = cartAndSingle();
    struct Case {
        PageLayout layout;
        std::vector<Expected> want;
    } cases[] = {
        // A trade's sub-orders stand together under its tbody.
        {PageLayout::Trades,
         {{"T1", "11", "点卡A", "甲", "10元", 1, 5.0f, false},
          {"T1", "12", "点卡B", "甲", "红色；XL", 3, 6.0f, true},
          {"T2", "21", "点卡&C", "乙", "", 2, 3.0f, false}}},
        {PageLayout::Items,
         {{"T1", "11", "点卡A", "甲", "10元", 1, 5.0f, false},
          {"T2", "21", "点卡&C", "乙", "", 2, 3.0f, false},
          {"T1", "12", "点卡B", "甲", "红色；XL", 3, 6.0f, true}}},
        // The bare fragments: no option or refund request is shown.
        {PageLayout::Flat,
         {{"T1", "11", "点卡A", "甲", "", 1, 5.0f, false},
          {"T2", "21", "点卡&C", "乙", "", 2, 3.0f, false},
          {"T1", "12", "点卡B", "甲", "", 3, 6.0f, false}}},
    };
    for (const auto& c : cases) {
        const PageReading reading = patterns.read(marketsim::renderOrderListPage(orders, c.layout));
        expectOrders(reading.orders, c.want, marketsim::layoutName(c.layout));
        EXPECT_TRUE(reading.skipped.empty()) << marketsim::layoutName(c.layout);
        EXPECT_EQ(reading.unreadOrders(), 0u) << marketsim::layoutName(c.layout);
        EXPECT_TRUE(reading.understood);
    }
}

// Inside a trade every rule that keeps a hostile page harmless still holds:
// the odd trade gives nothing and is listed, every other trade is read whole.
TEST(PendingOrderScan, AnOddTradeSpoilsOnlyItself) {
    const auto& patterns = compiled();
    std::vector<SimOrder> orders{
        {"T1", "11", "A", "1.00", "1", "alice"},
        {"T2", "21", "B", "1.00", "1", "bob"},
        {"T2", "22", "C", "1.00", "2", "bob"},
        {"T3", "31", "D", "1.00", "1", "carol"},
    };
    const std::string detail = "<tr class=\"orderdetail\">";
    const std::string total = "<li class=\"total\">";
    struct Case {
        const char* label;
        std::function<std::string()> page;
        SkippedBlock::Why why;
        std::string skippedLabel = "T2";  // "#n" (its place) when it has no one number
    } cases[] = {
        {"a second nick smuggled in through the nick",
         [&] {
             auto o = orders;
             o[1].buyerNick = "bob&amp;\"></span><span class=\"ww ww:token\" ww:params=\"nick=evil";
             return tradesPage(o);
         },
         SkippedBlock::Why::ConflictingField},
        {"a sub-order without its total cell",
         [&] { return replaced(tradesPage(orders), total, "<li class=\"sum\">", 2); }, SkippedBlock::Why::MissingField},
        {"a sub-order without its order id", [&] { return replaced(tradesPage(orders), "order_id=22", "order_ix=22"); },
         SkippedBlock::Why::MissingField},
        {"a title link in the trade's head",
         [&] {
             auto o = orders;
             o[1].buyerNick = "bob&amp;\"></span><a style=\"line-height:16px;\" target=\"_blank\" title=\"X\"";
             return tradesPage(o);
         },
         SkippedBlock::Why::ConflictingField},
        {"two values for one option label",
         [&] {
             auto o = orders;
             o[2].option = "面值：10元；面值：100元";
             return tradesPage(o);
         },
         SkippedBlock::Why::ConflictingField},
        {"two order numbers",
         [&] {
             return replaced(tradesPage(orders), detail, "<span class=\"order-number\">订单编号：T9</span>" + detail,
                             1);
         },
         SkippedBlock::Why::ConflictingField, "#2"},
        // Without detail elements the sub-orders pair by position only when
        // their counts agree.
        {"detail elements gone and one total missing",
         [&] {
             std::string page = tradesPage(orders);
             for (std::size_t at; (at = page.find("orderdetail")) != std::string::npos;) page.replace(at, 11, "row");
             return replaced(page, total, "<li class=\"sum\">", 2);
         },
         SkippedBlock::Why::ConflictingField},
    };
    for (const auto& c : cases) {
        const PageReading reading = patterns.read(c.page());
        expectOrders(reading.orders,
                     {{"T1", "11", "A", "alice", "", 1, 1.0f, false}, {"T3", "31", "D", "carol", "", 1, 1.0f, false}},
                     c.label);
        ASSERT_EQ(reading.skipped.size(), 1u) << c.label;
        EXPECT_EQ(reading.skipped[0].label, c.skippedLabel) << c.label;
        EXPECT_EQ(reading.skipped[0].why, c.why) << c.label;
        EXPECT_GE(reading.unreadOrders(), 2u) << c.label;
    }

    // The same trade without detail elements, counts agreeing: paired by position.
    std::string page = tradesPage(orders);
    for (std::size_t at; (at = page.find("orderdetail")) != std::string::npos;) page.replace(at, 11, "row");
    expectOrders(patterns.read(page).orders,
                 {{"T1", "11", "A", "alice", "", 1, 1.0f, false},
                  {"T2", "21", "B", "bob", "", 1, 1.0f, false},
                  {"T2", "22", "C", "bob", "", 2, 2.0f, false},
                  {"T3", "31", "D", "carol", "", 1, 1.0f, false}},
                 "no detail elements");
}

// A page without any block markup: the described positional pairing when all
// six patterns match equally often, nothing at all otherwise.
TEST(PendingOrderScan, AFlatPageIsReadOnlyWhenAllSixPatternsAgree) {
    const auto& patterns = compiled();
    const std::vector<SimOrder> orders{
        {"F1", "11", "A", "2.00", "1", "alice"},
        {"F2", "21", "B", "3.00", "2", "bob"},
        {"F3", "31", "C", "4.00", "1", "carol"},
    };
    const std::string page = marketsim::renderOrderListPage(orders, PageLayout::Flat);
    expectOrders(patterns.read(page).orders,
                 {{"F1", "11", "A", "alice", "", 1, 2.0f, false},
                  {"F2", "21", "B", "bob", "", 2, 6.0f, false},
                  {"F3", "31", "C", "carol", "", 1, 4.0f, false}},
                 "agreeing page");

    const std::string nick = "<span class=\"ww ww:token\" ww:params=\"nick=";
    const std::string total = "<li class=\"total\">";
    struct Case {
        const char* label;
        std::string page;
        SkippedBlock::Why why;
    } cases[] = {
        {"one planted nick span", replaced(page, nick, nick + "evil&amp;\"></span>" + nick, 1),
         SkippedBlock::Why::ConflictingField},
        {"one missing total", replaced(page, total, "<li class=\"sum\">", 1), SkippedBlock::Why::MissingField},
        {"an option that cannot be told whose",
         replaced(page, "<br />", "<label>面值：</label><span>10元</span><br />"), SkippedBlock::Why::ConflictingField},
    };
    for (const auto& c : cases) {
        const PageReading reading = patterns.read(c.page);
        EXPECT_TRUE(reading.orders.empty()) << c.label;
        EXPECT_EQ(reading.unreadOrders(), 3u) << c.label;
        ASSERT_EQ(reading.skipped.size(), 3u) << c.label;
        EXPECT_EQ(reading.skipped[1].label, "F2") << c.label;
        EXPECT_EQ(reading.skipped[1].why, c.why) << c.label;
    }

    // A refund request on such a page cannot be told whose: every order has one.
    const std::string refund = replaced(page, "<br />", "<span>买家申请退款</span><br />", 2);
    for (const PendingOrder& o : patterns.read(refund).orders) EXPECT_TRUE(o.refundRequested) << o.orderNumber;
}

// An empty list still shows its frame; a page without the frame and without
// any fragment is a page of another layout, whatever its title says.
TEST(PendingOrderScan, APageOfAnotherLayoutIsNotUnderstood) {
    const auto& patterns = compiled();
    struct Case {
        const char* label;
        std::string page;
        bool understood;
    } cases[] = {
        {"empty trades list", marketsim::renderOrderListPage({}, PageLayout::Trades), true},
        {"empty items list", marketsim::renderOrderListPage({}, PageLayout::Items), true},
        {"empty flat list (nothing tells it from another page)", marketsim::renderOrderListPage({}, PageLayout::Flat),
         false},
        {"the list's title over a new layout",
         "<html><head><title>已卖出的宝贝 - 等待发货</title></head><body><div class=\"trade-card\">"
         "<em>订单号 1001</em><b>买家：alice</b></div></body></html>",
         false},
        {"the seller's home page", marketsim::renderMyTaobaoPage("卖家"), false},
        {"no page at all", "", false},
    };
    for (const auto& c : cases) {
        const PageReading reading = patterns.read(c.page);
        EXPECT_EQ(reading.understood, c.understood) << c.label;
        EXPECT_TRUE(reading.orders.empty()) << c.label;
        EXPECT_EQ(reading.unreadOrders(), 0u) << c.label;
    }
}

// The rules that rest on guesses about the real page are settings: another
// trade markup can be named there; a rule that does not compile reads as its
// default.
TEST(PendingOrderScan, ReadingRulesComeFromTheSettingsFile) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("scan-rules-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(dir);
    SettingsFile settings(SettingsFile::defaultPath(dir));
    EXPECT_EQ(readPageRules(settings).tradeStart, PageRules::defaults().tradeStart);
    ASSERT_TRUE(writeSetting(settings, keys::pageTradeStart, "<section class=\"deal\">"));
    ASSERT_TRUE(writeSetting(settings, keys::pageOption, "(unclosed"));
    OrderPagePatterns patterns;
    patterns.compile(readPageRules(settings));

    std::vector<SimOrder> orders{{"S1", "11", "A", "1.00", "1", "alice"}, {"S1", "12", "B", "1.00", "1", "alice"}};
    orders[1].option = "红色";
    // The page's own tbody no longer names a trade: read as a page without
    // block markup, whose counts disagree (one number, two titles).
    EXPECT_TRUE(patterns.read(tradesPage(orders)).orders.empty());

    std::string page;
    page = replaced(tradesPage(orders), "<tbody class=\"j_expressTbody\">", "<section class=\"deal\">");
    expectOrders(patterns.read(page).orders,
                 {{"S1", "11", "A", "alice", "", 1, 1.0f, false}, {"S1", "12", "B", "alice", "红色", 1, 1.0f, false}},
                 "another trade markup");
    std::filesystem::remove_all(dir);
}
