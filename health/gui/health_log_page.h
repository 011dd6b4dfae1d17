#pragma once
// The page 运行日志: the open problems at the top, when the last pass ran, and
// the recent events newest first, filtered by kind, with the log file's
// folder one click away.

#include <QUrl>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class QListWidget;
class QTimer;
class QTreeWidget;

namespace vartelo {

class EventLog;
class HealthMonitor;

class HealthLogPage : public QWidget {
    Q_OBJECT
public:
    // openUrl opens the log folder in the desktop's file manager.
    HealthLogPage(HealthMonitor* health, EventLog* log, std::function<void(const QUrl&)> openUrl,
                  QWidget* parent = nullptr);

    // Redraws from the monitor and the log.
    void reload();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void reloadIfChanged();

    HealthMonitor* m_health;
    EventLog* m_log;
    std::function<void(const QUrl&)> m_openUrl;
    QListWidget* m_problems = nullptr;
    QLabel* m_lastPass = nullptr;
    QComboBox* m_filter = nullptr;
    QTreeWidget* m_events = nullptr;
    QTimer* m_poll = nullptr;
    unsigned long m_seenRevision = ~0ul;
};

}  // namespace vartelo
