// The offline hosting window and the main window replacing each other in a
// whole application on a temp data directory: 按钮4 one way, closing the hosting
// window the other, with the main window's timers gone in between.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <thread>

#include "app/app_icon.h"
#include "app/application.h"
#include "app/data_dir_lock.h"
#include "app/guarded_application.h"
#include "app/instance_guard.h"
#include "app/main_window.h"
#include "records/gui/offline_hosting_window.h"
#include "records/gui/records_page.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "ui/timer_period.h"

using namespace vartelo;
using namespace vartelo::test;

namespace {

const char* const kTimerNames[] = {"自动发货时钟", "时钟1", "更新Cookie", "自动评价时钟"};

// Every main-window timer of the process, wherever it lives.
int mainWindowTimers() {
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        for (const char* name : kTimerNames) count += top->findChildren<QTimer*>(QString::fromUtf8(name)).size();
    }
    return count;
}

// Monitoring as a recognised login leaves it: the button's text and all the
// timers running.
void pretendMonitoring(MainWindow* w) {
    child<QAbstractButton>(w, "按钮5")->setText(QStringLiteral("停止监控"));
    setPeriod(w->deliveryTimer(), 20000);
    setPeriod(w->countdownTimer(), 1000);
    setPeriod(w->ratingTimer(), 6000);
}

}  // namespace

class HostingSwapTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void swapBothWays() {
        ShellFixture f;
        writeSetting(*f.application().context().settings, keys::siteAddress, "http://ka.example.cn");
        QVERIFY(f.startShown());
        Application& app = f.application();
        QPointer<MainWindow> first = app.mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(first.data()));
        pretendMonitoring(first);
        QCOMPARE(mainWindowTimers(), 4);

        // The main window goes only once the hosting window stands.
        bool hostingShownWhenMainWent = false;
        connect(first.data(), &QObject::destroyed, this, [&] {
            hostingShownWhenMainWent = app.offlineHostingWindow() && app.offlineHostingWindow()->isVisible();
        });
        // While monitoring runs, the seller is asked first: the swap stops delivery.
        f.prompts.confirmations = {true};
        child<QAbstractButton>(first.data(), "按钮4")->click();
        QCOMPARE(f.prompts.confirmed.size(), std::size_t(1));
        QCOMPARE(f.prompts.confirmed[0].text, offlineHostingQuestion());
        QVERIFY(f.prompts.confirmed[0].text.startsWith(QStringLiteral("离线托管期间本程序不会自动发货")));
        QTRY_VERIFY(first.isNull());
        QVERIFY(hostingShownWhenMainWent);
        QPointer<OfflineHostingWindow> hosting = app.offlineHostingWindow();
        QVERIFY(hosting);
        QCOMPARE(hosting->windowTitle(), QStringLiteral("离线托管"));
        // The program's icon, as the main window it stands in for wears it.
        QVERIFY(!hosting->windowIcon().isNull());
        QCOMPARE(hosting->windowIcon().pixmap(32, 32).toImage(), programIcon().pixmap(32, 32).toImage());
        QCOMPARE(child<QLineEdit>(hosting.data(), "编辑框2")->text(), QStringLiteral("http://ka.example.cn/admin0"));
        QVERIFY(!app.mainWindow());
        QCOMPARE(mainWindowTimers(), 0);
        QVERIFY(!app.ended());
        QVERIFY(f.exitCodes.empty());

        // A second request while it stands changes nothing.
        app.openOfflineHosting();
        QCOMPARE(app.offlineHostingWindow(), hosting.data());
        QVERIFY(!app.mainWindow());

        // A delivery recorded meanwhile shows in the new window's grid.
        DeliveryRecord record;
        record.itemName = "商品";
        record.orderNumber = "O-9";
        QVERIFY(recordDelivery(*app.context().store, record));

        bool hostingStoodWhenMainCame = false;
        connect(&app, &Application::mainWindowCreated, this, [&] { hostingStoodWhenMainCame = !hosting.isNull(); });
        QVERIFY(hosting->close());
        MainWindow* again = app.mainWindow();
        QVERIFY(again);
        QVERIFY(hostingStoodWhenMainCame);
        QVERIFY(again->isVisible());
        QTRY_VERIFY(hosting.isNull());
        QVERIFY(!app.offlineHostingWindow());

        // Created anew: monitoring off, the timers at their creation periods.
        QCOMPARE(child<QAbstractButton>(again, "按钮5")->text(), QStringLiteral("开启监控"));
        QCOMPARE(again->statusPane(1)->text(), QStringLiteral("等待开启监控"));
        QCOMPARE(periodOf(again->deliveryTimer()), 0);
        QCOMPARE(periodOf(again->countdownTimer()), 0);
        QCOMPARE(periodOf(again->ratingTimer()), 0);
        QCOMPARE(periodOf(again->cookieTimer()), 600000);
        QCOMPARE(again->recordsPage()->gridRowCount(), 2);
        QCOMPARE(again->recordsPage()->gridText(1, 1), QStringLiteral("O-9"));
        QVERIFY(!app.ended());
        QVERIFY(f.exitCodes.empty());

        // And the way out works again from the new window.
        // Not monitoring: nothing to stop, nothing asked.
        QPointer<MainWindow> second = again;
        child<QAbstractButton>(again, "按钮4")->click();
        QTRY_VERIFY(second.isNull());
        QCOMPARE(f.prompts.confirmed.size(), std::size_t(1));
        QVERIFY(app.offlineHostingWindow());
        app.offlineHostingWindow()->close();
        QVERIFY(app.mainWindow());
    }

    // 取消 keeps the main window and monitoring as they were.
    void cancelledHostingKeepsDelivering() {
        ShellFixture f;
        QVERIFY(f.startShown());
        Application& app = f.application();
        QPointer<MainWindow> w = app.mainWindow();
        pretendMonitoring(w);
        child<QAbstractButton>(w.data(), "按钮4")->click();
        QCOMPARE(f.prompts.confirmed.size(), std::size_t(1));
        QTest::qWait(20);
        QVERIFY(!w.isNull());
        QVERIFY(!app.offlineHostingWindow());
        QCOMPARE(periodOf(w->deliveryTimer()), 20000);
        QCOMPARE(child<QAbstractButton>(w.data(), "按钮5")->text(), QStringLiteral("停止监控"));
    }

    void endingTheProgramTakesTheHostingWindowAlong() {
        ShellFixture f;
        QVERIFY(f.startShown());
        Application& app = f.application();
        child<QAbstractButton>(app.mainWindow(), "按钮4")->click();
        QTRY_VERIFY(app.offlineHostingWindow());
        QPointer<OfflineHostingWindow> hosting = app.offlineHostingWindow();

        app.endProgram(0);
        QVERIFY(!hosting || !hosting->isVisible());
        QTRY_VERIFY(hosting.isNull());
        // Its close did not bring a main window back.
        QVERIFY(!app.mainWindow());
        QCOMPARE(f.exitCodes, std::vector<int>{0});
    }

    void clientGoneWhileHostingEndsTheProgramOnClose() {
        ShellFixture f;
        QVERIFY(f.startShown());
        Application& app = f.application();
        child<QAbstractButton>(app.mainWindow(), "按钮4")->click();
        QTRY_VERIFY(app.offlineHostingWindow());
        QPointer<OfflineHostingWindow> hosting = app.offlineHostingWindow();

        // The re-created window runs the messenger check again, and now fails it.
        std::filesystem::remove(loadClientPath(*app.context().store));
        QVERIFY(hosting->close());
        QTRY_VERIFY(hosting.isNull());
        QVERIFY(app.ended());
        QCOMPARE(f.exitCodes, std::vector<int>{0});
        QCOMPARE(f.prompts.shown.size(), std::size_t(1));
        QCOMPARE(f.prompts.shown[0].title, QStringLiteral("错误"));
        QVERIFY(!app.mainWindow());
    }

    void instanceGuardHoldsWhileHosting() {
        ShellFixture f;
        DataDirLock::State state = DataDirLock::State::Failed;
        auto guard = InstanceGuard::acquire(f.dataDir(), state);
        QCOMPARE(state, DataDirLock::State::Held);
        Application app(f.dataDir(), &f.prompts, std::move(guard));
        app.seams().exitEventLoop = [](int) {};
        f.installClient();
        QVERIFY(app.start());
        child<QAbstractButton>(app.mainWindow(), "按钮4")->click();
        QTRY_VERIFY(app.offlineHostingWindow());
        OfflineHostingWindow* hosting = app.offlineHostingWindow();
        hosting->showMinimized();

        QCOMPARE(DataDirLock(f.dataDir()).state(), DataDirLock::State::Busy);
        // A second start asks the running one to show itself: the hosting window
        // answers for it.
        std::atomic<bool> done = false, answered = false;
        std::thread second([&] {
            answered = InstanceGuard::askRunningInstanceToShow(f.dataDir(), 20000);
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done.load(), 25000);
        second.join();
        QVERIFY(answered.load());
        QVERIFY(!hosting->isMinimized());
        QVERIFY(hosting->isVisible());
        QVERIFY(!app.mainWindow());
    }
};

int main(int argc, char** argv) {
    // The program's own application object and its rule: hidden in the
    // notification area it has no visible window, and keeps running.
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    HostingSwapTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hosting_swap_test.moc"
