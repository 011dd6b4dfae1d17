// Killing a delivering process at any instant loses no card, gives no card
// twice, never gives an order new cards a second time and never sends a card
// to its buyer twice; after a restart every order is finished with the cards
// it was given, but for those whose send a kill cut short: they wait for the
// seller, marked, since the buyer may or may not have their codes.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "store/record_table_store.h"
#include "store/tables.h"
#include "tests/messenger/imsim_process.h"
#include "tools/market-sim/sim_process.h"

extern char** environ;

using namespace vartelo;

namespace {

// One sub-order. Some trades hold two (a cart checkout), of different items,
// so that the item tells a trade's records apart.
struct OrderPlan {
    std::string number, item, buyer;
    int quantity;
    std::string id;
    std::string key() const { return number + "|" + item; }
};

pid_t spawnRunner(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

std::vector<std::string> secretsIn(const std::string& text) {
    std::vector<std::string> out;
    const std::string mark = "卡密：";
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        auto start = at + mark.size();
        out.push_back(text.substr(start, text.find("\r\n", start) - start));
    }
    return out;
}

// Run against each layout of the pending list the stand-in draws (the parameter).
class KillTest : public ::testing::TestWithParam<const char*> {
protected:
    void checkInvariants(const std::string& when, bool finished) {
        SCOPED_TRACE(when);
        // As the next run's first pass does: a take the kill cut between its
        // two commits is finished for its own sub-order.
        ASSERT_TRUE(finishSetAsideCards(*store));
        std::multiset<std::string> seen;
        for (const auto& item : items) {
            const auto cards = listStockCards(*store, item).value();
            for (const auto& c : cards) seen.insert(c.cardSecret);
        }
        std::map<std::string, std::vector<DeliveryRecord>> byOrder;
        const auto records = loadDeliveryRecords(*store).value();
        for (const auto& r : records) {
            seen.insert(r.cardSecret);
            byOrder[r.orderNumber + "|" + r.itemName].push_back(r);
        }
        // Each card is in the stock or in exactly one record.
        EXPECT_EQ(seen, allCards);

        std::map<std::string, std::set<std::string>> buyerCards;
        for (const auto& o : plan) {
            auto it = byOrder.find(o.key());
            const std::size_t got = it == byOrder.end() ? 0 : it->second.size();
            // An order has all its cards or none.
            EXPECT_TRUE(got == 0 || got == static_cast<std::size_t>(o.quantity)) << o.number << " has " << got;
            if (it != byOrder.end())
                for (const auto& r : it->second) buyerCards[o.buyer].insert(r.cardSecret);
        }
        std::map<std::string, std::set<std::string>> received;
        const auto lines = imsim->sent();
        for (const auto& line : lines) {
            const std::string buyer = line.value("buyer", "");
            for (const auto& s : secretsIn(line.value("text", ""))) {
                // Nobody ever gets codes recorded for somebody else.
                EXPECT_TRUE(buyerCards[buyer].count(s)) << buyer << " got " << s;
                EXPECT_TRUE(received[buyer].insert(s).second) << buyer << " got " << s << " twice";
            }
        }
        const auto simOrders = sim.orders();
        for (const auto& o : simOrders) {
            EXPECT_LE(o.value("shipmentCount", 0), 1) << o.value("orderNumber", "");
            if (o.value("state", "") == "shipped") {
                std::string key;
                for (const auto& p : plan)
                    if (p.number == o.value("orderNumber", "") && p.id == o.value("orderId", "")) key = p.key();
                EXPECT_TRUE(byOrder.count(key)) << o.value("orderNumber", "") << " shipped without cards";
            }
        }
        progress.push_back(byOrder.size());
        if (finished) {
            std::set<std::string> cutShort;  // order number and id
            std::set<std::string> shipped;
            for (const auto& o : simOrders)
                if (o.value("state", "") == "shipped")
                    shipped.insert(o.value("orderNumber", "") + "|" + o.value("orderId", ""));
            const auto unfinished = loadUnfinishedDeliveries(*store).value();
            for (const auto& u : unfinished) {
                const std::string unit = u.order.orderNumber + "|" + u.order.orderId;
                // A kill between the marketplace's shipment and the write of it
                // leaves "sent": less than happened, never more, and the order
                // is off the list, so nothing is asked of it again.
                if (u.state == DeliveryState::Sent && shipped.count(unit)) continue;
                EXPECT_EQ(u.state, DeliveryState::Sending) << u.order.orderNumber;
                cutShort.insert(unit);
            }
            std::printf("%zu sends cut short\n", cutShort.size());
            for (const auto& o : plan) {
                EXPECT_EQ(byOrder[o.key()].size(), static_cast<std::size_t>(o.quantity)) << o.key();
                if (cutShort.count(o.number + "|" + o.id)) continue;
                for (const auto& r : byOrder[o.key()]) EXPECT_TRUE(received[o.buyer].count(r.cardSecret));
            }
            for (const auto& o : simOrders) {
                if (cutShort.count(o.value("orderNumber", "") + "|" + o.value("orderId", ""))) continue;
                EXPECT_EQ(o.value("state", ""), "shipped");
            }
        }
    }

    void SetUp() override {
        ASSERT_TRUE(sim.started());
        ASSERT_TRUE(sim.setPageLayout(GetParam()));
        dir = ::vartelo::testing::freshDirectory(std::string("kill-") + GetParam());
        std::filesystem::create_directories(dir / "im");
        imsim = std::make_unique<::vartelo::testing::ImSimProcess>(dir / "im", "single");
        ASSERT_TRUE(imsim->running());
        store = std::make_unique<RecordTableStore>(dir / "data");
        // Every table exists, as after the program's first start: the runner
        // is killed while it works, not while it makes a table the first time.
        for (const TableSpec* table : tables::all()) ASSERT_TRUE(store->openTable(*table).ok());
        items = {"甲卡", "乙卡—月"};
        std::vector<marketsim::SimOrder> orders;
        int card = 0;
        for (const auto& item : items) {
            ASSERT_TRUE(addMonitoredItem(*store, item));
            std::vector<StockCard> cards;
            for (int i = 0; i < 40; ++i) {
                std::string secret = "S" + std::to_string(++card);
                cards.push_back(StockCard{item, "N" + std::to_string(card), secret});
                allCards.insert(secret);
            }
            ASSERT_TRUE(addStockCards(*store, cards));
        }
        for (int i = 0; i < 24; ++i) {
            OrderPlan o{std::to_string(70000 + i), items[i % 2], "买家" + std::to_string(i % 9), 1 + i % 3};
            o.id = "id" + o.number;
            if (i % 6 == 1) {
                // The second item of the trade before: same trade, same buyer.
                o.number = plan.back().number;
                o.buyer = plan.back().buyer;
            }
            plan.push_back(o);
            std::string title = o.item == "乙卡—月" ? "乙卡&mdash;月" : o.item;
            orders.push_back({o.number, o.id, title, "9.90", std::to_string(o.quantity), o.buyer});
        }
        ASSERT_TRUE(sim.addOrders(orders));
        session = sim.openSession();
    }

    std::vector<std::string> runnerArgs(int passes) {
        return {KILL_RUNNER_PATH, (dir / "data").string(), sim.host(), session.first, session.second,
                IMSIM_PATH,       std::to_string(passes)};
    }

    marketsim::SimProcess sim;
    std::filesystem::path dir;
    std::unique_ptr<::vartelo::testing::ImSimProcess> imsim;
    std::unique_ptr<RecordTableStore> store;
    std::vector<std::string> items;
    std::vector<OrderPlan> plan;
    std::multiset<std::string> allCards;
    std::pair<std::string, std::string> session;
    std::vector<std::size_t> progress;  // orders with cards after each check
};

}  // namespace

TEST_P(KillTest, SigkillAtManyInstantsThenRestart) {
    // Instants spread over a pass: before the first order, mid-transaction,
    // mid-send, mid-confirmation, between orders.
    const int instantsMs[] = {5, 20, 35, 50, 70, 90, 110, 140, 170, 200, 240, 280, 330, 390, 460, 550};
    for (int ms : instantsMs) {
        pid_t pid = spawnRunner(runnerArgs(1000));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        checkInvariants("after a kill at " + std::to_string(ms) + " ms", false);
    }
    // The kills must land while orders were being delivered, not all before or
    // after the work: several different stages of progress were seen.
    std::set<std::size_t> stages(progress.begin(), progress.end());
    stages.erase(0);
    stages.erase(plan.size());
    EXPECT_GE(stages.size(), 3u);
    for (auto p : progress) std::printf("%zu ", p);
    std::printf("\n");

    // A restart that runs to the end finishes every order.
    pid_t pid = spawnRunner(runnerArgs(4));
    ASSERT_GT(pid, 0);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    checkInvariants("after the final run", true);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KillTest, ::testing::Values("trades", "items"),
                         [](const auto& info) { return std::string(info.param); });
