// Two starts on one data directory: the second shows the first's window, or a
// message when it cannot reach it, and never opens the tables.

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <memory>
#include <thread>

#include "app/data_dir_lock.h"
#include "app/instance_guard.h"
#include "app/main_window.h"
#include "shell_fixture.h"
#include "ui/prompts.h"

using namespace vartelo;
using namespace vartelo::test;

namespace {

// Name, size and modification time of every file of the data directory.
QStringList snapshot(const std::filesystem::path& dir) {
    QStringList files;
    QDirIterator it(QString::fromStdString(dir.string()), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        files << QStringLiteral("%1 %2 %3")
                     .arg(info.fileName())
                     .arg(info.size())
                     .arg(info.lastModified().toMSecsSinceEpoch());
    }
    files.sort();
    return files;
}

struct ProbeRun {
    int exitCode = -1;
    QString output;
};

// Runs the second start while this process's event loop keeps serving the first.
ProbeRun runProbe(const std::filesystem::path& dataDir) {
    QProcess probe;
    probe.start(QStringLiteral(VARTELO_INSTANCE_PROBE), {QString::fromStdString(dataDir.string())});
    if (!probe.waitForStarted()) return {};
    QDeadlineTimer deadline(60000);
    while (probe.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        probe.waitForFinished(20);
    }
    if (probe.state() != QProcess::NotRunning) {
        probe.kill();
        probe.waitForFinished();
        return {};
    }
    return {probe.exitCode(), QString::fromUtf8(probe.readAllStandardOutput())};
}

}  // namespace

class InstanceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void lockIsExclusiveUntilReleased();
    void serverNameFollowsTheDirectoryNotItsSpelling();
    void secondStartShowsTheRunningWindow();
    void secondStartWithoutAnswerShowsAMessage();
    void aMomentaryHoldOnlyDelaysTheStart();
    void aHoldPastThePatienceIsBusy();
};

void InstanceTest::lockIsExclusiveUntilReleased() {
    QTemporaryDir root;
    const std::filesystem::path dir(root.filePath(QStringLiteral("data")).toStdString());
    auto first = std::make_unique<DataDirLock>(dir);
    QCOMPARE(first->state(), DataDirLock::State::Held);
    QCOMPARE(DataDirLock(dir).state(), DataDirLock::State::Busy);
    first.reset();
    QCOMPARE(DataDirLock(dir).state(), DataDirLock::State::Held);
    QCOMPARE(DataDirLock(std::filesystem::path("/proc/no-such-place/data")).state(), DataDirLock::State::Failed);
}

void InstanceTest::serverNameFollowsTheDirectoryNotItsSpelling() {
    QTemporaryDir root;
    QDir(root.path()).mkpath(QStringLiteral("a/data"));
    QDir(root.path()).mkpath(QStringLiteral("b"));
    const std::filesystem::path base(root.path().toStdString());
    QCOMPARE(InstanceGuard::serverName(base / "a/data"), InstanceGuard::serverName(base / "b/../a/./data"));
    QVERIFY(InstanceGuard::serverName(base / "a/data") != InstanceGuard::serverName(base / "b"));
}

void InstanceTest::secondStartShowsTheRunningWindow() {
    ShellFixture f;
    DataDirLock::State state;
    auto guard = InstanceGuard::acquire(f.dataDir(), state);
    QCOMPARE(state, DataDirLock::State::Held);
    Application app(f.dataDir(), &f.prompts, std::move(guard));
    app.seams().exitEventLoop = [](int) {};
    f.installClient();
    QVERIFY(app.start());
    MainWindow* w = app.mainWindow();
    w->close();
    QTRY_VERIFY(!w->isVisible());
    const QStringList before = snapshot(f.dataDir());

    const ProbeRun run = runProbe(f.dataDir());
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.output, QString());
    QTRY_VERIFY(w->isVisible());
    QCOMPARE(snapshot(f.dataDir()), before);
    QVERIFY(!app.ended());
}

void InstanceTest::secondStartWithoutAnswerShowsAMessage() {
    QTemporaryDir root;
    const std::filesystem::path dir(root.filePath(QStringLiteral("data")).toStdString());
    // Held by something that does not answer.
    DataDirLock lock(dir);
    QCOMPARE(lock.state(), DataDirLock::State::Held);
    const ProbeRun run = runProbe(dir);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.output.startsWith(QStringLiteral("错误|")), qPrintable(run.output));
    // No table was created: the directory holds only the lock file.
    QCOMPARE(QDir(QString::fromStdString(dir.string())).entryList(QDir::Files),
             QStringList{QStringLiteral("vartelo.lock")});
}

void InstanceTest::aMomentaryHoldOnlyDelaysTheStart() {
    QTemporaryDir root;
    const std::filesystem::path dir(root.filePath(QStringLiteral("data")).toStdString());
    // What a backup tool or `flock -n` from a script does: hold, then let go.
    auto tool = std::make_unique<DataDirLock>(dir);
    QCOMPARE(tool->state(), DataDirLock::State::Held);
    std::thread release([&tool] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        tool.reset();
    });
    DataDirLock::State state = DataDirLock::State::Failed;
    bool shownRunning = true;
    auto guard = InstanceGuard::acquireOrReachRunning(dir, state, shownRunning, 5000);
    release.join();
    QCOMPARE(state, DataDirLock::State::Held);
    QVERIFY(guard != nullptr);
    QVERIFY(!shownRunning);
}

void InstanceTest::aHoldPastThePatienceIsBusy() {
    QTemporaryDir root;
    const std::filesystem::path dir(root.filePath(QStringLiteral("data")).toStdString());
    DataDirLock holder(dir);
    QCOMPARE(holder.state(), DataDirLock::State::Held);
    DataDirLock::State state = DataDirLock::State::Failed;
    bool shownRunning = true;
    QElapsedTimer waited;
    waited.start();
    auto guard = InstanceGuard::acquireOrReachRunning(dir, state, shownRunning, 600);
    QVERIFY(waited.elapsed() >= 600);
    QCOMPARE(state, DataDirLock::State::Busy);
    QVERIFY(guard == nullptr);
    QVERIFY(!shownRunning);
}

QTEST_MAIN(InstanceTest)
#include "instance_test.moc"
