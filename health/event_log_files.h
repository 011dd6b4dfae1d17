#pragma once
// The event log's files read back: what the 运行日志 page shows of the runs
// before this one.

#include <cstddef>
#include <filesystem>
#include <vector>

#include "health/event_log.h"

namespace vartelo {

// The last `count` events the log files in directory hold, newest first
// (files: how many rotated files stand beside the current one). Lines that do
// not read as events are passed over.
std::vector<LoggedEvent> readLoggedEvents(const std::filesystem::path& directory, std::size_t files, std::size_t count);

}  // namespace vartelo
