// The countdown of 时钟1 in status pane 5.

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "shell_fixture.h"
#include "ui/timer_period.h"

using namespace vartelo;
using namespace vartelo::test;

class CountdownTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void sequence_data();
    void sequence();
    void timerDrivesTheCountdown();
    void countdownValue_data();
    void countdownValue();
};

void CountdownTest::sequence_data() {
    // interval: what 设置 is pressed with; start: what the countdown box holds
    // before the first tick.
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("20") << QStringLiteral("20") << QStringLiteral("20")
                        << QStringList{QStringLiteral("20"), QStringLiteral("19"), QStringLiteral("18")};
    // 3, 2, 1 and then the interval again, never 0.
    QTest::newRow("5") << QStringLiteral("5") << QStringLiteral("3")
                       << QStringList{QStringLiteral("3"), QStringLiteral("2"), QStringLiteral("1"),
                                      QStringLiteral("5"), QStringLiteral("4")};
    // Refused intervals leave 20 in force; a countdown box holding 0, a
    // negative number or no number starts over at it instead of going below 1.
    QTest::newRow("0") << QStringLiteral("0") << QStringLiteral("0")
                       << QStringList{QStringLiteral("20"), QStringLiteral("19"), QStringLiteral("18")};
    QTest::newRow("not a number") << QStringLiteral("abc") << QStringLiteral("abc")
                                  << QStringList{QStringLiteral("20"), QStringLiteral("19")};
    QTest::newRow("negative") << QStringLiteral("-4") << QStringLiteral("-4")
                              << QStringList{QStringLiteral("20"), QStringLiteral("19")};
    QTest::newRow("1 left") << QStringLiteral("20") << QStringLiteral("1")
                            << QStringList{QStringLiteral("1"), QStringLiteral("20"), QStringLiteral("19")};
}

void CountdownTest::sequence() {
    QFETCH(QString, interval);
    QFETCH(QString, start);
    QFETCH(QStringList, shown);
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    w->settingsPage()->intervalBox()->setText(interval);
    w->settingsPage()->applyIntervalButton()->click();
    setPeriod(w->deliveryTimer(), 0);
    setPeriod(w->countdownTimer(), 0);
    w->countdownBox()->setText(start);
    QStringList seen;
    for (int i = 0; i < shown.size(); ++i) {
        w->countdownStep();
        seen << w->statusPane(5)->text();
    }
    QCOMPARE(seen, shown);
}

void CountdownTest::timerDrivesTheCountdown() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    QLabel* pane = w->statusPane(5);
    setPeriod(w->countdownTimer(), 20);
    QTRY_VERIFY(pane->text() != QStringLiteral("未开启监控") && vartelo::countdownValue(pane->text()) < 20);
    setPeriod(w->countdownTimer(), 0);
    // Each tick showed the box and counted it down by one, starting over after 1.
    const long long shown = vartelo::countdownValue(pane->text());
    QVERIFY(shown >= 1 && shown < 20);
    QCOMPARE(w->countdownBox()->text(), shown == 1 ? QStringLiteral("20") : QString::number(shown - 1));
}

void CountdownTest::countdownValue_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<qlonglong>("value");
    QTest::newRow("plain") << QStringLiteral("20") << 20LL;
    QTest::newRow("negative") << QStringLiteral("-7") << -7LL;
    QTest::newRow("leading blanks") << QStringLiteral("  12") << 12LL;
    QTest::newRow("trailing text") << QStringLiteral("15秒") << 15LL;
    QTest::newRow("no number") << QStringLiteral("abc") << 0LL;
    QTest::newRow("empty") << QString() << 0LL;
    QTest::newRow("sign only") << QStringLiteral("-") << 0LL;
}

void CountdownTest::countdownValue() {
    QFETCH(QString, text);
    QFETCH(qlonglong, value);
    QCOMPARE(vartelo::countdownValue(text), value);
}

std::unique_ptr<QObject> makeCountdownTest() {
    return std::make_unique<CountdownTest>();
}

#include "countdown_test.moc"
