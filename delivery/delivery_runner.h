#pragma once
// Runs delivery passes on a worker thread, at most one at a time, for the whole
// run of the program: a main window that goes away while a pass runs does not
// stop the pass half-way, and no second pass can start beside it.

#include "delivery/delivery_cycle.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace vartelo {

class DeliveryRunner {
public:
    explicit DeliveryRunner(DeliveryEnvironment env);
    ~DeliveryRunner();  // waits for a running pass
    DeliveryRunner(const DeliveryRunner&) = delete;
    DeliveryRunner& operator=(const DeliveryRunner&) = delete;

    // Starts a pass unless one is running (then false, and nothing happens).
    // finished(delivered) runs on the worker thread after the pass.
    bool start(std::shared_ptr<DeliveryObserver> observer, std::function<void(bool)> finished);
    bool isRunning() const { return m_running.load(); }
    // Blocks until no pass runs (tests, the end of the program).
    void wait();

    DeliveryEnvironment& environment() { return m_env; }
    ConfirmationLedger& ledger() { return m_ledger; }

private:
    DeliveryEnvironment m_env;
    ConfirmationLedger m_ledger;
    std::mutex m_lock;
    std::thread m_worker;
    std::atomic<bool> m_running{false};
};

}  // namespace vartelo
