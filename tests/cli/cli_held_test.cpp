// vartelo-cli on held orders, the buyer blacklist and the per-item settings:
// the same store the program reads at each pass.
#include "cli_fixture.h"
#include "health/stock_alerts.h"
#include "held/held_store.h"
#include "held/hold_rules.h"
#include "store/item_settings.h"
#include "store/tables.h"

namespace vartelo::testing {
namespace {

class CliHeld : public CliTest {
protected:
    void hold(const std::string& number, const std::string& id, const std::string& buyer) {
        HeldOrder o{number, id, "点卡\t月", buyer, 3, 2970, {holdReason::overLimit, holdReason::blacklisted}};
        ASSERT_TRUE(holdOrder(store, o, "2026-12-14 20:00:00"));
    }
};

TEST_F(CliHeld, ListsReleasesAndRefusesHeldOrders) {
    ASSERT_TRUE(addMonitoredItem(store, "点卡"));
    hold("T1", "a", "买家\n甲");
    hold("T1", "b", "买家\n甲");
    hold("T2", "c", "乙");
    auto listed = cli({"held", "list"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out,
              "T1\ta\t买家\\n甲\t点卡\\t月\t3\t29.70\t超过限拍数量、黑名单买家\n"
              "T1\tb\t买家\\n甲\t点卡\\t月\t3\t29.70\t超过限拍数量、黑名单买家\n"
              "T2\tc\t乙\t点卡\\t月\t3\t29.70\t超过限拍数量、黑名单买家\n");

    auto released = cli({"held", "release", "T1", "b"});
    EXPECT_EQ(released.status, 0) << released.err;
    auto refused = cli({"held", "refuse", "T1"});  // what is left of T1
    EXPECT_EQ(refused.status, 0) << refused.err;
    EXPECT_NE(refused.out.find("1 sub-order"), std::string::npos) << refused.out;
    EXPECT_EQ(cli({"held", "list"}).out, "T2\tc\t乙\t点卡\\t月\t3\t29.70\t超过限拍数量、黑名单买家\n");
    std::map<std::string, HeldState> states;
    const auto held = loadHeldOrders(store).value();
    for (const auto& o : held) states[o.orderId] = o.state;
    EXPECT_EQ(states["a"], HeldState::Refused);
    EXPECT_EQ(states["b"], HeldState::Released);
    EXPECT_EQ(states["c"], HeldState::Waiting);

    // An order that is not held, or no longer, is a clear error.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"held", "release", "T1"},
                                                 {"held", "refuse", "NOPE"},
                                                 {"held", "release", "T2", "x"}}) {
        const auto r = cli(args);
        EXPECT_EQ(r.status, 1) << args[2];
        EXPECT_NE(r.err.find("is not held"), std::string::npos) << r.err;
    }
    EXPECT_EQ(cli({"held", "release"}).status, 2);
    EXPECT_EQ(cli({"held", "release", "T2", "c", "more"}).status, 2);
}

TEST_F(CliHeld, BlacklistAddListRemoveExactly) {
    ASSERT_TRUE(addMonitoredItem(store, "点卡"));
    EXPECT_EQ(cli({"blacklist", "add", "Bad"}).status, 0);
    EXPECT_EQ(cli({"blacklist", "add", "Bad "}).status, 0);
    EXPECT_EQ(cli({"blacklist", "add", "坏\t人"}).status, 0);
    EXPECT_EQ(cli({"blacklist", "list"}).out, "Bad\nBad \n坏\\t人\n");
    const auto missing = cli({"blacklist", "remove", "bad"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("not on the blacklist"), std::string::npos);
    EXPECT_EQ(cli({"blacklist", "remove", "Bad"}).status, 0);
    EXPECT_EQ(loadBlacklist(store).value(), (std::vector<std::string>{"Bad ", "坏\t人"}));
}

struct SetCase {
    const char* key;
    const char* value;
    bool accepted;
};

TEST_F(CliHeld, ItemsSetTakesEachKeyWithItsOwnCheck) {
    ASSERT_TRUE(addMonitoredItem(store, "其他"));
    ASSERT_TRUE(addMonitoredItem(store, "点卡"));
    const SetCase cases[] = {
        {"限拍数量", "3", true},   {"限拍数量", "-1", false},    {"限拍数量", "2.5", false}, {"限拍数量", "abc", false},
        {"最低单价", "9.9", true}, {"最低单价", "9.999", false}, {"最低单价", "-1", false},  {"最低单价", "九", false},
        {"库存预警", "7", true},   {"库存预警", "7 张", false},  {"宝贝颜色", "红", false},
    };
    for (const SetCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.value);
        // "--": a value may start with a minus sign.
        const auto r = cli({"items", "set", "--", "点卡", c.key, c.value});
        EXPECT_EQ(r.status, c.accepted ? 0 : 1) << r.err;
        if (!c.accepted) {
            EXPECT_NE(r.err.find(std::string(c.key) == "宝贝颜色" ? "known:" : "expected"), std::string::npos) << r.err;
        }
    }
    EXPECT_EQ(readMonitoredItem(store, 2)->purchaseLimit, 3);
    EXPECT_EQ(readMonitoredItem(store, 1)->purchaseLimit, 0);
    EXPECT_EQ(readItemSettings(store, "点卡").value().at(itemkeys::minUnitPrice), "9.90");
    EXPECT_EQ(readStockThreshold(store, "点卡"), 7);

    // Empty clears; an item that is not monitored is refused.
    EXPECT_EQ(cli({"items", "set", "点卡", "最低单价", ""}).status, 0);
    EXPECT_EQ(cli({"items", "set", "点卡", "限拍数量", ""}).status, 0);
    EXPECT_TRUE(readItemSettings(store, "点卡").value().empty());
    EXPECT_EQ(readMonitoredItem(store, 2)->purchaseLimit, 0);
    const auto unknown = cli({"items", "set", "点卡 ", "限拍数量", "1"});
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("not a monitored item"), std::string::npos);
}

}  // namespace
}  // namespace vartelo::testing
