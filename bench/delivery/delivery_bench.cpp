// The scan of pending-shipment pages of 10, 1,000 and 10,000 orders (time per
// order must stay flat: 10,000 within 1.5x of 1,000), the cost of one
// delivered unit (take-and-record plus the text) with 100,000 cards in stock,
// and a whole pass that delivers one order with 100,000 records already in
// 已发卡密.edb: scan, take and record, send, confirm, the way the program wires
// it (settings read through 设置保存文件.ini, the client path through 配置.edb).
// The messenger's settle wait is replaced by no wait, so a pass's time is the
// program's own work; goal: at most 10 ms.
//
// count_syscalls.sh counts the file opens and syncs per delivered order.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "delivery/delivery_cycle.h"
#include "delivery/pending_order_scan.h"
#include "messenger/in_process_window_system.h"
#include "messenger/messenger_bridge.h"
#include "net/http_engine.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/table_use_impl.h"
#include "store/tables.h"
#include "tools/market-sim/sim_pages.h"
#include "tools/market-sim/sim_process.h"

using namespace vartelo;

namespace {

const std::string& pageOf(long long orders) {
    static std::map<long long, std::string> pages;
    auto& page = pages[orders];
    if (page.empty()) {
        std::vector<marketsim::SimOrder> list;
        for (long long i = 0; i < orders; ++i) {
            const auto n = std::to_string(100000 + i);
            list.push_back({n, "id" + n, "点卡&mdash;" + std::to_string(i % 7), "12.50", std::to_string(1 + i % 3),
                            "买家" + std::to_string(i % 97)});
        }
        page = replaceMdash(marketsim::renderOrderListPage(list));
    }
    return page;
}

const OrderPagePatterns& patterns() {
    static OrderPagePatterns p;
    if (!p.isCompiled()) p.compile();
    return p;
}

void BM_Scan(benchmark::State& state) {
    const std::string& page = pageOf(state.range(0));
    for (auto _ : state) {
        auto orders = patterns().parse(page);
        if (static_cast<long long>(orders.size()) != state.range(0)) state.SkipWithError("orders lost");
        benchmark::DoNotOptimize(orders);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Scan)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

struct StockFixture {
    std::filesystem::path dir;
    std::unique_ptr<RecordTableStore> store;
    long long next = 0;
    explicit StockFixture(long long cards) {
        dir = std::filesystem::temp_directory_path() / ("vartelo-delivery-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        store = std::make_unique<RecordTableStore>(dir);
        std::vector<StockCard> batch;
        for (long long i = 0; i < cards; ++i) {
            batch.push_back({"item-" + std::to_string(i % 10), "N" + std::to_string(i), "S" + std::to_string(i)});
        }
        addStockCards(*store, batch);
    }
    ~StockFixture() { std::filesystem::remove_all(dir); }
};

void BM_DeliveredUnit(benchmark::State& state) {
    static StockFixture fixture(100000);
    PendingOrder order;
    order.itemTitle = "item-3";
    order.quantity = 1;
    order.buyerNick = "buyer";
    std::tm t{};
    t.tm_year = 126;
    t.tm_mday = 13;
    const std::string when = deliveryTimeText(t);
    for (auto _ : state) {
        order.orderNumber = "B" + std::to_string(++fixture.next);
        std::vector<StockCard> cards;
        if (takeAndRecord(*fixture.store, {order.itemTitle, order.orderNumber, order.buyerNick, 1, "id"}, when,
                          cards) != TakeResult::Done)
            state.SkipWithError("take failed");
        benchmark::DoNotOptimize(deliveryText(order, cards));
        state.PauseTiming();
        // Put a card back so the stock stays at its size.
        addStockCard(*fixture.store, {order.itemTitle, "R" + order.orderNumber, "R" + order.orderNumber});
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DeliveredUnit)->Iterations(300)->Unit(benchmark::kMicrosecond);

// A program wired like the real one around one data dir, against market-sim.
struct PassFixture {
    static constexpr long long kRecords = 100000;
    std::filesystem::path dir;
    marketsim::SimProcess sim;
    std::unique_ptr<RecordTableStore> store;
    std::unique_ptr<SettingsFile> settings;
    SystemCookieStore cookies;
    HttpEngine http{&cookies};
    InProcessWindowSystem windows;
    std::unique_ptr<MessengerBridge> bridge;
    OrderPagePatterns patterns;
    FixedClock clock{makeLocalTime(2026, 1, 13, 0, 0, 0)};
    DeliveryEnvironment env;
    ConfirmationLedger ledger;
    long long next = 0;
    std::size_t messages = 0;
    bool ready = false;

    PassFixture() {
        dir = std::filesystem::temp_directory_path() / ("vartelo-pass-bench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        if (!sim.started()) return;
        store = std::make_unique<RecordTableStore>(dir);
        settings = std::make_unique<SettingsFile>(SettingsFile::defaultPath(dir));
        writeSetting(*settings, keys::logisticsHost, sim.host());
        writeSetting(*settings, keys::loginHost, sim.host());
        writeSetting(*settings, keys::loginScheme, "http");
        auto [cookie2, token] = sim.openSession();
        cookies.add(Cookie{"cookie2", cookie2, "127.0.0.1", "/"});
        cookies.add(Cookie{"_tb_token_", token, "127.0.0.1", "/"});
        if (!addMonitoredItem(*store, "点卡") || !storeClientPath(*store, "/opt/aliim/client")) return;
        std::vector<StockCard> cards;
        for (long long i = 0; i < kRecords; ++i)
            cards.push_back({i % 2 ? "点卡" : "other", "N" + std::to_string(i), "S" + std::to_string(i)});
        if (!addStockCards(*store, cards)) return;
        if (!fillDelivered()) return;
        // The seller client: a chat request opens the chat window the bridge looks for.
        windows.setProgram([this](const std::string&, const std::vector<std::string>& args, auto) {
            const std::string uidMark = "uid=cntaobao", touidMark = "&touid=cntaobao";
            if (args.size() != 1) return true;
            const std::string& a = args[0];
            const auto u = a.find(uidMark), t = a.find(touidMark);
            if (u == std::string::npos || t == std::string::npos) return true;
            const std::string title =
                a.substr(t + touidMark.size()) + " - " + a.substr(u + uidMark.size(), t - u - uidMark.size());
            if (windows.findWindow("StandardFrame", title) == 0)
                windows.buildPath(windows.addTopWindow("StandardFrame", title), "7-2-3");
            return true;
        });
        // No settle wait: what is timed is the program's own work.
        bridge = std::make_unique<MessengerBridge>([this] { return loadClientPath(*store); }, windows,
                                                   [](std::chrono::milliseconds) {});
        patterns.compile();
        // As the delivery service wires them: settings read at each use.
        SettingsFile* s = settings.get();
        SystemCookieStore* c = &cookies;
        env.store = store.get();
        env.http = &http;
        env.bridge = bridge.get();
        env.patterns = &patterns;
        env.pendingListUrl = [s] { return pendingListUrl(readMarketHosts(*s)); };
        env.shipmentUrl = [s](const PendingOrder& o) {
            return shipmentUrl(readMarketHosts(*s), o.orderNumber, o.orderId);
        };
        env.shipmentBody = [s, c] { return shipmentFormBody(formToken(*s, c, readMarketHosts(*s))); };
        env.senderAccount = [] { return std::string("卖家店"); };
        env.loginPageUrl = [s] { return loginPageUrl(readMarketHosts(*s)); };
        env.clock = &clock;
        // A settings file changed within the file system's clock step is read
        // again at every use; the program's file has settled long before.
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        ready = true;
    }
    ~PassFixture() { std::filesystem::remove_all(dir); }

    // Earlier deliveries, confirmed, written in one transaction.
    bool fillDelivered() {
        auto use = store->openTable(tables::deliveredCards());
        if (!use.ok()) return false;
        auto& db = use.internals().db;
        sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
        auto record = db.prepare(R"(INSERT INTO records("宝贝名称", "订单编号", "买家旺旺", "购买数量", "已发卡号",
                                    "已发卡密", "已发备注", "发货时间") VALUES('点卡', ?, ?, '1', ?, ?, '', '2026年1月1日1时1分1秒'))");
        auto unit = db.prepare(R"(INSERT INTO delivery_units("订单编号", orderId, state, "宝贝名称", "买家旺旺",
                                  "购买数量", firstSeq, lastSeq) VALUES(?, ?, 'Confirmed', '点卡', ?, 1, ?, ?))");
        for (long long i = 0; i < kRecords; ++i) {
            const std::string n = "H" + std::to_string(i);
            record.reset();
            record.bind(1, n).bind(2, "买家" + std::to_string(i % 97)).bind(3, "HN" + n).bind(4, "HS" + n);
            if (!record.run()) return false;
            const long long seq = db.lastInsertRowId();
            unit.reset();
            unit.bind(1, n).bind(2, "id" + n).bind(3, "买家" + std::to_string(i % 97)).bind(4, seq).bind(5, seq);
            if (!unit.run()) return false;
        }
        return tx.commit();
    }
};

// One pass that finds one new order and delivers it. VARTELO_BENCH_PASSES and
// VARTELO_BENCH_REPEATS set passes per run and runs (count_syscalls.sh runs two
// counts and takes the difference).
void BM_DeliveredOrderPass(benchmark::State& state) {
    static PassFixture fixture;
    if (!fixture.ready) {
        state.SkipWithError("fixture failed (market-sim or store)");
        return;
    }
    class Quiet : public DeliveryObserver {
        void operationChanged(const std::string&) override {}
        void countdownReset() override {}
        void listsChanged() override {}
    } observer;
    std::string failure;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string n = "P" + std::to_string(++fixture.next);
        if (!fixture.sim.addOrders({marketsim::SimOrder{n, "id" + n, "点卡", "10.00", "1", "买家" + n}})) {
            failure = "order not added";
            break;
        }
        state.ResumeTiming();
        DeliveryCycle cycle(fixture.env, observer, fixture.ledger);
        if (!cycle.run()) {
            failure = "order " + n + " not delivered";
            break;
        }
    }
    if (failure.empty() && deliveryStateOf(*fixture.store, "P" + std::to_string(fixture.next)) != DeliveryState::Confirmed)
        failure = "last order not confirmed";
    if (!failure.empty()) state.SkipWithError(failure.c_str());
}

long long fromEnvironment(const char* name, long long fallback) {
    const char* n = std::getenv(name);
    return n && std::atoll(n) > 0 ? std::atoll(n) : fallback;
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.benchmark_name().rfind("BM_Scan/", 0) == 0 && r.iterations > 0)
                perOrder[r.benchmark_name()] = r.GetAdjustedRealTime() / std::stod(r.benchmark_name().substr(8));
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perOrder;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("BM_DeliveredOrderPass", BM_DeliveredOrderPass)
        ->Iterations(fromEnvironment("VARTELO_BENCH_PASSES", 100))
        ->Repetitions(static_cast<int>(fromEnvironment("VARTELO_BENCH_REPEATS", 5)))
        ->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.perOrder.count("BM_Scan/1000") && reporter.perOrder.count("BM_Scan/10000")) {
        std::printf("scan time per order, 10,000 orders / 1,000 orders: %.2fx (goal: at most 1.5x)\n",
                    reporter.perOrder["BM_Scan/10000"] / reporter.perOrder["BM_Scan/1000"]);
    }
    return 0;
}
