#include "health/gui/health_service.h"

#include <QMetaObject>
#include <QPointer>

namespace vartelo {

HealthService::HealthService(HealthMonitor& health, QObject* parent) : QObject(parent), m_health(health) {
    // The monitor lives longer than this service (it is handed over first),
    // so the guard keeps a late report from reaching a service that is gone.
    QPointer<HealthService> self(this);
    health.addListener([self](const HealthChange& change) {
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, change] {
                if (self) Q_EMIT self->changed(change);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace vartelo
