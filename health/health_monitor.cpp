#include "health/health_monitor.h"

#include <algorithm>

#include "store/clock.h"

namespace vartelo {

HealthMonitor::HealthMonitor(const Clock& clock) : m_clock(clock) {}

HealthMonitor::HealthMonitor() : HealthMonitor(systemClock()) {}

std::time_t HealthMonitor::now() const {
    return m_clock.now();
}

Subscription HealthMonitor::subscribe(Listener listener) {
    return m_listeners.subscribe(std::move(listener));
}

bool HealthMonitor::begin(ProblemKind condition, const std::string& subject, const std::string& text) {
    HealthChange change;
    {
        std::lock_guard guard(m_lock);
        auto it = std::find_if(m_open.begin(), m_open.end(),
                               [&](const Problem& p) { return p.condition == condition && p.subject == subject; });
        if (it != m_open.end()) {
            if (it->text != text) {
                it->text = text;
                ++m_revision;
            }
            return false;
        }
        change = HealthChange{true, Problem{condition, subject, text, now()}, now()};
        m_open.push_back(change.problem);
        ++m_revision;
    }
    tell({change});
    return true;
}

bool HealthMonitor::clear(ProblemKind condition, const std::string& subject) {
    HealthChange change;
    {
        std::lock_guard guard(m_lock);
        auto it = std::find_if(m_open.begin(), m_open.end(),
                               [&](const Problem& p) { return p.condition == condition && p.subject == subject; });
        if (it == m_open.end()) return false;
        change = HealthChange{false, *it, now()};
        m_open.erase(it);
        ++m_revision;
    }
    tell({change});
    return true;
}

void HealthMonitor::clearAllExcept(ProblemKind condition, const std::set<std::string>& still) {
    std::vector<HealthChange> changes;
    {
        std::lock_guard guard(m_lock);
        auto gone = [&](const Problem& p) { return p.condition == condition && !still.contains(p.subject); };
        for (const Problem& p : m_open) {
            if (gone(p)) changes.push_back(HealthChange{false, p, now()});
        }
        if (changes.empty()) return;
        std::erase_if(m_open, gone);
        ++m_revision;
    }
    tell(changes);
}

std::vector<Problem> HealthMonitor::openProblems() const {
    std::lock_guard guard(m_lock);
    return m_open;
}

bool HealthMonitor::isOpen(ProblemKind condition) const {
    std::lock_guard guard(m_lock);
    return std::any_of(m_open.begin(), m_open.end(), [&](const Problem& p) { return p.condition == condition; });
}

bool HealthMonitor::anyOpen() const {
    std::lock_guard guard(m_lock);
    return !m_open.empty();
}

void HealthMonitor::notePass() {
    std::lock_guard guard(m_lock);
    m_lastPass = now();
    ++m_revision;
}

std::time_t HealthMonitor::lastPass() const {
    std::lock_guard guard(m_lock);
    return m_lastPass;
}

void HealthMonitor::tell(const std::vector<HealthChange>& changes) {
    // Outside the lock, so a listener may read the monitor; in order, since
    // one reporting thread (the delivery pass) makes nearly all changes.
    for (const HealthChange& change : changes) m_listeners.tell(change);
}

}  // namespace vartelo
