#pragma once
// The program-wide side of automatic delivery: the compiled order-page patterns
// and the runner of delivery passes. It outlives main windows, so a pass that
// is running when its window goes finishes its order; what it reports reaches
// whichever main window exists by then, or nobody.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "delivery/delivery_runner.h"
#include "delivery/health_reporter.h"
#include "delivery/pending_order_scan.h"

namespace vartelo {

struct AppContext;
class DeliveryWindow;

class DeliveryService : public QObject {
    Q_OBJECT
public:
    // orderGate: what decides before any card is taken whether a new
    // sub-order may have its cards now (unset: every one may).
    explicit DeliveryService(AppContext& context,
                             std::function<std::unique_ptr<OrderGate>(RecordTableStore&)> orderGate = {},
                             QObject* parent = nullptr);
    ~DeliveryService() override;  // waits for a running pass

    OrderPagePatterns& patterns() { return m_patterns; }
    // owner is the window as a widget: reports stop reaching it once it is gone.
    void setWindow(QWidget* owner, DeliveryWindow* window);
    // The low-stock threshold of an item; read on the pass's thread.
    void setStockThreshold(StockThreshold threshold);

    // Starts a pass unless one is running. finished(delivered) runs on the
    // user-interface thread afterwards, unless the service is gone by then.
    bool startPass(std::function<void(bool)> finished);
    bool isRunning() const;
    // The card codes are sealed with a key this computer lacks: no pass starts
    // until the seller restores it. The owner of the key says so through
    // setCardKeyMissing, asked (and free to look for the key again) before
    // each pass; this is its answer at the last startPass.
    bool heldForCardKey() const;
    void setCardKeyMissing(std::function<bool()> missing);
    void waitForPass();

    ConfirmationLedger& ledger();

private:
    class Relay;
    std::string senderAccount() const;

    AppContext& m_context;
    OrderPagePatterns m_patterns;
    QPointer<QWidget> m_owner;
    DeliveryWindow* m_window = nullptr;
    PassMemory m_passMemory;
    std::mutex m_thresholdLock;
    StockThreshold m_threshold;
    std::function<bool()> m_cardKeyMissing;
    bool m_heldForCardKey = false;
    mutable std::mutex m_senderLock;
    std::string m_sender;                      // what the running pass sends as, read on its thread
    std::unique_ptr<DeliveryRunner> m_runner;  // last: joined first
};

}  // namespace vartelo
