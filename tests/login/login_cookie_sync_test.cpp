// The profile's cookies and SystemCookieStore in step: cookies of every shape
// that the engine stores come back from the browser exactly as they went in
// (no second copy under a widened domain), a value the page changes replaces
// the stored one, and the cookies remembered by one run reach the next run's
// store before the browser has loaded anything.

#include <QNetworkCookie>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <ctime>
#include <memory>

#include "net/gui/login_profile.h"
#include "net/gui/login_session.h"
#include "net/system_cookie_store.h"
#include "tests/login/web_wait.h"
#include "tools/market-sim/sim_process.h"

using namespace vartelo;
using vartelo::marketsim::SimProcess;
using vartelo::testing::evalJs;
using vartelo::testing::kWebTimeoutMs;

namespace {

bool browserReported(const QSignalSpy& spy, const QByteArray& name, const QByteArray& value) {
    for (const auto& args : spy) {
        const auto cookie = args.first().value<QNetworkCookie>();
        if (cookie.name() == name && cookie.value() == value) return true;
    }
    return false;
}

std::vector<Cookie> named(const SystemCookieStore& store, const std::string& name) {
    std::vector<Cookie> found;
    for (const Cookie& cookie : store.list()) {
        if (cookie.name == name) found.push_back(cookie);
    }
    return found;
}

}  // namespace

class LoginCookieSyncTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SystemCookieStore> m_store;
    std::unique_ptr<LoginProfile> m_profile;
    // The profile's cookie store comes to life with its first page.
    std::unique_ptr<QWidget> m_host;
    LoginSession* m_session = nullptr;

    void openBrowsers(const QUrl& loginPage = QUrl(QStringLiteral("http://127.0.0.1:9/"))) {
        m_host = std::make_unique<QWidget>();
        m_session = new LoginSession(m_host.get(), *m_profile, loginPage);
        m_host->show();
    }

    QString profileDir() const { return m_dir->filePath(QStringLiteral("browser")); }

private Q_SLOTS:
    void init() {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<SystemCookieStore>();
        m_profile = std::make_unique<LoginProfile>(m_store.get(), profileDir());
        openBrowsers();
    }
    void cleanup() {
        m_host.reset();
        m_profile.reset();
        m_store.reset();
        m_dir.reset();
    }

    void engineCookiesComeBackUnchanged_data() {
        const std::time_t inAMonth = std::time(nullptr) + 30 * 24 * 3600;
        char expires[64];
        std::strftime(expires, sizeof expires, "%a, %d %b %Y %H:%M:%S GMT", std::gmtime(&inAMonth));

        QTest::addColumn<QByteArray>("host");
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QByteArray>("data");
        const QByteArray shop("shop.example.test");
        QTest::newRow("one host") << shop << QByteArray("t1") << QByteArray("v1; Path=/");
        QTest::newRow("whole domain") << shop << QByteArray("t2") << QByteArray("v2; Domain=.example.test; Path=/");
        QTest::newRow("secure, script-proof") << shop << QByteArray("t3") << QByteArray("v3; Path=/; Secure; HttpOnly");
        QTest::newRow("deeper path") << shop << QByteArray("t4") << QByteArray("v4; Path=/member");
        QTest::newRow("kept until a date") << shop << QByteArray("t5") << QByteArray("v5; Path=/; Expires=") + expires;
    }
    void engineCookiesComeBackUnchanged() {
        QFETCH(QByteArray, host);
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, data);
        QSignalSpy added(m_profile->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
        QVERIFY(m_store->storeReceived(host.toStdString(), name.toStdString(), data.toStdString()));
        const std::vector<Cookie> stored = named(*m_store, name.toStdString());
        QCOMPARE(stored.size(), std::size_t(1));
        const QByteArray value = QByteArray::fromStdString(stored.front().value);

        QTRY_VERIFY_WITH_TIMEOUT(browserReported(added, name, value), kWebTimeoutMs);
        QCOMPARE(added.size(), 1);
        // The browser's report went back into the store without making a second cookie.
        QCoreApplication::processEvents();
        const std::vector<Cookie> after = named(*m_store, name.toStdString());
        QCOMPARE(after.size(), std::size_t(1));
        QVERIFY(after.front() == stored.front());
    }

    void pageChangingACookieReplacesItInTheStore() {
        SimProcess sim({"--auto-login"});
        QVERIFY(sim.started());
        openBrowsers(QUrl(QString::fromStdString(sim.url("/"))));
        LoginSession& session = *m_session;
        QSignalSpy logins(&session, &LoginSession::loginRecognised);
        session.navigateToLoginPage();
        QTRY_COMPARE_WITH_TIMEOUT(logins.size(), 1, kWebTimeoutMs);
        QTRY_VERIFY_WITH_TIMEOUT(m_store->valueFor("127.0.0.1", "_tb_token_").has_value(), kWebTimeoutMs);

        // The browser reports the change as the old cookie removed and the new
        // one added; the store must end with the new one, not with none.
        evalJs(session.loginBrowser()->page(), QStringLiteral("document.cookie = '_tb_token_=renewed; path=/'; true"));
        QTRY_COMPARE_WITH_TIMEOUT(m_store->valueFor("127.0.0.1", "_tb_token_"), std::optional<std::string>("renewed"),
                                  kWebTimeoutMs);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(m_store->valueFor("127.0.0.1", "_tb_token_"), std::optional<std::string>("renewed"));
    }

    void rememberedCookiesReachTheStoreAtStart() {
        QVERIFY(m_store->storeReceived("shop.example.test", "kept", "yes; Path=/; HttpOnly"));
        QSignalSpy added(m_profile->profile()->cookieStore(), &QWebEngineCookieStore::cookieAdded);
        QTRY_VERIFY_WITH_TIMEOUT(browserReported(added, "kept", "yes"), kWebTimeoutMs);
        m_host.reset();
        m_profile.reset();

        // A new run: an empty store, the same profile.
        SystemCookieStore fresh;
        LoginProfile again(&fresh, profileDir());
        QCOMPARE(fresh.valueFor("shop.example.test", "kept"), std::optional<std::string>("yes"));
    }
};

QTEST_MAIN(LoginCookieSyncTest)
#include "login_cookie_sync_test.moc"
