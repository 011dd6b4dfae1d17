#pragma once
// LoginSession: the two embedded browsers of a main window. The login browser
// 互联网浏览器1 is where the seller logs in; every navigation it completes is
// checked for a logged-in address, and the main window is told so that it can
// start monitoring. The second browser 互联网浏览器2 is never shown: it follows
// the login to the login page and presses any "确认" button it is shown there.
//
// The session never sees the password and keeps no cookie of its own: the
// browsers use the run's LoginProfile, whose cookies the engine shares.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

class QWebEngineView;
class QWidget;

namespace vartelo {

class LoginProfile;
class SettingsFile;

// The login page as the endpoints read it from the settings file: 登录主机
// behind 登录页协议, which is https unless it says http.
QUrl loginPageUrl(const SettingsFile& settings);

// A logged-in address holds "quicklogin" or "my_taobao", in exactly this case.
bool isLoggedInAddress(const QString& address);

// Runs in the page's document: the first input of type button, submit or reset
// whose name, id or title is "确认", else the first such button element, is
// clicked. Yields whether anything was clicked.
QString confirmClickScript();

class LoginSession : public QObject {
    Q_OBJECT
public:
    // Right of the window's width, out of view, until the login is shown.
    static constexpr QRect kLoginBrowserPlace{832, 184, 208, 216};
    static constexpr QRect kSecondBrowserPlace{904, 464, 176, 176};
    // The login browser covers the window with its left 400 pixels hanging off
    // the window's left edge, and 30 pixels below its bottom.
    static constexpr int kShownLeft = -400;
    static constexpr int kShownTop = 8;
    static constexpr int kShownExtraWidth = 400;
    static constexpr int kShownExtraHeight = 30;

    // The browsers become children of host (the main window's client area) and
    // are destroyed with the session. The profile must outlive the session.
    LoginSession(QWidget* host, LoginProfile& profile, QUrl loginPage);
    ~LoginSession() override;

    QWebEngineView* loginBrowser() const;
    QWebEngineView* secondBrowser() const;
    const QUrl& loginPage() const { return m_loginPage; }

    // Sends the login browser to the login page, still out of view.
    void navigateToLoginPage();
    // Brings the login page into view over the window for the seller.
    void showLoginBrowser();
    // The second browser goes to the login page (a step of the login reaction).
    void navigateSecondBrowser();
    // Timer 更新Cookie: keeps the marketplace session in use.
    void reloadLoginBrowser();
    // Menu 刷新登录 / 再刷新: the login browser, then the second browser.
    void reloadBoth();

Q_SIGNALS:
    // Pane 3 of the status bar shows this text.
    void operationChanged(const QString& text);
    // The login browser landed on a logged-in address and has been hidden.
    // firstTime: the first recognised login of the run.
    void loginRecognised(bool firstTime);
    // The second browser's page was searched for "确认"; clicked tells whether
    // a button was pressed.
    void confirmPageChecked(bool clicked);

private:
    void recogniseLogin();
    void confirmPageClick();

    LoginProfile& m_profile;
    QUrl m_loginPage;
    QPointer<QWebEngineView> m_loginBrowser;
    QPointer<QWebEngineView> m_secondBrowser;
};

}  // namespace vartelo
