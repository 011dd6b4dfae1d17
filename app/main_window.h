#pragma once
// MainWindow: the button row, the tab control 高级选择夹1 with its four pages, the
// status bar 状态条1, the window's timers, the notification-area icon with its
// menu 托盘菜单, and the menu bar's 刷新. Controls sit at fixed places and carry
// their control names as objectName.
//
// Closing or minimising only hides the window in the notification area. The
// window is created, and created anew after the offline hosting window, by
// Application, which then runs runCreationSequence.

#include <QMainWindow>
#include <QRect>
#include <QUrl>
#include <array>
#include <functional>

#include "delivery/gui/delivery_window.h"
#include "health/gui/health_window.h"

class QAbstractItemView;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace vartelo {

struct AppContext;
class CataloguePage;
class HeldPage;
class HealthLogPage;
class HealthPresenter;
namespace stats {
class SalesPage;
}
class LoginSession;
class MonitorSettingsPage;
class MonitoringController;
class RatingController;
class RecordsPage;
class RowColourRegistry;

class MainWindow : public QMainWindow, public DeliveryWindow, public HealthWindow {
    Q_OBJECT
public:
    static constexpr int kWidth = 818;
    static constexpr int kHeight = 614;
    // What the button row and the tab control need (the tab control ends at
    // 8 + 504 below 40); the client area never gets smaller, it scrolls.
    static constexpr int kClientWidth = 810;
    static constexpr int kClientHeight = 548;
    // Out of view, right of the window's width: the embedded browsers until the
    // login shows the first one.
    static constexpr QRect kLoginBrowserPlace{832, 184, 208, 216};
    static constexpr QRect kSecondBrowserPlace{904, 464, 176, 176};
    static constexpr QRect kCountdownBoxPlace{832, 8, 80, 24};
    static constexpr QRect kTakeCardButtonPlace{832, 40, 85, 26};

    enum Page {
        SettingsPage = 0,
        RecordsPageIndex = 1,
        CataloguePageIndex = 2,
        OfflinePage = 3,
        HealthLogPageIndex = 4
    };

    // openUrl opens an address in the user's default browser (tests observe it).
    MainWindow(AppContext& context, RowColourRegistry& rowColours, std::function<void(const QUrl&)> openUrl,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The work of every creation of the window. False when the messenger client
    // is missing: the user has been told and the program must end (exit code 0).
    bool runCreationSequence();

    // Reloads the monitored items, the stock page's item choice and the records grid.
    void refreshLists() override;
    // One tick of 时钟1.
    void countdownStep();
    // Visible, restored, centred on the primary screen, focused.
    void showMainWindow();
    void selectPage(int index);
    // The icon in the notification area, with the window title as tip.
    void putTrayIcon();
    // Stops every timer of the window; the window is about to be destroyed.
    void stopTimers();

    // Writers on other threads reach these through a queued QMetaObject::invokeMethod.
    Q_INVOKABLE void setPaneText(int index, const QString& text) override;
    // The countdown starts again at the scan interval (编辑框2 into 编辑框4).
    Q_INVOKABLE void restartCountdown() override;
    // 超级按钮4 ("设置"); the login calls it at each recognised login.
    void applyScanInterval();
    MonitoringController* monitoring() const { return m_monitoring; }
    // The login and second browsers; null when the run has no browser profile.
    LoginSession* loginSession() const { return m_login; }
    // The automatic rating as the settings file holds it; the login runs it at
    // each recognised login.
    void setUpRatingAtLogin();
    RatingController* rating() const { return m_rating; }

    QLabel* statusPane(int index) const { return m_panes.at(static_cast<std::size_t>(index)); }
    QTabWidget* tabs() const { return m_tabs; }
    // The area the button row, the tab control and the out-of-view controls
    // stand in (inside the window's scroll area).
    QWidget* clientArea() const { return m_client; }
    // No larger than the screen's free area, frame included; kept as the size
    // a restore gives back.
    void fitToScreen();
    MonitorSettingsPage* settingsPage() const { return m_settingsPage; }
    RecordsPage* recordsPage() const { return m_recordsPage; }
    CataloguePage* cataloguePage() const { return m_cataloguePage; }
    QLineEdit* countdownBox() const { return m_countdownBox; }
    QTimer* deliveryTimer() const override { return m_deliveryTimer; }    // 自动发货时钟
    QTimer* countdownTimer() const override { return m_countdownTimer; }  // 时钟1
    QTimer* cookieTimer() const { return m_cookieTimer; }                 // 更新Cookie
    QTimer* ratingTimer() const { return m_ratingTimer; }                 // 自动评价时钟
    QSystemTrayIcon* trayIcon() const override { return m_tray; }
    QMenu* trayMenu() const { return m_trayMenu; }
    HealthPresenter* healthPresenter() const { return m_healthPresenter; }
    HealthLogPage* healthLogPage() const { return m_healthLogPage; }
    stats::SalesPage* salesPage() const { return m_salesPage; }
    HeldPage* heldPage() const { return m_heldPage; }

    // What monitoring and the delivery reports use (main_window_health.cpp).
    QWidget* windowWidget() override { return this; }
    QPushButton* monitorButton() override;
    QLineEdit* scanIntervalBox() override;
    QCheckBox* autoDeliverySwitch() override;
    void showSettingsPage() override { selectPage(SettingsPage); }
    void showOperation(const QString& text) override;
    // What the health display uses.
    bool isMonitoring() const override;
    QString trayTitle() const override { return windowTitle(); }
    QIcon normalTrayIcon() const override;
    void reloadLoginBrowser() override;
    void showLoginBrowser() override;

Q_SIGNALS:
    // 退出软件: the program ends through Application's end routine.
    void quitRequested();
    // 按钮4: the offline hosting window takes this window's place.
    void offlineHostingRequested();
    // A balloon of the window's own (not a problem's) was shown.
    void trayBalloonShown(const QString& title, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildButtonRow(QWidget* client);
    void buildPages(QWidget* client);
    void buildOutOfViewControls(QWidget* client);
    void buildStatusBar();
    void buildTimers();
    void buildMenus();
    void buildTray();
    void connectPageButtons();
    void connectMonitoring();
    void buildHealth();
    void buildHeldPage();
    void noteMonitoringStarted();
    void noteLoginRecognised();
    void applyHealthToTray();

    // Creation steps.
    void compileOrderPatterns();
    void navigateLoginBrowser();
    void registerListColours();
    bool checkMessengerClient();
    void loadSenderAccount();

    // Hooks for the parts built elsewhere; each is wired by the code that owns the
    // behaviour (login browsers, monitoring, rating).
    void createBrowsers();
    void toggleMonitoring();
    void startDeliveryCycle();
    void reloadLoginPage();
    void reloadBrowsers();
    void rateNextOrder();

    // The reaction to a recognised login, after the browser has been hidden.
    void onLoginRecognised(bool firstTime);

    void onTrayActivated(int reason);
    void hideToTray();
    void showTrayBalloon(const QString& title, const QString& text);
    void showLoginPageIfLoggedOut();

    AppContext& m_context;
    RowColourRegistry& m_rowColours;
    std::function<void(const QUrl&)> m_openUrl;

    QWidget* m_client = nullptr;
    QTabWidget* m_tabs = nullptr;
    MonitorSettingsPage* m_settingsPage = nullptr;
    RecordsPage* m_recordsPage = nullptr;
    CataloguePage* m_cataloguePage = nullptr;
    QLineEdit* m_countdownBox = nullptr;
    std::array<QLabel*, 6> m_panes{};
    QTimer* m_deliveryTimer = nullptr;
    QTimer* m_countdownTimer = nullptr;
    QTimer* m_cookieTimer = nullptr;
    QTimer* m_ratingTimer = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_trayMenu = nullptr;
    MonitoringController* m_monitoring = nullptr;
    LoginSession* m_login = nullptr;
    // Set by 按钮5's stop, cleared by its next start.
    bool m_stoppedBySeller = false;
    RatingController* m_rating = nullptr;
    HealthPresenter* m_healthPresenter = nullptr;
    HealthLogPage* m_healthLogPage = nullptr;
    stats::SalesPage* m_salesPage = nullptr;
    HeldPage* m_heldPage = nullptr;  // 订单待处理
    // The size of the window while neither maximised nor minimised, which a
    // restore from the tray gives back; and the one before it.
    QSize m_normalSize{kWidth, kHeight};
    QSize m_previousNormalSize;
    bool m_fittedWhenShown = false;
    // The first close to the tray says the program keeps running.
    bool m_closedToTrayBefore = false;
};

// What 按钮4 asks while monitoring is on.
QString offlineHostingQuestion();

// The integer value of a text as the countdown reads it: optional blanks, an
// optional sign, decimal digits; 0 when it does not start with a number.
long long countdownValue(const QString& text);

}  // namespace vartelo
