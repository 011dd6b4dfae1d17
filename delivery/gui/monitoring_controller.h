#pragma once
// Monitoring on the main window: 按钮5 starts and stops it, 超级按钮4 ("设置")
// applies the scan interval, 自动发货时钟 starts a delivery pass, 空发货 marks an
// order delivered by hand shipped.

#include <QObject>
#include <functional>

namespace vartelo {

struct AppContext;
class DeliveryService;
class DeliveryWindow;
class EmptyShipment;

class MonitoringController : public QObject {
    Q_OBJECT
public:
    // service may be null (no delivery in this run, e.g. a test of the window).
    MonitoringController(AppContext& context, DeliveryWindow& window, DeliveryService* service);

    // The login browser comes into view (step 3 of a start); set by the login code.
    void setShowLoginBrowser(std::function<void()> show) { m_showLoginBrowser = std::move(show); }

    // The scan interval in force, in whole seconds, and the range 设置 accepts.
    static constexpr int kMinIntervalSeconds = 5;
    static constexpr int kMaxIntervalSeconds = 3600;
    static constexpr int kDefaultIntervalSeconds = 20;
    int intervalSeconds() const { return m_intervalSeconds; }

    void toggleMonitoring();
    // fromSeller: 设置 was pressed. A text outside the range is refused with a
    // message and the box shows the interval in force again; the seller's press
    // then changes nothing, while a recognised login still arms the timers with
    // the interval in force.
    void applyScanInterval(bool fromSeller = true);
    void startDeliveryCycle();
    // 空发货: marks an order the seller delivered by hand shipped, after asking.
    void emptyDelivery();
    EmptyShipment* emptyShipment() const { return m_emptyShipment; }

    // Whether passes are to follow one another: set by applying the interval,
    // cleared by a stop. The end of a pass re-arms the timer only while it holds.
    bool isArmed() const { return m_armed; }

private:
    int intervalMilliseconds() const;
    void passFinished();

    AppContext& m_context;
    DeliveryWindow& m_window;
    DeliveryService* m_service;
    std::function<void()> m_showLoginBrowser;
    bool m_armed = false;
    EmptyShipment* m_emptyShipment = nullptr;
    int m_intervalSeconds = kDefaultIntervalSeconds;
};

}  // namespace vartelo
