// Start-up of the program's own window, offscreen, through its first paint:
// the Application, the main window's creation sequence (which fills the
// lists, the records grid among them), the window shown and painted. Over a
// data directory whose 已发卡密.edb holds 0 or 100,000 records.
//
// Ratio to read from one run (medians of the repetitions):
//   BM_startUp/100000 ÷ BM_startUp/0                  (goal ≤ 1.3)
//
// HOME and the XDG directories point into a temporary directory of the run.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "app/application.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "bench/records/seeded_records.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/sqlite_db.h"
#include "store/table_use_impl.h"
#include "store/tables.h"
#include "ui/prompts.h"

namespace vartelo {
namespace {

QTemporaryDir& root() {
    static QTemporaryDir dir;
    return dir;
}

// A data directory as a seller's would be after `records` deliveries, with
// the messenger client found and the login page on a port where nothing
// listens, so that the browser's navigation ends at once.
std::filesystem::path dataDirOf(long long records) {
    static std::map<long long, std::filesystem::path> dirs;
    auto& dir = dirs[records];
    if (!dir.empty()) return dir;
    dir = std::filesystem::path(root().filePath(QStringLiteral("data-%1").arg(records)).toStdString());
    std::filesystem::create_directories(dir);
    RecordTableStore store(dir);
    {
        auto use = store.openTable(tables::deliveredCards());
        sqlite::Transaction tx(use.internals().db, sqlite::Transaction::Kind::Immediate);
        for (long long i = 0; i < records; ++i) use.addRecord(fieldsOf(seededRecord(i)));
        tx.commit();
    }
    const auto client = dir.parent_path() / "AliIM";
    QFile(QString::fromStdString(client.string())).open(QIODevice::WriteOnly);
    storeClientPath(store, client.string());
    SettingsFile settings(SettingsFile::defaultPath(dir));
    writeSetting(settings, keys::loginScheme, "http");
    writeSetting(settings, keys::loginHost, "127.0.0.1:9");
    return dir;
}

// One start through the first paint; the application is handed back so that
// its end is not timed.
std::unique_ptr<Application> startUp(const std::filesystem::path& dir, ScriptedPrompts& prompts) {
    auto app = std::make_unique<Application>(dir, &prompts);
    app->seams().openUrl = [](const QUrl&) {};
    app->seams().exitEventLoop = [](int) {};
    if (!app->start()) return app;
    QCoreApplication::processEvents();
    app->mainWindow()->repaint();
    return app;
}

void BM_startUp(benchmark::State& state) {
    const auto dir = dataDirOf(state.range(0));
    ScriptedPrompts prompts;
    for (auto _ : state) {
        auto app = startUp(dir, prompts);
        state.PauseTiming();
        if (!app->mainWindow()) state.SkipWithError("the window did not start");
        app.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_startUp)->Arg(0)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5);

}  // namespace
}  // namespace vartelo

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!vartelo::root().isValid()) return 1;
    const QString base = vartelo::root().path();
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
        const QString dir = base + QLatin1Char('/') + QString::fromLatin1(name).toLower();
        QDir().mkpath(dir);
        qputenv(name, dir.toUtf8());
    }
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    vartelo::GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // The embedded browser's engine starts once per process: not a cost of
    // either size.
    {
        vartelo::ScriptedPrompts prompts;
        vartelo::startUp(vartelo::dataDirOf(0), prompts);
        QCoreApplication::processEvents();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
