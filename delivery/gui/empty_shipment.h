#pragma once
// 空发货: the seller delivered an order by hand and has the program mark it
// shipped on the marketplace without sending any codes. Asked for the order
// number, the pending list is read and the seller confirms the sub-orders
// found; each shipped one is recorded (no card, 已发备注 "空发货") and logged
// as any confirmation is. The marketplace is asked on a worker thread; while
// the job lasts no delivery pass starts, so the order cannot get codes too.

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "delivery/pending_order_scan.h"
#include "ui/off_thread.h"

class QWidget;

namespace vartelo {

struct AppContext;
class DeliveryService;

// What 已发备注 says on the record of an order shipped this way.
inline constexpr const char* kEmptyShipmentNote = "空发货";

class EmptyShipment : public QObject {
    Q_OBJECT
public:
    // report writes pane 3 of the window.
    EmptyShipment(AppContext& context, DeliveryService* service, QWidget* window,
                  std::function<void(const QString&)> report, QObject* parent);
    ~EmptyShipment() override;  // waits for a request under way

    // The click on 空发货.
    void start();
    bool isBusy() const { return m_busy; }

Q_SIGNALS:
    // The job ended: shipped tells whether at least one sub-order was marked.
    void finished(bool shipped);

private:
    void listRead(const QString& orderNumber, const std::vector<PendingOrder>& orders, bool seen);
    void shipmentsAnswered(const std::vector<PendingOrder>& orders, const std::vector<bool>& confirmed);
    void end(bool shipped, const QString& text);

    AppContext& m_context;
    DeliveryService* m_service;
    QPointer<QWidget> m_window;
    std::function<void(const QString&)> m_report;
    bool m_busy = false;
    OffThread m_worker{this};  // last: the work under way ends before the rest goes
};

}  // namespace vartelo
