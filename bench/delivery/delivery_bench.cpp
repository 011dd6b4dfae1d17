// The scan of pending-shipment pages of 10, 1,000 and 10,000 orders (time per
// order must stay flat: 10,000 within 1.5x of 1,000), and the cost of one
// delivered unit (take-and-record plus the text) with 100,000 cards in stock.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "delivery/delivery_cycle.h"
#include "delivery/pending_order_scan.h"
#include "store/record_table_store.h"
#include "store/tables.h"
#include "tools/market-sim/sim_pages.h"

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
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.perOrder.count("BM_Scan/1000") && reporter.perOrder.count("BM_Scan/10000")) {
        std::printf("scan time per order, 10,000 orders / 1,000 orders: %.2fx (goal: at most 1.5x)\n",
                    reporter.perOrder["BM_Scan/10000"] / reporter.perOrder["BM_Scan/1000"]);
    }
    return 0;
}
