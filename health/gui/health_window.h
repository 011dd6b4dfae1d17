#pragma once
// What the health display needs of a window: its status panes, whether
// monitoring is on, its tray icon, and the login browser for a recovery.

#include <QIcon>
#include <QString>

class QSystemTrayIcon;

namespace vartelo {

class HealthWindow {
public:
    virtual ~HealthWindow() = default;
    virtual void setPaneText(int index, const QString& text) = 0;
    virtual bool isMonitoring() const = 0;
    virtual QSystemTrayIcon* trayIcon() const = 0;
    virtual QString trayTitle() const = 0;
    virtual QIcon normalTrayIcon() const = 0;
    // Reloads the login page out of view: a remembered session may come back.
    virtual void reloadLoginBrowser() = 0;
    // Brings the login page into view for the seller to log in.
    virtual void showLoginBrowser() = 0;
};

}  // namespace vartelo
