#pragma once
// Carries the beginnings and clearings of problems, reported on any thread,
// onto the user-interface thread. Program-wide: it outlives main windows.

#include <QObject>

#include "health/health_monitor.h"

namespace vartelo {

class HealthService : public QObject {
    Q_OBJECT
public:
    explicit HealthService(HealthMonitor& health, QObject* parent = nullptr);
    HealthMonitor& monitor() { return m_health; }

Q_SIGNALS:
    // On the user-interface thread, in the order of the changes.
    void changed(const vartelo::HealthChange& change);

private:
    HealthMonitor& m_health;
    Subscription m_changes;
};

}  // namespace vartelo
