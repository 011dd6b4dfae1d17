// The main window's side of the program's health: the 运行日志 page, the
// presenter of open problems on the panes and the tray, and what monitoring
// and the delivery reports reach through their narrow interfaces.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "app/app_icon.h"
#include "app/main_window.h"
#include "app/monitor_settings_page.h"
#include "health/event_log.h"
#include "health/gui/health_log_page.h"
#include "health/gui/health_presenter.h"
#include "health/stock_alerts.h"
#include "net/gui/login_session.h"
#include "notify/gui/notify_settings_page.h"
#include "seal/gui/card_key_panel.h"
#include "stats/gui/sales_page.h"
#include "ui/app_context.h"
#include "ui/wheel_guard.h"

namespace vartelo {

void MainWindow::buildHealth() {
    m_healthLogPage = new HealthLogPage(
        m_context.health, m_context.eventLog, [this](const QUrl& url) { m_openUrl(url); }, m_tabs);
    m_tabs->addTab(m_healthLogPage, QStringLiteral("运行日志"));
    if (m_context.notifyService) {
        auto* page = new notify::NotifySettingsPage(*m_context.notifyService, m_tabs);
        if (m_context.cardKeys && m_context.prompts)
            page->addSection(new CardKeyPanel(*m_context.cardKeys, *m_context.prompts, page));
        m_tabs->addTab(page, QStringLiteral("提醒设置"));
        leaveWheelToPageUnlessFocused(page);
    }
    if (m_context.healthService) {
        m_healthPresenter = new HealthPresenter(*m_context.healthService, *this, this);
    }
    // After every page of ours: the figures read the problems the log keeps.
    m_salesPage = new stats::SalesPage(
        *m_context.store, *m_context.clock,
        m_context.eventLog ? m_context.eventLog->directory() : std::filesystem::path(),
        [settings = m_context.settings] { return settings ? defaultStockThreshold(*settings) : 0; }, m_tabs);
    m_tabs->addTab(m_salesPage, QStringLiteral("销售统计"));
}

QPushButton* MainWindow::monitorButton() {
    return findChild<QPushButton*>(QStringLiteral("按钮5"));
}

QLineEdit* MainWindow::scanIntervalBox() {
    return m_settingsPage->intervalBox();
}

QCheckBox* MainWindow::autoDeliverySwitch() {
    return m_settingsPage->autoDeliveryBox();
}

void MainWindow::showOperation(const QString& text) {
    // An open problem stays readable until it clears; a pass's progress must
    // not cover it with "未发现待发货订单".
    if (m_healthPresenter && m_healthPresenter->holdsOperationPane()) return;
    setPaneText(3, text);
}

bool MainWindow::isMonitoring() const {
    auto* button = findChild<QPushButton*>(QStringLiteral("按钮5"));
    return button && button->text() != QStringLiteral("开启监控");
}

QIcon MainWindow::normalTrayIcon() const {
    return programIcon();
}

void MainWindow::reloadLoginBrowser() {
    if (m_login) m_login->reloadLoginBrowser();
}

void MainWindow::showLoginBrowser() {
    if (m_login) m_login->showLoginBrowser();
}

void MainWindow::noteMonitoringStarted() {
    if (!isMonitoring() && m_context.eventLog) m_context.eventLog->write(EventKind::Program, "开启监控");
}

void MainWindow::noteLoginRecognised() {
    if (!m_healthPresenter) return;
    m_healthPresenter->loginRecognised();
    m_healthPresenter->refresh();
}

void MainWindow::applyHealthToTray() {
    if (m_healthPresenter) m_healthPresenter->applyTray();
}

}  // namespace vartelo
