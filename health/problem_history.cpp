#include "health/problem_history.h"

#include <fstream>

#include "health/event_log.h"
#include "health/health_reporter.h"

namespace vartelo {

std::map<std::string, long long> problemsBeganPerDay(const std::filesystem::path& logDirectory,
                                                     const std::string& fromDay) {
    // A line reads "2013-07-09 10:05:03 [问题] 问题开始：...".
    constexpr std::size_t kDayLength = 10, kStampLength = 20;
    const std::string marker = std::string("[") + eventKindTag(EventKind::Problem) + "] " + problemText::beganPrefix;
    const std::string stem = std::filesystem::path(EventLog::kFileName).stem().string();
    std::map<std::string, long long> perDay;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(logDirectory, ec)) {
        const std::string name = entry.path().filename().string();
        // The file and the ones rotation moved aside ("vartelo.1.log" ...).
        if (name.rfind(stem, 0) != 0 || entry.path().extension() != ".log") continue;
        std::ifstream in(entry.path(), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (line.size() < kStampLength + marker.size()) continue;
            if (line.compare(kStampLength, marker.size(), marker) != 0) continue;
            std::string day = line.substr(0, kDayLength);
            if (day >= fromDay) ++perDay[std::move(day)];
        }
    }
    return perDay;
}

}  // namespace vartelo
