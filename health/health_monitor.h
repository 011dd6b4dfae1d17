#pragma once
// The program's ongoing problems: each begins when something stops working and
// clears by itself when it works again. Safe to use from any thread; listeners
// are told of every beginning and clearing, once each, on the reporting thread.

#include <atomic>
#include <ctime>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "health/problem_kind.h"
#include "store/subscription.h"

namespace vartelo {

class Clock;

struct Problem {
    ProblemKind condition = ProblemKind::LoginEnded;
    std::string subject;  // the item or order it concerns; empty for program-wide ones
    std::string text;     // what the seller reads
    std::time_t since = 0;
};

struct HealthChange {
    bool began = true;  // false: cleared
    Problem problem;
    std::time_t at = 0;
};

class HealthMonitor {
public:
    using Listener = std::function<void(const HealthChange&)>;

    explicit HealthMonitor(const Clock& clock);
    HealthMonitor();

    // Told until the subscription is dropped.
    [[nodiscard]] Subscription subscribe(Listener listener);

    // True when the problem was not open yet. An open one keeps its start time
    // and takes the newer text without a second notice.
    bool begin(ProblemKind condition, const std::string& subject, const std::string& text);
    bool clear(ProblemKind condition, const std::string& subject = {});
    // Clears the open problems of the condition whose subject is not in `still`.
    void clearAllExcept(ProblemKind condition, const std::set<std::string>& still);

    std::vector<Problem> openProblems() const;  // in the order they began
    bool isOpen(ProblemKind condition) const;
    bool anyOpen() const;

    // When the last delivery pass ended (0: none yet).
    void notePass();
    std::time_t lastPass() const;
    // Grows with every change and every pass, so a page can tell it must redraw.
    unsigned long revision() const { return m_revision.load(); }

    std::time_t now() const;
    const Clock& clock() const { return m_clock; }

private:
    void tell(const std::vector<HealthChange>& changes);

    const Clock& m_clock;
    mutable std::mutex m_lock;
    std::vector<Problem> m_open;
    Listeners<HealthChange> m_listeners;
    std::time_t m_lastPass = 0;
    std::atomic<unsigned long> m_revision{0};
};

}  // namespace vartelo
