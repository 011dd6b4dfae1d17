#include "delivery/gui/delivery_service.h"

#include <QMetaObject>
#include <QString>
#include <utility>

#include "delivery/gui/delivery_window.h"
#include "health/event_log.h"
#include "health/health_monitor.h"
#include "net/marketplace_endpoints.h"
#include "net/system_cookie_store.h"
#include "store/clock.h"
#include "store/settings_file.h"
#include "store/tables.h"
#include "ui/app_context.h"
#include "ui/off_thread.h"

namespace vartelo {

// Carries what a pass reports onto the user-interface thread, in order, to the
// main window of the moment.
class DeliveryService::Relay final : public DeliveryObserver {
public:
    explicit Relay(DeliveryService* service) : m_service(service) {}
    void operationChanged(const std::string& text) override {
        post([text](DeliveryWindow& w) { w.showOperation(QString::fromStdString(text)); });
    }
    void countdownReset() override {
        post([](DeliveryWindow& w) { w.restartCountdown(); });
    }
    void listsChanged() override {
        post([](DeliveryWindow& w) { w.refreshLists(); });
    }

private:
    template <class F>
    void post(F f) {
        // The service lives until the program's end and waits for the pass in
        // its destructor, so it is alive whenever a pass reports.
        postTo(m_service, [service = m_service, f = std::move(f)] {
            if (service->m_owner && service->m_window) f(*service->m_window);
        });
    }
    DeliveryService* m_service;
};

DeliveryService::DeliveryService(AppContext& context,
                                 std::function<std::unique_ptr<OrderGate>(RecordTableStore&)> orderGate,
                                 QObject* parent)
    : QObject(parent), m_context(context) {
    DeliveryEnvironment env;
    env.patterns = &m_patterns;
    SettingsFile* settings = context.settings;
    SystemCookieStore* cookies = context.cookies;
    // Hosts and token are read at each use so a changed setting takes effect
    // at the next pass; the settings file is replaced atomically on write.
    env.pendingListUrl = [settings] { return pendingListUrl(readMarketHosts(*settings)); };
    env.shipmentUrl = [settings](const PendingOrder& order) {
        return shipmentUrl(readMarketHosts(*settings), order.orderNumber, order.orderId);
    };
    env.shipmentBody = [settings, cookies] {
        return shipmentFormBody(formToken(*settings, cookies, readMarketHosts(*settings)));
    };
    env.senderAccount = [this] { return senderAccount(); };
    env.loginPageUrl = [settings] { return loginPageUrl(readMarketHosts(*settings)); };
    env.clock = context.clock;
    env.orderGate = std::move(orderGate);
    env.messageLimit = [settings] {
        return static_cast<std::size_t>(parseLeadingInt(readSetting(*settings, keys::messageLimit)));
    };
    m_runner = std::make_unique<DeliveryRunner>(std::move(env));
}

DeliveryService::~DeliveryService() {
    m_runner.reset();
}

void DeliveryService::setWindow(QWidget* owner, DeliveryWindow* window) {
    m_owner = owner;
    m_window = window;
}

void DeliveryService::setStockThreshold(StockThreshold threshold) {
    std::lock_guard guard(m_thresholdLock);
    m_threshold = std::move(threshold);
}

std::string DeliveryService::senderAccount() const {
    std::lock_guard guard(m_senderLock);
    return m_sender;
}

bool DeliveryService::startPass(std::function<void(bool)> finished) {
    if (!m_context.store || !m_context.http || !m_context.bridge) return false;
    // Codes sealed with a key this computer lacks: nothing is delivered until
    // the seller restores it.
    m_heldForCardKey = m_cardKeyMissing && m_cardKeyMissing();
    if (m_heldForCardKey) return false;
    if (m_runner->isRunning()) return false;
    {
        std::lock_guard guard(m_senderLock);
        m_sender = m_context.senderAccount.toStdString();
    }
    // No pass runs, so the environment can take the objects of the moment.
    DeliveryEnvironment& env = m_runner->environment();
    env.store = m_context.store;
    env.http = m_context.http;
    env.bridge = m_context.bridge;
    auto relay = std::make_shared<Relay>(this);
    StockThreshold threshold;
    {
        std::lock_guard guard(m_thresholdLock);
        threshold = m_threshold;
    }
    std::shared_ptr<HealthReporter> reporter;
    std::shared_ptr<DeliveryObserver> observer = relay;
    if (m_context.health) {
        reporter = std::make_shared<HealthReporter>(*m_context.health, m_context.eventLog, m_context.store,
                                                    m_passMemory, std::move(threshold), relay);
        observer = reporter;
    }
    return m_runner->start(observer, [this, reporter, finished = std::move(finished)](bool delivered) {
        if (reporter) reporter->passEnded();
        postTo(this, [finished, delivered] {
            if (finished) finished(delivered);
        });
    });
}

bool DeliveryService::isRunning() const {
    return m_runner->isRunning();
}

bool DeliveryService::heldForCardKey() const {
    return m_heldForCardKey;
}

void DeliveryService::setCardKeyMissing(std::function<bool()> missing) {
    m_cardKeyMissing = std::move(missing);
}

void DeliveryService::waitForPass() {
    m_runner->wait();
}

ConfirmationLedger& DeliveryService::ledger() {
    return m_runner->ledger();
}

}  // namespace vartelo
