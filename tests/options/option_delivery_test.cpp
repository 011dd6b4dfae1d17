// Delivery passes against market-sim with a listing sold in options: each
// option's orders get that option's cards, the buyer's text follows the
// item's template, and a long order goes out as several messages, whole.
#include <filesystem>

#include "options/buyer_text.h"
#include "options/resend.h"
#include "stats/sales_figures.h"
#include "store/delivery_parts.h"
#include "store/item_settings.h"
#include "tests/delivery/delivery_fixture.h"

namespace vartelo::testing {
namespace {

class OptionDelivery : public DeliveryFixture {
protected:
    void monitorOption(const std::string& title, const std::string& option) {
        ASSERT_TRUE(addMonitoredItem(*store, title, option));
    }
    void stockOption(const std::string& title, const std::string& option, const std::string& prefix, int n) {
        std::vector<StockCard> cards;
        for (int i = 1; i <= n; ++i) {
            StockCard card{title, prefix + "-N" + std::to_string(i), prefix + "-S" + std::to_string(i)};
            card.option = option;
            cards.push_back(card);
        }
        ASSERT_EQ(importStockCards(*store, cards).outcome, StockImport::Outcome::Stored);
    }
    void optionOrder(const std::string& number, const std::string& title, const std::string& option, int quantity,
                     const std::string& buyer) {
        marketsim::SimOrder o{number, "id" + number, title, "10.00", std::to_string(quantity), buyer};
        o.option = option;
        ASSERT_TRUE(sim.addOrders({o}));
    }
    // The texts each buyer got, in order.
    std::map<std::string, std::vector<std::string>> received() const {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& m : client.messages()) out[m.buyer].push_back(m.text);
        return out;
    }
    std::string joined(const std::string& buyer) const {
        std::string text;
        const auto all = received();
        auto it = all.find(buyer);
        if (it != all.end())
            for (const auto& t : it->second) text += t;
        return text;
    }
    bool shown(const std::string& text) {
        std::lock_guard g(observer.m);
        return std::find(observer.texts.begin(), observer.texts.end(), text) != observer.texts.end();
    }
};

TEST_F(OptionDelivery, EachOptionGetsItsOwnCardsAndTheRestGoToThePlainItem) {
    const std::string title = "王者荣耀点券";
    for (const char* option : {"60点", "300点", "680点"}) {
        monitorOption(title, option);
        stockOption(title, option, option, 3);
    }
    monitor(title);
    stockOption(title, "", "plain", 3);
    optionOrder("5001", title, "680点", 2, "买家甲");
    optionOrder("5002", title, "60点", 1, "买家乙");
    optionOrder("5003", title, "300点", 3, "买家丙");
    optionOrder("5004", title, "1000点", 1, "买家丁");  // an option no item names
    runPass();

    const struct {
        const char* buyer;
        const char* prefix;
        int cards;
    } expected[] = {{"买家甲", "680点", 2}, {"买家乙", "60点", 1}, {"买家丙", "300点", 3}, {"买家丁", "plain", 1}};
    for (const auto& e : expected) {
        const std::string text = joined(e.buyer);
        for (int i = 1; i <= 3; ++i) {
            const std::string card = std::string(e.prefix) + "-S" + std::to_string(i);
            EXPECT_EQ(text.find(card) != std::string::npos, i <= e.cards) << e.buyer << " " << card;
        }
        // Nothing of another option's stock.
        for (const char* other : {"60点-", "300点-", "680点-", "plain-"}) {
            if (std::string(other) != std::string(e.prefix) + "-") {
                EXPECT_EQ(text.find(other), std::string::npos) << e.buyer << " got " << other;
            }
        }
    }
    EXPECT_EQ(countStockCardsOfOption(*store, title, "680点").value(), 1);
    EXPECT_EQ(countStockCardsOfOption(*store, title, "60点").value(), 2);
    EXPECT_EQ(countStockCardsOfOption(*store, title, "300点").value(), 0);
    EXPECT_EQ(countStockCardsOfOption(*store, title, "").value(), 2);
    for (const char* number : {"5001", "5002", "5003", "5004"}) EXPECT_EQ(simState(number), "shipped") << number;
    EXPECT_TRUE(loadUnfinishedDeliveries(*store).value().empty());
    // Each option is a row of its own in the figures, with its own stock and sales.
    const auto figures = stats::loadSalesFigures(*store, clock.localNow(), {}, 1).value();
    std::map<std::string, std::pair<long long, long long>> rows;  // stock, sold
    for (const auto& row : figures.stock) rows[row.item] = {row.stock.value_or(-1), row.soldLastWeek};
    EXPECT_EQ(rows[title + "（680点）"], std::make_pair(1LL, 2LL));
    EXPECT_EQ(rows[title + "（60点）"], std::make_pair(2LL, 1LL));
    EXPECT_EQ(rows[title + "（300点）"], std::make_pair(0LL, 3LL));
    EXPECT_EQ(rows[title], std::make_pair(2LL, 1LL));
}

TEST_F(OptionDelivery, UnreadableOptionIsHeldBackAndShown) {
    monitorOption("视频会员", "月卡");
    stockOption("视频会员", "月卡", "m", 2);
    monitor("视频会员");
    stockOption("视频会员", "", "plain", 2);
    order("6001", "视频会员", "1", "买家戊");  // the block shows no option
    runPass();
    EXPECT_TRUE(received().empty());
    EXPECT_EQ(simState("6001"), "pending");
    EXPECT_TRUE(shown(std::string(status::blockSkippedPrefix) + "6001"));
    EXPECT_EQ(countStockCardsOfOption(*store, "视频会员", "").value(), 2);
    EXPECT_EQ(countStockCardsOfOption(*store, "视频会员", "月卡").value(), 2);
}

TEST_F(OptionDelivery, ShopWithoutOptionsIsMatchedByTitleAsBefore) {
    monitor("点卡");
    stock("点卡", {{"N1", "S1"}});
    optionOrder("6101", "点卡", "颜色分类：红色", 1, "买家己");
    runPass();
    EXPECT_NE(joined("买家己").find("卡号：N1 卡密：S1"), std::string::npos);
    EXPECT_EQ(simState("6101"), "shipped");
}

TEST_F(OptionDelivery, TemplateAndNumberOnlyItemShapeTheText) {
    monitorOption("充值卡", "50元");
    stockOption("充值卡", "50元", "c", 1);
    auto items = loadMonitoredItems(*store).value();
    ASSERT_EQ(items.size(), 1u);
    MonitoredItem item = items[0];
    item.note = "到官网兑换";
    item.needsCards = false;
    ASSERT_TRUE(writeMonitoredItem(*store, 1, item));
    ASSERT_TRUE(writeItemSetting(*store, "充值卡", "50元", itemkeys::deliveryTemplate,
                                 "{买家旺旺}：{宝贝名称} {规格} ×{购买数量}（{订单编号}）\n{卡密}\n{宝贝备注}"));
    optionOrder("6201", "充值卡", "50元", 1, "买家庚");
    runPass();
    EXPECT_EQ(joined("买家庚"), "买家庚：充值卡 50元 ×1（6201）\r\n卡号：c-N1\r\n到官网兑换");
    // The option item kept its option through the write of its fields.
    EXPECT_EQ(loadMonitoredItems(*store).value()[0].option, "50元");
    // 旺旺重发 of the record sends the template's text again.
    const auto resent = templatedResendText(*store, {"充值卡", "6201", "买家庚", "c-N1", "c-S1", 1});
    EXPECT_EQ(resent, "买家庚：充值卡 50元 ×1（6201）\r\n卡号：c-N1\r\n到官网兑换");
    EXPECT_FALSE(templatedResendText(*store, {"别的", "6201", "买家庚", "n", "s", 1}));
}

TEST_F(OptionDelivery, SixtyCardOrderGoesOutInPartsAndWhole) {
    monitor("点券");
    stockOption("点券", "", "p", 60);
    order("6301", "点券", "60", "买家辛");
    runPass();
    const auto got = received()["买家辛"];
    ASSERT_GT(got.size(), 1u);
    for (const auto& part : got) EXPECT_LE(utf16Units(part), kDefaultMessageLimit);
    BuyerTextContext c;
    c.itemName = "点券";
    std::vector<StockCard> cards;
    for (int i = 1; i <= 60; ++i)
        cards.push_back(StockCard{"点券", "p-N" + std::to_string(i), "p-S" + std::to_string(i)});
    EXPECT_EQ(joined("买家辛"), composeBuyerText(c, cards).whole());
    EXPECT_EQ(simState("6301"), "shipped");
}

TEST_F(OptionDelivery, FailedPartResendsWholeFromTheFirstPart) {
    monitor("点券");
    stockOption("点券", "", "p", 60);
    order("6401", "点券", "60", "买家壬");
    int launches = 0;
    // The chat closes before the second message and the client opens no other.
    client.setOnLaunch([&] {
        if (++launches != 2) return;
        client.setOpensChats(false);
        windows.removeWindow(windows.findWindow("StandardFrame", "买家壬 - 卖家店"));
    });
    runPass();
    EXPECT_EQ(received()["买家壬"].size(), 1u);
    EXPECT_EQ(deliveryStateOf(*store, "6401", "id6401"), DeliveryState::SendFailed);
    EXPECT_EQ(simState("6401"), "pending");
    client.setOnLaunch({});
    client.setOpensChats(true);
    const auto before = received()["买家壬"];
    runPass();
    auto after = received()["买家壬"];
    after.erase(after.begin(), after.begin() + static_cast<long>(before.size()));
    std::string again;
    for (const auto& t : after) again += t;
    EXPECT_EQ(after.front(), before.front());
    EXPECT_NE(again.find("p-S1\r\n"), std::string::npos);
    EXPECT_NE(again.find("p-S60\r\n"), std::string::npos);
    EXPECT_EQ(simState("6401"), "shipped");
}

TEST_F(OptionDelivery, StopBetweenTwoPartsResendsToTheSameBuyer) {
    monitor("点券");
    stockOption("点券", "", "p", 60);
    order("6501", "点券", "60", "买家癸");
    const std::filesystem::path snapshot = dir.parent_path() / (dir.filename().string() + "-stopped");
    std::filesystem::remove_all(snapshot);
    int launches = 0;
    // The files as a stop would leave them while the second message goes out
    // (no table use is open during a send).
    client.setOnLaunch([&] {
        if (++launches == 2) std::filesystem::copy(dir, snapshot, std::filesystem::copy_options::recursive);
    });
    runPass();
    client.setOnLaunch({});
    const std::size_t firstRun = client.messages().size();
    ASSERT_TRUE(std::filesystem::exists(snapshot));

    // The program starts again on what the stop left.
    RecordTableStore restarted(snapshot);
    EXPECT_EQ(deliveryStateOf(restarted, "6501", "id6501"), DeliveryState::Sending);
    EXPECT_EQ(partsSentOf(restarted, "6501", "id6501"), 1);
    // The marketplace as it was then: the order still waits.
    ASSERT_TRUE(sim.reset());
    auto [cookie2, token] = sim.openSession();
    cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
    cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
    order("6501", "点券", "60", "买家癸");
    env.store = &restarted;
    ConfirmationLedger freshLedger;
    DeliveryCycle cycle(env, observer, freshLedger);
    cycle.run();
    const auto all = client.messages();
    std::string again;
    for (std::size_t i = firstRun; i < all.size(); ++i) {
        EXPECT_EQ(all[i].buyer, "买家癸");
        again += all[i].text;
    }
    EXPECT_NE(again.find("卡号：p-N1 卡密：p-S1\r\n"), std::string::npos);
    EXPECT_NE(again.find("卡号：p-N60 卡密：p-S60\r\n"), std::string::npos);
    EXPECT_EQ(deliveryStateOf(restarted, "6501", "id6501"), DeliveryState::Confirmed);
    env.store = store.get();
    std::filesystem::remove_all(snapshot);
}

}  // namespace
}  // namespace vartelo::testing
