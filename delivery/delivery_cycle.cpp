#include "delivery/delivery_cycle.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <thread>

#include "delivery/shipment_confirmation.h"
#include "messenger/messenger_bridge.h"
#include "options/buyer_text.h"
#include "options/buyer_texts.h"
#include "options/option_match.h"
#include "store/delivery_parts.h"
#include "store/item_settings.h"
#include "store/record_table_store.h"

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

std::string ConfirmationLedger::unitKey(const std::string& orderNumber, const std::string& orderId) {
    // A line break occurs in neither (the page's patterns stop at markup).
    return orderNumber + '\n' + orderId;
}

bool ConfirmationLedger::mayRetry(const std::string& key) const {
    std::lock_guard guard(m_lock);
    auto it = m_attempts.find(key);
    // The first attempt is not a retry.
    return it == m_attempts.end() || it->second <= kMaxRetries;
}

void ConfirmationLedger::noteAttempt(const std::string& key) {
    std::lock_guard guard(m_lock);
    ++m_attempts[key];
}

void ConfirmationLedger::beginPass() {
    std::lock_guard guard(m_lock);
    ++m_pass;
}

bool ConfirmationLedger::maySendAgain(const std::string& key) const {
    std::lock_guard guard(m_lock);
    auto it = m_sends.find(key);
    if (it == m_sends.end()) return true;
    return it->second.failures <= kMaxSendRetries && m_pass >= it->second.nextPass;
}

bool ConfirmationLedger::sendRetriesUsedUp(const std::string& key) const {
    std::lock_guard guard(m_lock);
    auto it = m_sends.find(key);
    return it != m_sends.end() && it->second.failures > kMaxSendRetries;
}

void ConfirmationLedger::noteSendFailure(const std::string& key) {
    std::lock_guard guard(m_lock);
    SendTries& tries = m_sends[key];
    ++tries.failures;
    tries.nextPass = m_pass + (1LL << std::min(tries.failures - 1, 20));
}

bool ConfirmationLedger::firstNotice(const std::string& problem) {
    std::lock_guard guard(m_lock);
    return m_noticed.insert(problem).second;
}

void ConfirmationLedger::noteUnwritten(const UnwrittenState& state) {
    std::lock_guard guard(m_lock);
    m_unwritten.insert_or_assign(unitKey(state.orderNumber, state.orderId), state);
}

std::vector<ConfirmationLedger::UnwrittenState> ConfirmationLedger::unwritten() const {
    std::lock_guard guard(m_lock);
    std::vector<UnwrittenState> states;
    for (const auto& [key, state] : m_unwritten) states.push_back(state);
    return states;
}

void ConfirmationLedger::noteWritten(const UnwrittenState& state) {
    std::lock_guard guard(m_lock);
    auto it = m_unwritten.find(unitKey(state.orderNumber, state.orderId));
    // Only the state written: a newer note stays for the next try.
    if (it != m_unwritten.end() && it->second.state == state.state) m_unwritten.erase(it);
}

namespace {

// Tells `overdue` once `after` has passed, unless it is destroyed first (the
// wait it watches is over); the destructor waits for a call under way.
class OverdueWatch {
public:
    OverdueWatch(std::chrono::milliseconds after, std::function<void()> overdue)
        : m_thread([this, after, overdue = std::move(overdue)] {
              std::unique_lock guard(m_lock);
              if (m_ended.wait_for(guard, after, [this] { return m_over; })) return;
              guard.unlock();
              overdue();
          }) {}
    ~OverdueWatch() {
        {
            std::lock_guard guard(m_lock);
            m_over = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    OverdueWatch(const OverdueWatch&) = delete;
    OverdueWatch& operator=(const OverdueWatch&) = delete;

private:
    std::mutex m_lock;
    std::condition_variable m_ended;
    bool m_over = false;
    std::thread m_thread;  // last: it starts with everything above in place
};

}  // namespace

DeliveryCycle::DeliveryCycle(const DeliveryEnvironment& env, DeliveryObserver& observer, ConfirmationLedger& ledger)
    : m_env(env), m_observer(observer), m_ledger(ledger) {}

void DeliveryCycle::problem(std::string text) {
    m_lastProblem = std::move(text);
    m_observer.operationChanged(m_lastProblem);
}

// Which file failed and how, with what the seller can do; nothing was changed.
std::string DeliveryCycle::tableFailedText() const {
    std::string text = status::tableFailed;
    const std::string damage = m_env.store->lastFailure();
    if (!damage.empty()) text += "：" + damage + "。请关闭程序，从备份恢复该文件后再开启发货";
    return text;
}

bool DeliveryCycle::run() {
    m_ledger.beginPass();
    std::vector<PendingOrder> orders;
    std::vector<SkippedBlock> skipped;
    const std::string loginPage = m_env.loginPageUrl ? m_env.loginPageUrl() : std::string();
    PendingListCheck check;
    {
        // A hanging marketplace shows long before the request's own time-out.
        const auto after = m_env.overdueListAnswer;
        OverdueWatch watch(after, [this, after] { m_observer.pendingListOverdue(after); });
        check = scanPendingOrdersChecked(*m_env.http, m_env.pendingListUrl(), *m_env.patterns, orders, &skipped,
                                         loginPage);
    }
    m_observer.pendingListChecked(check, orders);
    // An outage passes by itself; a page past the size limit stays so until
    // someone looks, so it holds pane 3 like any other problem of the pass.
    if (check.pageTooLarge) problem(check.reason);
    // Orders on the page that could not be read are told at every pass while
    // they stay: never a quiet "nothing found" over orders that wait.
    if (!check.pageProblem.empty()) problem(check.pageProblem);
    for (const SkippedBlock& block : skipped) {
        // Shown once per run: the block stays on the page until the seller
        // ships it by hand, and a problem repeated every pass hides others.
        const std::string text = status::blockSkippedPrefix + block.label;
        if (m_ledger.firstNotice(text)) problem(text);
    }
    // Before anything else reads the states: what this run knows happened
    // must stand in the table, or a sub-order sent or shipped reads as not.
    if (!writeUnwrittenStates()) {
        m_observer.tablesFailed();
        problem(tableFailedText());
        return false;
    }
    if (m_env.orderGate && check.answer == ListAnswer::List) {
        m_gate = m_env.orderGate(*m_env.store);
        // Only a list read whole tells that a held order has left it.
        const bool readWhole = check.unreadOrders == 0 && check.pageProblem.empty() && skipped.empty();
        if (m_gate && !m_gate->listRead(orders, readWhole)) {
            m_observer.tablesFailed();
            problem(tableFailedText());
            return false;
        }
    }
    if (orders.empty()) return false;
    auto items = loadMonitoredItems(*m_env.store);
    if (!items) {
        m_observer.tablesFailed();
        problem(tableFailedText());
        return false;
    }
    m_items = std::move(*items);

    // A take stopped between its two commits left its cards set aside for
    // their sub-order: recorded now, they are followed up below like any
    // sub-order recorded and not sent.
    // Sub-orders recorded earlier whose send or confirmation has not finished
    // (a crash mid-pass, a failed send or confirmation). One read per pass.
    const bool finished = finishSetAsideCards(*m_env.store);
    const auto unfinished = finished ? loadUnfinishedDeliveries(*m_env.store) : std::nullopt;
    if (!unfinished) {
        m_observer.tablesFailed();
        problem(tableFailedText());
        return false;
    }
    std::map<std::string, const UnfinishedDelivery*> pending;
    for (const auto& u : *unfinished)
        pending.emplace(ConfirmationLedger::unitKey(u.order.orderNumber, u.order.orderId), &u);

    for (const PendingOrder& order : orders) {
        Outcome outcome = Outcome::Skipped;
        if (order.status == 2) {
            const std::optional<bool> known = isUnitDeliveredChecked(*m_env.store, order.orderNumber, order.orderId);
            if (!known) {
                outcome = Outcome::TableError;
            } else if (*known) {
                auto it = pending.find(ConfirmationLedger::unitKey(order.orderNumber, order.orderId));
                // A state of older data that named no order id stands for
                // the whole order number.
                if (it == pending.end()) it = pending.find(ConfirmationLedger::unitKey(order.orderNumber, ""));
                if (it != pending.end()) outcome = followUp(order, *it->second);
            } else {
                outcome = deliverNew(order);
            }
        }
        if (outcome == Outcome::TableError) {
            // Without the tables no order can be told delivered or not: stop the
            // pass rather than risk a second delivery or a text without cards.
            m_observer.tablesFailed();
            problem(tableFailedText());
            break;
        }
        m_observer.operationChanged(status::noneFound);
    }
    const bool delivered = m_tookCards;
    // A problem must stay readable after the per-order status has moved on.
    if (!m_lastProblem.empty()) m_observer.operationChanged(m_lastProblem);
    if (delivered) m_observer.listsChanged();
    return delivered;
}

DeliveryCycle::Outcome DeliveryCycle::deliverNew(const PendingOrder& order) {
    const OrderItemMatch match = matchOrderItem(m_items, order.itemTitle, order.option);
    if (match.kind == OrderItemMatch::Kind::NotMonitored) return Outcome::Skipped;
    if (match.kind == OrderItemMatch::Kind::OptionUnreadable) {
        // Which option's cards the buyer paid for cannot be told: shown like
        // any block the page reading could not use, and left for the seller.
        const std::string text = status::blockSkippedPrefix + order.orderNumber;
        if (m_ledger.firstNotice(text)) problem(text);
        return Outcome::Problem;
    }
    // A quantity below one has nothing to deliver and nothing to confirm.
    if (order.quantity < 1) return Outcome::Skipped;
    // Before any card is taken: a held order takes nothing from the stock.
    if (m_gate) {
        const OrderGate::Verdict verdict = m_gate->admit(order, match.option);
        switch (verdict.kind) {
            case OrderGate::Verdict::Kind::Deliver:
                break;
            case OrderGate::Verdict::Kind::Hold:
                m_observer.orderHeld(order, verdict.reasons);
                return Outcome::Skipped;
            case OrderGate::Verdict::Kind::Refused:
                return Outcome::Skipped;
            case OrderGate::Verdict::Kind::TableError:
                return Outcome::TableError;
        }
    }

    m_observer.operationChanged(status::sending);
    OrderToRecord toRecord{order.itemTitle, order.orderNumber, order.buyerNick, order.quantity,
                           order.orderId,   order.amount,      match.option};
    std::vector<StockCard> cards;
    const std::tm now = m_env.clock ? m_env.clock->localNow() : std::tm{};
    switch (takeAndRecord(*m_env.store, toRecord, deliveryTimeText(now), cards)) {
        case TakeResult::Done:
            m_tookCards = true;
            m_observer.cardsTaken(order, cards.size());
            break;
        case TakeResult::ShortOfStock:
            m_observer.heldForStock(order);
            problem(std::string(status::shortOfStockPrefix) + itemLabel(order.itemTitle, match.option));
            return Outcome::Problem;
        case TakeResult::AlreadyDelivered:
            return Outcome::Skipped;
        case TakeResult::TableError:
            return Outcome::TableError;
    }
    const Outcome sent = sendAndConfirm(order, order.orderId, cards, match.option);
    m_observer.countdownReset();
    return sent == Outcome::TableError ? sent : Outcome::Delivered;
}

DeliveryCycle::Outcome DeliveryCycle::followUp(const PendingOrder& order, const UnfinishedDelivery& unfinished) {
    // The cards belong to the buyer and item they were recorded for, whatever
    // the page shows for this order now; the page gives only the address of
    // the confirmation.
    PendingOrder recorded = order;
    recorded.itemTitle = unfinished.order.itemName;
    recorded.buyerNick = unfinished.order.buyerNick;
    recorded.quantity = unfinished.order.quantity;
    const std::string& itemOption = unfinished.order.option;
    const std::string& unitId = unfinished.order.orderId;
    const std::string key = ConfirmationLedger::unitKey(order.orderNumber, unitId);
    switch (unfinished.state) {
        case DeliveryState::SendFailed:
            if (m_ledger.sendRetriesUsedUp(key)) {
                // Told, not left to wait in silence: the next good send of
                // another order clears the messenger problem, not this one.
                m_observer.sendGivenUp(recorded);
                const std::string text = status::sendGivenUpPrefix + order.orderNumber;
                if (m_ledger.firstNotice(text)) problem(text);
                return Outcome::Skipped;
            }
            if (!m_ledger.maySendAgain(key)) return Outcome::Skipped;
            [[fallthrough]];
        case DeliveryState::Recorded: {
            // Recorded but not sent (the program stopped mid-pass, or the client
            // was not there): the same buyer gets the same cards again; nobody
            // gets other cards.
            std::vector<StockCard> cards;
            for (const DeliveryRecord& r : unfinished.records) {
                cards.push_back(StockCard{r.itemName, r.cardNumber, r.cardSecret, 0, 0});
            }
            m_observer.operationChanged(status::sending);
            return sendAndConfirm(recorded, unitId, cards, itemOption);
        }
        case DeliveryState::Sending: {
            // Stopped between two messages of a text cut into several: the
            // buyer surely lacks the rest, so the whole text goes again to
            // the same buyer, from its first message.
            const std::optional<int> parts = partsSentOf(*m_env.store, order.orderNumber, unitId);
            if (parts && *parts > 0) {
                std::vector<StockCard> cards;
                for (const DeliveryRecord& r : unfinished.records)
                    cards.push_back(StockCard{r.itemName, r.cardNumber, r.cardSecret, 0, 0, itemOption});
                m_observer.operationChanged(status::sending);
                return sendAndConfirm(recorded, unitId, cards, itemOption);
            }
            // A send began and its outcome was never written: the program
            // stopped mid-send, or the table failed in an earlier run. The
            // buyer may have the codes; sending them again is the seller's
            // call, after a look at the chat (a resend from the records grid
            // moves it on to the confirmation).
            m_observer.sendOutcomeUnknown(recorded);
            const std::string text = status::maybeSentPrefix + order.orderNumber;
            if (m_ledger.firstNotice(text)) problem(text);
            return Outcome::Skipped;
        }
        case DeliveryState::Sent:
            if (!m_ledger.mayRetry(key)) {
                m_observer.confirmationGivenUp(recorded);
                return Outcome::Skipped;
            }
            return confirm(recorded, unitId);
        case DeliveryState::Confirmed:
            return Outcome::Skipped;
    }
    return Outcome::Skipped;
}

bool DeliveryCycle::sendParts(const PendingOrder& order, const std::string& unitId, const std::vector<StockCard>& cards,
                              const std::string& itemOption) {
    BuyerTextContext context;
    context.itemName = order.itemTitle;
    context.option = itemOption.empty() ? order.option : itemOption;
    context.orderNumber = order.orderNumber;
    context.buyerNick = order.buyerNick;
    context.quantity = order.quantity;
    for (const MonitoredItem& item : m_items) {
        if (item.name != order.itemTitle || item.option != itemOption) continue;
        context.itemNote = item.note;
        context.needsCards = item.needsCards;
        break;
    }
    // Unreadable settings leave the house text: the cards still reach the buyer.
    if (const auto settings = readItemSettings(*m_env.store, order.itemTitle, itemOption)) {
        const auto it = settings->find(itemkeys::deliveryTemplate);
        if (it != settings->end() && !templateProblem(it->second)) context.deliveryTemplate = it->second;
    }
    const std::size_t limit = m_env.messageLimit ? m_env.messageLimit() : kDefaultMessageLimit;
    const std::vector<std::string> parts = splitBuyerText(composeBuyerText(context, cards), limit);
    const std::string sender = m_env.senderAccount ? m_env.senderAccount() : std::string();
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!m_env.bridge->sendToBuyer(sender, order.buyerNick, parts[i])) return false;
        // A count that cannot be written leaves "may have been sent", the
        // seller's call, as for a text of one message.
        if (i + 1 < parts.size()) notePartsSent(*m_env.store, order.orderNumber, unitId, static_cast<int>(i + 1));
    }
    return true;
}

DeliveryCycle::Outcome DeliveryCycle::sendAndConfirm(const PendingOrder& order, const std::string& unitId,
                                                     const std::vector<StockCard>& cards,
                                                     const std::string& itemOption) {
    // Written before the send: whatever stops the program or the table
    // between the send and the write of its outcome leaves "the buyer may
    // have the codes", never "not sent yet", which the next start would send
    // a second time; the count of its messages that reached the buyer starts
    // again in the same write. Without this write nothing is sent.
    if (!setDeliveryState(*m_env.store, order.orderNumber, unitId, DeliveryState::Sending)) return Outcome::TableError;
    const bool sent = sendParts(order, unitId, cards, itemOption);
    // Written before the confirmation goes out, which may take up to its
    // time-out: a stop meanwhile must leave "the buyer has the codes".
    const bool written = writeState(order, unitId, sent ? DeliveryState::Sent : DeliveryState::SendFailed);
    m_observer.sendFinished(order, sent);
    if (!written) {
        if (!sent) m_ledger.noteSendFailure(ConfirmationLedger::unitKey(order.orderNumber, unitId));
        return Outcome::TableError;
    }
    if (!sent) {
        // The cards stay recorded; later passes send them again while the
        // order waits on the page, and a resend from the records grid counts.
        // An order whose buyer has no codes is never marked shipped.
        m_ledger.noteSendFailure(ConfirmationLedger::unitKey(order.orderNumber, unitId));
        problem(status::sendFailed);
        return Outcome::Problem;
    }
    return confirm(order, unitId);
}

DeliveryCycle::Outcome DeliveryCycle::confirm(const PendingOrder& order, const std::string& unitId) {
    m_observer.operationChanged(status::confirming);
    m_ledger.noteAttempt(ConfirmationLedger::unitKey(order.orderNumber, unitId));
    const std::string loginPage = m_env.loginPageUrl ? m_env.loginPageUrl() : std::string();
    const bool confirmed = confirmShipment(*m_env.http, m_env.shipmentUrl(order), m_env.shipmentBody(), loginPage);
    m_observer.confirmationFinished(order, confirmed);
    if (!confirmed) {
        problem(status::confirmFailed);
        return Outcome::Problem;
    }
    // The order is shipped whatever the table says: a failed write is tried
    // again at the next pass, and the shipment is never asked for again.
    if (!writeState(order, unitId, DeliveryState::Confirmed)) return Outcome::TableError;
    m_observer.operationChanged(status::confirmed);
    return Outcome::Skipped;
}

bool DeliveryCycle::writeState(const PendingOrder& order, const std::string& unitId, DeliveryState state) {
    const ConfirmationLedger::UnwrittenState what{order.orderNumber, unitId, state};
    if (setDeliveryState(*m_env.store, order.orderNumber, unitId, state)) return true;
    m_ledger.noteUnwritten(what);
    return false;
}

bool DeliveryCycle::writeUnwrittenStates() {
    for (const ConfirmationLedger::UnwrittenState& state : m_ledger.unwritten()) {
        if (!setDeliveryState(*m_env.store, state.orderNumber, state.orderId, state.state)) return false;
        m_ledger.noteWritten(state);
    }
    return true;
}

}  // namespace vartelo
