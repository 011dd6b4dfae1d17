// The notification-area icon's menu, the page buttons and the reply-only buttons.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>
#include <QTextBrowser>

#include "app/app_icon.h"
#include "app/application.h"
#include "app/main_window.h"
#include "health/gui/health_presenter.h"
#include "health/health_monitor.h"
#include "records/gui/records_page.h"
#include "shell_fixture.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

using namespace vartelo;
using namespace vartelo::test;

class TrayTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void menuEntries();
    void entriesShowTheWindowAndSelectPages_data();
    void entriesShowTheWindowAndSelectPages();
    void showCentresTheWindow();
    void clickOnAMaximisedWindowRestoresItCentred();
    void maximisedWindowKeepsHiddenControlsHidden();
    void maximisedThenTrayRestoresTheNormalSize();
    void trayClickShowsTheWindow();
    void firstCloseToTheTraySaysTheProgramRuns();
    void lostLoginHasATrayStateOfItsOwnAndAClickShowsTheLoginPage();
    void quitEndsTheProgram();
    void pageButtons();
    void quickFunctionButtons();
};

void TrayTest::menuEntries() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    QMenu* menu = child<QMenu>(w, "托盘菜单");
    QVERIFY(menu);
    QCOMPARE(menu, w->trayMenu());
    QCOMPARE(w->trayIcon()->contextMenu(), menu);
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("Vartelo 1.4.2"));
    QVERIFY(!w->trayIcon()->icon().isNull());
    QStringList names;
    for (QAction* a : menu->actions()) names << a->objectName();
    QCOMPARE(names, (QStringList{QStringLiteral("显示\\隐藏界面"), QStringLiteral("监控设置"),
                                 QStringLiteral("发货记录"), QStringLiteral("卡密管理"), QStringLiteral("退出软件")}));
}

void TrayTest::entriesShowTheWindowAndSelectPages_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("page");
    QTest::newRow("监控设置") << QStringLiteral("监控设置") << 0;
    QTest::newRow("发货记录") << QStringLiteral("发货记录") << 1;
    QTest::newRow("卡密管理") << QStringLiteral("卡密管理") << 2;
    QTest::newRow("显示隐藏") << QStringLiteral("显示\\隐藏界面") << 3;  // stays on the page it was on
}

void TrayTest::entriesShowTheWindowAndSelectPages() {
    QFETCH(QString, entry);
    QFETCH(int, page);
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    w->selectPage(3);
    w->close();
    QTRY_VERIFY(!w->isVisible());

    // Data changed behind the lists: selecting a page must not reload them.
    RecordTableStore& store = *f.application().context().store;
    DeliveryRecord record{"商品A", "1001", "买家", 1, "K1", "S1", "", "2013年7月9日10时5分3秒"};
    QVERIFY(recordDelivery(store, record));
    QVERIFY(addMonitoredItem(store, "商品A"));
    RecordsPage* grid = w->recordsPage();
    const int gridRows = grid->gridRowCount();
    auto* items = child<QAbstractItemView>(w, "超级列表框1");
    const int itemRows = items ? items->model()->rowCount() : 0;

    child<QAction>(w->trayMenu(), entry.toUtf8().constData())->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
    QCOMPARE(w->tabs()->currentIndex(), page);
    QCOMPARE(grid->gridRowCount(), gridRows);
    if (items) QCOMPARE(items->model()->rowCount(), itemRows);
}

void TrayTest::showCentresTheWindow() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->move(0, 0);
    child<QAction>(w->trayMenu(), "显示\\隐藏界面")->trigger();
    QVERIFY(w->isVisible());
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    QVERIFY((w->frameGeometry().center() - screenCentre).manhattanLength() <= 2);
}

void TrayTest::clickOnAMaximisedWindowRestoresItCentred() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->move(0, 0);
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    QTRY_VERIFY(w->size() != QSize(MainWindow::kWidth, MainWindow::kHeight));
    Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY(!w->isMaximized());
    QTRY_COMPARE(w->size(), QSize(MainWindow::kWidth, MainWindow::kHeight));
    const QPoint screenCentre = QGuiApplication::primaryScreen()->geometry().center();
    QTRY_VERIFY2((w->frameGeometry().center() - screenCentre).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("frame at %1, %2").arg(w->frameGeometry().x()).arg(w->frameGeometry().y())));
}

namespace {

// The controls of the window that show right of its designed width.
QStringList shownBeyondTheDesignedWidth(MainWindow* w) {
    QStringList found;
    for (QWidget* control : w->findChildren<QWidget*>()) {
        if (control->isWindow() || !control->isVisibleTo(w)) continue;
        // Pages of the tab control other than the current one are hidden by
        // it; a control its box cuts off entirely shows nothing either.
        if (!control->isVisible() || control->visibleRegion().isEmpty()) continue;
        if (control->mapTo(w, QPoint(0, 0)).x() >= MainWindow::kWidth)
            found << control->objectName() + QLatin1Char(' ') + QString::fromLatin1(control->metaObject()->className());
    }
    return found;
}

}  // namespace

void TrayTest::maximisedWindowKeepsHiddenControlsHidden() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->showMaximized();
    QTRY_VERIFY(w->isMaximized());
    for (int page = 0; page < w->tabs()->count(); ++page) {
        w->selectPage(page);
        const QStringList beyond = shownBeyondTheDesignedWidth(w);
        QVERIFY2(beyond.isEmpty(), qPrintable(beyond.join(QStringLiteral(", "))));
    }
    for (const char* name : {"编辑框4", "互联网浏览器1", "互联网浏览器2"}) {
        auto* control = child<QWidget>(w, name);
        if (control) QVERIFY2(!control->isVisible(), name);
    }
}

// Maximised, closed to the tray, shown again from the icon: the size before
// the maximising comes back, as many times as it is done.
void TrayTest::maximisedThenTrayRestoresTheNormalSize() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QSize normal = w->size();
    for (int round = 0; round < 2; ++round) {
        w->showMaximized();
        QTRY_VERIFY(w->isMaximized());
        QTRY_VERIFY(w->size() != normal);
        w->close();
        QTRY_VERIFY(!w->isVisible());
        Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(w->isVisible());
        QTRY_VERIFY(!w->isMaximized());
        QTRY_COMPARE(w->size(), normal);
    }
}

void TrayTest::firstCloseToTheTraySaysTheProgramRuns() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QSignalSpy balloons(w, &MainWindow::trayBalloonShown);
    w->close();
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(balloons.count(), 1);
    QVERIFY(balloons.at(0).at(1).toString().contains(QStringLiteral("托盘")));
    QVERIFY(balloons.at(0).at(1).toString().contains(QStringLiteral("退出软件")));
    Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::Trigger);
    w->close();
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(balloons.count(), 1);
}

void TrayTest::lostLoginHasATrayStateOfItsOwnAndAClickShowsTheLoginPage() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    HealthMonitor& health = *f.application().context().health;
    auto image = [](const QIcon& icon) { return icon.pixmap(32, 32).toImage(); };
    const QImage stockMark = image(HealthPresenter::warningIcon(programIcon()));
    const QImage loginMark = image(HealthPresenter::loginLostIcon(programIcon()));
    QVERIFY(stockMark != loginMark);

    health.begin(ProblemKind::StockLow, "点卡", "库存预警：点卡，剩余 1 张");
    QTRY_VERIFY(image(w->trayIcon()->icon()) == stockMark);
    w->close();
    QTRY_VERIFY(!w->isVisible());
    health.begin(ProblemKind::LoginEnded, {}, "登录失效，请重新登录淘宝");
    // Still in the tray, the icon tells the lost login apart from the stock warning.
    QTRY_VERIFY(image(w->trayIcon()->icon()) == loginMark);
    QVERIFY(!w->isVisible());

    QWidget* login = child<QWidget>(w, "互联网浏览器1");
    QVERIFY(login);
    for (const bool balloon : {true, false}) {
        login->hide();
        w->close();
        QTRY_VERIFY(!w->isVisible());
        if (balloon) {
            Q_EMIT w->trayIcon()->messageClicked();
        } else {
            Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::Trigger);
        }
        QVERIFY(w->isVisible());
        QVERIFY(login->isVisibleTo(w));
        QCOMPARE(login->geometry().topLeft(), QPoint(-400, 8));
    }

    // Logged in again: the login page stays out of view on the next click.
    health.clear(ProblemKind::LoginEnded);
    QTRY_VERIFY(image(w->trayIcon()->icon()) == stockMark);
    login->hide();
    w->close();
    QTRY_VERIFY(!w->isVisible());
    Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(!login->isVisibleTo(w));
}

void TrayTest::trayClickShowsTheWindow() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::Trigger);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized());
    w->close();
    QTRY_VERIFY(!w->isVisible());
    Q_EMIT w->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
    QVERIFY(w->isVisible());
}

void TrayTest::quitEndsTheProgram() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QPointer<MainWindow> watched(w);
    child<QAction>(w->trayMenu(), "退出软件")->trigger();
    // No question asked; the end routine runs once control is back in the loop.
    QTRY_VERIFY(f.application().ended());
    QVERIFY(f.prompts.shown.empty());
    QVERIFY(watched.isNull());
    QVERIFY(!f.application().mainWindow());
    QCOMPARE(f.exitCodes, std::vector<int>{0});
}

void TrayTest::pageButtons() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    child<QAbstractButton>(w, "按钮2")->click();
    QCOMPARE(w->tabs()->currentIndex(), 2);
    child<QAbstractButton>(w, "按钮3")->click();
    QCOMPARE(w->tabs()->currentIndex(), 0);
    child<QAbstractButton>(w, "按钮7")->click();
    QCOMPARE(w->tabs()->currentIndex(), 1);
}

// 帮助教程 opens the help shipped with the program (once, however often it is
// pressed); 查单 puts the cursor into 记录搜索框. Neither shows a message box.
void TrayTest::quickFunctionButtons() {
    ShellFixture f;
    QVERIFY(f.startShown());
    MainWindow* w = f.application().mainWindow();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->selectPage(MainWindow::CataloguePageIndex);

    auto* help = child<QAbstractButton>(w->recordsPage(), "帮助教程");
    help->click();
    help->click();
    const auto windows = w->findChildren<QWidget*>(QStringLiteral("帮助窗口"));
    QCOMPARE(windows.size(), 1);
    QVERIFY(windows.front()->isVisible());
    auto* text = child<QTextBrowser>(windows.front(), "帮助内容");
    const QString plain = text->toPlainText();
    for (const char* part : {"第一次使用", "日常使用", "登录失效", "旺旺发送失败", "库存预警", "淘宝发货未确认"})
        QVERIFY2(plain.contains(QString::fromUtf8(part)), part);
    windows.front()->close();

    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
    QLineEdit* search = w->recordsPage()->searchBox();
    search->setText(QStringLiteral("旧的查找"));
    child<QAbstractButton>(w->recordsPage(), "查单")->click();
    QCOMPARE(w->tabs()->currentIndex(), int(MainWindow::RecordsPageIndex));
    QTRY_VERIFY(search->hasFocus());
    QCOMPARE(search->selectedText(), QStringLiteral("旧的查找"));
    QVERIFY(f.prompts.shown.empty());
}

std::unique_ptr<QObject> makeTrayTest() {
    return std::make_unique<TrayTest>();
}

#include "tray_test.moc"
