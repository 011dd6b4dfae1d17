// The login browsers on their own: where they sit, what the login page's
// address is made of, which addresses count as logged in, which "确认" control
// the second browser presses, and that the login browser opens no pop-ups.
// Pages come from setHtml; nothing here needs the marketplace.

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "net/gui/login_profile.h"
#include "net/gui/login_session.h"
#include "store/settings_file.h"
#include "tests/login/web_wait.h"

using namespace vartelo;
using vartelo::testing::evalJs;
using vartelo::testing::kWebTimeoutMs;

class LoginBrowserTest : public QObject {
    Q_OBJECT

private:
    // Nothing listens on the discard port of the loopback: a navigation there
    // completes at once with an error page.
    const QUrl m_deadLoginPage{QStringLiteral("http://127.0.0.1:9/")};

    QTemporaryDir m_dir;
    std::unique_ptr<LoginProfile> m_profile;
    std::unique_ptr<QWidget> m_host;
    LoginSession* m_session = nullptr;

private Q_SLOTS:
    void init() {
        m_profile = std::make_unique<LoginProfile>(nullptr, m_dir.filePath(QStringLiteral("browser")));
        m_host = std::make_unique<QWidget>();
        m_host->resize(818, 614);
        m_session = new LoginSession(m_host.get(), *m_profile, m_deadLoginPage);
        m_host->show();
    }

    void cleanup() {
        m_host.reset();  // the pages go before their profile
        m_profile.reset();
    }

    void browsersSitOutOfViewUnderTheirNames() {
        auto* login = m_host->findChild<QWebEngineView*>(QStringLiteral("互联网浏览器1"));
        auto* second = m_host->findChild<QWebEngineView*>(QStringLiteral("互联网浏览器2"));
        QVERIFY(login && second);
        QCOMPARE(login, m_session->loginBrowser());
        QCOMPARE(second, m_session->secondBrowser());
        QCOMPARE(login->geometry(), QRect(832, 184, 208, 216));
        QCOMPARE(second->geometry(), QRect(904, 464, 176, 176));
        QVERIFY(!m_host->rect().intersects(login->geometry()));
        QVERIFY(!m_host->rect().intersects(second->geometry()));
    }

    void showLoginBrowserCoversTheWindow() {
        QSignalSpy operations(m_session, &LoginSession::operationChanged);
        m_session->showLoginBrowser();
        auto* login = m_session->loginBrowser();
        QVERIFY(login->isVisible());
        QCOMPARE(login->geometry(), QRect(-400, 8, 818 + 400, 614 + 30));
        QTRY_VERIFY_WITH_TIMEOUT(operations.count() >= 1, kWebTimeoutMs);
        QCOMPARE(login->url(), m_deadLoginPage);
        QCOMPARE(operations.first().first().toString(), QStringLiteral("初始化完毕！"));
    }

    void notLoggedInPageLeavesTheBrowserAsItIs() {
        QSignalSpy operations(m_session, &LoginSession::operationChanged);
        QSignalSpy logins(m_session, &LoginSession::loginRecognised);
        m_session->showLoginBrowser();
        QTRY_VERIFY_WITH_TIMEOUT(operations.count() >= 1, kWebTimeoutMs);
        QVERIFY(m_session->loginBrowser()->isVisible());
        QCOMPARE(logins.count(), 0);
    }

    void loginPageAddressComesFromTheSettings_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QUrl>("expected");
        QTest::newRow("defaults") << QString() << QString() << QUrl(QStringLiteral("https://login.taobao.com/"));
        QTest::newRow("stand-in") << QStringLiteral("http") << QStringLiteral("127.0.0.1:18080")
                                  << QUrl(QStringLiteral("http://127.0.0.1:18080/"));
        // One reader with the endpoints: anything but http is the secure default.
        QTest::newRow("unknown scheme") << QStringLiteral("ftp") << QStringLiteral("127.0.0.1:18080")
                                        << QUrl(QStringLiteral("https://127.0.0.1:18080/"));
        QTest::newRow("scheme in capitals") << QStringLiteral("HTTP") << QStringLiteral(" 127.0.0.1:18080 ")
                                            << QUrl(QStringLiteral("http://127.0.0.1:18080/"));
    }
    void loginPageAddressComesFromTheSettings() {
        QFETCH(QString, scheme);
        QFETCH(QString, host);
        QFETCH(QUrl, expected);
        SettingsFile settings(m_dir.filePath(QStringLiteral("设置保存文件.ini")).toStdString());
        writeSetting(settings, keys::loginScheme, scheme.toStdString());
        writeSetting(settings, keys::loginHost, host.toStdString());
        QCOMPARE(loginPageUrl(settings), expected);
    }

    void loggedInAddressesAreMarkedInExactCase_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("my_taobao") << QStringLiteral("http://i.taobao.com/my_taobao.htm") << true;
        QTest::newRow("quicklogin") << QStringLiteral("https://login.taobao.com/member/quicklogin.htm") << true;
        QTest::newRow("mark in the query") << QStringLiteral("http://h/jump?to=my_taobao") << true;
        QTest::newRow("upper case") << QStringLiteral("http://i.taobao.com/MY_TAOBAO.htm") << false;
        QTest::newRow("mixed case") << QStringLiteral("http://i.taobao.com/My_Taobao.htm") << false;
        QTest::newRow("QuickLogin") << QStringLiteral("https://login.taobao.com/member/QuickLogin.htm") << false;
        QTest::newRow("login page") << QStringLiteral("https://login.taobao.com/") << false;
        QTest::newRow("hyphen") << QStringLiteral("http://h/my-taobao.htm") << false;
    }
    void loggedInAddressesAreMarkedInExactCase() {
        QFETCH(QString, address);
        QFETCH(bool, loggedIn);
        QCOMPARE(isLoggedInAddress(address), loggedIn);
    }

    // Each control that the search may press writes its own tag into the title;
    // none of them submits or resets anything.
    void secondBrowserPressesTheRightConfirm_data() {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("pressed");  // empty: nothing pressed
        // Each TAG becomes a click handler writing the next tag of the list.
        auto controls = [](QString markup, const QStringList& tags) {
            for (const QString& tag : tags) {
                const qsizetype at = markup.indexOf(QStringLiteral("TAG"));
                markup.replace(at, 3, QStringLiteral("onclick=\"document.title='%1';return false\"").arg(tag));
            }
            return markup;
        };
        const QString none;
        QTest::newRow("submit by name") << controls(QStringLiteral("<input type=submit name=确认 value=OK TAG>"),
                                                    {QStringLiteral("a")})
                                        << QStringLiteral("a");
        QTest::newRow("button by id") << controls(QStringLiteral("<input type=button id=确认 TAG>"),
                                                  {QStringLiteral("b")})
                                      << QStringLiteral("b");
        QTest::newRow("reset by title only")
            << controls(QStringLiteral("<input type=reset title=确认 value=重置 TAG>"), {QStringLiteral("c")})
            << QStringLiteral("c");
        QTest::newRow("type in capitals")
            << controls(QStringLiteral("<input type=SUBMIT title=确认 TAG>"), {QStringLiteral("d")})
            << QStringLiteral("d");
        QTest::newRow("text only on the button")
            << controls(QStringLiteral("<input type=submit value=确认 TAG><button TAG>确认</button>"),
                        {QStringLiteral("x"), QStringLiteral("y")})
            << none;
        QTest::newRow("a text box named so")
            << controls(QStringLiteral("<input type=text name=确认 TAG>"), {QStringLiteral("x")}) << none;
        QTest::newRow("an image input named so")
            << controls(QStringLiteral("<input type=image name=确认 TAG>"), {QStringLiteral("x")}) << none;
        QTest::newRow("name with a trailing space")
            << controls(QStringLiteral("<input type=submit name=\"确认 \" TAG>"), {QStringLiteral("x")}) << none;
        QTest::newRow("first in document order")
            << controls(QStringLiteral("<input type=submit value=确认 TAG><input type=button title=确认 TAG>"
                                       "<input type=submit name=确认 TAG>"),
                        {QStringLiteral("x"), QStringLiteral("first"), QStringLiteral("second")})
            << QStringLiteral("first");
        QTest::newRow("button element when no input qualifies")
            << controls(QStringLiteral("<input type=submit value=确认 TAG><button title=确认 TAG>好</button>"),
                        {QStringLiteral("x"), QStringLiteral("button")})
            << QStringLiteral("button");
        QTest::newRow("inputs before buttons")
            << controls(QStringLiteral("<button name=确认 TAG>确认</button><input type=submit id=确认 TAG>"),
                        {QStringLiteral("button"), QStringLiteral("input")})
            << QStringLiteral("input");
        QTest::newRow("no controls at all") << QStringLiteral("<p>确认</p>") << none;
    }
    void secondBrowserPressesTheRightConfirm() {
        QFETCH(QString, body);
        QFETCH(QString, pressed);
        QSignalSpy checked(m_session, &LoginSession::confirmPageChecked);
        const QString page = QStringLiteral(
                                 "<html><head><meta charset=utf-8><title>none</title></head>"
                                 "<body><form>%1</form></body></html>")
                                 .arg(body);
        m_session->secondBrowser()->setHtml(page, QUrl(QStringLiteral("http://127.0.0.1:9/confirm.htm")));
        QTRY_COMPARE_WITH_TIMEOUT(checked.count(), 1, kWebTimeoutMs);
        QCOMPARE(checked.first().first().toBool(), !pressed.isEmpty());
        const QString title = evalJs(m_session->secondBrowser()->page(), QStringLiteral("document.title")).toString();
        QCOMPARE(title, pressed.isEmpty() ? QStringLiteral("none") : pressed);
    }

    void loginBrowserOpensNoWindows() {
        QSignalSpy operations(m_session, &LoginSession::operationChanged);
        m_session->loginBrowser()->setHtml(QStringLiteral("<html><body>login</body></html>"),
                                           QUrl(QStringLiteral("http://127.0.0.1:9/")));
        QTRY_VERIFY_WITH_TIMEOUT(operations.count() >= 1, kWebTimeoutMs);
        // The page gets a window object at once; a refused window is closed
        // again as soon as the embedder has said no.
        auto* page = m_session->loginBrowser()->page();
        QCOMPARE(evalJs(page, QStringLiteral("window.popup = window.open('http://127.0.0.1:9/x'); !!window.popup")),
                 QVariant(true));
        QTRY_COMPARE_WITH_TIMEOUT(evalJs(page, QStringLiteral("window.popup.closed")), QVariant(true), kWebTimeoutMs);
        QCOMPARE(m_host->findChildren<QWebEngineView*>().size(), 2);
    }

    void profileLivesUnderThePerUserDataLocation() {
        const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
        QVERIFY2(!dataHome.isEmpty(), "tests run with their own XDG_DATA_HOME");
        QVERIFY(LoginProfile::defaultStoragePath().startsWith(dataHome + QLatin1Char('/')));
    }
};

QTEST_MAIN(LoginBrowserTest)
#include "login_browser_test.moc"
