#include "delivery/delivery_cycle.h"

#include "delivery/buyer_texts.h"
#include "delivery/shipment_confirmation.h"
#include "messenger/messenger_bridge.h"
#include "store/record_table_store.h"

#include <ctime>

namespace vartelo {

std::string composeDelivery(const PendingOrder& order, const std::vector<StockCard>& cards) {
    std::string text = kBuyerTextRule;
    text += "\r\n";
    text += order.itemTitle;
    text += "\r\n\r\n";
    for (const StockCard& card : cards) {
        text += "卡号：";
        text += card.cardNumber;
        text += " 卡密：";
        text += card.cardSecret;
        text += "\r\n";
    }
    return text;
}

std::string deliveryText(const PendingOrder& order, const std::vector<StockCard>& cards) {
    return composeDelivery(order, cards) + "\r\n\r\n" + kBuyerTextBanner;
}

bool ConfirmationLedger::mayRetry(const std::string& orderNumber) const {
    std::lock_guard guard(m_lock);
    auto it = m_attempts.find(orderNumber);
    // The first attempt is not a retry.
    return it == m_attempts.end() || it->second <= kMaxRetries;
}

void ConfirmationLedger::noteAttempt(const std::string& orderNumber) {
    std::lock_guard guard(m_lock);
    ++m_attempts[orderNumber];
}

DeliveryCycle::DeliveryCycle(const DeliveryEnvironment& env, DeliveryObserver& observer, ConfirmationLedger& ledger)
    : m_env(env), m_observer(observer), m_ledger(ledger) {}

void DeliveryCycle::problem(std::string text) {
    m_lastProblem = std::move(text);
    m_observer.operationChanged(m_lastProblem);
}

bool DeliveryCycle::run() {
    bool delivered = false;
    std::vector<PendingOrder> orders;
    const PendingListCheck check =
        scanPendingOrdersChecked(*m_env.http, m_env.pendingListUrl(), *m_env.patterns, orders);
    m_observer.pendingListChecked(check, orders);
    if (orders.empty()) return false;

    // Orders recorded earlier whose send or confirmation has not finished
    // (a crash mid-pass, a failed confirmation). One read per pass.
    const auto unfinished = loadUnfinishedDeliveries(*m_env.store);
    if (!unfinished) {
        m_observer.tablesFailed();
        problem(status::tableFailed);
        return false;
    }
    std::map<std::string, const UnfinishedDelivery*> pending;
    for (const auto& u : *unfinished) pending.emplace(u.order.orderNumber, &u);

    for (const PendingOrder& order : orders) {
        Outcome outcome = Outcome::Skipped;
        if (order.status == 2) {
            const std::optional<bool> known = isOrderDeliveredChecked(*m_env.store, order.orderNumber);
            if (!known) {
                outcome = Outcome::TableError;
            } else if (*known) {
                auto it = pending.find(order.orderNumber);
                if (it != pending.end()) outcome = followUp(order, *it->second);
            } else {
                outcome = deliverNew(order);
            }
        }
        if (outcome == Outcome::TableError) {
            // Without the tables no order can be told delivered or not: stop the
            // pass rather than risk a second delivery or a text without cards.
            m_observer.tablesFailed();
            problem(status::tableFailed);
            break;
        }
        if (outcome == Outcome::Delivered) delivered = true;
        m_observer.operationChanged(status::noneFound);
    }
    // A problem must stay readable after the per-order status has moved on.
    if (!m_lastProblem.empty()) m_observer.operationChanged(m_lastProblem);
    if (delivered) m_observer.listsChanged();
    return delivered;
}

DeliveryCycle::Outcome DeliveryCycle::deliverNew(const PendingOrder& order) {
    if (!isItemMonitored(*m_env.store, order.itemTitle)) return Outcome::Skipped;
    // A quantity below one has nothing to deliver and nothing to confirm.
    if (order.quantity < 1) return Outcome::Skipped;

    m_observer.operationChanged(status::sending);
    OrderToRecord toRecord{order.itemTitle, order.orderNumber, order.buyerNick, order.quantity, order.orderId};
    std::vector<StockCard> cards;
    const std::tm now = m_env.now ? m_env.now() : std::tm{};
    switch (takeAndRecord(*m_env.store, toRecord, deliveryTimeText(now), cards)) {
    case TakeResult::Done: m_observer.cardsTaken(order, cards.size()); break;
    case TakeResult::ShortOfStock:
        m_observer.heldForStock(order);
        problem(std::string(status::shortOfStockPrefix) + order.itemTitle);
        return Outcome::Problem;
    case TakeResult::AlreadyDelivered: return Outcome::Skipped;
    case TakeResult::TableError: return Outcome::TableError;
    }
    sendAndConfirm(order, cards);
    m_observer.countdownReset();
    return Outcome::Delivered;
}

DeliveryCycle::Outcome DeliveryCycle::followUp(const PendingOrder& order, const UnfinishedDelivery& unfinished) {
    switch (unfinished.state) {
    case DeliveryState::Recorded: {
        // Recorded but the send never finished (the program stopped mid-pass):
        // the same buyer gets the same cards again; nobody gets other cards.
        std::vector<StockCard> cards;
        for (const DeliveryRecord& r : unfinished.records) {
            cards.push_back(StockCard{r.itemName, r.cardNumber, r.cardSecret, 0, 0});
        }
        m_observer.operationChanged(status::sending);
        return sendAndConfirm(order, cards);
    }
    case DeliveryState::Sent:
        if (!m_ledger.mayRetry(order.orderNumber)) {
            m_observer.confirmationGivenUp(order);
            return Outcome::Skipped;
        }
        return confirm(order);
    case DeliveryState::SendFailed:
    case DeliveryState::Confirmed: return Outcome::Skipped;
    }
    return Outcome::Skipped;
}

DeliveryCycle::Outcome DeliveryCycle::sendAndConfirm(const PendingOrder& order, const std::vector<StockCard>& cards) {
    const std::string sender = m_env.senderAccount ? m_env.senderAccount() : std::string();
    const bool sent = m_env.bridge->sendToBuyer(sender, order.buyerNick, deliveryText(order, cards));
    setDeliveryState(*m_env.store, order.orderNumber, sent ? DeliveryState::Sent : DeliveryState::SendFailed);
    m_observer.sendFinished(order, sent);
    if (!sent) {
        // The cards stay recorded for a resend from the records grid; an order
        // whose buyer has no codes is never marked shipped.
        problem(status::sendFailed);
        return Outcome::Problem;
    }
    return confirm(order);
}

DeliveryCycle::Outcome DeliveryCycle::confirm(const PendingOrder& order) {
    m_observer.operationChanged(status::confirming);
    m_ledger.noteAttempt(order.orderNumber);
    const bool confirmed = confirmShipment(*m_env.http, m_env.shipmentUrl(order), m_env.shipmentBody());
    m_observer.confirmationFinished(order, confirmed);
    if (!confirmed) {
        problem(status::confirmFailed);
        return Outcome::Problem;
    }
    setDeliveryState(*m_env.store, order.orderNumber, DeliveryState::Confirmed);
    m_observer.operationChanged(status::confirmed);
    return Outcome::Skipped;
}

}  // namespace vartelo
