#include "delivery/health_reporter.h"

#include "health/event_log.h"
#include "health/health_monitor.h"
#include "health/problem_history.h"
#include "store/clock.h"
#include "store/item_options.h"
#include "store/tables.h"

namespace vartelo {

HealthReporter::HealthReporter(HealthMonitor& health, EventLog* log, RecordTableStore* store, PassMemory& memory,
                               StockThreshold threshold, std::shared_ptr<DeliveryObserver> inner)
    : m_health(health),
      m_log(log),
      m_store(store),
      m_memory(memory),
      m_threshold(std::move(threshold)),
      m_inner(std::move(inner)) {}

void HealthReporter::log(EventKind kind, const std::string& text) {
    if (m_log) m_log->write(kind, text);
}

void HealthReporter::operationChanged(const std::string& text) {
    // A pass that ended on an exception reports it only this way.
    if (text.starts_with("发货出错：")) log(EventKind::Error, text);
    if (m_inner) m_inner->operationChanged(text);
}

void HealthReporter::countdownReset() {
    if (m_inner) m_inner->countdownReset();
}

void HealthReporter::listsChanged() {
    m_listsTold = true;
    if (m_inner) m_inner->listsChanged();
}

void HealthReporter::pendingListChecked(const PendingListCheck& check, const std::vector<PendingOrder>& orders) {
    switch (check.answer) {
        case ListAnswer::List: {
            // Orders left unread may be the very ones a held or unconfirmed
            // problem is about: only a page read whole clears those.
            m_listSeen = check.unreadOrders == 0;
            m_health.clear(ProblemKind::MarketUnreachable);
            m_health.clear(ProblemKind::LoginEnded);
            // Lasts while the page shows orders that cannot be read; clears
            // when every order on it is read.
            if (check.pageProblem.empty()) {
                m_health.clear(ProblemKind::PendingPageUnread);
            } else {
                m_health.begin(ProblemKind::PendingPageUnread, {}, check.pageProblem);
            }
            std::set<std::string> listed;
            for (const PendingOrder& order : orders) listed.insert(order.orderNumber);
            // The same waiting orders pass after pass are one event, not one a pass.
            std::lock_guard guard(m_memory.lock);
            if (!listed.empty() && listed != m_memory.listed) {
                log(EventKind::Delivery, "发现待发货订单 " + std::to_string(orders.size()) + " 个");
            }
            m_memory.listed = std::move(listed);
            break;
        }
        case ListAnswer::NotUnderstood:
            // The marketplace answered and the session holds; nothing on the
            // page could be read, so nothing else is judged by it.
            m_health.clear(ProblemKind::MarketUnreachable);
            m_health.clear(ProblemKind::LoginEnded);
            m_health.begin(ProblemKind::PendingPageUnread, {}, check.pageProblem);
            break;
        case ListAnswer::LoginEnded:
            // The marketplace answered, so it is reachable.
            m_health.clear(ProblemKind::MarketUnreachable);
            m_health.begin(ProblemKind::LoginEnded, {}, problemText::loginEnded);
            break;
        case ListAnswer::Unreachable:
            m_health.begin(ProblemKind::MarketUnreachable, {}, problemText::unreachablePrefix + check.reason);
            break;
    }
}

void HealthReporter::pendingListOverdue(std::chrono::milliseconds waited) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited).count();
    m_health.begin(ProblemKind::MarketUnreachable, {},
                   problemText::unreachablePrefix + std::to_string(seconds) + problemText::overdueSuffix);
}

void HealthReporter::cardsTaken(const PendingOrder& order, std::size_t cards) {
    log(EventKind::Delivery, "发货：订单 " + order.orderNumber + "，宝贝 " + order.itemTitle + "，数量 " +
                                 std::to_string(order.quantity) + "，买家 " + order.buyerNick + "，卡密 " +
                                 std::to_string(cards) + " 张");
}

void HealthReporter::heldForStock(const PendingOrder& order) {
    m_shortItems.insert(order.itemTitle);
    m_health.begin(ProblemKind::StockShort, order.itemTitle, std::string(status::shortOfStockPrefix) + order.itemTitle);
}

void HealthReporter::sendFinished(const PendingOrder& order, bool sent) {
    const std::string what = "发送给买家 " + order.buyerNick + "（订单 " + order.orderNumber + "）";
    if (sent) {
        m_marksMoved = true;
        log(EventKind::Delivery, what + "：成功");
        m_health.clear(ProblemKind::MessengerFailing);
    } else {
        log(EventKind::Error, what + "：失败，卡密已记录，可在发货记录中重发");
        m_health.begin(ProblemKind::MessengerFailing, {}, status::sendFailed);
    }
}

void HealthReporter::confirmationFinished(const PendingOrder& order, bool confirmed) {
    if (confirmed) {
        m_marksMoved = true;
        log(EventKind::Delivery, "淘宝发货 订单 " + order.orderNumber + "：成功");
        m_health.clear(ProblemKind::ShipmentUnconfirmed, order.orderNumber);
    } else {
        log(EventKind::Error, "淘宝发货 订单 " + order.orderNumber + "：失败，稍后重试");
    }
}

void HealthReporter::confirmationGivenUp(const PendingOrder& order) {
    m_givenUp.insert(order.orderNumber);
    m_health.begin(ProblemKind::ShipmentUnconfirmed, order.orderNumber,
                   problemText::unconfirmedPrefix + order.orderNumber);
}

void HealthReporter::sendOutcomeUnknown(const PendingOrder& order) {
    // Waits for the seller like a shipment given up, and clears the same way:
    // confirmed at a later pass, or gone from the list.
    m_givenUp.insert(order.orderNumber);
    m_health.begin(ProblemKind::ShipmentUnconfirmed, order.orderNumber, status::maybeSentPrefix + order.orderNumber);
}

void HealthReporter::sendGivenUp(const PendingOrder& order) {
    // Waits for the seller like a shipment given up, and clears the same way:
    // a resend from the records grid then a confirmation, or gone from the list.
    m_givenUp.insert(order.orderNumber);
    m_health.begin(ProblemKind::ShipmentUnconfirmed, order.orderNumber, status::sendGivenUpPrefix + order.orderNumber);
}

std::string heldProblemSubject(const PendingOrder& order) {
    return order.orderId.empty() ? order.orderNumber : order.orderNumber + "/" + order.orderId;
}

std::string heldProblemText(const PendingOrder& order, const std::vector<std::string>& reasons) {
    std::string text = problemText::heldPrefix + order.orderNumber + "（宝贝 " + order.itemTitle + "，买家 " +
                       order.buyerNick + "，数量 " + std::to_string(order.quantity) + "）：";
    for (std::size_t i = 0; i < reasons.size(); ++i) text += (i ? "、" : "") + reasons[i];
    return text;
}

void HealthReporter::orderHeld(const PendingOrder& order, const std::vector<std::string>& reasons) {
    // Begun once per sub-order: the notice goes out when it is first held,
    // not at every pass it still waits.
    const std::string subject = heldProblemSubject(order);
    m_held.insert(subject);
    m_health.begin(ProblemKind::OrdersHeld, subject, heldProblemText(order, reasons));
    if (m_inner) m_inner->orderHeld(order, reasons);
}

void HealthReporter::tablesFailed() {
    m_tablesFailed = true;
    m_health.begin(ProblemKind::TablesUnopenable, {}, status::tableFailed);
}

void HealthReporter::passEnded() {
    // Only a pass that saw the list can tell that an order is no longer held
    // or unconfirmed; after a lost session nothing was looked at.
    if (m_listSeen) {
        m_health.clearAllExcept(ProblemKind::StockShort, m_shortItems);
        m_health.clearAllExcept(ProblemKind::ShipmentUnconfirmed, m_givenUp);
        // A pass stopped by the tables did not look at every order.
        if (!m_tablesFailed) m_health.clearAllExcept(ProblemKind::OrdersHeld, m_held);
    }
    checkStock();
    m_health.notePass();
    // The pass tells the lists only when it recorded cards; a pass that only
    // sent or confirmed earlier orders still changes the grid's marks of them.
    if (m_marksMoved && !m_listsTold && m_inner) m_inner->listsChanged();
}

void HealthReporter::checkStock() {
    if (!m_store) return;
    const auto items = loadMonitoredItems(*m_store);
    bool opened = items.has_value();
    std::set<std::string> low;
    if (items) {
        for (const MonitoredItem& item : *items) {
            // Each option sold as an item of its own has its own stock and threshold.
            const std::string label = itemLabel(item.name, item.option);
            const auto count = countStockCardsOfOption(*m_store, item.name, item.option);
            if (!count) {
                opened = false;
                break;
            }
            const long long threshold = m_threshold ? m_threshold(label) : 0;
            if (*count > threshold) continue;
            low.insert(label);
            m_health.begin(ProblemKind::StockLow, label,
                           problemText::stockLowPrefix + label + "，剩余 " + std::to_string(*count) + " 张");
        }
    }
    if (!opened) {
        m_health.begin(ProblemKind::TablesUnopenable, {}, status::tableFailed);
        return;
    }
    m_health.clearAllExcept(ProblemKind::StockLow, low);
    if (!m_tablesFailed) m_health.clear(ProblemKind::TablesUnopenable);
}

}  // namespace vartelo
