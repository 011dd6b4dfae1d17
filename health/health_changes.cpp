#include "health/health_changes.h"

#include "health/event_log.h"
#include "health/health_monitor.h"
#include "health/problem_history.h"
#include "health/problem_texts.h"
#include "store/clock.h"

namespace vartelo {

std::string localTimeText(std::time_t t) {
    return sortableLocalTime(localTimeOf(t));
}

Subscription logHealthChanges(HealthMonitor& health, EventLog& log) {
    return health.subscribe([&log](const HealthChange& change) {
        if (change.began) {
            noteProblemBegan(log.directory(), change.at, change.problem.condition);
            log.write(EventKind::Problem, std::string(problemText::beganPrefix) + change.problem.text);
        } else if (change.problem.condition == ProblemKind::LoginEnded) {
            log.write(EventKind::Problem, std::string(problemText::clearedPrefix) + problemText::loginRecovered);
        } else {
            log.write(EventKind::Problem, std::string(problemText::clearedPrefix) + change.problem.text);
        }
    });
}

}  // namespace vartelo
