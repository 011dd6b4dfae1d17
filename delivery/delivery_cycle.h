#pragma once
// One delivery pass: scan the pending page; for each new order of a monitored
// item take its cards and record them (one transaction), send them to the
// buyer, confirm the shipment. Runs on a worker thread; everything it shows
// goes through DeliveryObserver, which the GUI carries onto its own thread.

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "delivery/pending_list_check.h"
#include "delivery/pending_order_scan.h"
#include "store/clock.h"
#include "store/tables.h"

namespace vartelo {

class HttpEngine;
class MessengerBridge;
class RecordTableStore;

// Header, title, blank line and one line per card, in the order given.
std::string composeDelivery(const PendingOrder& order, const std::vector<StockCard>& cards);
// The whole text a buyer receives: composeDelivery followed by the banner.
std::string deliveryText(const PendingOrder& order, const std::vector<StockCard>& cards);

// Pane 3 texts of the pass.
namespace status {
inline constexpr const char* cycleStarted = "已开启发货";
inline constexpr const char* sending = "发货到买家聊天窗口";
inline constexpr const char* confirming = "淘宝发货";
inline constexpr const char* confirmed = "发货成功";
inline constexpr const char* noneFound = "未发现待发货订单";
inline constexpr const char* sendFailed = "发送到买家聊天窗口失败，请在发货记录中重发";
inline constexpr const char* confirmFailed = "淘宝发货失败，稍后重试";
inline constexpr const char* tableFailed = "卡密数据表无法打开，本轮未发货";
inline constexpr const char* shortOfStockPrefix = "库存不足：";
inline constexpr const char* blockSkippedPrefix = "订单信息无法识别，未发货：";
inline constexpr const char* maybeSentPrefix = "卡密可能已发给买家但未记下，不再自动发送，请在发货记录中核对后重发：";
inline constexpr const char* sendGivenUpPrefix = "多次发送到买家聊天窗口失败，不再自动发送，请在发货记录中重发：";
}  // namespace status

class DeliveryObserver {
public:
    virtual ~DeliveryObserver() = default;
    virtual void operationChanged(const std::string& text) = 0;  // pane 3
    virtual void countdownReset() = 0;                           // 编辑框4 takes 编辑框2
    virtual void listsChanged() = 0;                             // refreshLists

    // What the pass found and did, for the program's health and its log.
    // Called on the cycle's thread; the defaults ignore it.
    virtual void pendingListChecked(const PendingListCheck& /*check*/, const std::vector<PendingOrder>& /*orders*/) {}
    // The pending list has not answered after `waited`, far beyond a normal
    // answer, and the request still waits (up to its own time-out). Called
    // on a thread of its own, while the cycle's thread waits; at most once
    // a pass, and always before pendingListChecked.
    virtual void pendingListOverdue(std::chrono::milliseconds /*waited*/) {}
    virtual void cardsTaken(const PendingOrder& /*order*/, std::size_t /*cards*/) {}
    virtual void heldForStock(const PendingOrder& /*order*/) {}
    virtual void sendFinished(const PendingOrder& /*order*/, bool /*sent*/) {}
    virtual void confirmationFinished(const PendingOrder& /*order*/, bool /*confirmed*/) {}
    // The order's confirmation has used up its retries and is tried no more.
    virtual void confirmationGivenUp(const PendingOrder& /*order*/) {}
    // The sub-order's send began but its outcome was never written down (the
    // program stopped or the table failed): it waits for the seller.
    virtual void sendOutcomeUnknown(const PendingOrder& /*order*/) {}
    // The sub-order's send failed every time it was retried and is tried no
    // more in this run: its buyer has no codes and it waits for the seller.
    virtual void sendGivenUp(const PendingOrder& /*order*/) {}
    // A rule keeps the new sub-order from its cards until the seller decides;
    // told at every pass while it waits.
    virtual void orderHeld(const PendingOrder& /*order*/, const std::vector<std::string>& /*reasons*/) {}
    virtual void tablesFailed() {}
};

// A normal answer to the pending list takes a few seconds; one that has not
// come after this long is shown as the marketplace unreachable while the
// request still waits out its time-out.
inline constexpr std::chrono::milliseconds kOverdueListAnswer = std::chrono::seconds(20);

// Decides, before any card is taken, whether a new sub-order may have its
// cards now. One per pass, made by DeliveryEnvironment::orderGate.
class OrderGate {
public:
    struct Verdict {
        enum class Kind { Deliver, Hold, Refused, TableError } kind = Kind::Deliver;
        std::vector<std::string> reasons;  // for Hold
    };
    virtual ~OrderGate() = default;
    // The pending list as read this pass, before any order is looked at;
    // readWhole is false when some of its orders could not be read. False:
    // the tables failed.
    virtual bool listRead(const std::vector<PendingOrder>& orders, bool readWhole) = 0;
    // A sub-order of a monitored item that has no cards yet.
    // itemOption: the 规格 of the monitored item the order matched ("" for the plain item).
    virtual Verdict admit(const PendingOrder& order, const std::string& itemOption) = 0;
};

// What a pass needs; every function is called on the cycle's thread.
struct DeliveryEnvironment {
    RecordTableStore* store = nullptr;
    HttpEngine* http = nullptr;
    MessengerBridge* bridge = nullptr;
    const OrderPagePatterns* patterns = nullptr;
    std::function<std::string()> pendingListUrl;
    std::function<std::string(const PendingOrder&)> shipmentUrl;
    std::function<std::string()> shipmentBody;
    std::function<std::string()> senderAccount;
    std::function<std::string()> loginPageUrl;  // may be unset: then only a login form tells
    const Clock* clock = nullptr;               // local time of each record
    std::chrono::milliseconds overdueListAnswer = kOverdueListAnswer;
    // May be unset: then every new sub-order is delivered as it comes.
    std::function<std::unique_ptr<OrderGate>(RecordTableStore&)> orderGate;
    // The most UTF-16 units one message to a buyer may hold (0: no bound);
    // unset, the default of the setting.
    std::function<std::size_t()> messageLimit;
};

// What this run of the program remembers between passes, per sub-order
// (unitKey): confirmation attempts (a failed confirmation is retried at later
// passes, a bounded number of times), failed sends (retried with a spacing
// that doubles, a bounded number of times), problems already shown, and
// states the table refused to take.
class ConfirmationLedger {
public:
    struct UnwrittenState {
        std::string orderNumber, orderId;
        DeliveryState state;
    };
    static constexpr int kMaxRetries = 3;
    static constexpr int kMaxSendRetries = 4;
    static std::string unitKey(const std::string& orderNumber, const std::string& orderId);

    bool mayRetry(const std::string& key) const;
    void noteAttempt(const std::string& key);

    void beginPass();
    // A send that failed k times waits 2^(k-1) passes before the next try.
    bool maySendAgain(const std::string& key) const;
    // The send has failed more often than it is retried.
    bool sendRetriesUsedUp(const std::string& key) const;
    void noteSendFailure(const std::string& key);

    // True the first time a problem is noted in this run.
    bool firstNotice(const std::string& problem);

    // What happened to a sub-order when the table would not take it down; a
    // later note for the same sub-order replaces an earlier one.
    void noteUnwritten(const UnwrittenState& state);
    std::vector<UnwrittenState> unwritten() const;
    void noteWritten(const UnwrittenState& state);

private:
    struct SendTries {
        int failures = 0;
        long long nextPass = 0;
    };
    mutable std::mutex m_lock;
    std::map<std::string, int> m_attempts;
    std::map<std::string, SendTries> m_sends;
    std::set<std::string> m_noticed;
    std::map<std::string, UnwrittenState> m_unwritten;
    long long m_pass = 0;
};

class DeliveryCycle {
public:
    DeliveryCycle(const DeliveryEnvironment& env, DeliveryObserver& observer, ConfirmationLedger& ledger);
    // One pass; true when at least one order got its cards in this pass.
    bool run();

private:
    enum class Outcome { Skipped, Delivered, Problem, TableError };
    Outcome deliverNew(const PendingOrder& order);
    Outcome followUp(const PendingOrder& order, const UnfinishedDelivery& unfinished);
    // order carries the buyer and title the cards were recorded for and the
    // page's address of the sub-order; unitId names its state.
    Outcome sendAndConfirm(const PendingOrder& order, const std::string& unitId, const std::vector<StockCard>& cards,
                           const std::string& itemOption);
    // Every message of the sub-order's text, in order; false at the first that fails.
    bool sendParts(const PendingOrder& order, const std::string& unitId, const std::vector<StockCard>& cards,
                   const std::string& itemOption);
    Outcome confirm(const PendingOrder& order, const std::string& unitId);
    // A state write that failed leaves the pass as a table problem; what
    // happened is kept for the next pass, which writes it before anything else.
    bool writeState(const PendingOrder& order, const std::string& unitId, DeliveryState state);
    bool writeUnwrittenStates();
    void problem(std::string text);
    std::string tableFailedText() const;

    const DeliveryEnvironment& m_env;
    std::unique_ptr<OrderGate> m_gate;
    DeliveryObserver& m_observer;
    ConfirmationLedger& m_ledger;
    std::string m_lastProblem;
    bool m_tookCards = false;
    std::vector<MonitoredItem> m_items;  // read once a pass
};

}  // namespace vartelo
