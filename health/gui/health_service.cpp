#include "health/gui/health_service.h"

#include "ui/off_thread.h"

namespace vartelo {

HealthService::HealthService(HealthMonitor& health, QObject* parent) : QObject(parent), m_health(health) {
    // The subscription ends with the service, and a change still queued for a
    // service that is gone is dropped with it.
    m_changes = health.subscribe(
        [this](const HealthChange& change) { postTo(this, [this, change] { Q_EMIT changed(change); }); });
}

}  // namespace vartelo
