// The login as the main window carries it out, against the stand-in
// marketplace: a still-valid session starts monitoring at start-up, a login
// through the form after 按钮5, a second login that does not reload the lists,
// the 更新Cookie and 刷新 reloads, and a seller's stop that the reloads respect.

#include <QAbstractButton>
#include <QAction>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QWebEngineView>

#include "app/main_window.h"
#include "net/gui/login_session.h"
#include "net/http_engine.h"
#include "store/record_table_store.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "tests/app/shell_fixture.h"
#include "tests/login/web_wait.h"
#include "tools/market-sim/sim_process.h"
#include "ui/timer_period.h"

using namespace vartelo;
using namespace vartelo::test;
using vartelo::marketsim::SimProcess;
using vartelo::testing::evalJs;
using vartelo::testing::kWebTimeoutMs;

namespace {

QString paneText(MainWindow* window, int pane) {
    return window->statusPane(pane)->text();
}

QString monitorCaption(MainWindow* window) {
    return child<QAbstractButton>(window, "按钮5")->text();
}

int listedItems(MainWindow* window) {
    return child<QTreeWidget>(window, "超级列表框1")->topLevelItemCount();
}

// The Cookie header of the last request the marketplace logged for a path.
std::string lastCookieFor(const SimProcess& sim, const std::string& path) {
    std::string cookie;
    for (const auto& request : sim.requests()) {
        if (request.value("path", std::string()) == path) cookie = request.value("cookie", std::string());
    }
    return cookie;
}

// The value of one cookie in a Cookie header, empty when it is not there.
std::string cookieValue(const std::string& header, const std::string& name) {
    const std::string key = name + "=";
    std::size_t at = 0;
    while ((at = header.find(key, at)) != std::string::npos) {
        if (at == 0 || header.compare(at - 2, 2, "; ") == 0) {
            const std::size_t start = at + key.size();
            return header.substr(start, header.find(';', start) - start);
        }
        at += key.size();
    }
    return {};
}

}  // namespace

class LoginMainWindowTest : public QObject {
    Q_OBJECT

private:
    // The program's settings point the login at the stand-in; the seller has
    // named the messenger account that sends.
    static void configure(ShellFixture& f, const SimProcess& sim) {
        SettingsFile& settings = *f.application().context().settings;
        writeSetting(settings, keys::loginScheme, "http");
        writeSetting(settings, keys::loginHost, sim.host());
        writeSetting(settings, keys::senderAccount, "seller");
    }

    static bool loggedIn(MainWindow* window) {
        return QTest::qWaitFor([window] { return monitorCaption(window) == QStringLiteral("停止监控"); },
                               kWebTimeoutMs);
    }

private Q_SLOTS:
    void stillValidSessionStartsMonitoringAtStartUp() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ShellFixture f;
        configure(f, sim);
        // An item that reaches the table only after the creation's own reload:
        // the login's reload must show it.
        QObject::connect(&f.application(), &Application::mainWindowCreated, &f.application(),
                         [&f] { addMonitoredItem(*f.application().context().store, "点卡"); });
        QVERIFY(f.startShown());
        MainWindow* w = f.application().mainWindow();
        QCOMPARE(listedItems(w), 0);

        QVERIFY(loggedIn(w));
        QCOMPARE(paneText(w, 1), QStringLiteral("监控中"));
        QCOMPARE(paneText(w, 3), QStringLiteral("初始化完毕！"));
        QCOMPARE(w->tabs()->tabText(MainWindow::SettingsPage), QStringLiteral("店铺发货设置"));
        QVERIFY(w->tabs()->isTabEnabled(MainWindow::RecordsPageIndex));
        QCOMPARE(listedItems(w), 1);
        // The scan interval applied: deliveries every 20 s, the countdown every second.
        QVERIFY(w->deliveryTimer()->isActive());
        QCOMPARE(w->deliveryTimer()->interval(), 20000);
        QCOMPARE(w->countdownTimer()->interval(), 1000);
        QVERIFY(w->loginSession()->loginBrowser()->isHidden());
        // The second browser followed to the login page and pressed its "确认".
        QTRY_COMPARE_WITH_TIMEOUT(sim.confirmClicks(), 1, kWebTimeoutMs);
    }

    void loginThroughTheFormAfterTheStartButton() {
        SimProcess sim;
        QVERIFY(sim.started());
        ShellFixture f;
        configure(f, sim);
        QVERIFY(f.startShown());
        MainWindow* w = f.application().mainWindow();
        QTRY_COMPARE_WITH_TIMEOUT(paneText(w, 3), QStringLiteral("初始化完毕！"), kWebTimeoutMs);
        QCOMPARE(monitorCaption(w), QStringLiteral("开启监控"));
        QCOMPARE(paneText(w, 1), QStringLiteral("等待开启监控"));

        QWebEngineView* login = w->loginSession()->loginBrowser();
        QSignalSpy loaded(login, &QWebEngineView::loadFinished);
        QTest::mouseClick(child<QAbstractButton>(w, "按钮5"), Qt::LeftButton);
        QVERIFY(login->isVisible());
        QCOMPARE(login->geometry(), QRect(-400, 8, w->width() + 400, w->height() + 30));
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kWebTimeoutMs);
        QCOMPARE(monitorCaption(w), QStringLiteral("开启监控"));
        evalJs(login->page(), QStringLiteral("document.getElementsByName('TPL_username')[0].value = 'seller';"
                                             "document.getElementsByName('TPL_password')[0].value = 'secret';"
                                             "document.getElementById('J_SubmitStatic').click(); true"));
        QVERIFY(loggedIn(w));
        QVERIFY(login->isHidden());
        QCOMPARE(paneText(w, 1), QStringLiteral("监控中"));

        // The engine's requests now carry the session the browser holds.
        const std::string session = cookieValue(lastCookieFor(sim, "/my_taobao.htm"), "cookie2");
        QVERIFY(!session.empty());
        const std::string page =
            f.application().context().http->httpRequest({.url = sim.url("/user/order_list_new.htm")});
        QVERIFY(!page.empty());
        const std::string engineCookie = lastCookieFor(sim, "/user/order_list_new.htm");
        QVERIFY2(cookieValue(engineCookie, "cookie2") == session, engineCookie.c_str());
    }

    // Placed as the program places it (its left 400 pixels beyond the window's
    // left edge), the login page shows its form inside the window.
    void theLoginFormLiesInsideTheWindow() {
        SimProcess sim;
        QVERIFY(sim.started());
        ShellFixture f;
        configure(f, sim);
        QVERIFY(f.startShown());
        MainWindow* w = f.application().mainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QTRY_COMPARE_WITH_TIMEOUT(paneText(w, 3), QStringLiteral("初始化完毕！"), kWebTimeoutMs);
        QWebEngineView* login = w->loginSession()->loginBrowser();
        QSignalSpy loaded(login, &QWebEngineView::loadFinished);
        QTest::mouseClick(child<QAbstractButton>(w, "按钮5"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(loaded.count(), 1, kWebTimeoutMs);
        const QVariant rects =
            evalJs(login->page(), QStringLiteral("(function () {"
                                                 "  var found = [document.getElementsByName('TPL_username')[0],"
                                                 "               document.getElementsByName('TPL_password')[0],"
                                                 "               document.getElementById('J_SubmitStatic')];"
                                                 "  return found.map(function (e) { var r = e.getBoundingClientRect();"
                                                 "    return [r.left, r.top, r.width, r.height]; });"
                                                 "})()"));
        const QVariantList fields = rects.toList();
        QCOMPARE(fields.size(), 3);
        // What the window shows of its client area.
        const QRect shown(w->centralWidget()->mapTo(w, QPoint(0, 0)), w->centralWidget()->size());
        for (const QVariant& field : fields) {
            const QVariantList r = field.toList();
            QCOMPARE(r.size(), 4);
            const QRect inPage(qRound(r[0].toDouble()), qRound(r[1].toDouble()), qRound(r[2].toDouble()),
                               qRound(r[3].toDouble()));
            QVERIFY(inPage.width() > 0 && inPage.height() > 0);
            const QRect inWindow(login->mapTo(w, inPage.topLeft()), inPage.size());
            QVERIFY2(shown.contains(inWindow), qPrintable(QStringLiteral("field at %1,%2 %3×%4 outside %5,%6 %7×%8")
                                                              .arg(inWindow.x())
                                                              .arg(inWindow.y())
                                                              .arg(inWindow.width())
                                                              .arg(inWindow.height())
                                                              .arg(shown.x())
                                                              .arg(shown.y())
                                                              .arg(shown.width())
                                                              .arg(shown.height())));
        }
    }

    void laterLoginsLeaveTheListsAlone() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ShellFixture f;
        configure(f, sim);
        QVERIFY(f.startShown());
        MainWindow* w = f.application().mainWindow();
        QVERIFY(loggedIn(w));
        QTRY_COMPARE_WITH_TIMEOUT(sim.confirmClicks(), 1, kWebTimeoutMs);
        // The lists follow their table (a change made outside the window shows
        // by itself), and a later login leaves them as they are.
        addMonitoredItem(*f.application().context().store, "点卡");
        QTRY_COMPARE_WITH_TIMEOUT(listedItems(w), 1, kWebTimeoutMs);

        // 刷新登录 reloads both browsers: the login is recognised again, the
        // second browser goes back to its page, the lists stay as they were.
        setPeriod(w->deliveryTimer(), 0);
        auto* refreshLogin = w->findChild<QAction*>(QStringLiteral("刷新登录"));
        QVERIFY(refreshLogin);
        refreshLogin->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(w->deliveryTimer()->isActive(), kWebTimeoutMs);
        QCOMPARE(monitorCaption(w), QStringLiteral("停止监控"));
        QCOMPARE(listedItems(w), 1);

        // 更新Cookie, here on a short period, reloads the login browser alike.
        setPeriod(w->deliveryTimer(), 0);
        setPeriod(w->cookieTimer(), 50);
        QTRY_VERIFY_WITH_TIMEOUT(w->deliveryTimer()->isActive(), kWebTimeoutMs);
        setPeriod(w->cookieTimer(), 600000);
        QCOMPARE(listedItems(w), 1);
        QCOMPARE(w->tabs()->tabText(MainWindow::SettingsPage), QStringLiteral("店铺发货设置"));
    }

    void reloadsAfterTheSellersStopDoNotRestartMonitoring() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ShellFixture f;
        configure(f, sim);
        QVERIFY(f.startShown());
        MainWindow* w = f.application().mainWindow();
        QVERIFY(loggedIn(w));

        auto* monitor = child<QAbstractButton>(w, "按钮5");
        QTest::mouseClick(monitor, Qt::LeftButton);
        QCOMPARE(monitorCaption(w), QStringLiteral("开启监控"));
        QCOMPARE(paneText(w, 3), QStringLiteral("等待开启监控"));

        // The session is still valid and the reload lands on the logged-in page.
        w->findChild<QAction*>(QStringLiteral("刷新登录"))->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(paneText(w, 3), QStringLiteral("初始化完毕！"), kWebTimeoutMs);
        QCOMPARE(monitorCaption(w), QStringLiteral("开启监控"));
        QCOMPARE(paneText(w, 1), QStringLiteral("已停止监控"));
        QVERIFY(!w->deliveryTimer()->isActive());

        // The seller's own start finds the session and monitors again.
        QTest::mouseClick(monitor, Qt::LeftButton);
        QVERIFY(loggedIn(w));
        QVERIFY(w->deliveryTimer()->isActive());
        QVERIFY(w->loginSession()->loginBrowser()->isHidden());
    }
};

QTEST_MAIN(LoginMainWindowTest)
#include "login_main_window_test.moc"
