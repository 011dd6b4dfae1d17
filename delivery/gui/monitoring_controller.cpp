#include "delivery/gui/monitoring_controller.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <optional>

#include "delivery/delivery_cycle.h"
#include "delivery/gui/delivery_service.h"
#include "delivery/gui/delivery_window.h"
#include "delivery/gui/empty_shipment.h"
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
    : QObject(window.windowWidget()), m_context(context), m_window(window), m_service(service) {
    m_emptyShipment = new EmptyShipment(
        context, service, window.windowWidget(), [this](const QString& text) { m_window.setPaneText(3, text); }, this);
    connect(m_emptyShipment, &EmptyShipment::finished, this, [this](bool shipped) {
        if (shipped) m_window.refreshLists();
    });
}

int MonitoringController::intervalMilliseconds() const {
    return m_intervalSeconds * 1000;
}

namespace {

// Whole seconds in the accepted range; nullopt for anything else. A period of
// 0 would stop every pass while the panes still say 监控中.
std::optional<int> scanIntervalOf(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.size() > 5) return std::nullopt;
    for (QChar c : trimmed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const int seconds = trimmed.toInt();
    if (seconds < MonitoringController::kMinIntervalSeconds || seconds > MonitoringController::kMaxIntervalSeconds)
        return std::nullopt;
    return seconds;
}

}  // namespace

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

void MonitoringController::applyScanInterval(bool fromSeller) {
    QLineEdit* box = m_window.scanIntervalBox();
    if (const std::optional<int> seconds = scanIntervalOf(box->text())) {
        m_intervalSeconds = *seconds;
        box->setText(QString::number(*seconds));
    } else {
        box->setText(QString::number(m_intervalSeconds));
        m_context.prompts->message(m_window.windowWidget(), QStringLiteral("订单扫描时间"),
                                   QStringLiteral("订单扫描时间必须是 %1 到 %2 之间的整数秒。已保留当前的 %3 秒。")
                                       .arg(kMinIntervalSeconds)
                                       .arg(kMaxIntervalSeconds)
                                       .arg(m_intervalSeconds),
                                   PromptIcon::Exclamation);
        // What runs keeps running at the interval in force.
        if (fromSeller) return;
    }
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
    // An order being shipped by hand must not be handed codes meanwhile: this
    // tick is skipped and the next one comes an interval later.
    if (m_emptyShipment->isBusy()) {
        passFinished();
        return;
    }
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
    m_emptyShipment->start();
}

}  // namespace vartelo
