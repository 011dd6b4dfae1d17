// The main window as its creation leaves it: controls at their places with their
// texts, the status bar, the timers, the sender account; closing and minimising.

#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <thread>

#include "app/application.h"
#include "shell_fixture.h"
#include "store/settings_file.h"
#include "ui/timer_period.h"

using namespace vartelo;
using namespace vartelo::test;

class MainWindowTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void windowAndButtonRow();
    void pagesAndSettingsControls();
    void statusBarAfterCreation();
    void timersAfterCreation();
    void outOfViewControls();
    void senderAccountFromSettings();
    void closeBoxHidesAndKeepsRunning();
    void minimiseHidesAndKeepsRunning();
    void recreatedWindowStartsAfresh();
    void paneWrittenFromAWorkerThread();
    void wheelOverAnUnfocusedNumberBoxScrollsThePage();
};

namespace {

void turnWheel(QWidget* over, int notches) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

}  // namespace

// 提醒设置: the wheel over a number box moves the page until the box has the
// focus; then it changes the number.
void MainWindowTest::wheelOverAnUnfocusedNumberBoxScrollsThePage() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTabWidget* tabs = w->tabs();
    QWidget* page = nullptr;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->tabText(i) == QStringLiteral("提醒设置")) page = tabs->widget(i);
    QVERIFY(page);
    tabs->setCurrentWidget(page);
    auto* scroll = page->findChild<QScrollArea*>();
    QVERIFY(scroll);
    // A view shorter than the page's content, as on a small screen.
    scroll->setMaximumHeight(200);
    QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
    const auto boxes = page->findChildren<QSpinBox*>();
    QVERIFY(!boxes.isEmpty());
    for (QSpinBox* box : boxes) {
        scroll->verticalScrollBar()->setValue(0);
        scroll->ensureWidgetVisible(box);
        const int before = box->value();
        const int scrolled = scroll->verticalScrollBar()->value();
        w->activateWindow();
        tabs->setFocus();
        QVERIFY(!box->hasFocus());
        turnWheel(box, 1);
        QCOMPARE(box->value(), before);
        QVERIFY2(scroll->verticalScrollBar()->value() > scrolled || scrolled == scroll->verticalScrollBar()->maximum(),
                 qPrintable(box->objectName()));
        QCOMPARE(box->focusPolicy(), Qt::StrongFocus);
    }
    QSpinBox* box = boxes.front();
    QVERIFY(QTest::qWaitForWindowActive(w));
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    const int before = box->value();
    const int scrolled = scroll->verticalScrollBar()->value();
    turnWheel(box, -1);  // up: the number goes up
    QVERIFY(box->value() != before);
    QCOMPARE(scroll->verticalScrollBar()->value(), scrolled);
}

void MainWindowTest::windowAndButtonRow() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    QVERIFY(w);
    QCOMPARE(w->windowTitle(), QStringLiteral("Vartelo 1.4.2"));
    QCOMPARE(w->size(), QSize(818, 614));

    struct Button {
        const char* name;
        const char* text;
        QRect place;
    };
    const Button buttons[] = {
        {"按钮5", "开启监控", {8, 8, 85, 26}},   {"按钮7", "发货记录", {112, 8, 85, 26}},
        {"按钮2", "卡密管理", {216, 8, 85, 26}}, {"按钮3", "监控设置", {320, 8, 85, 26}},
        {"按钮4", "离线托管", {424, 8, 85, 26}},
    };
    for (const auto& b : buttons) {
        auto* button = child<QAbstractButton>(w, b.name);
        QVERIFY2(button, b.name);
        QCOMPARE(button->text(), QString::fromUtf8(b.text));
        QCOMPARE(button->geometry(), b.place);
        QCOMPARE(button->parentWidget(), w->clientArea());
    }
    auto* refresh = child<QMenu>(w, "刷新");
    QVERIFY(refresh);
    QVERIFY(w->menuBar()->actions().contains(refresh->menuAction()));
    QVERIFY(child<QAction>(w, "刷新登录"));
    QVERIFY(child<QAction>(w, "再刷新"));
}

void MainWindowTest::pagesAndSettingsControls() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    auto* tabs = child<QTabWidget>(w, "高级选择夹1");
    QVERIFY(tabs);
    QCOMPARE(tabs->geometry(), QRect(8, 40, 794, 504));
    // The four described pages, then 运行日志, 提醒设置, 订单待处理 and 销售统计.
    const char* titles[] = {"监控设置", "已发卡密", "卡密管理", "离线托管",
                            "运行日志", "提醒设置", "订单待处理", "销售统计"};
    QCOMPARE(tabs->count(), static_cast<int>(std::size(titles)));
    for (int i = 0; i < tabs->count(); ++i) QCOMPARE(tabs->tabText(i), QString::fromUtf8(titles[i]));
    QCOMPARE(tabs->currentIndex(), 0);
    QVERIFY(tabs->widget(1)->findChild<QWidget*>(QStringLiteral("高级表格1")));

    QWidget* page0 = tabs->widget(0);
    QCOMPARE(child<QLineEdit>(page0, "编辑框2")->text(), QStringLiteral("20"));
    QCOMPARE(child<QAbstractButton>(page0, "超级按钮4")->text(), QStringLiteral("设置"));
    auto* autoDelivery = child<QCheckBox>(page0, "选择框2");
    QCOMPARE(autoDelivery->text(), QStringLiteral("开启自动发货"));
    QVERIFY(autoDelivery->isChecked());
    QVERIFY(!autoDelivery->isEnabled());
    QCOMPARE(child<QPlainTextEdit>(page0, "编辑框5")->toPlainText(), QStringLiteral("很好的买家，欢迎再次购买！"));
    auto* rating = child<QCheckBox>(page0, "选择框3");
    QCOMPARE(rating->text(), QStringLiteral("开启自动评价 勾选后将自动评价"));
    QVERIFY(!rating->isChecked());
    QCOMPARE(child<QCheckBox>(page0, "选择框4")->text(), QStringLiteral("最优化形式   开启后扫描间隔变大"));
    QVERIFY(child<QLineEdit>(page0, "编辑框6"));
    QCOMPARE(child<QAbstractButton>(page0, "确定旺旺")->text(), QStringLiteral("确定"));
    QStringList labels;
    for (auto* label : page0->findChildren<QLabel*>()) labels << label->text();
    for (const char* text : {"订单扫描时间(秒)：", "默认为20", "回评内容", "指定发信息的旺旺："})
        QVERIFY2(labels.contains(QString::fromUtf8(text)), text);
}

void MainWindowTest::statusBarAfterCreation() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    auto* bar = child<QStatusBar>(w, "状态条1");
    QVERIFY(bar);
    struct Pane {
        int width;
        const char* text;
    };
    const Pane panes[] = {{63, "运行状态："},      {100, "等待开启监控"},   {100, "正在进行的操作："},
                          {150, "初始化中......"}, {100, "扫描时间倒计："}, {50, "未开启监控"}};
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The longest texts the panes usually carry; each is shown whole.
    const char* longest[] = {"运行状态：",     "等待开启监控", "正在进行的操作：", "库存不足：网易一卡通—50元",
                             "扫描时间倒计：", "未开启监控"};
    int right = 0;
    for (int i = 0; i < 6; ++i) {
        QLabel* pane = w->statusPane(i);
        QCOMPARE(pane, bar->findChild<QLabel*>(QStringLiteral("状态条1_%1").arg(i)));
        QVERIFY2(pane->width() >= panes[i].width, qPrintable(pane->objectName()));
        QCOMPARE(pane->text(), QString::fromUtf8(panes[i].text));
        QCOMPARE(pane->toolTip(), pane->text());
        const QString text = QString::fromUtf8(longest[i]);
        QVERIFY2(pane->fontMetrics().horizontalAdvance(text) <= pane->contentsRect().width(), longest[i]);
        // Left to right, side by side, all inside the bar.
        QVERIFY(pane->geometry().left() >= right);
        right = pane->geometry().right();
        QVERIFY(bar->rect().contains(pane->geometry()));
    }
    // A text longer than its pane is read from the tip.
    const QString tooLong = QString(60, QChar(0x5E93));
    w->setPaneText(3, tooLong);
    QCOMPARE(w->statusPane(3)->toolTip(), tooLong);
    // The sequence shows no message when the client is there.
    QVERIFY(f.prompts.shown.empty());
}

void MainWindowTest::timersAfterCreation() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    struct Timer {
        const char* name;
        int period;
    };
    const Timer timers[] = {{"自动发货时钟", 0}, {"时钟1", 0}, {"更新Cookie", 600000}, {"自动评价时钟", 0}};
    for (const auto& t : timers) {
        auto* timer = child<QTimer>(w, t.name);
        QVERIFY2(timer, t.name);
        QCOMPARE(periodOf(timer), t.period);
    }
    // Setting a period restarts the timer; 0 stops it.
    auto* countdown = w->countdownTimer();
    setPeriod(countdown, 1000);
    QVERIFY(countdown->isActive());
    QCOMPARE(countdown->remainingTime() > 900, true);
    setPeriod(countdown, 0);
    QCOMPARE(periodOf(countdown), 0);
}

void MainWindowTest::outOfViewControls() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    auto* countdown = child<QLineEdit>(w, "编辑框4");
    QVERIFY(countdown);
    QVERIFY(countdown->geometry().left() >= MainWindow::kWidth);
    // The countdown starts at the scan interval.
    QCOMPARE(countdown->text(), QStringLiteral("20"));
    const auto takeCard = w->findChildren<QAbstractButton*>(QStringLiteral("按钮1"));
    QCOMPARE(takeCard.size(), 1);
    QCOMPARE(takeCard.front()->text(), QStringLiteral("取出卡密"));
    QVERIFY(takeCard.front()->mapTo(w, QPoint(0, 0)).x() >= MainWindow::kWidth);
    QVERIFY(MainWindow::kLoginBrowserPlace.left() >= MainWindow::kWidth);
    QVERIFY(MainWindow::kSecondBrowserPlace.left() >= MainWindow::kWidth);
}

void MainWindowTest::senderAccountFromSettings() {
    ShellFixture f;
    writeSetting(*f.application().context().settings, keys::senderAccount, "卖家小王");
    MainWindow* w = f.startWithClient();
    QCOMPARE(child<QLineEdit>(w, "编辑框6")->text(), QStringLiteral("卖家小王"));
    QCOMPARE(f.application().context().senderAccount, QStringLiteral("卖家小王"));

    // A missing settings file leaves both empty.
    ShellFixture empty;
    MainWindow* w2 = empty.startWithClient();
    QCOMPARE(child<QLineEdit>(w2, "编辑框6")->text(), QString());
    QCOMPARE(empty.application().context().senderAccount, QString());
}

void MainWindowTest::closeBoxHidesAndKeepsRunning() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(!w->close());
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(f.application().mainWindow(), w);
    QVERIFY(!f.application().ended());
    QVERIFY(f.exitCodes.empty());
    // The window is there to come back.
    w->showMainWindow();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
}

void MainWindowTest::minimiseHidesAndKeepsRunning() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    QVERIFY(!f.application().ended());
    QVERIFY(f.exitCodes.empty());
    // Restoring (the maximised case included) brings it back at its normal size.
    w->showMainWindow();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
    w->showMaximized();
    w->showMainWindow();
    QVERIFY(!w->isMaximized());
}

void MainWindowTest::recreatedWindowStartsAfresh() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    child<QAbstractButton>(w, "按钮5")->setProperty("text", QStringLiteral("停止监控"));
    setPeriod(w->countdownTimer(), 1000);
    f.application().destroyMainWindow();
    QVERIFY(!f.application().mainWindow());

    MainWindow* again = f.application().createMainWindow();
    QVERIFY(again);
    QCOMPARE(child<QAbstractButton>(again, "按钮5")->text(), QStringLiteral("开启监控"));
    QCOMPARE(periodOf(again->countdownTimer()), 0);
    QCOMPARE(again->statusPane(1)->text(), QStringLiteral("等待开启监控"));
}

void MainWindowTest::paneWrittenFromAWorkerThread() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    w->countdownBox()->setText(QStringLiteral("7"));
    std::thread worker([w] {
        QMetaObject::invokeMethod(w, "setPaneText", Qt::QueuedConnection, Q_ARG(int, 3),
                                  Q_ARG(QString, QStringLiteral("发货到买家聊天窗口")));
        QMetaObject::invokeMethod(w, "restartCountdown", Qt::QueuedConnection);
    });
    worker.join();
    QTRY_COMPARE(w->statusPane(3)->text(), QStringLiteral("发货到买家聊天窗口"));
    QTRY_COMPARE(w->countdownBox()->text(), QStringLiteral("20"));
}

std::unique_ptr<QObject> makeMainWindowTest() {
    return std::make_unique<MainWindowTest>();
}

#include "main_window_test.moc"
