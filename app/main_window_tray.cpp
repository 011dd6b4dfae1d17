// Hiding into the notification area, the icon, its menu 托盘菜单, and showing
// the window again.

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/app_icon.h"
#include "app/main_window.h"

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
    show();
    // The frame and size the window will have once restored. While the window
    // manager has not yet answered the restore, frameGeometry() still reports
    // the maximised frame, and centring that would put the window off-centre.
    QRect frame = frameGeometry();
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        const QMargins margins(geometry().left() - frame.left(), geometry().top() - frame.top(),
                               frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
        QSize normal = normalGeometry().size();
        if (normal.isEmpty()) normal = QSize(kWidth, kHeight);
        showNormal();
        resize(normal);
        frame = QRect(frame.topLeft(), normal).marginsAdded(margins);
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

void MainWindow::closeEvent(QCloseEvent* event) {
    putTrayIcon();
    // The close box minimises; the placement change then hides the window.
    setWindowState(windowState() | Qt::WindowMinimized);
    event->ignore();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized()) return;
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
