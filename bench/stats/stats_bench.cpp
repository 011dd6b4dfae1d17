// The figures of the page 销售统计 on 100,000 delivery records, 1,000 orders a
// day for 100 days (one card each, five items, every tenth order's buyer
// coming back), with a problem history at its full size. Goal: within
// 300 ms. Printed beside them, as a ratio of medians from the same run, a bare
// SQLite `SELECT count(*) FROM records` over the same table on an open
// connection.
//
// The tables are seeded with direct statements in one transaction (a pass
// records one order at a time and would take hours here); they hold what the
// delivery transaction writes. With VARTELO_BENCH_SEALED=1 the card tables are
// sealed once seeded, as on a seller's computer.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "health/problem_history.h"
#include "stats/sales_figures.h"
#include "store/card_seal.h"
#include "store/clock.h"
#include "store/sealed_cards.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"

namespace vartelo {
namespace {

constexpr int kDays = 100, kOrdersPerDay = 1000, kItems = 5;
const std::tm kNow = makeLocalTime(2026, 12, 14, 15, 0, 0);

std::string itemOf(int i) {
    return "item-" + std::to_string(i % kItems);
}

class Fixture {
public:
    static Fixture& get() {
        static Fixture f;
        return f;
    }
    ~Fixture() { std::filesystem::remove_all(m_dir); }
    RecordTableStore& store() { return *m_store; }
    const std::filesystem::path& logDir() const { return m_logDir; }
    sqlite::Database& bare() { return m_bare; }

private:
    Fixture() {
        m_dir =
            std::filesystem::temp_directory_path() / ("vartelo-stats-bench-" + std::to_string(std::random_device{}()));
        std::filesystem::remove_all(m_dir);
        m_store = std::make_unique<RecordTableStore>(m_dir / "data");
        m_logDir = m_dir / "data" / "log";
        for (int i = 0; i < kItems; ++i) addMonitoredItem(*m_store, itemOf(i));
        std::vector<StockCard> stock;
        for (int i = 0; i < kItems * 200; ++i) stock.push_back({itemOf(i), "n" + std::to_string(i), "s"});
        addStockCards(*m_store, stock);
        seedDeliveries();
        if (const char* flag = std::getenv("VARTELO_BENCH_SEALED"); flag && *flag == '1') {
            m_store->setCardKey(std::make_shared<const CardKey>(CardKey::generate()));
            sealCardTables(*m_store);
        }
        writeLog();
        m_bare = sqlite::Database::open(m_store->pathOf(tables::deliveredCards()), 5000);
    }

    void seedDeliveries() {
        auto use = m_store->openTable(tables::deliveredCards());
        auto& db = use.internals().db;
        sqlite::Transaction tx(db, sqlite::Transaction::Kind::Immediate);
        auto record = db.prepare(R"(INSERT INTO records("宝贝名称", "订单编号", "买家旺旺", "购买数量", "已发卡号",
                                    "已发卡密", "已发备注", "发货时间") VALUES(?, ?, ?, '1', ?, ?, '', ?))");
        auto unit = db.prepare(R"(INSERT INTO delivery_units("订单编号", orderId, state, "宝贝名称", "买家旺旺",
                                  "购买数量", firstSeq, lastSeq, amountCents, deliveredTime)
                                  VALUES(?, '1', 'Confirmed', ?, ?, 1, ?, ?, ?, ?))");
        int n = 0;
        for (int day = 1 - kDays; day <= 0; ++day) {
            std::tm date = kNow;
            date.tm_mday += day;
            date.tm_isdst = -1;
            std::mktime(&date);
            const std::string dayText = stats::dayText(kNow, day);
            for (int i = 0; i < kOrdersPerDay; ++i, ++n) {
                date.tm_hour = i * 24 / kOrdersPerDay;
                date.tm_min = i % 60;
                date.tm_sec = (i * 7) % 60;
                char sortable[32];
                std::snprintf(sortable, sizeof sortable, "%s %02d:%02d:%02d", dayText.c_str(), date.tm_hour,
                              date.tm_min, date.tm_sec);
                const std::string order = "T" + std::to_string(n);
                const std::string buyer = "buyer-" + std::to_string(n % 10 == 0 ? n % 1000 : n);
                record.reset();
                record.bind(1, itemOf(n)).bind(2, order).bind(3, buyer).bind(4, "card-" + std::to_string(n));
                record.bind(5, "secret-" + std::to_string(n)).bind(6, deliveryTimeText(date));
                record.run();
                const long long seq = db.lastInsertRowId();
                unit.reset();
                unit.bind(1, order).bind(2, itemOf(n)).bind(3, buyer).bind(4, seq).bind(5, seq);
                unit.bind(6, 1000 + n % 5000).bind(7, sortable);
                unit.run();
            }
        }
        tx.commit();
    }

    // The problem history at its largest: the file and the one moved aside,
    // each at the size that moves it.
    void writeLog() {
        std::filesystem::create_directories(m_logDir);
        for (const char* name : {kProblemHistoryFile, "problems.1.txt"}) {
            std::ofstream out(m_logDir / name, std::ios::binary);
            for (long long bytes = 0, i = 0; bytes < static_cast<long long>(kProblemHistoryBytes); ++i) {
                const std::string line = stats::dayText(kNow, -static_cast<int>(i % 40)) + " 10:00:00 1\n";
                out << line;
                bytes += static_cast<long long>(line.size());
            }
        }
    }

    std::filesystem::path m_dir, m_logDir;
    std::unique_ptr<RecordTableStore> m_store;
    sqlite::Database m_bare;
};

void salesFigures(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        auto figures = stats::loadSalesFigures(f.store(), kNow, f.logDir(), 5);
        if (!figures || figures->periods.at(3).orders != 30 * kOrdersPerDay) state.SkipWithError("wrong figures");
        benchmark::DoNotOptimize(figures);
    }
}

// The same without the problem history, to tell the tables' share from its.
void salesFiguresWithoutLog(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) benchmark::DoNotOptimize(stats::loadSalesFigures(f.store(), kNow, {}, 5));
}

void bareCount(benchmark::State& state) {
    auto& f = Fixture::get();
    for (auto _ : state) {
        auto q = f.bare().prepare("SELECT count(*) FROM records");
        if (q.step() != sqlite::Statement::Step::Row || q.integer(0) != kDays * kOrdersPerDay)
            state.SkipWithError("wrong count");
    }
}

BENCHMARK(salesFigures)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7);
BENCHMARK(salesFiguresWithoutLog)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(7);
BENCHMARK(bareCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(20)->Repetitions(7);

// Keeps the medians, so that the ratio can be printed at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    MedianReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.aggregate_name == "median") medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;  // ms
};

}  // namespace
}  // namespace vartelo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vartelo::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double figures = reporter.medians["salesFigures"], count = reporter.medians["bareCount"];
    int code = 0;
    if (figures > 0 && count > 0) {
        std::printf("sales figures, median %.1f ms (goal: at most 300 ms); %.1fx a bare count(*) of %.2f ms\n", figures,
                    figures / count, count);
        code = figures <= 300 ? 0 : 1;
    }
    benchmark::Shutdown();
    return code;
}
