#pragma once
// The program-wide side of automatic delivery: the compiled order-page patterns
// and the runner of delivery passes. It outlives main windows, so a pass that
// is running when its window goes finishes its order; what it reports reaches
// whichever main window exists by then, or nobody.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "delivery/delivery_runner.h"
#include "delivery/pending_order_scan.h"

namespace vartelo {

struct AppContext;
class MainWindow;

class DeliveryService : public QObject {
    Q_OBJECT
public:
    explicit DeliveryService(AppContext& context, QObject* parent = nullptr);
    ~DeliveryService() override;  // waits for a running pass

    OrderPagePatterns& patterns() { return m_patterns; }
    void setWindow(MainWindow* window);

    // Starts a pass unless one is running. finished(delivered) runs on the
    // user-interface thread afterwards, unless the service is gone by then.
    bool startPass(std::function<void(bool)> finished);
    bool isRunning() const;
    void waitForPass();

    ConfirmationLedger& ledger();

private:
    class Relay;
    std::string senderAccount() const;

    AppContext& m_context;
    OrderPagePatterns m_patterns;
    QPointer<MainWindow> m_window;
    mutable std::mutex m_senderLock;
    std::string m_sender;  // what the running pass sends as, read on its thread
    std::unique_ptr<DeliveryRunner> m_runner;  // last: joined first
};

}  // namespace vartelo
