#include "notify/health_notifier.h"

#include "health/event_log.h"

namespace vartelo::notify {

struct HealthNotifier::Shared {
    std::mutex lock;
    std::condition_variable wake;
    bool alive = true;
    NoticePolicy policy;
    NoticePolicy::Figures figures;
    SendQueue* queue = nullptr;
    const Clock* clock = nullptr;
    std::time_t lastPass = 0;

    void post(const std::vector<Notice>& notices) {
        for (const Notice& n : notices) queue->post(n);
    }
};

HealthNotifier::HealthNotifier(HealthMonitor& health, SendQueue& queue, EventLog* log, PolicySettings settings,
                               const Clock& clock)
    : m_health(health), m_shared(std::make_shared<Shared>()) {
    m_shared->policy = NoticePolicy(std::move(settings), clock);
    m_shared->queue = &queue;
    m_shared->clock = &clock;
    m_shared->lastPass = health.lastPass();
    if (log) {
        // A failing channel goes into the log, never into a message box.
        m_failures = queue.onFailure([log](ChannelType type, const ChannelFailure& failure) {
            log->write(EventKind::Error,
                       std::string("提醒发送失败（") + channelCaption(type) + "）：" + failure.reason);
        });
    }
    m_problems = health.subscribe([shared = m_shared.get()](const HealthChange& change) {
        const std::optional<NoticeKind> kind = noticeKindOf(change.problem.condition);
        if (!kind) return;
        std::lock_guard<std::mutex> guard(shared->lock);
        std::time_t now = shared->clock->now();
        shared->post(change.began ? shared->policy.began(*kind, change.problem.subject, change.problem.text, now)
                                  : shared->policy.cleared(*kind, change.problem.subject, now));
    });
}

HealthNotifier::~HealthNotifier() {
    // First, and outside the lock a report in progress holds.
    m_problems.reset();
    m_failures.reset();
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        m_shared->alive = false;
    }
    m_shared->wake.notify_all();
    if (m_ticker.joinable()) m_ticker.join();
}

void HealthNotifier::setSettings(const PolicySettings& settings) {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->policy.setSettings(settings);
}

void HealthNotifier::setFigures(NoticePolicy::Figures figures) {
    std::lock_guard<std::mutex> guard(m_shared->lock);
    m_shared->figures = std::move(figures);
}

void HealthNotifier::tick() {
    std::time_t pass = m_health.lastPass();
    NoticePolicy::Figures figures;
    std::time_t now;
    {
        std::lock_guard<std::mutex> guard(m_shared->lock);
        now = m_shared->clock->now();
        if (m_shared->policy.summaryDue(now)) figures = m_shared->figures;
    }
    // The tables are read outside the lock: a pass reporting a problem meanwhile
    // must not wait for them.
    std::string dayFigures = figures ? figures() : std::string();
    std::lock_guard<std::mutex> guard(m_shared->lock);
    // The monitor notes when passes end, not how many: two passes within one
    // second count once, which only delays an outage notice by a pass.
    if (pass != m_shared->lastPass) {
        m_shared->lastPass = pass;
        m_shared->post(m_shared->policy.passEnded(now));
    }
    m_shared->post(m_shared->policy.tick(now, [&dayFigures] { return dayFigures; }));
}

void HealthNotifier::start(std::chrono::milliseconds period) {
    if (m_ticker.joinable()) return;
    m_ticker = std::thread([this, period] {
        while (true) {
            {
                std::unique_lock<std::mutex> guard(m_shared->lock);
                if (m_shared->wake.wait_for(guard, period, [this] { return !m_shared->alive; })) return;
            }
            tick();
        }
    });
}

}  // namespace vartelo::notify
