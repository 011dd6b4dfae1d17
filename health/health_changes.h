#pragma once
// The event log's side of the program's health: every problem's beginning and
// clearing written down, and the time format the log and its page share.

#include <ctime>
#include <string>

#include "store/subscription.h"

namespace vartelo {

class EventLog;
class HealthMonitor;

// Writes every beginning and clearing of a problem into the log, until the
// subscription is dropped.
[[nodiscard]] Subscription logHealthChanges(HealthMonitor& health, EventLog& log);

// "2026-12-13 23:45:01", local time.
std::string localTimeText(std::time_t t);

}  // namespace vartelo
