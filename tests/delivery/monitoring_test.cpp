// Monitoring on the real main window: start and stop, the scan interval, and
// what a stop or a new interval given while a pass runs does to the timer.

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <memory>

#include "app/application.h"
#include "app/guarded_application.h"
#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/gui/empty_shipment.h"
#include "delivery/gui/monitoring_controller.h"
#include "health/event_log.h"
#include "messenger/messenger_bridge.h"
#include "net/system_cookie_store.h"
#include "records/gui/records_page.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tools/market-sim/sim_process.h"
#include "ui/app_context.h"
#include "ui/timer_period.h"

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

    void intervalArmsBothTimers() {
        window->settingsPage()->intervalBox()->setText(QStringLiteral("30"));
        window->settingsPage()->applyIntervalButton()->click();
        QCOMPARE(periodOf(window->deliveryTimer()), 30000);
        QCOMPARE(periodOf(window->countdownTimer()), 1000);
        QCOMPARE(window->countdownBox()->text(), QStringLiteral("30"));
        QVERIFY(shell->prompts.shown.empty());
    }

    // A text that is no whole number of seconds in 5..3600 is refused with a
    // message naming the range; the interval in force keeps running and the
    // box shows it again.
    void refusedIntervalKeepsTheRunningOne_data() {
        QTest::addColumn<QString>("text");
        for (const char* text : {"0", "abc", "4", "3601", "12.5", "-10", "", "30秒", "99999999999"}) {
            QTest::newRow(text[0] ? text : "empty") << QString::fromUtf8(text);
        }
    }
    void refusedIntervalKeepsTheRunningOne() {
        QFETCH(QString, text);
        window->settingsPage()->intervalBox()->setText(QStringLiteral("30"));
        window->settingsPage()->applyIntervalButton()->click();
        window->settingsPage()->intervalBox()->setText(text);
        window->settingsPage()->applyIntervalButton()->click();
        QCOMPARE(periodOf(window->deliveryTimer()), 30000);
        QCOMPARE(periodOf(window->countdownTimer()), 1000);
        QCOMPARE(window->settingsPage()->intervalBox()->text(), QStringLiteral("30"));
        QCOMPARE(shell->prompts.shown.size(), std::size_t(1));
        QCOMPARE(shell->prompts.shown[0].title, QStringLiteral("订单扫描时间"));
        QVERIFY(shell->prompts.shown[0].text.contains(QStringLiteral("5 到 3600")));
        window->countdownStep();
        QCOMPARE(pane(5), QStringLiteral("30"));
    }

    void rangeEndsAreAccepted_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("period");
        QTest::newRow("5") << QStringLiteral("5") << 5000;
        QTest::newRow("3600") << QStringLiteral("3600") << 3600000;
        QTest::newRow("blanks") << QStringLiteral(" 45 ") << 45000;
    }
    void rangeEndsAreAccepted() {
        QFETCH(QString, text);
        QFETCH(int, period);
        window->settingsPage()->intervalBox()->setText(text);
        window->settingsPage()->applyIntervalButton()->click();
        QCOMPARE(periodOf(window->deliveryTimer()), period);
        QCOMPARE(window->countdownBox()->text(), QString::number(period / 1000));
        QVERIFY(shell->prompts.shown.empty());
    }

    // A login recognised while the box holds a refused text still starts
    // monitoring, at the interval in force.
    void loginWithARefusedTextArmsTheIntervalInForce() {
        window->settingsPage()->intervalBox()->setText(QStringLiteral("0"));
        window->monitoring()->applyScanInterval(false);
        QCOMPARE(periodOf(window->deliveryTimer()), 20000);
        QCOMPARE(window->settingsPage()->intervalBox()->text(), QStringLiteral("20"));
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

    // 空发货: the order the seller delivered by hand is marked shipped on the
    // marketplace after a question, recorded without a card and logged; no
    // text goes to the buyer.
    void emptyDeliveryShipsAnOrderWithoutCodes() {
        QVERIFY(sim->addOrders({{"71001", "id71001", "手工商品", "5.00", "2", "手工买家"}}));
        shell->prompts.answers = {QStringLiteral("71001")};
        shell->prompts.confirmations = {true};
        QSignalSpy done(window->monitoring()->emptyShipment(), &EmptyShipment::finished);
        child<QPushButton>(window, "空发货")->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(done.at(0).at(0).toBool(), true);

        QCOMPARE(shell->prompts.confirmed.size(), std::size_t(1));
        QVERIFY(shell->prompts.confirmed[0].text.contains(QStringLiteral("71001")));
        QVERIFY(shell->prompts.confirmed[0].text.contains(QStringLiteral("手工买家")));
        bool shipped = false;
        for (const auto& order : sim->orders())
            if (order.value("orderNumber", "") == "71001") shipped = order.value("state", "") == "shipped";
        QVERIFY(shipped);
        const auto records = loadDeliveryRecords(*context().store).value();
        QCOMPARE(records.size(), std::size_t(1));
        QCOMPARE(records[0].orderNumber, std::string("71001"));
        QCOMPARE(records[0].buyerNick, std::string("手工买家"));
        QCOMPARE(records[0].note, std::string(kEmptyShipmentNote));
        QVERIFY(records[0].cardNumber.empty() && records[0].cardSecret.empty());
        // Nothing was taken from the stock, nothing sent.
        QCOMPARE(countStockCards(*context().store, "点卡"), std::optional<long long>(2));
        bool logged = false;
        for (const auto& e : context().eventLog->recent())
            logged =
                logged || (e.text.find("71001") != std::string::npos && e.text.find("空发货") != std::string::npos);
        QVERIFY(logged);
        // The grid shows it.
        QCOMPARE(window->recordsPage()->gridRowCount(), 2);
        // Asked again for the same order: it is recorded, nothing more is done.
        shell->prompts.answers = {QStringLiteral("71001")};
        child<QPushButton>(window, "空发货")->click();
        QCOMPARE(shell->prompts.confirmed.size(), std::size_t(1));
        QVERIFY(shell->prompts.shown.back().text.contains(QStringLiteral("已有发货记录")));
    }

    void emptyDeliveryCancelledOrUnknownShipsNothing() {
        QVERIFY(sim->addOrders({{"72001", "id72001", "手工商品", "5.00", "1", "买家甲"}}));
        // 取消 at the question.
        shell->prompts.answers = {QStringLiteral("72001")};
        QSignalSpy done(window->monitoring()->emptyShipment(), &EmptyShipment::finished);
        child<QPushButton>(window, "空发货")->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 30000);
        QCOMPARE(shell->prompts.confirmed.size(), std::size_t(1));
        // An order number the pending list does not hold.
        shell->prompts.answers = {QStringLiteral("79999")};
        child<QPushButton>(window, "空发货")->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 30000);
        QCOMPARE(shell->prompts.confirmed.size(), std::size_t(1));
        QVERIFY(shell->prompts.shown.back().text.contains(QStringLiteral("79999")));
        // Cancelling the input asks nothing further.
        child<QPushButton>(window, "空发货")->click();
        QCOMPARE(done.size(), 2);
        for (const auto& order : sim->orders())
            if (order.value("orderNumber", "") == "72001")
                QCOMPARE(order.value("state", std::string()), std::string("pending"));
        QCOMPARE(loadDeliveryRecords(*context().store).value().size(), std::size_t(0));
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    MonitoringTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "monitoring_test.moc"
