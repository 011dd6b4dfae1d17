// The text a buyer gets: the house text byte for byte, the item's template,
// what a template may not be, and how a long text is cut into messages.
#include "options/buyer_text.h"

#include <gtest/gtest.h>

#include "delivery/delivery_cycle.h"
#include "options/option_match.h"

namespace vartelo {
namespace {

std::vector<StockCard> cards(int n) {
    std::vector<StockCard> out;
    for (int i = 1; i <= n; ++i)
        out.push_back(StockCard{"点券", "NO" + std::to_string(1000 + i), "PW" + std::to_string(5000 + i)});
    return out;
}

TEST(BuyerText, WithoutTemplateIsTheHouseTextByteForByte) {
    BuyerTextContext c;
    c.itemName = "王者荣耀点券";
    c.orderNumber = "1001";
    const std::string expected =
        "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆\r\n王者荣耀点券\r\n\r\n"
        "卡号：NO1001 卡密：PW5001\r\n卡号：NO1002 卡密：PW5002\r\n\r\n\r\n"
        "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆";
    EXPECT_EQ(composeBuyerText(c, cards(2)).whole(), expected);
    PendingOrder order;
    order.itemTitle = "王者荣耀点券";
    EXPECT_EQ(deliveryText(order, cards(2)), expected);
}

TEST(BuyerText, NumberOnlyItemCarriesTheNumberAlone) {
    BuyerTextContext c;
    c.itemName = "充值码";
    c.needsCards = false;
    EXPECT_EQ(composeBuyerText(c, cards(2)).whole(),
              "◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆◆\r\n充值码\r\n\r\n卡号：NO1001\r\n卡号：NO1002\r\n\r\n\r\n"
              "◆◆◆◆◆欢迎使用Vartelo自动发货◆◆◆◆◆");
    c.deliveryTemplate = "码：\n{卡密}";
    EXPECT_EQ(composeBuyerText(c, cards(1)).whole(), "码：\r\n卡号：NO1001");
}

TEST(BuyerText, TemplateFillsEveryPlaceholder) {
    BuyerTextContext c;
    c.itemName = "王者荣耀点券";
    c.option = "680点";
    c.orderNumber = "2013070912";
    c.buyerNick = "小明";
    c.quantity = 2;
    c.itemNote = "登录游戏-设置-兑换码";
    c.deliveryTemplate = "{买家旺旺}您好，订单{订单编号}：{宝贝名称}（{规格}）×{购买数量}\n{卡密}\n兑换：{宝贝备注}";
    ASSERT_FALSE(templateProblem(c.deliveryTemplate));
    EXPECT_EQ(composeBuyerText(c, cards(2)).whole(),
              "小明您好，订单2013070912：王者荣耀点券（680点）×2\r\n"
              "卡号：NO1001 卡密：PW5001\r\n卡号：NO1002 卡密：PW5002\r\n兑换：登录游戏-设置-兑换码");
}

TEST(BuyerText, TemplateRefusedWithAMessage) {
    const struct {
        const char* text;
        const char* says;
    } cases[] = {
        {"您的卡：{卡号}{卡密}", "未知的占位符：{卡号}"},
        {"谢谢惠顾 {宝贝名称}", "必须包含 {卡密}"},
        {"{卡密}{卡密}", "只能出现一次"},
        {"{卡密} {宝贝名称", "没有对应"},
    };
    for (const auto& c : cases) {
        const auto problem = templateProblem(c.text);
        ASSERT_TRUE(problem) << c.text;
        EXPECT_NE(problem->find(c.says), std::string::npos) << *problem;
    }
}

TEST(BuyerText, LongTextCutBetweenWholeCardLines) {
    BuyerTextContext c;
    c.itemName = "点券";
    const BuyerText text = composeBuyerText(c, cards(60));
    const auto parts = splitBuyerText(text, 900);
    ASSERT_GT(parts.size(), 1u);
    std::string joined;
    for (const auto& p : parts) {
        EXPECT_LE(utf16Units(p), 900u);
        joined += p;
    }
    EXPECT_EQ(joined, text.whole());
    // Every part after the first begins with a whole card line or the banner.
    for (std::size_t i = 1; i < parts.size(); ++i)
        EXPECT_TRUE(parts[i].rfind("卡号：", 0) == 0 || parts[i].rfind("\r\n\r\n◆", 0) == 0) << parts[i];
    EXPECT_EQ(splitBuyerText(text, 0), std::vector<std::string>{text.whole()});
    EXPECT_EQ(utf16Units("a卡😀"), 4u);
}

TEST(OptionMatch, TitleAndOptionPickTheItem) {
    const std::vector<MonitoredItem> items{{"点券", "", 0, true, "60点"},  {"点券", "", 0, true, "300点"},
                                           {"点券", "", 0, true, "680点"}, {"点券", "", 0, true, ""},
                                           {"月卡", "", 0, true, "季卡"},  {"周卡", "", 0, true, ""}};
    using K = OrderItemMatch::Kind;
    const struct {
        const char* title;
        const char* option;
        K kind;
        const char* itemOption;
    } cases[] = {
        {"点券", "300点", K::Item, "300点"},   {"点券", "680点", K::Item, "680点"},
        {"点券", "1000点", K::Item, ""},        // nobody names it: the plain item
        {"点券", "", K::OptionUnreadable, ""},  // the listing has options, the block showed none
        {"点券", "300点 ", K::Item, ""},        // byte for byte, or not at all
        {"月卡", "年卡", K::NotMonitored, ""}, {"月卡", "", K::OptionUnreadable, ""},
        {"周卡", "红色", K::Item, ""},         {"周卡", "", K::Item, ""},
        {"别的", "", K::NotMonitored, ""},
    };
    for (const auto& c : cases) {
        const auto m = matchOrderItem(items, c.title, c.option);
        EXPECT_EQ(m.kind, c.kind) << c.title << "/" << c.option;
        EXPECT_EQ(m.option, c.itemOption) << c.title << "/" << c.option;
    }
}

}  // namespace
}  // namespace vartelo
