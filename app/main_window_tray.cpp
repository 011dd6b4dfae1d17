// Hiding into the notification area, the icon, its menu 托盘菜单, and showing
// the window again.

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindowStateChangeEvent>
#include <algorithm>

#include "app/app_icon.h"
#include "app/main_window.h"
#include "health/gui/health_presenter.h"

namespace vartelo {

void MainWindow::buildTray() {
    m_tray = new QSystemTrayIcon(this);
    m_tray->setObjectName(QStringLiteral("托盘图标"));

    // A menu of the window that never appears in its menu bar.
    m_trayMenu = new QMenu(this);
    m_trayMenu->setObjectName(QStringLiteral("托盘菜单"));
    auto entry = [this](const QString& name, auto&& action) {
        QAction* a = m_trayMenu->addAction(name);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, action);
    };
    entry(QStringLiteral("显示\\隐藏界面"), [this] { showMainWindow(); });
    entry(QStringLiteral("监控设置"), [this] {
        showMainWindow();
        selectPage(SettingsPage);
    });
    entry(QStringLiteral("发货记录"), [this] {
        showMainWindow();
        selectPage(RecordsPageIndex);
    });
    entry(QStringLiteral("卡密管理"), [this] {
        showMainWindow();
        selectPage(CataloguePageIndex);
    });
    entry(QStringLiteral("退出软件"), [this] { Q_EMIT quitRequested(); });
    m_tray->setContextMenu(m_trayMenu);

    connect(m_tray, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { onTrayActivated(static_cast<int>(reason)); });
    // A balloon about the lost login is clicked to log in again.
    connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
        showMainWindow();
        showLoginPageIfLoggedOut();
    });
}

void MainWindow::showLoginPageIfLoggedOut() {
    if (m_healthPresenter && m_healthPresenter->loginLost()) showLoginBrowser();
}

void MainWindow::showTrayBalloon(const QString& title, const QString& text) {
    if (QSystemTrayIcon::supportsMessages()) m_tray->showMessage(title, text, QSystemTrayIcon::Information, 10000);
    Q_EMIT trayBalloonShown(title, text);
}

void MainWindow::putTrayIcon() {
    m_tray->setIcon(programIcon());
    m_tray->setToolTip(windowTitle());
    applyHealthToTray();
    // Without a notification area the window still hides; the program goes on
    // running and a second start brings the window back.
    if (QSystemTrayIcon::isSystemTrayAvailable()) m_tray->show();
}

void MainWindow::onTrayActivated(int reason) {
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
        case QSystemTrayIcon::Trigger:
        // The releases of a double click are left clicks; some platforms report the
        // second one only as the double click.
        case QSystemTrayIcon::DoubleClick:
            showMainWindow();
            putTrayIcon();
            // The login ended while the window was away: the seller came back
            // for it, so the login page comes into view at once.
            showLoginPageIfLoggedOut();
            break;
        case QSystemTrayIcon::Context:
            // Platforms that show the context menu themselves never get here.
            if (!m_trayMenu->isVisible()) m_trayMenu->popup(QCursor::pos());
            break;
        default:
            break;
    }
}

void MainWindow::showMainWindow() {
    const bool restoring = windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
    // The frame and size the window will have once restored. While the window
    // manager has not yet answered the restore, frameGeometry() still reports
    // the maximised frame, and centring that would put the window off-centre.
    QRect frame = frameGeometry();
    const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                           frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    if (restoring) {
        // The size kept from the last time the window was neither maximised nor
        // minimised: a window maximised before it went to the tray may come back
        // hidden with the platform's own idea of its normal size lost.
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
        showNormal();
        resize(m_normalSize);
        frame = QRect(frame.topLeft(), m_normalSize).marginsAdded(margins);
    } else {
        show();
    }
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint before = frameGeometry().topLeft();
        frame.moveCenter(screen->geometry().center());
        if (frame.topLeft() != before) move(frame.topLeft());
    }
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void MainWindow::fitToScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect free = screen->availableGeometry();
    // Before the window manager has framed the window its frame is unknown:
    // a title bar and borders are allowed for.
    QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() <= 0 && frame.height() <= 0) frame = QSize(16, 40);
    const QSize fitted(std::min(kWidth, free.width() - frame.width()),
                       std::min(kHeight, free.height() - frame.height()));
    m_normalSize = fitted;
    if (fitted == size()) return;
    resize(fitted);
    if (isVisible()) {
        QRect outer = frameGeometry();
        outer.moveTopLeft(
            QPoint(std::clamp(outer.left(), free.left(), std::max(free.left(), free.right() - outer.width())),
                   std::clamp(outer.top(), free.top(), std::max(free.top(), free.bottom() - outer.height()))));
        move(outer.topLeft());
    }
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Once framed, the real frame is known: fitted again then.
    if (!m_fittedWhenShown) {
        m_fittedWhenShown = true;
        QTimer::singleShot(0, this, [this] {
            if (!(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) fitToScreen();
        });
    }
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) return;
    m_previousNormalSize = m_normalSize;
    m_normalSize = event->size();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    putTrayIcon();
    // The first close of the run: the seller must learn that the program did
    // not end, and whether it delivers meanwhile.
    if (!m_closedToTrayBefore) {
        m_closedToTrayBefore = true;
        showTrayBalloon(
            QStringLiteral("Vartelo 仍在运行"),
            isMonitoring()
                ? QStringLiteral("程序已隐藏到托盘，继续自动发货。要退出请在托盘图标的菜单中选择“退出软件”。")
                : QStringLiteral("程序已隐藏到托盘。监控尚未开启：开启后程序会在托盘中继续自动发货。"
                                 "要退出请在托盘图标的菜单中选择“退出软件”。"));
    }
    // The close box minimises; the placement change then hides the window.
    setWindowState(windowState() | Qt::WindowMinimized);
    event->ignore();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    // Some platforms resize before they report the new state: the size taken
    // as normal then was already the maximised one.
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
        !(static_cast<QWindowStateChangeEvent*>(event)->oldState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
        size() == m_normalSize && m_previousNormalSize.isValid())
        m_normalSize = m_previousNormalSize;
    if (!isMinimized()) return;
    // Hidden once the state change has been handled, so the platform finishes
    // minimising before the window goes.
    QTimer::singleShot(0, this, &MainWindow::hideToTray);
}

void MainWindow::hideToTray() {
    if (!isMinimized()) return;
    hide();
    putTrayIcon();
}

}  // namespace vartelo
