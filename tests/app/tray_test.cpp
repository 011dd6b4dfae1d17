// The notification-area icon's menu, the page buttons and the reply-only buttons.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTest>

#include "app/main_window.h"
#include "ui/prompts.h"
#include "records/gui/records_page.h"
#include "shell_fixture.h"
#include "store/tables.h"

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
    void trayClickShowsTheWindow();
    void quitEndsTheProgram();
    void pageButtons();
    void replyOnlyButtons();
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

void TrayTest::replyOnlyButtons() {
    ShellFixture f;
    MainWindow* w = f.startWithClient();
    struct Reply {
        const char* button;
        const char* text;
    };
    for (const Reply& r : {Reply{"帮助教程", "这么简单不用教了吧"}, Reply{"查单", "自己动手查嘛，我忙着呢"}}) {
        auto* button = child<QAbstractButton>(w->recordsPage(), r.button);
        if (!button) QSKIP("the records page does not carry its quick-function buttons yet");
        f.prompts.shown.clear();
        button->click();
        QCOMPARE(f.prompts.shown.size(), std::size_t{1});
        QCOMPARE(f.prompts.shown[0].title, QStringLiteral("系统信息"));
        QCOMPARE(f.prompts.shown[0].text, QString::fromUtf8(r.text));
        QCOMPARE(f.prompts.shown[0].icon, PromptIcon::Exclamation);
    }
}

std::unique_ptr<QObject> makeTrayTest() {
    return std::make_unique<TrayTest>();
}

#include "tray_test.moc"
