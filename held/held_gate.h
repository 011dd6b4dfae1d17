#pragma once
// The hold rules at the door of the delivery path: for each new sub-order the
// item's 限拍数量 and 最低单价, the buyer blacklist and the page's refund
// marker, and the seller's decision on an order held before. What a pass needs
// is read once, the first time a sub-order is looked at.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "delivery/delivery_cycle.h"
#include "held/held_store.h"
#include "held/hold_rules.h"

namespace vartelo {

class HeldGate final : public OrderGate {
public:
    // clock gives the local time a hold begins.
    HeldGate(RecordTableStore& store, const Clock& clock);

    bool listRead(const std::vector<PendingOrder>& orders, bool readWhole) override;
    Verdict admit(const PendingOrder& order, const std::string& itemOption) override;

private:
    bool load();

    RecordTableStore& m_store;
    const Clock& m_clock;
    bool m_loaded = false;
    std::map<std::pair<std::string, std::string>, ItemHoldRules> m_rules;  // by 宝贝名称 and 规格
    std::set<std::string> m_blacklist;
    std::map<std::pair<std::string, std::string>, HeldState> m_decided;  // by (订单编号, orderId)
};

// The factory a DeliveryEnvironment takes.
std::function<std::unique_ptr<OrderGate>(RecordTableStore&)> heldGateFactory(const Clock& clock);

}  // namespace vartelo
