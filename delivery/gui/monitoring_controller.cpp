#include "delivery/gui/monitoring_controller.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "delivery/delivery_cycle.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/gui/delivery_window.h"
#include "health/event_log.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"
#include "ui/timer_period.h"

namespace vartelo {

namespace {
const QString kStart = QStringLiteral("开启监控");
}

MonitoringController::MonitoringController(AppContext& context, DeliveryWindow& window, DeliveryService* service)
    : QObject(window.windowWidget()), m_context(context), m_window(window), m_service(service) {}

int MonitoringController::intervalMilliseconds() const {
    // The leading decimal integer of the box; 0 (a stopped timer) when none.
    const int seconds = parseLeadingInt(m_window.scanIntervalBox()->text().toStdString());
    return static_cast<int>(std::min<long long>(seconds, 2'000'000) * 1000);
}

void MonitoringController::toggleMonitoring() {
    QPushButton* button = m_window.monitorButton();
    if (button->text() != kStart) {
        button->setText(kStart);
        if (m_context.eventLog) m_context.eventLog->write(EventKind::Program, "停止监控");
        m_armed = false;
        setPeriod(m_window.deliveryTimer(), 0);
        m_window.setPaneText(1, QStringLiteral("已停止监控"));
        m_window.setPaneText(3, QStringLiteral("等待开启监控"));
        setPeriod(m_window.countdownTimer(), 0);
        return;
    }
    if (m_context.senderAccount.isEmpty()) {
        m_context.prompts->message(m_window.windowWidget(), QStringLiteral("错误信息"),
                                   QStringLiteral("请先配置指定的阿里旺旺"), PromptIcon::Exclamation);
        m_window.showSettingsPage();
        return;
    }
    if (m_showLoginBrowser) m_showLoginBrowser();
}

void MonitoringController::applyScanInterval() {
    if (m_window.autoDeliverySwitch()->isChecked()) {
        m_armed = true;
        // A pass that is running keeps the timer at rest; its end arms it with
        // the interval in force then.
        if (!(m_service && m_service->isRunning())) setPeriod(m_window.deliveryTimer(), intervalMilliseconds());
        setPeriod(m_window.countdownTimer(), 1000);
        m_window.restartCountdown();
    } else {
        m_armed = false;
        setPeriod(m_window.deliveryTimer(), 0);
        m_window.setPaneText(5, QStringLiteral("未开启监控"));
    }
}

void MonitoringController::startDeliveryCycle() {
    setPeriod(m_window.deliveryTimer(), 0);
    if (!m_service) return;
    QPointer<MonitoringController> self(this);
    const bool started = m_service->startPass([self](bool) {
        if (self) self->passFinished();
    });
    // One pass at a time: a tick while one runs leaves the timer to that
    // pass's end.
    if (started) {
        m_window.showOperation(QString::fromUtf8(status::cycleStarted));
    } else if (m_service->heldForCardKey()) {
        // Tried again every interval, so delivery resumes once the key is back.
        m_window.showOperation(QStringLiteral("卡密暂时无法使用，未发货：原因见「提醒设置」页的「卡密加密」"));
        passFinished();
    }
}

void MonitoringController::passFinished() {
    // Stopped, or switched off, while the pass ran: the timer stays at rest.
    if (m_armed && m_window.autoDeliverySwitch()->isChecked()) {
        setPeriod(m_window.deliveryTimer(), intervalMilliseconds());
    }
}

void MonitoringController::emptyDelivery() {
    m_context.prompts->message(m_window.windowWidget(), QStringLiteral("系统信息"), QStringLiteral("有待研究"),
                               PromptIcon::None);
}

}  // namespace vartelo
