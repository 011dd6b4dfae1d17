#include "net/gui/login_session.h"

#include <QWebEngineHttpRequest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWidget>

#include "net/gui/login_profile.h"
#include "net/marketplace_endpoints.h"
#include "store/settings_file.h"

namespace vartelo {

namespace {

// The login page opens no pop-up windows: a link or script asking for a new
// window gets none, and the login stays in the one browser the program watches.
class PopupRefusingPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
};

QWebEngineView* makeBrowser(QWidget* host, QWebEnginePage* page, const QString& name, const QRect& place) {
    auto* view = new QWebEngineView(host);
    view->setObjectName(name);
    page->setParent(view);
    view->setPage(page);
    view->setGeometry(place);
    return view;
}

}  // namespace

QUrl loginPageUrl(const SettingsFile& settings) {
    // The endpoints' reader: the browser and the engine agree on scheme and host.
    return QUrl(QString::fromStdString(loginPageUrl(readMarketHosts(settings))));
}

bool isLoggedInAddress(const QString& address) {
    return address.contains(QStringLiteral("quicklogin"), Qt::CaseSensitive) ||
           address.contains(QStringLiteral("my_taobao"), Qt::CaseSensitive);
}

QString confirmClickScript() {
    // Attributes, not properties: a form's named children must not stand in
    // for an element's own name. The type property is already normalised by
    // the browser (lower case, unknown types read "text").
    return QStringLiteral(R"JS((function () {
    if (!document || !document.documentElement) return false;
    var mark = '确认';
    var kinds = ['button', 'submit', 'reset'];
    function find(elements) {
        for (var i = 0; i < elements.length; ++i) {
            var e = elements[i];
            if (kinds.indexOf(String(e.type).toLowerCase()) < 0) continue;
            if (e.getAttribute('name') === mark || e.getAttribute('id') === mark ||
                e.getAttribute('title') === mark)
                return e;
        }
        return null;
    }
    var target = find(document.getElementsByTagName('input')) || find(document.getElementsByTagName('button'));
    if (!target) return false;
    target.click();
    return true;
})())JS");
}

LoginSession::LoginSession(QWidget* host, LoginProfile& profile, QUrl loginPage)
    : QObject(host), m_profile(profile), m_loginPage(std::move(loginPage)) {
    m_loginBrowser = makeBrowser(host, new PopupRefusingPage(profile.profile()), QStringLiteral("互联网浏览器1"),
                                 kLoginBrowserPlace);
    m_secondBrowser =
        makeBrowser(host, new QWebEnginePage(profile.profile()), QStringLiteral("互联网浏览器2"), kSecondBrowserPlace);
    connect(m_loginBrowser, &QWebEngineView::loadFinished, this, [this](bool) { recogniseLogin(); });
    connect(m_secondBrowser, &QWebEngineView::loadFinished, this, [this](bool) { confirmPageClick(); });
}

LoginSession::~LoginSession() {
    // The pages go before the profile does; the host may outlive the session.
    delete m_loginBrowser.data();
    delete m_secondBrowser.data();
}

QWebEngineView* LoginSession::loginBrowser() const {
    return m_loginBrowser;
}

QWebEngineView* LoginSession::secondBrowser() const {
    return m_secondBrowser;
}

void LoginSession::navigateToLoginPage() {
    m_loginBrowser->load(m_loginPage);
}

void LoginSession::showLoginBrowser() {
    // One navigation that bypasses the cache does what "navigate, then reload"
    // means: the login page fresh from the marketplace. A reload issued right
    // after a navigation would cancel it and reload the page shown before.
    QWebEngineHttpRequest request(m_loginPage);
    request.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setHeader(QByteArrayLiteral("Pragma"), QByteArrayLiteral("no-cache"));
    m_loginBrowser->load(request);
    const QWidget* window = m_loginBrowser->window();
    m_loginBrowser->setGeometry(kShownLeft, kShownTop, window->width() + kShownExtraWidth,
                                window->height() + kShownExtraHeight);
    m_loginBrowser->show();
    m_loginBrowser->raise();
}

void LoginSession::navigateSecondBrowser() {
    m_secondBrowser->load(m_loginPage);
}

void LoginSession::reloadLoginBrowser() {
    m_loginBrowser->reload();
}

void LoginSession::reloadBoth() {
    m_loginBrowser->reload();
    m_secondBrowser->reload();
}

void LoginSession::recogniseLogin() {
    Q_EMIT operationChanged(QStringLiteral("初始化完毕！"));
    if (!isLoggedInAddress(m_loginBrowser->url().toString(QUrl::FullyEncoded))) return;
    m_loginBrowser->hide();
    const bool firstTime = !m_profile.sessionStarted();
    m_profile.setSessionStarted();
    Q_EMIT loginRecognised(firstTime);
}

void LoginSession::confirmPageClick() {
    // The isolated world keeps the page's own scripts from redefining what the
    // search relies on; the click still reaches the page's handlers.
    QPointer<LoginSession> self(this);
    m_secondBrowser->page()->runJavaScript(confirmClickScript(), QWebEngineScript::ApplicationWorld,
                                           [self](const QVariant& result) {
                                               if (self) Q_EMIT self->confirmPageChecked(result.toBool());
                                           });
}

}  // namespace vartelo
