// The table uses of the delivery path at 100 and at 100,000 records. Each must
// cost at 100,000 records at most three times what it costs at 100: the
// lookups run on indexes, never on a scan of the table.
//
// Every iteration leaves the table as it found it (outside the timing), so the
// size stays the one named. Tables live in a fresh directory under TMPDIR.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {
namespace {

constexpr int kItems = 10;
const std::string kItem = "item-3";

std::string itemOf(long long i) {
    return "item-" + std::to_string(i % kItems);
}

// One data directory per table size, filled once and reused by every benchmark.
class Fixture {
public:
    static Fixture& of(long long records) {
        static std::map<long long, std::unique_ptr<Fixture>> fixtures;
        auto& f = fixtures[records];
        if (!f) f.reset(new Fixture(records));
        return *f;
    }
    ~Fixture() { std::filesystem::remove_all(m_dir); }

    RecordTableStore& store() { return *m_store; }

    // Runs a statement on a table outside the store's uses, to undo what an
    // iteration added.
    void exec(const TableSpec& table, const std::string& sql) {
        auto use = m_store->openTable(table);
        use.internals().db.exec(sql);
    }
    void putCardBack(const StockCard& card) { addStockCard(*m_store, card); }

private:
    explicit Fixture(long long records) {
        m_dir = std::filesystem::temp_directory_path() /
                ("vartelo-bench-" + std::to_string(std::random_device{}()) + "-" + std::to_string(records));
        std::filesystem::remove_all(m_dir);
        m_store = std::make_unique<RecordTableStore>(m_dir);

        std::vector<StockCard> cards;
        for (long long i = 0; i < records; ++i)
            cards.push_back({itemOf(i), "number-" + std::to_string(i), "secret-" + std::to_string(i)});
        addStockCards(*m_store, cards);

        auto use = m_store->openTable(tables::deliveredCards());
        sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
        for (long long i = 0; i < records; ++i) {
            const auto order = std::to_string(100000000 + i / 2);  // two cards per order
            use.addRecord(fieldsOf(DeliveryRecord{itemOf(i), order, "buyer-" + std::to_string(i % 97), 2, "number",
                                                  "secret", "", "2013年7月9日10时5分3秒"}));
        }
        tx.commit();
    }

    std::filesystem::path m_dir;
    std::unique_ptr<RecordTableStore> m_store;
};

void BM_takeStockCard(benchmark::State& state) {
    auto& f = Fixture::of(state.range(0));
    for (auto _ : state) {
        StockCard card;
        if (!takeStockCard(f.store(), kItem, card) || card.cardSecret.empty()) {
            state.SkipWithError("no card");
            break;
        }
        state.PauseTiming();
        f.putCardBack(card);
        state.ResumeTiming();
    }
}

void BM_isOrderDelivered(benchmark::State& state) {
    auto& f = Fixture::of(state.range(0));
    const std::string present = std::to_string(100000000 + state.range(0) / 4);
    long long i = 0;
    for (auto _ : state) {
        // Alternately an order in the middle of the table and one not there yet,
        // the case of every new order.
        const bool hit = (i++ % 2) == 0;
        const bool delivered = isOrderDelivered(f.store(), hit ? present : "new-order");
        if (delivered != hit) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
}

// The lookup a pass makes for every sub-order on the page; the records above
// carry no state, as in data from before states were kept.
void BM_isUnitDelivered(benchmark::State& state) {
    auto& f = Fixture::of(state.range(0));
    const std::string present = std::to_string(100000000 + state.range(0) / 4);
    long long i = 0;
    for (auto _ : state) {
        const bool hit = (i++ % 2) == 0;
        const auto delivered = isUnitDeliveredChecked(f.store(), hit ? present : "new-order", "id");
        if (delivered != hit) {
            state.SkipWithError("wrong answer");
            break;
        }
    }
}

void BM_recordDelivery(benchmark::State& state) {
    auto& f = Fixture::of(state.range(0));
    const DeliveryRecord record{kItem, "bench-order", "buyer", 1, "number", "secret", "", "2013年7月9日"};
    for (auto _ : state) {
        if (!recordDelivery(f.store(), record)) {
            state.SkipWithError("not recorded");
            break;
        }
        state.PauseTiming();
        f.exec(tables::deliveredCards(), "DELETE FROM records WHERE \"订单编号\" = 'bench-order'");
        state.ResumeTiming();
    }
}

void BM_takeAndRecord(benchmark::State& state) {
    auto& f = Fixture::of(state.range(0));
    const OrderToRecord order{kItem, "bench-order", "buyer", 2, "bench-id"};
    for (auto _ : state) {
        std::vector<StockCard> cards;
        if (takeAndRecord(f.store(), order, "2013年7月9日", cards) != TakeResult::Done) {
            state.SkipWithError("not done");
            break;
        }
        state.PauseTiming();
        f.exec(tables::deliveredCards(), "DELETE FROM records WHERE \"订单编号\" = 'bench-order'");
        f.exec(tables::deliveredCards(), "DELETE FROM delivery_units WHERE \"订单编号\" = 'bench-order'");
        for (const auto& card : cards) f.putCardBack(card);
        state.ResumeTiming();
    }
}

constexpr long long kSmall = 100;
constexpr long long kLarge = 100000;

// Disk syncs dominate the writing uses and vary with the machine's other work:
// the median of several repetitions is compared.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(kSmall)
        ->Arg(kLarge)
        ->Unit(benchmark::kMicrosecond)
        ->UseRealTime()
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

BENCHMARK(BM_takeStockCard)->Apply(sizes);
BENCHMARK(BM_isOrderDelivered)->Apply(sizes);
BENCHMARK(BM_isUnitDelivered)->Apply(sizes);
BENCHMARK(BM_recordDelivery)->Apply(sizes);
BENCHMARK(BM_takeAndRecord)->Apply(sizes);

// Prints the usual table, then each use's median cost at both sizes and their
// ratio, in wall time (syncs to disk included, which vary with the machine's
// other work) and in CPU time (the work done on the tables).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
            m_times[run.run_name.function_name][run.run_name.args] = {run.GetAdjustedRealTime(),
                                                                      run.GetAdjustedCPUTime()};
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nmedians, microseconds   %10s %10s %6s   %10s %10s %6s\n", "wall 100", "wall 100k", "ratio",
                    "cpu 100", "cpu 100k", "ratio");
        bool allWithin = true;
        for (const auto& [name, byArg] : m_times) {
            const auto small = byArg.find(std::to_string(kSmall));
            const auto large = byArg.find(std::to_string(kLarge));
            if (small == byArg.end() || large == byArg.end()) continue;
            const double wallRatio = large->second.wall / small->second.wall;
            const double cpuRatio = large->second.cpu / small->second.cpu;
            allWithin = allWithin && wallRatio <= 3.0 && cpuRatio <= 3.0;
            std::printf("%-23s %10.1f %10.1f %6.2f   %10.1f %10.1f %6.2f\n", name.c_str(), small->second.wall,
                        large->second.wall, wallRatio, small->second.cpu, large->second.cpu, cpuRatio);
        }
        std::printf("goal, 100,000 records at most 3x the cost at 100: %s\n", allWithin ? "met" : "NOT met");
    }

private:
    struct Times {
        double wall = 0;
        double cpu = 0;
    };
    std::map<std::string, std::map<std::string, Times>> m_times;
};

}  // namespace
}  // namespace vartelo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    vartelo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
