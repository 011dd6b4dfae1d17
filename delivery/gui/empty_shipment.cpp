#include "delivery/gui/empty_shipment.h"

#include <QMetaObject>
#include <QStringList>
#include <QWidget>
#include <ctime>

#include "delivery/gui/delivery_service.h"
#include "delivery/shipment_confirmation.h"
#include "health/event_log.h"
#include "health/health_monitor.h"
#include "net/marketplace_endpoints.h"
#include "store/clock.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/prompts.h"

namespace vartelo {

namespace {

const QString kTitle = QStringLiteral("空发货");

}  // namespace

EmptyShipment::EmptyShipment(AppContext& context, DeliveryService* service, QWidget* window,
                             std::function<void(const QString&)> report, QObject* parent)
    : QObject(parent), m_context(context), m_service(service), m_window(window), m_report(std::move(report)) {}

EmptyShipment::~EmptyShipment() = default;

void EmptyShipment::start() {
    if (m_busy || !m_context.store || !m_context.http || !m_context.settings || !m_context.prompts) return;
    Prompts& prompts = *m_context.prompts;
    // A pass under way may be handing the same order its codes right now.
    if (m_service && m_service->isRunning()) {
        prompts.message(m_window, kTitle, QStringLiteral("正在自动发货，请等这一轮发货结束后再空发货。"),
                        PromptIcon::Exclamation);
        return;
    }
    const std::optional<QString> typed =
        prompts.input(m_window, kTitle,
                      QStringLiteral("请输入您已经手动发货给买家的订单编号。\n空发货只在淘宝标记发货，不发送卡密。"));
    if (!typed || typed->trimmed().isEmpty()) return;
    const QString orderNumber = typed->trimmed();
    const std::optional<bool> delivered = isOrderDeliveredChecked(*m_context.store, orderNumber.toStdString());
    if (!delivered) {
        prompts.message(m_window, kTitle, QStringLiteral("发货记录表无法打开，未空发货。"), PromptIcon::Error);
        return;
    }
    if (*delivered) {
        prompts.message(m_window, kTitle,
                        QStringLiteral("订单 %1 已有发货记录，本程序已处理过它，不需要空发货。").arg(orderNumber),
                        PromptIcon::Exclamation);
        return;
    }

    m_busy = true;
    if (m_report) m_report(QStringLiteral("空发货：正在读取待发货订单"));
    HttpEngine* http = m_context.http;
    const MarketHosts hosts = readMarketHosts(*m_context.settings);
    const OrderPagePatterns* patterns = m_service ? &m_service->patterns() : nullptr;
    m_worker.start(
        [http, hosts, patterns] {
            std::vector<PendingOrder> orders;
            std::string failure;
            bool seen = false;
            if (patterns) {
                scanPendingOrders(*http, pendingListUrl(hosts), *patterns, orders, nullptr, &failure);
                seen = failure.empty();
            }
            return std::pair(std::move(orders), seen);
        },
        [this, orderNumber](const std::pair<std::vector<PendingOrder>, bool>& read) {
            listRead(orderNumber, read.first, read.second);
        });
}

void EmptyShipment::listRead(const QString& orderNumber, const std::vector<PendingOrder>& orders, bool seen) {
    if (!seen) {
        end(false, QStringLiteral("无法读取淘宝的待发货订单，未空发货。请检查登录和网络后再试。"));
        return;
    }
    std::vector<PendingOrder> matching;
    for (const PendingOrder& order : orders) {
        if (order.status == 2 && QString::fromStdString(order.orderNumber) == orderNumber) matching.push_back(order);
    }
    if (matching.empty()) {
        end(false, QStringLiteral("待发货订单中没有订单 %1，未空发货。").arg(orderNumber));
        return;
    }
    QStringList lines;
    for (const PendingOrder& order : matching) {
        lines << QStringLiteral("买家 %1：%2 × %3")
                     .arg(QString::fromStdString(order.buyerNick), QString::fromStdString(order.itemTitle))
                     .arg(order.quantity);
    }
    const bool yes = m_context.prompts->confirm(
        m_window, kTitle,
        QStringLiteral(
            "确定在淘宝把订单 %1 标记为已发货吗？\n%2\n\n本程序不会发送任何卡密，请确认您已经把货发给了买家。")
            .arg(orderNumber, lines.join(QLatin1Char('\n'))));
    if (!yes) {
        end(false, QString());
        return;
    }
    if (m_report) m_report(QStringLiteral("淘宝发货"));
    HttpEngine* http = m_context.http;
    SettingsFile* settings = m_context.settings;
    SystemCookieStore* cookies = m_context.cookies;
    m_worker.start(
        [http, settings, cookies, matching] {
            const MarketHosts hosts = readMarketHosts(*settings);
            std::vector<bool> confirmed;
            for (const PendingOrder& order : matching) {
                confirmed.push_back(confirmShipment(*http, shipmentUrl(hosts, order.orderNumber, order.orderId),
                                                    shipmentFormBody(formToken(*settings, cookies, hosts)),
                                                    loginPageUrl(hosts)));
            }
            return confirmed;
        },
        [this, matching](const std::vector<bool>& confirmed) { shipmentsAnswered(matching, confirmed); });
}

void EmptyShipment::shipmentsAnswered(const std::vector<PendingOrder>& orders, const std::vector<bool>& confirmed) {
    int shipped = 0;
    bool unrecorded = false;
    const std::string at = deliveryTimeText(m_context.clock->localNow());
    for (std::size_t i = 0; i < orders.size(); ++i) {
        const PendingOrder& order = orders[i];
        if (m_context.eventLog) {
            m_context.eventLog->write(confirmed[i] ? EventKind::Delivery : EventKind::Error,
                                      "淘宝发货 订单 " + order.orderNumber +
                                          (confirmed[i] ? "：成功（空发货，未发送卡密）" : "：失败（空发货）"));
        }
        if (!confirmed[i]) continue;
        ++shipped;
        if (m_context.health) m_context.health->clear(ProblemKind::ShipmentUnconfirmed, order.orderNumber);
        // The record keeps the order from ever being handed codes, and shows it
        // among the deliveries; the empty card fields say none were sent.
        DeliveryRecord record;
        record.itemName = order.itemTitle;
        record.orderNumber = order.orderNumber;
        record.buyerNick = order.buyerNick;
        record.quantity = order.quantity;
        record.note = kEmptyShipmentNote;
        record.deliveredAt = at;
        if (!recordDelivery(*m_context.store, record)) unrecorded = true;
    }
    const QString number = QString::fromStdString(orders.front().orderNumber);
    QString text;
    if (shipped == static_cast<int>(orders.size())) {
        text = QStringLiteral("订单 %1 已在淘宝标记为发货（空发货，未发送卡密）。").arg(number);
    } else if (shipped > 0) {
        text = QStringLiteral("订单 %1 只有部分子订单在淘宝标记为发货，其余失败，请稍后再试或到淘宝后台处理。")
                   .arg(number);
    } else {
        text = QStringLiteral("订单 %1 在淘宝标记发货失败，请检查登录和网络后再试。").arg(number);
    }
    if (unrecorded) text += QStringLiteral("\n发货记录无法写入发货记录表。");
    end(shipped > 0, text);
}

void EmptyShipment::end(bool shipped, const QString& text) {
    m_busy = false;
    if (m_report) m_report(shipped ? QStringLiteral("发货成功") : QStringLiteral("空发货未完成"));
    if (!text.isEmpty() && m_context.prompts) {
        m_context.prompts->message(m_window, kTitle, text, shipped ? PromptIcon::Information : PromptIcon::Exclamation);
    }
    Q_EMIT finished(shipped);
}

}  // namespace vartelo
