#pragma once
// Turns what a delivery pass reports into the program's ongoing problems (the
// health monitor below delivery) and its event log, and passes every report on to the window's observer. One per
// pass; passEnded settles what the pass as a whole showed.

#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "delivery/delivery_cycle.h"
#include "health/health_changes.h"
#include "health/problem_texts.h"

namespace vartelo {

class EventLog;
class HealthMonitor;
enum class EventKind;
class RecordTableStore;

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


}  // namespace vartelo
