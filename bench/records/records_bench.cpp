// The records grid 高级表格1 and the stock list 超级列表框2 on the real pages,
// offscreen, over tables seeded in a fresh directory under TMPDIR. Each timed
// step ends with the view painted, so a step is what the seller waits for.
//
// Ratios to read from one run:
//   BM_afterPass/100000 ÷ BM_afterPass/1000            (goal ≤ 3, and under 50 ms)
//   BM_recordsClick/100000                              (goal under 150 ms)
//   BM_firstPaint/100000 − BM_firstPaint/0             (the start-up's extra, against its 0.45 s)
//   BM_gridMemory counters: heap of a grid of 100,000 records above an empty one (goal ≤ 60 MiB)
//   BM_stockList/100000                                 (goal ≤ 100 ms)
//   BM_stockListBesideOthers                            (10 cards beside 200,000: goal ≤ 5 ms)
//   BM_stockRead/100000                                 (the SQLite share of BM_stockList)
//   BM_search/100000 ÷ BM_countAll/100000               (记录搜索框 against a bare count(*); under 200 ms)
//   BM_findSeqs/100000                                  (the search's one query alone)
//
// With VARTELO_BENCH_SEALED=1 every table is sealed once seeded, as on a
// seller's computer: run it both ways and compare the same rows.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTreeView>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "bench/records/seeded_records.h"
#include "catalogue/gui/catalogue_page.h"
#include "records/gui/records_page.h"
#include "store/card_seal.h"
#include "store/delivery_rows.h"
#include "store/record_table_store.h"
#include "store/sealed_cards.h"
#include "store/settings_file.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {
namespace {

std::filesystem::path freshDir(const std::string& tag) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vartelo-records-bench-" + std::to_string(std::random_device{}()) + "-" + tag);
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

// A data directory with its store and the program-wide objects over it.
class Data {
public:
    explicit Data(const std::string& tag) : m_dir(freshDir(tag)) {
        store = std::make_unique<RecordTableStore>(m_dir);
        settings = std::make_unique<SettingsFile>(SettingsFile::defaultPath(m_dir));
        context.dataDir = m_dir;
        context.store = store.get();
        context.settings = settings.get();
        context.prompts = &prompts;
        if (sealed()) store->setCardKey(std::make_shared<const CardKey>(CardKey::generate()));
    }
    ~Data() {
        store.reset();
        std::filesystem::remove_all(m_dir);
    }

    void seedRecords(long long count) {
        auto use = store->openTable(tables::deliveredCards());
        sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
        for (long long i = 0; i < count; ++i) use.addRecord(fieldsOf(seededRecord(i)));
        tx.commit();
        m_next = count;
        if (sealed()) sealCardTables(*store);
    }
    void addOneRecord() { recordDelivery(*store, seededRecord(m_next++)); }

    void seedCards(const std::string& item, long long count) {
        std::vector<StockCard> cards;
        cards.reserve(static_cast<std::size_t>(count));
        for (long long i = 0; i < count; ++i) {
            cards.push_back(
                {item, "CN" + std::to_string(770000000000LL + i), "PW" + std::to_string(330000000000LL + i)});
        }
        addStockCards(*store, cards);
        if (sealed()) sealCardTables(*store);
    }
    static bool sealed() {
        const char* flag = std::getenv("VARTELO_BENCH_SEALED");
        return flag && *flag == '1';
    }

    std::unique_ptr<RecordTableStore> store;
    std::unique_ptr<SettingsFile> settings;
    ScriptedPrompts prompts;
    AppContext context;

private:
    std::filesystem::path m_dir;
    long long m_next = 0;
};

void paint(QAbstractItemView* view) {
    QCoreApplication::processEvents();
    view->viewport()->repaint();
}

std::unique_ptr<RecordsPage> shownPage(AppContext& context) {
    auto page = std::make_unique<RecordsPage>(context);
    page->resize(794, 480);
    page->setUpGrid();
    page->loadDeliveryRecords();
    page->show();
    paint(page->grid());
    return page;
}

// One seeded table and one page per size, kept for every benchmark of that size.
struct RecordsSetup {
    static std::map<long long, std::unique_ptr<RecordsSetup>>& all() {
        static std::map<long long, std::unique_ptr<RecordsSetup>> setups;
        return setups;
    }
    static RecordsSetup& of(long long records) {
        auto& s = all()[records];
        if (!s) s.reset(new RecordsSetup(records));
        return *s;
    }
    Data data;
    std::unique_ptr<RecordsPage> page;

private:
    explicit RecordsSetup(long long records) : data("records-" + std::to_string(records)) {
        data.seedRecords(records);
        page = shownPage(data.context);
    }
};

// A delivering pass recorded one order; refreshLists reloads the grid.
void BM_afterPass(benchmark::State& state) {
    auto& s = RecordsSetup::of(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        s.data.addOneRecord();
        state.ResumeTiming();
        s.page->loadDeliveryRecords();
        paint(s.page->grid());
    }
    if (s.page->gridRowCount() < state.range(0) + 1) state.SkipWithError("rows missing");
}

// 按钮7 "发货记录": the reload and the page shown again.
void BM_recordsClick(benchmark::State& state) {
    auto& s = RecordsSetup::of(state.range(0));
    for (auto _ : state) {
        s.page->loadDeliveryRecords();
        paint(s.page->grid());
    }
}

// Creation of the page through its first paint, as start-up does it.
void BM_firstPaint(benchmark::State& state) {
    Data data("first-paint-" + std::to_string(state.range(0)));
    data.seedRecords(state.range(0));
    for (auto _ : state) {
        auto page = shownPage(data.context);
        state.PauseTiming();
        if (page->gridRowCount() != state.range(0) + 1) state.SkipWithError("rows missing");
        page.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

// 记录搜索框 over the records: the seller's text in, the matching rows painted.
// Two texts in turn, a buyer nick (a thousandth of the rows) and a whole card
// number (one row), so that each search is a new one.
void BM_search(benchmark::State& state) {
    auto& s = RecordsSetup::of(state.range(0));
    auto* box = s.page->findChild<QLineEdit*>(QStringLiteral("记录搜索框"));
    const QString texts[] = {QStringLiteral("买家昵称42"), QStringLiteral("CN880000000123")};
    int turn = 0;
    for (auto _ : state) {
        box->setText(texts[turn++ % 2]);
        s.page->search();
        paint(s.page->grid());
    }
    if (s.page->grid()->model()->rowCount() < 2) state.SkipWithError("nothing found");
    box->clear();
}

// The search's one query alone.
void BM_findSeqs(benchmark::State& state) {
    auto& s = RecordsSetup::of(state.range(0));
    for (auto _ : state) {
        auto seqs = findDeliveryRowSeqs(*s.data.store, "买家昵称42");
        if (!seqs || seqs->empty()) state.SkipWithError("nothing found");
    }
}

// A bare count(*) over the same table, on a connection already open.
void BM_countAll(benchmark::State& state) {
    auto& s = RecordsSetup::of(state.range(0));
    auto db = sqlite::Database::open(s.data.store->pathOf(tables::deliveredCards()), 1000);
    for (auto _ : state) {
        auto q = db.prepare("SELECT count(*) FROM records");
        // Passes benchmarked before may have added records to the table.
        if (q.step() != sqlite::Statement::Step::Row || q.integer(0) < state.range(0)) state.SkipWithError("count");
    }
}

// The table read alone, the share of the first paint that is SQLite's.
void BM_readRows(benchmark::State& state) {
    Data data("read-" + std::to_string(state.range(0)));
    data.seedRecords(state.range(0));
    for (auto _ : state) {
        auto rows = readDeliveryRowsAfter(*data.store, 0);
        if (!rows || static_cast<long long>(rows->rows.size()) != state.range(0)) state.SkipWithError("rows missing");
    }
}

// The seqs alone, which is all the grid reads at start.
void BM_readSeqs(benchmark::State& state) {
    Data data("seqs-" + std::to_string(state.range(0)));
    data.seedRecords(state.range(0));
    for (auto _ : state) {
        auto seqs = readDeliverySeqsAfter(*data.store, 0);
        if (!seqs || static_cast<long long>(seqs->seqs.size()) != state.range(0)) state.SkipWithError("seqs missing");
    }
}

// Heap held by a shown grid of N records above a shown empty grid.
void BM_gridMemory(benchmark::State& state) {
    Data empty("memory-empty");
    Data full("memory-" + std::to_string(state.range(0)));
    full.seedRecords(state.range(0));
    double mib = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const auto base = mallinfo2().uordblks;
        auto emptyPage = shownPage(empty.context);
        const auto withEmpty = mallinfo2().uordblks;
        auto fullPage = shownPage(full.context);
        const auto withFull = mallinfo2().uordblks;
        mib = (static_cast<double>(withFull) - static_cast<double>(withEmpty) -
               (static_cast<double>(withEmpty) - static_cast<double>(base))) /
              (1024.0 * 1024.0);
        state.PauseTiming();
        fullPage.reset();
        emptyPage.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["grid_MiB_above_empty"] = mib;
}

struct StockSetup {
    Data data{"stock"};
    std::unique_ptr<QWidget> window;
    CataloguePage* page = nullptr;

    StockSetup(const std::vector<std::pair<std::string, long long>>& items) {
        for (const auto& [name, cards] : items) {
            addMonitoredItem(*data.store, name);
            data.seedCards(name, cards);
        }
        window = std::make_unique<QWidget>();
        page = new CataloguePage(data.context, window.get());
        page->resize(800, 500);
        window->resize(810, 540);
        page->loadMonitoredItemList();
        page->loadStockItemChoices();
        window->show();
        QCoreApplication::processEvents();
    }
    // The seller picks entry `index` of 组合框1.
    void choose(int index) {
        auto* choice = page->findChild<QComboBox*>(QStringLiteral("组合框1"));
        choice->setCurrentIndex(index);
        Q_EMIT choice->activated(index);
    }
    QTreeView* list() { return page->findChild<QTreeView*>(QStringLiteral("超级列表框2")); }
};

void runStockList(benchmark::State& state, StockSetup& s, int index, int expectedRows) {
    for (auto _ : state) {
        s.choose(index);
        paint(s.list());
    }
    if (s.list()->model()->rowCount() != expectedRows) state.SkipWithError("wrong rows");
}

void BM_stockList(benchmark::State& state) {
    StockSetup s({{"点卡A", state.range(0)}});
    runStockList(state, s, 0, static_cast<int>(state.range(0)));
}

void BM_stockListBesideOthers(benchmark::State& state) {
    StockSetup s({{"点卡其他", 200000}, {"点卡B", 10}});
    runStockList(state, s, 1, 10);
}

// The item's cards read alone: the share of the stock list that is SQLite's.
void BM_stockRead(benchmark::State& state) {
    Data data("stock-read");
    addMonitoredItem(*data.store, "点卡A");
    data.seedCards("点卡A", state.range(0));
    for (auto _ : state) {
        auto cards = listStockCardsOfItem(*data.store, "点卡A");
        if (!cards || static_cast<long long>(cards->size()) != state.range(0)) state.SkipWithError("cards missing");
    }
}

BENCHMARK(BM_afterPass)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_recordsClick)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_firstPaint)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_search)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_findSeqs)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_countAll)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(5);
BENCHMARK(BM_readRows)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_readSeqs)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_gridMemory)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_stockList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_stockRead)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_stockListBesideOthers)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace vartelo

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The pages go before the application that their widgets need.
    vartelo::RecordsSetup::all().clear();
    return 0;
}
