#pragma once
// Held sub-orders and the seller's decisions on them, and the buyer blacklist,
// kept in the data folder beside the described records: held orders in
// 已发卡密.edb (table held_orders, beside the delivery states they lead to),
// the blacklist in 配置.edb (table buyer_blacklist). Every decision is one
// statement, so a kill at any point leaves it either made or not.

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "store/clock.h"

namespace vartelo {

class RecordTableStore;

// Where a held sub-order stands.
enum class HeldState {
    Waiting,   // for the seller's decision
    Released,  // 放行发货: delivered at the next pass through the normal path
    Refused,   // 不发货: never delivered
    Cleared,   // no rule holds it any more (a refund request withdrawn, a limit raised)
};
const char* heldStateName(HeldState state);

struct HeldOrder {
    std::string orderNumber;  // 订单编号
    std::string orderId;      // with orderNumber, the sub-order
    std::string itemName;     // 宝贝名称
    std::string buyerNick;    // 买家旺旺
    int quantity = 0;         // 购买数量
    long long amountCents = 0;
    std::vector<std::string> reasons;
    HeldState state = HeldState::Waiting;
    std::string heldTime;     // local, sortable: "2026-12-14 20:05:03"
    std::string decidedTime;  // when released or refused; empty otherwise
    bool listed = true;       // still on the pending list as last read whole
};

// Every sub-order ever held, oldest first; nullopt when the table cannot be read.
std::optional<std::vector<HeldOrder>> loadHeldOrders(RecordTableStore& store);
// The ones that wait for a decision: Waiting and still on the list.
std::optional<std::vector<HeldOrder>> loadWaitingOrders(RecordTableStore& store);

// Holds the sub-order with these reasons: a new one waits from `at`; one that
// waits already takes the newer reasons and keeps its time; one cleared earlier
// waits again. A decision already made is left as it is.
bool holdOrder(RecordTableStore& store, const HeldOrder& order, const std::string& at);
// A waiting sub-order no rule holds any more.
bool clearHold(RecordTableStore& store, const std::string& orderNumber, const std::string& orderId);
// After a pending list read whole: held sub-orders it does not show leave the
// held list (refunded, closed, shipped by hand); those it shows are on it.
bool noteListedUnits(RecordTableStore& store, const std::vector<std::pair<std::string, std::string>>& listed);

// Decides the waiting sub-orders of an order number (all of them when orderId
// is nullopt). Only a sub-order that waits and is on the list can be decided.
struct Decision {
    enum class Outcome { Done, NotHeld, TableError } outcome = Outcome::TableError;
    int decided = 0;
};
Decision decideHeld(RecordTableStore& store, const std::string& orderNumber, const std::optional<std::string>& orderId,
                    HeldState decision, const std::string& at);

// The counts of one period [from, to) of sortable times, for the statistics.
struct HeldCounts {
    long long held = 0, released = 0, refused = 0;
};
std::optional<HeldCounts> countHeld(RecordTableStore& store, const std::string& from, const std::string& to);

// --- 买家黑名单 -------------------------------------------------------------
std::optional<std::vector<std::string>> loadBlacklist(RecordTableStore& store);
// False only when the table failed; `changed` tells whether the list moved
// (adding a nick already there, or removing one that is not, changes nothing).
bool addToBlacklist(RecordTableStore& store, const std::string& nick, bool* changed = nullptr);
bool removeFromBlacklist(RecordTableStore& store, const std::string& nick, bool* changed = nullptr);

}  // namespace vartelo
