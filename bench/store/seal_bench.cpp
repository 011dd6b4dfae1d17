// What sealing the card codes costs where it is paid: the delivery's
// take-and-record at 100,000 cards in stock and 100,000 records, and a
// 100,000-card import through the stock import. Each runs sealed and plain
// in the same process; the goal is sealed at most 1.2 times plain, compared on
// the medians of several repetitions.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "catalogue/stock_import.h"
#include "store/card_seal.h"
#include "store/sealed_cards.h"
#include "store/tables.h"

namespace vartelo {
namespace {

constexpr long long kCards = 100000;
const std::string kItem = "item-3";

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vartelo-seal-bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

// A store on fresh tables, sealed from the start when asked.
std::unique_ptr<RecordTableStore> freshStore(const std::filesystem::path& dir, bool sealed) {
    auto store = std::make_unique<RecordTableStore>(dir / "data");
    if (sealed) {
        store->setCardKey(std::make_shared<const CardKey>(CardKey::generate()));
        sealCardTables(*store);
    } else {
        countStockCards(*store, kItem);  // the tables exist before the work, as in a running program
    }
    return store;
}

class DeliveryFixture {
public:
    static DeliveryFixture& of(bool sealed) {
        static std::map<bool, std::unique_ptr<DeliveryFixture>> fixtures;
        auto& f = fixtures[sealed];
        if (!f) f.reset(new DeliveryFixture(sealed));
        return *f;
    }
    RecordTableStore& store() { return *m_store; }

private:
    explicit DeliveryFixture(bool sealed) : m_store(freshStore(m_dir.path, sealed)) {
        std::vector<StockCard> cards;
        for (long long i = 0; i < kCards; ++i)
            cards.push_back(
                {"item-" + std::to_string(i % 10), "number-" + std::to_string(i), "secret-" + std::to_string(i)});
        addStockCards(*m_store, cards);
        // As many records, delivered by the same path.
        for (long long i = 0; i < kCards / 1000; ++i) {
            std::vector<StockCard> taken;
            takeAndRecord(*m_store, {"item-" + std::to_string(i % 10), "seed-" + std::to_string(i), "b", 1000, "id"},
                          "2013年7月9日", taken);
        }
        addStockCards(*m_store, cards);
    }
    ScratchDir m_dir;
    std::unique_ptr<RecordTableStore> m_store;
};

void BM_takeAndRecord(benchmark::State& state) {
    auto& f = DeliveryFixture::of(state.range(0) != 0);
    static long long order = 0;  // every repetition delivers new orders
    for (auto _ : state) {
        std::vector<StockCard> cards;
        const OrderToRecord unit{kItem, "bench-" + std::to_string(order++), "buyer", 2, "bench-id"};
        const TakeResult result = takeAndRecord(f.store(), unit, "2013年7月9日", cards);
        if (result != TakeResult::Done || cards[1].cardSecret.empty()) {
            state.SkipWithError(
                ("not done: " + std::to_string(static_cast<int>(result)) + " " + f.store().lastFailure()).c_str());
            break;
        }
    }
}

const std::string& pastedText() {
    static const std::string text = [] {
        std::string t;
        for (long long i = 0; i < kCards; ++i)
            t += "SECRET-" + std::to_string(1000000 + i) + " CARD-" + std::to_string(5000000 + i) + "\r\n";
        return t;
    }();
    return text;
}

void BM_import100k(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        auto store = freshStore(dir.path, state.range(0) != 0);
        state.ResumeTiming();

        const auto cards = stockCardsFromText(pastedText(), kItem);
        if (!addStockCards(*store, cards)) state.SkipWithError("import failed");

        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_takeAndRecord)
    ->ArgName("sealed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_import100k)
    ->ArgName("sealed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The usual table, then sealed against plain for each, on the medians.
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
        std::printf("\nmedians          %12s %12s %6s   %12s %12s %6s\n", "wall plain", "wall sealed", "ratio",
                    "cpu plain", "cpu sealed", "ratio");
        bool allWithin = true;
        for (const auto& [name, byArg] : m_times) {
            const auto plain = byArg.find("sealed:0");
            const auto sealed = byArg.find("sealed:1");
            if (plain == byArg.end() || sealed == byArg.end()) continue;
            const double wallRatio = sealed->second.wall / plain->second.wall;
            const double cpuRatio = sealed->second.cpu / plain->second.cpu;
            allWithin = allWithin && wallRatio <= 1.2;
            std::printf("%-16s %12.1f %12.1f %6.2f   %12.1f %12.1f %6.2f\n", name.c_str(), plain->second.wall,
                        sealed->second.wall, wallRatio, plain->second.cpu, sealed->second.cpu, cpuRatio);
        }
        std::printf("goal, sealed at most 1.2x plain in wall time: %s\n", allWithin ? "met" : "NOT met");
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
