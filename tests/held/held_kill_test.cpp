// Decisions on held orders survive a kill of the delivering process at any
// instant of the pass that acts on them: a released sub-order ends with its
// cards given once, to its own buyer; a refused one is never given a card.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "held/held_store.h"
#include "store/record_table_store.h"
#include "store/tables.h"
#include "tests/messenger/imsim_process.h"
#include "tools/market-sim/sim_process.h"

extern char** environ;

using namespace vartelo;

namespace {

pid_t spawnRunner(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

int runToEnd(const std::vector<std::string>& args) {
    const pid_t pid = spawnRunner(args);
    if (pid <= 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

struct Planned {
    std::string number, buyer;
    int quantity = 1;
    enum class Fate { Plain, Released, Refused } fate = Fate::Plain;
};

class HeldKill : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sim.started());
        dir = ::vartelo::testing::freshDirectory("held-kill");
        std::filesystem::create_directories(dir / "im");
        imsim = std::make_unique<::vartelo::testing::ImSimProcess>(dir / "im", "single");
        ASSERT_TRUE(imsim->running());
        store = std::make_unique<RecordTableStore>(dir / "data");
        // Every table exists, as after the program's first start.
        for (const TableSpec* table : tables::all()) ASSERT_TRUE(store->openTable(*table).ok());
        ASSERT_TRUE(addMonitoredItem(*store, "甲卡"));
        std::vector<StockCard> cards;
        for (int i = 1; i <= 60; ++i) {
            cards.push_back(StockCard{"甲卡", "N" + std::to_string(i), "S" + std::to_string(i)});
            allCards.insert("S" + std::to_string(i));
        }
        ASSERT_TRUE(addStockCards(*store, cards));
        std::vector<marketsim::SimOrder> orders;
        for (int i = 0; i < 18; ++i) {
            Planned p{std::to_string(80000 + i), "买家" + std::to_string(i), 1 + i % 3};
            // Two of every three buyers are on the blacklist; of their orders
            // the seller releases half and refuses the others.
            if (i % 3 != 0) {
                p.fate = i % 3 == 1 ? Planned::Fate::Released : Planned::Fate::Refused;
                EXPECT_TRUE(addToBlacklist(*store, p.buyer));
            }
            plan.push_back(p);
            orders.push_back({p.number, "id" + p.number, "甲卡", "9.90", std::to_string(p.quantity), p.buyer});
        }
        ASSERT_TRUE(sim.addOrders(orders));
        session = sim.openSession();
    }

    std::vector<std::string> runnerArgs(int passes) {
        return {KILL_RUNNER_PATH, (dir / "data").string(), sim.host(), session.first, session.second,
                IMSIM_PATH,       std::to_string(passes)};
    }

    // What holds at every instant; `finished`: after a run to the end.
    void check(const std::string& when, bool finished) {
        SCOPED_TRACE(when);
        // As the next run's first pass does: a take the kill cut between its
        // two commits is finished for its own sub-order.
        ASSERT_TRUE(finishSetAsideCards(*store));
        std::multiset<std::string> seen;
        const auto stock = listStockCards(*store, "甲卡").value();
        for (const auto& c : stock) seen.insert(c.cardSecret);
        std::map<std::string, std::vector<std::string>> byOrder;
        const auto records = loadDeliveryRecords(*store).value();
        for (const auto& r : records) {
            seen.insert(r.cardSecret);
            byOrder[r.orderNumber].push_back(r.cardSecret);
        }
        EXPECT_EQ(seen, allCards);
        std::map<std::string, std::multiset<std::string>> received;
        const auto lines = imsim->sent();
        for (const auto& line : lines) {
            for (const auto& s : secretsIn(line.value("text", ""))) received[line.value("buyer", "")].insert(s);
        }
        std::map<std::string, nlohmann::json> simOrders;
        const auto listed = sim.orders();
        for (const auto& o : listed) simOrders[o.value("orderNumber", "")] = o;
        for (const Planned& p : plan) {
            const auto& cards = byOrder[p.number];
            EXPECT_LE(simOrders[p.number].value("shipmentCount", 0), 1) << p.number;
            if (p.fate == Planned::Fate::Refused) {
                EXPECT_TRUE(cards.empty()) << p.number << " refused, yet given cards";
                EXPECT_TRUE(received[p.buyer].empty()) << p.buyer;
                EXPECT_EQ(simOrders[p.number].value("state", ""), "pending");
                continue;
            }
            EXPECT_TRUE(cards.empty() || cards.size() == static_cast<std::size_t>(p.quantity)) << p.number;
            for (const auto& s : cards)
                EXPECT_LE(received[p.buyer].count(s), 1u) << p.buyer << " got " << s << " twice";
            for (const auto& s : received[p.buyer])
                EXPECT_NE(std::find(cards.begin(), cards.end(), s), cards.end()) << p.buyer << " got another's " << s;
            if (finished) {
                EXPECT_EQ(cards.size(), static_cast<std::size_t>(p.quantity)) << p.number;
            }
        }
    }

    marketsim::SimProcess sim;
    std::filesystem::path dir;
    std::unique_ptr<::vartelo::testing::ImSimProcess> imsim;
    std::unique_ptr<RecordTableStore> store;
    std::vector<Planned> plan;
    std::multiset<std::string> allCards;
    std::pair<std::string, std::string> session;
};

}  // namespace

TEST_F(HeldKill, DecisionsHoldAcrossKillsAtAnyInstantOfTheirPass) {
    // A first run holds the blacklisted buyers' orders and delivers the rest.
    ASSERT_EQ(runToEnd(runnerArgs(2)), 0);
    check("after the first run", false);
    std::size_t heldCount = 0;
    for (const Planned& p : plan) heldCount += p.fate != Planned::Fate::Plain;
    ASSERT_EQ(loadWaitingOrders(*store).value().size(), heldCount);

    // The seller decides, as the command line does, while nothing runs.
    for (const Planned& p : plan) {
        if (p.fate == Planned::Fate::Plain) continue;
        const HeldState d = p.fate == Planned::Fate::Released ? HeldState::Released : HeldState::Refused;
        ASSERT_EQ(decideHeld(*store, p.number, std::nullopt, d, "2026-12-14 20:00:00").decided, 1) << p.number;
    }
    const int instantsMs[] = {3, 10, 20, 35, 50, 70, 95, 120, 160, 220, 300};
    for (int ms : instantsMs) {
        const pid_t pid = spawnRunner(runnerArgs(1000));
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        check("after a kill at " + std::to_string(ms) + " ms", false);
    }
    ASSERT_EQ(runToEnd(runnerArgs(3)), 0);
    check("after the final run", true);
    // A restart much later changes nothing for the refused.
    ASSERT_EQ(runToEnd(runnerArgs(2)), 0);
    check("after a further restart", true);
}
