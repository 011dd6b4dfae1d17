#include "held/held_gate.h"

#include <cmath>
#include <limits>

#include "store/item_settings.h"
#include "store/record_table_store.h"
#include "store/tables.h"

namespace vartelo {

HeldGate::HeldGate(RecordTableStore& store, const Clock& clock) : m_store(store), m_clock(clock) {}

bool HeldGate::listRead(const std::vector<PendingOrder>& orders, bool readWhole) {
    if (!readWhole) return true;
    std::vector<std::pair<std::string, std::string>> units;
    units.reserve(orders.size());
    for (const PendingOrder& o : orders) units.emplace_back(o.orderNumber, o.orderId);
    return noteListedUnits(m_store, units);
}

bool HeldGate::load() {
    if (m_loaded) return true;
    const auto items = loadMonitoredItems(m_store);
    const auto settings = loadItemSettings(m_store);
    const auto blacklist = loadBlacklist(m_store);
    const auto held = loadHeldOrders(m_store);
    if (!items || !settings || !blacklist || !held) return false;
    // Each option of a listing is an item of its own, with its own limit and floor.
    for (const MonitoredItem& item : *items) m_rules[{item.name, item.option}].purchaseLimit = item.purchaseLimit;
    for (const ItemSettingRow& row : *settings) {
        if (row.key != itemkeys::minUnitPrice) continue;
        // A value that does not read as a price holds every order of the item
        // rather than none: it was meant as a floor.
        const auto cents = parseYuanCents(row.value);
        m_rules[{row.item, row.option}].minUnitCents = cents ? *cents : std::numeric_limits<long long>::max() / 1000;
    }
    m_blacklist.insert(blacklist->begin(), blacklist->end());
    for (const HeldOrder& o : *held) m_decided[{o.orderNumber, o.orderId}] = o.state;
    m_loaded = true;
    return true;
}

OrderGate::Verdict HeldGate::admit(const PendingOrder& order, const std::string& itemOption) {
    Verdict verdict;
    if (!load()) {
        verdict.kind = Verdict::Kind::TableError;
        return verdict;
    }
    const auto decided = m_decided.find({order.orderNumber, order.orderId});
    if (decided != m_decided.end()) {
        if (decided->second == HeldState::Refused) {
            verdict.kind = Verdict::Kind::Refused;
            return verdict;
        }
        // Released: through the normal path, whatever the rules say now.
        if (decided->second == HeldState::Released) return verdict;
    }
    const auto rules = m_rules.find({order.itemTitle, itemOption});
    verdict.reasons = holdReasons(order, rules == m_rules.end() ? ItemHoldRules{} : rules->second, m_blacklist);
    const bool wasWaiting = decided != m_decided.end() && decided->second == HeldState::Waiting;
    if (verdict.reasons.empty()) {
        // A refund request withdrawn, a limit raised: delivered as usual.
        if (wasWaiting && !clearHold(m_store, order.orderNumber, order.orderId))
            verdict.kind = Verdict::Kind::TableError;
        return verdict;
    }
    HeldOrder held;
    held.orderNumber = order.orderNumber;
    held.orderId = order.orderId;
    held.itemName = order.itemTitle;
    held.buyerNick = order.buyerNick;
    held.quantity = order.quantity;
    held.amountCents = std::llround(static_cast<double>(order.amount) * 100.0);
    held.reasons = verdict.reasons;
    // Without the hold written down the order is not delivered either.
    verdict.kind = holdOrder(m_store, held, sortableLocalTime(m_clock.localNow())) ? Verdict::Kind::Hold
                                                                                   : Verdict::Kind::TableError;
    if (verdict.kind == Verdict::Kind::Hold) m_decided[{order.orderNumber, order.orderId}] = HeldState::Waiting;
    return verdict;
}

std::function<std::unique_ptr<OrderGate>(RecordTableStore&)> heldGateFactory(const Clock& clock) {
    return [&clock](RecordTableStore& store) { return std::make_unique<HeldGate>(store, clock); };
}

}  // namespace vartelo
