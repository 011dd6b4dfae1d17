// The page 销售统计 on the real main window, offscreen, over seeded tables and
// log: the last tab, its figures when it comes into view, the item that runs
// out highlighted, and new figures after a pass delivered. The run's clock
// stands at the last second of a day, where "today" and "yesterday" part.

#include "stats/gui/sales_page.h"

#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStackedBarSeries>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <memory>

#include "app/guarded_application.h"
#include "app/main_window.h"
#include "delivery/gui/delivery_service.h"
#include "health/event_log.h"
#include "health/health_monitor.h"
#include "health/problem_history.h"
#include "shell_fixture.h"
#include "store/clock.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "ui/app_context.h"

using namespace vartelo;
using namespace vartelo::test;

class SalesPageTest : public QObject {
    Q_OBJECT

    static QString text(QTableWidget* table, int row, int column) {
        auto* item = table->item(row, column);
        return item ? item->text() : QString();
    }

    static const FixedClock& lastSecondOfTheDay() {
        static const FixedClock clock(makeLocalTime(2026, 12, 14, 23, 59, 59));
        return clock;
    }

    static void deliver(RecordTableStore& store, const std::string& item, const std::string& order, int quantity,
                        double amount) {
        std::vector<StockCard> cards;
        QCOMPARE(takeAndRecord(store, {item, order, "买家甲", quantity, "1", amount},
                               deliveryTimeText(lastSecondOfTheDay().localNow()), cards),
                 TakeResult::Done);
    }

private Q_SLOTS:
    void figuresOnTheWindow() {
        const Clock& clock = lastSecondOfTheDay();
        ShellFixture shell(clock);
        AppContext& context = shell.application().context();
        RecordTableStore& store = *context.store;
        QVERIFY(addMonitoredItem(store, "点卡A"));
        QVERIFY(addMonitoredItem(store, "月卡B"));
        QVERIFY(addStockCards(store, {{"点卡A", "a1", "1"},
                                      {"点卡A", "a2", "2"},
                                      {"月卡B", "b1", "1"},
                                      {"月卡B", "b2", "2"},
                                      {"月卡B", "b3", "3"},
                                      {"月卡B", "b4", "4"}}));
        // One low-stock rule: at or below 3 cards (no item has its own).
        QVERIFY(writeSetting(*context.settings, keys::stockAlertDefault, "3"));
        deliver(store, "点卡A", "A-1", 2, 20);  // A runs out today
        const std::time_t yesterday = clock.now() - 24 * 3600;
        QVERIFY(recordDelivery(store,
                               {"月卡B", "B-0", "买家乙", 1, "k", "s", "", deliveryTimeText(localTimeOf(yesterday))}));
        QVERIFY(noteProblemBegan(context.eventLog->directory(), clock.now(), ProblemKind::LoginEnded));

        MainWindow* window = shell.startWithClient();
        QVERIFY(window);
        auto* tabs = child<QTabWidget>(window, "高级选择夹1");
        auto* page = child<stats::SalesPage>(window, "销售统计");
        QVERIFY(tabs && page);
        QCOMPARE(tabs->indexOf(page), tabs->count() - 1);
        QCOMPARE(tabs->tabText(tabs->count() - 1), QStringLiteral("销售统计"));

        QSignalSpy shown(page, &stats::SalesPage::figuresShown);
        window->show();
        tabs->setCurrentWidget(page);
        QVERIFY(shown.wait(10000));

        auto* summary = child<QTableWidget>(page, "统计概况表");
        const QStringList today{QStringLiteral("今日"),   QStringLiteral("1"), QStringLiteral("2"),
                                QStringLiteral("¥20.00"), QStringLiteral("1"), QStringLiteral("1")};
        const QStringList yesterdayRow{QStringLiteral("昨日"), QStringLiteral("1"), QStringLiteral("1"),
                                       QStringLiteral("—"),    QStringLiteral("1"), QStringLiteral("0")};
        for (int column = 0; column < 6; ++column) {
            QCOMPARE(text(summary, 0, column), today[column]);
            QCOMPARE(text(summary, 1, column), yesterdayRow[column]);
        }
        QCOMPARE(text(summary, 3, 1), QStringLiteral("2"));

        auto* stock = child<QTableWidget>(page, "库存预计表");
        QCOMPARE(stock->horizontalHeaderItem(3)->text(), QStringLiteral("预计可售天数"));
        QCOMPARE(stock->rowCount(), 2);
        QCOMPARE(text(stock, 0, 0), QStringLiteral("点卡A"));
        QCOMPARE(text(stock, 0, 1), QStringLiteral("0"));
        QCOMPARE(text(stock, 0, 3), QStringLiteral("0.0"));
        QCOMPARE(text(stock, 1, 3), QStringLiteral("28.0"));  // 4 left, 1 sold in 7 days
        const QColor plain = stock->item(1, 0)->background().color();
        QVERIFY(stock->item(0, 0)->background().style() != Qt::NoBrush);
        QVERIFY(stock->item(0, 0)->background().color() != plain);

        // The status bar and the tray mark the same items: a pass's stock check
        // (the marketplace unreachable here) opens a low-stock problem for A alone.
        QVERIFY(writeSetting(*context.settings, keys::logisticsHost, "127.0.0.1:9"));
        QVERIFY(context.delivery->startPass(nullptr));
        QTRY_VERIFY_WITH_TIMEOUT(!context.delivery->isRunning(), 30000);
        context.delivery->waitForPass();
        std::vector<std::string> lowInHealth;
        for (const Problem& p : context.health->openProblems())
            if (p.condition == ProblemKind::StockLow) lowInHealth.push_back(p.subject);
        QCOMPARE(lowInHealth, std::vector<std::string>{"点卡A"});

        auto* chart = child<QChartView>(page, "每日订单图")->chart();
        QCOMPARE(chart->series().size(), 1);
        auto* bars = qobject_cast<QStackedBarSeries*>(chart->series().front());
        QVERIFY(bars);
        QCOMPARE(bars->count(), 2);  // one set per item
        QCOMPARE(bars->barSets().front()->count(), 30);

        // A pass delivered: the window reloads its lists, and the page in view follows.
        deliver(store, "月卡B", "B-1", 1, 9.9);
        window->refreshLists();
        QVERIFY(shown.wait(10000));
        QCOMPARE(text(summary, 0, 1), QStringLiteral("2"));
        QCOMPARE(text(summary, 0, 3), QStringLiteral("¥29.90"));
    }
};

int main(int argc, char** argv) {
    GuardedApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    SalesPageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "sales_page_test.moc"
