// The open problems on the real main window, offscreen: pane 3 keeps the
// problem until it clears, pane 1 and the tray say so, one balloon per change,
// the login page comes into view when a reload brings no session back, and
// the 运行日志 page lists the problem and the events.

#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <QWebEngineView>
#include <memory>

#include "app/app_icon.h"
#include "app/application.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/gui/monitoring_controller.h"
#include "health/event_log.h"
#include "health/gui/health_log_page.h"
#include "health/gui/health_presenter.h"
#include "health/health_monitor.h"
#include "health/stock_alerts.h"
#include "messenger/messenger_bridge.h"
#include "net/gui/login_session.h"
#include "net/system_cookie_store.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tools/market-sim/sim_process.h"
#include "ui/app_context.h"

using namespace vartelo;
using namespace vartelo::test;

// Each test gets a fresh sim process and shell from init, with both hosts pointed at the sim and a
// session already open before the window starts.
class HealthWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<marketsim::SimProcess> sim;
    std::unique_ptr<ShellFixture> shell;
    MainWindow* window = nullptr;

    AppContext& context() { return shell->application().context(); }
    // Tests read pane 1 for the overall state and pane 3 for the problem or the pass's status.
    QString pane(int i) { return window->statusPane(i)->text(); }

    void logIn() {
        auto [cookie2, token] = sim->openSession();
        context().cookies->add({"cookie2", cookie2, "127.0.0.1", "/"});
        context().cookies->add({"_tb_token_", token, "127.0.0.1", "/"});
    }
    // One pass, and what it reported carried onto this thread.
    void pass() {
        // The pass must be accepted. The test then waits up to 30 s for it to stop, waitForPass
        // joins it, and qWait(50) lets queued signals reach the window before the panes are read.
        QVERIFY(context().delivery->startPass(nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(!context().delivery->isRunning(), 30000);
        context().delivery->waitForPass();
        QTest::qWait(50);
    }
    // Icons are compared as 32×32 images, since QIcon has no equality of content.
    static QImage imageOf(const QIcon& icon) { return icon.pixmap(32, 32).toImage(); }

private Q_SLOTS:
    void init() {
        sim = std::make_unique<marketsim::SimProcess>();
        QVERIFY(sim->started());
        shell = std::make_unique<ShellFixture>();
        QVERIFY(writeSetting(*context().settings, keys::logisticsHost, sim->host()));
        QVERIFY(writeSetting(*context().settings, keys::loginHost, sim->host()));
        logIn();
        window = shell->startWithClient();
        QVERIFY(window);
        QVERIFY(window->healthPresenter());
        // As a recognised login leaves it.
        window->findChild<QPushButton*>(QStringLiteral("按钮5"))->setText(QStringLiteral("停止监控"));
        // Pane 1 must show 监控中 again once every problem has cleared.
        window->setPaneText(1, QStringLiteral("监控中"));
    }
    void cleanup() {
        // Any pass still running is waited for before the shell goes, and the shell is dropped
        // before the sim, so the window stops before the server it talks to.
        if (context().delivery) context().delivery->waitForPass();
        QTest::qWait(10);
        shell.reset();
        sim.reset();
        window = nullptr;
    }

    void lostLoginHoldsThePanesAndTheTrayUntilANewLogin() {
        HealthPresenter* presenter = window->healthPresenter();
        // The recovery wait drops to 200 ms; further down, the test allows at most 5 s for the
        // login page to come into view.
        presenter->setRecoveryWait(200);
        QSignalSpy balloons(presenter, &HealthPresenter::balloonShown);
        auto* loginBrowser = window->findChild<QWebEngineView*>(QStringLiteral("互联网浏览器1"));
        QVERIFY(loginBrowser);
        // The login browser starts away from its shown position.
        QVERIFY(loginBrowser->geometry().topLeft() != QPoint(LoginSession::kShownLeft, LoginSession::kShownTop));

        pass();
        QCOMPARE(balloons.count(), 0);
        QVERIFY(imageOf(window->trayIcon()->icon()) == imageOf(programIcon()));

        QVERIFY(sim->expireSession());
        pass();
        QCOMPARE(pane(3), QStringLiteral("登录失效，请重新登录淘宝"));
        QCOMPARE(pane(1), QStringLiteral("登录失效"));
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(balloons.at(0).at(0).toString(), QStringLiteral("Vartelo：登录失效"));
        QVERIFY(imageOf(window->trayIcon()->icon()) == imageOf(HealthPresenter::loginLostIcon(programIcon())));
        QCOMPARE(window->trayIcon()->toolTip(), QStringLiteral("Vartelo 1.4.2\n登录失效，请重新登录淘宝"));
        // The reload out of view brought no session back: the login page shows.
        QTRY_COMPARE_WITH_TIMEOUT(loginBrowser->geometry().topLeft(),
                                  QPoint(LoginSession::kShownLeft, LoginSession::kShownTop), 5000);
        QVERIFY(loginBrowser->isVisibleTo(window));

        // Further passes keep the problem, with no second balloon, and the
        // window's own reset of the tray (a hide, a show) keeps the warning.
        QVERIFY(sim->addOrders({{"81001", "id81001", "没有监控的宝贝", "1.00", "1", "买家"}}));
        pass();
        pass();
        window->putTrayIcon();
        QCOMPARE(balloons.count(), 1);
        QCOMPARE(pane(3), QStringLiteral("登录失效，请重新登录淘宝"));
        QVERIFY(imageOf(window->trayIcon()->icon()) == imageOf(HealthPresenter::loginLostIcon(programIcon())));

        // The 运行日志 page: the problem on top, its beginning among the events.
        window->selectPage(MainWindow::HealthLogPageIndex);
        QCOMPARE(window->tabs()->tabText(MainWindow::HealthLogPageIndex), QStringLiteral("运行日志"));
        HealthLogPage* page = window->healthLogPage();
        page->reload();
        auto* problems = page->findChild<QListWidget*>(QStringLiteral("当前问题列表"));
        QCOMPARE(problems->count(), 1);
        QVERIFY(problems->item(0)->text().endsWith(QStringLiteral(" 起  登录失效，请重新登录淘宝")));
        // The 2 is the first digit of a year, so a scan time has been recorded.
        QVERIFY(page->findChild<QLabel*>(QStringLiteral("上次扫描"))->text().startsWith(QStringLiteral("上次扫描：2")));
        auto* events = page->findChild<QTreeWidget*>(QStringLiteral("事件列表"));
        page->findChild<QComboBox*>(QStringLiteral("事件类别"))->setCurrentIndex(2);  // 问题
        // The top event under 问题 is the newest problem line.
        QVERIFY(events->topLevelItemCount() >= 1);
        QCOMPARE(events->topLevelItem(0)->text(2), QStringLiteral("问题开始：登录失效，请重新登录淘宝"));
        page->findChild<QComboBox*>(QStringLiteral("事件类别"))->setCurrentIndex(1);  // 发货
        for (int i = 0; i < events->topLevelItemCount(); ++i) {
            QCOMPARE(events->topLevelItem(i)->text(1), QStringLiteral("发货"));
        }
        shell->openedUrls.clear();
        // The button's URL is captured in openedUrls rather than opened; it must be the data
        // directory's log folder.
        page->findChild<QPushButton*>(QStringLiteral("打开日志文件夹"))->click();
        QCOMPARE(shell->openedUrls.size(), std::size_t(1));
        QCOMPARE(shell->openedUrls[0].toLocalFile(), QString::fromStdString((shell->dataDir() / "log").string()));

        logIn();
        pass();
        // The pass's own status comes back once the problem has cleared.
        QTRY_COMPARE_WITH_TIMEOUT(pane(3), QStringLiteral("未发现待发货订单"), 5000);
        QCOMPARE(pane(1), QStringLiteral("监控中"));
        QCOMPARE(balloons.count(), 2);
        QCOMPARE(balloons.at(1).at(1).toString(), QStringLiteral("登录已恢复"));
        QVERIFY(imageOf(window->trayIcon()->icon()) == imageOf(programIcon()));
        QCOMPARE(window->trayIcon()->toolTip(), QStringLiteral("Vartelo 1.4.2"));
        // One more clean pass brings no new balloon.
        pass();
        QCOMPARE(balloons.count(), 2);
        QCOMPARE(pane(3), QStringLiteral("未发现待发货订单"));
    }

    // After a restart the 运行日志 page lists what the earlier runs wrote.
    void theLogPageShowsEarlierRuns() {
        const std::filesystem::path dir = shell->dataDir() / "earlier-log";
        {
            EventLog earlier(dir);
            earlier.write(EventKind::Delivery, "发货：订单 91001，宝贝 点卡 × 1，买家 甲");
            earlier.write(EventKind::Program, "程序退出");
        }
        // A second EventLog on the same directory reads the earlier run's lines back; the page
        // gets no health monitor and a URL opener that does nothing.
        EventLog log(dir);
        log.write(EventKind::Program, "程序启动");
        HealthLogPage page(nullptr, &log, [](const QUrl&) {});
        page.reload();
        auto* events = page.findChild<QTreeWidget*>(QStringLiteral("事件列表"));
        // Three events, newest first: this start, then the two from the earlier run.
        QCOMPARE(events->topLevelItemCount(), 3);
        QCOMPARE(events->topLevelItem(0)->text(2), QStringLiteral("程序启动"));
        QCOMPARE(events->topLevelItem(1)->text(2), QStringLiteral("程序退出"));
        QCOMPARE(events->topLevelItem(2)->text(1), QStringLiteral("发货"));
        QCOMPARE(events->topLevelItem(2)->text(2), QStringLiteral("发货：订单 91001，宝贝 点卡 × 1，买家 甲"));
    }

    // One card against the default threshold of 5 raises a stock alert beside the outage: two
    // balloons, pane 1 shows 异常, and the tip holds both texts, one per line.
    void anOutageSaysAbnormalAndTwoProblemsShareTheTip() {
        QSignalSpy balloons(window->healthPresenter(), &HealthPresenter::balloonShown);
        QVERIFY(addMonitoredItem(*context().store, "点卡"));
        QVERIFY(addStockCard(*context().store, {"点卡", "N1", "S1"}));  // below the default threshold of 5
        QVERIFY(sim->postJson("/__sim/outage", {{"mode", "status503"}, {"seconds", 600}}));
        pass();
        QCOMPARE(pane(1), QStringLiteral("异常"));
        QCOMPARE(window->trayIcon()->toolTip(),
                 QStringLiteral("Vartelo 1.4.2\n无法连接淘宝：HTTP 503\n库存预警：点卡，剩余 1 张"));
        QCOMPARE(balloons.count(), 2);

        // Ending the outage clears one problem, giving the third balloon. Pane 1 stays 异常 because
        // stock is still low, and pane 3 shows the problem that remains.
        QVERIFY(sim->postJson("/__sim/outage", {{"seconds", 0}}));
        pass();
        QCOMPARE(pane(1), QStringLiteral("异常"));
        QCOMPARE(pane(3), QStringLiteral("库存预警：点卡，剩余 1 张"));
        QCOMPARE(balloons.count(), 3);

        QVERIFY(addStockCards(*context().store,
                              {{"点卡", "N2", "S2"},
                               {"点卡", "N3", "S3"},
                               {"点卡", "N4", "S4"},
                               {"点卡", "N5", "S5"},
                               {"点卡", "N6", "S6"}},
                              nullptr));
        // Five more cards make six, above 5, so the alert clears with a fourth balloon and pane 1
        // returns to 监控中.
        pass();
        QCOMPARE(pane(1), QStringLiteral("监控中"));
        QCOMPARE(balloons.count(), 4);

        // The item's own threshold, above its six cards, wins over the default.
        QVERIFY(writeStockThreshold(*context().store, "点卡", 6));
        pass();
        QCOMPARE(pane(3), QStringLiteral("库存预警：点卡，剩余 6 张"));
        // Six cards at a threshold of 6 begin the alert again, so the equal count counts as low.
        QCOMPARE(balloons.count(), 5);
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    // Closing the main window in cleanup must not end the application before the later tests run.
    QApplication::setQuitOnLastWindowClosed(false);
    HealthWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "health_window_test.moc"
