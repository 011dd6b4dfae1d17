#pragma once
// Feeds the program's problems into the notice policy and what it lets through
// into the send queue. The health listener only takes a lock and appends to
// the queue, so the reporting delivery pass never waits for a channel.

#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "health/health_monitor.h"
#include "notify/notice_policy.h"
#include "notify/send_queue.h"

namespace vartelo {
class EventLog;
}

namespace vartelo::notify {

class HealthNotifier {
public:
    // Told of the monitor's changes (and the queue's failures, into `log`,
    // which may be null) until destroyed.
    HealthNotifier(HealthMonitor& health, SendQueue& queue, EventLog* log, PolicySettings settings,
                   const Clock& clock = systemClock());
    ~HealthNotifier();
    HealthNotifier(const HealthNotifier&) = delete;
    HealthNotifier& operator=(const HealthNotifier&) = delete;

    void setSettings(const PolicySettings& settings);
    void setFigures(NoticePolicy::Figures figures);

    // Reminders, merged messages, the daily summary; and the passes seen since
    // the last call. start() runs this every few seconds on a thread of its own.
    void tick();
    void start(std::chrono::milliseconds period = std::chrono::seconds(5));

private:
    struct Shared;
    void post(const std::vector<Notice>& notices);

    HealthMonitor& m_health;
    std::shared_ptr<Shared> m_shared;
    std::thread m_ticker;
    Subscription m_problems;
    Subscription m_failures;
};

}  // namespace vartelo::notify
