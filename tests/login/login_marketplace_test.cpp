// The login against the stand-in marketplace: a session that is still valid, a
// login through the form, a second login, the confirm pages of the second
// browser, the session reaching the engine's requests and back, and a restart
// on the same profile.

#include <QApplication>
#include <QFileInfo>
#include <QNetworkCookie>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <cstdio>
#include <memory>
#include <optional>

#include "net/gui/login_profile.h"
#include "net/gui/login_session.h"
#include "net/http_engine.h"
#include "net/system_cookie_store.h"
#include "tests/login/web_wait.h"
#include "tools/market-sim/sim_process.h"

using namespace vartelo;
using vartelo::marketsim::SimProcess;
using vartelo::testing::evalJs;
using vartelo::testing::kWebTimeoutMs;

namespace {

constexpr const char* kFirstRunOption = "--first-run";

QUrl toUrl(const std::string& address) {
    return QUrl(QString::fromStdString(address));
}

// One run of the program as far as the login is concerned: the cookie store
// and the engine on it, the run's browser profile, and a window's browsers.
struct ProgramRun {
    ProgramRun(const QString& profileDir, const QUrl& loginPage)
        : engine(&cookies), profile(&cookies, profileDir), host(std::make_unique<QWidget>()) {
        host->resize(818, 614);
        session = new LoginSession(host.get(), profile, loginPage);
        QObject::connect(session, &LoginSession::operationChanged, host.get(),
                         [this](const QString& text) { operations << text; });
        QObject::connect(session, &LoginSession::loginRecognised, host.get(),
                         [this](bool firstTime) { logins << firstTime; });
        QObject::connect(session, &LoginSession::confirmPageChecked, host.get(),
                         [this](bool clicked) { checks << clicked; });
        host->show();
    }
    ~ProgramRun() { host.reset(); }  // the pages go before their profile

    std::optional<std::string> storedValue(const std::string& name) const {
        return cookies.valueFor("127.0.0.1", name);
    }

    SystemCookieStore cookies;
    HttpEngine engine;
    LoginProfile profile;
    std::unique_ptr<QWidget> host;
    LoginSession* session = nullptr;
    QStringList operations;
    QList<bool> logins;
    QList<bool> checks;
};

// The Cookie header of the last request the marketplace logged for a path.
std::optional<std::string> lastCookieFor(const SimProcess& sim, const std::string& path) {
    std::optional<std::string> cookie;
    for (const auto& request : sim.requests()) {
        if (request.value("path", std::string()) == path) cookie = request.value("cookie", std::string());
    }
    return cookie;
}

bool hasPair(const std::string& cookieHeader, const std::string& name, const std::string& value) {
    const std::string pair = name + "=" + value;
    std::size_t at = 0;
    while ((at = cookieHeader.find(pair, at)) != std::string::npos) {
        const bool starts = at == 0 || cookieHeader.compare(at - 2, 2, "; ") == 0;
        const std::size_t end = at + pair.size();
        if (starts && (end == cookieHeader.size() || cookieHeader[end] == ';')) return true;
        at = end;
    }
    return false;
}

// The seller types into the login form and presses the button.
void submitLoginForm(LoginSession& session) {
    evalJs(session.loginBrowser()->page(),
           QStringLiteral("document.getElementsByName('TPL_username')[0].value = 'seller';"
                          "document.getElementsByName('TPL_password')[0].value = 'secret';"
                          "document.getElementById('J_SubmitStatic').click(); true"));
}

}  // namespace

class LoginMarketplaceTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;

    QString profileDir() const { return m_dir->filePath(QStringLiteral("browser")); }

    // Start-up's navigation, then wait until it has completed.
    static void startUp(ProgramRun& run) {
        const auto before = run.operations.size();
        run.session->navigateToLoginPage();
        QTRY_VERIFY_WITH_TIMEOUT(run.operations.size() > before, kWebTimeoutMs);
    }

    // A login through the form, from the login page shown to the seller.
    static void logInThroughTheForm(ProgramRun& run) {
        const auto before = run.operations.size();
        run.session->showLoginBrowser();
        QTRY_VERIFY_WITH_TIMEOUT(run.operations.size() > before, kWebTimeoutMs);
        QVERIFY(run.session->loginBrowser()->isVisible());
        QCOMPARE(run.logins.size(), 0);
        submitLoginForm(*run.session);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<QTemporaryDir>(); }
    void cleanup() { m_dir.reset(); }

    void stillValidSessionIsRecognisedAtStartUp() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        startUp(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);
        QCOMPARE(run.logins.first(), true);
        QCOMPARE(run.operations.last(), QStringLiteral("初始化完毕！"));
        QVERIFY(run.session->loginBrowser()->isHidden());
        QVERIFY(run.session->loginBrowser()->url().path().contains(QStringLiteral("my_taobao")));
        QVERIFY(run.profile.sessionStarted());
    }

    void loginThroughTheFormStartsTheSessionForTheEngine() {
        SimProcess sim;
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        startUp(run);
        QCOMPARE(run.logins.size(), 0);
        QCOMPARE(run.session->loginBrowser()->url(), toUrl(sim.url("/")));

        logInThroughTheForm(run);
        QCOMPARE(run.logins.first(), true);
        QVERIFY(run.session->loginBrowser()->isHidden());

        // The session the browser shows the marketplace is the one the engine sends.
        const std::optional<std::string> browserCookie = lastCookieFor(sim, "/my_taobao.htm");
        QVERIFY(browserCookie && !browserCookie->empty());
        QTRY_VERIFY_WITH_TIMEOUT(run.storedValue("cookie2").has_value(), kWebTimeoutMs);
        const std::string session = *run.storedValue("cookie2");
        QVERIFY(hasPair(*browserCookie, "cookie2", session));

        const std::string page = run.engine.httpRequest({.url = sim.url("/user/order_list_new.htm")});
        QVERIFY(!page.empty());
        QVERIFY2(page.find("J_StaticForm") == std::string::npos, "the pending list, not the login page");
        const std::optional<std::string> engineCookie = lastCookieFor(sim, "/user/order_list_new.htm");
        QVERIFY(engineCookie);
        QVERIFY2(hasPair(*engineCookie, "cookie2", session), engineCookie->c_str());
    }

    void secondLoginOfTheRunIsNotTheFirst() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        startUp(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);

        // 更新Cookie's reload lands on the logged-in page again.
        run.session->reloadLoginBrowser();
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 2, kWebTimeoutMs);
        QCOMPARE(run.logins, (QList<bool>{true, false}));

        // So does showing the login page to a seller who is still logged in.
        run.session->showLoginBrowser();
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 3, kWebTimeoutMs);
        QCOMPARE(run.logins.last(), false);
        QVERIFY(run.session->loginBrowser()->isHidden());
    }

    void markInOtherCapitalsIsNotALogin() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        startUp(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);

        auto visit = [&run, &sim](const std::string& path) {
            const auto before = run.operations.size();
            run.session->loginBrowser()->load(toUrl(sim.url(path)));
            return QTest::qWaitFor([&] { return run.operations.size() > before; }, kWebTimeoutMs);
        };
        QVERIFY(visit("/MY_TAOBAO.htm"));
        QCOMPARE(run.operations.last(), QStringLiteral("初始化完毕！"));
        QCOMPARE(run.logins.size(), 1);
        // The same session on the address in its own case is a login.
        QVERIFY(visit("/my_taobao.htm"));
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 2, kWebTimeoutMs);
    }

    void secondBrowserPressesConfirmOnlyWhereItIsNamed() {
        SimProcess sim;
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        QCOMPARE(sim.confirmClicks(), 0);

        // Found by its title alone: pressed, and the answer page has nothing to press.
        run.session->secondBrowser()->load(toUrl(sim.url("/__sim/page/confirm-title")));
        QTRY_COMPARE_WITH_TIMEOUT(run.checks.size(), 2, kWebTimeoutMs);
        QCOMPARE(run.checks, (QList<bool>{true, false}));
        QCOMPARE(sim.confirmClicks(), 1);

        // Only showing the text: left alone.
        run.session->secondBrowser()->load(toUrl(sim.url("/__sim/page/confirm-text")));
        QTRY_COMPARE_WITH_TIMEOUT(run.checks.size(), 3, kWebTimeoutMs);
        QCOMPARE(run.checks.last(), false);
        QCOMPARE(sim.confirmClicks(), 1);
    }

    void secondBrowserFollowsTheLogin() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        startUp(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);

        // The logged-in seller's page carries a "确认" submit named so.
        run.session->navigateSecondBrowser();
        QTRY_COMPARE_WITH_TIMEOUT(run.checks.size(), 2, kWebTimeoutMs);
        QCOMPARE(run.checks.first(), true);
        QCOMPARE(sim.confirmClicks(), 1);

        // 刷新登录: both browsers reload; the second one's answer page has no button.
        const auto logins = run.logins.size();
        run.session->reloadBoth();
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), logins + 1, kWebTimeoutMs);
        QTRY_COMPARE_WITH_TIMEOUT(run.checks.size(), 3, kWebTimeoutMs);
    }

    void cookieStoredByTheEngineReachesTheBrowser() {
        SimProcess sim;
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        QSignalSpy browserCookies(run.profile.profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);

        // A session that the engine received and stored, as from a Set-Cookie.
        const auto [cookie2, token] = sim.openSession();
        QVERIFY(run.cookies.storeReceived("127.0.0.1", "cookie2", cookie2 + "; Path=/; HttpOnly"));
        QVERIFY(run.cookies.storeReceived("127.0.0.1", "_tb_token_", token + "; Path=/"));
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (const auto& args : browserCookies) {
                    if (args.first().value<QNetworkCookie>().name() == "cookie2") return true;
                }
                return false;
            }(),
            kWebTimeoutMs);

        // The browser now opens the login page already logged in.
        startUp(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);
        const std::optional<std::string> browserCookie = lastCookieFor(sim, "/");
        QVERIFY(browserCookie);
        QVERIFY(hasPair(*browserCookie, "cookie2", cookie2));
        QVERIFY(hasPair(*browserCookie, "_tb_token_", token));
    }

    void cookieRemovedInTheBrowserLeavesTheStore() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        ProgramRun run(profileDir(), toUrl(sim.url("/")));
        startUp(run);
        QTRY_COMPARE_WITH_TIMEOUT(run.logins.size(), 1, kWebTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(run.storedValue("_tb_token_").has_value(), kWebTimeoutMs);

        evalJs(run.session->loginBrowser()->page(),
               QStringLiteral("document.cookie = '_tb_token_=; expires=Thu, 01 Jan 1970 00:00:00 GMT; path=/'; true"));
        QTRY_VERIFY_WITH_TIMEOUT(!run.storedValue("_tb_token_").has_value(), kWebTimeoutMs);
        QVERIFY(run.storedValue("cookie2").has_value());
    }

    void sessionSurvivesARestartOnTheSameProfile() {
        SimProcess sim;
        QVERIFY(sim.started());

        // The first run is a program of its own that logs in through the form and ends.
        QProcess first;
        first.setProcessChannelMode(QProcess::SeparateChannels);
        first.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLatin1(kFirstRunOption), profileDir(), QString::fromStdString(sim.url("/"))});
        QVERIFY(first.waitForFinished(3 * kWebTimeoutMs));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        const std::string session = first.readAllStandardOutput().trimmed().toStdString();
        QVERIFY(!session.empty());

        const QFileInfo remembered(profileDir() + QStringLiteral("/remembered-cookies.json"));
        QVERIFY(remembered.exists());
        QCOMPARE(remembered.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::Permissions());

        ProgramRun second(profileDir(), toUrl(sim.url("/")));
        // Before the browser has loaded anything, the engine already has the session.
        QCOMPARE(second.storedValue("cookie2"), std::optional<std::string>(session));
        second.engine.httpRequest({.url = sim.url("/user/order_list_new.htm")});
        const std::optional<std::string> engineCookie = lastCookieFor(sim, "/user/order_list_new.htm");
        QVERIFY(engineCookie && hasPair(*engineCookie, "cookie2", session));

        // And the browser, which kept it too, lands on the logged-in page.
        startUp(second);
        QTRY_COMPARE_WITH_TIMEOUT(second.logins.size(), 1, kWebTimeoutMs);
        QCOMPARE(second.logins.first(), true);
        const std::optional<std::string> browserCookie = lastCookieFor(sim, "/");
        QVERIFY(browserCookie && hasPair(*browserCookie, "cookie2", session));
    }
};

// The first run of the restart test: log in through the form, print the
// session the store holds and end as the program does.
int runFirstRun(const QString& profileDir, const QUrl& loginPage) {
    auto run = std::make_unique<ProgramRun>(profileDir, loginPage);
    auto waitFor = [](auto condition) { return QTest::qWaitFor(condition, kWebTimeoutMs); };
    run->session->navigateToLoginPage();
    if (!waitFor([&] { return run->operations.size() >= 1; })) return 1;
    run->session->showLoginBrowser();
    if (!waitFor([&] { return run->operations.size() >= 2; })) return 1;
    submitLoginForm(*run->session);
    if (!waitFor([&] { return run->logins.size() == 1 && run->storedValue("cookie2").has_value(); })) return 1;
    const std::string session = *run->storedValue("cookie2");
    run.reset();
    std::printf("%s\n", session.c_str());
    return 0;
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], kFirstRunOption) == 0) {
        return runFirstRun(QString::fromLocal8Bit(argv[2]), QUrl(QString::fromLocal8Bit(argv[3])));
    }
    LoginMarketplaceTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "login_marketplace_test.moc"
