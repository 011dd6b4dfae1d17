#include "delivery/delivery_runner.h"

namespace vartelo {

DeliveryRunner::DeliveryRunner(DeliveryEnvironment env) : m_env(std::move(env)) {}

DeliveryRunner::~DeliveryRunner() { wait(); }

bool DeliveryRunner::start(std::shared_ptr<DeliveryObserver> observer, std::function<void(bool)> finished) {
    std::lock_guard guard(m_lock);
    if (m_running.exchange(true)) return false;
    // The previous pass has ended (m_running was false); reap its thread.
    if (m_worker.joinable()) m_worker.join();
    m_worker = std::thread([this, observer = std::move(observer), finished = std::move(finished)] {
        bool delivered = false;
        try {
            DeliveryCycle cycle(m_env, *observer, m_ledger);
            delivered = cycle.run();
        } catch (const std::exception& e) {
            // A pass must always end and give the timer back; what it had
            // recorded stays recorded and is followed up at the next pass.
            observer->operationChanged(std::string("发货出错：") + e.what());
        }
        m_running.store(false);
        if (finished) finished(delivered);
    });
    return true;
}

void DeliveryRunner::wait() {
    std::lock_guard guard(m_lock);
    if (m_worker.joinable()) m_worker.join();
}

}  // namespace vartelo
