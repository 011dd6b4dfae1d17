#pragma once
// The ongoing problems on a main window: pane 3 keeps the newest open problem
// until it clears, pane 1 says 登录失效 / 异常 / 监控中, the tray icon turns to
// its warning variant with the problems in its tip, and a balloon tells when a
// problem begins and when it clears, once each. A lost login is first given a
// reload of the login page; if that brings no session back, the login page is
// shown for the seller.

#include <QIcon>
#include <QObject>
#include <QTimer>

#include "health/health_monitor.h"

namespace vartelo {

class HealthService;
class HealthWindow;

class HealthPresenter : public QObject {
    Q_OBJECT
public:
    static constexpr int kRecoveryWaitMs = 15000;

    HealthPresenter(HealthService& service, HealthWindow& window, QObject* parent);

    // Whether pane 3 belongs to an open problem.
    bool holdsOperationPane() const;
    // Panes and tray from the problems open now.
    void refresh();
    // The tray icon and tip for the problems open now (after the window reset them).
    void applyTray();
    // The login browser reached a logged-in page: no need to show it.
    void loginRecognised();

    void setRecoveryWait(int ms) { m_recovery.setInterval(ms); }
    bool recoveryPending() const { return m_recovery.isActive(); }

    static QIcon warningIcon(const QIcon& base);
    // A lost login has a mark of its own: the seller must act (log in again),
    // where a stock warning only asks for cards some time soon.
    static QIcon loginLostIcon(const QIcon& base);
    bool loginLost() const;
    QString trayTip() const;

Q_SIGNALS:
    void balloonShown(const QString& title, const QString& text);

private:
    void onChanged(const HealthChange& change);
    void balloon(const QString& title, const QString& text, bool warning);

    HealthMonitor& m_health;
    HealthWindow& m_window;
    QTimer m_recovery;
};

}  // namespace vartelo
