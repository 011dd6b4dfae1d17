// Monitoring on the real main window: start and stop, the scan interval, and
// what a stop or a new interval given while a pass runs does to the timer.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "ui/app_context.h"
#include "app/application.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "ui/timer_period.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/gui/monitoring_controller.h"
#include "messenger/messenger_bridge.h"
#include "net/system_cookie_store.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tools/market-sim/sim_process.h"

using namespace vartelo;
using namespace vartelo::test;

class MonitoringTest : public QObject {
    Q_OBJECT

    std::unique_ptr<marketsim::SimProcess> sim;
    std::unique_ptr<ShellFixture> shell;
    MainWindow* window = nullptr;

    AppContext& context() { return shell->application().context(); }
    QPushButton* startButton() { return child<QPushButton>(window, "按钮5"); }
    QString pane(int i) { return window->statusPane(i)->text(); }

    // A pass that takes a while: one deliverable order whose chat never
    // appears, so the send searches until its bound.
    void queueSlowOrder(const std::string& number) {
        QVERIFY(sim->addOrders({{number, "id" + number, "点卡", "1.00", "1", "买家"}}));
    }

private Q_SLOTS:
    void init() {
        sim = std::make_unique<marketsim::SimProcess>();
        QVERIFY(sim->started());
        shell = std::make_unique<ShellFixture>();
        SettingsFile& settings = *context().settings;
        QVERIFY(writeSetting(settings, keys::logisticsHost, sim->host()));
        auto [cookie2, token] = sim->openSession();
        context().cookies->add({"cookie2", cookie2, "127.0.0.1", "/"});
        context().cookies->add({"_tb_token_", token, "127.0.0.1", "/"});
        context().bridge->setSearchBound(std::chrono::milliseconds(1500));
        window = shell->startWithClient();
        QVERIFY(window);
        QVERIFY(addMonitoredItem(*context().store, "点卡"));
        QVERIFY(addStockCard(*context().store, {"点卡", "N1", "S1"}));
        QVERIFY(addStockCard(*context().store, {"点卡", "N2", "S2"}));
    }
    void cleanup() {
        if (context().delivery) context().delivery->waitForPass();
        QTest::qWait(10);
        shell.reset();
        sim.reset();
        window = nullptr;
    }

    void startWithoutSenderAsksForOneOnPageZero() {
        context().senderAccount.clear();
        window->selectPage(MainWindow::CataloguePageIndex);
        startButton()->click();
        QCOMPARE(shell->prompts.shown.size(), std::size_t(1));
        QCOMPARE(shell->prompts.shown[0].title, QStringLiteral("错误信息"));
        QCOMPARE(shell->prompts.shown[0].text, QStringLiteral("请先配置指定的阿里旺旺"));
        QCOMPARE(window->tabs()->currentIndex(), int(MainWindow::SettingsPage));
        QCOMPARE(startButton()->text(), QStringLiteral("开启监控"));
    }

    void intervalArmsBothTimersAndZeroStopsDelivery() {
        window->settingsPage()->intervalBox()->setText(QStringLiteral("30"));
        window->settingsPage()->applyIntervalButton()->click();
        QCOMPARE(periodOf(window->deliveryTimer()), 30000);
        QCOMPARE(periodOf(window->countdownTimer()), 1000);
        QCOMPARE(window->countdownBox()->text(), QStringLiteral("30"));

        window->settingsPage()->intervalBox()->setText(QStringLiteral("0"));
        window->settingsPage()->applyIntervalButton()->click();
        QCOMPARE(periodOf(window->deliveryTimer()), 0);
    }

    void stopDuringAPassLeavesTheTimerStopped() {
        queueSlowOrder("61001");
        window->settingsPage()->applyIntervalButton()->click();  // as a recognised login does
        startButton()->setText(QStringLiteral("停止监控"));
        window->monitoring()->startDeliveryCycle();
        QVERIFY(context().delivery->isRunning());
        QCOMPARE(pane(3), QStringLiteral("已开启发货"));
        QCOMPARE(periodOf(window->deliveryTimer()), 0);

        startButton()->click();  // 停止监控 while the pass runs
        QCOMPARE(startButton()->text(), QStringLiteral("开启监控"));
        QCOMPARE(pane(1), QStringLiteral("已停止监控"));
        QCOMPARE(pane(3), QStringLiteral("等待开启监控"));
        QCOMPARE(periodOf(window->countdownTimer()), 0);

        QTRY_VERIFY_WITH_TIMEOUT(!context().delivery->isRunning(), 30000);
        QTest::qWait(50);  // the pass's end reaches the window through the event loop
        QCOMPARE(periodOf(window->deliveryTimer()), 0);
    }

    void newIntervalDuringAPassTakesEffectAtItsEnd() {
        queueSlowOrder("62001");
        window->settingsPage()->applyIntervalButton()->click();
        window->monitoring()->startDeliveryCycle();
        QVERIFY(context().delivery->isRunning());

        window->settingsPage()->intervalBox()->setText(QStringLiteral("45"));
        window->settingsPage()->applyIntervalButton()->click();
        // No tick may start beside the running pass.
        QCOMPARE(periodOf(window->deliveryTimer()), 0);
        window->monitoring()->startDeliveryCycle();  // a tick all the same
        QTRY_VERIFY_WITH_TIMEOUT(!context().delivery->isRunning(), 30000);
        QTRY_COMPARE(periodOf(window->deliveryTimer()), 45000);
        // One pass took one order's cards once.
        QCOMPARE(loadDeliveryRecords(*context().store).value().size(), std::size_t(1));
    }

    void emptyDeliveryAnswersOnly() {
        child<QPushButton>(window, "空发货")->click();
        QCOMPARE(shell->prompts.shown.size(), std::size_t(1));
        QCOMPARE(shell->prompts.shown[0].title, QStringLiteral("系统信息"));
        QCOMPARE(shell->prompts.shown[0].text, QStringLiteral("有待研究"));
        QVERIFY(shell->prompts.shown[0].icon == PromptIcon::None);
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    MonitoringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "monitoring_test.moc"
