#pragma once
// Monitoring on the main window: 按钮5 starts and stops it, 超级按钮4 ("设置")
// applies the scan interval, 自动发货时钟 starts a delivery pass, 空发货 answers.

#include <QObject>
#include <functional>

namespace vartelo {

struct AppContext;
class DeliveryService;
class DeliveryWindow;

class MonitoringController : public QObject {
    Q_OBJECT
public:
    // service may be null (no delivery in this run, e.g. a test of the window).
    MonitoringController(AppContext& context, DeliveryWindow& window, DeliveryService* service);

    // The login browser comes into view (step 3 of a start); set by the login code.
    void setShowLoginBrowser(std::function<void()> show) { m_showLoginBrowser = std::move(show); }

    void toggleMonitoring();
    void applyScanInterval();
    void startDeliveryCycle();
    void emptyDelivery();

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
};

}  // namespace vartelo
