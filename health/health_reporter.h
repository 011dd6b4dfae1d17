#pragma once
// Turns what a delivery pass reports into the program's ongoing problems and
// its event log, and passes every report on to the window's observer. One per
// pass; passEnded settles what the pass as a whole showed.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "delivery/delivery_cycle.h"

namespace vartelo {

class EventLog;
class HealthMonitor;
enum class EventKind;
class RecordTableStore;

namespace problemText {
inline constexpr const char* loginEnded = "登录失效，请重新登录淘宝";
inline constexpr const char* unreachablePrefix = "无法连接淘宝：";
// After unreachablePrefix and the seconds waited so far.
inline constexpr const char* overdueSuffix = " 秒未应答，仍在等待";
inline constexpr const char* stockLowPrefix = "库存预警：";
inline constexpr const char* unconfirmedPrefix = "淘宝发货未确认：订单";
inline constexpr const char* loginRecovered = "登录已恢复";
// "订单待处理：订单 N（宝贝 T，买家 B，数量 Q）：超过限拍数量、黑名单买家"
inline constexpr const char* heldPrefix = "订单待处理：订单 ";
// How the event log tells a problem's beginning and its clearing.
inline constexpr const char* beganPrefix = "问题开始：";
inline constexpr const char* clearedPrefix = "问题解除：";
}  // namespace problemText

// What one pass leaves for the next.
struct PassMemory {
    std::mutex lock;
    std::set<std::string> listed;  // the order numbers the last list page held
};

// The low-stock threshold of a monitored item.
using StockThreshold = std::function<long long(const std::string& item)>;

class HealthReporter final : public DeliveryObserver {
public:
    HealthReporter(HealthMonitor& health, EventLog* log, RecordTableStore* store, PassMemory& memory,
                   StockThreshold threshold, std::shared_ptr<DeliveryObserver> inner);

    void operationChanged(const std::string& text) override;
    void countdownReset() override;
    void listsChanged() override;

    void pendingListChecked(const PendingListCheck& check, const std::vector<PendingOrder>& orders) override;
    // Only the monitor is touched: it is called on a thread of its own.
    void pendingListOverdue(std::chrono::milliseconds waited) override;
    void cardsTaken(const PendingOrder& order, std::size_t cards) override;
    void heldForStock(const PendingOrder& order) override;
    void sendFinished(const PendingOrder& order, bool sent) override;
    void confirmationFinished(const PendingOrder& order, bool confirmed) override;
    void confirmationGivenUp(const PendingOrder& order) override;
    void sendOutcomeUnknown(const PendingOrder& order) override;
    void sendGivenUp(const PendingOrder& order) override;
    void orderHeld(const PendingOrder& order, const std::vector<std::string>& reasons) override;
    void tablesFailed() override;

    // After the pass, on its thread: clears what the pass showed working again
    // and looks at the stock of every monitored item.
    void passEnded();

private:
    void log(EventKind kind, const std::string& text);
    void checkStock();

    HealthMonitor& m_health;
    EventLog* m_log;
    RecordTableStore* m_store;
    PassMemory& m_memory;
    StockThreshold m_threshold;
    std::shared_ptr<DeliveryObserver> m_inner;

    bool m_listSeen = false;
    bool m_tablesFailed = false;
    bool m_marksMoved = false;  // a send or confirmation of this pass succeeded
    bool m_listsTold = false;
    std::set<std::string> m_shortItems;
    std::set<std::string> m_givenUp;
    std::set<std::string> m_held;  // subjects of the sub-orders held this pass
};

// The text of a held sub-order's problem, and its subject (one per sub-order).
std::string heldProblemText(const PendingOrder& order, const std::vector<std::string>& reasons);
std::string heldProblemSubject(const PendingOrder& order);

// Writes every beginning and clearing of a problem into the log.
void logHealthChanges(HealthMonitor& health, EventLog& log);

// "2026-12-13 23:45:01", local time.
std::string localTimeText(std::time_t t);

}  // namespace vartelo
