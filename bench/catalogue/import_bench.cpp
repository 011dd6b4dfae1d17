// A paste of 100,000 card lines through the stock import, against the floor:
// a bare SQLite insert of the same rows into the same table layout in one
// transaction. Both run in the same process so the ratio compares like with
// like on whatever machine runs it. The import runs into a plain file and into
// a sealed one (sealed:1, the stock key set as on a seller's computer); the
// sealed import's goal is at most twice the plain one.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "catalogue/stock_import.h"
#include "store/card_seal.h"
#include "store/record_table_store.h"
#include "store/sealed_cards.h"
#include "store/tables.h"

namespace {

constexpr int kLines = 100000;
const std::string kItem = "点卡 100元";

const std::string& pastedText() {
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < kLines; ++i) {
            t += "SECRET-" + std::to_string(1000000 + i) + " CARD-" + std::to_string(5000000 + i) + "\r\n";
        }
        return t;
    }();
    return text;
}

struct ScratchDir {
    std::filesystem::path path;
    ScratchDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vartelo-bench.XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern;
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
};

void importThroughStore(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        auto store = std::make_unique<vartelo::RecordTableStore>(dir.path / "data");
        // The table exists before the paste, as it does in a running program.
        vartelo::countStockCards(*store, kItem);
        if (state.range(0) != 0) {
            store->setCardKey(std::make_shared<const vartelo::CardKey>(vartelo::CardKey::generate()));
            if (!vartelo::sealCardTables(*store)) state.SkipWithError("tables not sealed");
        }
        state.ResumeTiming();

        const auto cards = vartelo::stockCardsFromText(pastedText(), kItem);
        if (!vartelo::addStockCards(*store, cards)) state.SkipWithError("import failed");

        state.PauseTiming();
        if (vartelo::countStockCards(*store, kItem).value_or(0) != kLines) state.SkipWithError("cards missing");
        store.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The text-to-cards half of the import alone, to tell parsing from storing.
void parseOnly(benchmark::State& state) {
    for (auto _ : state) {
        auto cards = vartelo::stockCardsFromText(pastedText(), kItem);
        benchmark::DoNotOptimize(cards.data());
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The rows are made from the same parsed words, outside the timing, so the
// floor is the database work alone.
void bareSqliteInsert(benchmark::State& state) {
    const auto lines = vartelo::parseCardLines(pastedText());
    for (auto _ : state) {
        state.PauseTiming();
        ScratchDir dir;
        const std::string file = (dir.path / "库存卡密.edb").string();
        {
            sqlite3* db = nullptr;
            if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
            exec(db,
                 "CREATE TABLE records (seq INTEGER PRIMARY KEY, deleted INTEGER NOT NULL DEFAULT 0, "
                 "\"宝贝名称\" TEXT, \"宝贝卡密\" TEXT, \"宝贝卡号\" TEXT)");
            sqlite3_close(db);
        }
        state.ResumeTiming();

        sqlite3* db = nullptr;
        if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) std::abort();
        exec(db, "BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO records (\"宝贝名称\", \"宝贝卡密\", \"宝贝卡号\") VALUES (?, ?, ?)", -1,
                           &insert, nullptr);
        for (const auto& line : lines) {
            sqlite3_bind_text(insert, 1, kItem.data(), int(kItem.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, line.secret.data(), int(line.secret.size()), SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, line.number.data(), int(line.number.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT");
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(importThroughStore)
    ->ArgName("sealed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(parseOnly)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(bareSqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Keeps each run's mean wall time so that the ratio can be printed at the end.
// CPU time is printed beside wall time: on a shared machine the wall ratio
// moves with the load while the CPU ratio mostly does not.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) times[run.benchmark_name()] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Times {
        double real = 0, cpu = 0;
    };
    std::map<std::string, Times> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto store = reporter.times.find("importThroughStore/sealed:0/iterations:5/real_time");
    const auto sealed = reporter.times.find("importThroughStore/sealed:1/iterations:5/real_time");
    const auto bare = reporter.times.find("bareSqliteInsert/iterations:5/real_time");
    if (store != reporter.times.end() && bare != reporter.times.end() && bare->second.real > 0 &&
        bare->second.cpu > 0) {
        std::printf("import of %d lines / bare SQLite insert: %.2fx wall, %.2fx CPU (goal: at most 5x)\n", kLines,
                    store->second.real / bare->second.real, store->second.cpu / bare->second.cpu);
    }
    // Wall time alone: the CPU time measured is the main thread's, and the
    // sealing runs beside it on a thread of its own.
    if (store != reporter.times.end() && sealed != reporter.times.end() && store->second.real > 0) {
        std::printf("sealed import / plain import of %d lines: %.2fx wall (goal: at most 2x)\n", kLines,
                    sealed->second.real / store->second.real);
    }
    benchmark::Shutdown();
    return 0;
}
